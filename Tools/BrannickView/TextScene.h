#pragma once

#include <Quillon/CBox3.h>

namespace kbe {
class CCamera;
class CScene;
} // namespace kbe

namespace kbe::view {

/// Labels over the box grid: a title lying over the grid as glyph geometry, a row of atlas-quad
/// texts standing above its front edge, and at each top corner a label that keeps its pixel
/// size and faces the screen (an auto-transform node), running from the corner toward the
/// middle of the camera's view. The scene owns what is added.
void AddTextLabels(CScene& scene, const CBox3<float>& bounds, const CCamera& camera);

} // namespace kbe::view
