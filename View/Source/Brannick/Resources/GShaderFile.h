#pragma once

// Reading shader sources and source parts from files (engine-only).

#include <cstdint>
#include <optional>
#include <string>

namespace kbe {

/// No shader source or part comes near this size; a larger file is refused.
constexpr std::uint64_t c_maxShaderFileBytes = std::uint64_t(16) << 20;

/// The file's whole content, read in binary mode; nothing when it cannot be opened or read
/// as a regular file (a folder, a FIFO or a device among them), on a read error or beyond
/// c_maxShaderFileBytes.
std::optional<std::string> ReadShaderFile(const std::wstring& path);

} // namespace kbe
