/*
 * Packs a payload into a chunked container and unpacks it again, XORing the payload with a key in
 * one of two patterns. On the way out, SetData transforms the payload in memory and Write lays it
 * out as nested chunks. On the way in, Read parses the chunks into the same members and applies
 * the same transform, which undoes itself. An object without a key of its own uses a process-wide
 * default guarded by a mutex. A separate stream buffer gives seekable read access to a block of
 * memory.
 */
#include <Brannick/GCryptoResource.h>

#include <Orvell/CErrorException.h>

#include <System/RegularFile.h>
#include <System/SystemPaths.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>

namespace kbe {

namespace {

constexpr std::uint16_t CHUNK_ROOT = 0xC1D2;
constexpr std::uint16_t CHUNK_SETTINGS = 0xC001;
constexpr std::uint16_t CHUNK_MODE = 0xC101;
constexpr std::uint16_t CHUNK_KEY = 0xC102;
constexpr std::uint16_t CHUNK_VERSION = 0xC103;
constexpr std::uint16_t CHUNK_CONTENT = 0xD001;
constexpr std::uint16_t CHUNK_NAME = 0xD101;
constexpr std::uint16_t CHUNK_PAYLOAD = 0xD102;
// A chunk header is a 2-byte id and a 4-byte length, low byte first; the length counts these six
// bytes too, so a one-byte body gives 7.
constexpr std::uint32_t CHUNK_HEADER_SIZE = 6;
constexpr std::uint32_t CONTAINER_VERSION = 1004;
constexpr std::size_t c_builtInKeySize = 1024;

// The built-in key: a fixed sequence of a 32-bit xorshift generator. Containers written with
// it read back only with exactly these bytes, so neither the seed nor the steps may change.
constexpr std::array<std::uint8_t, c_builtInKeySize> MakeBuiltInKey()
{
    std::array<std::uint8_t, c_builtInKeySize> key{};
    std::uint32_t state = 0x6B62E5A1u;
    for (std::uint8_t& byte : key) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = std::uint8_t(state >> 24);
    }
    return key;
}
constexpr std::array<std::uint8_t, c_builtInKeySize> BUILT_IN_KEY = MakeBuiltInKey();

struct DefaultKey
{
    std::mutex mutex;
    std::shared_ptr<const std::vector<std::uint8_t>> key =
        std::make_shared<const std::vector<std::uint8_t>>(BUILT_IN_KEY.begin(), BUILT_IN_KEY.end());
};

DefaultKey& TheDefaultKey()
{
    static DefaultKey instance;
    return instance;
}

// The lock covers only the copy of the pointer. The vector behind it is const and stays alive
// through the returned pointer, even if SetDefaultKey installs another one meanwhile.
std::shared_ptr<const std::vector<std::uint8_t>> CurrentDefaultKey()
{
    DefaultKey& d = TheDefaultKey();
    const std::lock_guard lock(d.mutex);
    return d.key;
}

std::uint16_t ReadU16(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return std::uint16_t(bytes[at] | bytes[at + 1] << 8);
}

std::uint32_t ReadU32(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16 |
        std::uint32_t(bytes[at + 3]) << 24;
}

void PutChunkHeader(std::vector<std::uint8_t>& out, std::uint16_t id, std::uint32_t length)
{
    out.push_back(std::uint8_t(id));
    out.push_back(std::uint8_t(id >> 8));
    for (int i = 0; i < 4; ++i)
        out.push_back(std::uint8_t(length >> (8 * i)));
}

void PutChunk(std::vector<std::uint8_t>& out, std::uint16_t id, const std::uint8_t* body, std::size_t size)
{
    PutChunkHeader(out, id, std::uint32_t(CHUNK_HEADER_SIZE + size));
    out.insert(out.end(), body, body + size);
}

} // namespace

bool CryptoResource::IsCryptoFile(const std::wstring&) const
{
    return false;
}

