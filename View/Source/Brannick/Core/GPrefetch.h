#pragma once

#include <cstddef>

namespace kbe {

/// Asks the processor to bring the bytes [at, at + bytes) into its cache, for a loop that will
/// read them soon from memory far apart from what it reads now. Reads nothing and changes
/// nothing: a null or stale address is harmless.
inline void PrefetchBytes(const void* at, std::size_t bytes) noexcept
{
    constexpr std::size_t c_line = 64;
    const char* first = static_cast<const char*>(at);
    for (std::size_t offset = 0; offset < bytes; offset += c_line)
        __builtin_prefetch(first + offset);
}

} // namespace kbe
