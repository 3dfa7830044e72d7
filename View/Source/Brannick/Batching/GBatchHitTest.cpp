/*
 * Tests the points, lines or triangles of a render operation, read straight from its buffers,
 * against a pick ray or a frustum. The primitive type selects a buffer iterator, which is given
 * the optional matrix, and a type outside the three groups finds nothing. The ray test narrows the
 * caller's result record as it goes, so one record can be carried across several operations and
 * end with the nearest hit.
 */
#include <Brannick/GBatchHitTest.h>

#include "Renderables/GRenderableHitTest.h"

#include <Brannick/GBufferIterator.h>
#include <Brannick/GFrustum.h>
#include <Brannick/GHardwareBuffer.h>
#include <Brannick/GHitTestHelper.h>
#include <Brannick/GRenderOperation.h>
#include <Brannick/GRenderable.h>
#include <Brannick/GSceneQuery.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GVertexBufferBinding.h>
#include <Brannick/GVertexDeclaration.h>
#include <Brannick/GVertexIndexData.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kbe {

namespace {

using hittest::CPickRay;
using hittest::IsLineType;
using hittest::IsTriangleType;

// Without a source renderable or a state set both faces count, so no triangle is left out because
// of the way it faces.
EnFaceMode FaceModeOf(const CRenderOperation& operation)
{
    if (!operation.srcRenderable)
        return FM_FRONT_AND_BACK;
    const CStateSet* stateSet = operation.srcRenderable->GetRenderingStateSet(0);
    return stateSet ? stateSet->GetFaceMode() : FM_FRONT_AND_BACK;
}

/// The point's distance from the ray's line. Rounding can make |v|² fall just below t² for
/// a point on the line: that is a gap of 0, not a NaN that no tolerance accepts.
float GapToRay(const CVec3<float>& v, float along)
{
    // This is Pythagoras with the ray as one leg: v = (3, 4, 0) and along = 3 give 25 - 9 = 16, a
    // gap of 4. It holds only while along was measured on a unit direction.
    const double squared = double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z - double(along) * along;
    return float(std::sqrt(std::max(squared, 0.0)));
}

} // namespace

bool IntersectRayWithRenderOperation(const CRay3f& ray, RaySceneQueryResult& result, float tolerance,
                                     float tolerancePerDistance, const CRenderOperation& operation,
                                     const CMatrix4<float>* matrix)
{
    const CPickRay pick(ray);
    // The allowed gap widens with distance: a tolerance of 0.5 and 0.01 per unit accept a gap of
    // 1.5 at t = 100.
    const auto within = [&](float t) { return tolerance + t * tolerancePerDistance; };
    bool hit = false;
    // The distance already in result is the limit a new hit has to beat, so the caller must set it
    // before the first call. Each record lowers that limit for the primitives that follow.
    const auto record = [&](float t) {
        result.distance = t;
        result.hitPoint = pick.At(t);
        hit = true;
    };
    if (operation.primitiveType == OT_POINT_LIST) {
        CBufferPointIterator points(operation, matrix);
        for (CVec3<float> p; points.Next(p);) {
            const CVec3<float> v = p - pick.start;
            const float t = v.Dot(pick.direction);
            // The comparison with result.distance is strict, so of two points at the same distance
            // the first one stays. Points behind the start, or at the ray's end and beyond, are
            // dropped.
            if (GapToRay(v, t) <= within(t) && t < result.distance && t >= 0.0f && t < pick.length)
                record(t);
        }
    } else if (IsLineType(operation.primitiveType)) {
        CBufferLineIterator segments(operation, matrix);
        for (CVec3<float> a, b; segments.Next(a, b);) {
            float t = 0.0f, onSegment = 0.0f;
            const float gap = CHitTestHelper::GetNearestDistBetween2Lines(pick.start, pick.end, a, b, t, onSegment);
            if (gap <= within(t) && t < result.distance && t >= 0.0f && t < pick.length)
                record(t);
        }
    } else if (IsTriangleType(operation.primitiveType)) {
        const EnFaceMode faceMode = FaceModeOf(operation);
        CBufferTriangleIterator triangles(operation, matrix);
        for (CVec3<float> corner[3]; triangles.Next(corner[0], corner[1], corner[2]);) {
            float t = 0.0f;
            // Unlike points and lines, a triangle exactly at the ray's end or at the recorded
            // distance still counts, so of two equal hits the later one wins.
            if (!CHitTestHelper::IntersectRayTriangle(pick.start, pick.direction, corner, t, faceMode) ||
                t > pick.length || t > result.distance)
                continue;
            record(t);
            CVec3<float> normal = (corner[1] - corner[0]).Cross(corner[2] - corner[0]);
            const float length = normal.Length();
            // A triangle with almost no area has no usable normal, and dividing by its length
            // would blow up, so a default vector is stored. Point and line hits leave hitNormal
            // untouched.
            result.hitNormal = length < hittest::c_floatEpsilon ? CVec3<float>() : normal / length;
        }
    }
    return hit;
}

