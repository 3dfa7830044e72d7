#pragma once

#include <System/SystemExport.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <climits>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kbe::System {

/// A file opened for reading only when it is a regular file. The open never waits: a FIFO
/// without a writer, a terminal or another device is opened without blocking, seen for what it
/// is and closed again, so that a file name pointing at one fails like a missing file instead
/// of hanging or reading without end.
///
/// Owned by one thread at a time; the descriptor closes with the object.
class SYSTEM_API CRegularFile
{
public:
    CRegularFile() = default;
    ~CRegularFile();
    CRegularFile(const CRegularFile&) = delete;
    CRegularFile& operator=(const CRegularFile&) = delete;

    /// Opens the file; false, with nothing open, when it is missing, unreadable or not a
    /// regular file (a folder, a FIFO, a device, a socket). A link counts as what it points at.
    bool Open(const std::filesystem::path& path);
    bool IsOpen() const { return m_fd >= 0; }
    /// The size the file system reported at the open (0 for the generated files of /proc).
    std::uint64_t Size() const { return m_size; }

    /// Up to count bytes from the current position; nothing on a read error. Fewer bytes
    /// than asked only at the end of the file.
    std::optional<std::size_t> Read(void* into, std::size_t count);
    /// The same from the offset, whatever the current position, which stays: several readers
    /// may share the file this way. Only the bytes below Size() are read, so that a file
    /// that grows while it is read (or is written again) is seen as it was opened, and one
    /// cut short ends early instead of handing out what was not there.
    std::optional<std::size_t> ReadAt(std::uint64_t offset, void* into, std::size_t count) const;

    /// The rest of the file, from the current position to its end, into bytes (a string or
    /// a vector of bytes); false, bytes cleared, on a read error or when the file holds more
    /// than maxBytes.
    template <class TBytes>
    bool ReadAll(TBytes& bytes, std::uint64_t maxBytes);

private:
    int m_fd = -1;
    std::uint64_t m_size = 0;
    std::uint64_t m_position = 0;
};

/// The whole regular file, or nothing when it cannot be opened or read as CRegularFile
/// describes, or holds more than maxBytes.
SYSTEM_API std::optional<std::string> ReadRegularFile(const std::filesystem::path& path, std::uint64_t maxBytes);

template <class TBytes>
bool CRegularFile::ReadAll(TBytes& bytes, std::uint64_t maxBytes)
{
    bytes.clear();
    if (!IsOpen() || m_size - std::min(m_size, m_position) > maxBytes)
        return false;
    // The reported size is only a first guess: files of /proc report 0, and a file may grow.
    // One byte more than expected is asked for, so that the end shows without another read.
    const std::size_t limit = std::size_t(std::min<std::uint64_t>(maxBytes, SIZE_MAX - 1)) + 1;
    bytes.resize(std::size_t(std::min<std::uint64_t>(m_size - std::min(m_size, m_position), limit - 1)) + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size())
            bytes.resize(std::min(bytes.size() * 2, limit));
        const std::optional<std::size_t> n = Read(bytes.data() + filled, bytes.size() - filled);
        if (!n) {
            bytes.clear();
            return false;
        }
        if (*n == 0)
            break;
        filled += *n;
        if (filled == limit) {
            bytes.clear();
            return false;
        }
    }
    bytes.resize(filled);
    return true;
}

} // namespace kbe::System
