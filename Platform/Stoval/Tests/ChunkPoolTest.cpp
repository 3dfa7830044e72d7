/*
 * Drives the chunk pool through its public interface with budgets small enough to force paging,
 * then checks that the bytes come back unchanged. Each test makes its own pool, stores patterned
 * chunks and watches GetCachedBytes to see which of them are in memory. The failure tests make the
 * spill file impossible to create or to grow and read the pool's complaint from a log sink. They
 * change the process's environment, file size limit and signal handling, which later tests share,
 * so they put these back at the end.
 */
#include <Stoval/ChunkPool.h>

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace kbe::Stoval {
namespace {

// Bytes that differ per chunk and per position, so that a chunk read back from the wrong
// place or a shifted range shows.
std::vector<unsigned char> Pattern(std::size_t size, unsigned seed)
{
    std::vector<unsigned char> bytes(size);
    // The product with 131 alone repeats every 256 bytes; i >> 8 moves each such block on by one.
    // With seed 1, byte 0 is 239 and byte 256 is 240.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>((i * 131 + seed * 7919 + (i >> 8)) & 0xFF);
    return bytes;
}

// Locks the whole chunk read-only and compares it with the expected bytes.
::testing::AssertionResult Holds(IMemoryChunk& chunk, const std::vector<unsigned char>& expected)
{
    const auto* bytes = static_cast<const unsigned char*>(chunk.Lock(0, chunk.GetSize(), 2, true));
    if (!bytes)
        return ::testing::AssertionFailure() << "the chunk did not lock";
    // The sizes are compared first, so that memcmp never runs past the shorter buffer. The
    // comparison comes before Unlock, after which the pool may page the bytes out.
    const bool same = chunk.GetSize() == expected.size() && std::memcmp(bytes, expected.data(), expected.size()) == 0;
    chunk.Unlock();
    return same ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "the bytes differ";
}

std::shared_ptr<IMemoryChunk> Store(IChunkPool& pool, const std::vector<unsigned char>& bytes, int priority = 0)
{
    return pool.StoreChunk(bytes.data(), bytes.size(), priority);
}

TEST(ChunkPool, MoreDataThanTheCacheComesBackByteForByte)
{
    auto pool = CreateChunkPool();
    constexpr std::uint64_t c_cache = 64 * 1024;
    pool->SetCacheSize(c_cache);
    std::vector<std::vector<unsigned char>> data;
    std::vector<std::shared_ptr<IMemoryChunk>> chunks;
    // The 40 chunks add up to 403340 bytes, about six times the budget, so most of them have to be
    // paged out.
    for (unsigned i = 0; i < 40; ++i) {
        data.push_back(Pattern(8 * 1024 + i * 97, i));
        chunks.push_back(Store(*pool, data.back()));
        ASSERT_TRUE(chunks.back());
        EXPECT_LE(pool->GetCachedBytes(), c_cache);
    }
    // The second pass reads chunks that have already been paged in and out again by the first.
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            EXPECT_TRUE(Holds(*chunks[i], data[i])) << "chunk " << i << ", pass " << pass;
            EXPECT_LE(pool->GetCachedBytes(), c_cache);
        }
    }
}

