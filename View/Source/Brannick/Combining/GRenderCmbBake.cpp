/*
 * Turns compressed multi-index meshes into plain vertices and back, and measures boxes over
 * positions. A corner list read from the index data can be tested against the vertex streams, then
 * expanded to one vertex per corner at a chosen place in a larger target. Gathering walks the same
 * corners the other way and writes those vertices back to the entries they came from, so it needs
 * the corners of that very run in the same order. Buffer bytes are reached through locked ranges,
 * and a range that could not be locked shows up as a null pointer that ends or skips the work on
 * it.
 */
#include "Combining/GRenderCmbBake.h"

#include "Renderables/GGeometryBake.h"

#include <Brannick/GHardwareBuffer.h>
#include <Brannick/GHardwareBufferManager.h>
#include <Brannick/GVertexBufferBinding.h>
#include <Brannick/GVertexIndexData.h>

#include <Orvell/CRefPtr.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace kbe::renderCmb {

namespace {

/// Every bound stream of a vertex data locked once, whole, for one piece of work.
class CStreamBytes
{
public:
    // A stream without a buffer still gets a slot, so that a position in m_streams stays equal to
    // the source number the elements use. Such a slot keeps a count of 0, which makes Vertex
    // return null for it.
    CStreamBytes(const CVertexBufferData& data, EnLockOptions options)
    {
        const CVertexBufferBinding* binding = data.GetVertexBufferBinding();
        for (std::uint16_t i = 0; binding && i < binding->GetBufferCount(); ++i) {
            m_streams.emplace_back();
            if (const CRefPtr<CVertexBuffer> buffer = binding->GetBuffer(i)) {
                m_streams.back().range = bake::CLockedRange(buffer.get(), 0, buffer->GetBufferSize(), options);
                m_streams.back().stride = buffer->GetElementSize();
                m_streams.back().count = buffer->GetElementNum();
            }
        }
    }

    /// The bytes of the vertex in the stream; null beyond it or when it could not be locked.
    unsigned char* Vertex(std::uint16_t stream, std::uint64_t index) const
    {
        // The test comes before any address is formed: with 24-byte vertices and a count of 4,
        // index 3 gives offset 72 and index 4 gives null.
        if (stream >= m_streams.size() || index >= m_streams[stream].count)
            return nullptr;
        unsigned char* bytes = m_streams[stream].range.Bytes();
        return bytes ? bytes + index * m_streams[stream].stride : nullptr;
    }

    /// Entries that no corner names come back as zeros rather than as what the memory held.
    void Zero() const
    {
        for (const CStream& stream : m_streams)
            if (stream.range.Bytes())
                std::memset(stream.range.Bytes(), 0, stream.count * stream.stride);
    }

private:
    struct CStream
    {
        bake::CLockedRange range;
        std::uint64_t stride = 0;
        std::uint64_t count = 0;
    };
    std::vector<CStream> m_streams;
};

} // namespace

bool ReadCorners(const CIndexBufferData* data, std::vector<std::uint32_t>& corners)
{
    // Cleared first, so a failed read leaves the list empty instead of holding the corners of an
    // earlier mesh.
    corners.clear();
    if (!data || data->GetIndexCount() == 0)
        return true;
    const CRefPtr<CIndexBuffer>& buffer = data->GetIndexBuffer();
    if (!buffer || buffer->GetIndexBit() != IB_32BIT)
        return false;
    // Start and count are widened to 64 bits before they become byte values. Start 6 and count 3
    // lock 12 bytes from byte 24.
    const bake::CLockedRange read(buffer.get(), std::uint64_t(data->GetStartIndex()) * 4,
                                  std::uint64_t(data->GetIndexCount()) * 4, LO_READ_ONLY);
    if (!read.Bytes())
        return false;
    corners.resize(data->GetIndexCount());
    std::memcpy(corners.data(), read.Bytes(), corners.size() * 4);
    return true;
}

