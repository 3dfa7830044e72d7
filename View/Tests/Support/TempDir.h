#pragma once

#include <filesystem>
#include <string>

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

private:
    std::filesystem::path m_path;
};

} // namespace kbe::test
