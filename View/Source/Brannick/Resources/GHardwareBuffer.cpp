/*
 * Provides the locking, copying and record format that the buffer kinds share, while LockImpl and
 * UnlockImpl reach the actual storage. Reads, writes and copies go through LockForAccess, which
 * refuses a second lock and checks the range, and they unlock when the bytes are moved. Bytes
 * written this way count down to a WriteFinished call once the buffer is full. Serialize and
 * Deserialize run through a chain of overrides, each handling its own fields after those of its
 * base and returning the offset reached.
 */
#include <Brannick/GHardwareBuffer.h>

#include <Brannick/GPixelFormat.h>

#include <Orvell/CErrorException.h>
#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace kbe {

namespace {

void Log(const wchar_t* message, EnLogLevel level)
{
    CSingleton<CLogManager>::GetInstance().Log(std::wstring(message), level);
}

// A null pointer with bytes to copy is refused before anything is locked.
bool MissingData(const void* data, std::uint64_t length)
{
    if (data || length == 0)
        return false;
    Log(L"Hardware buffer data pointer is null.", LL_INVALID_ARGUMENT);
    return true;
}

std::uint32_t Narrow(std::uint64_t value)
{
    if (value > std::numeric_limits<std::uint32_t>::max())
        KBE_THROW(L"A hardware buffer's element size, element count, width and height must fit in 32 bits.");
    return std::uint32_t(value);
}

// The record is packed little-endian, the byte order of every platform the engine runs on.
void PutU32(unsigned char* out, std::uint32_t value)
{
    std::memcpy(out, &value, sizeof value);
}

std::uint32_t GetU32(const unsigned char* in)
{
    std::uint32_t value;
    // Copied byte by byte because a field in the packed record need not be aligned.
    std::memcpy(&value, in, sizeof value);
    return value;
}

} // namespace

// GetBufferSize runs inside the initialiser list, so the element size and count must be
// initialised before the bytes left to write.
CHardwareBuffer::CHardwareBuffer(std::uint64_t elementSize, std::uint64_t elementCount)
    : m_elementSize(Narrow(elementSize)), m_elementCount(Narrow(elementCount)), m_bytesStillToWrite(GetBufferSize())
{ }

CHardwareBuffer::~CHardwareBuffer() = default;

void CHardwareBuffer::SetElemSize(std::uint64_t size)
{
    m_elementSize = Narrow(size);
}

void CHardwareBuffer::SetElemNum(std::uint64_t count)
{
    m_elementCount = Narrow(count);
}

// Reads the data size from a record without changing the buffer, so a storage can allocate first.
// Size 12 and count 100 give 1200; the cast keeps the product in 64 bits.
std::uint64_t CHardwareBuffer::RecordBufferSize(const unsigned char* in)
{
    return std::uint64_t(GetU32(in)) * GetU32(in + 4);
}

CHardwareBuffer::CAccess CHardwareBuffer::LockForAccess(std::uint64_t offset, std::uint64_t length,
                                                        EnLockOptions options, bool wantContents)
{
    if (m_locked) {
        Log(L"Hardware buffer is already locked.", LL_FAILED_OPERATION);
        return {};
    }
    const std::uint64_t size = GetBufferSize();
    // The offset is tested first so that size - offset cannot wrap. With size 100 and offset 90, a
    // length of 20 is refused because only 10 bytes remain; offset 100 with length 0 passes.
    if (offset > size || length > size - offset) {
        Log(L"Hardware buffer range is out of bounds.", LL_INVALID_ARGUMENT);
        return {};
    }
    // Locked only once the storage answered: a storage that throws leaves the buffer unlocked.
    void* data = LockImpl(offset, length, options, wantContents);
    m_locked = true;
    // The data may be null although the buffer is now locked. Callers test locked to know whether
    // they must unlock, and data to know whether they can copy.
    return {data, true};
}

