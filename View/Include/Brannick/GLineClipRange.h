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

/// The part of the line point + t × direction with t in [lo, hi] (either end may be
/// infinite) that lies inside the clip volume of the clip transform: lo and hi are narrowed
/// to it. The volume's six half-spaces are met in homogeneous coordinates, so a point behind
/// the eye of a perspective view (w < 0) lies outside, and the answer holds wherever the
/// point lies. False, with lo and hi left open, when no part lies inside or the part is not
/// bounded (a zero direction). Double precision; no state.
BRANNICK_API bool ClipLineToVolume(const CMatrix4<float>& clip, const CVec3<float>& point,
                                   const CVec3<float>& direction, float& lo, float& hi);

} // namespace kbe
