#pragma once

#include <Quillon/CBox3.h>

namespace kbe {
class CScene;
} // namespace kbe

namespace kbe::view {

/// Recolours the sample scene's boxes by their height from a five-colour legend, and shows that
/// legend at the viewport's top right with the view axes at a corner of the grid, as a result
/// viewer shows stress or temperature.
void AddHeightLegend(CScene& scene, const CBox3<float>& bounds);

} // namespace kbe::view
