#include "ImportExport/GOutputFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace kbe {

namespace {

/// Leaves room in a file name of at most 255 bytes for the parts the new file's name adds.
constexpr std::size_t c_maxStemBytes = 96;
constexpr int c_nameAttempts = 100;

std::atomic<std::uint64_t> g_fileNumber{0};

/// Moves the file to a name no file has; false, nothing moved, when one has it.
bool MoveToNewName(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // A file system that cannot refuse to replace in a move can still refuse a link.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    ::unlink(from.c_str());
    return true;
}

} // namespace

COutputFile::COutputFile(const std::filesystem::path& target) : m_target(target)
{
    const std::string stem = target.stem().string().substr(0, c_maxStemBytes);
    const std::string extension = target.extension().string().substr(0, c_maxStemBytes);
    for (int attempt = 0; attempt < c_nameAttempts && m_fd < 0; ++attempt) {
        m_path = target.parent_path() /
            ("." + stem + "." + std::to_string(::getpid()) + "-" + std::to_string(g_fileNumber++) + extension);
        // The permissions a new file gets from the process's mask, as a file written in place would.
        m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd < 0 && errno != EEXIST)
            break;
    }
    if (m_fd < 0)
        m_path.clear();
}

COutputFile::~COutputFile()
{
    Close();
    if (!m_path.empty())
        ::unlink(m_path.c_str());
}

bool COutputFile::Write(std::string_view bytes)
{
    while (IsOpen() && !m_failed && !bytes.empty()) {
        const ssize_t written = ::write(m_fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            m_failed = true;
        else
            bytes.remove_prefix(std::size_t(written));
    }
    return IsOpen() && !m_failed;
}

bool COutputFile::Place(EnPlacement placement)
{
    const bool opened = IsOpen();
    Close();
    if (!opened || m_failed)
        return false;
    const bool moved =
        placement == OP_REPLACE ? ::rename(m_path.c_str(), m_target.c_str()) == 0 : MoveToNewName(m_path, m_target);
    if (moved)
        m_path.clear();
    return moved;
}

void COutputFile::Close()
{
    if (m_fd < 0)
        return;
    // A write the file system only refuses at the close (a full disk over the network) fails too.
    if (::close(m_fd) != 0)
        m_failed = true;
    m_fd = -1;
}

} // namespace kbe
