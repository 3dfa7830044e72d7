/*
 * Turns a render operation into plain bytes that tests can compare, and records them for each draw
 * the device is given. FetchDrawnVertices takes its vertex order from DrawnIndices, which reads
 * real indices through ReadIndices or counts up from zero, and then gathers each attribute from
 * the stream its element names. FetchDrawnInstances and InstanceStepRate walk the same declaration
 * but look only at streams marked as instance data, so no attribute appears on both sides.
 */
#include "Support/TestDraws.h"

#include <Brannick/GHardwareBuffer.h>
#include <Brannick/GVertexBufferBinding.h>
#include <Brannick/GVertexDeclaration.h>
#include <Brannick/GVertexIndexData.h>

#include <algorithm>

namespace kbe::test {

// The data must have an index buffer, since it is dereferenced unchecked; DrawnIndices tests for
// that first. Elements may be at most four bytes wide, because each is copied into a 32-bit slot.
std::vector<std::uint32_t> ReadIndices(const CIndexBufferData& data)
{
    CIndexBuffer& buffer = *data.GetIndexBuffer();
    const std::uint64_t width = buffer.GetElementSize();
    std::vector<unsigned char> bytes(data.GetIndexCount() * width);
    // Referenced memory is copied straight from its pointer; other buffer types, or a null
    // pointer, go through ReadData. Both paths skip the start index in bytes: start 6 at width 2
    // begins at byte 12.
    const void* memory = buffer.GetType() == BT_REFERENCED_MEMORY ? buffer.GetDataPtr() : nullptr;
    if (memory)
        std::copy_n(static_cast<const unsigned char*>(memory) + data.GetStartIndex() * width, bytes.size(),
                    bytes.begin());
    else
        buffer.ReadData(data.GetStartIndex() * width, bytes.size(), bytes.data());
    // The zero fill matters for 16-bit indices: only the low two bytes are overwritten on a
    // little-endian machine, so bytes 34 12 become 0x00001234.
    std::vector<std::uint32_t> indices(data.GetIndexCount());
    for (std::size_t i = 0; i < indices.size(); ++i)
        std::copy_n(bytes.data() + i * width, width, reinterpret_cast<unsigned char*>(&indices[i]));
    return indices;
}

namespace {

std::vector<std::uint64_t> DrawnIndices(const CRenderOperation& operation)
{
    std::vector<std::uint64_t> indices;
    const CIndexBufferData* data = operation.useIndexes ? operation.indexData : nullptr;
    // An indexed operation with no index buffer or a count of zero falls through to the sequential
    // numbering below.
    if (data && data->GetIndexBuffer() && data->GetIndexCount() > 0) {
        for (const std::uint32_t index : ReadIndices(*data))
            indices.push_back(index);
        return indices;
    }
    if (operation.vertexData)
        for (std::uint64_t i = 0; i < operation.vertexData->GetVertexCount(); ++i)
            indices.push_back(i);
    return indices;
}

} // namespace

std::vector<DrawnVertex> FetchDrawnVertices(const CRenderOperation& operation)
{
    std::vector<DrawnVertex> vertices;
    const CVertexBufferData* data = operation.vertexData;
    if (!data || !data->GetVertexDeclaration() || !data->GetVertexBufferBinding())
        return vertices;
    for (const std::uint64_t index : DrawnIndices(operation)) {
        DrawnVertex vertex;
        for (const CVertexElement& element : data->GetVertexDeclaration()->GetElements()) {
            // An attribute whose stream has no buffer is kept as zero bytes of the element's size,
            // so the vertex still shows that it was declared.
            const CRefPtr<CVertexBuffer> buffer = data->GetVertexBufferBinding()->GetBuffer(element.GetSource());
            if (buffer && buffer->GetIsInstanceData())
                continue;
            std::vector<unsigned char>& bytes = vertex[element.GetSemanticValue()];
            bytes.resize(element.GetSize());
            // The start index is added to indexed and sequential draws alike. With start 4, index
            // 2, a stride of 32 and an offset of 12, the read begins at (4 + 2) * 32 + 12 = 204.
            if (buffer)
                buffer->ReadData((data->GetVertexStartIndex() + index) * buffer->GetElementSize() + element.GetOffset(),
                                 bytes.size(), bytes.data());
        }
        vertices.push_back(std::move(vertex));
    }
    return vertices;
}

std::vector<DrawnVertex> FetchDrawnInstances(const CRenderOperation& operation)
{
    std::vector<DrawnVertex> instances;
    const CVertexBufferData* data = operation.vertexData;
    if (!data || !data->GetVertexDeclaration() || !data->GetVertexBufferBinding())
        return instances;
    for (std::uint64_t instance = 0; instance < operation.instanceCount; ++instance) {
        DrawnVertex values;
        for (const CVertexElement& element : data->GetVertexDeclaration()->GetElements()) {
            const CRefPtr<CVertexBuffer> buffer = data->GetVertexBufferBinding()->GetBuffer(element.GetSource());
            // Unlike in FetchDrawnVertices, an unbound stream is left out, as without a buffer
            // nothing tells whether it is per instance.
            if (!buffer || !buffer->GetIsInstanceData())
                continue;
            std::vector<unsigned char>& bytes = values[element.GetSemanticValue()];
            bytes.resize(element.GetSize());
            buffer->ReadData(instance * buffer->GetElementSize() + element.GetOffset(), bytes.size(), bytes.data());
        }
        // The declaration is the same for every instance, so if the first finds no attribute the
        // rest would not either, and the result stays empty.
        if (values.empty())
            break;
        instances.push_back(std::move(values));
    }
    return instances;
}

std::uint32_t InstanceStepRate(const CRenderOperation& operation)
{
    const CVertexBufferData* data = operation.vertexData;
    if (!data || !data->GetVertexDeclaration() || !data->GetVertexBufferBinding())
        return 0;
    for (const CVertexElement& element : data->GetVertexDeclaration()->GetElements())
        if (const CRefPtr<CVertexBuffer> buffer = data->GetVertexBufferBinding()->GetBuffer(element.GetSource()))
            if (buffer->GetIsInstanceData())
                return buffer->GetInstanceDataStepRate();
    return 0;
}

void CDrawRecordingDevice::DrawRenderOperation(const CRenderOperation& operation)
{
    // The bytes are copied out before the draw is forwarded, so later changes to the buffers leave
    // the record as it was. The values follow the field order of CRecordedDraw.
    m_draws.push_back({operation.primitiveType, operation.instanceCount, GetWorldMatrix(), GetViewMatrix(),
                       GetProjectionMatrix(), FetchDrawnVertices(operation), InstanceStepRate(operation),
                       FetchDrawnInstances(operation)});
    CTestGraphicsDevice::DrawRenderOperation(operation);
}

} // namespace kbe::test
