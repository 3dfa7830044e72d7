#pragma once

#include <Quillon/CBox3.h>

namespace kbe {
class CScene;
} // namespace kbe

namespace kbe::view {

/// A plan's axis grid at the height of the box tops, as a building viewer shows one: eight
/// bays each way, numbered and lettered axes labelled at both ends, and two rows of dimensions
/// on every side. The scene owns what is added.
void AddAxisGrid(CScene& scene, const CBox3<float>& bounds);

} // namespace kbe::view
