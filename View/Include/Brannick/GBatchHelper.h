#pragma once

// What batching, level of detail and render combining share: the render priorities that
// mark objects to keep visible, the layout key that keeps unlike geometry apart, and the
// normal transform of baked vertices (their points move by CMatrix4::TransformPoint).

#include <Brannick/BrannickExport.h>
#include <Brannick/GRenderOperation.h>
#include <Brannick/GVisualNode.h>

#include <Quillon/CMatrix4.h>
#include <Quillon/CVec3.h>

#include <cstdint>

namespace kbe {

class CVertexDeclaration;

// The band just below the largest priority: what the space-priority optimiser hands out,
// lowest first. From c_priorityKeepVisible on, a renderable stays drawn where its LOD node
// would hide it.
constexpr int c_priorityNearKeep = 0x7FFFF447;
constexpr int c_priorityKeepVisible = CVisualNode::c_lodKeepPriority;
constexpr int c_priorityTop = 0x7FFFFC17;
static_assert(c_priorityKeepVisible == 0x7FFFF82F);

/// Below this length a transformed normal or tangent becomes the zero vector.
constexpr float c_normalEpsilon = 1.1920929e-7f;

/// Equal keys for geometry of one vertex layout (semantics, sets and streams in declaration
/// order), primitive type and indexing; computed with 32-bit wrap-around.
BRANNICK_API std::uint32_t ComputeBatchLayoutKey(const CVertexDeclaration* declaration, bool indexed,
                                                 EnPrimitiveType type);

/// The direction times the upper-left 3 x 3 of the matrix, renormalised; the zero vector when
/// it comes out shorter than c_normalEpsilon.
BRANNICK_API CVec3<float> TransformBatchNormal(const CMatrix4<float>& matrix, const CVec3<float>& normal);

} // namespace kbe
