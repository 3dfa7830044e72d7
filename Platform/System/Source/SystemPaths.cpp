#include <System/SystemPaths.h>

#include <System/Utf8.h>

#include <dlfcn.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace kbe::System {

std::filesystem::path ToNativePath(const std::wstring& path)
{
    std::string utf8 = WideToUtf8(path);
    // The separator is ASCII, so no byte of a multi-byte sequence can be taken for it.
    for (char& c : utf8)
        if (c == '\\')
            c = '/';
    return std::filesystem::path(utf8);
}

std::filesystem::path GetExecutablePath()
{
    // readlink does not say whether it truncated: grow until the answer fits.
    std::vector<char> buffer(1024);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return {};
        if (std::size_t(n) < buffer.size())
            return std::filesystem::path(std::string(buffer.data(), std::size_t(n)));
        buffer.resize(buffer.size() * 2);
    }
}

std::filesystem::path GetModulePath(const void* addressInModule)
{
    Dl_info info{};
    if (::dladdr(addressInModule, &info) == 0 || !info.dli_fname)
        return {};
    std::error_code ec;
    auto path = std::filesystem::canonical(info.dli_fname, ec);
    return ec ? std::filesystem::path(info.dli_fname) : path;
}

} // namespace kbe::System
