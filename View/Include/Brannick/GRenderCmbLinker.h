#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GRenderable.h>

#include <Orvell/CReferenced.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kbe {

class CIndexBufferData;
class CRenderCmbPackage;
class CStreamRenderCmbPackage;
class CVertexBufferBinding;
class CVertexBufferData;
class CVertexDeclaration;

/// Ties one source renderable to the combine package that holds its geometry. The renderable
/// names it (CRenderable::GetRenderCmbLinker); neither renderable nor package is counted.
/// Frame thread.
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

    CRenderCmbLinker(CRenderable* renderable, CRenderCmbPackage* package);

    CRenderable* GetRenderable() const { return m_renderable; }
    CRenderCmbPackage* GetPapentPackage() const { return m_package; }
    EnRenderCmbState GetRenderCmbState() const { return m_state; }
    void SetRenderCmbState(EnRenderCmbState state) { m_state = state; }

    // What the render-combine subsystem's linkers supply; the base has no combined data.
    /// The renderable, drawn from the package, is about to change: the package lets it go.
    virtual void UnpackInform(EnRenderCmbEditType) { }
    /// The renderable's own slice of the combined vertex and index data, through which it is
    /// drawn and read while it is packed; owned by the linker. Null in the base.
    virtual CVertexBufferData* CloneSingletonVertexBufferData(bool) { return nullptr; }
    virtual CIndexBufferData* CloneSingletonIndexBuffferData(bool) { return nullptr; }

private:
    CRenderable* m_renderable;
    CRenderCmbPackage* m_package;
    EnRenderCmbState m_state = RCS_EMPTY;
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
/// record per piece.
class BRANNICK_API CStreamRenderCmbLinker : public CRenderCmbLinker
{
public:
    using CRenderCmbLinker::CRenderCmbLinker;
    CStreamRenderCmbLinker(const CStreamRenderCmbLinker&) = delete;
    CStreamRenderCmbLinker& operator=(const CStreamRenderCmbLinker&) = delete;

    /// The records, in piece order.
    const std::vector<StreamRenderDataInfo*>& GetStreamRenderDataInfoVector() const { return m_pieces; }
    /// Takes the record (owned from now on) for a piece held by the package.
    void AddRenderCmbPackageDataInfo(CStreamRenderCmbPackage* package, StreamRenderDataInfo* info);

    // What a stream renderable drawn combined reads its records through: the linker's copies of
    // the piece whose index-data, or vertex-binding, operand lies at that byte offset of the
    // stream; owned by the linker. Null when there is none (render combining fills them).
    virtual CIndexBufferData* CloneSingletonStreamRenderableIndexBufferData(std::size_t /*offset*/, bool /*exact*/)
    {
        return nullptr;
    }
    virtual CVertexBufferData* CloneSingletonStreamRenderableVertexBufferData(std::size_t /*offset*/, bool /*exact*/)
    {
        return nullptr;
    }

protected:
    /// Frees every record.
    ~CStreamRenderCmbLinker() override;

private:
    std::vector<StreamRenderDataInfo*> m_pieces;
};

} // namespace kbe
