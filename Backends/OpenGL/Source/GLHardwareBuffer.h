#pragma once

#include "GLContext.h"

#include <Brannick/GHardwareBuffer.h>

#include <GL/gl.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace kbe {

class CGLHardwareBufferManager;

/// The manager a GPU buffer reports its memory to, or null once the manager has gone; the
/// manager clears it when it is destroyed, so that buffers its host still holds stay safe.
using CGLBufferManagerLink = std::shared_ptr<CGLHardwareBufferManager*>;

/// The OpenGL side of a GPU buffer: a buffer object of the resource context's share group,
/// so every device's context draws from it, with an optional main-memory shadow copy that
/// locks and reads use instead of the GPU. Without a shadow a lock works on a staging copy
/// of the locked range (read from the GPU when the caller wants the contents), which the
/// unlock writes back unless the lock was read-only. Each operation runs in the calling
/// thread's context when it belongs to the share group, else in the resource context.
/// Frame thread (or the thread building geometry), one at a time.
class CGLBufferStorage
{
public:
    /// Throws CErrorException when the driver refuses the buffer.
    CGLBufferStorage(std::shared_ptr<const CGLContext> context, CGLBufferManagerLink manager, EnBufferCategory category,
                     EnBufferUsage usage, bool shadow, std::uint64_t size);
    ~CGLBufferStorage();
    CGLBufferStorage(const CGLBufferStorage&) = delete;
    CGLBufferStorage& operator=(const CGLBufferStorage&) = delete;

    GLuint Name() const { return m_name; }
    /// Counts the buffer objects made so far, in any context: a name seen before a change of
    /// the count may since name another object (a deleted buffer gives its name up).
    static std::uint64_t Generation() { return s_generation.load(std::memory_order_acquire); }
    EnBufferUsage Usage() const { return m_usage; }
    bool HasShadow() const { return m_shadow; }
    /// The shadow copy, or null without one.
    unsigned char* Shadow() const { return m_copy.get(); }

    /// Storage of size bytes in place of the old (contents undefined), filled from data when
    /// given. False, with the reason logged and nothing changed, when the driver refuses.
    bool Reallocate(std::uint64_t size, const void* data);
    void* Lock(std::uint64_t offset, std::uint64_t length, EnLockOptions options, bool wantContents);
    void Unlock();
    /// Copies length bytes from offset to destination, from the shadow when there is one.
    void Read(std::uint64_t offset, std::uint64_t length, void* destination) const;

private:
    /// Reallocate's work: empty on success, else why the driver refused.
    std::wstring Allocate(std::uint64_t size, const void* data);
    /// Counts the buffer with its bytes in the manager's records, or takes it off.
    void Record(bool add);

    static inline std::atomic<std::uint64_t> s_generation{0};

    std::shared_ptr<const CGLContext> m_context;
    CGLBufferManagerLink m_manager;
    const EnBufferCategory m_category;
    const EnBufferUsage m_usage;
    const bool m_shadow;
    GLuint m_name = 0;
    std::uint64_t m_size = 0;
    std::unique_ptr<unsigned char[]> m_copy; // the shadow, when there is one
    std::unique_ptr<unsigned char[]> m_staging; // the locked range, while locked without a shadow
    std::uint64_t m_lockOffset = 0;
    std::uint64_t m_lockLength = 0;
    bool m_lockWrites = false;
    bool m_lockDiscards = false;
    bool m_recorded = false;
};

/// A GPU buffer of one kind (vertex, index or pixel). Its record is the kind's followed by
/// the data bytes, so that a saved GPU buffer comes back whole. GetDataPtr answers the
/// shadow, or null without one. It may outlive its manager (it then reports nothing).
template <class TKind>
class CGLHardwareBuffer : public TKind
{
public:
    /// Throws CErrorException when the driver refuses the buffer.
    template <class... TShape>
    CGLHardwareBuffer(std::shared_ptr<const CGLContext> context, CGLBufferManagerLink manager, EnBufferUsage usage,
                      bool shadow, TShape... shape)
        : TKind(shape...), m_storage(std::move(context), std::move(manager), this->GetBufferCategory(), usage, shadow,
                                     this->GetBufferSize())
    { }

    EnBufferType GetType() const override { return BT_GPU_MEMORY; }
    EnBufferUsage GetUsage() const override { return m_storage.Usage(); }
    void* GetDataPtr() override { return m_storage.Shadow(); }
    bool HasShadowBuffer() const override { return m_storage.HasShadow(); }
    std::uint64_t GetSerializeSize() const override { return TKind::GetSerializeSize() + this->GetBufferSize(); }

    GLuint Name() const { return m_storage.Name(); }

protected:
    void* LockImpl(std::uint64_t offset, std::uint64_t length, EnLockOptions options, bool wantContents) override
    {
        return m_storage.Lock(offset, length, options, wantContents);
    }
    void UnlockImpl() override { m_storage.Unlock(); }
    std::uint64_t SerializeImpl(unsigned char* out) override
    {
        const std::uint64_t n = TKind::SerializeImpl(out);
        m_storage.Read(0, this->GetBufferSize(), out + n);
        return n + this->GetBufferSize();
    }
    /// Reads the record and the data bytes after it; a buffer the driver refuses leaves
    /// everything as it was (0).
    std::uint64_t DeserializeImpl(const unsigned char* in) override
    {
        const std::uint64_t size = this->RecordBufferSize(in);
        if (!m_storage.Reallocate(size, in + TKind::GetSerializeSize()))
            return 0;
        return TKind::DeserializeImpl(in) + size;
    }

    CGLBufferStorage& Storage() { return m_storage; }

private:
    CGLBufferStorage m_storage;
};

using CGLVertexBuffer = CGLHardwareBuffer<CVertexBuffer>;
using CGLIndexBuffer = CGLHardwareBuffer<CIndexBuffer>;

/// A GPU pixel buffer. A new size or format gives it new storage of width × height pixels
/// of the format (contents undefined); when the driver refuses, nothing changes.
class CGLPixelBuffer final : public CGLHardwareBuffer<CPixelBuffer>
{
public:
    using CGLHardwareBuffer::CGLHardwareBuffer;

    void ResetSize(std::uint32_t width, std::uint32_t height) override;
    void ResetFormat(EnPixelFormat format) override;
};

} // namespace kbe
