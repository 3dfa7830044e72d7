#pragma once

#include <Brannick/BrannickExport.h>

#include <Brannick/GTexture.h>

#include <Orvell/CRefPtr.h>
#include <Orvell/CReferenced.h>

namespace kbe {

class CCamera;
class CRenderPool;

/// Shows a viewport's below-lay elements behind the scene: a quad over the whole viewport,
/// textured with the target the host draws the below-lay elements into. The viewport makes
/// it with its first below-lay element and holds it by reference.
/// So far it exists for the viewport; its subsystem builds its quad, and the scene pass feeds
/// it every frame.
class BRANNICK_API CBelowlayImposter : public CReferenced
{
public:
    CBelowlayImposter() = default;

    /// The texture of the below-lay target, handed over by the scene pass every new frame;
    /// held by reference.
    void SetTexture(CTexture* texture) { m_texture = texture; }
    CTexture* GetTexture() const { return m_texture.get(); }
    /// Files the quad into the pool; there is no quad to file until its subsystem builds it.
    void AddToRenderPool(CRenderPool*, CCamera*) { }

private:
    CRefPtr<CTexture> m_texture;
};

} // namespace kbe
