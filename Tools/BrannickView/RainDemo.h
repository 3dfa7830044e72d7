#pragma once

#include <Orvell/CRefPtr.h>

#include <Quillon/CBox3.h>

namespace kbe {
class CRainRenderable;
class CRenderPassChain;
class CScene;
} // namespace kbe

namespace kbe::view {

/// The rain "--rain" asks for: 16384 GPU drops over the whole scene, falling a little
/// slantwise as streaks from the resource folder's streak pictures, from above the boxes to
/// the ground, each frame. The rain's simulation is moved to the front of the first pass
/// group, so that the main scene pass there draws each frame's drops.
class CRainDemo
{
public:
    CRainDemo(CRenderPassChain& chain, CScene& scene, const CBox3<float>& bounds);
    ~CRainDemo();
    CRainDemo(const CRainDemo&) = delete;
    CRainDemo& operator=(const CRainDemo&) = delete;

private:
    CRefPtr<CRainRenderable> m_rain;
};

} // namespace kbe::view
