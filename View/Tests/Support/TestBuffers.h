#pragma once

// Buffers of the recording backend: GPU buffer kinds over plain memory, and the buffer
// manager that keeps the memory records as the engine expects and logs what it makes.

#include "Support/CallLog.h"

#include <Brannick/GHardwareBufferManager.h>

#include <cstdint>
#include <vector>

namespace kbe::test {

class CTestHardwareBufferManager;

/// A "GPU" buffer: its data is a block of main memory, counted as GPU bytes of the GPU
/// record while it lives. LockImpl and UnlockImpl are logged. It must not outlive its
/// manager.
template <class TKind>
class CTestGpuBuffer : public TKind
{
public:
    template <class... TShape>
    CTestGpuBuffer(CTestHardwareBufferManager& manager, EnBufferType location, EnBufferUsage usage, bool shadow,
                   TShape... shape);
    ~CTestGpuBuffer() override;

    EnBufferType GetType() const override { return m_location; }
    EnBufferUsage GetUsage() const override { return m_usage; }
    void* GetDataPtr() override { return m_data.data(); }
    bool HasShadowBuffer() const override { return m_shadow; }

protected:
    void* LockImpl(std::uint64_t offset, std::uint64_t length, EnLockOptions options, bool wantContents) override;
    void UnlockImpl() override;
    /// Resizes the memory to the record's size.
    std::uint64_t DeserializeImpl(const unsigned char* in) override;

private:
    CTestHardwareBufferManager& m_manager;
    EnBufferType m_location;
    EnBufferUsage m_usage;
    bool m_shadow;
    std::vector<unsigned char> m_data;
};

using CTestVertexBuffer = CTestGpuBuffer<CVertexBuffer>;
using CTestIndexBuffer = CTestGpuBuffer<CIndexBuffer>;

class CTestPixelBuffer final : public CTestGpuBuffer<CPixelBuffer>
{
public:
    using CTestGpuBuffer::CTestGpuBuffer;
    void ResetSize(std::uint32_t width, std::uint32_t height) override;
    void ResetFormat(EnPixelFormat format) override;
};

/// The recording backend's buffer manager. Memory records follow the engine's contract:
/// an add counts one more buffer and its bytes as main-memory bytes of the location, a
/// remove undoes it; the GPU buffers it makes fill the GPU bytes of the GPU record.
class CTestHardwareBufferManager final : public CHardwareBufferManager
{
public:
    explicit CTestHardwareBufferManager(CCallLog& log) : m_log(log) { }

    void AddVertexBufferMemory(EnBufferType location, std::uint64_t bytes) override;
    void RemoveVertexBufferMemory(EnBufferType location, std::uint64_t bytes) override;
    void AddIndexBufferMemory(EnBufferType location, std::uint64_t bytes) override;
    void RemoveIndexBufferMemory(EnBufferType location, std::uint64_t bytes) override;

    CBufferMemoryLogger& VertexRecord(EnBufferType location) { return GetVertexBufferMemory().at(location); }
    CBufferMemoryLogger& IndexRecord(EnBufferType location) { return GetIndexBufferMemory().at(location); }
    CBufferMemoryLogger& PixelRecord() { return GetPixelBufferMemory().at(0); }

    /// For the GPU buffers: counts one buffer of the category with its GPU bytes, or undoes it.
    void RecordGpuMemory(EnBufferCategory category, std::uint64_t bytes, bool add);
    CCallLog& Log() { return m_log; }

    using CHardwareBufferManager::CreateDefaultIndexBuffer;
    using CHardwareBufferManager::CreateDefaultVertexBuffer;

protected:
    void CreateVertexBufferImpl(CRefPtr<CVertexBuffer>& out, std::uint64_t vertexSize, std::uint64_t vertexCount,
                                EnBufferUsage usage, EnBufferType type, bool shadow) override;
    void CreateIndexBufferImpl(CRefPtr<CIndexBuffer>& out, EnIndexBit indexBit, std::uint64_t indexCount,
                               EnBufferUsage usage, EnBufferType type, bool shadow) override;
    void CreatePixelBufferImpl(CRefPtr<CPixelBuffer>& out, std::uint64_t width, std::uint64_t height,
                               EnPixelFormat format, EnBufferUsage usage, bool flag) override;
    void CreateHardwareBufferImpl(CRefPtr<CHardwareBuffer>& out, EnBufferCategory category) override;

private:
    CCallLog& m_log;
};

template <class TKind>
template <class... TShape>
CTestGpuBuffer<TKind>::CTestGpuBuffer(CTestHardwareBufferManager& manager, EnBufferType location, EnBufferUsage usage,
                                      bool shadow, TShape... shape)
    : TKind(shape...), m_manager(manager), m_location(location), m_usage(usage), m_shadow(shadow),
      m_data(this->GetBufferSize())
{
    m_manager.RecordGpuMemory(this->GetBufferCategory(), this->GetBufferSize(), true);
}

template <class TKind>
CTestGpuBuffer<TKind>::~CTestGpuBuffer()
{
    m_manager.RecordGpuMemory(this->GetBufferCategory(), m_data.size(), false);
}

template <class TKind>
void* CTestGpuBuffer<TKind>::LockImpl(std::uint64_t offset, std::uint64_t length, EnLockOptions options,
                                      bool wantContents)
{
    m_manager.Log().Add(Call("LockImpl", offset, length, int(options), wantContents));
    return m_data.data() + offset;
}

template <class TKind>
void CTestGpuBuffer<TKind>::UnlockImpl()
{
    m_manager.Log().Add("UnlockImpl()");
}

template <class TKind>
std::uint64_t CTestGpuBuffer<TKind>::DeserializeImpl(const unsigned char* in)
{
    const std::uint64_t n = TKind::DeserializeImpl(in);
    m_manager.RecordGpuMemory(this->GetBufferCategory(), m_data.size(), false);
    m_data.assign(this->GetBufferSize(), 0);
    m_manager.RecordGpuMemory(this->GetBufferCategory(), m_data.size(), true);
    return n;
}

} // namespace kbe::test
