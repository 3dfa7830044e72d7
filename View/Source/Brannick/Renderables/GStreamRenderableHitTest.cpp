// A stream renderable's bounds, ray and frustum tests and primitive counts, record by record.

#include <Brannick/GStreamRenderable.h>

#include "Renderables/GRenderableHitTest.h"
#include "Renderables/GStreamRecords.h"

#include <Brannick/GFrustum.h>

namespace kbe {

namespace {

using namespace hittest;

// Other primitive types are passed over by CheckInFrustumImpl, so they can neither pass nor fail
// the test.
bool IsPickable(EnPrimitiveType type)
{
    return type == OT_POINT_LIST || IsLineType(type) || IsTriangleType(type);
}

/// How far along the pick ray a triangle inside the frustum lies: where the ray meets its
/// plane, or, when the ray runs in or along the plane or meets it behind its start, the
/// distance to the nearest corner.
float TriangleDistance(const CVec3<float> triangle[3], const CPickRay& ray)
{
    // With a unit normal, fromPlane is the distance from the ray's start to the plane, and across
    // tells how fast the ray closes it. A plane 6 away with across at 0.5 is met at 12.
    CVec3<float> normal = (triangle[1] - triangle[0]).Cross(triangle[2] - triangle[0]);
    normal.Normalize(c_floatEpsilon);
    const float fromPlane = normal.Dot(triangle[0] - ray.start);
    const float across = normal.Dot(ray.direction);
    if (std::fabs(across) >= c_floatEpsilon) {
        const float along = fromPlane / across;
        // A negative value means that the plane lies behind the start. Rounding can give this for
        // a start on the plane too, which the next test catches.
        if (along >= 0.0f)
            return along;
        if (std::fabs(fromPlane) < c_floatEpsilon)
            return 0.0f; // the ray starts on the plane
    }
    float nearest = c_largest;
    for (int i = 0; i < 3; ++i)
        nearest = std::min(nearest, (triangle[i] - ray.start).Length());
    return nearest;
}

} // namespace

// Without stream data the box comes back empty. Records without vertex data add nothing and do not
// end the walk.
CBox3<float> CStreamRenderable::ComputeBoundingBoxImpl()
{
    CBox3<float> box;
    if (!HasStreamData())
        return box;
    const bool packed = IsOnRenderCmbState();
    ForEachRecord([&](CRenderOperation& operation) {
        if (operation.vertexData)
            MergeVertexPositions(box, operation.vertexData, packed);
        return true;
    });
    return box;
}

// The caller's distance is handed from record to record, so each record is tested with what the
// earlier ones left in it. A ray of no length has no direction to test along and hits nothing.
bool CStreamRenderable::CheckIntersectImpl(const CRay3f& ray, float& distance, float baseTolerance,
                                           float tolerancePerUnit)
{
    const CPickRay pick(ray);
    if (!HasStreamData() || pick.length == 0.0f)
        return false;
    const auto within = [&](float along) { return along * tolerancePerUnit + baseTolerance; };
    bool hit = false;
    ForEachRecord([&](CRenderOperation& operation) {
        // The call stands before the "or" on purpose: with hit first, the records after the first
        // hit would be skipped and a nearer one missed.
        if (operation.vertexData)
            hit = NearestRayHit(operation, pick, FM_FRONT_AND_BACK, within, distance, nullptr) || hit;
        return true;
    });
    return hit;
}

// Like CheckIntersectImpl, but the search starts from the largest distance and not from the
// caller's, and a hit is handed on with the corners of its triangle.
bool CStreamRenderable::CheckIntersectImplEX(const CRay3f& ray, RaySceneQueryResult& result, float baseTolerance,
                                             float tolerancePerUnit)
{
    const CPickRay pick(ray);
    if (!HasStreamData() || pick.length == 0.0f)
        return false;
    const auto within = [&](float along) { return along * tolerancePerUnit + baseTolerance; };
    float nearest = c_largest;
    bool hit = false;
    ForEachRecord([&](CRenderOperation& operation) {
        CVec3<float> corners[3];
        if (!operation.vertexData || !NearestRayHit(operation, pick, FM_FRONT_AND_BACK, within, nearest, corners))
            return true;
        hit = true;
        KeepNearerHit(result, pick, nearest, operation.primitiveType, corners);
        return true;
    });
    return hit;
}

// One loop answers two questions: with whole set, whether all pickable records pass; without it,
// whether at least one does.
bool CStreamRenderable::CheckInFrustumImpl(const CRay3f& ray, const CFrustum& frustum, bool whole)
{
    if (!HasStreamData())
        return false;
    // The answer that holds until a record speaks against it. A stream with data but no pickable
    // record therefore gives true when whole is set and false otherwise.
    bool answer = whole;
    ForEachRecord([&](CRenderOperation& operation) {
        if (!operation.vertexData || !IsPickable(operation.primitiveType))
            return true;
        const bool passes = CheckIntersected(ray, frustum, whole, operation, operation.primitiveType);
        // A record agreeing with whole settles nothing, so the walk goes on. The first that
        // differs decides: a failure when all must pass, a pass when one is enough.
        if (passes == whole)
            return true;
        answer = passes;
        return false;
    });
    return answer;
}

// Finds the nearest primitive in the frustum. Each miss sets failed to whole, so it ends the
// search only when everything has to be inside; otherwise it is just passed over. Unlike
// CheckInFrustumImpl, a stream in which nothing was found gives false in both modes.
bool CStreamRenderable::CheckInFrustumImplEx(const CFrustum& frustum, RaySceneQueryResult& result, bool whole)
{
    if (!HasStreamData())
        return false;
    const CPickRay ray(frustum.Ray());
    const auto outside = [&frustum](const CVec3<float>& p) { return frustum.ContainsPoint(p) == CP_OUTSIDE; };
    float nearest = c_largest;
    bool hit = false;
    bool failed = false;
    const auto found = [&](float distance) {
        hit = true;
        nearest = std::min(nearest, distance);
    };
    ForEachRecord([&](CRenderOperation& operation) {
        if (!operation.vertexData)
            return true;
        const EnPrimitiveType type = operation.primitiveType;
        if (type == OT_POINT_LIST) {
            CBufferPointIterator points(operation, nullptr);
            for (CVec3<float> p; !failed && points.Next(p);) {
                if (!outside(p))
                    found((p - ray.start).Length());
                else
                    failed = whole;
            }
        } else if (IsLineType(type)) {
            CBufferLineIterator segments(operation, nullptr);
            for (CVec3<float> a, b; !failed && segments.Next(a, b);) {
                // A frustum is convex, so a segment with both ends inside lies inside entirely.
                // The same reasoning lets three corners stand for a triangle below.
                const bool inside =
                    whole ? !outside(a) && !outside(b) : frustum.ContainsLineSegment(a, b) != CP_OUTSIDE;
                if (inside) {
                    float along = 0.0f, onSegment = 0.0f;
                    // Only the place along the ray is used; the gap to the segment that the call
                    // returns is ignored.
                    CHitTestHelper::GetNearestDistBetween2Lines(ray.start, ray.end, a, b, along, onSegment);
                    found(along);
                } else {
                    failed = whole;
                }
            }
        } else if (IsTriangleType(type)) {
            CBufferTriangleIterator triangles(operation, nullptr);
            for (CVec3<float> triangle[3]; !failed && triangles.Next(triangle[0], triangle[1], triangle[2]);) {
                const bool inside = whole
                    ? !outside(triangle[0]) && !outside(triangle[1]) && !outside(triangle[2])
                    : CHitTestHelper::IsTriangleVisible(triangle, &frustum, frustum.Ray(), FM_FRONT_AND_BACK);
                if (inside)
                    found(TriangleDistance(triangle, ray));
                else
                    failed = whole;
            }
        }
        return !failed;
    });
    // Leaves before the result is touched, so the distances gathered up to the failure have no
    // effect.
    if (failed)
        return false;
    // The result keeps a nearer hit from an earlier test, yet the return value still reports that
    // something here was found.
    if (hit && nearest < result.distance) {
        result.distance = nearest;
        result.hitPoint = ray.At(nearest);
    }
    return hit;
}

// Sums the primitives of all records by kind. The three outputs are zeroed first, so they are
// defined even without stream data.
void CStreamRenderable::GetPrimitiveCount(unsigned int& triangles, unsigned int& lines, unsigned int& points) const
{
    triangles = lines = points = 0;
    if (!HasStreamData())
        return;
    PrimitiveCounts counts;
    ForEachRecord([&](CRenderOperation& operation) {
        // One record without vertex data voids the whole count: the sums so far are dropped and
        // the walk ends, leaving three zeros.
        if (!operation.vertexData) {
            counts = {};
            return false;
        }
        // Indices decide the count when they are in use: a triangle list of 4 vertices and 6
        // indices counts 2 triangles.
        const std::uint32_t n = operation.useIndexes && operation.indexData ? operation.indexData->GetIndexCount()
                                                                            : operation.vertexData->GetVertexCount();
        AddPrimitiveCounts(operation.primitiveType, n, counts);
        return true;
    });
    triangles = static_cast<unsigned int>(counts.triangles);
    lines = static_cast<unsigned int>(counts.lines);
    points = static_cast<unsigned int>(counts.points);
}

} // namespace kbe
