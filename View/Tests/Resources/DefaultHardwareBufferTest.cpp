// The storages the engine keeps itself: main memory, caller-owned memory, and the pager
// storages as they behave in a process without a chunk pool (pager mode off). Pager mode
// itself is checked by PagerModeTest in a process of its own.

#include "Support/LogCapture.h"
#include "Support/TestBackend.h"
#include "Support/TestBuffers.h"

#include <Brannick/GDefaultHardwareBuffer.h>
#include <Brannick/GPagerHardwareBuffer.h>

#include <Orvell/CErrorException.h>

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <vector>

namespace kbe::test {
namespace {

// Every test here creates vertex or index buffers through the test backend's manager, moves bytes
// through them, and then checks the bytes, the serialized record and the manager's per-kind memory
// tables. The tables are shared by all buffers of a test, so a test releases a buffer before it
// checks a count or total that this buffer would change. Serialized records are made by asking for
// the size with a null pointer first and then filling a block of that size.
constexpr EnBufferUsage c_usage = BU_STATIC_WRITE_ONLY;

// Counts upwards from first, so neighbouring bytes differ and a copy shifted by one offset cannot
// pass. Bytes(3, 100) gives 100, 101, 102.
std::vector<unsigned char> Bytes(std::size_t size, unsigned char first)
{
    std::vector<unsigned char> bytes(size);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

// The 0xEE fill makes bytes that ReadData leaves alone visible: no pattern compared with this
// result contains 238.
std::vector<unsigned char> Read(CHardwareBuffer& buffer)
{
    std::vector<unsigned char> bytes(buffer.GetBufferSize(), 0xEE);
    buffer.ReadData(0, bytes.size(), bytes.data());
    return bytes;
}

// The backend is declared before the log capture, so it is built first and destroyed last. Buffers
// held in a test body are released before either of them.
class DefaultHardwareBuffer : public ::testing::Test
{
protected:
    CTestHardwareBufferManager& Manager() { return backend.BufferManager(); }
    CRefPtr<CVertexBuffer> Vertex(std::uint64_t size, std::uint64_t count, EnBufferType type)
    {
        return Manager().CreateVertexBuffer(size, count, c_usage, type, false);
    }

    CTestBackend backend;
    CLogCapture log;
};

TEST_F(DefaultHardwareBuffer, StoragesReportTheirKindAndLocation)
{
    struct Case
    {
        EnBufferCategory category;
        EnBufferType type;
        EnBufferUsage usage;
    };
    // Each buffer is requested with c_usage, yet the expected usage is the one fixed for its kind
    // of storage: dynamic for main and outside memory, static for the pager.
    for (const Case c :
         {Case{BC_VERTEX, BT_MAIN_MEMORY, BU_DYNAMIC}, Case{BC_INDEX, BT_MAIN_MEMORY, BU_DYNAMIC},
          Case{BC_VERTEX, BT_REFERENCED_MEMORY, BU_DYNAMIC}, Case{BC_INDEX, BT_REFERENCED_MEMORY, BU_DYNAMIC},
          Case{BC_VERTEX, BT_MEMORY_PAGER, BU_STATIC}, Case{BC_INDEX, BT_MEMORY_PAGER, BU_STATIC}}) {
        SCOPED_TRACE(::testing::Message() << "category " << c.category << ", type " << c.type);
        CRefPtr<CHardwareBuffer> buffer;
        if (c.category == BC_VERTEX)
            buffer = Vertex(4, 2, c.type);
        else
            buffer = Manager().CreateIndexBuffer(IB_16BIT, 4, c_usage, c.type, true);
        ASSERT_TRUE(buffer.valid());
        EXPECT_EQ(buffer->GetType(), c.type);
        EXPECT_EQ(buffer->GetUsage(), c.usage);
        EXPECT_EQ(buffer->GetBufferCategory(), c.category);
        EXPECT_FALSE(buffer->HasShadowBuffer());
        // The handle packs the category above bit 16 and the type below it, so category 1 with
        // type 2 would give 0x10002. Restoring relies on this to pick the class to create.
        EXPECT_EQ(buffer->GetBufferSerializeHandle(), int(c.category) << 16 | int(c.type));
    }
}

TEST_F(DefaultHardwareBuffer, MainMemoryRecordCarriesTheData)
{
    auto buffer = Vertex(12, 3, BT_MAIN_MEMORY);
    // A step rate unlike the element size and count shows up if the header fields are swapped.
    buffer->SetInstanceDataStepRate(7);
    const auto data = Bytes(36, 40);
    buffer->WriteData(data.data());

    // 12 bytes of header plus 3 elements of 12 bytes make 48.
    ASSERT_EQ(buffer->Serialize(nullptr), 48u);
    std::vector<unsigned char> record(48);
    EXPECT_EQ(buffer->Serialize(record.data()), 48u);
    // The header is three 32-bit numbers, low byte first: element size 12, count 3, step rate 7.
    EXPECT_EQ(std::vector<unsigned char>(record.begin(), record.begin() + 12),
              (std::vector<unsigned char>{12, 0, 0, 0, 3, 0, 0, 0, 7, 0, 0, 0}));
    EXPECT_EQ(std::vector<unsigned char>(record.begin() + 12, record.end()), data);

    // The original goes first, so the table counts below can come only from the restored buffer.
    buffer.reset();
    // Handle 0 has zero in both halves, which stands for a vertex buffer in main memory. The cast
    // to CVertexBuffer further down depends on that.
    CRefPtr<CHardwareBuffer> restored = Manager().CreateHardwareBuffer(0x00000);
    ASSERT_TRUE(restored.valid());
    EXPECT_EQ(Manager().VertexRecord(BT_MAIN_MEMORY).count, 0u) << "an empty storage records nothing";
    ASSERT_TRUE(restored->Deserialize(record.data()));
    EXPECT_EQ(restored->GetElementSize(), 12u);
    EXPECT_EQ(restored->GetElementNum(), 3u);
    EXPECT_EQ(static_cast<CVertexBuffer&>(*restored).GetInstanceDataStepRate(), 7u);
    EXPECT_EQ(Read(*restored), data);
    EXPECT_EQ(Manager().VertexRecord(BT_MAIN_MEMORY).count, 1u);
    EXPECT_EQ(Manager().VertexRecord(BT_MAIN_MEMORY).mainMemoryBytes, 36u);
}

TEST_F(DefaultHardwareBuffer, ARecordReplacesTheBlockOfAnotherSize)
{
    auto small = Manager().CreateIndexBuffer(IB_16BIT, 4, c_usage, BT_MAIN_MEMORY, false);
    small->WriteData(Bytes(8, 1).data());
    std::vector<unsigned char> record(small->Serialize(nullptr));
    small->Serialize(record.data());
    // Four 16-bit indices take 8 bytes, which leaves 9 bytes for the index header.
    ASSERT_EQ(record.size(), 17u);

    auto large = Manager().CreateIndexBuffer(IB_32BIT, 100, c_usage, BT_MAIN_MEMORY, false);
    // Without this release the table would hold 408 bytes, the small block's 8 and the large one's
    // 400.
    small.reset();
    ASSERT_EQ(Manager().IndexRecord(BT_MAIN_MEMORY).mainMemoryBytes, 400u);
    ASSERT_TRUE(large->Deserialize(record.data()));
    EXPECT_EQ(Manager().IndexRecord(BT_MAIN_MEMORY).count, 1u);
    EXPECT_EQ(Manager().IndexRecord(BT_MAIN_MEMORY).mainMemoryBytes, 8u) << "only the new size is left";
    // The index width comes from the record too, replacing the 32 bits the buffer was created
    // with.
    EXPECT_EQ(large->GetIndexBit(), IB_16BIT);
    EXPECT_EQ(Read(*large), Bytes(8, 1));
}

TEST_F(DefaultHardwareBuffer, ARecordTooLargeForMemoryChangesNothing)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizer allocators abort on an impossible allocation instead of throwing";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    // The nested test is needed because a preprocessor without __has_feature cannot parse its use
    // in the same condition.
    GTEST_SKIP() << "sanitizer allocators abort on an impossible allocation instead of throwing";
#endif
#endif
    auto buffer = Vertex(4, 2, BT_MAIN_MEMORY);
    buffer->WriteData(Bytes(8, 9).data());
    // Element size and count are both 4294967295. Their product still fits in 64 bits, just below
    // 2^64, so it is the allocation that fails and not the multiplication. No data follows the
    // header, so the call must give up before copying any.
    const std::vector<unsigned char> record = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    EXPECT_FALSE(buffer->Deserialize(record.data()));
    // The old size, bytes and table entry must all survive, so the new block has to be obtained
    // before the old state is given up.
    EXPECT_EQ(buffer->GetBufferSize(), 8u);
    EXPECT_EQ(Read(*buffer), Bytes(8, 9));
    EXPECT_EQ(Manager().VertexRecord(BT_MAIN_MEMORY).mainMemoryBytes, 8u);
}

TEST_F(DefaultHardwareBuffer, OutsideMemoryPointsAtTheCallersBytes)
{
    auto buffer = Vertex(4, 6, BT_REFERENCED_MEMORY);
    // SetReferencedData is called on the concrete class. A cast to a reference throws if the
    // manager made another class, which ends the test here.
    auto& reference = dynamic_cast<CDefaultRefVertexBuffer&>(*buffer);
    EXPECT_EQ(Manager().VertexRecord(BT_REFERENCED_MEMORY).mainMemoryBytes, 24u) << "listed in the memory table";

    // A lock without memory yields null but is still paired with an Unlock.
    EXPECT_EQ(buffer->Lock(LO_READ_ONLY, true), nullptr);
    buffer->Unlock();
    std::vector<unsigned char> out(24, 0x55);
    buffer->ReadData(0, 24, out.data());
    EXPECT_EQ(out, std::vector<unsigned char>(24, 0x55)) << "nothing to copy without memory";

    std::vector<unsigned char> caller = Bytes(24, 0);
    // The buffer keeps this pointer, so the vector must neither be resized nor go away while the
    // buffer uses it.
    reference.SetReferencedData(caller.data());
    EXPECT_EQ(buffer->GetDataPtr(), caller.data());
    // The first argument is a byte offset: the returned pointer is the caller's base plus 8.
    EXPECT_EQ(buffer->Lock(8, 4, LO_READ_WRITE, true), caller.data() + 8);
    buffer->Unlock();
    // Three bytes from offset 2 land in caller[2] to caller[4] as 100, 101 and 102.
    buffer->WriteData(2, 3, Bytes(3, 100).data(), false);
    EXPECT_EQ(caller[2], 100);
    EXPECT_EQ(caller[4], 102);

    ASSERT_EQ(buffer->Serialize(nullptr), 12u) << "the kind's record only";
    std::vector<unsigned char> record(12);
    buffer->Serialize(record.data());
    CRefPtr<CHardwareBuffer> restored = Manager().CreateHardwareBuffer(buffer->GetBufferSerializeHandle());
    ASSERT_TRUE(restored->Deserialize(record.data()));
    // The size is rebuilt from the recorded element size and count, 4 times 6.
    EXPECT_EQ(restored->GetBufferSize(), 24u);
    EXPECT_EQ(restored->GetDataPtr(), nullptr) << "the caller's memory is not part of the record";

    buffer.reset();
    EXPECT_EQ(Manager().VertexRecord(BT_REFERENCED_MEMORY).count, 0u);
    EXPECT_EQ(Manager().VertexRecord(BT_REFERENCED_MEMORY).mainMemoryBytes, 0u);
    EXPECT_EQ(caller[2], 100) << "the caller's memory is never freed or changed";
}

TEST_F(DefaultHardwareBuffer, OutsideMemoryIndexBuffersRefuseLocking)
{
    auto buffer = Manager().CreateIndexBuffer(IB_16BIT, 4, c_usage, BT_REFERENCED_MEMORY, false);
    auto& reference = dynamic_cast<CDefaultRefIndexBuffer&>(*buffer);
    std::vector<unsigned char> caller = Bytes(8, 3);
    reference.SetReferencedData(caller.data());
    EXPECT_EQ(buffer->GetDataPtr(), caller.data());

    struct Case
    {
        const char* name;
        std::function<void()> run;
        const wchar_t* message;
    };
    // ReadData and WriteData are expected to fail with the lock message, since they reach the
    // memory through the lock.
    const wchar_t* lockMessage = L"CDefaultRefIndexBuffer::LockImpl is not allowed, call GetDataPtr instead.";
    std::vector<unsigned char> out(8);
    const Case cases[] = {
        {"Lock", [&] { buffer->Lock(LO_READ_ONLY, true); }, lockMessage},
        {"ReadData", [&] { buffer->ReadData(0, 8, out.data()); }, lockMessage},
        {"WriteData", [&] { buffer->WriteData(out.data()); }, lockMessage},
        {"Unlock", [&] { buffer->Unlock(); },
         L"CDefaultRefIndexBuffer::UnlockImpl is not allowed, call GetDataPtr instead."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.run();
            // This failure does not stop the test, so the remaining calls are still tried.
            ADD_FAILURE() << "no exception";
        } catch (const CErrorException& e) {
            EXPECT_EQ(e.GetErrorMessage(), c.message);
            EXPECT_NE(e.GetLine(), 0);
        }
        // A refused call must not leave the buffer marked as locked.
        EXPECT_FALSE(buffer->IsLocked());
    }
    // The refused WriteData carried zeros, so a write that slipped through would show against 3 to
    // 10.
    EXPECT_EQ(caller, Bytes(8, 3));
}

// Without pager mode there is no chunk pool: a pager storage keeps its data in main memory
// and works as a main-memory buffer instead of failing.
TEST_F(DefaultHardwareBuffer, PagerStorageWithoutAPoolKeepsItsData)
{
    for (const bool index : {false, true}) {
        SCOPED_TRACE(index ? "index" : "vertex");
        CRefPtr<CHardwareBuffer> buffer;
        // Both shapes come to 64 bytes, 16 indices of 4 or 8 vertices of 8, so one set of
        // expectations serves both.
        if (index)
            buffer = Manager().CreateIndexBuffer(IB_32BIT, 16, c_usage, BT_MEMORY_PAGER, false);
        else
            buffer = Vertex(8, 8, BT_MEMORY_PAGER);
        // These references are read after the writes and again after the release, so they have to
        // follow the manager's live tables.
        const auto& copyRecord = index ? Manager().IndexRecord(BT_MAIN_MEMORY) : Manager().VertexRecord(BT_MAIN_MEMORY);
        const auto& pagerRecord =
            index ? Manager().IndexRecord(BT_MEMORY_PAGER) : Manager().VertexRecord(BT_MEMORY_PAGER);
        const auto data = Bytes(64, 20);
        // The data arrives in two parts, 40 bytes and then 24 at offset 40. The second write must
        // keep what the first one stored.
        buffer->WriteData(0, 40, data.data(), false);
        buffer->WriteData(40, 24, data.data() + 40, false);

        // Falling back to main memory is a normal case and logs nothing.
        EXPECT_EQ(log.Entries().size(), 0u);
        EXPECT_EQ(Read(*buffer), data);
        // The bytes are booked under main memory, and the pager's own table stays empty.
        EXPECT_EQ(copyRecord.mainMemoryBytes, 64u);
        EXPECT_EQ(pagerRecord.count, 0u);
        EXPECT_EQ(std::vector<unsigned char>(static_cast<unsigned char*>(buffer->GetDataPtr()),
                                             static_cast<unsigned char*>(buffer->GetDataPtr()) + 64),
                  data);
        EXPECT_FALSE(buffer->IsLocked());

        // A length of 0 means there is nothing to save, and the call with a real pointer must
        // leave the target bytes alone.
        EXPECT_EQ(buffer->Serialize(nullptr), 0u);
        unsigned char untouched[4] = {1, 2, 3, 4};
        EXPECT_EQ(buffer->Serialize(untouched), 0u);
        EXPECT_EQ(untouched[0], 1);
        EXPECT_FALSE(buffer->Deserialize(untouched)) << "pager data is not in the record";
        buffer.reset();
        EXPECT_EQ(copyRecord.count, 0u);
    }
}

TEST_F(DefaultHardwareBuffer, PagerPointerSizeWithoutAPoolIsTheObject)
{
    // With no pool to take a pointer size from, the size of the class itself is reported.
    EXPECT_EQ(CPagerVertexBuffer::GetPagerPointerSize(), sizeof(CPagerVertexBuffer));
    EXPECT_EQ(CPagerIndexBuffer::GetPagerPointerSize(), sizeof(CPagerIndexBuffer));
}

} // namespace
} // namespace kbe::test
