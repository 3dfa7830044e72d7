#pragma once

#include <System/SystemExport.h>

#include <filesystem>
#include <string>

namespace kbe::System {

/// Why a file must not be trusted with the process's code, or empty when it may: loading a
/// library runs its start-up code, so only a regular file that no other user can change is
/// taken, in a folder no other user can change: each owned by this user or root and
/// writable by neither group nor others. A link is judged by what it points at, and the
/// folder by the folder of that.
SYSTEM_API std::string UntrustedLibraryReason(const std::filesystem::path& file);
/// The same for a folder of libraries.
SYSTEM_API std::string UntrustedFolderReason(const std::filesystem::path& folder);

/// A loaded shared library. Its symbols are resolved at once and kept to itself. A library
/// once loaded stays mapped until the process ends, whatever unloads it, so that the objects
/// and nodes it made keep their code.
///
/// Owned by one thread at a time.
class SYSTEM_API CDynamicLibrary
{
public:
    CDynamicLibrary() = default;
    ~CDynamicLibrary();
    CDynamicLibrary(const CDynamicLibrary&) = delete;
    CDynamicLibrary& operator=(const CDynamicLibrary&) = delete;

    /// Loads the library of the path (taken as a path, never searched for); false, with the
    /// loader's message, when it cannot be loaded.
    bool Open(const std::filesystem::path& path, std::string& error);
    bool IsOpen() const { return m_module != nullptr; }
    /// The exported symbol, or null.
    void* FindSymbol(const char* name) const;

private:
    void* m_module = nullptr;
};

} // namespace kbe::System
