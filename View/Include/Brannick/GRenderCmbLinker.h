#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GHardwareBuffer.h>
#include <Brannick/GRenderable.h>
#include <Brannick/GVertexDeclaration.h>
#include <Brannick/GVertexIndexData.h>

#include <Orvell/CRefPtr.h>
#include <Orvell/CReferenced.h>

#include <Quillon/CMatrix4.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kbe {

class CIndexBuffer;
class CIndexBufferData;
class CRenderCmbPackage;
class CStreamRenderCmbPackage;
class CVertexBufferBinding;
class CVertexBufferData;
class CVertexDeclaration;

/// Ties one source renderable to the combine package that holds its geometry: where its slice
/// lies in the merged buffers, its counts, the vertex and index data objects it views, and the
/// transform baked into the slice. Through it a combined renderable follows its node's moves
/// in place, asks to be drawn apart while hidden, and leaves its package for other edits.
///
/// The renderable names it (CRenderable::GetRenderCmbLinker); its package holds the one
/// reference and destroys it when the renderable leaves. Neither renderable nor package is
/// counted. Frame thread.
class BRANNICK_API CRenderCmbLinker : public CReferenced
{
public:
    enum EnRenderCmbState : std::int32_t
    {
        RCS_EMPTY = 0,
        /// Linked, waiting for its pack.
        RCS_LINKED = 1,
        /// Drawn through the package.
        RCS_PACKED = 2,
        RCS_UNPACKED = 3
    };

    /// Identity baked transform, RCS_EMPTY.
    CRenderCmbLinker(CRenderable* renderable, CRenderCmbPackage* package);

    CRenderable* GetRenderable() const { return m_renderable; }
    CRenderCmbPackage* GetPapentPackage() const { return m_package; }
    EnRenderCmbState GetRenderCmbState() const { return m_state; }
    void SetRenderCmbState(EnRenderCmbState state) { m_state = state; }
    CVertexBufferData* GetVertexData() const { return m_vertexData; }
    CIndexBufferData* GetIndexData() const { return m_indexData; }
    std::uint64_t GetVertexStartInPackage() const { return m_vertexStart; }
    std::uint64_t GetRenderIndexNum() const { return m_indexCount; }
    std::uint64_t GetRenderVertexNum() const { return m_vertexCount; }
    /// The current absolute transform of the renderable's node (not the baked one); null
    /// without a node or a transform.
    const CMatrix4<float>* GetAbsoluteMatrix() const;
    /// The transform baked into the slice.
    CMatrix4<float> GetBakedMatrix() const;
    /// The box of the renderable's own (local) positions, kept at its pack: while packed its
    /// geometry cannot change, and reading it back would go through the shared clone.
    const CBox3<float>& GetLocalBoundingBox() const { return m_localBox; }
    void SetLocalBoundingBox(const CBox3<float>& box) { m_localBox = box; }
    /// Whether a pack is handing the renderable's data over: its box kept, its data meanwhile
    /// a half-written slice of the merged buffers in world space, which no box may be read from.
    bool IsHandingDataOver() const { return m_state == RCS_LINKED && m_localBox.IsValid(); }

    // Counts keep their lower 32 bits.
    virtual void SetVertexStartInPackage(std::uint64_t start) { m_vertexStart = std::uint32_t(start); }
    virtual void SetRenderVertexNum(std::uint64_t count) { m_vertexCount = std::uint32_t(count); }
    virtual void SetRenderIndexNum(std::uint64_t count) { m_indexCount = std::uint32_t(count); }
    virtual void SetVertexData(CVertexBufferData* data) { m_vertexData = data; }
    virtual void SetIndexData(CIndexBufferData* data) { m_indexData = data; }
    /// Stores the matrix's upper 3 x 3 and translation as the baked transform.
    virtual void SetAbsoluteMatrix(const CMatrix4<float>& matrix);
    /// Unlinks the renderable (its linker becomes null) and resets everything to RCS_EMPTY.
    virtual void Clear();
    /// Unpacks the whole package, not only this renderable.
    virtual void Unpack() { }
    /// State 3; the renderable's own buffers are rebuilt from its slice unless it is a
    /// reference renderable or its manager's restore-data option is off.
    virtual void OnUnPack();
    virtual void RebuildBuffer() { }
    /// Maps the positions (by the point rule), or the normals and tangents (by the direction
    /// rule), of count vertices from start of the data, in place.
    virtual void RebuildPositionBuffer(const CMatrix4<float>& matrix, CVertexBufferData* data, std::uint64_t count,
                                       std::uint64_t start);
    virtual void RebuildNormalBuffer(const CMatrix4<float>& matrix, CVertexBufferData* data, std::uint64_t count,
                                     std::uint64_t start);
    /// The node moved: the slice moves from the baked placement to the current one, which
    /// becomes the baked transform.
    virtual void UpdateTransform();
    /// The slice's positions, normals and tangents by the matrix; the package's node box is
    /// dirtied.
    virtual void Transform(const CMatrix4<float>& matrix);
    virtual void TransformPosition(const CMatrix4<float>& matrix, CVertexBufferData* data, std::uint64_t count,
                                   std::uint64_t start);
    virtual void TransformVector(const CMatrix4<float>& matrix, CVertexBufferData* data,
                                 EnVertexElementSemantic semantic, std::uint64_t count, std::uint64_t start);
    /// Positions, normals and tangents of one vertex range of a merged buffer by the matrix.
    void TransformMergedRange(const CMatrix4<float>& matrix, CVertexBufferData* merged, std::uint64_t count,
                              std::uint64_t start);
    /// The reaction to an edit the renderable reports while packed: a move re-transforms the
    /// slice, a visibility change draws it apart (or with the package again), edits 1, 4, 5 and
    /// 7 to 11 unpack the package; 6 and unknown edits do nothing.
    virtual void UnpackInform(EnRenderCmbEditType type);
    /// A local-space copy of the slice in process-wide scratch slot 0, valid until the next
    /// clone of that slot: exact asks for a buffer of exactly the slice's size. Null without
    /// data.
    virtual CVertexBufferData* CloneSingletonVertexBufferData(bool exact);
    virtual CIndexBufferData* CloneSingletonIndexBuffferData(bool exact);
    virtual std::uint64_t GetManageredMemBytes() const { return sizeof(CRenderCmbLinker); }

