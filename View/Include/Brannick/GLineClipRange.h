#pragma once

#include <Brannick/BrannickExport.h>

#include <Quillon/CMatrix4.h>
#include <Quillon/CVec3.h>

#include <utility>

namespace kbe {

/// The stretch [lo, hi] of the endless line point + t × direction that the clip volume of
/// the clip transform (a view-projection, possibly after a node's transform) shows: lo is the
/// nearest crossing of a clip plane behind the point (t < 0), hi the nearest one at or ahead
/// of it (t ≥ 0). A side without a crossing stays at −FLT_MAX or FLT_MAX. Crossings come from
/// the plane equations alone, so the answer is where the line leaves the volume when the
/// point lies inside it. Single precision; no state.
BRANNICK_API std::pair<float, float> ComputeLineClipRange(const CMatrix4<float>& clip, const CVec3<float>& point,
                                                          const CVec3<float>& direction);

} // namespace kbe
