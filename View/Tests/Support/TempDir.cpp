/*
 * Gives a test a folder of its own, fills it with files on request and removes it in the
 * destructor.
 */
#include "Support/TempDir.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

namespace kbe::test {

CTempDir::CTempDir()
{
    // mkdtemp replaces the X characters inside this string, so it must be writable, and the path
    // is taken from it only afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "brannick-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    m_path = pattern;
}

CTempDir::~CTempDir()
{
    // Taking an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::filesystem::path CTempDir::WriteFile(const std::filesystem::path& relative, const std::string& bytes) const
{
    const auto path = m_path / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
    return path;
}

std::vector<std::filesystem::path> CTempDir::UnreadableFiles(const std::string& extension) const
{
    const auto folder = m_path / ("folder" + extension);
    std::filesystem::create_directories(folder);
    const auto fifo = m_path / ("fifo" + extension);
    // The existence checks let a test ask twice for the same extension. For the link, is_symlink
    // looks at the link itself rather than at its target.
    if (!std::filesystem::exists(fifo) && ::mkfifo(fifo.c_str(), 0600) != 0)
        throw std::runtime_error("cannot make the FIFO " + fifo.string());
    const auto zero = m_path / ("zero" + extension);
    if (!std::filesystem::is_symlink(zero))
        std::filesystem::create_symlink("/dev/zero", zero);
    return {m_path / ("missing" + extension), folder, fifo, zero, "/proc/self/mem"};
}

} // namespace kbe::test