// Replaces the whole vector instead of editing it, so a transform already running finishes with
// the key it started with.
void CryptoResource::SetDefaultKey(std::vector<std::uint8_t> key)
{
    if (key.empty())
        KBE_THROW(L"The default container key must not be empty.");
    auto shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(key));
    DefaultKey& d = TheDefaultKey();
    const std::lock_guard lock(d.mutex);
    d.key = std::move(shared);
}

std::vector<std::uint8_t> CryptoResource::GetDefaultKey()
{
    return *CurrentDefaultKey();
}

// XOR is its own inverse, so the same call hides and restores the payload, and a second pass would
// undo the first; m_transformed turns repeats into a successful no-op. An unknown mode or a
// refused key returns false and leaves the payload unchanged.
bool CryptoResource::Transform()
{
    if (m_transformed)
        return true;
    const std::shared_ptr<const std::vector<std::uint8_t>> fallback = m_key.empty() ? CurrentDefaultKey() : nullptr;
    const std::vector<std::uint8_t>& key = fallback ? *fallback : m_key;
    bool done = false;
    if (m_mode == MODE_BYTES)
        done = TransformBytes(key);
    else if (m_mode == MODE_BLOCKS)
        done = TransformBlocks(key);
    if (done)
        m_transformed = true;
    return done;
}

bool CryptoResource::TransformBytes(const std::vector<std::uint8_t>& key)
{
    if (key.empty() || m_payload.empty())
        return false;
    // The key repeats from its start: with a 3-byte key, payload byte 7 uses key byte 1.
    for (std::size_t i = 0; i < m_payload.size(); ++i)
        m_payload[i] ^= key[i % key.size()];
    return true;
}

// Takes a key position for each 8-byte block, stepping by 24 from a base that cycles through 16, 0
// and 8. With a 32-byte key the blocks use offsets 16, 0, 24, 8, then 16 again.
bool CryptoResource::TransformBlocks(const std::vector<std::uint8_t>& key)
{
    // Every block offset below the key length must leave 8 key bytes, so only lengths that
    // are multiples of 8 are usable; a key from a file that is not would be read past its end.
    const std::size_t keyLength = key.size();
    if (keyLength == 0 || keyLength % 8 != 0 || m_payload.empty())
        return false;
    std::size_t base = 16, offset = base;
    // When a series runs out of key, the next base starts a new one; base 0 always fits.
    const auto keepInKey = [&] {
        while (offset >= keyLength) {
            base = (base + 8) % 24;
            offset = base;
        }
    };
    const std::size_t blocks = m_payload.size() / 8;
    for (std::size_t block = 0; block < blocks; ++block, offset += 24) {
        keepInKey();
        for (std::size_t i = 0; i < 8; ++i)
            m_payload[block * 8 + i] ^= key[offset + i];
    }
    // The last one to seven bytes continue at the next block's key offset, which must be brought
    // back into the key first. With a 32-byte key, a 20-byte payload ends on key bytes 24 to 27; a
    // payload shorter than one block starts at key byte 0 instead of 16.
    if (blocks == 0)
        offset = 0;
    else
        keepInKey();
    for (std::size_t i = blocks * 8; i < m_payload.size(); ++i, ++offset)
        m_payload[i] ^= key[offset];
    return true;
}

void CryptoResource::Clear()
{
    m_key.clear();
    m_payload.clear();
    m_mode = MODE_BLOCKS;
    m_transformed = false;
    m_loaded = false;
    m_path.clear();
    m_name.clear();
}

// Looks only at the six header bytes: the root id must match and the stored length must equal the
// file size. A file that passes can still fail to parse in Read.
bool CryptoResourceReader::IsCryptoFile(const std::wstring& path) const
{
    System::CRegularFile file;
    std::vector<std::uint8_t> header(CHUNK_HEADER_SIZE);
    if (!file.Open(System::ToNativePath(path)) || file.Read(header.data(), CHUNK_HEADER_SIZE) != CHUNK_HEADER_SIZE)
        return false;
    return ReadU16(header, 0) == CHUNK_ROOT && ReadU32(header, 2) == file.Size();
}

