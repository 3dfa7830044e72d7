/*
 * Keeps the memory records of the recording buffer manager and makes its buffers. The Add and
 * Remove methods post to the main-memory bytes of a location's record; RecordGpuMemory, which the
 * buffers call when they are built, destroyed or deserialized, posts to the GPU bytes. Both go
 * through Record. The create methods log their arguments and put a new buffer in out, but leave
 * the records alone, since each buffer counts itself.
 */
#include "Support/TestBuffers.h"

namespace kbe::test {

namespace {
using CRecord = CHardwareBufferManager::CBufferMemoryLogger;

// One buffer more (or less) with its bytes in the given field.
void Record(CRecord& record, std::uint64_t bytes, bool add, std::uint64_t CRecord::*field = &CRecord::mainMemoryBytes)
{
    // A remove has to repeat the bytes of its add, as nothing is checked here: 64 added and 64
    // removed restores the old total, while 65 removed from a total of 64 wraps the unsigned field
    // round to a huge number.
    record.count = add ? record.count + 1 : record.count - 1;
    record.*field = add ? record.*field + bytes : record.*field - bytes;
}
} // namespace

void CTestPixelBuffer::ResetSize(std::uint32_t width, std::uint32_t height)
{
    CPixelBuffer::ResetSize(width, height);
}

void CTestPixelBuffer::ResetFormat(EnPixelFormat format)
{
    CPixelBuffer::ResetFormat(format);
}

void CTestHardwareBufferManager::AddVertexBufferMemory(EnBufferType location, std::uint64_t bytes)
{
    Record(GetVertexBufferMemory().at(location), bytes, true);
}

void CTestHardwareBufferManager::RemoveVertexBufferMemory(EnBufferType location, std::uint64_t bytes)
{
    Record(GetVertexBufferMemory().at(location), bytes, false);
}

void CTestHardwareBufferManager::AddIndexBufferMemory(EnBufferType location, std::uint64_t bytes)
{
    Record(GetIndexBufferMemory().at(location), bytes, true);
}

void CTestHardwareBufferManager::RemoveIndexBufferMemory(EnBufferType location, std::uint64_t bytes)
{
    Record(GetIndexBufferMemory().at(location), bytes, false);
}

void CTestHardwareBufferManager::RecordGpuMemory(EnBufferCategory category, std::uint64_t bytes, bool add)
{
    // Vertex and index buffers have a record for each location and use the GPU one; any other
    // category falls through to the pixel record at 0.
    CBufferMemoryLogger& record = category == BC_VERTEX ? GetVertexBufferMemory().at(BT_GPU_MEMORY)
        : category == BC_INDEX                          ? GetIndexBufferMemory().at(BT_GPU_MEMORY)
                                                        : GetPixelBufferMemory().at(0);
    // The field must be named, because Record posts to the main-memory bytes by default.
    Record(record, bytes, add, &CRecord::gpuMemoryBytes);
}

void CTestHardwareBufferManager::CreateVertexBufferImpl(CRefPtr<CVertexBuffer>& out, std::uint64_t vertexSize,
                                                        std::uint64_t vertexCount, EnBufferUsage usage,
                                                        EnBufferType type, bool shadow)
{
    m_log.Add(Call("CreateVertexBufferImpl", vertexSize, vertexCount, int(usage), int(type), shadow));
    // The size and count go on to the CVertexBuffer constructor, and the memory block is then
    // allocated from the buffer size that the base reports.
    out = new CTestVertexBuffer(*this, type, usage, shadow, vertexSize, vertexCount);
}

void CTestHardwareBufferManager::CreateIndexBufferImpl(CRefPtr<CIndexBuffer>& out, EnIndexBit indexBit,
                                                       std::uint64_t indexCount, EnBufferUsage usage, EnBufferType type,
                                                       bool shadow)
{
    m_log.Add(Call("CreateIndexBufferImpl", int(indexBit), indexCount, int(usage), int(type), shadow));
    out = new CTestIndexBuffer(*this, type, usage, shadow, indexBit, indexCount);
}

void CTestHardwareBufferManager::CreatePixelBufferImpl(CRefPtr<CPixelBuffer>& out, std::uint64_t width,
                                                       std::uint64_t height, EnPixelFormat format, EnBufferUsage usage,
                                                       bool flag)
{
    m_log.Add(Call("CreatePixelBufferImpl", width, height, int(format), int(usage), flag));
    // The location is fixed to GPU memory and there is no shadow buffer; flag reaches the log but
    // not the buffer.
    out = new CTestPixelBuffer(*this, BT_GPU_MEMORY, usage, false, width, height, format);
}

void CTestHardwareBufferManager::CreateHardwareBufferImpl(CRefPtr<CHardwareBuffer>& out, EnBufferCategory category)
{
    m_log.Add(Call("CreateHardwareBufferImpl", int(category)));
    const EnBufferUsage usage = BU_STATIC_WRITE_ONLY;
    // No shape is passed, so these buffers start from the default constructor of their kind;
    // DeserializeImpl later resizes the memory and corrects the record. A value outside the three
    // categories leaves out as it was.
    switch (category) {
    case BC_VERTEX:
        out = new CTestVertexBuffer(*this, BT_GPU_MEMORY, usage, false);
        return;
    case BC_INDEX:
        out = new CTestIndexBuffer(*this, BT_GPU_MEMORY, usage, false);
        return;
    case BC_PIXEL:
        out = new CTestPixelBuffer(*this, BT_GPU_MEMORY, usage, false);
        return;
    }
}

} // namespace kbe::test
