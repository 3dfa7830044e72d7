#pragma once

// The storages the engine keeps itself when a buffer is not made in GPU memory: main memory
// (location 0) and memory the caller owns (location 1). Each comes in a vertex and an index
// form that differ only in their kind and in the memory records they report to.

#include <Brannick/BrannickExport.h>
#include <Brannick/GHardwareBuffer.h>

#include <cstdint>
#include <memory>

namespace kbe {

/// What one storage has recorded with the hardware-buffer manager under one location, so
/// that it takes off exactly what it added, at the latest when it goes. Vertex and index
/// categories only. Without a backend nothing is recorded.
class BRANNICK_API CBufferMemoryRecord
{
public:
    explicit CBufferMemoryRecord(EnBufferType location) : m_location(location) { }
    ~CBufferMemoryRecord() { Remove(); }
    CBufferMemoryRecord(const CBufferMemoryRecord&) = delete;
    CBufferMemoryRecord& operator=(const CBufferMemoryRecord&) = delete;

    /// Records bytes for a buffer of the category, in place of an earlier record.
    void Add(EnBufferCategory category, std::uint64_t bytes);
    /// Takes the record off; nothing when none is held.
    void Remove();

private:
    const EnBufferType m_location;
    EnBufferCategory m_category = BC_VERTEX;
    std::uint64_t m_bytes = 0;
    bool m_held = false;
};

/// A block of main memory a storage owns, recorded under location 0 while it is held.
class BRANNICK_API CMainMemoryBlock
{
public:
    CMainMemoryBlock() = default;
    CMainMemoryBlock(const CMainMemoryBlock&) = delete;
    CMainMemoryBlock& operator=(const CMainMemoryBlock&) = delete;

    unsigned char* Get() const { return m_data.get(); }
    /// A new block of size bytes, contents undefined, in place of the old one. Throws
    /// std::bad_alloc and keeps the old one when there is no memory.
    void Allocate(EnBufferCategory category, std::uint64_t size);
    /// Takes data of size bytes in place of the old block.
    void Adopt(std::unique_ptr<unsigned char[]> data, EnBufferCategory category, std::uint64_t size);
    void Release();

private:
    std::unique_ptr<unsigned char[]> m_data;
    CBufferMemoryRecord m_record{BT_MAIN_MEMORY};
};

/// Main-memory storage of a vertex or index buffer: owns a block of element size × count
/// bytes (undefined until written) and records it under location 0. Not copied: it owns
/// its block.
template <class TKind>
class BRANNICK_API CMainMemoryBufferT : public TKind
{
public:
    CMainMemoryBufferT(const CMainMemoryBufferT&) = delete;
    CMainMemoryBufferT& operator=(const CMainMemoryBufferT&) = delete;

    EnBufferType GetType() const override { return BT_MAIN_MEMORY; }
    EnBufferUsage GetUsage() const override { return BU_DYNAMIC; }
    void* GetDataPtr() override { return m_block.Get(); }
    /// The kind's record followed by the data bytes.
    std::uint64_t GetSerializeSize() const override { return TKind::GetSerializeSize() + this->GetBufferSize(); }

protected:
    /// Empty, to receive a record; records nothing until it holds data.
    CMainMemoryBufferT() = default;
    template <class... TShape>
    explicit CMainMemoryBufferT(TShape... shape) : TKind(shape...)
    {
        m_block.Allocate(this->GetBufferCategory(), this->GetBufferSize());
    }

    void* LockImpl(std::uint64_t offset, std::uint64_t length, EnLockOptions options, bool wantContents) override;
    void UnlockImpl() override { }
    std::uint64_t SerializeImpl(unsigned char* out) override;
    /// Reads the record and the data bytes after it; the current block is given up only
    /// once the new one exists, so a failure (0) changes nothing.
    std::uint64_t DeserializeImpl(const unsigned char* in) override;
    /// Frees the block early and takes its bytes off.
    void ReleaseResource() { m_block.Release(); }

private:
    CMainMemoryBlock m_block;
};

/// Outside-memory storage: points at memory the caller owns and never frees it. The sized
/// storage records its size under location 1, so that the caller's memory is listed in the
/// memory table. Its record holds the kind's part only.
template <class TKind>
class BRANNICK_API CRefMemoryBufferT : public TKind
{
public:
    CRefMemoryBufferT(const CRefMemoryBufferT&) = delete;
    CRefMemoryBufferT& operator=(const CRefMemoryBufferT&) = delete;

    EnBufferType GetType() const override { return BT_REFERENCED_MEMORY; }
    EnBufferUsage GetUsage() const override { return BU_DYNAMIC; }
    void* GetDataPtr() override { return m_referenced; }
    /// The caller's memory, at least GetBufferSize() bytes; it must outlive its use here.
    void SetReferencedData(void* data) { m_referenced = data; }

protected:
    CRefMemoryBufferT() = default;
    template <class... TShape>
    explicit CRefMemoryBufferT(TShape... shape) : TKind(shape...)
    {
        m_record.Add(this->GetBufferCategory(), this->GetBufferSize());
    }

    /// Null while no memory is referenced.
    void* LockImpl(std::uint64_t offset, std::uint64_t length, EnLockOptions options, bool wantContents) override;
    void UnlockImpl() override { }
    /// Sets size and count; the referenced memory is unset, as it was sized for the old ones.
    std::uint64_t DeserializeImpl(const unsigned char* in) override;

private:
    void* m_referenced = nullptr;
    CBufferMemoryRecord m_record{BT_REFERENCED_MEMORY};
};

extern template class CMainMemoryBufferT<CVertexBuffer>;
extern template class CMainMemoryBufferT<CIndexBuffer>;
extern template class CRefMemoryBufferT<CVertexBuffer>;
extern template class CRefMemoryBufferT<CIndexBuffer>;

class BRANNICK_API CDefaultVertexBuffer final : public CMainMemoryBufferT<CVertexBuffer>
{
public:
    CDefaultVertexBuffer() = default;
    CDefaultVertexBuffer(std::uint64_t vertexSize, std::uint64_t vertexCount)
        : CMainMemoryBufferT(vertexSize, vertexCount)
    { }
};

class BRANNICK_API CDefaultIndexBuffer final : public CMainMemoryBufferT<CIndexBuffer>
{
public:
    CDefaultIndexBuffer() = default;
    CDefaultIndexBuffer(EnIndexBit indexBit, std::uint64_t indexCount) : CMainMemoryBufferT(indexBit, indexCount) { }
};

class BRANNICK_API CDefaultRefVertexBuffer final : public CRefMemoryBufferT<CVertexBuffer>
{
public:
    CDefaultRefVertexBuffer() = default;
    CDefaultRefVertexBuffer(std::uint64_t vertexSize, std::uint64_t vertexCount)
        : CRefMemoryBufferT(vertexSize, vertexCount)
    { }
};

/// Refuses locking: its data is read through GetDataPtr only.
class BRANNICK_API CDefaultRefIndexBuffer final : public CRefMemoryBufferT<CIndexBuffer>
{
public:
    CDefaultRefIndexBuffer() = default;
    CDefaultRefIndexBuffer(EnIndexBit indexBit, std::uint64_t indexCount) : CRefMemoryBufferT(indexBit, indexCount) { }

protected:
    /// Throws CErrorException.
    void* LockImpl(std::uint64_t offset, std::uint64_t length, EnLockOptions options, bool wantContents) override;
    /// Throws CErrorException.
    void UnlockImpl() override;
};

} // namespace kbe
