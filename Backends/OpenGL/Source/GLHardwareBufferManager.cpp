/*
 * Makes the vertex, index and pixel buffers of the OpenGL backend and keeps the memory records for
 * them. The create methods choose the buffer class and pass the shape on to Make, which turns a
 * driver's refusal into a logged message and an empty pointer. Each buffer is given the shared
 * link m_self, which leads back to this manager until the destructor clears it.
 */
#include "GLHardwareBufferManager.h"

#include "GLError.h"

#include <Orvell/CErrorException.h>

#include <string>

namespace kbe {
namespace {

using CRecord = CHardwareBufferManager::CBufferMemoryLogger;

// One buffer more (or less) with its bytes in the given field.
void Count(CRecord& record, std::uint64_t bytes, bool add, std::uint64_t CRecord::*field = &CRecord::mainMemoryBytes)
{
    record.count = add ? record.count + 1 : record.count - 1;
    record.*field = add ? record.*field + bytes : record.*field - bytes;
}

bool IsGpuLocation(EnBufferType type)
{
    if (type == BT_GPU_MEMORY)
        return true;
    // The engine's own message for a location nobody keeps buffers in.
    LogGLFailure(L"Unknown Buffer Location Type: " + std::to_wstring(int(type)));
    return false;
}

} // namespace

CGLHardwareBufferManager::CGLHardwareBufferManager(std::shared_ptr<const CGLContext> context)
    : m_context(std::move(context)), m_self(std::make_shared<CGLHardwareBufferManager*>(this))
{ }

// The buffers' links share one cell with m_self, so clearing it here reaches each buffer that
// outlives the manager.
CGLHardwareBufferManager::~CGLHardwareBufferManager()
{
    *m_self = nullptr;
}

void CGLHardwareBufferManager::AddVertexBufferMemory(EnBufferType location, std::uint64_t bytes)
{
    Count(GetVertexBufferMemory().at(location), bytes, true);
}

void CGLHardwareBufferManager::RemoveVertexBufferMemory(EnBufferType location, std::uint64_t bytes)
{
    Count(GetVertexBufferMemory().at(location), bytes, false);
}

void CGLHardwareBufferManager::AddIndexBufferMemory(EnBufferType location, std::uint64_t bytes)
{
    Count(GetIndexBufferMemory().at(location), bytes, true);
}

void CGLHardwareBufferManager::RemoveIndexBufferMemory(EnBufferType location, std::uint64_t bytes)
{
    Count(GetIndexBufferMemory().at(location), bytes, false);
}

// The buffer is counted once, in the Count call; the GPU bytes are then added without a second
// count. A vertex buffer of 1000 bytes with a shadow raises count by 1 and both byte fields by
// 1000. A remove must pass the same byte numbers as its add, or the record drifts.
void CGLHardwareBufferManager::RecordGpuBuffer(EnBufferCategory category, std::uint64_t gpuBytes,
                                               std::uint64_t mainBytes, bool add)
{
    CRecord& record = category == BC_VERTEX ? GetVertexBufferMemory().at(BT_GPU_MEMORY)
        : category == BC_INDEX              ? GetIndexBufferMemory().at(BT_GPU_MEMORY)
                                            : GetPixelBufferMemory().at(0);
    Count(record, mainBytes, add);
    record.gpuMemoryBytes = add ? record.gpuMemoryBytes + gpuBytes : record.gpuMemoryBytes - gpuBytes;
}

template <class TBuffer, class TOut, class... TShape>
void CGLHardwareBufferManager::Make(CRefPtr<TOut>& out, EnBufferUsage usage, bool shadow, TShape... shape)
{
    // Buffer constructors report a refusal by throwing, and the create methods answer it with an
    // empty pointer. Exceptions of other types pass through to the caller.
    try {
        out = new TBuffer(m_context, m_self, usage, shadow, shape...);
    } catch (const CErrorException& refused) {
        LogGLFailure(refused.GetErrorMessage());
        out = nullptr;
    }
}

void CGLHardwareBufferManager::CreateVertexBufferImpl(CRefPtr<CVertexBuffer>& out, std::uint64_t vertexSize,
                                                      std::uint64_t vertexCount, EnBufferUsage usage, EnBufferType type,
                                                      bool shadow)
{
    // For another location out keeps whatever the caller had in it, since Make is what assigns it.
    if (IsGpuLocation(type))
        Make<CGLVertexBuffer>(out, usage, shadow, vertexSize, vertexCount);
}

void CGLHardwareBufferManager::CreateIndexBufferImpl(CRefPtr<CIndexBuffer>& out, EnIndexBit indexBit,
                                                     std::uint64_t indexCount, EnBufferUsage usage, EnBufferType type,
                                                     bool shadow)
{
    if (IsGpuLocation(type))
        Make<CGLIndexBuffer>(out, usage, shadow, indexBit, indexCount);
}

void CGLHardwareBufferManager::CreatePixelBufferImpl(CRefPtr<CPixelBuffer>& out, std::uint64_t width,
                                                     std::uint64_t height, EnPixelFormat format, EnBufferUsage usage,
                                                     bool shadow)
{
    Make<CGLPixelBuffer>(out, usage, shadow, width, height, format);
}

void CGLHardwareBufferManager::CreateHardwareBufferImpl(CRefPtr<CHardwareBuffer>& out, EnBufferCategory category)
{
    // No shape is passed, so the kind's default one applies; reading a record later gives the
    // buffer storage of the recorded size through DeserializeImpl.
    const EnBufferUsage usage = BU_STATIC_WRITE_ONLY;
    switch (category) {
    case BC_VERTEX:
        Make<CGLVertexBuffer>(out, usage, false);
        return;
    case BC_INDEX:
        Make<CGLIndexBuffer>(out, usage, false);
        return;
    case BC_PIXEL:
        Make<CGLPixelBuffer>(out, usage, false);
        return;
    }
    // Reached for a value outside the three categories; out is left untouched.
    LogGLFailure(L"Unknown Buffer Category: " + std::to_wstring(int(category)));
}

} // namespace kbe