void* CHardwareBuffer::Lock(std::uint64_t offset, std::uint64_t length, EnLockOptions options, bool wantContents)
{
    return LockForAccess(offset, length, options, wantContents).data;
}

void CHardwareBuffer::Unlock()
{
    // If the storage throws here, the buffer stays marked as locked.
    UnlockImpl();
    m_locked = false;
}

void CHardwareBuffer::CountWrite(std::uint64_t bytes)
{
    if (!m_notifyWriteFinished)
        return;
    // Overlapping pieces may add up to more than is left; they complete the buffer all the
    // same instead of wrapping the count around.
    m_bytesStillToWrite -= std::min(bytes, m_bytesStillToWrite);
    // In a 100-byte buffer, two writes of 60 leave 40 and then 0. The count goes back to 100
    // before the call, so a write made from WriteFinished starts a new round.
    if (m_bytesStillToWrite == 0) {
        m_bytesStillToWrite = GetBufferSize();
        WriteFinished();
    }
}

void CHardwareBuffer::ReadData(std::uint64_t offset, std::uint64_t length, void* destination)
{
    if (MissingData(destination, length))
        return;
    const CAccess access = LockForAccess(offset, length, LO_READ_ONLY, true);
    if (!access.locked)
        return;
    if (access.data && length)
        std::memmove(destination, access.data, length);
    Unlock();
}

void CHardwareBuffer::WriteData(const void* source)
{
    WriteData(0, GetBufferSize(), source, true);
}

void CHardwareBuffer::WriteData(std::uint64_t offset, std::uint64_t length, const void* source, bool discard)
{
    if (MissingData(source, length))
        return;
    const CAccess access = LockForAccess(offset, length, discard ? LO_DISCARD : LO_READ_WRITE, false);
    if (!access.locked)
        return;
    if (access.data && length)
        std::memmove(access.data, source, length);
    Unlock();
    // Counted after the unlock, so WriteFinished can lock this buffer again. A storage that gave
    // no memory received nothing and counts nothing.
    if (access.data)
        CountWrite(length);
}

void CHardwareBuffer::CopyData(CHardwareBuffer& other)
{
    const std::uint64_t length = std::min(GetBufferSize(), other.GetBufferSize());
    const CAccess source = other.LockForAccess(0, length, LO_READ_ONLY, true);
    if (!source.locked)
        return;
    try {
        // When other is this same buffer, the lock is refused here as already held; nothing is
        // copied and the first lock is released below.
        const CAccess target = LockForAccess(0, length, LO_DISCARD, false);
        if (target.locked) {
            const bool copied = source.data && target.data;
            if (copied && length)
                std::memmove(target.data, source.data, length);
            Unlock();
            if (copied)
                CountWrite(length);
        }
    } catch (...) {
        // This method took the lock on other, so it must give it back before the exception leaves,
        // or later locks on other would be refused.
        other.Unlock();
        throw;
    }
    other.Unlock();
}

void CHardwareBuffer::CopyData(CHardwareBuffer& other, std::uint64_t sourceOffset, std::uint64_t destinationOffset,
                               std::uint64_t length, bool discard)
{
    // The source range is checked here and the destination range inside WriteData. A source
    // without memory leaves the destination untouched.
    const CAccess source = other.LockForAccess(sourceOffset, length, LO_READ_ONLY, true);
    if (!source.locked)
        return;
    try {
        if (source.data)
            WriteData(destinationOffset, length, source.data, discard);
    } catch (...) {
        other.Unlock();
        throw;
    }
    other.Unlock();
}

std::uint64_t CHardwareBuffer::Serialize(void* out)
{
    // With a null pointer nothing is written and only the size comes back, so a caller can ask
    // first, allocate, and call again.
    if (out)
        SerializeImpl(static_cast<unsigned char*>(out));
    return GetSerializeSize();
}

