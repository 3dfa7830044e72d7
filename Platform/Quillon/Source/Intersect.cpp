/*
 * Finds a ray's exit from a box by dividing the distance to the face ahead on each axis by the
 * direction and keeping the smallest quotient.
 */
#include <Quillon/Intersect.h>

#include <cmath>
#include <limits>

namespace kbe {

namespace {

bool IsFinite(const CVec3f& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace

int IntersectInnerRayBox3f(const CVec3f& inside, const CVec3f& direction, const CBox3f& box, CVec3f& exitPoint)
{
    if (!IsFinite(inside) || !IsFinite(direction) || !IsFinite(box.Min) || !IsFinite(box.Max) || !box.Contains(inside))
        return -1;

    int face = -1;
    float nearest = std::numeric_limits<float>::infinity();
    for (int axis = 0; axis < 3; ++axis) {
        if (direction[axis] == 0.0f)
            continue;
        const bool towardMax = direction[axis] > 0.0f;
        const float t = ((towardMax ? box.Max[axis] : box.Min[axis]) - inside[axis]) / direction[axis];
        // The strict comparison keeps the lower axis on ties. From (0.5, 0.5, 0.5) along (1, 2, 0)
        // in a unit cube, x gives 0.5 and y 0.25, so face 4 wins.
        if (t < nearest) {
            nearest = t;
            face = towardMax ? axis + 3 : axis;
        }
    }
    if (face < 0)
        return -1;

    const int exitAxis = face % 3;
    CVec3f exit = inside + direction * nearest;
    for (int axis = 0; axis < 3; ++axis)
        exit[axis] = std::fmin(std::fmax(exit[axis], box.Min[axis]), box.Max[axis]);
    // Multiplying back can round off the plane, so the coordinate is copied from the box.
    exit[exitAxis] = face < 3 ? box.Min[exitAxis] : box.Max[exitAxis];
    exitPoint = exit;
    return face;
}

} // namespace kbe
