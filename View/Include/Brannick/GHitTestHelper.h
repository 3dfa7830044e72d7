#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GFaceMode.h>
#include <Brannick/GFrustum.h>

#include <Quillon/CBox3.h>
#include <Quillon/CMathPlane.h>
#include <Quillon/CVec2.h>
#include <Quillon/CVec3.h>

namespace kbe {

/// Whether the segment p0–p1 meets the box grown by `epsilon` on every side (touching counts),
/// by separating axes: the three box axes and the segment's direction crossed with each. An
/// empty box meets nothing.
BRANNICK_API bool SegmentOverlapsBox(const CBox3<float>& box, const CVec3<float>& p0, const CVec3<float>& p1,
                                     float epsilon) noexcept;

/// The geometric predicates that picking shares: the scene graph's box and ray tests, the
/// renderables' triangle and segment tests, the 2D shapes' point tests. Stateless; every
/// operation is static and safe on any thread.
class BRANNICK_API CHitTestHelper
{
public:
    /// Whether the pick ray hits the box. An empty box counts as hit. The box is hit when the
    /// segment itself meets it; otherwise, when the box centre lies ahead of the ray start at
    /// distance k along the ray, when the segment meets the box grown by
    /// tolerance + k × tolerancePerDistance, so that far boxes are easier to hit.
    static bool IntersectRayWithBox(const CRay3f& ray, float tolerance, float tolerancePerDistance,
                                    const CBox3<float>& box) noexcept;

    /// Whether the ray origin + t × direction (t ≥ 0) hits the triangle, edges included, and t
    /// in units of the direction's length. Face mode FM_FRONT keeps only triangles whose
    /// counter-clockwise side faces the ray, FM_BACK only those turned away; a ray in the
    /// triangle's plane misses.
    static bool IntersectRayTriangle(const CVec3<float>& origin, const CVec3<float>& direction,
                                     const CVec3<float> triangle[3], float& t, EnFaceMode faceMode) noexcept;
    /// The same with the corners packed as nine floats.
    static bool IntersectRayTriangle(const CVec3<float>& origin, const CVec3<float>& direction, const float triangle[9],
                                     float& t, EnFaceMode faceMode) noexcept;

    /// Whether the plane faces a viewer looking along the direction: normal · direction ≤ 0.
    static bool IsFrontFacing(const CMathPlane<float>& plane, const CVec3<float>& direction) noexcept;

    /// Whether a pick frustum reaches the triangle: an edge not outside the frustum, or else a
    /// hit of the frustum's pick ray within its length (face mode as for IntersectRayTriangle).
    /// Throws CErrorException when the frustum is null.
    static bool IsTriangleVisible(const CVec3<float> triangle[3], const CFrustum* frustum, const CRay3f& ray,
                                  EnFaceMode faceMode);

    /// The distance between the segments p0–p1 and q0–q1, computed in double. s and t receive
    /// where the nearest points lie, as distances from p0 along the first segment and from q0
    /// along the second, both within their segments. Segments within 0.001 of parallel are
    /// measured at their nearest ends, or across their common stretch when they overlap, where
    /// a squared gap up to 0.001 counts as 0.
    static float GetNearestDistBetween2Lines(const CVec3<float>& p0, const CVec3<float>& p1, const CVec3<float>& q0,
                                             const CVec3<float>& q1, float& s, float& t) noexcept;

    /// Strictly inside: a point on the circle is outside.
    static bool PointInCircle2D(const CVec2<float>& point, const CVec2<float>& centre, float radius) noexcept;
    /// Whether the point lies in the ring between the radii (both included) and within the
    /// sector that runs counter-clockwise from the unit direction a to the unit direction b.
    static bool PointInRingSector2D(const CVec2<float>& point, const CVec2<float>& centre, float innerRadius,
                                    float outerRadius, const CVec2<float>& a, const CVec2<float>& b) noexcept;
    /// Edges included; a degenerate triangle contains nothing.
    static bool PointInTriangle2D(const CVec2<float>& point, const CVec2<float> triangle[3]) noexcept;
};

} // namespace kbe