bool CHardwareBuffer::Deserialize(const void* in)
{
    // An override reports failure as 0, which a successful read cannot return since the base
    // header alone is 8 bytes.
    if (!in || DeserializeImpl(static_cast<const unsigned char*>(in)) == 0)
        return false;
    // The record may have changed the buffer size, so the countdown starts over.
    m_bytesStillToWrite = GetBufferSize();
    return true;
}

std::uint64_t CHardwareBuffer::SerializeImpl(unsigned char* out)
{
    PutU32(out, m_elementSize);
    PutU32(out + 4, m_elementCount);
    return 8;
}

std::uint64_t CHardwareBuffer::DeserializeImpl(const unsigned char* in)
{
    m_elementSize = GetU32(in);
    m_elementCount = GetU32(in + 4);
    return 8;
}

// The step rate follows the 8 base bytes, so a vertex buffer's fields take 12 bytes and any stored
// data starts there.
std::uint64_t CVertexBuffer::SerializeImpl(unsigned char* out)
{
    const std::uint64_t n = CHardwareBuffer::SerializeImpl(out);
    PutU32(out + n, m_instanceDataStepRate);
    return n + 4;
}

std::uint64_t CVertexBuffer::DeserializeImpl(const unsigned char* in)
{
    const std::uint64_t n = CHardwareBuffer::DeserializeImpl(in);
    m_instanceDataStepRate = GetU32(in + n);
    return n + 4;
}

std::uint64_t CIndexBuffer::ToSize(EnIndexBit indexBit)
{
    switch (indexBit) {
    case IB_16BIT:
        return 2;
    case IB_32BIT:
        return 4;
    case IB_NONE:
        break;
    }
    return 0;
}

// Reverses ToSize for 2 and 4; other sizes give IB_NONE, which ToSize turns into 0.
EnIndexBit CIndexBuffer::ToIndexBit(std::uint64_t size)
{
    return size == 2 ? IB_16BIT : size == 4 ? IB_32BIT : IB_NONE;
}

std::uint64_t CIndexBuffer::SerializeImpl(unsigned char* out)
{
    const std::uint64_t n = CHardwareBuffer::SerializeImpl(out);
    out[n] = static_cast<unsigned char>(m_indexBit);
    return n + 1;
}

std::uint64_t CIndexBuffer::DeserializeImpl(const unsigned char* in)
{
    const std::uint64_t n = CHardwareBuffer::DeserializeImpl(in);
    m_indexBit = EnIndexBit(in[n]);
    return n + 1;
}

// Narrowing each side separately catches a product that wraps. 4294967296 by 4294967296 multiplies
// to 0 in 64 bits and passes the base constructor, but Narrow(width) then throws.
CPixelBuffer::CPixelBuffer(std::uint64_t width, std::uint64_t height, EnPixelFormat format)
    : CHardwareBuffer(CPixelUtil::GetNumElemBytes(format), width * height), m_width(Narrow(width)),
      m_height(Narrow(height)), m_format(format)
{ }

void CPixelBuffer::ResetSize(std::uint32_t width, std::uint32_t height)
{
    m_width = width;
    m_height = height;
}

void CPixelBuffer::ResetFormat(EnPixelFormat format)
{
    m_format = format;
}

// The fields take 17 bytes: 8 from the base, 4 each for width and height, and 1 for the format.
// DeserializeImpl must read them at the same offsets.
std::uint64_t CPixelBuffer::SerializeImpl(unsigned char* out)
{
    const std::uint64_t n = CHardwareBuffer::SerializeImpl(out);
    PutU32(out + n, m_width);
    PutU32(out + n + 4, m_height);
    out[n + 8] = static_cast<unsigned char>(m_format);
    return n + 9;
}

std::uint64_t CPixelBuffer::DeserializeImpl(const unsigned char* in)
{
    const std::uint64_t n = CHardwareBuffer::DeserializeImpl(in);
    m_width = GetU32(in + n);
    m_height = GetU32(in + n + 4);
    m_format = EnPixelFormat(in[n + 8]);
    return n + 9;
}

} // namespace kbe
