// The renderable base's ray and frustum hit tests, over the buffer iterators.

#include <Brannick/GRenderable.h>

#include "Renderables/GRenderableHitTest.h"

#include <Brannick/GBufferIterator.h>
#include <Brannick/GFrustum.h>
#include <Brannick/GHitTestHelper.h>
#include <Brannick/GSceneQuery.h>
#include <Brannick/GStateSet.h>

#include <cmath>
#include <limits>

namespace kbe {

namespace {

using namespace hittest;

/// The frustum pick's answer: the record takes the nearest primitive when it is nearer.
bool ReportFrustumHit(const CPickRay& ray, bool hit, float best, float along, RaySceneQueryResult& result)
{
    if (!hit)
        return false;
    // A hit no nearer than the record leaves it untouched but still returns true: with
    // result.distance 5 and best 7 the caller hears of a hit and keeps the 5.
    if (result.distance > best) {
        result.distance = best;
        result.frustumDistance = along;
        result.hitPoint = ray.At(best);
    }
    return true;
}

} // namespace

// Without a state set both faces count, so a renderable with no state can be hit from either side.
EnFaceMode CRenderable::HitTestFaceMode() const
{
    const CStateSet* stateSet = GetRenderingStateSet(0);
    return stateSet ? stateSet->GetFaceMode() : FM_FRONT_AND_BACK;
}

// distance is both limit and answer. It goes to NearestRayHit as the nearest so far, so a hit must
// be strictly nearer than the value passed in, and a miss leaves it as it was.
bool CRenderable::CheckIntersectImpl(const CRay3f& ray, float& distance, float tolerance, float tolerancePerDistance)
{
    if (GetVertexCount() == 0)
        return false;
    const CPickRay pick(ray);
    // CPickRay gives length 0 to a segment too short to have a direction; nothing can be tested
    // along it.
    if (pick.length == 0.0f)
        return false;
    CRenderOperation operation;
    GetRenderOperation(operation);
    // Points and lines have no facing, so the state set is asked only for triangles.
    const EnFaceMode faceMode = IsTriangleType(operation.primitiveType) ? HitTestFaceMode() : FM_FRONT_AND_BACK;
    // The allowed distance from the ray grows with depth: tolerance 0.5 and 0.01 per unit allow
    // 1.5 at 100 along the ray.
    const auto within = [&](float along) { return along * tolerancePerDistance + tolerance; };
    return NearestRayHit(operation, pick, faceMode, within, distance, nullptr);
}

// Unlike CheckIntersectImpl, the search starts from c_largest instead of the result's distance.
// The return value therefore tells whether the ray hits at all, even when a nearer hit already in
// the result is kept.
bool CRenderable::CheckIntersectImplEX(const CRay3f& ray, RaySceneQueryResult& result, float tolerance,
                                       float tolerancePerDistance)
{
    if (GetVertexCount() == 0)
        return false;
    const CPickRay pick(ray);
    if (pick.length == 0.0f)
        return false;
    CRenderOperation operation;
    GetRenderOperation(operation);
    const CStateSet* stateSet = GetRenderingStateSet(0);
    float size = 1.0f;
    // Triangles take the line width here too, without effect: VisitRayPrimitives applies no
    // tolerance to them.
    if (stateSet)
        size = operation.primitiveType == OT_POINT_LIST ? stateSet->GetPointSize() : stateSet->GetLineWidth();
    const EnFaceMode faceMode = stateSet ? stateSet->GetFaceMode() : FM_FRONT_AND_BACK;
    const float sizeFactor = ray.sizeToleranceFactor;
    // Points and lines drawn larger are easier to hit.
    const auto within = [&](float along) {
        // With along 10, sizeFactor 0.1, tolerance 1, size 4 and 0.05 per distance: (1 + 1) * 4 *
        // 0.5 = 4, plus 0.5, plus 1, gives 5.5.
        return (along * sizeFactor + tolerance) * size * 0.5f + along * tolerancePerDistance + tolerance;
    };
    float best = c_largest;
    // Filled only by a triangle hit; KeepNearerHit reads them only for triangle types.
    CVec3<float> corners[3];
    if (!NearestRayHit(operation, pick, faceMode, within, best, corners))
        return false;
    KeepNearerHit(result, pick, best, operation.primitiveType, corners);
    return true;
}

bool CRenderable::CheckInFrustumImpl(const CRay3f& ray, const CFrustum& frustum, bool whole)
{
    if (GetVertexCount() == 0)
        return false;
    CRenderOperation operation;
    GetRenderOperation(operation);
    // The qualified name calls this class's own CheckIntersected, past any override.
    return CRenderable::CheckIntersected(ray, frustum, whole, operation, operation.primitiveType);
}

// With whole set, the first corner outside decides for false; otherwise the first primitive that
// reaches into the frustum decides for true.
bool CRenderable::CheckIntersected(const CRay3f& ray, const CFrustum& frustum, bool whole, CRenderOperation& operation,
                                   EnPrimitiveType type)
{
    // The iterators assemble the vertices by the operation's own type.
    CRenderOperation walk = operation;
    // The type is changed on a copy, so the caller's operation keeps its own.
    walk.primitiveType = type;
    if (type == OT_POINT_LIST) {
        CBufferPointIterator points(walk, nullptr);
        for (CVec3<float> p; points.Next(p);) {
            const bool outside = frustum.ContainsPoint(p) == CP_OUTSIDE;
            if (whole && outside)
                return false;
            if (!whole && !outside)
                return true;
        }
        // Reaching the end means that nothing was outside (whole) or that nothing was touched (not
        // whole), so whole itself is the answer.
        return whole;
    }
    if (IsLineType(type)) {
        CBufferLineIterator segments(walk, nullptr);
        for (CVec3<float> p, q; segments.Next(p, q);) {
            // A frustum is convex: when both ends are in it, so is all between them.
            if (whole && (frustum.ContainsPoint(p) == CP_OUTSIDE || frustum.ContainsPoint(q) == CP_OUTSIDE))
                return false;
            // Testing the ends would not do here, since a segment can cross the frustum with both
            // ends outside.
            if (!whole && frustum.ContainsLineSegment(p, q) != CP_OUTSIDE)
                return true;
        }
        return whole;
    }
    if (IsTriangleType(type)) {
        // Whole mode looks at corners alone, so the facing plays no part and the state set is not
        // asked.
        const EnFaceMode faceMode = whole ? FM_FRONT_AND_BACK : HitTestFaceMode();
        CBufferTriangleIterator triangles(walk, nullptr);
        for (CVec3<float> triangle[3]; triangles.Next(triangle[0], triangle[1], triangle[2]);) {
            if (whole) {
                for (const CVec3<float>& corner : triangle)
                    if (frustum.ContainsPoint(corner) == CP_OUTSIDE)
                        return false;
            } else if (CHitTestHelper::IsTriangleVisible(triangle, &frustum, ray, faceMode)) {
                return true;
            }
        }
        return whole;
    }
    return false;
}

bool CRenderable::CheckInFrustumImplEx(const CFrustum& frustum, RaySceneQueryResult& result, bool whole)
{
    if (GetVertexCount() == 0)
        return false;
    CRenderOperation operation;
    GetRenderOperation(operation);
    if (operation.primitiveType == OT_POINT_LIST) {
        CBufferPointIterator points(operation, nullptr);
        return CheckPointSetInFrustum(frustum, whole, points, result);
    }
    if (IsLineType(operation.primitiveType)) {
        CBufferLineIterator segments(operation, nullptr);
        return CheckLineSegmentsInFrustum(frustum, whole, segments, result);
    }
    if (IsTriangleType(operation.primitiveType)) {
        const CStateSet* stateSet = GetRenderingStateSet(0);
        CBufferTriangleIterator triangles(operation, nullptr);
        return CheckTriangleMeshInFrustum(frustum, whole, triangles, stateSet ? stateSet->GetFaceMode() : FM_FRONT,
                                          result);
    }
    return false;
}

// Ranks the points by depth along the pick ray plus distance from it, so that a point near the
// ray's start and close to the ray wins.
bool CRenderable::CheckPointSetInFrustum(const CFrustum& frustum, bool whole, CBufferPointIterator& points,
                                         RaySceneQueryResult& result)
{
    const CPickRay ray(frustum.Ray());
    float best = c_largest, along = c_largest;
    bool hit = false;
    for (CVec3<float> p; points.Next(p);) {
        const EnContainPos position = frustum.ContainsPoint(p);
        // Stricter than CheckIntersected: a point that is neither inside nor outside fails whole
        // mode here. Returning at once leaves the result untouched.
        if (whole && position != CP_INSIDE)
            return false;
        if (position == CP_OUTSIDE)
            continue;
        hit = true;
        // The foot of the perpendicular from the point to the ray's line.
        const CVec3<float> foot = ray.At(ray.Along(p));
        const float fromStart = (ray.start - foot).Length();
        // A point 3 along the ray and 1 beside it measures 1 + 3 = 4, with 3 kept as its distance
        // along.
        const float measure = (foot - p).Length() + fromStart;
        if (measure < best) {
            best = measure;
            along = fromStart;
        }
    }
    return ReportFrustumHit(ray, hit, best, along, result);
}

bool CRenderable::CheckLineSegmentsInFrustum(const CFrustum& frustum, bool whole, CBufferLineIterator& segments,
                                             RaySceneQueryResult& result)
{
    const CPickRay ray(frustum.Ray());
    float best = c_largest, along = c_largest;
    bool hit = false;
    for (CVec3<float> p, q; segments.Next(p, q);) {
        const EnContainPos position = frustum.ContainsLineSegment(p, q);
        if (whole && position != CP_INSIDE)
            return false;
        if (position == CP_OUTSIDE)
            continue;
        hit = true;
        float s = 0.0f, u = 0.0f;
        // The same measure as for points: a segment passing 2 from the ray at 5 along it counts as
        // 7.
        const float measure = CHitTestHelper::GetNearestDistBetween2Lines(ray.start, ray.end, p, q, s, u) + s;
        if (measure < best) {
            best = measure;
            along = s;
        }
    }
    return ReportFrustumHit(ray, hit, best, along, result);
}

// A triangle the pick ray strikes is measured by its depth alone; one it misses is measured
// through its edges, as depth plus distance from the ray.
bool CRenderable::CheckTriangleMeshInFrustum(const CFrustum& frustum, bool whole, CBufferTriangleIterator& triangles,
                                             EnFaceMode faceMode, RaySceneQueryResult& result)
{
    const CPickRay ray(frustum.Ray());
    float best = c_largest, along = c_largest;
    bool hit = false;
    for (CVec3<float> triangle[3]; triangles.Next(triangle[0], triangle[1], triangle[2]);) {
        if (whole)
            for (const CVec3<float>& corner : triangle)
                if (frustum.ContainsPoint(corner) != CP_INSIDE)
                    return false;
        float t = 0.0f;
        // The triangle test gets a direction without an end, so the length check cuts off hits
        // beyond the segment.
        if (CHitTestHelper::IntersectRayTriangle(ray.start, ray.direction, triangle, t, faceMode) && t <= ray.length) {
            hit = true;
            // A struck triangle lies on the ray, so nothing is added for distance from it and both
            // values are t.
            if (t < best)
                best = along = t;
            continue;
        }
        // Missed by the pick ray: the edge points nearest to it stand for the triangle.
        for (int i = 0; i < 3; ++i) {
            const CVec3<float>& from = triangle[i];
            // The remainder closes the outline: edges 0-1, 1-2 and 2-0.
            const CVec3<float>& to = triangle[(i + 1) % 3];
            float s = 0.0f, u = 0.0f;
            const float d = CHitTestHelper::GetNearestDistBetween2Lines(ray.start, ray.end, from, to, s, u);
            // u is a length along the edge, hence the unit direction: on an edge from x = 0 to x =
            // 10, u = 4 gives x = 4.
            const CVec3<float> nearest = from + (to - from).Normalized(c_floatEpsilon) * u;
            // An edge whose nearest point lies outside the frustum adds no hit, however close it
            // is to the ray.
            if (frustum.ContainsPoint(nearest) == CP_OUTSIDE)
                continue;
            hit = true;
            if (d + s < best) {
                best = d + s;
                along = s;
            }
        }
    }
    return ReportFrustumHit(ray, hit, best, along, result);
}

} // namespace kbe