bool IsAnyPrimitiveInFrustum(const CRay3f& ray, const CFrustum& frustum, const CRenderOperation& operation,
                             const CMatrix4<float>* matrix)
{
    // Each loop ends at the first primitive that is not wholly outside, and an operation without
    // primitives answers false.
    bool found = false;
    if (operation.primitiveType == OT_POINT_LIST) {
        CBufferPointIterator points(operation, matrix);
        for (CVec3<float> p; !found && points.Next(p);)
            found = frustum.ContainsPoint(p) != CP_OUTSIDE;
    } else if (IsLineType(operation.primitiveType)) {
        CBufferLineIterator segments(operation, matrix);
        for (CVec3<float> a, b; !found && segments.Next(a, b);)
            found = frustum.ContainsLineSegment(a, b) != CP_OUTSIDE;
    } else if (IsTriangleType(operation.primitiveType)) {
        const EnFaceMode faceMode = FaceModeOf(operation);
        CBufferTriangleIterator triangles(operation, matrix);
        for (CVec3<float> corner[3]; !found && triangles.Next(corner[0], corner[1], corner[2]);)
            found = CHitTestHelper::IsTriangleVisible(corner, &frustum, ray, faceMode);
    }
    return found;
}

bool AreAllVerticesInFrustum(CVertexBufferData* vertexData, unsigned int start, unsigned int count,
                             const CFrustum& frustum)
{
    if (!vertexData || !vertexData->GetVertexDeclaration() || !vertexData->GetVertexBufferBinding())
        return false;
    const CVertexElement* position = vertexData->GetVertexDeclaration()->FindElementBySemantic(VES_POSITION, 0);
    if (!position)
        return false;
    const CRefPtr<CVertexBuffer> buffer = vertexData->GetVertexBufferBinding()->GetBuffer(position->GetSource());
    if (!buffer)
        return false;
    // Reading is all the test does.
    const auto* bytes = static_cast<const unsigned char*>(buffer->Lock(LO_READ_ONLY, true));
    if (!bytes)
        return false;
    const std::uint64_t stride = buffer->GetElementSize();
    // The sum is made in 64 bits, because start and count near the 32-bit limit would wrap to a
    // small number and pass the size check.
    const std::uint64_t end = std::uint64_t(start) + count;
    // A vertex the buffer does not hold cannot be shown to lie inside.
    bool inside = end <= buffer->GetElementNum();
    for (std::uint64_t i = start; inside && i < end; ++i) {
        CVec3<float> p;
        // The position is read as three floats whatever type the element declares, and copied out
        // because its byte offset need not be aligned for a float vector.
        std::memcpy(&p, bytes + i * stride + position->GetOffset(), sizeof p);
        inside = frustum.ContainsPoint(p) != CP_OUTSIDE;
    }
    // The loop stops through its flag and not by returning, so the buffer is unlocked on both
    // outcomes.
    buffer->Unlock();
    return inside;
}

// Both end points are moved and the ray is rebuilt from them, so a scaling matrix changes its
// length too: doubling turns a ray of 10 into one of 20. The tolerance factor is carried over
// unscaled.
CRay3f MovedBatchRay(const CRay3f& ray, const CMatrix4<float>& matrix)
{
    CRay3f moved(matrix.TransformPoint(ray.start), matrix.TransformPoint(ray.end));
    moved.sizeToleranceFactor = ray.sizeToleranceFactor;
    return moved;
}

} // namespace kbe
