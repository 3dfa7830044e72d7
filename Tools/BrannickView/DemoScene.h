#pragma once

#include <Quillon/CBox3.h>
#include <Quillon/CVec3.h>

#include <cstddef>

namespace kbe {
class CCamera;
class CScene;
} // namespace kbe

namespace kbe::view {

/// The sample scene: a square grid of coloured boxes of varying heights on the ground plane
/// (+Z up), one visual node with one primitive renderable each, filed in the scene's octree,
/// lit by one directional light and the scene's ambient colour.
class CDemoScene
{
public:
    /// Fills the scene with the grid's middle at the origin; the scene owns what is built. The
    /// OpenGL render system must be registered and selected (the boxes' buffers come from it).
    CDemoScene(CScene& scene, std::size_t boxes, const CVec3<double>& origin = {});

    /// Around every box.
    const CBox3<float>& Bounds() const { return m_bounds; }
    /// Places the camera at the eye, looking at the target, with a 45° field of view.
    static void PlaceCamera(CCamera& camera, const CVec3<double>& eye, const CVec3<double>& target);
    /// A view from above one corner of the grid toward its middle.
    void PlaceCameraOverview(CCamera& camera) const;

private:
    CBox3<float> m_bounds;
};

} // namespace kbe::view
