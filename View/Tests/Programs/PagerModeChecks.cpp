// Started by PagerModeTest from a copy placed beside a "ViewerConfig.ini" that switches pager
// mode on: checks the pager buffers against the real chunk pool. Pager mode is decided once,
// when the library loads, so these checks need a process of their own.

#include "Support/LogCapture.h"
#include "Support/TestBackend.h"
#include "Support/TestBuffers.h"

#include <Brannick/GBrannick.h>
#include <Brannick/GHardwareBufferManager.h>
#include <Brannick/GPagerHardwareBuffer.h>

#include <Stoval/ChunkPool.h>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace kbe::test {
namespace {

constexpr EnBufferUsage c_usage = BU_STATIC_WRITE_ONLY;
constexpr std::uint64_t c_kiB = 1024;
// Has to stay spelled exactly as the library logs it: with any difference the checks that expect
// zero of these messages would pass without testing anything.
const std::wstring c_duplicateWrite = L"Memory Chunk already exists, dumplicate write 1 buffer";

// The step of 31 alone repeats every 256 bytes, so the last term adds one every 512. With seed 1,
// byte 0 is 101, byte 1 is 132, byte 256 is 101 again, but byte 512 is 102. A block read back from
// the wrong place or from another buffer's seed therefore shows as a difference.
std::vector<unsigned char> Pattern(std::size_t size, unsigned seed)
{
    std::vector<unsigned char> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>((i * 31 + seed * 101 + (i >> 9)) & 0xFF);
    return bytes;
}

std::vector<unsigned char> Read(CHardwareBuffer& buffer)
{
    std::vector<unsigned char> bytes(buffer.GetBufferSize());
    buffer.ReadData(0, bytes.size(), bytes.data());
    return bytes;
}

// Each case gets a backend and a log of its own, so cache limits and message counts do not carry
// over. Buffers are locals of the test body and are released before TearDown, while the backend
// member still exists to be asked for its records.
class PagerMode : public ::testing::Test
{
protected:
    CTestHardwareBufferManager& Manager() { return backend.BufferManager(); }
    // Both kinds use 4-byte elements, so one byte count gives equally large vertex and index
    // buffers. The size must be a multiple of 4, since the division drops a remainder.
    CRefPtr<CHardwareBuffer> Make(std::uint64_t bytes, bool index)
    {
        if (index)
            return Manager().CreateIndexBuffer(IB_32BIT, bytes / 4, c_usage, BT_MAIN_MEMORY, false);
        return Manager().CreateVertexBuffer(4, bytes / 4, c_usage, BT_MAIN_MEMORY, false);
    }
    // Every buffer of a case is gone by now: nothing may be left in the memory records.
    void TearDown() override
    {
        EXPECT_EQ(Manager().GetManageredMainMemCount(), 0u);
        EXPECT_EQ(Manager().GetManageredMainMemBytes(), 0u);
    }

