#pragma once

#include <cstdint>

namespace kbe {

/// Which faces of a polygon count: drawn by a state set, hit by a triangle test. A front face
/// is one whose corners run counter-clockwise as seen by the viewer.
enum EnFaceMode : std::int32_t
{
    FM_FRONT = 0,
    FM_BACK = 1,
    FM_FRONT_AND_BACK = 2
};

} // namespace kbe
