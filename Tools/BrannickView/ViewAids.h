#pragma once

#include <Quillon/CBox3.h>

namespace kbe {
class CCamera;
class CScene;
} // namespace kbe

namespace kbe::view {

/// The pixel square that the view aids hold at a screen position: its lower-left corner and
/// side, in pixels from the picture's lower-left corner.
constexpr float c_markerX = 12.0f;
constexpr float c_markerY = 12.0f;
constexpr float c_markerSide = 20.0f;

/// Adds the view aids over a scene of the given bounds: a ground grid just below it and
/// reaching beyond it, a rubber box around it, a rubber selection rectangle near the
/// lower-left corner of the view, an infinite line along x through its middle and a ray
/// upward from one corner, a thick polyline across its top, a square held at a screen
/// position and a billboard at its middle that faces the camera. The scene owns what is
/// added; the camera must outlive the frames.
void AddViewAids(CScene& scene, CCamera& camera, const CBox3<float>& bounds);

} // namespace kbe::view