// Accepts files of either kind: a container ends up as its restored payload, anything else as its
// raw bytes, and both return true. Only a container sets m_path. Once loaded, further calls return
// true without reading, whatever the path, until Clear.
bool CryptoResourceReader::Read(const std::wstring& path, std::uint64_t maxBytes)
{
    if (m_loaded)
        return true;
    System::CRegularFile in;
    std::vector<std::uint8_t> file;
    // The payload length is 32-bit: a larger file cannot be held without losing bytes.
    if (!in.Open(System::ToNativePath(path)) || !in.ReadAll(file, std::min(maxBytes, c_maxFileBytes)))
        return false;
    if (ParseContainer(file)) {
        m_path = path;
    } else {
        // Drops any key, mode or name left in the object, so that they are not combined with raw
        // bytes. Clear also resets m_loaded, so the flag has to be set after it.
        Clear();
        m_payload = std::move(file);
    }
    m_loaded = true;
    return true;
}

bool CryptoResourceReader::ParseContainer(const std::vector<std::uint8_t>& file)
{
    if (file.size() < CHUNK_HEADER_SIZE || ReadU16(file, 0) != CHUNK_ROOT || ReadU32(file, 2) != file.size())
        return false;
    // Chunks are stored into the members as they are met, so a failure halfway leaves partial data
    // that must be cleared.
    if (!ReadChunks(file, 0, file.size(), true) || !Transform()) {
        Clear();
        return false;
    }
    return true;
}

// Walks the chunks of one group, where groupStart is the group's own header and groupEnd lies
// within the file. Order does not matter, and a repeated chunk replaces the earlier value. False
// means a malformed structure.
bool CryptoResourceReader::ReadChunks(const std::vector<std::uint8_t>& file, std::size_t groupStart,
                                      std::size_t groupEnd, bool inRoot)
{
    std::size_t position = groupStart + CHUNK_HEADER_SIZE;
    while (position < groupEnd) {
        if (groupEnd - position < CHUNK_HEADER_SIZE)
            return false;
        const std::uint16_t id = ReadU16(file, position);
        const std::uint32_t length = ReadU32(file, position + 2);
        // The minimum guarantees that the walk advances. Comparing with the space left, instead of
        // adding length to position, cannot overflow.
        if (length < CHUNK_HEADER_SIZE || length > groupEnd - position)
            return false;
        const auto body = file.begin() + std::ptrdiff_t(position + CHUNK_HEADER_SIZE);
        const auto end = file.begin() + std::ptrdiff_t(position + length);
        switch (id) {
        case CHUNK_SETTINGS:
        case CHUNK_CONTENT:
            // The format has no deeper groups; walking any that a file claims would take a
            // level of the stack per six bytes.
            if (!inRoot || !ReadChunks(file, position, position + length, false))
                return false;
            break;
        case CHUNK_MODE:
            // One byte; a chunk without it does not parse, a longer one is walked by its length.
            if (body == end)
                return false;
            m_mode = *body;
            break;
        case CHUNK_KEY:
            m_key.assign(body, end);
            break;
        case CHUNK_NAME:
            m_name.assign(body, std::find(body, end, std::uint8_t(0)));
            break;
        case CHUNK_PAYLOAD:
            m_payload.assign(body, end);
            break;
        // Other ids, including the version chunk, are skipped by their length, so the version is
        // never checked.
        default:
            break;
        }
        position += length;
    }
    return true;
}

// The payload is transformed here with the key and mode held at this moment, and Write stores
// those same members; changing either in between would give a file that does not read back. A
// failed transform clears them too.
bool CryptoResourceWriter::SetData(const void* bytes, std::uint32_t length)
{
    if (m_loaded)
        return true;
    if (!bytes || length == 0)
        return false;
    const auto* begin = static_cast<const std::uint8_t*>(bytes);
    m_payload.assign(begin, begin + length);
    if (!Transform()) {
        Clear();
        return false;
    }
    m_loaded = true;
    return true;
}

