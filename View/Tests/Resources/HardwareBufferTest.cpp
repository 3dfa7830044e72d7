// What every hardware buffer does, whatever its storage: locking, reading, writing and
// copying byte ranges, counting written bytes, and the binary record.

#include "Support/LogCapture.h"
#include "Support/TestBackend.h"
#include "Support/TestBuffers.h"

#include <Brannick/GDefaultHardwareBuffer.h>
#include <Brannick/GPixelFormat.h>

#include <Orvell/CErrorException.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <numeric>
#include <vector>

namespace kbe::test {
namespace {

// Tests match these texts together with a log level: a held lock is logged as a failed operation,
// a bad range as an invalid argument.
const std::wstring c_alreadyLocked = L"Hardware buffer is already locked.";
const std::wstring c_outOfBounds = L"Hardware buffer range is out of bounds.";

// Consecutive values make each byte identify its position, so a copy that lands at the wrong
// offset shows up in a comparison.
std::vector<unsigned char> Bytes(std::size_t size, unsigned char first)
{
    std::vector<unsigned char> bytes(size);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

// Reads through GetDataPtr instead of Lock. That way it works while a test keeps the buffer
// locked, and it adds no LockImpl call to the backend log.
std::vector<unsigned char> Contents(CHardwareBuffer& buffer)
{
    const auto* data = static_cast<const unsigned char*>(buffer.GetDataPtr());
    return std::vector<unsigned char>(data, data + buffer.GetBufferSize());
}

// A GPU vertex buffer of the recording backend that counts its WriteFinished calls.
class CCountingBuffer final : public CTestVertexBuffer
{
public:
    CCountingBuffer(CTestHardwareBufferManager& manager, std::uint64_t vertexSize, std::uint64_t vertexCount)
        : CTestVertexBuffer(manager, BT_GPU_MEMORY, BU_STATIC_WRITE_ONLY, false, vertexSize, vertexCount)
    {
        // Switches on the notification that the counter below relies on.
        SetWriteFinishedNotification(true);
    }
    int finished = 0;

protected:
    void WriteFinished() override { ++finished; }
};

class HardwareBuffer : public ::testing::Test
{
protected:
    // Returns a buffer holding 0, 1, 2 and so on, with its history wiped. The element size is 1,
    // so the size is both the byte count and the element count.
    CRefPtr<CCountingBuffer> Make(std::uint64_t size)
    {
        CRefPtr<CCountingBuffer> buffer = new CCountingBuffer(backend.BufferManager(), 1, size);
        buffer->WriteData(Bytes(size, 0).data());
        // The initial fill writes the whole buffer and therefore already triggers WriteFinished
        // once. The reset lets tests count from zero, just as clearing the log hides the fill's
        // own lock and unlock.
        buffer->finished = 0;
        backend.Log().Clear();
        return buffer;
    }

    CTestBackend backend;
    CLogCapture log;
};

// LockImpl logs offset, length, option and the final flag of Lock, with the options printed as 0
// for read-write, 1 for discard and 2 for read-only. The refused lock leaves no entry, so it was
// turned away before reaching the storage. A lock without a range covers all 16 bytes.
TEST_F(HardwareBuffer, SecondLockIsRefusedAndTheFirstStays)
{
    auto buffer = Make(16);
    ASSERT_NE(buffer->Lock(4, 8, LO_READ_WRITE, true), nullptr);
    EXPECT_EQ(buffer->Lock(LO_READ_ONLY, true), nullptr);
    EXPECT_EQ(log.Count(c_alreadyLocked, LL_FAILED_OPERATION), 1);
    EXPECT_TRUE(buffer->IsLocked());
    buffer->Unlock();
    EXPECT_FALSE(buffer->IsLocked());
    ASSERT_NE(buffer->Lock(LO_READ_ONLY, true), nullptr);
    buffer->Unlock();
    EXPECT_EQ(backend.Log().Calls(),
              (std::vector<std::string>{"LockImpl(4,8,0,1)", "UnlockImpl()", "LockImpl(0,16,2,1)", "UnlockImpl()"}));
}

// Each operation meets a buffer its holder keeps locked: one log line, nothing copied,
// no write counted, and the holder's lock stays.
TEST_F(HardwareBuffer, OperationsMeetingAHeldLockDoNothing)
{
    struct Case
    {
        const char* name;
        // Selects the buffer that is locked beforehand; the other one must come out of the
        // operation unlocked.
        bool lockTarget; // else the source of a copy is held
        std::function<void(CHardwareBuffer& target, CHardwareBuffer& source, unsigned char* out)> run;
    };
    const Case cases[] = {
        {"ReadData", true, [](auto& t, auto&, unsigned char* out) { t.ReadData(0, 8, out); }},
        {"WriteData whole", true, [](auto& t, auto& s, unsigned char*) { t.WriteData(s.GetDataPtr()); }},
        {"WriteData range", true, [](auto& t, auto& s, unsigned char*) { t.WriteData(2, 8, s.GetDataPtr(), false); }},
        {"CopyData into a held buffer", true, [](auto& t, auto& s, unsigned char*) { t.CopyData(s); }},
        {"CopyData from a held buffer", false, [](auto& t, auto& s, unsigned char*) { t.CopyData(s); }},
        {"CopyData range into a held buffer", true,
         [](auto& t, auto& s, unsigned char*) { t.CopyData(s, 0, 4, 8, true); }},
        {"CopyData range from a held buffer", false,
         [](auto& t, auto& s, unsigned char*) { t.CopyData(s, 0, 4, 8, true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto target = Make(16);
        auto source = Make(16);
        // Make gives both buffers the same bytes, so a wrongly performed copy would go unnoticed.
        // Overwriting the source makes it visible, and doing so through the pointer avoids any
        // lock.
        std::memset(source->GetDataPtr(), 0xEE, 16);
        // The cast gives both branches the common base type, so the reference binds to the real
        // buffer in either case.
        CHardwareBuffer& held = c.lockTarget ? static_cast<CHardwareBuffer&>(*target) : *source;
        ASSERT_NE(held.Lock(LO_READ_ONLY, true), nullptr);
        log.Clear();
        std::vector<unsigned char> out(16, 0x55);

        c.run(*target, *source, out.data());

        EXPECT_EQ(log.Count(c_alreadyLocked, LL_FAILED_OPERATION), 1);
        EXPECT_TRUE(held.IsLocked());
        // Matters most when the target is held: CopyData locks the source first and has to release
        // it again once the target refuses.
        EXPECT_FALSE((c.lockTarget ? static_cast<CHardwareBuffer&>(*source) : *target).IsLocked());
        EXPECT_EQ(Contents(*target), Bytes(16, 0));
        EXPECT_EQ(out, std::vector<unsigned char>(16, 0x55));
        held.Unlock();
        // Writes half of the 16 bytes. Had the refused range write of 8 bytes been counted, 8 + 8
        // would reach 16 and trigger the notification; a counted whole write would have done so by
        // itself. The held lock must be gone first, or this write would be refused too.
        target->WriteData(0, 8, Bytes(8, 0).data(), false);
        EXPECT_EQ(target->finished, 0) << "a counted refused write would have completed the buffer";
    }
}

// Reads lock read-only with the last flag set, writes lock with it cleared. A whole write discards
// the old contents, while a range write discards only if asked and otherwise locks read-write. A
// copy locks the source before the target, and its arguments are source offset, target offset and
// length: 1, 2, 3 becomes a source lock at 1 and a target lock at 2.
TEST_F(HardwareBuffer, OperationsPassTheirOptionsToTheStorage)
{
    struct Case
    {
        const char* name;
        std::function<void(CHardwareBuffer& target, CHardwareBuffer& source)> run;
        std::vector<std::string> calls;
    };
    unsigned char bytes[16] = {};
    const Case cases[] = {
        {"ReadData", [&](auto& t, auto&) { t.ReadData(3, 5, bytes); }, {"LockImpl(3,5,2,1)", "UnlockImpl()"}},
        {"WriteData whole", [&](auto& t, auto&) { t.WriteData(bytes); }, {"LockImpl(0,16,1,0)", "UnlockImpl()"}},
        {"WriteData keeping",
         [&](auto& t, auto&) { t.WriteData(3, 5, bytes, false); },
         {"LockImpl(3,5,0,0)", "UnlockImpl()"}},
        {"WriteData discarding",
         [&](auto& t, auto&) { t.WriteData(3, 5, bytes, true); },
         {"LockImpl(3,5,1,0)", "UnlockImpl()"}},
        {"CopyData",
         [](auto& t, auto& s) { t.CopyData(s); },
         {"LockImpl(0,10,2,1)", "LockImpl(0,10,1,0)", "UnlockImpl()", "UnlockImpl()"}},
        {"CopyData range",
         [](auto& t, auto& s) { t.CopyData(s, 1, 2, 3, false); },
         {"LockImpl(1,3,2,1)", "LockImpl(2,3,0,0)", "UnlockImpl()", "UnlockImpl()"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The sizes differ so that the whole copy shows which length it picks: both locks cover 10
        // bytes, the smaller size. Both buffers write to the same backend log, which gives the
        // order of their calls, and the second Make clears it again before the operation runs.
        auto target = Make(16);
        auto source = Make(10);
        c.run(*target, *source);
        EXPECT_EQ(backend.Log().Calls(), c.calls);
    }
}

TEST_F(HardwareBuffer, RangesAtTheEdgesAndBeyond)
{
    constexpr std::uint64_t c_size = 16;
    struct Case
    {
        std::uint64_t offset, length;
        bool inside;
    };
    // An empty range is accepted up to and including offset 16 but not at 17. In the last two rows
    // offset plus length wraps around to 1 in 64 bits, so a check that simply compared the sum
    // with the size would let them through.
    const Case cases[] = {
        {0, c_size, true},
        {c_size, 0, true},
        {c_size - 1, 1, true},
        {0, 0, true},
        {c_size - 1, 2, false},
        {0, c_size + 1, false},
        {c_size + 1, 0, false},
        {~std::uint64_t(0), 2, false},
        {2, ~std::uint64_t(0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "offset " << c.offset << ", length " << c.length);
        auto buffer = Make(c_size);
        log.Clear();
        // One byte larger than the buffer, so that a read running one byte too far would overwrite
        // a marker.
        std::vector<unsigned char> out(c_size + 1, 0x55);
        const auto source = Bytes(c_size + 1, 100);

        void* locked = buffer->Lock(c.offset, c.length, LO_READ_WRITE, true);
        EXPECT_EQ(locked != nullptr, c.inside);
        EXPECT_EQ(buffer->IsLocked(), c.inside);
        // The lock has to go before the read and the write, which would otherwise be refused as
        // already locked.
        if (locked)
            buffer->Unlock();
        buffer->ReadData(c.offset, c.length, out.data());
        buffer->WriteData(c.offset, c.length, source.data(), false);

        // One message each from Lock, ReadData and WriteData.
        EXPECT_EQ(log.Count(c_outOfBounds, LL_INVALID_ARGUMENT), c.inside ? 0 : 3);
        EXPECT_FALSE(buffer->IsLocked());
        auto expectedRead = std::vector<unsigned char>(c_size + 1, 0x55);
        auto expectedContents = Bytes(c_size, 0);
        if (c.inside) {
            std::copy_n(Bytes(c_size, 0).begin() + c.offset, c.length, expectedRead.begin());
            std::copy_n(source.begin(), c.length, expectedContents.begin() + c.offset);
        } else {
            EXPECT_EQ(backend.Log().Count("LockImpl"), 0) << "nothing reaches the storage";
        }
        EXPECT_EQ(out, expectedRead);
        EXPECT_EQ(Contents(*buffer), expectedContents);
    }
}

// A null pointer is refused before the storage is locked, for both directions and for the whole
// write. With a length of zero it is accepted, and the lock still takes place.
TEST_F(HardwareBuffer, NullDataPointersAreRefused)
{
    auto buffer = Make(8);
    buffer->ReadData(0, 4, nullptr);
    buffer->WriteData(0, 4, nullptr, false);
    buffer->WriteData(nullptr);
    EXPECT_EQ(log.Count(L"Hardware buffer data pointer is null.", LL_INVALID_ARGUMENT), 3);
    EXPECT_EQ(backend.Log().Count("LockImpl"), 0);
    buffer->ReadData(0, 0, nullptr);
    EXPECT_EQ(backend.Log().Count("LockImpl"), 1) << "nothing to copy needs no pointer";
}

TEST_F(HardwareBuffer, CopyDataCopiesTheSmallerSize)
{
    // Covers both directions. With a target of 100 and a source of 60, the first 60 bytes are
    // replaced and the remaining 40 keep their old values; the other way round the target is
    // filled completely.
    for (const auto& [targetSize, sourceSize] : {std::pair{100, 60}, std::pair{60, 100}}) {
        SCOPED_TRACE(::testing::Message() << targetSize << " from " << sourceSize);
        auto target = Make(targetSize);
        auto source = Make(sourceSize);
        // Starts at 7 so that copied bytes differ from what the target already holds at the same
        // position.
        source->WriteData(Bytes(sourceSize, 7).data());
        target->CopyData(*source);
        auto expected = Bytes(targetSize, 0);
        std::copy_n(Bytes(sourceSize, 7).begin(), std::min(targetSize, sourceSize), expected.begin());
        EXPECT_EQ(Contents(*target), expected);
        EXPECT_FALSE(source->IsLocked());
        EXPECT_FALSE(target->IsLocked());
    }
}

TEST_F(HardwareBuffer, CopyDataRangeChecksBothEnds)
{
    auto target = Make(16);
    auto source = Make(16);
    source->WriteData(Bytes(16, 50).data());

    // 10 + 6 = 16 ends exactly at the end of the source, which is still allowed.
    target->CopyData(*source, 10, 2, 6, false);
    auto expected = Bytes(16, 0);
    std::copy_n(Bytes(16, 50).begin() + 10, 6, expected.begin() + 2);
    EXPECT_EQ(Contents(*target), expected);

    // 11 + 6 = 17 passes the end by one, first in the source and then in the target. In the second
    // call the source is already locked when the target refuses, which is the case the last check
    // is about.
    target->CopyData(*source, 11, 0, 6, false);
    target->CopyData(*source, 0, 11, 6, false);
    EXPECT_EQ(log.Count(c_outOfBounds, LL_INVALID_ARGUMENT), 2);
    EXPECT_EQ(Contents(*target), expected);
    EXPECT_FALSE(source->IsLocked()) << "the source is unlocked when the target refuses";
}

// WriteData adds up the lengths written and notifies once they reach the buffer size: 10 + 15 = 25
// is short of 30, and 5 more completes it. Whether a write discards makes no difference to the
// count.
TEST_F(HardwareBuffer, WriteFinishedOnceEveryByteIsWritten)
{
    auto buffer = Make(30);
    const auto bytes = Bytes(30, 1);
    buffer->WriteData(0, 10, bytes.data(), false);
    buffer->WriteData(10, 15, bytes.data(), true);
    EXPECT_EQ(buffer->finished, 0);
    buffer->WriteData(25, 5, bytes.data(), false);
    EXPECT_EQ(buffer->finished, 1);

    // A single whole write completes the buffer by itself, which also shows that the count
    // restarted after the previous notification.
    buffer->WriteData(bytes.data());
    EXPECT_EQ(buffer->finished, 2) << "ready to notify again";

    ASSERT_NE(buffer->Lock(LO_DISCARD, false), nullptr);
    buffer->Unlock();
    EXPECT_EQ(buffer->finished, 2) << "direct locks are not counted";

    // Overlapping pieces that add up to more than is left complete the buffer rather than
    // wrapping the count around.
    buffer->WriteData(0, 20, bytes.data(), false);
    // Ten bytes are left after the first 20, so subtracting another 20 from an unsigned remainder
    // would wrap to a huge number and the notification would never come.
    buffer->WriteData(5, 20, bytes.data(), false);
    EXPECT_EQ(buffer->finished, 3);
}

// Uses a storage over caller memory, whose LockImpl throws, to check that the lock state is not
// left set when an exception passes through.
TEST_F(HardwareBuffer, ALockThatThrowsLeavesTheBufferUnlocked)
{
    CRefPtr<CDefaultRefIndexBuffer> refused = new CDefaultRefIndexBuffer(IB_16BIT, 4);
    // Caught by hand rather than with EXPECT_THROW because the message is checked as well; the
    // failure line reports the case where nothing is thrown.
    try {
        refused->Lock(LO_READ_ONLY, true);
        ADD_FAILURE() << "no exception";
    } catch (const CErrorException& e) {
        EXPECT_EQ(e.GetErrorMessage(), L"CDefaultRefIndexBuffer::LockImpl is not allowed, call GetDataPtr instead.");
    }
    EXPECT_FALSE(refused->IsLocked());

    auto source = Make(8);
    // CopyData has locked the source by the time locking the target throws, so the source must be
    // released while the exception travels on.
    EXPECT_THROW(refused->CopyData(*source), CErrorException);
    EXPECT_FALSE(source->IsLocked()) << "the source of a copy whose target throws is unlocked";
}

// A record describes the shape of a buffer, not its contents. Fields are 32-bit little-endian:
// each kind starts with element size and count, then a vertex record adds the step rate (12
// bytes), an index record one byte for the index width (9), and a pixel record width, height and a
// one-byte format (17).
TEST_F(HardwareBuffer, RecordsOfTheThreeKinds)
{
    CTestHardwareBufferManager& manager = backend.BufferManager();
    CTestVertexBuffer vertex(manager, BT_GPU_MEMORY, BU_STATIC_WRITE_ONLY, false, 12, 3);
    vertex.SetInstanceDataStepRate(2);
    CTestIndexBuffer index(manager, BT_GPU_MEMORY, BU_STATIC_WRITE_ONLY, false, IB_32BIT, 5);
    CTestPixelBuffer pixel(manager, BT_GPU_MEMORY, BU_STATIC_WRITE_ONLY, false, 7, 3, PF_A8R8G8B8);

    // With a null pointer Serialize writes nothing and just returns the size, so a caller can
    // allocate the record first.
    EXPECT_EQ(vertex.Serialize(nullptr), 12u);
    EXPECT_EQ(index.Serialize(nullptr), 9u);
    EXPECT_EQ(pixel.Serialize(nullptr), 17u);

    // The filler exposes writes past the end: byte 12, right after the vertex record, must still
    // be 0xCC.
    std::vector<unsigned char> record(17, 0xCC);
    vertex.Serialize(record.data());
    EXPECT_EQ(std::vector<unsigned char>(record.begin(), record.begin() + 13),
              (std::vector<unsigned char>{12, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 0xCC}));
    // The index record ends at byte 8. The 0 expected after it is left over from the step rate of
    // the vertex record written to the same memory before.
    index.Serialize(record.data());
    EXPECT_EQ(std::vector<unsigned char>(record.begin(), record.begin() + 10),
              (std::vector<unsigned char>{4, 0, 0, 0, 5, 0, 0, 0, IB_32BIT, 0}));
    pixel.Serialize(record.data());
    EXPECT_EQ(record, (std::vector<unsigned char>{4, 0, 0, 0, 21, 0, 0, 0, 7, 0, 0, 0, 3, 0, 0, 0, PF_A8R8G8B8}));

    // Made without a shape; Deserialize supplies size, count, width, height and format.
    CTestPixelBuffer restored(manager, BT_GPU_MEMORY, BU_STATIC_WRITE_ONLY, false);
    EXPECT_TRUE(restored.Deserialize(record.data()));
    EXPECT_EQ(restored.GetElementSize(), 4u);
    EXPECT_EQ(restored.GetElementNum(), 21u);
    EXPECT_EQ(restored.GetWidth(), 7u);
    EXPECT_EQ(restored.GetHeight(), 3u);
    EXPECT_EQ(restored.GetFormat(), PF_A8R8G8B8);
    EXPECT_FALSE(restored.Deserialize(nullptr));

    // Only the descriptive fields change: 2 * 2 would be 4 elements, yet the count stays at 21.
    restored.ResetSize(2, 2);
    restored.ResetFormat(PF_L8);
    EXPECT_EQ(restored.GetWidth(), 2u);
    EXPECT_EQ(restored.GetFormat(), PF_L8);
    EXPECT_EQ(restored.GetElementNum(), 21u) << "resetting leaves element count and size alone";

    // The category sits above the lower 16 bits and the location, 2 for GPU memory, within them.
    EXPECT_EQ(vertex.GetBufferSerializeHandle(), 0x00002);
    EXPECT_EQ(index.GetBufferSerializeHandle(), 0x10002);
    EXPECT_EQ(pixel.GetBufferSerializeHandle(), 0x20002);
}

TEST_F(HardwareBuffer, IndexWidthsAndSizes)
{
    struct Case
    {
        EnIndexBit bit;
        std::uint64_t size;
    };
    // A width that is neither 16 nor 32 bits has size 0 and so yields an empty buffer, but the
    // buffer still reports the value it was given.
    for (const Case c : {Case{IB_16BIT, 2}, Case{IB_32BIT, 4}, Case{IB_NONE, 0}, Case{static_cast<EnIndexBit>(3), 0}}) {
        SCOPED_TRACE(int(c.bit));
        EXPECT_EQ(CIndexBuffer::ToSize(c.bit), c.size);
        CTestIndexBuffer index(backend.BufferManager(), BT_GPU_MEMORY, BU_STATIC_WRITE_ONLY, false, c.bit, 10);
        EXPECT_EQ(index.GetElementSize(), c.size);
        EXPECT_EQ(index.GetBufferSize(), c.size * 10);
        EXPECT_EQ(index.GetIndexBit(), c.bit);
    }
    // The reverse mapping takes bytes per index; a size such as 3 that matches no width gives
    // IB_NONE.
    EXPECT_EQ(CIndexBuffer::ToIndexBit(2), IB_16BIT);
    EXPECT_EQ(CIndexBuffer::ToIndexBit(4), IB_32BIT);
    EXPECT_EQ(CIndexBuffer::ToIndexBit(3), IB_NONE);
}

TEST_F(HardwareBuffer, SizesAreSixtyFourBitAndFieldsRefuseMore)
{
    // A shape without storage: no memory is taken.
    struct CShape final : CVertexBuffer
    {
        using CVertexBuffer::CVertexBuffer;
        EnBufferType GetType() const override { return BT_GPU_MEMORY; }
        EnBufferUsage GetUsage() const override { return BU_STATIC_WRITE_ONLY; }
        void* GetDataPtr() override { return nullptr; }
        void* LockImpl(std::uint64_t, std::uint64_t, EnLockOptions, bool) override { return nullptr; }
        void UnlockImpl() override { }
    };
    // The product is 4,295,032,832 bytes, 65,536 more than 32 bits can express, so 32-bit
    // arithmetic would report just 65,536.
    const CShape wide(65536, 65537);
    EXPECT_EQ(wide.GetBufferSize(), 65536ull * 65537ull) << "past 4 GiB, neither cut nor negative";
    // Only the product may pass 32 bits. Element size and count each have a 32-bit field in the
    // record, so a value of 2^32 is refused on construction, in either position.
    EXPECT_THROW(CShape(std::uint64_t(1) << 32, 1), CErrorException);
    EXPECT_THROW(CShape(1, std::uint64_t(1) << 32), CErrorException);
    // Width and height fit on their own, but 65536 * 65536 pixels make an element count of 2^32,
    // one more than the field can hold.
    EXPECT_THROW(
        CTestPixelBuffer(backend.BufferManager(), BT_GPU_MEMORY, BU_STATIC_WRITE_ONLY, false, 65536, 65536, PF_L8),
        CErrorException);
}

} // namespace
} // namespace kbe::test
