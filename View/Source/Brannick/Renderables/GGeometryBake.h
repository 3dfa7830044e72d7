#pragma once

// Baking geometry into shared buffers, as static batching, the box proxies of level of detail
// and render combining do: one rule for what a transform moves (positions as points, normals
// by the inverse transpose and tangents by the matrix, both renormalised), one element copier
// and one index rebase. A mesh baked by any of them is then lit as the device lights it when
// it draws the mesh under its node's transform. Private to the engine.

#include <Brannick/GHardwareBuffer.h>
#include <Brannick/GVertexDeclaration.h>

#include <Orvell/CRefPtr.h>

#include <Quillon/CMatrix3.h>
#include <Quillon/CMatrix4.h>
#include <Quillon/CVec3.h>

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace kbe {

class CIndexBufferData;
class CVertexBufferBinding;
class CVertexBufferData;

namespace bake {

/// Below this length a moved normal or tangent becomes the zero vector.
constexpr float c_directionEpsilon = 1.1920929e-7f;

/// Whether a baked transform moves the semantic: positions, normals and tangents.
bool MovesWithTransform(EnVertexElementSemantic semantic);
/// Whether a moved value of the semantic is renormalised: normals and tangents.
bool IsRenormalised(EnVertexElementSemantic semantic);
/// Whether the element is moved: a semantic that moves, held in three or four floats (the
/// first three are moved, a fourth, such as a tangent's handedness, stays).
bool IsMapped(const CVertexElement& element);

/// A matrix with what it takes to move each semantic. Normals go by the inverse transpose of
/// the upper 3 x 3 (as its cofactors, so that a matrix that flattens the geometry keeps the
/// normals it can: a plane squashed along its normal keeps that normal), which keeps them
/// perpendicular to surfaces an uneven scale slants; tangents lie in the surface and go by
/// the matrix.
class CBakeTransform
{
public:
    explicit CBakeTransform(const CMatrix4<float>& matrix);

    const CMatrix4<float>& Matrix() const { return m_matrix; }
    CVec3<float> Point(const CVec3<float>& point) const;
    CVec3<float> Normal(const CVec3<float>& normal) const;
    CVec3<float> Tangent(const CVec3<float>& tangent) const;
    /// Moves, in place, the values of an element of the semantic (their first three floats)
    /// of count vertices from the first, stride bytes apart.
    void Map(unsigned char* first, std::uint64_t stride, std::uint64_t count, EnVertexElementSemantic semantic) const;

private:
    CMatrix4<float> m_matrix;
    CMatrix3<float> m_normal;
    /// No projection: points need no division by w.
    bool m_affine;
};

/// Locks a byte range of a buffer for one piece of work and unlocks it on leaving. No bytes
/// for a null buffer, one locked already, an empty range or one beyond the buffer, or a
/// storage that answers none.
class CLockedRange
{
public:
    CLockedRange() = default;
    CLockedRange(CHardwareBuffer* buffer, std::uint64_t offset, std::uint64_t length, EnLockOptions options);
    CLockedRange(CLockedRange&& other) noexcept;
    CLockedRange& operator=(CLockedRange&& other) noexcept;
    CLockedRange(const CLockedRange&) = delete;
    CLockedRange& operator=(const CLockedRange&) = delete;
    ~CLockedRange();

    unsigned char* Bytes() const { return m_bytes; }

private:
    void Release();

    CHardwareBuffer* m_buffer = nullptr;
    unsigned char* m_bytes = nullptr;
};

/// Buffers locked whole, once each, for a piece of work that reads or writes them many times (the
/// members of a package sharing one buffer, the package's own buffers), all unlocked when it
/// goes; it holds a reference on each, so that a member letting its buffers go meanwhile
/// frees none. Each buffer is locked with the options it is first asked for.
class CBufferLocks
{
public:
    /// The bytes of the whole buffer; null for a null buffer or one that cannot be locked.
    unsigned char* Bytes(CHardwareBuffer* buffer, EnLockOptions options);

private:
    struct CHeld
    {
        CRefPtr<CHardwareBuffer> buffer;
        CLockedRange range;
    };
    std::unordered_map<const CHardwareBuffer*, CHeld> m_locks;
};

/// The bytes of count elements of a buffer from element first: locked for as long as the holder
/// lives, or through the locks when given (which keep the buffer locked). None for a null
/// buffer, an empty range or one beyond the buffer, or one that cannot be locked.
class CElementRange
{
public:
    CElementRange(CHardwareBuffer* buffer, std::uint64_t first, std::uint64_t count, EnLockOptions options,
                  CBufferLocks* locks);
    unsigned char* Bytes() const { return m_bytes; }

private:
    CLockedRange m_own;
    unsigned char* m_bytes = nullptr;
};

/// Copies one element of count vertices from one vertex run to another, each run stepping by
/// its own stride with the element at its own offset; moved by the transform when there is
/// one and the element is mapped.
void CopyElement(const unsigned char* from, std::uint64_t fromStride, std::uint64_t fromOffset, unsigned char* to,
                 std::uint64_t toStride, std::uint64_t toOffset, const CVertexElement& element, std::uint64_t count,
                 const CBakeTransform* transform);

/// Moves, in place, every mapped element of count vertices from vertex first of the binding's
/// buffers, each buffer locked once; nothing for the identity or a range beyond a buffer.
void MapVertices(const CVertexDeclaration* declaration, const CVertexBufferBinding* binding, std::uint64_t first,
                 std::uint64_t count, const CMatrix4<float>& matrix);

/// Moves, in place, the element (semantic and set) of count vertices from vertex start of the
/// data. Nothing without the element, its buffer, or a range inside the buffer.
void MapElement(CVertexBufferData* data, EnVertexElementSemantic semantic, std::uint16_t index,
                const CMatrix4<float>& matrix, std::uint64_t count, std::uint64_t start);

/// Writes count indices of one width (16 or 32 bits) as indices of another, each plus delta
/// (wrapping: a slice's first vertex added on packing, taken off on restoring).
void RebaseIndices(const unsigned char* from, EnIndexBit fromBit, unsigned char* to, EnIndexBit toBit,
                   std::uint64_t count, std::uint32_t delta);

/// The same from the source's start into the target (16- or 32-bit) from index targetStart.
/// Nothing for another index width or a range outside either buffer. The ranges are locked for
/// the copy alone, or taken from the locks when given.
void CopyIndices(const CIndexBufferData& source, std::uint64_t count, CIndexBuffer& target, std::uint64_t targetStart,
                 std::uint32_t delta, CBufferLocks* locks = nullptr);

/// A slice of shared buffers given buffers of its own.
struct CSliceCopy
{
    std::unique_ptr<CVertexBufferData> vertices;
    std::unique_ptr<CIndexBufferData> indices;
};

/// Count vertices of the data from vertex first, in new main-memory buffers of the same
/// layout (the usage and shadow copy of each buffer copied), and, when given, the index data's
/// indices less first in a new 32-bit main-memory buffer: the slice a member has of a package's
/// shared buffers, for the member's own data again. The copy's vertices start at 0.
CSliceCopy CopySlice(const CVertexBufferData& vertices, const CIndexBufferData* indices, std::uint64_t first,
                     std::uint64_t count);

/// The index width of shared buffers of that many vertices: 16 bits while every index fits
/// (half the bytes, and what drivers draw fastest), else 32.
EnIndexBit IndexBitFor(std::uint64_t vertexCount);

/// Whether every index of the data (16- or 32-bit, from its start over its count) is below
/// the vertex count; false when they cannot be read. Read through the locks when given.
bool IndicesWithin(const CIndexBufferData& data, std::uint64_t vertexCount, CBufferLocks* locks = nullptr);

} // namespace bake
} // namespace kbe
