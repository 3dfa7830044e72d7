#include <System/RegularFile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kbe::System {

namespace {

/// Calls read(into, left, done) until count bytes are in, the end is met (0) or it fails
/// (below 0, a signal's interruption aside): the bytes read, or nothing on a failure.
template <class TRead>
std::optional<std::size_t> ReadFully(void* into, std::size_t count, TRead read)
{
    auto* bytes = static_cast<unsigned char*>(into);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = read(bytes + done, count - done, done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        done += std::size_t(n);
    }
    return done;
}

} // namespace

CRegularFile::~CRegularFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CRegularFile::Open(const std::filesystem::path& path)
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_size = 0;
    m_position = 0;
    // Without O_NONBLOCK, opening a FIFO waits for a writer, for ever if none comes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    // Regular files never block; the flag goes so that reads behave as on any other file.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    m_fd = fd;
    m_size = std::uint64_t(info.st_size);
    return true;
}

std::optional<std::size_t> CRegularFile::Read(void* into, std::size_t count)
{
    if (m_fd < 0)
        return std::nullopt;
    const std::optional<std::size_t> done = ReadFully(
        into, count, [this](unsigned char* at, std::size_t left, std::size_t) { return ::read(m_fd, at, left); });
    if (done)
        m_position += *done;
    return done;
}

std::optional<std::size_t> CRegularFile::ReadAt(std::uint64_t offset, void* into, std::size_t count) const
{
    if (m_fd < 0)
        return std::nullopt;
    count = std::size_t(std::min<std::uint64_t>(count, m_size - std::min(m_size, offset)));
    return ReadFully(into, count, [this, offset](unsigned char* at, std::size_t left, std::size_t done) {
        return ::pread(m_fd, at, left, off_t(offset + done));
    });
}

std::optional<std::string> ReadRegularFile(const std::filesystem::path& path, std::uint64_t maxBytes)
{
    CRegularFile file;
    std::string bytes;
    if (!file.Open(path) || !file.ReadAll(bytes, maxBytes))
        return std::nullopt;
    return bytes;
}

} // namespace kbe::System