    /// Frees the scratch data of the clones.
    static void FreeScratchData();

protected:
    /// Clear.
    ~CRenderCmbLinker() override;

    /// Whether the baked transform differs from the identity.
    bool HasBakedTransform() const;
    /// Maps a local copy of count vertices (from 0) back by the inverse baked transform.
    void MapBack(CVertexBufferData* data, std::uint64_t count);

private:
    CRenderable* m_renderable;
    CRenderCmbPackage* m_package;
    CVertexBufferData* m_vertexData = nullptr;
    CIndexBufferData* m_indexData = nullptr;
    std::uint32_t m_vertexStart = 0;
    std::uint32_t m_indexCount = 0;
    std::uint32_t m_vertexCount = 0;
    float m_bakedRotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float m_bakedTranslation[3] = {0, 0, 0};
    CBox3<float> m_localBox;
    EnRenderCmbState m_state = RCS_EMPTY;
};

/// The linker of a primitive or multi-index renderable, whose own data objects it replaces by
/// views of its slice while packed.
class BRANNICK_API CPrimRenderCmbLinker : public CRenderCmbLinker
{
public:
    using CRenderCmbLinker::CRenderCmbLinker;

    void Unpack() override;
    /// The renderable's own buffers again, in main memory: its slice copied out and mapped
    /// back by the inverse baked transform (positions, normals and tangents), its indices made
    /// relative to the slice (32-bit).
    void RebuildBuffer() override;
    /// The renderable's vertex data becomes a view of the merged buffers (a binding of its own
    /// over the same buffers); its former data object is deleted.
    void ResetSrcRenderVertexData(CVertexDeclaration* declaration, CVertexBufferBinding* binding, std::uint64_t start,
                                  std::uint64_t count);
    /// Likewise for the index data over the merged index buffer.
    void ResetSrcRenderIndexData(const CRefPtr<CIndexBuffer>& buffer, std::uint64_t start, std::uint64_t count);
};

/// The linker of a compressed multi-index renderable. In the spread form it records every
/// corner of the member's slice, so that the member's position and normal lists and its
/// corner list can be rebuilt when it leaves the package.
class BRANNICK_API CCpsMultiIndexRenderCmbLinker : public CPrimRenderCmbLinker
{
public:
    using CPrimRenderCmbLinker::CPrimRenderCmbLinker;

    /// Appends the corner and raises the largest position and normal indices to its halves.
    void RecordCpsMultiIndexInfor(std::uint32_t packed, std::uint16_t position, std::uint16_t normal);
    /// Also makes room for as many corners; recording starts afresh.
    void SetRenderIndexNum(std::uint64_t count) override;
    void SetIndexBufferUsage(EnBufferUsage usage) { m_indexUsage = usage; }
    void SetIndexBufferHasShadow(bool shadow) { m_indexShadow = shadow; }
    const std::vector<std::uint32_t>& GetPackedIndices() const { return m_packedIndices; }
    std::uint16_t GetMaxPositionIndex() const { return m_maxPosition; }
    std::uint16_t GetMaxNormalIndex() const { return m_maxNormal; }

