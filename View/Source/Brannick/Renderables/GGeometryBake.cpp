/*
 * Copies and transforms vertex elements and rebases indices, working on bytes obtained from scoped
 * buffer locks. The vertex functions find an element, lock its range and hand the bytes to
 * CBakeTransform, which moves them in place; the index functions do the same around a plain loop
 * over 16- or 32-bit values. A caller may pass in a set of locks so that several index calls share
 * one lock per buffer; otherwise each range is locked and unlocked on its own. A range that cannot
 * be locked has null bytes, and the work on it is then skipped or answered with false.
 */
#include "Renderables/GGeometryBake.h"

#include <Brannick/GHardwareBufferManager.h>
#include <Brannick/GVertexBufferBinding.h>
#include <Brannick/GVertexIndexData.h>

#include <Orvell/CRefPtr.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace kbe::bake {

namespace {

CVec3<float> Renormalised(const CVec3<float>& direction)
{
    const float length = direction.Length();
    // A vector too short to have a usable direction becomes zero, which avoids dividing by zero
    // and spreading NaNs into the buffer.
    return length < c_directionEpsilon ? CVec3<float>() : direction / length;
}

/// The cofactors of the upper 3 x 3, the sign of its determinant taken out: the inverse
/// transpose times the determinant's magnitude, which renormalising drops.
CMatrix3<float> NormalMatrix(const CMatrix4<float>& matrix)
{
    // Cofactors need no division by the determinant, so a singular matrix works too. A scale of
    // (2, 1, 1) gives the diagonal (1, 2, 2), which is the inverse (0.5, 1, 1) times 2; the normal
    // direction (1, 1, 0) becomes (1, 2, 0) before it is renormalised.
    const CMatrix3<float> m = matrix.GetUpper3x3();
    const float* a = m.m;
    CMatrix3<float> cofactors(a[4] * a[8] - a[5] * a[7], a[5] * a[6] - a[3] * a[8], a[3] * a[7] - a[4] * a[6],
                              a[2] * a[7] - a[1] * a[8], a[0] * a[8] - a[2] * a[6], a[1] * a[6] - a[0] * a[7],
                              a[1] * a[5] - a[2] * a[4], a[2] * a[3] - a[0] * a[5], a[0] * a[4] - a[1] * a[3]);
    // A mirroring matrix turns the inverse transpose against the cofactors.
    if (m.Determinant() < 0.0f)
        for (float& value : cofactors.m)
            value = -value;
    return cofactors;
}

CVec3<float> ReadVec3(const unsigned char* value)
{
    // Each float is copied on its own, so neither the alignment of the bytes nor the layout of the
    // vector type matters.
    CVec3<float> v;
    std::memcpy(&v.x, value, sizeof(float));
    std::memcpy(&v.y, value + sizeof(float), sizeof(float));
    std::memcpy(&v.z, value + 2 * sizeof(float), sizeof(float));
    return v;
}

void WriteVec3(unsigned char* value, const CVec3<float>& v)
{
    std::memcpy(value, &v.x, sizeof(float));
    std::memcpy(value + sizeof(float), &v.y, sizeof(float));
    std::memcpy(value + 2 * sizeof(float), &v.z, sizeof(float));
}

std::uint32_t IndexAt(const unsigned char* bytes, EnIndexBit bit, std::uint64_t i)
{
    // Any width other than 16 bits is read as 32, so callers rule out other values with IsIndexBit
    // first.
    if (bit == IB_16BIT) {
        std::uint16_t narrow = 0;
        std::memcpy(&narrow, bytes + i * 2, 2);
        return narrow;
    }
    std::uint32_t value = 0;
    std::memcpy(&value, bytes + i * 4, 4);
    return value;
}

bool IsIndexBit(EnIndexBit bit)
{
    return bit == IB_16BIT || bit == IB_32BIT;
}

} // namespace

CElementRange::CElementRange(CHardwareBuffer* buffer, std::uint64_t first, std::uint64_t count, EnLockOptions options,
                             CBufferLocks* locks)
{
    if (!buffer || count == 0 || first + count > buffer->GetElementNum())
        return;
    const std::uint64_t size = buffer->GetElementSize();
    // CLockedRange refuses a buffer that is already locked. While a CBufferLocks holds one,
    // further work on that buffer must therefore go through the same locks. Element 10 of 12-byte
    // elements starts 120 bytes into the whole buffer.
    if (locks) {
        unsigned char* whole = locks->Bytes(buffer, options);
        m_bytes = whole ? whole + first * size : nullptr;
    } else {
        m_own = CLockedRange(buffer, first * size, count * size, options);
        m_bytes = m_own.Bytes();
    }
}

