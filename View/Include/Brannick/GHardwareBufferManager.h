#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GHardwareBuffer.h>

#include <Orvell/CRefPtr.h>

#include <cstdint>
#include <ostream>
#include <vector>

namespace kbe {

/// The one place where vertex, index and pixel buffers are made. For vertex and index
/// buffers it decides where the data lives (GPU memory, main memory, caller-owned memory or
/// the pager), holds the GPU-buffer switch and budget and the pager settings it passes to
/// the chunk pool, and keeps the memory records the storages report to.
///
/// Ownership: the backend derives from this class, implements the abstract operations and
/// owns the object; the engine never creates or deletes it. Threads: the frame thread and
/// geometry-building code; no locks. With pager mode it must be built after InitlizePager.
class BRANNICK_API CHardwareBufferManager
{
public:
    /// One kind of buffer at one location.
    struct CBufferMemoryLogger
    {
        std::uint64_t count = 0;
        std::uint64_t mainMemoryBytes = 0;
        std::uint64_t gpuMemoryBytes = 0;
    };
    using BufferMemoryList = std::vector<CBufferMemoryLogger>;

    /// The selected backend's manager, asked on every call. Throws CErrorException when no
    /// backend is registered for the selected render system.
    static CHardwareBufferManager& GetInstance();
    /// The same, or null when there is no backend.
    static CHardwareBufferManager* GetInstancePtr();

    CHardwareBufferManager(const CHardwareBufferManager&) = delete;
    CHardwareBufferManager& operator=(const CHardwareBufferManager&) = delete;

    /// Memory records: an add counts one more buffer and its bytes under the location, a
    /// remove undoes one add with the same bytes. Storages call each pair with equal values.
    virtual void AddVertexBufferMemory(EnBufferType location, std::uint64_t bytes) = 0;
    virtual void RemoveVertexBufferMemory(EnBufferType location, std::uint64_t bytes) = 0;
    virtual void AddIndexBufferMemory(EnBufferType location, std::uint64_t bytes) = 0;
    virtual void RemoveIndexBufferMemory(EnBufferType location, std::uint64_t bytes) = 0;
    virtual ~CHardwareBufferManager();

    /// Where the data goes, for a requested type t: t = 2 stays in GPU memory (made by the
    /// backend) while GPU buffers are on and the budget is not spent or not enforced, and
    /// for index buffers also once it is spent, except on render system 1. Otherwise, and
    /// for t = 0, the pager when it is enabled, else main memory. t = 1 and t = 3 are kept
    /// as asked; t of 4 or more goes to the backend unchanged. Empty on failure.
    CRefPtr<CVertexBuffer> CreateVertexBuffer(std::uint64_t vertexSize, std::uint64_t vertexCount, EnBufferUsage usage,
                                              EnBufferType type, bool shadow);
    CRefPtr<CIndexBuffer> CreateIndexBuffer(EnIndexBit indexBit, std::uint64_t indexCount, EnBufferUsage usage,
                                            EnBufferType type, bool shadow);
    /// Always made by the backend.
    CRefPtr<CPixelBuffer> CreatePixelBuffer(std::uint64_t width, std::uint64_t height, EnPixelFormat format,
                                            EnBufferUsage usage, bool flag);
    /// An empty buffer of the kind and location a record handle names, for Deserialize.
    CRefPtr<CHardwareBuffer> CreateHardwareBuffer(int handle);

    void SetIsVBOEnabled(bool enabled) { m_vboEnabled = enabled; }
    bool GetIsVBOEnabled() const { return m_vboEnabled; }
    /// The budget becomes the smaller of the dedicated video memory and megabytes.
    void SetVBOBudgetMB(std::uint64_t megabytes);
    std::uint64_t GetVBOBudgetMB() const { return m_vboBudgetKB / 1024; }
    void SetIsBudgetLimit(bool limit) { m_budgetLimit = limit; }
    bool GetIsBudgetLimit() const { return m_budgetLimit; }

