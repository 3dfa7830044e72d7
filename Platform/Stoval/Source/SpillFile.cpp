/*
 * Keeps one temporary file and hands out byte ranges of it. Allocate creates the file on first
 * need and takes the smallest free range that fits, or else extends the end; Free joins a returned
 * range with its free neighbours and pulls the end back when the range was the last. Two maps hold
 * the same free ranges, by offset for joining and by size for fitting, so they change together,
 * through AddFree and RemoveFree.
 */
#include "SpillFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>

namespace kbe::Stoval {

namespace {
// One system call moves at most this much, well inside what read and write accept.
constexpr std::uint64_t c_maxTransfer = std::uint64_t(1) << 30;

// Repeats the transfer until size bytes have moved, since one call may move fewer than asked. Each
// call gets an absolute offset, so no shared file position is involved.
template <class TTransfer>
bool TransferAll(TTransfer transfer, std::uint64_t offset, std::uint64_t size)
{
    std::uint64_t done = 0;
    while (done < size) {
        const std::size_t step = std::size_t(std::min(size - done, c_maxTransfer));
        const ssize_t n = transfer(done, step, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero fails too: for a read it means the file ends inside the range, and trying again
        // would loop forever.
        if (n <= 0)
            return false;
        done += std::uint64_t(n);
    }
    return true;
}
} // namespace

CSpillFile::~CSpillFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CSpillFile::Open()
{
    if (m_fd >= 0)
        return true;
    if (m_openFailed)
        return false;
    // Set ahead of the early returns, so that one failure is final and later calls answer false at
    // once.
    m_openFailed = true;
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec)
        return false;
    std::string folder = (base / "stoval-XXXXXX").string();
    if (!::mkdtemp(folder.data()))
        return false;
    const std::string file = folder + "/chunks";
    m_fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ::unlink(file.c_str());
    ::rmdir(folder.c_str());
    m_openFailed = m_fd < 0;
    return !m_openFailed;
}

std::optional<std::uint64_t> CSpillFile::Allocate(std::uint64_t size)
{
    if (size == 0)
        return 0;
    if (!Open())
        return std::nullopt;
    const auto fit = m_freeBySize.lower_bound(size);
    if (fit == m_freeBySize.end()) {
        const std::uint64_t offset = m_end;
        m_end += size;
        return offset;
    }
    const std::uint64_t offset = fit->second;
    const std::uint64_t extent = fit->first;
    RemoveFree(m_freeByOffset.find(offset));
    // The tail of a larger range stays free: 12 bytes taken from 30 at offset 100 leave 18 at 112.
    if (extent > size)
        AddFree(offset + size, extent - size);
    return offset;
}

void CSpillFile::Free(std::uint64_t offset, std::uint64_t size)
{
    if (size == 0)
        return;
    auto next = m_freeByOffset.lower_bound(offset);
    if (next != m_freeByOffset.end() && next->first == offset + size) {
        size += next->second;
        RemoveFree(next);
        // RemoveFree erased the element next stood on, so the position is looked up anew.
        next = m_freeByOffset.lower_bound(offset);
    }
    // With 10 bytes free at 0 and 5 at 20, freeing 10 at 10 has grown to 15 by now and becomes 25
    // at 0 here.
    if (next != m_freeByOffset.begin()) {
        const auto previous = std::prev(next);
        if (previous->first + previous->second == offset) {
            offset = previous->first;
            size += previous->second;
            RemoveFree(previous);
        }
    }
    if (offset + size == m_end) {
        // Nothing lives past the new end: give the disk space back. Should that fail, the
        // space is reused all the same.
        m_end = offset;
        [[maybe_unused]] const int truncated = ::ftruncate(m_fd, off_t(m_end));
        return;
    }
    AddFree(offset, size);
}

void CSpillFile::AddFree(std::uint64_t offset, std::uint64_t size)
{
    m_freeByOffset.emplace(offset, size);
    m_freeBySize.emplace(size, offset);
}

void CSpillFile::RemoveFree(std::map<std::uint64_t, std::uint64_t>::iterator extent)
{
    // Free ranges can share a size, so the offset picks the right one.
    const auto [first, last] = m_freeBySize.equal_range(extent->second);
    for (auto it = first; it != last; ++it) {
        if (it->second == extent->first) {
            m_freeBySize.erase(it);
            break;
        }
    }
    // Erased last, because the loop above still reads through extent.
    m_freeByOffset.erase(extent);
}

bool CSpillFile::Write(std::uint64_t offset, const void* data, std::uint64_t size) const
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    return TransferAll(
        [&](std::uint64_t done, std::size_t step, off_t at) { return ::pwrite(m_fd, bytes + done, step, at); }, offset,
        size);
}

bool CSpillFile::Read(std::uint64_t offset, void* data, std::uint64_t size) const
{
    auto* bytes = static_cast<unsigned char*>(data);
    return TransferAll(
        [&](std::uint64_t done, std::size_t step, off_t at) { return ::pread(m_fd, bytes + done, step, at); }, offset,
        size);
}

} // namespace kbe::Stoval
