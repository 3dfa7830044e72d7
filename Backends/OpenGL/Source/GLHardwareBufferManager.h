#pragma once

#include "GLContext.h"
#include "GLHardwareBuffer.h"

#include <Brannick/GHardwareBufferManager.h>

#include <memory>

namespace kbe {

/// The OpenGL backend's buffer manager: makes GPU buffers (location 2) in the resource
/// context's share group and keeps the memory records. An add counts one more buffer and
/// its bytes as main-memory bytes of the location, a remove undoes it; every GPU buffer
/// counts its bytes as GPU bytes of location 2 (of the pixel record for pixel buffers), and
/// the bytes of its shadow copy as main-memory bytes there. Owned by the factory; frame
/// thread and geometry-building code, one at a time.
class CGLHardwareBufferManager final : public CHardwareBufferManager
{
public:
    explicit CGLHardwareBufferManager(std::shared_ptr<const CGLContext> context);
    ~CGLHardwareBufferManager() override;

    void AddVertexBufferMemory(EnBufferType location, std::uint64_t bytes) override;
    void RemoveVertexBufferMemory(EnBufferType location, std::uint64_t bytes) override;
    void AddIndexBufferMemory(EnBufferType location, std::uint64_t bytes) override;
    void RemoveIndexBufferMemory(EnBufferType location, std::uint64_t bytes) override;

    /// One GPU buffer of the category more (add) or less, with its GPU and main-memory bytes.
    void RecordGpuBuffer(EnBufferCategory category, std::uint64_t gpuBytes, std::uint64_t mainBytes, bool add);

protected:
    /// Location 2 only: any other is logged as an unknown location and answers nothing.
    void CreateVertexBufferImpl(CRefPtr<CVertexBuffer>& out, std::uint64_t vertexSize, std::uint64_t vertexCount,
                                EnBufferUsage usage, EnBufferType type, bool shadow) override;
    void CreateIndexBufferImpl(CRefPtr<CIndexBuffer>& out, EnIndexBit indexBit, std::uint64_t indexCount,
                               EnBufferUsage usage, EnBufferType type, bool shadow) override;
    /// The flag asks for a shadow copy, as for the other kinds.
    void CreatePixelBufferImpl(CRefPtr<CPixelBuffer>& out, std::uint64_t width, std::uint64_t height,
                               EnPixelFormat format, EnBufferUsage usage, bool shadow) override;
    /// An empty GPU buffer of the category (BU_STATIC_WRITE_ONLY, no shadow) to read a record into.
    void CreateHardwareBufferImpl(CRefPtr<CHardwareBuffer>& out, EnBufferCategory category) override;

private:
    /// A new buffer, or empty with the reason logged when the driver refuses it.
    template <class TBuffer, class TOut, class... TShape>
    void Make(CRefPtr<TOut>& out, EnBufferUsage usage, bool shadow, TShape... shape);

    std::shared_ptr<const CGLContext> m_context;
    CGLBufferManagerLink m_self;
};

} // namespace kbe
