/*
 * Decides where vertex and index buffers live and creates them. ChooseLocation weighs the
 * requested location against the GPU budget and the pager setting; the buffer is then built here
 * or by the backend's Impl methods. The manager in use is whichever one the selected render
 * system's factory returns. Buffers to be filled from a record take another path:
 * CreateHardwareBuffer reads location and category from a handle and makes no choice of its own.
 * The pager settings are held here and passed on to the chunk pool, and the memory records can be
 * summed and printed as a table.
 */
#include <Brannick/GHardwareBufferManager.h>

#include "Core/GModuleState.h"

#include <Brannick/GDefaultHardwareBuffer.h>
#include <Brannick/GPagerHardwareBuffer.h>
#include <Brannick/GRenderConfigManager.h>
#include <Brannick/GRenderContext.h>
#include <Brannick/GRenderEngineCapabilities.h>
#include <Brannick/GRenderSystemManager.h>
#include <Brannick/GStringAlign.h>

#include <Orvell/CErrorException.h>
#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <Stoval/ChunkPool.h>

#include <new>
#include <string>

namespace kbe {

namespace {

constexpr std::uint64_t c_megabyte = 1024 * 1024;

void LogFailure(const std::wstring& message)
{
    CSingleton<CLogManager>::GetInstance().Log(message, LL_FAILED_OPERATION);
}

void LogUnknownLocation(EnBufferType type)
{
    LogFailure(L"Unknown Buffer Location Type: " + std::to_wstring(int(type)));
}

// A sized storage at a location the engine keeps itself, or an empty pointer (with the
// reason logged) for another location or when its memory cannot be had.
template <class TBuffer, class TMain, class TReferenced, class TPager, class... TShape>
CRefPtr<TBuffer> MakeSizedStorage(EnBufferType type, TShape... shape)
{
    // Only std::bad_alloc turns into an empty pointer; any other exception from a constructor goes
    // on to the caller.
    try {
        switch (type) {
        case BT_MAIN_MEMORY:
            return new TMain(shape...);
        case BT_REFERENCED_MEMORY:
            return new TReferenced(shape...);
        case BT_MEMORY_PAGER:
            return new TPager(shape...);
        // GPU storage is made by the backend, so this location ends in the log message below just
        // like an unknown value.
        case BT_GPU_MEMORY:
            break;
        }
    } catch (const std::bad_alloc&) {
        LogFailure(L"Not enough memory for a hardware buffer.");
        return {};
    }
    LogUnknownLocation(type);
    return {};
}

// An empty storage to read a record into: main memory and caller-owned memory only.
template <class TBuffer, class TMain, class TReferenced>
CRefPtr<TBuffer> MakeEmptyStorage(EnBufferType type)
{
    // The pager has no case here, so a handle that names it is logged and gives an empty pointer.
    if (type == BT_MAIN_MEMORY)
        return new TMain;
    if (type == BT_REFERENCED_MEMORY)
        return new TReferenced;
    LogUnknownLocation(type);
    return {};
}

std::wstring Kilobytes(std::uint64_t bytes)
{
    // Rounds down, so two rows of 1536 bytes print 1 each while their total of 3072 prints 3.
    return std::to_wstring(bytes / 1024);
}

} // namespace

CHardwareBufferManager* CHardwareBufferManager::GetInstancePtr()
{
    // Nothing is cached: each call asks for the selected factory again, so the result follows the
    // current render system and is null when there is no factory.
    CRenderSystemFactory* factory = CRenderSystemManager::GetSelectedFactory();
    return factory ? factory->GetHardwareBufferManager() : nullptr;
}

CHardwareBufferManager& CHardwareBufferManager::GetInstance()
{
    CHardwareBufferManager* manager = GetInstancePtr();
    if (!manager)
        KBE_THROW(
            L"No hardware-buffer manager: no render-system backend is registered for the selected render system.");
    return *manager;
}

// The starting budget is half the dedicated video memory: 8388608 KB gives 4194304. Without a
// render context it is 0, and with the limit on no buffer then counts as within budget. The cache
// setting is taken in megabytes and widened before it is multiplied.
CHardwareBufferManager::CHardwareBufferManager()
    : m_vboBudgetKB(GetDedicatedVRAM_KB() / 2), m_pagerEnabled(IsPagerMode()),
      m_pagerCacheSize(std::uint64_t(Stoval::GetCacheMemoryMaximumConfig()) * c_megabyte)
{
    if (m_pagerEnabled)
        PushPagerSettings();
}

CHardwareBufferManager::~CHardwareBufferManager() = default;

std::uint64_t CHardwareBufferManager::GetDedicatedVRAM_KB()
{
    CResourceContext* context = CResourceContext::GetInstance();
    const CRenderEngineCapabilities* capabilities = context ? context->GetRenderCapabilities() : nullptr;
    return capabilities ? capabilities->GetDedicatedVRAMKB() : 0;
}

void CHardwareBufferManager::PushPagerSettings() const
{
    // Without a pool this does nothing; the values stay in the members for a later push.
    if (const std::shared_ptr<Stoval::IChunkPool> pool = GetChunkPool()) {
        pool->SetPriorityThreshold(m_pagerPriorityThreshold);
        pool->SetCacheSize(m_pagerCacheSize);
    }
}

void CHardwareBufferManager::SetVBOBudgetMB(std::uint64_t megabytes)
{
    // The budget is kept in kilobytes and capped at the card's memory. With 8388608 KB, a request
    // for 4096 MB gives 4194304 and one for 10000 MB gives 8388608. When the memory is reported as
    // 0, the budget is 0 as well.
    const std::uint64_t vram = GetDedicatedVRAM_KB();
    // Compared before multiplying, so that no number of megabytes wraps around.
    m_vboBudgetKB = megabytes > vram / 1024 ? vram : megabytes * 1024;
}

void CHardwareBufferManager::SetPagerEnabled(bool enabled)
{
    // Changes where ChooseLocation sends later buffers. Switching on passes the stored settings to
    // the pool again; switching off leaves the pool as it is.
    m_pagerEnabled = enabled;
    if (enabled)
        PushPagerSettings();
}

void CHardwareBufferManager::SetPagerCacheSize(std::uint64_t bytes)
{
    const std::shared_ptr<Stoval::IChunkPool> pool = GetChunkPool();
    // An unchanged size is not sent again. Without a pool the new size is not stored either, so
    // the field keeps its old value.
    if (bytes == m_pagerCacheSize || !pool)
        return;
    m_pagerCacheSize = bytes;
    pool->SetCacheSize(bytes);
}

void CHardwareBufferManager::SetPagerPriorityThreshold(int threshold)
{
    const std::shared_ptr<Stoval::IChunkPool> pool = GetChunkPool();
    // Follows the same rule as the cache size: no pool or no change means nothing is stored or
    // sent.
    if (threshold == m_pagerPriorityThreshold || !pool)
        return;
    m_pagerPriorityThreshold = threshold;
    pool->SetPriorityThreshold(threshold);
}

EnBufferType CHardwareBufferManager::ChooseLocation(EnBufferType type, EnBufferCategory category) const
{
    if (type == BT_GPU_MEMORY) {
        if (m_vboEnabled) {
            // The test looks at memory already in use, not at the size of the new buffer. With a
            // budget of 4096 KB, usage of 4095 still admits a buffer of any size, while usage of
            // 4096 does not.
            const bool withinBudget = !m_budgetLimit || GetManageredGPU_KB() < m_vboBudgetKB;
            // Only render system 1 sends index buffers to main memory once the budget is spent.
            const bool indexStays = category == BC_INDEX &&
                CRenderConfigManager::GetInstance()->GetRenderSystem() != CRenderConfigManager::RS_OPENGL;
            if (withinBudget || indexStays)
                return BT_GPU_MEMORY;
        }
        // A buffer turned away from the GPU ends up where a plain main-memory request would: in
        // the pager when it is enabled, otherwise in main memory.
        return m_pagerEnabled ? BT_MEMORY_PAGER : BT_MAIN_MEMORY;
    }
    if (type == BT_MAIN_MEMORY && m_pagerEnabled)
        return BT_MEMORY_PAGER;
    // Caller-owned memory must keep its location because the bytes already exist elsewhere.
    // Explicit pager requests and values past the pager also pass through unchanged.
    return type;
}

CRefPtr<CVertexBuffer> CHardwareBufferManager::CreateVertexBuffer(std::uint64_t vertexSize, std::uint64_t vertexCount,
                                                                  EnBufferUsage usage, EnBufferType type, bool shadow)
{
    const EnBufferType location = ChooseLocation(type, BC_VERTEX);
    // Locations past BT_MEMORY_PAGER go to the backend together with GPU memory. Usage and shadow
    // matter only on that path; the storages built here take just the element size and count.
    if (location == BT_GPU_MEMORY || location > BT_MEMORY_PAGER) {
        CRefPtr<CVertexBuffer> buffer;
        CreateVertexBufferImpl(buffer, vertexSize, vertexCount, usage, location, shadow);
        return buffer;
    }
    return CreateDefaultVertexBuffer(vertexSize, vertexCount, location);
}

CRefPtr<CIndexBuffer> CHardwareBufferManager::CreateIndexBuffer(EnIndexBit indexBit, std::uint64_t indexCount,
                                                                EnBufferUsage usage, EnBufferType type, bool shadow)
{
    // The category matters here: over budget, an index buffer may stay on the GPU where a vertex
    // buffer would be moved.
    const EnBufferType location = ChooseLocation(type, BC_INDEX);
    if (location == BT_GPU_MEMORY || location > BT_MEMORY_PAGER) {
        CRefPtr<CIndexBuffer> buffer;
        CreateIndexBufferImpl(buffer, indexBit, indexCount, usage, location, shadow);
        return buffer;
    }
    return CreateDefaultIndexBuffer(indexBit, indexCount, location);
}

CRefPtr<CPixelBuffer> CHardwareBufferManager::CreatePixelBuffer(std::uint64_t width, std::uint64_t height,
                                                                EnPixelFormat format, EnBufferUsage usage, bool flag)
{
    CRefPtr<CPixelBuffer> buffer;
    // Pixel buffers do not pass through ChooseLocation, so neither the budget nor the pager
    // setting affects them.
    CreatePixelBufferImpl(buffer, width, height, format, usage, flag);
    return buffer;
}

CRefPtr<CHardwareBuffer> CHardwareBufferManager::CreateHardwareBuffer(int handle)
{
    // The low 16 bits hold the location and the bits above them the category: 0x00010002 gives
    // location 2 and category 1. The location is used as it stands, so a main-memory handle stays
    // in main memory even when the pager is enabled.
    const EnBufferType location = EnBufferType(handle & 0xFFFF);
    const int category = handle >> 16;
    if (location == BT_GPU_MEMORY) {
        CRefPtr<CHardwareBuffer> buffer;
        CreateHardwareBufferImpl(buffer, EnBufferCategory(category));
        return buffer;
    }
    if (category == BC_VERTEX)
        return CreateDefaultVertexBuffer(location);
    if (category == BC_INDEX)
        return CreateDefaultIndexBuffer(location);
    LogFailure(L"unsupport buffer type for default HardwareBuffer: " + std::to_wstring(int(location)));
    return {};
}

CRefPtr<CVertexBuffer> CHardwareBufferManager::CreateDefaultVertexBuffer(std::uint64_t vertexSize,
                                                                         std::uint64_t vertexCount, EnBufferType type)
{
    return MakeSizedStorage<CVertexBuffer, CDefaultVertexBuffer, CDefaultRefVertexBuffer, CPagerVertexBuffer>(
        type, vertexSize, vertexCount);
}

CRefPtr<CIndexBuffer> CHardwareBufferManager::CreateDefaultIndexBuffer(EnIndexBit indexBit, std::uint64_t indexCount,
                                                                       EnBufferType type)
{
    return MakeSizedStorage<CIndexBuffer, CDefaultIndexBuffer, CDefaultRefIndexBuffer, CPagerIndexBuffer>(
        type, indexBit, indexCount);
}

CRefPtr<CVertexBuffer> CHardwareBufferManager::CreateDefaultVertexBuffer(EnBufferType type)
{
    // The storage comes back without a size or data; Deserialize gives it both from a record.
    return MakeEmptyStorage<CVertexBuffer, CDefaultVertexBuffer, CDefaultRefVertexBuffer>(type);
}

CRefPtr<CIndexBuffer> CHardwareBufferManager::CreateDefaultIndexBuffer(EnBufferType type)
{
    return MakeEmptyStorage<CIndexBuffer, CDefaultIndexBuffer, CDefaultRefIndexBuffer>(type);
}

// The counter to add up is passed as a pointer to member, so one loop over the vertex, index and
// pixel records serves each 64-bit counter.
std::uint64_t CHardwareBufferManager::SumRecords(std::uint64_t CBufferMemoryLogger::*field) const
{
    std::uint64_t sum = 0;
    for (const BufferMemoryList* list : {&m_vertexMemory, &m_indexMemory, &m_pixelMemory})
        for (const CBufferMemoryLogger& record : *list)
            sum += record.*field;
    return sum;
}

void CHardwareBufferManager::DumpMemoryInfo(std::wostream& out) const
{
    struct CRow
    {
        const wchar_t* name;
        // Refers to the manager's own record instead of copying it, which works because the rows
        // live only during this call.
        const CBufferMemoryLogger& record;
        bool gpu;
    };
    // Vertex and index records are looked up by their EnBufferType value, so the lists depend on
    // the numbering of that enum. Pixel buffers have a single row, read from slot 0.
    const CRow rows[] = {
        {L"Default Vertex Buffer", m_vertexMemory[BT_MAIN_MEMORY], false},
        {L"Default Ref Vertex Buffer", m_vertexMemory[BT_REFERENCED_MEMORY], false},
        {L"Hardware Vertex Buffer", m_vertexMemory[BT_GPU_MEMORY], true},
        {L"Default Index Buffer", m_indexMemory[BT_MAIN_MEMORY], false},
        {L"Default Ref Index Buffer", m_indexMemory[BT_REFERENCED_MEMORY], false},
        {L"Hardware Index Buffer", m_indexMemory[BT_GPU_MEMORY], true},
        {L"Hardware Pixel Buffer", m_pixelMemory[0], true},
    };
    out << CenterAlignString(L"HardwareBuffer Memory (KB)", 100, L'-') << L'\n';
    out << CenterAlignString(L"Buffer Type", 50) << L'|' << CenterAlignString(L"Count", 10) << L'|'
        << CenterAlignString(L"RAM", 10) << L'|' << CenterAlignString(L"VRAM", 10) << L"|\n";
    out << std::wstring(100, L'-') << L'\n';
    for (const CRow& row : rows) {
        // Rows for memory outside the GPU show a dash in the VRAM column, which keeps them apart
        // from a GPU row that holds 0 KB.
        out << LeftAlignString(row.name, 50) << L'|' << RightAlignString(std::to_wstring(row.record.count), 10) << L'|'
            << RightAlignString(Kilobytes(row.record.mainMemoryBytes), 10) << L'|'
            << RightAlignString(row.gpu ? Kilobytes(row.record.gpuMemoryBytes) : L"-", 10) << L"|\n";
    }
    out << std::wstring(75, L'-') << L'\n';
    // Totals are converted from bytes in one step, so they can exceed the sum of the rounded rows
    // above.
    out << RightAlignString(L"Total RAM: ", 35) << L'|' << RightAlignString(Kilobytes(GetManageredMainMemBytes()), 10)
        << L"|\n";
    out << RightAlignString(L"Total VRAM: ", 35) << L'|' << RightAlignString(Kilobytes(GetManageredGPUMemBytes()), 10)
        << L"|\n";
    out << std::wstring(100, L'-') << L"\n\n";
}

} // namespace kbe