    /// State 3; only a member of a spread package is rebuilt (a compact one kept its data).
    void OnUnPack() override;
    /// The compact form again, from the slice: each list as long as its largest recorded
    /// index plus one, mapped back by the inverse baked transform, and the recorded corners.
    void RebuildBuffer() override;
    /// The renderable now draws its expanded slice, unindexed; its former data are deleted. A
    /// reference renderable's data are not its own: the linker keeps the view of its slice.
    void ResetSrcRenderVertexData(CVertexDeclaration* declaration, CVertexBufferBinding* binding, std::uint64_t start,
                                  std::uint64_t count);
    /// The renderable's lists, in its own space, and its corners, rebuilt from its slice of a
    /// spread package: what a reference renderable of it packs from while it is combined. Owned
    /// by the caller, so that several references can be read at once; empty without a package.
    std::unique_ptr<CVertexBufferData> GetPackedStateSourceVertexBufferData() const;
    std::unique_ptr<CIndexBufferData> GetPackedStateSourceIndexBufferData() const;
    /// Data the linker names and keeps alive (a reference renderable's copy of its source).
    void HoldVertexIndexData(std::unique_ptr<CVertexBufferData> vertices, std::unique_ptr<CIndexBufferData> indices);
    /// Spread: the local-space copy of the expanded slice; compact: the member's own data.
    CVertexBufferData* CloneSingletonVertexBufferData(bool exact) override;
    CIndexBufferData* CloneSingletonIndexBuffferData(bool exact) override;
    std::uint64_t GetManageredMemBytes() const override
    {
        return sizeof(CCpsMultiIndexRenderCmbLinker) + m_packedIndices.capacity() * sizeof(std::uint32_t);
    }

private:
    std::unique_ptr<CVertexBufferData> m_heldVertices;
    std::unique_ptr<CIndexBufferData> m_heldIndices;
    std::vector<std::uint32_t> m_packedIndices;
    std::uint16_t m_maxPosition = 0;
    std::uint16_t m_maxNormal = 0;
    EnBufferUsage m_indexUsage = BU_STATIC_WRITE_ONLY;
    bool m_indexShadow = false;
};

/// One piece of a stream renderable merged into a stream package: the geometry between two
/// state changes of its command stream. Owned by the stream linker.
struct StreamRenderDataInfo
{
    CVertexBufferBinding* binding = nullptr;
    CVertexDeclaration* declaration = nullptr;
    /// Null when the piece is not indexed.
    CIndexBufferData* indexData = nullptr;
    CStreamRenderCmbPackage* package = nullptr;
    std::uint32_t vertexStart = 0;
    std::uint32_t indexStart = 0;
    std::uint32_t indexCount = 0;
    std::uint32_t vertexCount = 0;
    /// Byte offsets, in the stream's command bytes, of the operands of the piece's
    /// vertex-binding and index-data commands.
    std::uint32_t vertexCommandOffset = 0;
    std::uint32_t indexCommandOffset = 0;
    /// Bits 0-14 the piece number within its renderable, bit 15 set once packed.
    std::uint16_t piece = 0;
};

/// The linker of a stream renderable, which can be a member of several stream packages: one
/// record per piece. It reaches RCS_PACKED only once every piece is packed, which may take the
/// packs of several packages.
class BRANNICK_API CStreamRenderCmbLinker : public CRenderCmbLinker
{
public:
    using CRenderCmbLinker::CRenderCmbLinker;
    CStreamRenderCmbLinker(const CStreamRenderCmbLinker&) = delete;
    CStreamRenderCmbLinker& operator=(const CStreamRenderCmbLinker&) = delete;

    /// The records, in piece order.
    const std::vector<std::unique_ptr<StreamRenderDataInfo>>& GetStreamRenderDataInfoVector() const { return m_pieces; }
    /// Takes the record for a piece held by the package.
    void AddRenderCmbPackageDataInfo(CStreamRenderCmbPackage* package, std::unique_ptr<StreamRenderDataInfo> info);
    bool IsPackCompleted() const { return m_packedPieces == m_pieceCount; }
    void UpdatePackedPrimitiveNum() { ++m_packedPieces; }
    void SetPrimitiveNum(std::uint16_t count) { m_pieceCount = count; }

    /// Unpacks the package of the first piece, which unpacks every package holding a piece.
    void Unpack() override;
    /// Every piece gets buffers of its own again, in place in the binding and index data the
    /// stream refers to: its slice copied out of the merged buffers and mapped back by the
    /// inverse baked transform, its indices made relative to the slice (32-bit).
    void RebuildBuffer() override;
    /// Every piece's positions, normals and tangents by the matrix; the node of each package
    /// holding a piece has its box dirtied once.
    void Transform(const CMatrix4<float>& matrix) override;

    // What a stream renderable drawn combined reads its pieces through: a local-space copy of
    // the piece whose index-data, or vertex-binding, operand lies at that byte offset of the
    // stream. Each piece number has a scratch slot of its own per thread, so the copies of the
    // pieces of one renderable stay valid together until that slot is cloned again on the
    // thread. Null when no record has the offset.
    virtual CIndexBufferData* CloneSingletonStreamRenderableIndexBufferData(std::size_t offset, bool exact);
    virtual CVertexBufferData* CloneSingletonStreamRenderableVertexBufferData(std::size_t offset, bool exact);
    std::uint64_t GetManageredMemBytes() const override;

    /// Frees the calling thread's scratch slots of the piece copies.
    static void FreeStreamScratchData();

protected:
    ~CStreamRenderCmbLinker() override;

private:
    std::vector<std::unique_ptr<StreamRenderDataInfo>> m_pieces;
    std::uint16_t m_packedPieces = 0;
    std::uint16_t m_pieceCount = 0;
};

} // namespace kbe
