/*
 * Draws one texture on a screen quad in the background render queue. The constructor sets up a
 * camera of its own, a four-vertex strip and a state set without lighting or depth; SetTexture
 * then puts the texture into unit 0 of that state set, and AddToRenderPool queues the quad with
 * the camera's matrices.
 */
#include <Brannick/GBelowlayImposter.h>

#include <Brannick/GCamera.h>
#include <Brannick/GFaceMode.h>
#include <Brannick/GQueuedRenderable.h>
#include <Brannick/GRenderPool.h>
#include <Brannick/GSkyRenderable.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTextureState.h>

#include "Layers/GScreenQuad.h"

#include <array>

namespace kbe {

namespace {

// One coordinate for each entry of CScreenQuad::c_positions, in the same order. The strip builds
// its triangles from vertices 0, 1, 2 and 1, 2, 3, so changing the order on one side only would
// twist the image.
const std::array<CVec2<float>, 4> c_quadTextureCoords = {CVec2<float>(0, 1), CVec2<float>(0, 0), CVec2<float>(1, 1),
                                                         CVec2<float>(1, 0)};

} // namespace

CBelowlayImposter::CBelowlayImposter() : m_camera(new CCamera()), m_renderable(new CSkyRenderable())
{
    CScreenQuad::PlaceCamera(*m_camera);

    m_renderable->SetPrimitiveType(OT_TRIANGLE_STRIP);
    m_renderable->SetVertexArray(CScreenQuad::c_positions.data(), unsigned(CScreenQuad::c_positions.size()), false);
    m_renderable->SetTextureArray(0, c_quadTextureCoords.data(), unsigned(c_quadTextureCoords.size()));
    // White leaves the texture's colours as they are, because SetTexture chooses the modulate
    // mode, which multiplies the two.
    const std::array<CColor, 4> colours = {CColor::White, CColor::White, CColor::White, CColor::White};
    m_renderable->SetColorArray(colours.data(), unsigned(colours.size()));

    CRefPtr<CStateSet> states = new CStateSet();
    states->SetLightingEnabled(false);
    // Without depth test and depth writes the quad is not hidden by earlier depth values and
    // leaves none that could hide what is drawn after it.
    states->SetDepthTestEnabled(false);
    states->SetDepthWriteEnabled(false);
    states->SetPolygonModeOverrideable(false);
    states->SetClipPlaneEnabled(false);
    states->SetFaceMode(FM_FRONT_AND_BACK);
    CScreenQuad::UseStandardShader(*states, *m_camera);
    m_renderable->SetStateSet(states.get());
}

CBelowlayImposter::~CBelowlayImposter() = default;

void CBelowlayImposter::SetTexture(CTexture* texture)
{
    CStateSet* states = m_renderable->GetStateSet();
    states->SetSceneBlending(SBT_TRANSPARENT_ALPHA);
    // The texture unit is made on the first call; later calls only exchange its texture, so units
    // do not pile up. Creation may yield null, in which case no mode is set and GetTexture goes on
    // returning null while the list stays empty.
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
    // The matrices are copied from the imposter's own camera at each queueing, so the scene's
    // camera has no influence on the quad.
    m_renderable->SetViewMatrix(m_camera->GetViewMatrix());
    m_renderable->SetProjectionMatrix(m_camera->GetProjectionMatrix());
    QueuedRenderable entry{m_renderable->GetRenderingStateSet(0), m_renderable.get()};
    pool->AddRenderable(RENDER_QUEUE_BACKGROUND, entry);
}

} // namespace kbe
