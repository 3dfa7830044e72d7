// Write and lock throughput of main-memory and pager vertex buffers. Pager buffers need
// pager mode, which the library reads when it loads: the program runs beside a
// "ViewerConfig.ini" (HardwareBufferBench.ini) that switches it on. Main-memory cases turn
// the manager's pager off.
//
// Arguments: pager (0 main memory, 1 pager), buffer size in KiB, number of buffers used in
// turn, pager cache in MiB (a cache smaller than the buffers makes every lock read back).

#include "Support/TestBackend.h"
#include "Support/TestBuffers.h"

#include <Brannick/GBrannick.h>
#include <Brannick/GHardwareBufferManager.h>

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace kbe {
namespace {

constexpr std::uint64_t c_kiB = 1024;

// A recording backend and buffers written once, for one run of a benchmark.
class CBufferSet
{
public:
    explicit CBufferSet(benchmark::State& state)
        : m_pager(state.range(0) != 0), m_bytes(std::uint64_t(state.range(1)) * c_kiB), m_data(m_bytes, 0x5A)
    {
        InitlizePager();
        // Rewriting a handed-over pager buffer logs a line each time; stderr would swamp the figures.
        m_sink = CSingleton<CLogManager>::GetInstance().AddSink([](const std::wstring&, EnLogLevel) {});
        CHardwareBufferManager& manager = m_backend.BufferManager();
        if (m_pager && !manager.IsPagerEnabled()) {
            state.SkipWithError("pager mode is off: run the program beside its ViewerConfig.ini");
            return;
        }
        manager.SetPagerEnabled(m_pager);
        if (m_pager)
            manager.SetPagerCacheSize(std::uint64_t(state.range(3)) * c_kiB * c_kiB);
        for (std::int64_t i = 0; i < state.range(2); ++i) {
            m_buffers.push_back(
                manager.CreateVertexBuffer(4, m_bytes / 4, BU_STATIC_WRITE_ONLY, BT_MAIN_MEMORY, false));
            m_buffers.back()->WriteData(m_data.data());
        }
        state.SetLabel(m_pager ? "pager" : "main memory");
    }
    ~CBufferSet()
    {
        m_buffers.clear();
        CSingleton<CLogManager>::GetInstance().RemoveSink(m_sink);
    }
    CBufferSet(const CBufferSet&) = delete;
    CBufferSet& operator=(const CBufferSet&) = delete;

    CVertexBuffer& Next() { return *m_buffers[m_next++ % m_buffers.size()]; }
    std::uint64_t Bytes() const { return m_bytes; }
    const unsigned char* Data() const { return m_data.data(); }

private:
    test::CTestBackend m_backend;
    bool m_pager;
    std::uint64_t m_bytes;
    std::vector<unsigned char> m_data;
    std::vector<CRefPtr<CVertexBuffer>> m_buffers;
    std::size_t m_next = 0;
    int m_sink = 0;
};

void Arguments(benchmark::internal::Benchmark* bench)
{
    bench->ArgNames({"pager", "KiB", "buffers", "cacheMiB"});
    bench->Args({0, 64, 16, 0})->Args({0, 1024, 16, 0});
    bench->Args({1, 64, 16, 64})->Args({1, 1024, 16, 64}); // all within the cache
    bench->Args({1, 1024, 64, 16}); // four times the cache
}

// Whole-buffer writes; a pager buffer hands its data to the pool at every write.
void BM_WriteData(benchmark::State& state)
{
    CBufferSet set(state);
    for (auto _ : state)
        set.Next().WriteData(set.Data());
    state.SetBytesProcessed(std::int64_t(state.iterations() * set.Bytes()));
}
BENCHMARK(BM_WriteData)->Apply(Arguments);

// A read-only lock of the whole buffer, one byte read, unlock.
void BM_LockRead(benchmark::State& state)
{
    CBufferSet set(state);
    for (auto _ : state) {
        CVertexBuffer& buffer = set.Next();
        const auto* bytes = static_cast<const unsigned char*>(buffer.Lock(LO_READ_ONLY, true));
        benchmark::DoNotOptimize(bytes ? bytes[0] : 0);
        buffer.Unlock();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LockRead)->Apply(Arguments);

} // namespace
} // namespace kbe
