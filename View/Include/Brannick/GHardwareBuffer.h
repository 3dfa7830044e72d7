#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GPixelFormat.h>

#include <Orvell/CReferenced.h>

#include <cstdint>

namespace kbe {

/// Where a buffer's data lives.
enum EnBufferType : std::int32_t
{
    BT_MAIN_MEMORY = 0,
    BT_REFERENCED_MEMORY = 1, ///< memory the caller owns
    BT_GPU_MEMORY = 2, ///< made by the render-system backend
    BT_MEMORY_PAGER = 3,
};

enum EnBufferCategory : std::int32_t
{
    BC_VERTEX = 0,
    BC_INDEX = 1,
    BC_PIXEL = 2,
};

enum EnLockOptions : std::int32_t
{
    LO_READ_WRITE = 0,
    /// Write-discard: the caller rewrites the locked range, so its old contents need not
    /// survive. A storage may leave them unread, and one whose whole buffer is locked so may
    /// give it fresh memory (the OpenGL backend then makes new storage instead of waiting for
    /// draws that still read the old).
    LO_DISCARD = 1,
    LO_READ_ONLY = 2,
};

enum EnIndexBit : std::int32_t
{
    IB_NONE = 0, ///< no index width: the size is neither 2 nor 4 bytes
    IB_16BIT = 1,
    IB_32BIT = 2,
};

/// How often a buffer is rewritten, as bits handed to the backend unchanged. Main-memory and
/// outside-memory storages report BU_DYNAMIC, pager storages BU_STATIC; the engine's callers
/// mostly pass BU_STATIC_WRITE_ONLY.
enum EnBufferUsage : std::int32_t
{
    BU_STATIC = 1, ///< written once, drawn many times
    BU_DYNAMIC = 2, ///< rewritten often
    BU_WRITE_ONLY = 4, ///< never read back
    BU_STATIC_WRITE_ONLY = BU_STATIC | BU_WRITE_ONLY
};

/// A block of equally sized elements (vertices, indices or pixels) that the draw path reads.
/// Made only by CHardwareBufferManager; held through CRefPtr.
///
/// Threads: a buffer belongs to one thread at a time (the frame thread, the thread building
/// the geometry or the render worker reading it); the locked flag is a plain field.
///
/// Byte ranges are checked: a range that does not lie inside the buffer is refused with
/// "Hardware buffer range is out of bounds." at LL_INVALID_ARGUMENT, and a null source or
/// destination with bytes to copy with "Hardware buffer data pointer is null." at
/// LL_INVALID_ARGUMENT; nothing is locked or copied then.
class BRANNICK_API CHardwareBuffer : public CReferenced
{
public:
    CHardwareBuffer() = default;
    /// Throws CErrorException when a value does not fit the 32-bit fields (and the record).
    CHardwareBuffer(std::uint64_t elementSize, std::uint64_t elementCount);
    CHardwareBuffer(const CHardwareBuffer&) = default;
    CHardwareBuffer& operator=(const CHardwareBuffer&) = default;
    ~CHardwareBuffer() override;

    std::uint64_t GetElementSize() const { return m_elementSize; }
    std::uint64_t GetElementNum() const { return m_elementCount; }
    /// Element size times count, in 64 bits.
    std::uint64_t GetBufferSize() const { return std::uint64_t(m_elementSize) * m_elementCount; }
    bool IsLocked() const { return m_locked; }

    virtual EnBufferType GetType() const = 0;
    virtual EnBufferUsage GetUsage() const = 0;
    virtual EnBufferCategory GetBufferCategory() const = 0;
    /// The data without a lock. For pager buffers the pointer stays valid until the buffer
    /// is next locked, unlocked, written or destroyed.
    virtual void* GetDataPtr() = 0;
    virtual bool HasShadowBuffer() const { return false; }
    virtual std::uint64_t GetSerializeSize() const { return 8; }
    virtual void SetPriority(int) { }

    /// Null, with "Hardware buffer is already locked." at LL_FAILED_OPERATION, when the buffer is locked;
    /// otherwise the storage's answer, and the buffer is locked (also when that answer is
    /// null) unless the storage throws. wantContents asks for the current contents; false
    /// announces that the caller rewrites the range.
    void* Lock(std::uint64_t offset, std::uint64_t length, EnLockOptions options, bool wantContents);
    void* Lock(EnLockOptions options, bool wantContents) { return Lock(0, GetBufferSize(), options, wantContents); }
    void Unlock();

    /// The read, write and copy operations lock, copy and unlock. A buffer they find locked
    /// is left as it is; nothing is copied or counted then. Writes are counted for the
    /// write-finished notification.
    void ReadData(std::uint64_t offset, std::uint64_t length, void* destination);
    /// Rewrites the whole buffer.
    void WriteData(const void* source);
    void WriteData(std::uint64_t offset, std::uint64_t length, const void* source, bool discard);
    /// Copies the first min(size, other's size) bytes of other.
    void CopyData(CHardwareBuffer& other);
    void CopyData(CHardwareBuffer& other, std::uint64_t sourceOffset, std::uint64_t destinationOffset,
                  std::uint64_t length, bool discard);

