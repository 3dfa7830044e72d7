#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kbe::test {

/// A fresh folder under the system's temporary folder, removed with its contents at the end.
class CTempDir
{
public:
    CTempDir();
    ~CTempDir();
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    /// Writes bytes to a file below the folder (creating subfolders) and answers its path.
    std::filesystem::path WriteFile(const std::filesystem::path& relative, const std::string& bytes) const;
    /// Names below the folder, ending in the extension, that no reader can take: missing, a
    /// folder, a FIFO without a writer (an open that waited would hang), a link to /dev/zero
    /// (reads without end) and, outside the folder, a file whose read fails with EIO (the first
    /// page of the process's own memory).
    std::vector<std::filesystem::path> UnreadableFiles(const std::string& extension) const;

private:
    std::filesystem::path m_path;
};

} // namespace kbe::test