unsigned char* CBufferLocks::Bytes(CHardwareBuffer* buffer, EnLockOptions options)
{
    if (!buffer)
        return nullptr;
    const auto found = m_locks.find(buffer);
    // A failed lock is remembered as well: its entry holds null bytes, and later requests get null
    // without another attempt.
    if (found != m_locks.end())
        return found->second.range.Bytes();
    // The range is declared after the reference in CHeld and so is destroyed before it: the buffer
    // is unlocked while it is still alive.
    CHeld held{CRefPtr<CHardwareBuffer>(buffer), CLockedRange(buffer, 0, buffer->GetBufferSize(), options)};
    return m_locks.emplace(buffer, std::move(held)).first->second.range.Bytes();
}

bool MovesWithTransform(EnVertexElementSemantic semantic)
{
    return semantic == VES_POSITION || IsRenormalised(semantic);
}

bool IsRenormalised(EnVertexElementSemantic semantic)
{
    return semantic == VES_NORMAL || semantic == VES_TANGENT;
}

bool IsMapped(const CVertexElement& element)
{
    const EnVertexElementType type = element.GetType();
    return (type == VET_FLOAT3 || type == VET_FLOAT4) && MovesWithTransform(element.GetSemantic());
}

// ---- CBakeTransform -----------------------------------------------------------------------------

CBakeTransform::CBakeTransform(const CMatrix4<float>& matrix)
    : m_matrix(matrix), m_normal(NormalMatrix(matrix)),
      m_affine(matrix.m[3] == 0.0f && matrix.m[7] == 0.0f && matrix.m[11] == 0.0f && matrix.m[15] == 1.0f)
{ }

CVec3<float> CBakeTransform::Point(const CVec3<float>& point) const
{
    // With a last row of 0, 0, 0, 1 the w of a moved point is 1, so the upper 3 x 3 plus the
    // translation gives the full result without a division.
    return m_affine ? m_matrix.TransformVector(point) + m_matrix.GetTranslation() : m_matrix.TransformPoint(point);
}

CVec3<float> CBakeTransform::Normal(const CVec3<float>& normal) const
{
    return Renormalised(m_normal.Transform(normal));
}

CVec3<float> CBakeTransform::Tangent(const CVec3<float>& tangent) const
{
    // Transformed as a vector, so the translation has no effect on the direction.
    return Renormalised(m_matrix.TransformVector(tangent));
}

void CBakeTransform::Map(unsigned char* first, std::uint64_t stride, std::uint64_t count,
                         EnVertexElementSemantic semantic) const
{
    // The semantic is tested once per call and not per vertex: the switch below picks the mover
    // and this loop applies it to the whole run.
    const auto each = [&](auto move) {
        unsigned char* value = first;
        for (std::uint64_t i = 0; i < count; ++i, value += stride)
            WriteVec3(value, move(ReadVec3(value)));
    };
    switch (semantic) {
    case VES_POSITION:
        each([this](const CVec3<float>& v) { return Point(v); });
        break;
    case VES_NORMAL:
        each([this](const CVec3<float>& v) { return Normal(v); });
        break;
    case VES_TANGENT:
        each([this](const CVec3<float>& v) { return Tangent(v); });
        break;
    case VES_DIFFUSE:
    case VES_SECONDARY_COLOUR:
    case VES_TEXTURE_COORDINATES:
        break;
    }
}

// ---- CLockedRange -------------------------------------------------------------------------------

CLockedRange::CLockedRange(CHardwareBuffer* buffer, std::uint64_t offset, std::uint64_t length, EnLockOptions options)
{
    // Refusing a locked buffer keeps ownership clear: this range only ever unlocks a lock it took
    // itself.
    if (!buffer || buffer->IsLocked() || length == 0 || offset + length > buffer->GetBufferSize())
        return;
    m_bytes = static_cast<unsigned char*>(buffer->Lock(offset, length, options, options != LO_DISCARD));
    // A storage may answer nothing and still hold the lock.
    if (buffer->IsLocked())
        m_buffer = buffer;
    // A lock that gave no bytes is handed back at once, so null bytes also mean that no lock is
    // held.
    if (!m_bytes)
        Release();
}

// The source is left empty, so only one of the two objects unlocks the buffer.
CLockedRange::CLockedRange(CLockedRange&& other) noexcept
    : m_buffer(std::exchange(other.m_buffer, nullptr)), m_bytes(std::exchange(other.m_bytes, nullptr))
{ }

CLockedRange& CLockedRange::operator=(CLockedRange&& other) noexcept
{
    // Without this test, assigning a range to itself would unlock it and lose its bytes.
    if (this != &other) {
        Release();
        m_buffer = std::exchange(other.m_buffer, nullptr);
        m_bytes = std::exchange(other.m_bytes, nullptr);
    }
    return *this;
}

CLockedRange::~CLockedRange()
{
    Release();
}

