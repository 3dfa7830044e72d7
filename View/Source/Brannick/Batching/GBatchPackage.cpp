/*
 * Merges the geometry of many static batches into one set of shared buffers and draws it with a
 * single call. Packing sums the members' counts, creates buffers of that size, copies each
 * member's vertices in world space and its indices rebased, gives each a slice of the result, and
 * reports to them once the buffers are unlocked. Members are borrowed pointers that the package
 * never deletes, so they must take themselves out before they go. On unpacking they are called
 * first and the buffers are released last.
 */
#include <Brannick/GBatchPackage.h>

#include "Renderables/GGeometryBake.h"

#include <Brannick/GBatchHelper.h>
#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GHardwareBufferManager.h>
#include <Brannick/GRenderOperation.h>
#include <Brannick/GStaticBatch.h>
#include <Brannick/GVertexBufferBinding.h>

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

namespace kbe {

/// The package's buffers, each locked once while a sequence of batches is copied in, and how
/// the batch being copied moves into world space.
struct CBatchPackage::CMappedBuffers
{
    std::vector<bake::CLockedRange> locks;
    // One entry per stream of the package, indexed by stream number and null where a stream has no
    // buffer. The pointers lead into the ranges held by locks and are good only until those are
    // cleared.
    std::vector<unsigned char*> streams;
    std::vector<std::uint64_t> strides;
    bake::CLockedRange indices;
    EnIndexBit indexBit = IB_NONE;
    // Empty means the current batch needs no transform and its vertices are copied as they are.
    std::optional<bake::CBakeTransform> transform;
};

namespace {

void LogBatch(const wchar_t* message)
{
    CSingleton<CLogManager>::GetInstance().Log(message, LL_INVALID_ARGUMENT);
}

} // namespace

CBatchPackage::CBatchPackage() = default;

CBatchPackage::~CBatchPackage()
{
    // Each member takes itself out of the set as it leaves.
    const BatchSet members = m_batches;
    for (CStaticBatch* batch : members)
        batch->OnDetachNoUnpack();
    m_batches.clear();
    m_unpackRenderingBatches.clear();
    m_movedBatches.clear();
    Destroy();
}

void CBatchPackage::AddBatchRenderable(CStaticBatch* batch)
{
    m_batches.insert(batch);
}

void CBatchPackage::RemoveBatchRenderable(CStaticBatch* batch)
{
    // Only the bookkeeping changes: the batch's vertices stay in the shared buffers until the next
    // pack.
    m_batches.erase(batch);
    // A batch still waiting for a transform update must leave that list too, or UpdateMovedBatches
    // would later call through a pointer that may no longer be valid.
    std::erase(m_movedBatches, batch);
}

void CBatchPackage::RequestUnpackRendering(CStaticBatch* batch)
{
    m_unpackRenderingBatches.insert(batch);
}

void CBatchPackage::RemoveUnpackRendering(CStaticBatch* batch)
{
    m_unpackRenderingBatches.erase(batch);
}

// Answers true to a single caller when several threads ask for the same new frame. With the stamp
// at 7 and frame 8, two threads may both read 7, but only one exchange finds 7 still there; the
// other fails and gets false. The strong form does not fail without cause, which would leave the
// frame to nobody. Relaxed order is enough because the stamp publishes no other data.
bool CBatchPackage::TakeFrame(std::uint32_t frame)
{
    std::uint32_t stamp = m_frameStamp.load(std::memory_order_relaxed);
    return stamp != frame && m_frameStamp.compare_exchange_strong(stamp, frame, std::memory_order_relaxed);
}

void CBatchPackage::AddMovedBatch(CStaticBatch* batch)
{
    // This is a plain list, so a batch added twice is updated twice.
    m_movedBatches.push_back(batch);
}

void CBatchPackage::UpdateMovedBatches()
{
    std::vector<CStaticBatch*> moved;
    // The list is taken over before the loop, so a batch that registers again during its update
    // goes into the next round and does not disturb the iteration.
    moved.swap(m_movedBatches);
    for (CStaticBatch* batch : moved)
        batch->UpdatePackedTransform();
}

bool CBatchPackage::IsNeedTransform(EnVertexElementSemantic semantic)
{
    return bake::MovesWithTransform(semantic);
}

bool CBatchPackage::IsNeedNormalize(EnVertexElementSemantic semantic)
{
    return bake::IsRenormalised(semantic);
}

// ---- Packing --------------------------------------------------------------------------------

void CBatchPackage::Pack()
{
    PackSequence(std::vector<CStaticBatch*>(m_batches.begin(), m_batches.end()));
}

void CBatchPackage::PackByPriority()
{
    std::vector<CStaticBatch*> batches(m_batches.begin(), m_batches.end());
    // Members are laid out in rising priority, so in the single draw call those with a higher one
    // come later. Equal priorities keep the order of the set: 5, 1, 5 becomes 1, 5, 5.
    std::stable_sort(batches.begin(), batches.end(),
                     [](const CStaticBatch* a, const CStaticBatch* b) { return a->Priority() < b->Priority(); });
    PackSequence(batches);
}

void CBatchPackage::BuildVertexBuffer(std::uint64_t vertices, std::uint64_t indices, CVertexDeclaration* declaration,
                                      const CVertexBufferBinding* binding)
{
    CHardwareBufferManager& buffers = CHardwareBufferManager::GetInstance();
    m_vertexData.SetVertexDeclaration(declaration);
    m_vertexData.SetVertexStartIndex(0);
    m_vertexData.SetVertexCount(std::uint32_t(vertices));
    CVertexBufferBinding* own = m_vertexData.GetVertexBufferBinding();
    if (own) {
        own->RemoveAllBindings();
        // Stream numbers and vertex sizes follow the first member's binding, while each buffer has
        // room for the vertices of all members. A stream without a buffer is skipped and its
        // number stays unused.
        for (std::uint16_t s = 0; binding && s < binding->GetBufferCount(); ++s)
            if (const CRefPtr<CVertexBuffer> buffer = binding->GetBuffer(s))
                own->SetBinding(s,
                                buffers.CreateVertexBuffer(buffer->GetElementSize(), vertices, BU_STATIC_WRITE_ONLY,
                                                           BT_GPU_MEMORY, false));
    }
    m_indexData.SetStartIndex(0);
    m_indexData.SetIndexCount(std::uint32_t(indices));
    // The index width goes by the merged vertex count, because rebased indices reach that far. Two
    // batches of 40,000 vertices each fit 16 bits alone, but together their indices run to 79,999,
    // beyond 65,535.
    m_indexData.SetIndexBuffer(indices == 0 ? nullptr
                                            : buffers.CreateIndexBuffer(bake::IndexBitFor(vertices), indices,
                                                                        BU_STATIC_WRITE_ONLY, BT_GPU_MEMORY, false));
}

void CBatchPackage::PackSequence(const std::vector<CStaticBatch*>& batches)
{
    // The first member with a layout gives the package its layout; the packers put only
    // members of one layout together.
    const CVertexBufferData* first = nullptr;
    // The totals have to be known first, as the buffers are created once at full size and do not
    // grow during the copy.
    std::uint64_t vertices = 0, indices = 0;
    for (const CStaticBatch* batch : batches) {
        const CVertexBufferData* data = batch->GetVertexData();
        if (!data)
            continue;
        if (!first && data->GetVertexDeclaration())
            first = data;
        vertices += data->GetVertexCount();
        if (const CIndexBufferData* index = batch->GetIndexData())
            indices += index->GetIndexCount();
    }
    BuildVertexBuffer(vertices, indices, first ? first->GetVertexDeclaration() : nullptr,
                      first ? first->GetVertexBufferBinding() : nullptr);

    CMappedBuffers mapped;
    const CVertexBufferBinding* binding = m_vertexData.GetVertexBufferBinding();
    const auto streamCount = std::size_t(binding ? binding->GetBufferCount() : 0);
    // Room for every stream is reserved so that adding a lock does not move those already held.
    mapped.locks.reserve(streamCount);
    mapped.streams.assign(streamCount, nullptr);
    mapped.strides.assign(streamCount, 0);
    for (std::size_t s = 0; s < streamCount; ++s)
        if (const CRefPtr<CVertexBuffer> buffer = binding->GetBuffer(std::uint16_t(s))) {
            mapped.strides[s] = buffer->GetElementSize();
            mapped.locks.emplace_back(buffer.get(), 0, buffer->GetBufferSize(), LO_READ_WRITE);
            mapped.streams[s] = mapped.locks.back().Bytes();
        }
    if (const CRefPtr<CIndexBuffer>& indexBuffer = m_indexData.GetIndexBuffer()) {
        mapped.indices = bake::CLockedRange(indexBuffer.get(), 0, indexBuffer->GetBufferSize(), LO_READ_WRITE);
        mapped.indexBit = indexBuffer->GetIndexBit();
    }

    // The package takes the highest priority among its members; with no members it keeps this
    // lowest value.
    int priority = std::numeric_limits<int>::min();
    std::uint64_t vertexOffset = 0, indexOffset = 0;
    std::vector<CStaticBatch*> packed;
    packed.reserve(batches.size());
    for (CStaticBatch* batch : batches) {
        // The count is the one summed above, so a batch whose vertices cannot be copied still
        // takes up its room and the offsets of those after it stay right.
        const std::uint64_t count = batch->GetVertexData() ? batch->GetVertexData()->GetVertexCount() : 0;
        const CIndexBufferData* batchIndices = batch->GetIndexData();
        PackVertexBuffer(batch, vertexOffset, mapped);
        // The batch's records now point at its slice of the shared buffers.
        auto slice = std::make_unique<CVertexBufferData>(m_vertexData.GetVertexDeclaration(),
                                                         m_vertexData.GetVertexBufferBinding(), true);
        // Rebased indices already count from the start of the shared buffer, so an indexed slice
        // starts at 0; adding the offset here would apply it twice. After 100 earlier vertices,
        // index 3 is stored as 103, while an unindexed batch starts at vertex 100.
        slice->SetVertexStartIndex(batchIndices ? 0 : std::uint32_t(vertexOffset));
        slice->SetVertexCount(std::uint32_t(count));
        std::unique_ptr<CIndexBufferData> sliceIndices;
        if (m_indexData.GetIndexCount() != 0 && batchIndices) {
            PackIndexBuffer(batch, vertexOffset, indexOffset, mapped);
            sliceIndices = std::make_unique<CIndexBufferData>();
            sliceIndices->SetIndexBuffer(m_indexData.GetIndexBuffer());
            // Index offsets run separately from vertex offsets: indexed batches of 36 and 24
            // indices start at 0 and 36.
            sliceIndices->SetStartIndex(std::uint32_t(indexOffset));
            sliceIndices->SetIndexCount(batchIndices->GetIndexCount());
            indexOffset += batchIndices->GetIndexCount();
        }
        // This must follow both copies, which read the batch's source geometry through the records
        // that this call replaces.
        batch->SetPackedData(std::move(slice), std::move(sliceIndices), vertexOffset, count);
        vertexOffset += count;
        priority = std::max(priority, batch->Priority());
        packed.push_back(batch);
    }
    // The buffers are whole before any member draws from them.
    mapped.locks.clear();
    // Assigning an empty range releases the index lock, as clearing the list does for the vertex
    // streams.
    mapped.indices = {};
    for (CStaticBatch* batch : packed)
        batch->OnPacked(this);
    SetPriority(priority);
    m_unpackRendering = false;
}

void CBatchPackage::PackVertexBuffer(CStaticBatch* batch, std::size_t vertexOffset, CMappedBuffers& mapped)
{
    const CVertexBufferData* data = batch->GetVertexData();
    if (!data || !data->GetVertexDeclaration())
        return;
    // The batch's vertices move into world space as they are copied.
    const CMatrix4<float> bake = batch->GetBakeTransform();
    // The mapping is shared by the whole sequence, so the previous batch's transform has to go
    // before this one is looked at.
    mapped.transform.reset();
    if (!bake.IsIdentity())
        mapped.transform.emplace(bake);
    for (const CVertexElement& element : data->GetVertexDeclaration()->GetElements())
        PackVectorBuffer(batch, vertexOffset, element, mapped);
}

void CBatchPackage::PackVectorBuffer(CStaticBatch* batch, std::size_t vertexOffset, const CVertexElement& element,
                                     CMappedBuffers& mapped)
{
    const CVertexBufferData* data = batch->GetVertexData();
    const CVertexBufferBinding* binding = data->GetVertexBufferBinding();
    const CRefPtr<CVertexBuffer> from = binding ? binding->GetBuffer(element.GetSource()) : nullptr;
    const CVertexDeclaration* declaration = m_vertexData.GetVertexDeclaration();
    // Elements are matched by semantic and index, not by place, so the two sides may keep the same
    // element in different streams or at different offsets.
    const CVertexElement* target =
        declaration ? declaration->FindElementBySemantic(element.GetSemantic(), element.GetIndex()) : nullptr;
    unsigned char* to =
        target && target->GetSource() < mapped.streams.size() ? mapped.streams[target->GetSource()] : nullptr;
    if (!from || !to) {
        LogBatch(L"Null Renderable Vertex Buffer.");
        return;
    }
    // The copy is told one element type for both sides, so a different type in the package would
    // be written with the wrong size or format. The element is left out and the rest of the batch
    // goes on.
    if (target->GetType() != element.GetType()) {
        LogBatch(L"Batch vertex element differs from its package's.");
        return;
    }
    // Each side steps by its own buffer's vertex size, and the batch's vertices start where
    // its data says.
    const std::uint64_t fromStride = from->GetElementSize(), toStride = mapped.strides[target->GetSource()];
    const std::uint64_t count = data->GetVertexCount();
    // Only the batch's own part of the source is locked: a stride of 32, start 10 and count 5
    // cover bytes 320 up to 480.
    const bake::CLockedRange lock(from.get(), fromStride * data->GetVertexStartIndex(), fromStride * count,
                                  LO_READ_ONLY);
    if (!lock.Bytes()) {
        LogBatch(L"Null Renderable Vertex Buffer.");
        return;
    }
    // The target begins vertexOffset whole vertices into the stream, so offset 100 with a stride
    // of 32 writes from byte 3200, plus the element's own offset.
    bake::CopyElement(lock.Bytes(), fromStride, element.GetOffset(), to + vertexOffset * toStride, toStride,
                      target->GetOffset(), element, count, mapped.transform ? &*mapped.transform : nullptr);
}

void CBatchPackage::PackIndexBuffer(CStaticBatch* batch, std::size_t vertexOffset, std::size_t indexOffset,
                                    CMappedBuffers& mapped)
{
    const CIndexBufferData* data = batch->GetIndexData();
    const CRefPtr<CIndexBuffer> from = data ? data->GetIndexBuffer() : nullptr;
    unsigned char* to = mapped.indices.Bytes();
    if (!from || !to)
        return;
    const std::uint64_t size = from->GetElementSize(), count = data->GetIndexCount();
    // The start index belongs to the batch's own buffer and is used up here, so the copy begins at
    // the first index the batch draws.
    const bake::CLockedRange lock(from.get(), size * data->GetStartIndex(), size * count, LO_READ_ONLY);
    if (!lock.Bytes())
        return;
    // The batch's indices count from its own first vertex, which lands at vertexOffset.
    const std::uint64_t toSize = mapped.indexBit == IB_16BIT ? 2 : 4;
    bake::RebaseIndices(lock.Bytes(), from->GetIndexBit(), to + toSize * indexOffset, mapped.indexBit, count,
                        std::uint32_t(vertexOffset));
}

// ---- Unpacking ------------------------------------------------------------------------------

void CBatchPackage::Unpack()
{
    // Members restore themselves from the buffers, which go only after every one has.
    const BatchSet members = m_batches;
    for (CStaticBatch* batch : members)
        batch->OnPackageUnpacked();
    // The sets are emptied here as well, so no member pointer is left behind if a batch did not
    // take itself out.
    m_batches.clear();
    m_unpackRenderingBatches.clear();
    m_movedBatches.clear();
    Destroy();
}

// Lets go of the layout and buffers and sets every count to 0, which leaves the package in a state
// from which it can be packed again.
void CBatchPackage::Destroy()
{
    m_vertexData.SetVertexDeclaration(nullptr);
    if (CVertexBufferBinding* binding = m_vertexData.GetVertexBufferBinding())
        binding->RemoveAllBindings();
    m_vertexData.SetVertexStartIndex(0);
    m_vertexData.SetVertexCount(0);
    m_indexData.SetIndexBuffer(nullptr);
    m_indexData.SetStartIndex(0);
    m_indexData.SetIndexCount(0);
}

// ---- Drawing --------------------------------------------------------------------------------

void CBatchPackage::Render(CGraphicsDevice* device)
{
    CRenderOperation operation;
    operation.vertexData = &m_vertexData;
    operation.indexData = &m_indexData;
    // A package whose members have no indices is drawn straight from its vertices.
    operation.useIndexes = m_indexData.GetIndexCount() != 0;
    operation.srcRenderable = this;
    operation.primitiveType = PrimitiveType();
    operation.batchCount = 1;
    operation.batchedObjectCount = m_batches.size();
    device->PushWorldMatrix();
    // The vertices were moved into world space when packed, so the device's current world matrix
    // must not be applied on top. Push and pop give the caller its matrix back.
    device->SetWorldMatrix(CMatrix4<float>());
    device->DrawRenderOperation(operation);
    device->PopWorldMatrix();
}

CBox3<float> CBatchPackage::ComputeBoundingBoxImpl()
{
    // The renderable's own answer reads the render operation, which a package leaves empty.
    CBox3<float> box;
    MergeVertexPositions(box, &m_vertexData, true);
    return box;
}

std::uint64_t CBatchPackage::GetManageredMemBytes() const
{
    std::uint64_t bytes = CRenderable::GetManageredMemBytes() + sizeof(CBatchPackage) - sizeof(CRenderable);
    bytes += c_treeNodeBytes<CStaticBatch*> * (m_batches.size() + m_unpackRenderingBatches.size());
    // Capacity is counted rather than size, since the vector keeps that memory even when fewer
    // batches are waiting.
    bytes += sizeof(CStaticBatch*) * m_movedBatches.capacity();
    for (const CStaticBatch* batch : m_batches)
        bytes += batch->GetManageredMemBytes();
    for (const CStaticBatch* batch : m_unpackRenderingBatches)
        bytes += batch->GetManageredMemBytes();
    return bytes;
}

} // namespace kbe
