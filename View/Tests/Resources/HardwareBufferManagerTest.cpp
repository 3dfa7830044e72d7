// Where the hardware-buffer manager puts buffers, its budget and pager settings, the memory
// records and their table. This process runs without pager mode, so no chunk pool exists.

#include "Support/LogCapture.h"
#include "Support/TestBackend.h"
#include "Support/TestBuffers.h"

#include <Brannick/GDefaultHardwareBuffer.h>
#include <Brannick/GHardwareBufferManager.h>
#include <Brannick/GPixelFormat.h>

#include <Stoval/ChunkPool.h>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <sstream>

namespace kbe::test {
namespace {

// The backend's call log prints this usage as 5, which is the number to look for in the expected
// call strings.
constexpr EnBufferUsage c_usage = BU_STATIC_WRITE_ONLY;
// Budgets are set in megabytes while the memory counters report bytes, so comparisons between the
// two go through this factor.
constexpr std::uint64_t c_miB = 1024 * 1024;

// One row of the location rule: what the caller asks for, the state of the manager at that moment,
// and the location the finished buffer must report.
struct LocationCase
{
    const char* name;
    EnBufferCategory category;
    EnBufferType requested;
    bool gpuEnabled;
    // When set, a buffer of exactly 1 MiB is made first, which uses up the 1 MB budget before the
    // buffer under test is requested.
    bool budgetSpent;
    bool budgetLimit;
    bool pager;
    CRenderConfigManager::RenderSystem renderSystem;
    // Compared with the buffer's own GetType, and also used to derive whether the backend should
    // have been called.
    EnBufferType expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of LocationCase. Without it a failing case would be printed as raw bytes instead of its name.
void PrintTo(const LocationCase& c, std::ostream* os)
{
    *os << c.name;
}

class HardwareBufferLocation : public ::testing::TestWithParam<LocationCase>
{ };

// Runs in two phases: first the budget is optionally spent with GPU buffers enabled, then the
// row's switches are applied and a single small buffer is requested. Swapping the phases would let
// the row's switches redirect the spending buffer.
TEST_P(HardwareBufferLocation, FollowsTheRule)
{
    const LocationCase& c = GetParam();
    CTestBackend backend(c.renderSystem);
    CTestHardwareBufferManager& manager = backend.BufferManager();
    manager.SetVBOBudgetMB(1);
    manager.SetIsVBOEnabled(true);
    // Held until the test ends, because releasing the buffer would give its bytes back and the
    // budget would no longer be spent.
    CRefPtr<CVertexBuffer> spending;
    if (c.budgetSpent) {
        // 1024 vertices of 1024 bytes are 1,048,576 bytes. A buffer that fills the budget exactly
        // is still placed on the GPU; the 120 or 40 bytes requested later are what no longer fit.
        spending = manager.CreateVertexBuffer(1024, 1024, c_usage, BT_GPU_MEMORY, false);
        ASSERT_EQ(manager.GetManageredGPUMemBytes(), c_miB) << "exactly the budget";
    }
    manager.SetIsVBOEnabled(c.gpuEnabled);
    manager.SetIsBudgetLimit(c.budgetLimit);
    manager.SetPagerEnabled(c.pager);
    // Drops the creation of the spending buffer from the call log, so that the count at the end
    // covers only the buffer under test.
    backend.Log().Clear();

    CRefPtr<CHardwareBuffer> buffer;
    if (c.category == BC_VERTEX)
        buffer = manager.CreateVertexBuffer(12, 10, c_usage, c.requested, false);
    else
        buffer = manager.CreateIndexBuffer(IB_32BIT, 10, c_usage, c.requested, false);

    ASSERT_TRUE(buffer.valid());
    EXPECT_EQ(buffer->GetType(), c.expected);
    EXPECT_EQ(buffer->GetBufferCategory(), c.category);
    // Ten vertices of 12 bytes give 120, and ten 32-bit indices give 40.
    EXPECT_EQ(buffer->GetBufferSize(), c.category == BC_VERTEX ? 120u : 40u);
    // Main memory, caller memory and the pager are served by the manager's own default storages.
    // GPU memory is 2 and the pager is 3, so the comparison also catches the unnamed locations 4
    // and 7, which are handed to the backend.
    const bool backendMade = c.expected == BT_GPU_MEMORY || c.expected > BT_MEMORY_PAGER;
    EXPECT_EQ(backend.Log().Count("Create"), backendMade ? 1 : 0);
}

// A GPU request falls back when GPU buffers are off or an enforced budget is spent, and it falls
// back to the pager if that is enabled, otherwise to main memory. Index buffers under RS_DIRECTX9
// are the exception: they stay on the GPU with the budget spent, while vertex buffers there still
// fall back. An enabled pager also takes over main-memory requests but leaves caller memory alone.
const LocationCase c_locationCases[] = {
    {"GpuOffGivesMainMemory", BC_VERTEX, BT_GPU_MEMORY, false, false, true, false, CRenderConfigManager::RS_OPENGL,
     BT_MAIN_MEMORY},
    {"GpuOffWithPagerGivesPager", BC_VERTEX, BT_GPU_MEMORY, false, false, true, true, CRenderConfigManager::RS_OPENGL,
     BT_MEMORY_PAGER},
    {"IndexGpuOffGivesMainMemory", BC_INDEX, BT_GPU_MEMORY, false, false, true, false, CRenderConfigManager::RS_OPENGL,
     BT_MAIN_MEMORY},
    {"WithinBudgetGivesGpu", BC_VERTEX, BT_GPU_MEMORY, true, false, true, false, CRenderConfigManager::RS_OPENGL,
     BT_GPU_MEMORY},
    {"SpentBudgetGivesMainMemory", BC_VERTEX, BT_GPU_MEMORY, true, true, true, false, CRenderConfigManager::RS_OPENGL,
     BT_MAIN_MEMORY},
    {"SpentBudgetWithPagerGivesPager", BC_VERTEX, BT_GPU_MEMORY, true, true, true, true,
     CRenderConfigManager::RS_OPENGL, BT_MEMORY_PAGER},
    {"UnenforcedBudgetGivesGpu", BC_VERTEX, BT_GPU_MEMORY, true, true, false, false, CRenderConfigManager::RS_OPENGL,
     BT_GPU_MEMORY},
    {"IndexWithinBudgetGivesGpu", BC_INDEX, BT_GPU_MEMORY, true, false, true, false, CRenderConfigManager::RS_OPENGL,
     BT_GPU_MEMORY},
    {"IndexSpentBudgetOnSystem1GivesMainMemory", BC_INDEX, BT_GPU_MEMORY, true, true, true, false,
     CRenderConfigManager::RS_OPENGL, BT_MAIN_MEMORY},
    {"IndexSpentBudgetOnSystem2StaysOnGpu", BC_INDEX, BT_GPU_MEMORY, true, true, true, false,
     CRenderConfigManager::RS_DIRECTX9, BT_GPU_MEMORY},
    {"VertexSpentBudgetOnSystem2GivesMainMemory", BC_VERTEX, BT_GPU_MEMORY, true, true, true, false,
     CRenderConfigManager::RS_DIRECTX9, BT_MAIN_MEMORY},
    {"MainMemory", BC_VERTEX, BT_MAIN_MEMORY, true, false, true, false, CRenderConfigManager::RS_OPENGL,
     BT_MAIN_MEMORY},
    {"MainMemoryWithPagerGivesPager", BC_INDEX, BT_MAIN_MEMORY, false, false, true, true,
     CRenderConfigManager::RS_OPENGL, BT_MEMORY_PAGER},
    {"CallerMemoryStaysWithPager", BC_VERTEX, BT_REFERENCED_MEMORY, true, false, true, true,
     CRenderConfigManager::RS_OPENGL, BT_REFERENCED_MEMORY},
    {"IndexCallerMemory", BC_INDEX, BT_REFERENCED_MEMORY, false, false, true, false, CRenderConfigManager::RS_OPENGL,
     BT_REFERENCED_MEMORY},
    {"PagerRequestWhilePagerOff", BC_VERTEX, BT_MEMORY_PAGER, false, false, true, false,
     CRenderConfigManager::RS_OPENGL, BT_MEMORY_PAGER},
    {"OtherLocationsGoToTheBackend", BC_VERTEX, static_cast<EnBufferType>(4), false, false, true, true,
     CRenderConfigManager::RS_OPENGL, static_cast<EnBufferType>(4)},
    {"OtherIndexLocationsGoToTheBackend", BC_INDEX, static_cast<EnBufferType>(7), false, false, true, false,
     CRenderConfigManager::RS_OPENGL, static_cast<EnBufferType>(7)},
};

// The names become part of the GoogleTest test names, so a new row needs a unique name made of
// letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Cases, HardwareBufferLocation, ::testing::ValuesIn(c_locationCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Tests here watch two separate logs: backend.Log() holds the calls that reached the backend, and
// log holds the messages the engine reported.
class HardwareBufferManager : public ::testing::Test
{
protected:
    // Declared before the log capture, so it is built first and destroyed last; the capture has
    // already ended when the backend is torn down.
    CTestBackend backend;
    CLogCapture log;
};

// The logged numbers are the raw arguments in order. For the vertex buffer they are size 16, count
// 5, usage 2, location 2 and shadow flag 1. The pixel call carries no location: width 8, height 4,
// format 12, usage 5, shadow flag 1.
TEST_F(HardwareBufferManager, BackendGetsTheArgumentsUnchanged)
{
    CTestHardwareBufferManager& manager = backend.BufferManager();
    manager.SetIsVBOEnabled(true);
    auto vertex = manager.CreateVertexBuffer(16, 5, BU_DYNAMIC, BT_GPU_MEMORY, true);
    auto index = manager.CreateIndexBuffer(IB_16BIT, 9, c_usage, BT_GPU_MEMORY, false);
    auto pixel = manager.CreatePixelBuffer(8, 4, PF_A8R8G8B8, c_usage, true);
    EXPECT_EQ(backend.Log().Calls(),
              (std::vector<std::string>{"CreateVertexBufferImpl(16,5,2,2,1)", "CreateIndexBufferImpl(1,9,5,2,0)",
                                        "CreatePixelBufferImpl(8,4,12,5,1)"}));
    EXPECT_TRUE(vertex->HasShadowBuffer());
    // The caller never passes an element size for pixels; it follows from the format, here 4
    // bytes, and the element count is 8 * 4 = 32.
    EXPECT_EQ(pixel->GetElementSize(), 4u);
    EXPECT_EQ(pixel->GetElementNum(), 32u);
}

TEST_F(HardwareBufferManager, BudgetFollowsTheVideoMemory)
{
    // 4194304 KB are 4096 MB, which gives the default budget of 2048 MB and the upper limit of
    // 4096 MB in the cases below.
    backend.Capabilities().SetDedicatedVRAMKB(4194304);
    CTestHardwareBufferManager& manager = backend.BufferManager();
    EXPECT_EQ(manager.GetVBOBudgetMB(), 2048u) << "half the video memory by default";
    EXPECT_FALSE(manager.GetIsVBOEnabled());
    EXPECT_TRUE(manager.GetIsBudgetLimit());

    struct Case
    {
        std::uint64_t megabytes, budget;
    };
    // A requested budget is clamped to the whole video memory, not to the default half. 100000 and
    // the largest 64-bit value both become 4096, 4096 itself is kept, and 0 is a valid budget that
    // is not replaced by the default.
    for (const Case c : {Case{100000, 4096}, Case{10, 10}, Case{4096, 4096}, Case{0, 0},
                         Case{std::numeric_limits<std::uint64_t>::max(), 4096}}) {
        manager.SetVBOBudgetMB(c.megabytes);
        EXPECT_EQ(manager.GetVBOBudgetMB(), c.budget) << c.megabytes << " MB";
    }
}

TEST_F(HardwareBufferManager, PagerSettingsWithoutAChunkPool)
{
    CTestHardwareBufferManager& manager = backend.BufferManager();
    EXPECT_FALSE(manager.IsPagerEnabled()) << "this process has no pager mode";
    EXPECT_EQ(manager.GetPagerCacheSize(), 0u) << "0 while the pager is disabled";
    EXPECT_EQ(manager.GetPagerPriorityThreshold(), 0x20000000);

    // Both setters have no effect here: once the pager is enabled, the cache size reads as the
    // configured maximum instead of 1000, and the threshold is still its starting value instead of
    // 5.
    manager.SetPagerCacheSize(1000);
    manager.SetPagerPriorityThreshold(5);
    manager.SetPagerEnabled(true);
    EXPECT_TRUE(manager.IsPagerEnabled());
    // The configured maximum is in megabytes and the getter reports bytes, hence the factor.
    EXPECT_EQ(manager.GetPagerCacheSize(), std::uint64_t(Stoval::GetCacheMemoryMaximumConfig()) * c_miB)
        << "without a pool the size stays";
    EXPECT_EQ(manager.GetPagerPriorityThreshold(), 0x20000000);
    EXPECT_EQ(log.Entries().size(), 0u) << "and nothing is reported";
}

// A record handle packs the buffer category into the upper 16 bits and the location into the lower
// 16. 0x10001, for example, is category 1 (index) at location 1 (caller memory).
TEST_F(HardwareBufferManager, EmptyBuffersForRecordHandles)
{
    struct Case
    {
        int handle;
        bool made;
        // Category and type are only compared for rows that produce a buffer; in the refused rows
        // they are mere fillers.
        EnBufferCategory category;
        EnBufferType type;
        // The message expected when the handle is refused, null for handles that produce a buffer.
        const wchar_t* message;
    };
    // Location 3, the pager, is refused here although CreateVertexBuffer and CreateIndexBuffer
    // accept it. A pixel buffer has no default storage, so 0x20000 fails with a different message
    // than an unknown location.
    const Case cases[] = {
        {0x00000, true, BC_VERTEX, BT_MAIN_MEMORY, nullptr},
        {0x00001, true, BC_VERTEX, BT_REFERENCED_MEMORY, nullptr},
        {0x10000, true, BC_INDEX, BT_MAIN_MEMORY, nullptr},
        {0x10001, true, BC_INDEX, BT_REFERENCED_MEMORY, nullptr},
        {0x00002, true, BC_VERTEX, BT_GPU_MEMORY, nullptr},
        {0x20002, true, BC_PIXEL, BT_GPU_MEMORY, nullptr},
        {0x10003, false, BC_INDEX, BT_MAIN_MEMORY, L"Unknown Buffer Location Type: 3"},
        {0x00003, false, BC_VERTEX, BT_MAIN_MEMORY, L"Unknown Buffer Location Type: 3"},
        {0x20000, false, BC_PIXEL, BT_MAIN_MEMORY, L"unsupport buffer type for default HardwareBuffer: 0"},
    };
    CTestHardwareBufferManager& manager = backend.BufferManager();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.handle);
        log.Clear();
        backend.Log().Clear();
        CRefPtr<CHardwareBuffer> buffer = manager.CreateHardwareBuffer(c.handle);
        // Has to be an ASSERT, since the checks that follow dereference the buffer.
        ASSERT_EQ(buffer.valid(), c.made);
        if (c.made) {
            EXPECT_EQ(buffer->GetBufferCategory(), c.category);
            EXPECT_EQ(buffer->GetType(), c.type);
            EXPECT_EQ(buffer->GetBufferSize(), 0u);
            // The handle survives the round trip: the buffer reports the same number it was made
            // from.
            EXPECT_EQ(buffer->GetBufferSerializeHandle(), c.handle);
            EXPECT_EQ(backend.Log().Count("CreateHardwareBufferImpl"), c.type == BT_GPU_MEMORY ? 1 : 0);
        } else {
            EXPECT_EQ(log.Count(c.message, LL_FAILED_OPERATION), 1);
        }
    }
    EXPECT_EQ(manager.GetManageredMainMemCount(), 0u) << "empty storages record nothing";
}

// The default factories do not fall back to another location; they return null and log the number
// of the location they refused. The three calls use different numbers, so each message can be tied
// to its call.
TEST_F(HardwareBufferManager, DefaultStoragesOnlyAtTheirLocations)
{
    CTestHardwareBufferManager& manager = backend.BufferManager();
    EXPECT_FALSE(manager.CreateDefaultVertexBuffer(12, 3, BT_GPU_MEMORY).valid());
    EXPECT_FALSE(manager.CreateDefaultIndexBuffer(IB_16BIT, 3, static_cast<EnBufferType>(4)).valid());
    EXPECT_FALSE(manager.CreateDefaultIndexBuffer(BT_MEMORY_PAGER).valid());
    EXPECT_EQ(log.Count(L"Unknown Buffer Location Type: 2", LL_FAILED_OPERATION), 1);
    EXPECT_EQ(log.Count(L"Unknown Buffer Location Type: 4", LL_FAILED_OPERATION), 1);
    EXPECT_EQ(log.Count(L"Unknown Buffer Location Type: 3", LL_FAILED_OPERATION), 1);
}

// Every storage records its memory when it is made and takes exactly that off when it goes.
TEST_F(HardwareBufferManager, AccountingAfterCreateAndDestroy)
{
    CTestHardwareBufferManager& manager = backend.BufferManager();
    // Needed for the GPU vertex row, which would otherwise be placed in main memory and change the
    // wrong record.
    manager.SetIsVBOEnabled(true);
    using CRecord = CHardwareBufferManager::CBufferMemoryLogger;
    struct Case
    {
        const char* name;
        std::function<CRefPtr<CHardwareBuffer>()> make;
        // Returns a reference to the live record, which is why the lambdas below spell out their
        // return type; a deduced return type would yield a copy.
        std::function<CRecord&()> record;
        std::uint64_t mainBytes, gpuBytes;
    };
    // The byte figures are element size times count, for example 12 * 3 = 36, or 4 * 4 pixels of 4
    // bytes = 64. Without a chunk pool the pager rows are charged to the main-memory record,
    // although such buffers report the pager as their location.
    const Case cases[] = {
        {"main-memory vertex", [&] { return manager.CreateVertexBuffer(12, 3, c_usage, BT_MAIN_MEMORY, false); },
         [&]() -> CRecord& { return manager.VertexRecord(BT_MAIN_MEMORY); }, 36, 0},
        {"caller-memory vertex",
         [&] { return manager.CreateVertexBuffer(12, 4, c_usage, BT_REFERENCED_MEMORY, false); },
         [&]() -> CRecord& { return manager.VertexRecord(BT_REFERENCED_MEMORY); }, 48, 0},
        {"main-memory index", [&] { return manager.CreateIndexBuffer(IB_16BIT, 10, c_usage, BT_MAIN_MEMORY, false); },
         [&]() -> CRecord& { return manager.IndexRecord(BT_MAIN_MEMORY); }, 20, 0},
        {"caller-memory index",
         [&] { return manager.CreateIndexBuffer(IB_32BIT, 5, c_usage, BT_REFERENCED_MEMORY, false); },
         [&]() -> CRecord& { return manager.IndexRecord(BT_REFERENCED_MEMORY); }, 20, 0},
        {"pager vertex, no pool", [&] { return manager.CreateVertexBuffer(8, 8, c_usage, BT_MEMORY_PAGER, false); },
         [&]() -> CRecord& { return manager.VertexRecord(BT_MAIN_MEMORY); }, 64, 0},
        {"pager index, no pool",
         [&] { return manager.CreateIndexBuffer(IB_32BIT, 4, c_usage, BT_MEMORY_PAGER, false); },
         [&]() -> CRecord& { return manager.IndexRecord(BT_MAIN_MEMORY); }, 16, 0},
        {"GPU vertex", [&] { return manager.CreateVertexBuffer(4, 256, c_usage, BT_GPU_MEMORY, false); },
         [&]() -> CRecord& { return manager.VertexRecord(BT_GPU_MEMORY); }, 0, 1024},
        {"GPU pixel", [&] { return manager.CreatePixelBuffer(4, 4, PF_A8R8G8B8, c_usage, false); },
         [&]() -> CRecord& { return manager.PixelRecord(); }, 0, 64},
    };
    // Keeps the buffers alive past their loop iteration, so that the totals can be checked with
    // the whole set in place.
    std::vector<CRefPtr<CHardwareBuffer>> alive;
    std::uint64_t mainSum = 0, gpuSum = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Deliberately a copy: the record itself changes when the buffer is made.
        const CRecord before = c.record();
        CRefPtr<CHardwareBuffer> buffer = c.make();
        ASSERT_TRUE(buffer.valid());
        EXPECT_EQ(c.record().count, before.count + 1);
        EXPECT_EQ(c.record().mainMemoryBytes, before.mainMemoryBytes + c.mainBytes);
        EXPECT_EQ(c.record().gpuMemoryBytes, before.gpuMemoryBytes + c.gpuBytes);
        std::vector<unsigned char> bytes(buffer->GetBufferSize(), 1);
        // Caller memory is skipped because writing goes through Lock, which a storage over caller
        // memory does not support; CDefaultRefIndexBuffer throws there.
        if (buffer->GetType() != BT_REFERENCED_MEMORY)
            buffer->WriteData(bytes.data());
        EXPECT_EQ(c.record().mainMemoryBytes, before.mainMemoryBytes + c.mainBytes) << "writing moves nothing";
        mainSum += c.mainBytes;
        gpuSum += c.gpuBytes;
        alive.push_back(buffer);
    }
    // Despite its name this count includes the GPU buffers: it equals all eight rows, of which
    // only six use main memory. The byte totals are kept apart, 204 in main memory and 1088 on the
    // GPU.
    EXPECT_EQ(manager.GetManageredMainMemCount(), std::size(cases));
    EXPECT_EQ(manager.GetManageredMainMemBytes(), mainSum);
    EXPECT_EQ(manager.GetManageredGPUMemBytes(), gpuSum);