void CLockedRange::Release()
{
    // The pointer holds no reference, so whoever creates the range must keep the buffer alive
    // until the range is gone.
    if (m_buffer)
        m_buffer->Unlock();
    m_buffer = nullptr;
    m_bytes = nullptr;
}

// ---- Copying and moving vertices ----------------------------------------------------------------

void CopyElement(const unsigned char* from, std::uint64_t fromStride, std::uint64_t fromOffset, unsigned char* to,
                 std::uint64_t toStride, std::uint64_t toOffset, const CVertexElement& element, std::uint64_t count,
                 const CBakeTransform* transform)
{
    // The whole element is copied first, so components that the transform leaves alone arrive too.
    // The move then reads back from the target, which must therefore be readable; the source stays
    // unchanged.
    const std::uint64_t size = element.GetSize();
    for (std::uint64_t i = 0; i < count; ++i)
        std::memcpy(to + i * toStride + toOffset, from + i * fromStride + fromOffset, size);
    if (transform && IsMapped(element))
        transform->Map(to + toOffset, toStride, count, element.GetSemantic());
}

void MapVertices(const CVertexDeclaration* declaration, const CVertexBufferBinding* binding, std::uint64_t first,
                 std::uint64_t count, const CMatrix4<float>& matrix)
{
    if (!declaration || !binding || count == 0 || matrix.IsIdentity())
        return;
    const CBakeTransform transform(matrix);
    const VertexElementList& elements = declaration->GetElements();
    // Each stream locked once, however many of its elements move.
    for (std::uint16_t stream = 0; stream < binding->GetBufferCount(); ++stream) {
        const auto moves = [stream](const CVertexElement& element) {
            return element.GetSource() == stream && IsMapped(element);
        };
        // A stream in which nothing moves is not locked at all.
        if (std::none_of(elements.begin(), elements.end(), moves))
            continue;
        const CRefPtr<CVertexBuffer> buffer = binding->GetBuffer(stream);
        // A null buffer gives a stride of 0 and so an empty range, which yields no bytes and skips
        // the stream.
        const std::uint64_t stride = buffer ? buffer->GetElementSize() : 0;
        // Vertices 10 to 14 at a stride of 32 lock bytes 320 up to 480. A stream too short for the
        // range is skipped alone, while the others still move. The range is declared after the
        // buffer reference, so it unlocks first.
        const CLockedRange range(buffer.get(), first * stride, count * stride, LO_READ_WRITE);
        if (!range.Bytes())
            continue;
        // An element that overruns the stride is left out, since its last value could reach past
        // the locked range.
        for (const CVertexElement& element : elements)
            if (moves(element) && element.GetOffset() + element.GetSize() <= stride)
                transform.Map(range.Bytes() + element.GetOffset(), stride, count, element.GetSemantic());
    }
}

void MapElement(CVertexBufferData* data, EnVertexElementSemantic semantic, std::uint16_t index,
                const CMatrix4<float>& matrix, std::uint64_t count, std::uint64_t start)
{
    if (!data)
        return;
    const CVertexDeclaration* declaration = data->GetVertexDeclaration();
    const CVertexElement* element = declaration ? declaration->FindElementBySemantic(semantic, index) : nullptr;
    const CVertexBufferBinding* binding = data->GetVertexBufferBinding();
    if (!element || !binding || !IsMapped(*element) || count == 0)
        return;
    const CRefPtr<CVertexBuffer> buffer = binding->GetBuffer(element->GetSource());
    const std::uint64_t stride = buffer ? buffer->GetElementSize() : 0;
    // This also stops a null buffer, whose stride of 0 is smaller than any mapped element.
    if (element->GetOffset() + element->GetSize() > stride)
        return;
    // There is no shortcut for the identity here as in MapVertices, so even then normals and
    // tangents are brought to unit length.
    const CBakeTransform transform(matrix);
    const CLockedRange range(buffer.get(), start * stride, count * stride, LO_READ_WRITE);
    if (unsigned char* bytes = range.Bytes())
        transform.Map(bytes + element->GetOffset(), stride, count, semantic);
}

// ---- Indices ------------------------------------------------------------------------------------

void RebaseIndices(const unsigned char* from, EnIndexBit fromBit, unsigned char* to, EnIndexBit toBit,
                   std::uint64_t count, std::uint32_t delta)
{
    for (std::uint64_t i = 0; i < count; ++i) {
        // Unsigned addition wraps, which lets one parameter serve for adding and for subtracting.
        const std::uint32_t value = IndexAt(from, fromBit, i) + delta;
        if (toBit == IB_16BIT) {
            // Only the low 16 bits survive, so 70000 would become 4464. The caller must choose a
            // 16-bit target only when every rebased index fits.
            const auto narrow = std::uint16_t(value);
            std::memcpy(to + i * 2, &narrow, 2);
        } else {
            std::memcpy(to + i * 4, &value, 4);
        }
    }
}

