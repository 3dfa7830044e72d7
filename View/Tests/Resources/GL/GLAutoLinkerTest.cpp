// The uniform auto-linker on the OpenGL backend: a program reads the linked
// model-view-projection matrix and a light's colour, and the picture shows both, also when
// the same state set is drawn again after the context changed.

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestDrawing.h"
#include "Support/TestRenderables.h"

#include <BrannickGL/GLObjectNames.h>

#include <Brannick/GCamera.h>
#include <Brannick/GScene.h>
#include <Brannick/GShaderProgram.h>
#include <Brannick/GShaderUniform.h>
#include <Brannick/GShaderUniformAutoLinker.h>
#include <Brannick/GStateSet.h>

#include <Orvell/CColor.h>

#include <gtest/gtest.h>

namespace kbe::test {
namespace {

const CColor c_background = CColor::Black;

// The object's square (-2.5, -2.5) to (2.5, 2.5) in its xy plane is stood up into the
// world's xz plane at x = centre, z = -2.5; the camera at (0, -10, 0) looks along +y with +z
// up, and the projection scales view x and y by 0.1. So the square covers clip x from
// 0.1 (centre - 2.5) to 0.1 (centre + 2.5) and clip y from -0.5 to 0: in a 64 x 64 window,
// pixel columns 32 + 3.2 (centre - 2.5) up to 32 + 3.2 (centre + 2.5) and, counted from the
// top, rows 32 to 47.
CMatrix4f ModelAt(float centre)
{
    return CMatrix4f(1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, centre, 0, -2.5f, 1);
}

class GLAutoLinker : public GLBackendTest
{
protected:
    GLAutoLinker()
    {
        m_camera->SetAllParamsf(CCamera::CT_PERSPECTIVE, {0, -10, 0}, {0, 1, 0}, {0, 0, 1}, 1.0f, 1.0f, 100.0f, 1.0f,
                                10.0f);
        m_camera->Invalidate(true, true, false);
        m_camera->SetProjectionMatrix(CMatrix4f(0.1f, 0, 0, 0, 0, 0.1f, 0, 0, 0, 0, -0.01f, 0, 0, 0, 0, 1));
        m_scene->CreateLight(L"key")->SetDiffuse(CColor(20, 200, 120));

        m_program = MakeProgram(L"linked",
                                "uniform mat4 mvp;\n"
                                "void main() { gl_Position = mvp * gl_Vertex; }\n",
                                "uniform vec4 lightColour;\n"
                                "void main() { gl_FragColor = lightColour; }\n");
        m_program->GetVertexShader()->AddAutoLinkUniform("mvp", CShaderUniform::ALST_MODEL_VIEW_PROJECT_MATRIX);
        m_program->GetFragmentShader()->AddAutoLinkUniform("lightColour", CShaderUniform::ALST_LIGHT_DIFFUSE, 0);
        m_set->SetShaderProgram(m_program);

        m_renderable->SetStateSet(m_set.get());
        m_linker->SetGraphicsDevice(&Device());
        m_linker->SetCurrentCamera(m_camera.get());
        m_linker->SetCurrentScene(m_scene.get());
        m_linker->SetCurrentRenderable(m_renderable.get());
    }

    CGraphicsDevice& Device() { return m_device.Device(); }

    /// Draws the renderable's square as a renderer does: its state set through the device
    /// with the linker, then the geometry.
    const CFrame& Draw()
    {
        Device().ClearFrameBuffer(c_colourBit | kDepthBit, &c_background, 1.0f, 0);
        Device().SetViewport(0, 0, 64, 64);
        Device().ApplyStateSet(m_renderable->GetRenderingStateSet(0), m_linker.get());
        m_square.Draw(Device());
        return m_device.Present();
    }

    static std::function<CColor(unsigned int, unsigned int)> Square(unsigned int left, unsigned int right,
                                                                    const CColor& colour)
    {
        return [=](unsigned int x, unsigned int y) {
            return x >= left && x < right && y >= 32 && y < 48 ? colour : c_background;
        };
    }

    CGLTestDevice m_device;
    CRefPtr<CCamera> m_camera = new CCamera();
    CRefPtr<CScene> m_scene = new CScene();
    CRefPtr<CStateSet> m_set = new CStateSet();
    CRefPtr<CTestRenderable> m_renderable = new CTestRenderable();
    CRefPtr<CShaderUniformAutoLinker> m_linker = new CShaderUniformAutoLinker();
    CShaderProgram* m_program = nullptr;
    CTestShape m_square{RectangleArrays(-2.5f, -2.5f, 2.5f, 2.5f), OT_TRIANGLE_STRIP};
};

TEST_F(GLAutoLinker, TheShaderDrawsWithTheLinkedMatrixAndLightColour)
{
    ASSERT_NE(GetGLName(m_program), 0u) << "the program must link";
    m_renderable->SetWorld(ModelAt(5.0f));
    EXPECT_TRUE(MatchesPicture(Draw(), Square(40, 56, CColor(20, 200, 120)), 1, "first"));

    // The same state set again: not applied again, but its linked values follow the moved
    // renderable and the changed light.
    m_renderable->SetWorld(ModelAt(-5.0f));
    m_linker->SetCurrentRenderable(m_renderable.get());
    m_scene->GetLight(L"key")->SetDiffuse(CColor(250, 60, 10));
    EXPECT_TRUE(MatchesPicture(Draw(), Square(8, 24, CColor(250, 60, 10)), 1, "again"));
}

} // namespace
} // namespace kbe::test
