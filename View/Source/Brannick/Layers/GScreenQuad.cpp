#include "Layers/GScreenQuad.h"

#include <Brannick/GCamera.h>
#include <Brannick/GShaderUniform.h>
#include <Brannick/GStateSet.h>

#include "Resources/GStandardShader.h"

namespace kbe {

void CScreenQuad::PlaceCamera(CCamera& camera)
{
    camera.LookAt(CVec3<float>(1, 0, 0), CVec3<float>(0, 0, 0), CVec3<float>(0, 0, 1));
    camera.SetProjectionMatrix(Projection());
}

void CScreenQuad::UseStandardShader(CStateSet& states, const CCamera& camera)
{
    CShaderProgram* program = StandardShaderForRenderSystem();
    if (!program)
        return;
    states.SetShaderProgram(program);
    // The quad belongs to no node, so no world transform precedes the camera's. The matrix
    // places vertices: it belongs to the vertex stage.
    states.AddUniform(CShader::ST_VERTEX, new CShaderUniform("mvpMatrix", camera.GetViewProjectionMatrix()));
}

} // namespace kbe
