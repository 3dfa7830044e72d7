#pragma once

// What batching, level of detail and render combining share: the render priorities that
// mark objects to keep visible, the layout key that keeps unlike geometry apart, and the
// normal transform of baked vertices (their points move by CMatrix4::TransformPoint).

#include <Brannick/BrannickExport.h>
#include <Brannick/GHardwareBuffer.h>
#include <Brannick/GRenderOperation.h>
#include <Brannick/GVisualNode.h>

#include <Quillon/CMatrix4.h>
#include <Quillon/CVec3.h>

#include <cstddef>
#include <cstdint>

namespace kbe {

class CVertexBufferBinding;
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

/// Equal keys for geometry of one vertex layout (the stream, offset, type and semantic of
/// every element, in declaration order), primitive type and indexing; indexed and unindexed
/// geometry never share a key.
BRANNICK_API std::uint32_t ComputeBatchLayoutKey(const CVertexDeclaration* declaration, bool indexed,
                                                 EnPrimitiveType type);

/// The direction times the upper-left 3 x 3 of the matrix, renormalised; the zero vector when
/// it comes out shorter than c_normalEpsilon.
BRANNICK_API CVec3<float> TransformBatchNormal(const CMatrix4<float>& matrix, const CVec3<float>& normal);

/// The bytes one entry of an ordered set or map costs: the value and the tree node's colour,
/// parent and two child links.
template <class T>
constexpr std::uint64_t c_treeNodeBytes = 4 * sizeof(void*) + sizeof(T);

/// A lock of a byte range of a buffer for one piece of work, let go when the lock object
/// goes. No data when the buffer is null, locked already or refuses the range.
class BRANNICK_API CBatchBufferLock
{
public:
    CBatchBufferLock() = default;
    CBatchBufferLock(CHardwareBuffer* buffer, std::uint64_t offset, std::uint64_t length, EnLockOptions options);
    CBatchBufferLock(CBatchBufferLock&& other) noexcept;
    CBatchBufferLock& operator=(CBatchBufferLock&&) = delete;
    CBatchBufferLock(const CBatchBufferLock&) = delete;
    CBatchBufferLock& operator=(const CBatchBufferLock&) = delete;
    ~CBatchBufferLock();

    unsigned char* Data() const { return m_data; }

private:
    CHardwareBuffer* m_buffer = nullptr;
    unsigned char* m_data = nullptr;
};

/// The matrix inverted; the matrix itself when it is singular.
BRANNICK_API CMatrix4<float> InvertedBatchMatrix(const CMatrix4<float>& matrix);

/// Moves count vertices by the matrix: positions as points, tangents by its upper 3 x 3 and
/// normals by that of its inverse transpose, both renormalised (TransformBatchNormal); other
/// elements, and elements that are not
/// three floats, stay. streams[s] points at the first of the vertices in stream s and
/// strides[s] is that stream's vertex size; a stream without data (null) is left out.
BRANNICK_API void TransformBatchVertices(const CVertexDeclaration& declaration, unsigned char* const* streams,
                                         const std::uint64_t* strides, std::size_t streamCount, std::uint64_t count,
                                         const CMatrix4<float>& matrix);

/// The same over the vertices from first on of the binding's buffers, each locked once for
/// the work; nothing for the identity.
BRANNICK_API void TransformBatchVertexRange(const CVertexDeclaration* declaration, const CVertexBufferBinding* binding,
                                            std::uint64_t first, std::uint64_t count, const CMatrix4<float>& matrix);

} // namespace kbe
