#pragma once

#include <Brannick/BrannickExport.h>

#include <Orvell/CRefPtr.h>
#include <Orvell/CReferenced.h>

namespace kbe {

class CCamera;
class CRenderPool;
class CSkyRenderable;
class CTexture;

/// Shows a viewport's below-lay elements behind the scene: one quad over the whole viewport,
/// textured with the colour texture of the target the host draws the below-lay elements into
/// ("kbe_belowlay_target"), drawn in the background group without depth test or depth
/// writes, so that it never hides scene geometry. It draws through a private camera that
/// never moves, not the scene's.
///
/// The viewport makes it with its first below-lay element and holds it by reference; the
/// scene pass feeds it every frame. Frame thread only.
class BRANNICK_API CBelowlayImposter : public CReferenced
{
public:
    CBelowlayImposter();
    CBelowlayImposter(const CBelowlayImposter&) = delete;
    CBelowlayImposter& operator=(const CBelowlayImposter&) = delete;

    /// Shows the texture on the quad, blended by its alpha over what lies behind; the texture
    /// state is made at the first call and reused. Null before the first texture changes
    /// nothing.
    void SetTexture(CTexture* texture);
    /// The texture shown; null before the first.
    CTexture* GetTexture() const;
    /// Queues the quad for this frame in the background group.
    void AddToRenderPool(CRenderPool* pool);

    CCamera* GetCamera() const { return m_camera.get(); }
    CSkyRenderable* GetRenderable() const { return m_renderable.get(); }

protected:
    /// Releases the quad, then the camera.
    ~CBelowlayImposter() override;

private:
    CRefPtr<CCamera> m_camera;
    CRefPtr<CSkyRenderable> m_renderable;
};

} // namespace kbe
