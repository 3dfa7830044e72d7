#pragma once

// How render combining moves vertex elements between a member's own placement and the one
// baked into a package: positions by the point rule, normals and tangents by the direction
// rule (renormalised). Private to the combine packages and linkers.

#include <Brannick/GHardwareBuffer.h>
#include <Brannick/GVertexDeclaration.h>

#include <Quillon/CMatrix4.h>

#include <cstdint>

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

} // namespace renderCmb
} // namespace kbe
