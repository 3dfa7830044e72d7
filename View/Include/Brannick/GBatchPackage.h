#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GRenderable.h>
#include <Brannick/GVertexDeclaration.h>
#include <Brannick/GVertexIndexData.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

namespace kbe {

class CStaticBatch;

/// Shared vertex buffers and one shared index buffer (16-bit while the vertices fit, else
/// 32-bit) into which a packer copies many
/// static batches of one state set and vertex layout, each baked into world space by its
/// node's transform, so that all of them draw in one call under the identity world matrix.
/// While a member must be drawn on its own (hidden, selected, with a temporary state set, or
/// gone without unpacking) every member draws its own slice of the shared buffers instead.
///
/// Made with plain new and deleted by the packer structure that holds it, never through its
/// reference count; members are not owned. Frame thread.
class BRANNICK_API CBatchPackage : public CRenderable
{
public:
    using BatchSet = std::set<CStaticBatch*>;

    CBatchPackage();
    CBatchPackage(const CBatchPackage&) = delete;
    CBatchPackage& operator=(const CBatchPackage&) = delete;
    /// Every member leaves the package without unpacking and keeps its data in its source.
    ~CBatchPackage() override;

    /// Adds a member; nothing is copied until Pack.
    void AddBatchRenderable(CStaticBatch* batch);
    void RemoveBatchRenderable(CStaticBatch* batch);
    void RequestUnpackRendering(CStaticBatch* batch);
    void RemoveUnpackRendering(CStaticBatch* batch);
    /// Whether the members draw one by one.
    bool IsUnpackRendering() const { return m_unpackRendering || !m_unpackRenderingBatches.empty(); }
    void SetIsUnpackRendering(bool on) { m_unpackRendering = on; }
    bool IsPacking() const { return !m_batches.empty(); }
    const BatchSet& GetPackedBatchRenderableSet() const { return m_batches; }

    CVertexBufferData* GetVertexBuffer() { return &m_vertexData; }
    CIndexBufferData* GetIndexBuffer() { return &m_indexData; }
    int GetPriority() const { return Priority(); }

    /// Stamps the frame preparation (the number its cull hands down,
    /// CVisibleObjectCollection::frameNumber) unless it is stamped already; whether this call
    /// did. Cull workers queuing members of one package at once queue it once.
    bool TakeFrame(std::uint32_t frame);

    /// A member whose node moved; its slice is re-baked by UpdateMovedBatches.
    void AddMovedBatch(CStaticBatch* batch);
    bool HasMovedBatches() const { return !m_movedBatches.empty(); }
    /// Re-bakes the slices of the members that moved. Frame thread, before culling: cull
    /// workers must not write the shared buffers.
    void UpdateMovedBatches();

    /// Positions, normals and tangents move with the node; normals and tangents are
    /// renormalised.
    static bool IsNeedTransform(EnVertexElementSemantic semantic);
    static bool IsNeedNormalize(EnVertexElementSemantic semantic);

    /// Copies the members into new shared buffers, in address order or by ascending
    /// priority, and tells each it is packed.
    void Pack();
    void PackByPriority();
    /// Every member copies its slice back into its render source and asks to be packed
    /// again; the package is left empty, for its packer to fill again.
    void Unpack();

    /// One draw of every member under the identity world matrix.
    void Render(CGraphicsDevice* device) override;
    using CRenderable::Render;
    /// Leaves the operation as it is: only Render builds the package's draw.
    void GetRenderOperation(CRenderOperation&) const override { }
    /// The box of the packed vertices, in world space.
    CBox3<float> ComputeBoundingBoxImpl() override;
    std::uint64_t GetManageredMemBytes() const override;

protected:
    /// The clearing of Unpack without telling the members.
    void Destroy();

private:
    struct CMappedBuffers;

    void PackSequence(const std::vector<CStaticBatch*>& batches);
    void BuildVertexBuffer(std::uint64_t vertices, std::uint64_t indices, CVertexDeclaration* declaration,
                           const CVertexBufferBinding* binding);
    /// Copies every element of the batch to the vertices from vertexOffset on and points the
    /// batch's vertex data at its slice.
    void PackVertexBuffer(CStaticBatch* batch, std::size_t vertexOffset, CMappedBuffers& mapped);
    void PackVectorBuffer(CStaticBatch* batch, std::size_t vertexOffset, const CVertexElement& element,
                          CMappedBuffers& mapped);
    void PackIndexBuffer(CStaticBatch* batch, std::size_t vertexOffset, std::size_t indexOffset,
                         CMappedBuffers& mapped);

    CVertexBufferData m_vertexData;
    CIndexBufferData m_indexData;
    BatchSet m_batches;
    std::atomic<std::uint32_t> m_frameStamp = 0;
    BatchSet m_unpackRenderingBatches;
    bool m_unpackRendering = false;
    std::vector<CStaticBatch*> m_movedBatches;
};

} // namespace kbe