// Testing the two largest halves is enough, since smaller entries fit wherever the largest does.
// Corners 0x00050002 and 0x00010007 give high 5 and low 7: the stream of a normal then needs at
// least 6 entries, the stream of another element at least 8. With no corners the bindings and
// vertex sizes are still checked, but the entry counts are not.
bool CornersFit(const CVertexBufferData& data, const std::vector<std::uint32_t>& corners)
{
    std::uint32_t low = 0, high = 0;
    for (const std::uint32_t corner : corners) {
        low = std::max(low, corner & 0xFFFFu);
        high = std::max(high, corner >> 16);
    }
    const CVertexDeclaration* declaration = data.GetVertexDeclaration();
    const CVertexBufferBinding* binding = data.GetVertexBufferBinding();
    if (!declaration || !binding)
        return false;
    for (const CVertexElement& element : declaration->GetElements()) {
        const CRefPtr<CVertexBuffer> buffer = binding->GetBuffer(element.GetSource());
        if (!buffer || element.GetOffset() + element.GetSize() > buffer->GetElementSize())
            return false;
        if (!corners.empty() && (element.GetSemantic() == VES_NORMAL ? high : low) >= buffer->GetElementNum())
            return false;
    }
    return true;
}

void ExpandCorners(const CVertexBufferData& source, const std::vector<std::uint32_t>& corners,
                   CVertexBufferData& target, std::uint64_t start, const CMatrix4<float>* matrix)
{
    const CVertexDeclaration* from = source.GetVertexDeclaration();
    const CVertexDeclaration* to = target.GetVertexDeclaration();
    if (!from || !to || corners.empty())
        return;
    const CStreamBytes read(source, LO_READ_ONLY);
    const CStreamBytes write(target, LO_READ_WRITE);
    // Built once for all elements and corners; an absent matrix becomes the null that CopyElement
    // gets below.
    const std::optional<bake::CBakeTransform> transform =
        matrix ? std::optional<bake::CBakeTransform>(*matrix) : std::nullopt;
    for (const CVertexElement& element : from->GetElements()) {
        // Elements are paired by semantic and index, so the target may keep them in another stream
        // or at another offset. One that is absent or of another type is skipped, and the target's
        // bytes there stay as they were.
        const CVertexElement* into = to->FindElementBySemantic(element.GetSemantic(), element.GetIndex());
        if (!into || into->GetType() != element.GetType())
            continue;
        for (std::size_t i = 0; i < corners.size(); ++i) {
            const unsigned char* value = read.Vertex(element.GetSource(), CornerEntry(element, corners[i]));
            unsigned char* slot = write.Vertex(into->GetSource(), start + i);
            // The first missing entry ends the loop for this element, not just for this corner.
            // The next element starts again from the first corner.
            if (!value || !slot)
                break;
            bake::CopyElement(value, 0, element.GetOffset(), slot, 0, into->GetOffset(), element, 1,
                              transform ? &*transform : nullptr);
        }
    }
}

