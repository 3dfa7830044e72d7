#pragma once

// What batching, level of detail and render combining share: the render priorities that
// mark objects to keep visible and the layout key that keeps unlike geometry apart (their
// memory report tables: GMemoryReport.h).

#include <Brannick/BrannickExport.h>
#include <Brannick/GRenderOperation.h>
#include <Brannick/GVisualNode.h>

#include <Quillon/CMatrix4.h>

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

/// Equal keys for geometry of one vertex layout (the stream, offset, type and semantic of
/// every element, in declaration order), primitive type and indexing; indexed and unindexed
/// geometry never share a key.
BRANNICK_API std::uint32_t ComputeBatchLayoutKey(const CVertexDeclaration* declaration, bool indexed,
                                                 EnPrimitiveType type);

/// The bytes one entry of an ordered set or map costs: the value and the tree node's colour,
/// parent and two child links.
template <class T>
constexpr std::uint64_t c_treeNodeBytes = 4 * sizeof(void*) + sizeof(T);

/// The matrix inverted; the matrix itself when it is singular.
BRANNICK_API CMatrix4<float> InvertedBatchMatrix(const CMatrix4<float>& matrix);

} // namespace kbe
