/*
 * Base of the skies: holds a camera of its own and the renderables to draw with it. For a frame,
 * AddToRenderPool first lets SyncCamera follow the scene's camera, then hands the sky camera's
 * matrices to each renderable and queues it for the sky.
 */
#include <Brannick/GSky.h>

#include <Brannick/GCamera.h>
#include <Brannick/GFaceMode.h>
#include <Brannick/GFrustum.h>
#include <Brannick/GQueuedRenderable.h>
#include <Brannick/GRenderPool.h>
#include <Brannick/GSkyRenderable.h>
#include <Brannick/GStateSet.h>

namespace kbe {

CSky::CSky() : m_camera(new CCamera())
{ }

CSky::~CSky()
{
    m_renderables.clear();
    m_camera.reset();
}

void CSky::AddToRenderPool(CRenderPool* pool, CCamera* camera)
{
    SyncCamera(camera);
    for (const CRefPtr<CSkyRenderable>& renderable : m_renderables) {
        renderable->SetViewMatrix(m_camera->GetViewMatrix());
        renderable->SetProjectionMatrix(m_camera->GetProjectionMatrix());
        QueuedRenderable entry{renderable->GetRenderingStateSet(0), renderable.get()};
        pool->AddRenderable(RENDER_QUEUE_SKY, entry);
    }
}

void CSky::SetFrustumPara(bool enable, float left, float right, float bottom, float top)
{
    m_frustumEnabled = enable;
    m_frustum[0] = left;
    m_frustum[1] = right;
    m_frustum[2] = bottom;
    m_frustum[3] = top;
}

void CSky::InitStateSet(CStateSet* stateSet) const
{
    stateSet->SetLightingEnabled(false);
    stateSet->SetDepthTestEnabled(false);
    // The sky leaves the depth buffer untouched, so geometry drawn after it covers it at any
    // distance.
    stateSet->SetDepthWriteEnabled(false);
    stateSet->SetFog(true, FOG_NONE, CColor::White, 0.001f, 0.0f, 1.0f);
    stateSet->SetPolygonModeOverrideable(false);
    stateSet->SetClipPlaneEnabled(false);
    stateSet->SetFaceMode(FM_FRONT_AND_BACK);
}

void CSky::ApplySubFrustum()
{
    if (!m_frustumEnabled)
        return;
    // The window is cut from the camera's current projection, so the full projection must be set
    // again before each call. Applied twice in a row, a window of the left half would leave only
    // the left quarter.
    const CFrustumParam window(*m_camera);
    m_camera->SetProjectionMatrix(window.GetSubFrustumMatrix(m_frustum[0], m_frustum[1], m_frustum[2], m_frustum[3]));
}

void CSky::AddToRenderableArray(CSkyRenderable* renderable)
{
    m_renderables.emplace_back(renderable);
}

void CSky::ClearRenderableArray()
{
    m_renderables.clear();
}

CSkyRenderable* CSky::GetRenderable(std::size_t index) const
{
    return index < m_renderables.size() ? m_renderables[index].get() : nullptr;
}

} // namespace kbe