    /// Switching on hands the threshold and the cache size to the chunk pool, if one exists.
    void SetPagerEnabled(bool enabled);
    bool IsPagerEnabled() const { return m_pagerEnabled; }
    /// Changes the size only while a chunk pool exists.
    void SetPagerCacheSize(std::uint64_t bytes);
    /// 0 while the pager is disabled.
    std::uint64_t GetPagerCacheSize() const { return m_pagerEnabled ? m_pagerCacheSize : 0; }
    /// Changes the threshold only while a chunk pool exists.
    void SetPagerPriorityThreshold(int threshold);
    int GetPagerPriorityThreshold() const { return m_pagerPriorityThreshold; }

    /// Sums over every record.
    std::uint64_t GetManageredMainMemCount() const { return SumRecords(&CBufferMemoryLogger::count); }
    std::uint64_t GetManageredMainMemBytes() const { return SumRecords(&CBufferMemoryLogger::mainMemoryBytes); }
    std::uint64_t GetManageredGPUMemBytes() const { return SumRecords(&CBufferMemoryLogger::gpuMemoryBytes); }

    /// The memory table, in KB.
    void DumpMemoryInfo(std::wostream& out) const;

protected:
    CHardwareBufferManager();

    virtual void CreateVertexBufferImpl(CRefPtr<CVertexBuffer>& out, std::uint64_t vertexSize,
                                        std::uint64_t vertexCount, EnBufferUsage usage, EnBufferType type,
                                        bool shadow) = 0;
    virtual void CreateIndexBufferImpl(CRefPtr<CIndexBuffer>& out, EnIndexBit indexBit, std::uint64_t indexCount,
                                       EnBufferUsage usage, EnBufferType type, bool shadow) = 0;
    virtual void CreatePixelBufferImpl(CRefPtr<CPixelBuffer>& out, std::uint64_t width, std::uint64_t height,
                                       EnPixelFormat format, EnBufferUsage usage, bool flag) = 0;
    virtual void CreateHardwareBufferImpl(CRefPtr<CHardwareBuffer>& out, EnBufferCategory category) = 0;

    /// A sized storage: 0 main memory, 1 caller-owned memory, 3 pager.
    CRefPtr<CVertexBuffer> CreateDefaultVertexBuffer(std::uint64_t vertexSize, std::uint64_t vertexCount,
                                                     EnBufferType type);
    CRefPtr<CIndexBuffer> CreateDefaultIndexBuffer(EnIndexBit indexBit, std::uint64_t indexCount, EnBufferType type);
    /// An empty storage for a record: 0 and 1 only.
    CRefPtr<CVertexBuffer> CreateDefaultVertexBuffer(EnBufferType type);
    CRefPtr<CIndexBuffer> CreateDefaultIndexBuffer(EnBufferType type);

    /// Indexed by EnBufferType.
    BufferMemoryList& GetVertexBufferMemory() { return m_vertexMemory; }
    BufferMemoryList& GetIndexBufferMemory() { return m_indexMemory; }
    /// One record.
    BufferMemoryList& GetPixelBufferMemory() { return m_pixelMemory; }

private:
    /// Where a vertex or index buffer requested at `type` goes.
    EnBufferType ChooseLocation(EnBufferType type, EnBufferCategory category) const;
    /// Hands the threshold and the cache size to the chunk pool, if one exists.
    void PushPagerSettings() const;
    std::uint64_t SumRecords(std::uint64_t CBufferMemoryLogger::*field) const;
    std::uint64_t GetManageredGPU_KB() const { return GetManageredGPUMemBytes() / 1024; }
    static std::uint64_t GetDedicatedVRAM_KB();

    bool m_vboEnabled = false;
    std::uint64_t m_vboBudgetKB;
    bool m_pagerEnabled;
    std::uint64_t m_pagerCacheSize;
    int m_pagerPriorityThreshold = 0x20000000;
    bool m_budgetLimit = true;
    BufferMemoryList m_vertexMemory = BufferMemoryList(4);
    BufferMemoryList m_indexMemory = BufferMemoryList(4);
    BufferMemoryList m_pixelMemory = BufferMemoryList(1);
};

} // namespace kbe