TEST(ChunkPool, ChunksBelowTheThresholdLeaveFirstThenTheLeastRecentlyUsed)
{
    auto pool = CreateChunkPool();
    pool->SetPriorityThreshold(100);
    pool->SetCacheSize(5000);
    auto low = Store(*pool, Pattern(1000, 1), 0);
    auto older = Store(*pool, Pattern(2000, 2), 200);
    auto newer = Store(*pool, Pattern(3000, 3), 200);
    // The three chunks need 6000 bytes; dropping the low one's 1000 is just enough.
    EXPECT_EQ(pool->GetCachedBytes(), 5000u) << "only the low-priority chunk left";

    // Reading the low chunk back needs room: the least recently used of the others goes.
    ASSERT_NE(low->Lock(0, 1000, 2, true), nullptr);
    // 5000 plus 1000 is over the budget again; older's 2000 go, leaving low and newer.
    EXPECT_EQ(pool->GetCachedBytes(), 4000u);
    low->Unlock();
    EXPECT_EQ(pool->GetCachedBytes(), 4000u);

    // Raised above the threshold, the low chunk is no first candidate any more: the least
    // recently used chunk of its new class goes instead.
    low->SetPriority(300);
    EXPECT_EQ(low->GetPriority(), 300);
    // Low and newer hold 4000 bytes. Newer was used less recently than low, so its 3000 go.
    pool->SetCacheSize(3500);
    EXPECT_EQ(pool->GetCachedBytes(), 1000u) << "the raised chunk stayed";

    // A new threshold sorts the chunks again: the more recently used one, now below it,
    // leaves before the least recently used one.
    ASSERT_NE(older->Lock(0, 2000, 2, true), nullptr);
    older->Unlock();
    EXPECT_EQ(pool->GetCachedBytes(), 3000u);
    // Older, at 200, now falls below the threshold while low, at 300, stays above it. At 2500
    // bytes one of them must leave, and by recency alone it would be low.
    pool->SetPriorityThreshold(250);
    pool->SetCacheSize(2500);
    EXPECT_EQ(pool->GetCachedBytes(), 1000u);

    EXPECT_TRUE(Holds(*low, Pattern(1000, 1)));
    EXPECT_TRUE(Holds(*older, Pattern(2000, 2)));
    EXPECT_TRUE(Holds(*newer, Pattern(3000, 3)));
}

TEST(ChunkPool, LockedChunksStayPastTheBudgetAndLeaveAtUnlock)
{
    auto pool = CreateChunkPool();
    pool->SetCacheSize(100);
    const auto bytes = Pattern(1000, 4);
    auto chunk = Store(*pool, bytes);
    EXPECT_EQ(pool->GetCachedBytes(), 0u);
    ASSERT_NE(chunk->Lock(0, 1000, 2, true), nullptr);
    ASSERT_NE(chunk->Lock(10, 10, 2, true), nullptr) << "locks nest";
    // The whole chunk counts once, however many locks it has and however short their ranges are.
    EXPECT_EQ(pool->GetCachedBytes(), 1000u);
    chunk->Unlock();
    // One lock is still held, so the chunk must stay although it is ten times the budget.
    EXPECT_EQ(pool->GetCachedBytes(), 1000u);
    chunk->Unlock();
    EXPECT_EQ(pool->GetCachedBytes(), 0u);
    chunk->Unlock();
    EXPECT_TRUE(Holds(*chunk, bytes)) << "an Unlock too many changes nothing";
}

