#pragma once

// What the hit tests of the renderable kinds share (private to the engine's sources): the
// pick segment as they read it and the nearest ray hit over one render operation.

#include <Brannick/GBufferIterator.h>
#include <Brannick/GFaceMode.h>
#include <Brannick/GHitTestHelper.h>
#include <Brannick/GRenderOperation.h>
#include <Brannick/GSceneQuery.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kbe::hittest {

constexpr float c_floatEpsilon = 1.1920929e-7f;
constexpr float c_largest = std::numeric_limits<float>::max();

/// A pick segment as the hit tests read it: its start, end, unit direction and length; a
/// segment shorter than the float epsilon has a zero direction and length 0.
struct CPickRay
{
    explicit CPickRay(const CRay3f& ray) : start(ray.start), end(ray.end), direction(ray.end - ray.start)
    {
        length = direction.Normalize(c_floatEpsilon);
        if (length < c_floatEpsilon)
            length = 0.0f;
    }

    /// How far along the ray the point lies.
    float Along(const CVec3<float>& point) const { return (point - start).Dot(direction); }
    /// The point's distance from the ray's line, given how far along it lies.
    float Perpendicular(const CVec3<float>& point, float along) const
    {
        const CVec3<float> v = point - start;
        const double squared = double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z - double(along) * along;
        return std::fabs(squared) <= 0.001 ? 0.0f : float(std::sqrt(std::max(squared, 0.0)));
    }
    CVec3<float> At(float distance) const { return start + direction * distance; }

    CVec3<float> start;
    CVec3<float> end;
    CVec3<float> direction;
    float length;
};

inline bool IsTriangleType(EnPrimitiveType type)
{
    return type == OT_TRIANGLE_LIST || type == OT_TRIANGLE_STRIP || type == OT_TRIANGLE_FAN;
}

inline bool IsLineType(EnPrimitiveType type)
{
    return type == OT_LINE_LIST || type == OT_LINE_STRIP;
}

/// Tests every primitive of the operation against the ray in the order the buffer iterators
/// yield them: a point or segment within tolerance(distance along the ray) of the ray,
/// strictly inside it; a triangle up to its end; each only when nearer than nearest, which a
/// hit shortens. onPrimitive(hit, triangle) hears every primitive tested, with the corners of
/// a triangle (null for points and segments). Other primitive types test nothing.
template <class Tolerance, class OnPrimitive>
void VisitRayPrimitives(const CRenderOperation& operation, const CPickRay& ray, EnFaceMode faceMode,
                        const Tolerance& tolerance, float& nearest, OnPrimitive&& onPrimitive)
{
    if (operation.primitiveType == OT_POINT_LIST) {
        CBufferPointIterator points(operation, nullptr);
        for (CVec3<float> p; points.Next(p);) {
            const float t = ray.Along(p);
            const bool hit = t >= 0.0f && t < ray.length && t < nearest && ray.Perpendicular(p, t) <= tolerance(t);
            if (hit)
                nearest = t;
            onPrimitive(hit, static_cast<const CVec3<float>*>(nullptr));
        }
    } else if (IsLineType(operation.primitiveType)) {
        CBufferLineIterator segments(operation, nullptr);
        for (CVec3<float> p, q; segments.Next(p, q);) {
            float s = 0.0f, u = 0.0f;
            const float d = CHitTestHelper::GetNearestDistBetween2Lines(ray.start, ray.end, p, q, s, u);
            const bool hit = s >= 0.0f && s < ray.length && s < nearest && d <= tolerance(s);
            if (hit)
                nearest = s;
            onPrimitive(hit, static_cast<const CVec3<float>*>(nullptr));
        }
    } else if (IsTriangleType(operation.primitiveType)) {
        CBufferTriangleIterator triangles(operation, nullptr);
        for (CVec3<float> triangle[3]; triangles.Next(triangle[0], triangle[1], triangle[2]);) {
            float t = 0.0f;
            const bool hit = CHitTestHelper::IntersectRayTriangle(ray.start, ray.direction, triangle, t, faceMode) &&
                t <= ray.length && t < nearest;
            if (hit)
                nearest = t;
            onPrimitive(hit, static_cast<const CVec3<float>*>(triangle));
        }
    }
}

/// The nearest hit along the ray of the operation's primitives (see VisitRayPrimitives).
/// Shortens nearest; corners, when given, receives the triangle of the nearest hit.
template <class Tolerance>
bool NearestRayHit(const CRenderOperation& operation, const CPickRay& ray, EnFaceMode faceMode,
                   const Tolerance& tolerance, float& nearest, CVec3<float>* corners)
{
    bool hit = false;
    VisitRayPrimitives(operation, ray, faceMode, tolerance, nearest,
                       [&](bool primitiveHit, const CVec3<float>* triangle) {
                           if (!primitiveHit)
                               return;
                           hit = true;
                           if (corners && triangle)
                               std::copy(triangle, triangle + 3, corners);
                       });
    return hit;
}

/// Keeps a hit at the distance along the ray when it is nearer than the result's: the
/// distance, the point on the ray and, for triangles, the (unnormalised) normal of the hit
/// triangle's corners.
inline void KeepNearerHit(RaySceneQueryResult& result, const CPickRay& ray, float distance, EnPrimitiveType type,
                          const CVec3<float>* corners)
{
    if (distance >= result.distance)
        return;
    result.distance = distance;
    result.hitPoint = ray.At(distance);
    if (IsTriangleType(type))
        result.hitNormal = (corners[1] - corners[0]).Cross(corners[2] - corners[0]);
}

} // namespace kbe::hittest
