#pragma once

#include <System/SystemExport.h>

#include <filesystem>
#include <string>

namespace kbe::System {

/// A wide path as the file system takes it: UTF-8, with '\' separators turned into '/'.
SYSTEM_API std::filesystem::path ToNativePath(const std::wstring& path);

/// The full path of the running executable, however long.
SYSTEM_API std::filesystem::path GetExecutablePath();

/// The full path of the shared object (or executable) that contains the given address.
SYSTEM_API std::filesystem::path GetModulePath(const void* addressInModule);

} // namespace kbe::System