TEST(ChunkPool, WritesThroughALockSurvivePagingOut)
{
    struct Case
    {
        const char* name;
        std::uint64_t offset, length;
        int options;
        bool readContents;
    };
    // The two short ranges that do not ask for plain read-write access matter most: whatever the
    // lock says about old contents, the bytes outside the range must survive. For the 7 bytes at
    // 300 that is the other 505.
    const Case cases[] = {
        {"read-write", 100, 50, 0, true},
        {"discard", 0, 20, 1, true},
        {"partial rewrite without contents", 300, 7, 0, false},
        {"whole rewrite without contents", 0, 512, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto pool = CreateChunkPool();
        // With no budget each Unlock pages the chunk out, so the check at the end reads what was
        // written back.
        pool->SetCacheSize(0);
        auto expected = Pattern(512, 5);
        auto chunk = Store(*pool, expected);
        auto* bytes = static_cast<unsigned char*>(chunk->Lock(c.offset, c.length, c.options, c.readContents));
        ASSERT_NE(bytes, nullptr);
        // The pointer stands at the locked offset, so bytes[0] belongs to expected[c.offset].
        // Inverting changes every byte of the range, so a lost write cannot go unnoticed.
        for (std::uint64_t i = 0; i < c.length; ++i)
            bytes[i] = expected[c.offset + i] = static_cast<unsigned char>(~expected[c.offset + i]);
        chunk->Unlock();
        EXPECT_EQ(pool->GetCachedBytes(), 0u);
        EXPECT_TRUE(Holds(*chunk, expected));
    }
}

TEST(ChunkPool, RefusesWhatItCannotServe)
{
    auto pool = CreateChunkPool();
    // Null data is refused only together with a size; with size 0 it makes an empty chunk.
    EXPECT_EQ(pool->StoreChunk(nullptr, 16, 0), nullptr);
    auto empty = pool->StoreChunk(nullptr, 0, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetSize(), 0u);

    auto chunk = Store(*pool, Pattern(64, 6), 7);
    EXPECT_EQ(chunk->GetPriority(), 7);
    // 60 + 5 is one byte past the 64 of the chunk.
    EXPECT_EQ(chunk->Lock(60, 5, 2, true), nullptr);
    // An offset past the end is refused even when no bytes are asked for, while offset 64, the end
    // itself, is accepted below.
    EXPECT_EQ(chunk->Lock(65, 0, 2, true), nullptr);
    // In 64 bits this sum wraps to 1, which a plain comparison with the size would let through.
    EXPECT_EQ(chunk->Lock(~std::uint64_t(0), 2, 2, true), nullptr) << "offset plus length must not wrap";
    ASSERT_NE(chunk->Lock(64, 0, 2, true), nullptr);
    chunk->Unlock();
    EXPECT_EQ(pool->GetChunkHandleSize(), sizeof(std::shared_ptr<IMemoryChunk>));
}

TEST(ChunkPool, ChunksOutliveTheirPool)
{
    auto pool = CreateChunkPool();
    // Counted with this pool included and compared relatively, so pools living elsewhere in the
    // process do not matter.
    const std::size_t pools = GetChunkPoolCount();
    // The chunk is out of memory when the pool handle goes, so reading it afterwards still needs
    // the spilled bytes.
    pool->SetCacheSize(0);
    const auto bytes = Pattern(4096, 8);
    auto chunk = Store(*pool, bytes);
    pool.reset();
    EXPECT_EQ(GetChunkPoolCount(), pools - 1);
    EXPECT_TRUE(Holds(*chunk, bytes));
}

// Collects what the pool reports to the log while it lives.
class CReports
{
public:
    // The sink captures this, so the object must stay where it is until the destructor removes the
    // sink; hence no copies.
    CReports()
        : m_sink(CSingleton<CLogManager>::GetInstance().AddSink(
              [this](const std::wstring& message, EnLogLevel level) { m_entries.emplace_back(message, level); }))
    { }
    ~CReports() { CSingleton<CLogManager>::GetInstance().RemoveSink(m_sink); }
    CReports(const CReports&) = delete;
    CReports& operator=(const CReports&) = delete;

    const std::vector<std::pair<std::wstring, EnLogLevel>>& Entries() const { return m_entries; }

private:
    // Declared before m_sink, because members are initialised in this order and the sink may write
    // here as soon as it is added.
    std::vector<std::pair<std::wstring, EnLogLevel>> m_entries;
    int m_sink;
};

// Two chunks past a budget the spill file cannot serve: both stay in memory and read back,
// and the failure is reported once, at level 3.
void ExpectKeptInMemoryAndReportedOnce(IChunkPool& pool, const CReports& reports, const char* reason)
{
    pool.SetCacheSize(100);
    const auto first = Pattern(8000, 9), second = Pattern(8000, 10);
    auto a = Store(pool, first);
    auto b = Store(pool, second);
    // Both chunks of 8000 bytes are still counted, far above the budget of 100: keeping data wins
    // over keeping the budget.
    EXPECT_EQ(pool.GetCachedBytes(), 16000u) << "nothing could be paged out";
    EXPECT_TRUE(Holds(*a, first));
    EXPECT_TRUE(Holds(*b, second));
    // Both stores go over the budget, yet one report is expected. The ASSERT also guards the
    // indexing below.
    ASSERT_EQ(reports.Entries().size(), 1u);
    EXPECT_EQ(reports.Entries()[0].second, LL_INVALID_ARGUMENT);
    const std::wstring& message = reports.Entries()[0].first;
    EXPECT_NE(message.find(L"spill file"), std::wstring::npos) << std::string(message.begin(), message.end());
    // The reason is widened character by character, which suits the plain ASCII texts the callers
    // pass.
    EXPECT_NE(message.find(std::wstring(reason, reason + std::strlen(reason))), std::wstring::npos)
        << std::string(message.begin(), message.end());
}

TEST(ChunkPool, WithoutASpillFileEverythingStaysInMemory)
{
    const char* old = std::getenv("TMPDIR");
    // Copied, because setenv may invalidate what getenv returned. Afterwards old only tells
    // whether the variable was set at all.
    const std::string saved = old ? old : "";
    ::setenv("TMPDIR", "/nonexistent/stoval-test", 1);
    // The variable has to be changed before the first chunk is paged out, as the spill file looks
    // up the temporary folder when it is created.
    auto pool = CreateChunkPool();
    const CReports reports;
    ExpectKeptInMemoryAndReportedOnce(*pool, reports, "No such file or directory");
    if (old)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

TEST(ChunkPool, ASpillFileThatCannotGrowKeepsChunksInMemory)
{
    // A file size limit fails the writes as a full disk would.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write fail with an error instead.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit drops, so the process may raise it again without privileges. A chunk of
    // 8000 bytes gets 4096 written at most, and the next write fails.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto pool = CreateChunkPool();
    const CReports reports;
    ExpectKeptInMemoryAndReportedOnce(*pool, reports, "File too large");
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // Put back after the limit, so that no write meets the low limit with the default action in
    // force.
    std::signal(SIGXFSZ, previous);
}

// Threads with chunks of their own share one small cache, so paging out and reading back
// overlap all the time. Run under ThreadSanitizer as well.
TEST(ChunkPool, ThreadsShareOnePool)
{
    auto pool = CreateChunkPool();
    pool->SetCacheSize(32 * 1024);
    constexpr unsigned c_threads = 4;
    constexpr unsigned c_chunks = 12;
    // One counter per thread, so they need no lock; the main thread reads them after the joins.
    std::vector<int> failures(c_threads, 0);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < c_threads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<std::vector<unsigned char>> data;
            std::vector<std::shared_ptr<IMemoryChunk>> chunks;
            for (unsigned i = 0; i < c_chunks; ++i) {
                // The seeds differ between threads even modulo 256, so a chunk swapped with
                // another thread's shows as a mismatch.
                data.push_back(Pattern(4096 + i, t * 100 + i));
                chunks.push_back(Store(*pool, data.back(), int(i)));
            }
            for (int round = 0; round < 20; ++round) {
                for (unsigned i = 0; i < c_chunks; ++i) {
                    auto* bytes = static_cast<unsigned char*>(chunks[i]->Lock(0, data[i].size(), 0, true));
                    if (!bytes || std::memcmp(bytes, data[i].data(), data[i].size()) != 0) {
                        ++failures[t];
                    } else {
                        // Each round changes another byte in both the chunk and its expected copy,
                        // so the next round's comparison proves that the write survived paging.
                        bytes[round] = data[i][round] = static_cast<unsigned char>(data[i][round] + 1);
                    }
                    chunks[i]->Unlock();
                    // Changes the order of eviction while other threads are paging.
                    chunks[i]->SetPriority(round % 3);
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (unsigned t = 0; t < c_threads; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
    // The chunks total about six times this budget, and with every lock released none has a reason
    // to exceed it.
    EXPECT_LE(pool->GetCachedBytes(), 32u * 1024);
}

} // namespace
} // namespace kbe::Stoval
