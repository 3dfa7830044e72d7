#include <Brannick/GBelowlayImposter.h>

#include <Brannick/GCamera.h>
#include <Brannick/GFaceMode.h>
#include <Brannick/GQueuedRenderable.h>
#include <Brannick/GRenderPool.h>
#include <Brannick/GShaderUniform.h>
#include <Brannick/GSkyRenderable.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTextureState.h>

#include "Resources/GStandardShader.h"

#include <array>

namespace kbe {

namespace {

// The quad in the plane x = 0 that the private camera sees exactly over its whole view.
const std::array<CVec3<float>, 4> c_quadPositions = {CVec3<float>(0, -1, 1), CVec3<float>(0, -1, -1),
                                                     CVec3<float>(0, 1, 1), CVec3<float>(0, 1, -1)};
const std::array<CVec2<float>, 4> c_quadTextureCoords = {CVec2<float>(0, 1), CVec2<float>(0, 0), CVec2<float>(1, 1),
                                                         CVec2<float>(1, 0)};

} // namespace

CBelowlayImposter::CBelowlayImposter() : m_camera(new CCamera()), m_renderable(new CSkyRenderable())
{
    // Seen from +x toward the origin with z up, world y runs to the right and z upward; the
    // projection keeps x and y and maps the view depth -1 onto clip depth 1.
    m_camera->LookAt(CVec3<float>(1, 0, 0), CVec3<float>(0, 0, 0), CVec3<float>(0, 0, 1));
    m_camera->SetProjectionMatrix(CMatrix4<float>(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1));

    m_renderable->SetPrimitiveType(OT_TRIANGLE_STRIP);
    m_renderable->SetVertexArray(c_quadPositions.data(), unsigned(c_quadPositions.size()), false);
    m_renderable->SetTextureArray(0, c_quadTextureCoords.data(), unsigned(c_quadTextureCoords.size()));
    const std::array<CColor, 4> colours = {CColor::White, CColor::White, CColor::White, CColor::White};
    m_renderable->SetColorArray(colours.data(), unsigned(colours.size()));

    CRefPtr<CStateSet> states = new CStateSet();
    states->SetLightingEnabled(false);
    states->SetDepthTestEnabled(false);
    states->SetDepthWriteEnabled(false);
    states->SetPolygonModeOverrideable(false);
    states->SetClipPlaneEnabled(false);
    states->SetFaceMode(FM_FRONT_AND_BACK);
    if (CShaderProgram* program = StandardShaderForRenderSystem()) {
        states->SetShaderProgram(program);
        CMatrix4<float> mvp = m_camera->GetViewProjectionMatrix();
        if (const CMatrix4<float>* world = m_renderable->GetWorldTransform(nullptr))
            mvp = *world * mvp;
        // The matrix places vertices: it belongs to the vertex stage.
        states->AddUniform(CShader::ST_VERTEX, new CShaderUniform("mvpMatrix", mvp));
    }
    m_renderable->SetStateSet(states.get());
}

CBelowlayImposter::~CBelowlayImposter() = default;

void CBelowlayImposter::SetTexture(CTexture* texture)
{
    CStateSet* states = m_renderable->GetStateSet();
    states->SetSceneBlending(SBT_TRANSPARENT_ALPHA);
    if (states->GetTextureStates().empty()) {
        if (CTextureState* unit = states->CreateTextureState(texture, 0))
            unit->SetEnvironmentMode(CTextureState::EM_MODULATE);
    } else {
        states->GetTextureState(0)->SetTexture(texture);
    }
}

CTexture* CBelowlayImposter::GetTexture() const
{
    const CStateSet* states = m_renderable->GetStateSet();
    return states->GetTextureStates().empty() ? nullptr : states->GetTextureState(0)->GetTexture();
}

void CBelowlayImposter::AddToRenderPool(CRenderPool* pool)
{
    m_renderable->SetViewMatrix(m_camera->GetViewMatrix());
    m_renderable->SetProjectionMatrix(m_camera->GetProjectionMatrix());
    QueuedRenderable entry{m_renderable->GetRenderingStateSet(0), m_renderable.get()};
    pool->AddRenderable(RENDER_QUEUE_BACKGROUND, entry);
}

} // namespace kbe
