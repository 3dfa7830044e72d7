#pragma once

// Shared by the fuzz targets: a scratch file for readers that take a path, and a quiet log.

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace kbe::fuzz {

/// A folder of the process's own under the temporary folder, removed at exit.
inline const std::filesystem::path& ScratchFolder()
{
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "brannick-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(ScratchFolder(), ignored);
        });
        return std::filesystem::path(pattern);
    }();
    return folder;
}

/// Writes the bytes (after the prefix) to the named scratch file and answers its path.
inline std::filesystem::path WriteScratchFile(const char* name, const std::string& prefix, const std::uint8_t* data,
                                              std::size_t size)
{
    const std::filesystem::path path = ScratchFolder() / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(prefix.data(), std::streamsize(prefix.size()));
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    if (!out)
        std::abort();
    return path;
}

/// Rejected input is logged by design; the fuzzer's output stays readable without it.
inline void SilenceLog()
{
    static const int sink = CSingleton<CLogManager>::GetInstance().AddSink([](const std::wstring&, EnLogLevel) {});
    (void)sink;
}

} // namespace kbe::fuzz
