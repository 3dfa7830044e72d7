#pragma once

#include <Brannick/BrannickExport.h>

#include <Orvell/CRefPtr.h>
#include <Orvell/CReferenced.h>

#include <cstddef>
#include <vector>

namespace kbe {

class CCamera;
class CRenderPool;
class CSkyRenderable;
class CStateSet;

/// The background object of one viewport, which makes it for its background type, holds it
/// by reference and replaces it on every change of type (kinds: CSkyImposter, CSkybox,
/// CSkyDome, CSkyAtmosphere, CSkySphere). A sky draws with a camera of its own, which each
/// kind keeps in line with the scene camera in its own way, through sky renderables queued in
/// RENDER_QUEUE_SKY under a state that neither tests nor writes depth and ignores lighting, fog
/// and clip planes, so the scene covers it.
///
/// A copy shares the camera and the renderables (references, nothing duplicated) and copies
/// the frustum flag and parameters. Frame thread only.
class BRANNICK_API CSky : public CReferenced
{
public:
    using SkyRenderableArray = std::vector<CRefPtr<CSkyRenderable>>;

    /// Called by the scene pass every new frame after culling: brings the sky camera into line
    /// with the scene camera (SyncCamera), then queues every sky renderable in RENDER_QUEUE_SKY
    /// with the sky camera's view and projection copied into it. A sky without renderables
    /// only synchronises its camera.
    virtual void AddToRenderPool(CRenderPool* pool, CCamera* camera);
    /// Stores the flag and the part of the camera's frustum window the kinds that honour it
    /// draw: left, right, bottom and top as fractions of the window; (0, 1, 0, 1) is all of it.
    virtual void SetFrustumPara(bool enable, float left, float right, float bottom, float top);
    bool GetFrustumFlag() const { return m_frustumEnabled; }
    /// Left, right, bottom, top as stored.
    const float* GetFrustumPara() const { return m_frustum; }

    /// The viewport that made the sky calls this when it lets the sky go (a new type, or the
    /// viewport's end), so that a sky the host still holds no longer reaches the viewport.
    virtual void DetachFromViewport() { }

    const SkyRenderableArray& GetSkyRenderableArray() const { return m_renderables; }

protected:
    /// Flag off, the whole frustum, a new sky camera, no renderables.
    CSky();
    CSky(const CSky&) = default;
    CSky& operator=(const CSky&) = default;
    /// Releases the renderables, then the camera.
    ~CSky() override;

    /// Brings the sky camera into line with the scene camera.
    virtual void SyncCamera(CCamera* camera) = 0;

    /// The sky render state: lighting, depth test, depth writes and clip planes off, a fog of
    /// the set's own that adds nothing (so the scene's fog leaves the sky alone), the polygon
    /// mode not overridable, both faces drawn.
    void InitStateSet(CStateSet* stateSet) const;
    /// With the frustum flag set, gives the sky camera the projection of the stored part of
    /// its frustum window; kinds call it after setting the camera's near and far distances.
    void ApplySubFrustum();

    /// Appends, taking a reference.
    void AddToRenderableArray(CSkyRenderable* renderable);
    void ClearRenderableArray();
    /// Null when the index is not below the count.
    CSkyRenderable* GetRenderable(std::size_t index) const;
    CCamera* GetCamera() const { return m_camera.get(); }

    bool m_frustumEnabled = false;
    float m_frustum[4] = {0.0f, 1.0f, 0.0f, 1.0f};

private:
    CRefPtr<CCamera> m_camera;
    SkyRenderableArray m_renderables;
};

} // namespace kbe
