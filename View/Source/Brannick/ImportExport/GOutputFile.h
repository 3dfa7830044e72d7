#pragma once

// Engine-only: how the writers of model files put a file in place without harming what lies
// there. The bytes go to a new file beside the target, which takes the target's name only
// once it is whole, so that a failed or interrupted write leaves an existing file as it was
// and no half-written one under the target's name.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace kbe {

/// A new file in the folder of its target, written and then moved to the target's name.
/// Removed again when it is not placed. Owned by one thread.
class COutputFile
{
public:
    enum EnPlacement : std::int32_t
    {
        /// A file of the target's name is replaced.
        OP_REPLACE = 0,
        /// Only where no file of the target's name exists; a file that exists stays.
        OP_NEW_ONLY = 1
    };

    /// Creates the new file, empty. Its name ends in the target's extension, so that a writer
    /// choosing its encoding by the extension chooses the target's. Not open when it cannot
    /// be created (a missing or read-only folder).
    explicit COutputFile(const std::filesystem::path& target);
    ~COutputFile();
    COutputFile(const COutputFile&) = delete;
    COutputFile& operator=(const COutputFile&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    const std::filesystem::path& GetTarget() const { return m_target; }
    /// The new file, for a writer that opens it by name itself (it replaces what Write wrote).
    const std::filesystem::path& GetPath() const { return m_path; }
    /// Appends the bytes; false, and every later Write and Place false, when not all of them
    /// reach the file.
    bool Write(std::string_view bytes);
    /// Closes the file and gives it the target's name as the placement says; false, the new
    /// file removed, when the writes or the move failed.
    bool Place(EnPlacement placement);

private:
    void Close();

    std::filesystem::path m_target;
    std::filesystem::path m_path;
    int m_fd = -1;
    bool m_failed = false;
};

} // namespace kbe