    CTestBackend backend;
    CLogCapture log;
};

TEST_F(PagerMode, TheManagerTakesThePool)
{
    EXPECT_EQ(Stoval::GetChunkPoolCount(), 1u);
    CTestHardwareBufferManager& manager = Manager();
    ASSERT_TRUE(manager.IsPagerEnabled());
    // The configured size is in MiB. It is widened to 64 bits before the multiplication so that
    // the product cannot wrap.
    EXPECT_EQ(manager.GetPagerCacheSize(), std::uint64_t(Stoval::GetCacheMemoryMaximumConfig()) * c_kiB * c_kiB);
    // 6 GiB does not fit in 32 bits: a truncated value would come back as 2 GiB.
    manager.SetPagerCacheSize(std::uint64_t(6) << 30);
    EXPECT_EQ(manager.GetPagerCacheSize(), std::uint64_t(6) << 30) << "cache sizes beyond 4 GiB are kept whole";
    manager.SetPagerPriorityThreshold(7);
    EXPECT_EQ(manager.GetPagerPriorityThreshold(), 7);

    // Main and GPU memory requests are both turned into pager buffers, while referenced memory
    // keeps its type. Each buffer is a temporary that dies with its statement, so TearDown finds
    // no records.
    EXPECT_EQ(manager.CreateVertexBuffer(4, 4, c_usage, BT_MAIN_MEMORY, false)->GetType(), BT_MEMORY_PAGER);
    EXPECT_EQ(manager.CreateIndexBuffer(IB_16BIT, 4, c_usage, BT_GPU_MEMORY, false)->GetType(), BT_MEMORY_PAGER);
    EXPECT_EQ(manager.CreateVertexBuffer(4, 4, c_usage, BT_REFERENCED_MEMORY, false)->GetType(), BT_REFERENCED_MEMORY);
    EXPECT_GT(CPagerVertexBuffer::GetPagerPointerSize(), sizeof(CPagerVertexBuffer)) << "the chunk handle counts";
}

TEST_F(PagerMode, AWrittenBufferGoesToThePoolAtOnce)
{
    auto buffer = Manager().CreateVertexBuffer(12, 100, c_usage, BT_MAIN_MEMORY, false);
    EXPECT_EQ(Manager().VertexRecord(BT_MAIN_MEMORY).mainMemoryBytes, 1200u) << "the copy until it is written";
    const auto data = Pattern(1200, 1);
    buffer->WriteData(data.data());

    // The write covers the whole buffer, so its record moves from main memory to the pager within
    // that call. The pager record still counts the 1200 data bytes, plus the size of the buffer
    // object and its chunk handle.
    EXPECT_EQ(Manager().VertexRecord(BT_MAIN_MEMORY).count, 0u);
    EXPECT_EQ(Manager().VertexRecord(BT_MAIN_MEMORY).mainMemoryBytes, 0u);
    EXPECT_EQ(Manager().VertexRecord(BT_MEMORY_PAGER).count, 1u);
    EXPECT_EQ(Manager().VertexRecord(BT_MEMORY_PAGER).mainMemoryBytes,
              1200u + CPagerVertexBuffer::GetPagerPointerSize());
    EXPECT_EQ(Read(*buffer), data);

    // GetDataPtr leaves the buffer unlocked, whether or not the caller unlocks afterwards.
    const auto* direct = static_cast<const unsigned char*>(buffer->GetDataPtr());
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(std::memcmp(direct, data.data(), data.size()), 0);
    EXPECT_FALSE(buffer->IsLocked());
    EXPECT_EQ(Read(*buffer), data);
    // The same access followed by an Unlock that has nothing to release: it must not disturb the
    // Lock after it, nor may that Lock report the buffer as already locked.
    ASSERT_NE(buffer->GetDataPtr(), nullptr);
    buffer->Unlock();
    EXPECT_NE(buffer->Lock(LO_READ_ONLY, true), nullptr);
    buffer->Unlock();
    EXPECT_EQ(log.Count(L"Hardware buffer is already locked."), 0);

    buffer.reset();
    EXPECT_EQ(Manager().VertexRecord(BT_MEMORY_PAGER).count, 0u);
}

// More data than the cache holds, written in pieces, then read back twice, every byte.
TEST_F(PagerMode, MoreDataThanTheCacheComesBackWhole)
{
    constexpr std::uint64_t c_cache = 256 * c_kiB;
    Manager().SetPagerCacheSize(c_cache);
    std::vector<CRefPtr<CHardwareBuffer>> buffers;
    std::vector<std::vector<unsigned char>> data;
    std::uint64_t total = 0;
    for (unsigned i = 0; i < 48; ++i) {
        // Sizes run from 12288 to 20372 bytes in steps of 172, a multiple of 4 as Make needs. The
        // total is 783840 bytes, almost three times the cache.
        const std::uint64_t size = 12 * c_kiB + i * 172;
        buffers.push_back(Make(size, i % 2 == 1));
        data.push_back(Pattern(size, i));
        const std::uint64_t third = size / 3;
        buffers.back()->WriteData(0, third, data.back().data(), false);
        buffers.back()->WriteData(third, third, data.back().data() + third, true);
        // The last piece takes the rounding remainder: for 12460 bytes the pieces are 4153, 4153
        // and 4154. Only with this piece is the buffer complete.
        buffers.back()->WriteData(2 * third, size - 2 * third, data.back().data() + 2 * third, false);
        total += size;
    }
    ASSERT_GT(total, 2 * c_cache);
    EXPECT_EQ(Manager().VertexRecord(BT_MEMORY_PAGER).count + Manager().IndexRecord(BT_MEMORY_PAGER).count, 48u);
    EXPECT_EQ(Manager().VertexRecord(BT_MAIN_MEMORY).count + Manager().IndexRecord(BT_MAIN_MEMORY).count, 0u);

    for (std::size_t i = 0; i < buffers.size(); ++i)
        EXPECT_EQ(Read(*buffers[i]), data[i]) << "buffer " << i;
    // The second pass goes backwards and through locks, so both ways of reading are checked in two
    // different orders. The decrement sits in the condition because the index is unsigned and
    // could never fall below zero.
    for (std::size_t i = buffers.size(); i-- > 0;) {
        const auto* bytes = static_cast<const unsigned char*>(buffers[i]->Lock(LO_READ_ONLY, true));
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(std::memcmp(bytes, data[i].data(), data[i].size()), 0) << "buffer " << i;
        buffers[i]->Unlock();
    }
    // A buffer handed over after each piece instead of once when complete would have logged this
    // message.
    EXPECT_EQ(log.Count(c_duplicateWrite), 0);
}

TEST_F(PagerMode, RewritingPartOfAHandedOverBufferKeepsTheRest)
{
    // A limit of zero leaves the pool no allowance for cached chunks, so the bytes around the new
    // piece have to survive without one.
    Manager().SetPagerCacheSize(0);
    auto buffer = Make(4096, false);
    auto expected = Pattern(4096, 2);
    buffer->WriteData(expected.data());

    const auto piece = Pattern(100, 3);
    buffer->WriteData(1000, 100, piece.data(), true);
    std::copy(piece.begin(), piece.end(), expected.begin() + 1000);
    EXPECT_EQ(log.Count(c_duplicateWrite, LL_REPORT), 1) << "handed over again with the write";
    EXPECT_EQ(Manager().VertexRecord(BT_MAIN_MEMORY).count, 0u);
    EXPECT_EQ(Manager().VertexRecord(BT_MEMORY_PAGER).count, 1u) << "one buffer, one record";
    EXPECT_EQ(Read(*buffer), expected);

    // A direct rewrite is not counted: the copy stays, and reads take it.
    auto* bytes = static_cast<unsigned char*>(buffer->Lock(10, 4, LO_READ_WRITE, false));
    ASSERT_NE(bytes, nullptr);
    std::memset(bytes, 0xAB, 4);
    buffer->Unlock();
    std::fill_n(expected.begin() + 10, 4, 0xAB);
    EXPECT_EQ(Read(*buffer), expected);
    EXPECT_EQ(Manager().VertexRecord(BT_MAIN_MEMORY).count, 1u);
    // Writes the value byte 0 already has, so the contents do not change. What matters is that the
    // whole copy goes back to the pool with it, including the four bytes set through the lock.
    buffer->WriteData(0, 1, expected.data(), false);
    EXPECT_EQ(Manager().VertexRecord(BT_MAIN_MEMORY).count, 0u) << "the next counted write hands it over";
    EXPECT_EQ(Read(*buffer), expected);
}

TEST_F(PagerMode, WritesThroughALockSurvivePagingOut)
{
    Manager().SetPagerCacheSize(0);
    auto buffer = Make(2048, true);
    auto expected = Pattern(2048, 4);
    buffer->WriteData(expected.data());
    // Although the lock is a discarding one, only every third byte is written through it. The
    // check at the end thus requires that the locked memory already holds the old contents.
    auto* bytes = static_cast<unsigned char*>(buffer->Lock(LO_DISCARD, true));
    ASSERT_NE(bytes, nullptr);
    for (std::size_t i = 0; i < expected.size(); i += 3)
        bytes[i] = expected[i] = static_cast<unsigned char>(~expected[i]);
    buffer->Unlock();
    EXPECT_EQ(Read(*buffer), expected);
}

// The frame thread keeps writing new buffers, and so keeps the pool paging, while render
// workers read buffers handed to them. Run under ThreadSanitizer as well.
TEST_F(PagerMode, RenderWorkersReadWhileTheFrameThreadWrites)
{
    Manager().SetPagerCacheSize(64 * c_kiB);
    constexpr unsigned c_workers = 3;
    constexpr unsigned c_perWorker = 6;
    std::vector<CRefPtr<CHardwareBuffer>> buffers;
    std::vector<std::vector<unsigned char>> data;
    for (unsigned i = 0; i < c_workers * c_perWorker; ++i) {
        buffers.push_back(Make(8 * c_kiB, i % 2 == 0));
        data.push_back(Pattern(8 * c_kiB, 10 + i));
        buffers.back()->WriteData(data.back().data());
    }
    // One slot per worker, so counting needs no lock. The slots are read only after the joins.
    std::vector<int> failures(c_workers, 0);
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < c_workers; ++w) {
        // The worker number is captured by value because the loop goes on changing it. The vectors
        // are captured by reference: they must not be resized while workers run and must outlive
        // them.
        workers.emplace_back([&, w] {
            for (int round = 0; round < 25; ++round) {
                for (unsigned k = 0; k < c_perWorker; ++k) {
                    // Gives each worker its own six buffers, for example 6 to 11 for worker 1, so
                    // no two workers read the same one.
                    const unsigned i = w * c_perWorker + k;
                    if (Read(*buffers[i]) != data[i])
                        ++failures[w];
                    const void* direct = buffers[i]->GetDataPtr();
                    if (!direct || std::memcmp(direct, data[i].data(), data[i].size()) != 0)
                        ++failures[w];
                }
            }
        });
    }
    // Kept apart from the vector the workers index, since appending to that one could move its
    // elements under them. The 40 buffers add 240 KiB against a cache of 64 KiB.
    std::vector<CRefPtr<CHardwareBuffer>> written;
    for (unsigned i = 0; i < 40; ++i) {
        written.push_back(Make(6 * c_kiB, i % 2 == 1));
        const auto bytes = Pattern(6 * c_kiB, 100 + i);
        written.back()->WriteData(bytes.data());
    }
    for (auto& worker : workers)
        worker.join();
    for (unsigned w = 0; w < c_workers; ++w)
        EXPECT_EQ(failures[w], 0) << "worker " << w;
    for (unsigned i = 0; i < written.size(); ++i)
        EXPECT_EQ(Read(*written[i]), Pattern(6 * c_kiB, 100 + i));
}