void CopyIndices(const CIndexBufferData& source, std::uint64_t count, CIndexBuffer& target, std::uint64_t targetStart,
                 std::uint32_t delta, CBufferLocks* locks)
{
    const CRefPtr<CIndexBuffer>& from = source.GetIndexBuffer();
    const EnIndexBit fromBit = from ? from->GetIndexBit() : IB_NONE;
    const EnIndexBit toBit = target.GetIndexBit();
    if (!IsIndexBit(fromBit) || !IsIndexBit(toBit))
        return;
    // Without shared locks, a source and a target in the same buffer cannot both be locked, and
    // nothing is copied.
    const CElementRange read(from.get(), source.GetStartIndex(), count, LO_READ_ONLY, locks);
    // Locked for reading and writing, not discarded, because the target may hold other indices
    // around this range.
    const CElementRange write(&target, targetStart, count, LO_READ_WRITE, locks);
    if (read.Bytes() && write.Bytes())
        RebaseIndices(read.Bytes(), fromBit, write.Bytes(), toBit, count, delta);
}

CSliceCopy CopySlice(const CVertexBufferData& vertices, const CIndexBufferData* indices, std::uint64_t first,
                     std::uint64_t count)
{
    CHardwareBufferManager& buffers = CHardwareBufferManager::GetInstance();
    CSliceCopy copy;
    copy.vertices = std::make_unique<CVertexBufferData>();
    // The declaration is shared with the source, so each new buffer must be bound to the same
    // stream number as the one it copies.
    copy.vertices->SetVertexDeclaration(vertices.GetVertexDeclaration());
    copy.vertices->SetVertexCount(std::uint32_t(count));
    const CVertexBufferBinding* from = vertices.GetVertexBufferBinding();
    CVertexBufferBinding* to = copy.vertices->GetVertexBufferBinding();
    for (std::uint16_t s = 0; from && to && s < from->GetBufferCount(); ++s)
        if (const CRefPtr<CVertexBuffer> buffer = from->GetBuffer(s)) {
            const std::uint64_t stride = buffer->GetElementSize();
            const CRefPtr<CVertexBuffer> own = buffers.CreateVertexBuffer(stride, count, buffer->GetUsage(),
                                                                          BT_MAIN_MEMORY, buffer->HasShadowBuffer());
            if (!own)
                continue;
            // Offsets and lengths are in bytes: vertex first of the source lands at byte 0 of the
            // new buffer.
            own->CopyData(*buffer, stride * first, 0, stride * count, true);
            to->SetBinding(s, own);
        }
    if (!indices || !indices->GetIndexBuffer())
        return copy;
    const CRefPtr<CIndexBuffer>& like = indices->GetIndexBuffer();
    const std::uint64_t indexCount = indices->GetIndexCount();
    copy.indices = std::make_unique<CIndexBufferData>();
    copy.indices->SetIndexBuffer(
        buffers.CreateIndexBuffer(IB_32BIT, indexCount, like->GetUsage(), BT_MAIN_MEMORY, like->HasShadowBuffer()));
    copy.indices->SetIndexCount(std::uint32_t(indexCount));
    // Taking first off is adding its negation modulo 2^32: with first at 100, index 130 becomes
    // 30. The copy starts at index 0, wherever the source started.
    if (const CRefPtr<CIndexBuffer>& own = copy.indices->GetIndexBuffer())
        CopyIndices(*indices, indexCount, *own, 0, 0u - std::uint32_t(first));
    return copy;
}

EnIndexBit IndexBitFor(std::uint64_t vertexCount)
{
    // The limit is 65536 vertices and not 65535, because the highest index is one less than the
    // count. With 65537 vertices, index 65536 needs 32 bits.
    return vertexCount <= std::uint64_t(std::numeric_limits<std::uint16_t>::max()) + 1 ? IB_16BIT : IB_32BIT;
}

bool IndicesWithin(const CIndexBufferData& data, std::uint64_t vertexCount, CBufferLocks* locks)
{
    const std::uint64_t count = data.GetIndexCount();
    // No indices means none out of range, so this is true even without an index buffer.
    if (count == 0)
        return true;
    const CRefPtr<CIndexBuffer>& buffer = data.GetIndexBuffer();
    const EnIndexBit bit = buffer ? buffer->GetIndexBit() : IB_NONE;
    if (!IsIndexBit(bit))
        return false;
    const CElementRange read(buffer.get(), data.GetStartIndex(), count, LO_READ_ONLY, locks);
    if (!read.Bytes())
        return false;
    // Stops at the first index out of range: for 4 vertices, 3 passes and 4 fails. A range locked
    // for this call alone is unlocked on either return.
    for (std::uint64_t i = 0; i < count; ++i)
        if (IndexAt(read.Bytes(), bit, i) >= vertexCount)
            return false;
    return true;
}

} // namespace kbe::bake