    // Drops the last references, which destroys the buffers and must bring each total back to
    // zero.
    alive.clear();
    EXPECT_EQ(manager.GetManageredMainMemCount(), 0u);
    EXPECT_EQ(manager.GetManageredMainMemBytes(), 0u);
    EXPECT_EQ(manager.GetManageredGPUMemBytes(), 0u);
}

// Fills the records directly, without making buffers, to pin the table's text. Each entry is
// count, main-memory bytes, GPU bytes. The totals add up bytes before dividing: 5000 + 2048 + 4096
// + 1023 = 12167 bytes give 11 KB, whereas the rounded parts would only add up to 10.
TEST_F(HardwareBufferManager, MemoryTable)
{
    CTestHardwareBufferManager& manager = backend.BufferManager();
    manager.VertexRecord(BT_MAIN_MEMORY) = {2, 5000, 0};
    manager.VertexRecord(BT_REFERENCED_MEMORY) = {1, 2048, 0};
    manager.VertexRecord(BT_GPU_MEMORY) = {3, 0, 1048576};
    manager.VertexRecord(BT_MEMORY_PAGER) = {1, 4096, 0}; // no row, but in the totals
    // Eleven digits, one more than the column holds; the table keeps the first ten and its
    // alignment. The 1023 bytes show that sizes round down, to 0 KB.
    manager.IndexRecord(BT_MAIN_MEMORY) = {12345678901, 1023, 0};
    manager.IndexRecord(BT_GPU_MEMORY) = {1, 0, 10240};
    manager.PixelRecord() = {4, 0, 4194304};
    std::wostringstream out;
    manager.DumpMemoryInfo(out);
    EXPECT_EQ(out.str(),
              L"-------------------------------------HardwareBuffer Memory (KB)-------------------------------------\n"
              L"                   Buffer Type                    |  Count   |   RAM    |   VRAM   |\n"
              L"----------------------------------------------------------------------------------------------------\n"
              L"Default Vertex Buffer                             |         2|         4|         -|\n"
              L"Default Ref Vertex Buffer                         |         1|         2|         -|\n"
              L"Hardware Vertex Buffer                            |         3|         0|      1024|\n"
              L"Default Index Buffer                              |1234567890|         0|         -|\n"
              L"Default Ref Index Buffer                          |         0|         0|         -|\n"
              L"Hardware Index Buffer                             |         1|         0|        10|\n"
              L"Hardware Pixel Buffer                             |         4|         0|      4096|\n"
              L"---------------------------------------------------------------------------\n"
              L"                        Total RAM: |        11|\n"
              L"                       Total VRAM: |      5130|\n"
              L"----------------------------------------------------------------------------------------------------\n"
              L"\n");
}

} // namespace
} // namespace kbe::test
