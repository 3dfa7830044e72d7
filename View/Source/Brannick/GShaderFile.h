#pragma once

// Reading shader sources and source parts from files (engine-only).

#include <optional>
#include <string>

namespace kbe {

/// The file's whole content, read in binary mode; nothing when it cannot be opened or read
/// (a folder among them).
std::optional<std::string> ReadShaderFile(const std::wstring& path);

} // namespace kbe