bool CryptoResourceWriter::Write(const std::wstring& path)
{
    // The 54 fixed bytes are nine 6-byte headers less one, plus the mode byte, the 4-byte version
    // and the name's closing zero: 48 + 1 + 4 + 1. Checking the total before opening leaves an
    // existing file untouched when the container would exceed the 32-bit length.
    const std::uint64_t total = 54ull + m_key.size() + m_name.size() + m_payload.size();
    if (total > std::numeric_limits<std::uint32_t>::max())
        return false;
    std::ofstream out(System::ToNativePath(path), std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(std::size_t(total));
    PutChunkHeader(bytes, CHUNK_ROOT, std::uint32_t(total));
    // 29 is the group's header, the 7-byte mode chunk, the key's header and the 10-byte version
    // chunk. The content group's 19 likewise covers three headers and the closing zero.
    PutChunkHeader(bytes, CHUNK_SETTINGS, std::uint32_t(29 + m_key.size()));
    const std::uint8_t mode = std::uint8_t(m_mode);
    PutChunk(bytes, CHUNK_MODE, &mode, 1);
    // An object using the default key writes an empty key chunk, so the reader needs the same
    // default to restore the payload.
    PutChunk(bytes, CHUNK_KEY, m_key.data(), m_key.size());
    const std::uint8_t version[4] = {std::uint8_t(CONTAINER_VERSION), std::uint8_t(CONTAINER_VERSION >> 8), 0, 0};
    PutChunk(bytes, CHUNK_VERSION, version, sizeof version);
    PutChunkHeader(bytes, CHUNK_CONTENT, std::uint32_t(19 + m_name.size() + m_payload.size()));
    PutChunkHeader(bytes, CHUNK_NAME, std::uint32_t(7 + m_name.size()));
    bytes.insert(bytes.end(), m_name.begin(), m_name.end());
    bytes.push_back(0);
    PutChunk(bytes, CHUNK_PAYLOAD, m_payload.data(), m_payload.size());
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Flushing first lets a failed write of buffered bytes show in the returned state.
    out.flush();
    return bool(out);
}

// Keeps pointers into the caller's block without copying, so the block must outlive the buffer.
ByteArrayBuffer::ByteArrayBuffer(const void* begin, std::size_t length)
{
    // The get area only: the block is never written (pbackfail refuses a different byte).
    char* first = const_cast<char*>(static_cast<const char*>(begin));
    setg(first, first, first + length);
}

// Steps back one byte for an unget, or for a putback of the byte already there; at the start of
// the block it fails.
ByteArrayBuffer::int_type ByteArrayBuffer::pbackfail(int_type c)
{
    if (gptr() == eback())
        return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        gbump(-1);
        return traits_type::not_eof(c);
    }
    if (traits_type::to_char_type(c) != gptr()[-1])
        return traits_type::eof();
    gbump(-1);
    return c;
}

std::streamsize ByteArrayBuffer::showmanyc()
{
    return egptr() - gptr();
}

ByteArrayBuffer::pos_type ByteArrayBuffer::seekoff(off_type offset, std::ios_base::seekdir direction,
                                                   std::ios_base::openmode which)
{
    if (!(which & std::ios_base::in))
        return pos_type(off_type(-1));
    const off_type size = egptr() - eback();
    switch (direction) {
    case std::ios_base::beg:
        return SeekTo(offset);
    case std::ios_base::cur:
        return SeekTo(gptr() - eback() + offset);
    case std::ios_base::end:
        // Seeking past the end stops at the end, unlike the other directions, which fail: in 10
        // bytes, -3 gives 7 and +3 gives 10.
        return SeekTo(offset < 0 ? size + offset : size);
    default:
        return pos_type(off_type(-1));
    }
}

ByteArrayBuffer::pos_type ByteArrayBuffer::seekpos(pos_type position, std::ios_base::openmode which)
{
    if (!(which & std::ios_base::in))
        return pos_type(off_type(-1));
    return SeekTo(off_type(position));
}

ByteArrayBuffer::pos_type ByteArrayBuffer::SeekTo(off_type position)
{
    // A position equal to the size is valid and means that the next read reports end of file; a
    // refused seek leaves the read position alone.
    if (position < 0 || position > egptr() - eback())
        return pos_type(off_type(-1));
    setg(eback(), eback() + position, egptr());
    return pos_type(position);
}

} // namespace kbe
