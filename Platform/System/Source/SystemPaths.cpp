#include <System/SystemPaths.h>

#include <dlfcn.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace kbe::System {

namespace {
std::string ToUtf8(const std::wstring& in)
{
    std::string out;
    out.reserve(in.size());
    for (wchar_t w : in) {
        auto c = static_cast<char32_t>(w);
        if (c == U'\\')
            c = U'/';
        if (c >= 0x110000 || (c >= 0xD800 && c <= 0xDFFF))
            c = 0xFFFD;
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}
} // namespace

std::filesystem::path ToNativePath(const std::wstring& path)
{
    return std::filesystem::path(ToUtf8(path));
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
