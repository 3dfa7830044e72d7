#pragma once

// The pick tests that the batch implementations run over one render operation or one vertex
// range, after bringing the ray or frustum into the batch's space.

#include <Brannick/BrannickExport.h>

#include <Quillon/CMatrix4.h>

namespace kbe {

class CFrustum;
class CRay3f;
class CVertexBufferData;
struct CRenderOperation;
struct RaySceneQueryResult;

/// The ray with both points moved by the matrix (into a batch's space), its size tolerance kept.
BRANNICK_API CRay3f MovedBatchRay(const CRay3f& ray, const CMatrix4<float>& matrix);

/// Records into the result the nearest hit nearer than what it holds: points and segments
/// within tolerance + t × tolerancePerDistance of the ray (t the distance along it, from 0 up
/// to before the ray's end), triangles exactly, up to the end, with the face mode of the
/// operation's renderable (both faces without one); a triangle at the recorded distance
/// replaces it. A triangle hit also records its unit normal (zero for a degenerate one).
/// Other primitive types are never hit. The matrix, when given, moves the vertices first.
BRANNICK_API bool IntersectRayWithRenderOperation(const CRay3f& ray, RaySceneQueryResult& result, float tolerance,
                                                  float tolerancePerDistance, const CRenderOperation& operation,
                                                  const CMatrix4<float>* matrix = nullptr);

/// Whether at least one primitive of the operation is not outside the frustum.
BRANNICK_API bool IsAnyPrimitiveInFrustum(const CRay3f& ray, const CFrustum& frustum, const CRenderOperation& operation,
                                          const CMatrix4<float>* matrix = nullptr);

/// Whether every vertex from start on, count of them, lies inside the frustum (true for
/// none); false without positions to read.
BRANNICK_API bool AreAllVerticesInFrustum(CVertexBufferData* vertexData, unsigned int start, unsigned int count,
                                          const CFrustum& frustum);

} // namespace kbe
