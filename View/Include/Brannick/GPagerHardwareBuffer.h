#pragma once

// Pager storages (location 3): the data stays in main memory only until the buffer has been
// written completely, then goes to the process-wide chunk pool that InitlizePager made, and
// later reads go through the pool.

#include <Brannick/BrannickExport.h>
#include <Brannick/GDefaultHardwareBuffer.h>
#include <Brannick/GHardwareBuffer.h>

#include <Stoval/ChunkPool.h>

#include <cstdint>
#include <memory>

namespace kbe {

/// States: filling (a main-memory copy, recorded under location 0) → the last byte written →
/// handed over (a chunk, recorded under location 3 with GetPagerPointerSize()). A rewrite of
/// part of a handed-over buffer starts a new copy filled from the chunk, so nothing written
/// before is lost; reads take the copy while it exists, and the copy is handed over again
/// with the write that needed it. Without a chunk pool, or when the pool cannot store the
/// data, the buffer keeps its copy and works as a main-memory buffer.
///
/// GetDataPtr does not lock the buffer: it keeps the chunk in memory until the buffer is
/// next locked, unlocked or destroyed. Records are empty: pager data is not serialised, and
/// Deserialize answers false. Not copied: it owns its copy and chunk.
template <class TKind>
class BRANNICK_API CPagerBufferT : public TKind
{
public:
    CPagerBufferT(const CPagerBufferT&) = delete;
    CPagerBufferT& operator=(const CPagerBufferT&) = delete;

    EnBufferType GetType() const override { return BT_MEMORY_PAGER; }
    EnBufferUsage GetUsage() const override { return BU_STATIC; }
    std::uint64_t GetSerializeSize() const override { return 0; }
    void* GetDataPtr() override;
    /// Passed on to the chunk, which pages out chunks below the pool's threshold first.
    void SetPriority(int priority) override;
    /// What a handed-over buffer costs besides its data: the pool's chunk handle and the
    /// buffer object itself (the object alone without a pool).
    static std::uint64_t GetPagerPointerSize();

protected:
    CPagerBufferT() = default;
    template <class... TShape>
    explicit CPagerBufferT(TShape... shape) : TKind(shape...)
    {
        this->SetWriteFinishedNotification(true);
        m_copy.Allocate(this->GetBufferCategory(), this->GetBufferSize());
    }

    /// With wantContents: the copy when one exists, else the chunk's range. Without: the
    /// copy, started when needed. Null when the memory cannot be had.
    void* LockImpl(std::uint64_t offset, std::uint64_t length, EnLockOptions options, bool wantContents) override;
    void UnlockImpl() override;
    std::uint64_t SerializeImpl(unsigned char*) override { return 0; }
    std::uint64_t DeserializeImpl(const unsigned char*) override { return 0; }
    /// Hands the copy to the chunk pool.
    void WriteFinished() override;

private:
    /// A new copy for a lock that rewrites [offset, offset + length); false when none.
    bool StartCopy(std::uint64_t offset, std::uint64_t length);
    void ReleasePin();

    CMainMemoryBlock m_copy; // null once handed over
    std::shared_ptr<Stoval::IMemoryChunk> m_chunk;
    int m_priority = 0;
    bool m_chunkLocked = false; // LockImpl holds a lock on the chunk
    void* m_pinned = nullptr; // GetDataPtr holds a lock on the chunk
    CBufferMemoryRecord m_chunkRecord{BT_MEMORY_PAGER};
};

extern template class CPagerBufferT<CVertexBuffer>;
extern template class CPagerBufferT<CIndexBuffer>;

class BRANNICK_API CPagerVertexBuffer final : public CPagerBufferT<CVertexBuffer>
{
public:
    CPagerVertexBuffer() = default;
    CPagerVertexBuffer(std::uint64_t vertexSize, std::uint64_t vertexCount) : CPagerBufferT(vertexSize, vertexCount) { }
};

class BRANNICK_API CPagerIndexBuffer final : public CPagerBufferT<CIndexBuffer>
{
public:
    CPagerIndexBuffer() = default;
    CPagerIndexBuffer(EnIndexBit indexBit, std::uint64_t indexCount) : CPagerBufferT(indexBit, indexCount) { }
};

} // namespace kbe