    /// Writes the record when out is not null; answers its size in either case.
    std::uint64_t Serialize(void* out);
    /// Reads a record; false when in is null or the storage reads no record.
    bool Deserialize(const void* in);
    /// Category << 16 | location type, for CHardwareBufferManager::CreateHardwareBuffer.
    int GetBufferSerializeHandle() const { return int(GetBufferCategory()) << 16 | int(GetType()); }

protected:
    virtual void* LockImpl(std::uint64_t offset, std::uint64_t length, EnLockOptions options, bool wantContents) = 0;
    virtual void UnlockImpl() = 0;
    /// Writes the record at out; answers the bytes written.
    virtual std::uint64_t SerializeImpl(unsigned char* out);
    /// Reads the record at in; answers the bytes read, 0 when no record was read.
    virtual std::uint64_t DeserializeImpl(const unsigned char* in);
    /// Called once every byte of the buffer has been written, when the notification is on.
    virtual void WriteFinished() { }

    void SetElemSize(std::uint64_t size);
    void SetElemNum(std::uint64_t count);
    void SetWriteFinishedNotification(bool on) { m_notifyWriteFinished = on; }
    /// The next counted write, of any length, completes the buffer: for a storage whose
    /// data is already whole when the caller rewrites part of it.
    void CompleteAtNextCountedWrite() { m_bytesStillToWrite = 0; }
    /// Element size times count held by a record that starts at in.
    static std::uint64_t RecordBufferSize(const unsigned char* in);

private:
    struct CAccess
    {
        void* data = nullptr;
        bool locked = false; ///< this call locked the buffer
    };
    CAccess LockForAccess(std::uint64_t offset, std::uint64_t length, EnLockOptions options, bool wantContents);
    void CountWrite(std::uint64_t bytes);

    // The flags together beside the reference count, so that a buffer (one or more per
    // renderable) carries no padding.
    bool m_notifyWriteFinished = false;
    bool m_locked = false;
    std::uint32_t m_elementSize = 0;
    std::uint32_t m_elementCount = 0;
    std::uint64_t m_bytesStillToWrite = 0;
};

class BRANNICK_API CVertexBuffer : public CHardwareBuffer
{
public:
    CVertexBuffer() = default;
    CVertexBuffer(std::uint64_t vertexSize, std::uint64_t vertexCount) : CHardwareBuffer(vertexSize, vertexCount) { }

    EnBufferCategory GetBufferCategory() const final { return BC_VERTEX; }
    std::uint64_t GetSerializeSize() const override { return 12; }

    /// 0 for per-vertex data.
    std::uint32_t GetInstanceDataStepRate() const { return m_instanceDataStepRate; }
    void SetInstanceDataStepRate(std::uint32_t rate) { m_instanceDataStepRate = rate; }
    bool GetIsInstanceData() const { return m_instanceDataStepRate != 0; }

protected:
    std::uint64_t SerializeImpl(unsigned char* out) override;
    std::uint64_t DeserializeImpl(const unsigned char* in) override;

private:
    std::uint32_t m_instanceDataStepRate = 0;
};

class BRANNICK_API CIndexBuffer : public CHardwareBuffer
{
public:
    CIndexBuffer() = default;
    /// A width other than 16 or 32 bits gives element size 0.
    CIndexBuffer(EnIndexBit indexBit, std::uint64_t indexCount)
        : CHardwareBuffer(ToSize(indexBit), indexCount), m_indexBit(indexBit)
    { }

    EnBufferCategory GetBufferCategory() const final { return BC_INDEX; }
    std::uint64_t GetSerializeSize() const override { return 9; }
    EnIndexBit GetIndexBit() const { return m_indexBit; }

    static std::uint64_t ToSize(EnIndexBit indexBit);
    static EnIndexBit ToIndexBit(std::uint64_t size);

protected:
    std::uint64_t SerializeImpl(unsigned char* out) override;
    std::uint64_t DeserializeImpl(const unsigned char* in) override;

private:
    EnIndexBit m_indexBit = IB_NONE;
};

/// Pixel buffers are made by the backend, which implements the storage.
class BRANNICK_API CPixelBuffer : public CHardwareBuffer
{
public:
    CPixelBuffer() = default;
    /// Element size: the format's bytes per pixel; element count: width × height.
    CPixelBuffer(std::uint64_t width, std::uint64_t height, EnPixelFormat format);

    EnBufferCategory GetBufferCategory() const final { return BC_PIXEL; }
    std::uint64_t GetSerializeSize() const override { return 17; }
    std::uint32_t GetWidth() const { return m_width; }
    std::uint32_t GetHeight() const { return m_height; }
    EnPixelFormat GetFormat() const { return m_format; }

    /// Base bodies store the new width and height, or format, and leave element size and
    /// count alone; a backend overrides them and calls the base body.
    virtual void ResetSize(std::uint32_t width, std::uint32_t height) = 0;
    virtual void ResetFormat(EnPixelFormat format) = 0;

protected:
    std::uint64_t SerializeImpl(unsigned char* out) override;
    std::uint64_t DeserializeImpl(const unsigned char* in) override;
    void SetWidth(std::uint32_t width) { m_width = width; }
    void SetHeight(std::uint32_t height) { m_height = height; }
    void SetFormat(EnPixelFormat format) { m_format = format; }

private:
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    EnPixelFormat m_format = PF_UNKNOWN;
};

} // namespace kbe
