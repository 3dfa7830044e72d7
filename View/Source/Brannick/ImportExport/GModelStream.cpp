/*
 * Serves bytes from memory or from a file through m_cursor and m_end, which bound the bytes not
 * yet consumed. For a file they point into a buffer that Ensure refills, while the bulk Read
 * empties it and then reads past it. In text mode GetSlow and PeekSlow deliver a carriage return
 * and line feed as one line feed; Read and StartsWith see the raw bytes.
 */
#include <Brannick/GModelStream.h>

#include <System/RegularFile.h>

#include <algorithm>
#include <cstring>

namespace kbe {

namespace {

// Large enough that a file is read in few system calls, small enough to stay in the cache.
constexpr std::size_t c_bufferBytes = 64 * 1024;

} // namespace

class CModelStream::CFileSource
{
public:
    System::CRegularFile file;
    std::unique_ptr<char[]> buffer = std::make_unique<char[]>(c_bufferBytes);
    std::uint64_t taken = 0; // bytes taken from the file so far
};

CModelStream::CModelStream(std::string_view bytes, EnMode mode)
    : m_mode(mode), m_cursor(bytes.data()), m_end(bytes.data() + bytes.size())
{ }

// Both pointers start at the head of the still empty buffer, so the first Ensure finds nothing
// held and reads from the file.
CModelStream::CModelStream(std::unique_ptr<CFileSource> file, EnMode mode)
    : m_mode(mode), m_cursor(file->buffer.get()), m_end(file->buffer.get()), m_file(std::move(file))
{ }

CModelStream::~CModelStream() = default;

std::unique_ptr<CModelStream> CModelStream::OpenFile(const std::filesystem::path& path, EnMode mode)
{
    auto file = std::make_unique<CFileSource>();
    if (!file->file.Open(path))
        return nullptr;
    return std::unique_ptr<CModelStream>(new CModelStream(std::move(file), mode));
}

// True once count unread bytes lie in one piece at m_cursor. For a file, count must not exceed
// c_bufferBytes. On false, whatever was held stays readable.
bool CModelStream::Ensure(std::size_t count)
{
    std::size_t held = std::size_t(m_end - m_cursor);
    if (held >= count)
        return true;
    if (!m_file || m_failed)
        return false;
    char* buffer = m_file->buffer.get();
    // The unread rest may overlap its new place at the front, which memcpy would not allow.
    std::memmove(buffer, m_cursor, held);
    m_cursor = buffer;
    m_end = buffer + held;
    while (held < count) {
        const std::optional<std::size_t> n = m_file->file.Read(buffer + held, c_bufferBytes - held);
        if (!n) {
            m_failed = true;
            return false;
        }
        if (*n == 0)
            return false;
        held += *n;
        m_file->taken += *n;
        // Moved after each read, so bytes gained before a later failure still count as held.
        m_end = buffer + held;
    }
    return true;
}

int CModelStream::GetSlow()
{
    if (!Ensure(1)) {
        m_atEnd = true;
        return END;
    }
    // Without a second byte, a carriage return at the very end is delivered as itself.
    if (*m_cursor == '\r' && m_mode == MODE_TEXT && Ensure(2) && m_cursor[1] == '\n') {
        m_cursor += 2;
        return '\n';
    }
    // The cast makes byte 0xFF come back as 255 and not as a negative number.
    return static_cast<unsigned char>(*m_cursor++);
}

int CModelStream::PeekSlow()
{
    if (!Ensure(1)) {
        m_atEnd = true;
        return END;
    }
    if (*m_cursor == '\r' && m_mode == MODE_TEXT && Ensure(2) && m_cursor[1] == '\n')
        return '\n';
    return static_cast<unsigned char>(*m_cursor);
}

std::size_t CModelStream::Read(void* into, std::size_t count)
{
    auto* out = static_cast<char*>(into);
    const std::size_t buffered = std::min(count, std::size_t(m_end - m_cursor));
    std::memcpy(out, m_cursor, buffered);
    m_cursor += buffered;
    std::size_t done = buffered;
    // What the buffer does not hold goes straight from the file to the caller.
    while (done < count && m_file && !m_failed) {
        const std::optional<std::size_t> n = m_file->file.Read(out + done, count - done);
        if (!n) {
            m_failed = true;
            break;
        }
        if (*n == 0)
            break;
        done += *n;
        m_file->taken += *n;
    }
    // A read that ends exactly on the last byte does not set the end mark; only a short one does,
    // whether from the end or a failure.
    if (done < count)
        m_atEnd = true;
    return done;
}

bool CModelStream::StartsWith(std::string_view bytes)
{
    if (bytes.size() > c_bufferBytes)
        return false;
    return Ensure(bytes.size()) && std::memcmp(m_cursor, bytes.data(), bytes.size()) == 0;
}

std::uint64_t CModelStream::Remaining() const
{
    const std::uint64_t buffered = std::uint64_t(m_end - m_cursor);
    if (!m_file)
        return buffered;
    // Bytes taken but still buffered count as remaining: of 100000 bytes with 65536 taken and
    // 65000 buffered, 99464 are left. The comparison keeps the unsigned difference from wrapping
    // if the file has become shorter.
    const std::uint64_t size = m_file->file.Size();
    return buffered + (size > m_file->taken ? size - m_file->taken : 0);
}

} // namespace kbe
