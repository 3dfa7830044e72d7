#pragma once

#include <Quillon/CBox3.h>

namespace kbe {
class CScene;
} // namespace kbe

namespace kbe::view {

/// Labels over the box grid: a title lying over the grid as glyph geometry, a row of atlas-quad
/// texts standing above its front edge, and at each corner a label that keeps its pixel size
/// and faces the screen (an auto-transform node). The scene owns what is added.
void AddTextLabels(CScene& scene, const CBox3<float>& bounds);

} // namespace kbe::view
