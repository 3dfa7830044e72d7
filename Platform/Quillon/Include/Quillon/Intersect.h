#pragma once

#include <Quillon/CBox3.h>
#include <Quillon/QuillonExport.h>

namespace kbe {

/// Where the ray from a point inside a box leaves it.
///
/// Answers the face the ray from `inside` along `direction` (any length) exits through and
/// writes the exit point to `exitPoint`. Faces: 0 minimum x, 1 minimum y, 2 minimum z,
/// 3 maximum x, 4 maximum y, 5 maximum z, so faces f and f + 3 are perpendicular to axis f.
/// A ray through an edge or corner exits through the face of the lowest such axis. The exit
/// point lies exactly on the face plane and within the box.
///
/// Answers −1 and leaves `exitPoint` alone when there is no face: an empty box, a point outside
/// the box (the boundary counts as inside), a zero direction, or a coordinate that is not finite.
QUILLON_API int IntersectInnerRayBox3f(const CVec3f& inside, const CVec3f& direction, const CBox3f& box,
                                       CVec3f& exitPoint);

} // namespace kbe