// Takes the process size from Linux's status file, which gives it in kB. The number parser skips
// the blanks after the label and stops before the unit. Answers 0 if the line is not found.
std::uint64_t AddressSpaceInUse()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0)
            return std::stoull(line.substr(7)) * c_kiB;
    return 0;
}

// When the pool cannot take the data, the buffer keeps its copy: nothing is lost and reads
// never answer an offset from a null copy.
TEST_F(PagerMode, AFailedStoreKeepsTheData)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizer allocators abort instead of failing an allocation";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    GTEST_SKIP() << "sanitizer allocators abort instead of failing an allocation";
#endif
#endif
    constexpr std::uint64_t c_size = 64 * c_kiB * c_kiB;
    auto buffer = Make(c_size, false);
    ASSERT_TRUE(buffer.valid());
    std::vector<unsigned char> data(c_size);
    // Marks each 4096-byte page with its number modulo 256, so page 257 holds 1. This is done
    // before the limit is lowered, as is the allocation of both 64 MiB blocks.
    for (std::uint64_t i = 0; i < c_size; i += 4096)
        data[i] = static_cast<unsigned char>(i >> 12);

    // Room for small allocations only while the buffer is handed over.
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_AS, &old), 0);
    rlimit tight = old;
    // 16 MiB of headroom is too little for another 64 MiB block but leaves room for the log
    // message. Only the soft limit is lowered, because a process may raise that again up to its
    // hard limit.
    tight.rlim_cur = AddressSpaceInUse() + 16 * c_kiB * c_kiB;
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &tight), 0);
    buffer->WriteData(data.data());
    // Restored before any result is checked, since reading the buffer back allocates another 64
    // MiB.
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &old), 0);

    EXPECT_EQ(log.Count(L"Memory Chunk store failed, the buffer stays in main memory.", LL_FAILED_OPERATION), 1);
    EXPECT_EQ(Manager().VertexRecord(BT_MAIN_MEMORY).mainMemoryBytes, c_size);
    EXPECT_EQ(Manager().VertexRecord(BT_MEMORY_PAGER).count, 0u);
    EXPECT_TRUE(Read(*buffer) == data);

    // With memory available again the same write succeeds. No duplicate is logged, so the failed
    // attempt left no chunk behind that counts as existing.
    buffer->WriteData(data.data());
    EXPECT_EQ(Manager().VertexRecord(BT_MEMORY_PAGER).count, 1u) << "the next complete write hands it over";
    EXPECT_EQ(log.Count(c_duplicateWrite), 0);
    EXPECT_TRUE(Read(*buffer) == data);
}

} // namespace
} // namespace kbe::test

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // The pool is set up before the first test and taken down after the last, when the fixtures
    // and their buffers are gone. The result is held meanwhile so that it still becomes the exit
    // code.
    kbe::InitlizePager();
    const int result = RUN_ALL_TESTS();
    kbe::UninitlizePager();
    return result;
}
