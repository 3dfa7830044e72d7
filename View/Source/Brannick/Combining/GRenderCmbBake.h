#pragma once

// How render combining moves vertex elements between a member's own placement and the one
// baked into a package: positions by the point rule, normals and tangents by the direction
// rule (renormalised). Private to the combine packages and linkers.

#include <Brannick/GHardwareBuffer.h>
#include <Brannick/GVertexDeclaration.h>

#include <Quillon/CBox3.h>
#include <Quillon/CMatrix4.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace kbe {

class CIndexBufferData;
class CVertexBufferData;

namespace renderCmb {

/// Locks a byte range of a buffer that nobody else holds locked and that lies inside it, and
/// unlocks it on leaving; Bytes() is null when it could not.
class CLockedRange
{
public:
    CLockedRange(CHardwareBuffer& buffer, std::uint64_t offset, std::uint64_t length, EnLockOptions options);
    ~CLockedRange();
    CLockedRange(const CLockedRange&) = delete;
    CLockedRange& operator=(const CLockedRange&) = delete;
    unsigned char* Bytes() const { return m_bytes; }

private:
    CHardwareBuffer& m_buffer;
    unsigned char* m_bytes = nullptr;
    bool m_locked = false;
};

/// Writes count indices of the source (16- or 32-bit, from its start) into the 32-bit target
/// from index targetStart, each plus delta (wrapping: a member's slice start added on packing,
/// taken off on restoring). Nothing for another index width or a range outside either buffer.
void CopyIndices(const CIndexBufferData& source, std::uint64_t count, CIndexBuffer& target, std::uint64_t targetStart,
                 std::uint32_t delta);

/// Whether every index of the data (16- or 32-bit, from its start over its count) is below
/// the vertex count; false when they cannot be read.
bool IndicesWithin(const CIndexBufferData& data, std::uint64_t vertexCount);

/// Copies one element of count vertices from one vertex run to another, each run with its own
/// stride and the element at its own offset; mapped by the matrix when it is not null and the
/// semantic moves with a transform. Only three- and four-float elements are mapped.
void CopyElement(const unsigned char* from, std::uint64_t fromStride, std::uint64_t fromOffset, unsigned char* to,
                 std::uint64_t toStride, std::uint64_t toOffset, const CVertexElement& element, std::uint64_t count,
                 const CMatrix4<float>* matrix);

/// Maps, in place, the element (semantic and set) of count vertices from start of the data.
/// Nothing without the element, its buffer, or a range inside the buffer.
void MapElement(CVertexBufferData* data, EnVertexElementSemantic semantic, std::uint16_t index,
                const CMatrix4<float>& matrix, std::uint64_t count, std::uint64_t start);

// ---- Compressed multi-index corners ----------------------------------------------------------
// Each 32-bit corner names a normal by its high 16 bits and a position (and every other
// element) by its low 16 bits.

/// The entry of the element's list that the corner names.
inline std::uint32_t CornerEntry(const CVertexElement& element, std::uint32_t corner)
{
    return element.GetSemantic() == VES_NORMAL ? corner >> 16 : corner & 0xFFFFu;
}

/// The corners of the index data, from its start, into `corners`; false when the data has
/// corners that cannot be read (not 32-bit, or a range beyond its buffer). Empty without any.
bool ReadCorners(const CIndexBufferData* data, std::vector<std::uint32_t>& corners);

/// Whether every element of the data is bound, lies within its vertex and has the entry every
/// corner names.
bool CornersFit(const CVertexBufferData& data, const std::vector<std::uint32_t>& corners);

/// One vertex per corner from vertex `start` of the target: every element of the source that
/// the target has with the same type, read at the entry the corner names; mapped by the
/// matrix when it is not null. Entries beyond a buffer are not read.
void ExpandCorners(const CVertexBufferData& source, const std::vector<std::uint32_t>& corners,
                   CVertexBufferData& target, std::uint64_t start, const CMatrix4<float>* matrix);

/// The lists of an expanded run again, in new main-memory buffers of the run's layout: the
/// entry corner j names takes vertex start + j of every element; each stream holds one entry
/// past the largest its elements name. Vertex count: the largest position entry plus one.
std::unique_ptr<CVertexBufferData> GatherCorners(const CVertexBufferData& expanded, std::uint64_t start,
                                                 const std::vector<std::uint32_t>& corners);

/// The box of the float3 positions the corners name, mapped by the matrix when it is not null;
/// reads only (entries beyond the buffer are skipped).
CBox3<float> CornersBox(const CVertexBufferData& data, const std::vector<std::uint32_t>& corners,
                        const CMatrix4<float>* matrix);

/// The box of the data's float3 positions over its vertex range; empty without them.
CBox3<float> PositionBox(const CVertexBufferData& data);

} // namespace renderCmb
} // namespace kbe
