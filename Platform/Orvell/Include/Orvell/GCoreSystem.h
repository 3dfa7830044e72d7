#pragma once

#include <Orvell/OrvellExport.h>

#include <string>

namespace kbe {

/// Folder utilities. Folders are answered with a closing '/', so callers append names
/// directly. Relative folders may use '/' or '\' as separators.
class ORVELL_API GCoreSystem
{
public:
    /// Walks up from the executable's folder and answers the first "<level>/<folder>/" that
    /// exists; empty when none does.
    static std::wstring BacktrackFolderOnExePath(const std::wstring& folder);
    /// The same walk, starting from the folder of the base utility library itself.
    static std::wstring BacktrackFolderOnCommonDLLPath(const std::wstring& folder);
};

/// File-system helpers over wide paths.
class ORVELL_API CSystemHelper
{
public:
    static bool FileExists(const std::wstring& path);
    /// Creates the folder and its missing parents; true when it exists afterwards.
    static bool MakeDirectory(const std::wstring& path);
};

} // namespace kbe
