/*
 * Copies and transforms runs of vertex elements and indices between buffers when renderables are
 * packed or restored. MapElement works in place on a locked buffer, while CopyElement works on raw
 * bytes the caller has already made accessible; both send the moving elements through MapValue.
 * Buffer access in CopyIndices and MapElement goes through CLockedRange, and a range that cannot
 * be locked makes the whole call do nothing.
 */
#include "GRenderCmbBake.h"

#include <Brannick/GBatchHelper.h>
#include <Brannick/GHardwareBuffer.h>
#include <Brannick/GRenderCmbPackage.h>
#include <Brannick/GVertexBufferBinding.h>
#include <Brannick/GVertexIndexData.h>

#include <Orvell/CRefPtr.h>

#include <cstring>

namespace kbe::renderCmb {

namespace {

bool IsMapped(const CVertexElement& element)
{
    const EnVertexElementType type = element.GetType();
    return (type == VET_FLOAT3 || type == VET_FLOAT4) && CRenderCmbPackage::IsNeedTransform(element.GetSemantic());
}

// Goes through memcpy because an element may sit at any byte offset in a vertex. Only the first
// three floats are read and written, so the w of a four-float element is kept.
void MapValue(unsigned char* value, EnVertexElementSemantic semantic, const CMatrix4<float>& matrix)
{
    CVec3<float> v;
    std::memcpy(&v.x, value, sizeof(float));
    std::memcpy(&v.y, value + sizeof(float), sizeof(float));
    std::memcpy(&v.z, value + 2 * sizeof(float), sizeof(float));
    const CVec3<float> mapped = semantic == VES_POSITION ? matrix.TransformPoint(v) : TransformBatchNormal(matrix, v);
    std::memcpy(value, &mapped.x, sizeof(float));
    std::memcpy(value + sizeof(float), &mapped.y, sizeof(float));
    std::memcpy(value + 2 * sizeof(float), &mapped.z, sizeof(float));
}

} // namespace

CLockedRange::CLockedRange(CHardwareBuffer& buffer, std::uint64_t offset, std::uint64_t length, EnLockOptions options)
    : m_buffer(buffer)
{
    // An empty range, one reaching past the end, or a buffer that is already locked leaves Bytes()
    // null. The destructor then does not unlock, so a lock held by someone else stays in place.
    if (buffer.IsLocked() || length == 0 || offset + length > buffer.GetBufferSize())
        return;
    m_bytes = static_cast<unsigned char*>(buffer.Lock(offset, length, options, options != LO_DISCARD));
    m_locked = buffer.IsLocked();
}

CLockedRange::~CLockedRange()
{
    if (m_locked)
        m_buffer.Unlock();
}

void CopyIndices(const CIndexBufferData& source, std::uint64_t count, CIndexBuffer& target, std::uint64_t targetStart,
                 std::uint32_t delta)
{
    const CRefPtr<CIndexBuffer>& from = source.GetIndexBuffer();
    const EnIndexBit bit = from ? from->GetIndexBit() : IB_NONE;
    if (bit != IB_16BIT && bit != IB_32BIT)
        return;
    const std::uint64_t size = from->GetElementSize();
    const CLockedRange read(*from, source.GetStartIndex() * size, count * size, LO_READ_ONLY);
    // Target offsets use four bytes per index whatever the source width, so the target must be
    // 32-bit. If it is the source buffer itself, the first lock makes this one fail and nothing is
    // copied.
    const CLockedRange write(target, targetStart * 4, count * 4, LO_READ_WRITE);
    if (!read.Bytes() || !write.Bytes())
        return;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint32_t value = 0;
        if (bit == IB_16BIT) {
            std::uint16_t narrow = 0;
            std::memcpy(&narrow, read.Bytes() + i * 2, 2);
            value = narrow;
        } else {
            std::memcpy(&value, read.Bytes() + i * 4, 4);
        }
        // Unsigned wrap lets one addition serve both ways: index 3 plus 100 gives 103 on packing,
        // and 103 plus (0 - 100) gives 3 again on restoring.
        value += delta;
        std::memcpy(write.Bytes() + i * 4, &value, 4);
    }
}

void CopyElement(const unsigned char* from, std::uint64_t fromStride, std::uint64_t fromOffset, unsigned char* to,
                 std::uint64_t toStride, std::uint64_t toOffset, const CVertexElement& element, std::uint64_t count,
                 const CMatrix4<float>* matrix)
{
    const std::uint64_t size = element.GetSize();
    const bool mapped = matrix && IsMapped(element);
    for (std::uint64_t i = 0; i < count; ++i) {
        unsigned char* value = to + i * toStride + toOffset;
        // The element is copied whole before it is mapped, so bytes that the mapping does not
        // touch still arrive.
        std::memcpy(value, from + i * fromStride + fromOffset, size);
        if (mapped)
            MapValue(value, element.GetSemantic(), *matrix);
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
    if (!element || !binding || !IsMapped(*element))
        return;
    const CRefPtr<CVertexBuffer> buffer = binding->GetBuffer(element->GetSource());
    if (!buffer || count == 0)
        return;
    const std::uint64_t stride = buffer->GetElementSize();
    // An element that reaches beyond the stride would run into the next vertex, and past the
    // locked range at the last one.
    if (element->GetOffset() + element->GetSize() > stride)
        return;
    const CLockedRange range(*buffer, start * stride, count * stride, LO_READ_WRITE);
    if (unsigned char* bytes = range.Bytes())
        for (std::uint64_t i = 0; i < count; ++i)
            MapValue(bytes + i * stride + element->GetOffset(), semantic, matrix);
}

} // namespace kbe::renderCmb