std::unique_ptr<CVertexBufferData> GatherCorners(const CVertexBufferData& expanded, std::uint64_t start,
                                                 const std::vector<std::uint32_t>& corners)
{
    auto data = std::make_unique<CVertexBufferData>();
    CVertexBufferBinding* binding = data->GetVertexBufferBinding();
    const CVertexBufferBinding* source = expanded.GetVertexBufferBinding();
    CVertexDeclaration* declaration = expanded.GetVertexDeclaration();
    if (!binding || !source || !declaration)
        return data;
    // The new data shares the run's declaration but starts with no streams, so the buffers created
    // below are the ones it ends up with.
    binding->RemoveAllBindings();
    data->SetVertexDeclaration(declaration);
    std::uint32_t low = 0, high = 0;
    for (const std::uint32_t corner : corners) {
        low = std::max(low, corner & 0xFFFFu);
        high = std::max(high, corner >> 16);
    }
    data->SetVertexStartIndex(0);
    // The count follows the position half alone: corners 0x00050002 and 0x00010007 give 8
    // vertices, although the normals need 6 entries.
    data->SetVertexCount(corners.empty() ? 0 : low + 1);
    if (corners.empty())
        return data;
    // Every stream as long as the largest entry one of its elements names, plus one.
    std::vector<std::uint64_t> capacity(source->GetBufferCount(), 0);
    // A stream shared by normals and other elements takes the larger need: with high 5 and low 7
    // it gets 8 entries, while one that holds nothing but normals gets 6. A stream that no element
    // uses stays at 0 and gets no buffer.
    for (const CVertexElement& element : declaration->GetElements())
        if (element.GetSource() < capacity.size())
            capacity[element.GetSource()] = std::max<std::uint64_t>(
                capacity[element.GetSource()], (element.GetSemantic() == VES_NORMAL ? high : low) + 1u);
    for (std::uint16_t i = 0; i < source->GetBufferCount(); ++i)
        if (const CRefPtr<CVertexBuffer> like = source->GetBuffer(i); like && capacity[i] > 0)
            binding->SetBinding(i,
                                CHardwareBufferManager::GetInstance().CreateVertexBuffer(
                                    like->GetElementSize(), capacity[i], BU_STATIC_WRITE_ONLY, BT_MAIN_MEMORY, false));
    const CStreamBytes read(expanded, LO_READ_ONLY);
    const CStreamBytes write(*data, LO_READ_WRITE);
    write.Zero();
    for (const CVertexElement& element : declaration->GetElements())
        for (std::size_t j = 0; j < corners.size(); ++j) {
            const unsigned char* value = read.Vertex(element.GetSource(), start + j);
            // Corners that name the same entry write to it in turn, and the last one stays.
            unsigned char* slot = write.Vertex(element.GetSource(), CornerEntry(element, corners[j]));
            if (!value || !slot)
                break;
            bake::CopyElement(value, 0, element.GetOffset(), slot, 0, element.GetOffset(), element, 1, nullptr);
        }
    return data;
}

CBox3<float> CornersBox(const CVertexBufferData& data, const std::vector<std::uint32_t>& corners,
                        const CMatrix4<float>* matrix)
{
    CBox3<float> box;
    const CVertexDeclaration* declaration = data.GetVertexDeclaration();
    const CVertexElement* position = declaration ? declaration->FindElementBySemantic(VES_POSITION, 0) : nullptr;
    if (!position || position->GetType() != VET_FLOAT3)
        return box;
    const CStreamBytes read(data, LO_READ_ONLY);
    // A position named by several corners is merged several times, which leaves the box unchanged.
    // A missing one does not stop the loop, unlike in the copies above.
    for (const std::uint32_t corner : corners)
        if (const unsigned char* vertex = read.Vertex(position->GetSource(), corner & 0xFFFFu)) {
            CVec3<float> p;
            // Copied bytewise, because the offset inside a vertex need not be aligned for a float.
            std::memcpy(&p.x, vertex + position->GetOffset(), 3 * sizeof(float));
            box.Merge(matrix ? matrix->TransformPoint(p) : p);
        }
    return box;
}

CBox3<float> PositionBox(const CVertexBufferData& data)
{
    CBox3<float> box;
    const CVertexDeclaration* declaration = data.GetVertexDeclaration();
    const CVertexElement* position = declaration ? declaration->FindElementBySemantic(VES_POSITION, 0) : nullptr;
    const CVertexBufferBinding* binding = data.GetVertexBufferBinding();
    const std::uint64_t first = data.GetVertexStartIndex();
    const std::uint64_t count = data.GetVertexCount();
    if (!position || !binding || count == 0 || position->GetType() != VET_FLOAT3)
        return box;
    const CRefPtr<CVertexBuffer> buffer = binding->GetBuffer(position->GetSource());
    // A vertex range that runs past the buffer gives the empty box, not the box of the part that
    // exists.
    if (!buffer || buffer->GetElementNum() < first + count)
        return box;
    const std::uint64_t stride = buffer->GetElementSize();
    // The lock begins at the first vertex, so the loop counts from 0. First 10, count 4 and stride
    // 32 lock 128 bytes from byte 320.
    const bake::CLockedRange range(buffer.get(), first * stride, count * stride, LO_READ_ONLY);
    if (const unsigned char* bytes = range.Bytes())
        for (std::uint64_t i = 0; i < count; ++i) {
            CVec3<float> p;
            std::memcpy(&p.x, bytes + i * stride + position->GetOffset(), 3 * sizeof(float));
            box.Merge(p);
        }
    return box;
}

} // namespace kbe::renderCmb
