#include <System/PrivateProfile.h>

#include <System/RegularFile.h>
#include <System/Utf8.h>

#include <algorithm>
#include <cwctype>

namespace kbe::System {

namespace {
// Bytes to wide text: UTF-16 LE/BE after their byte-order marks, otherwise UTF-8 (with or
// without its mark). Malformed sequences become U+FFFD.
std::wstring Decode(const std::string& bytes)
{
    std::wstring out;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    if (n >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
        const bool little = b[0] == 0xFF;
        std::size_t i = 2;
        auto unit = [&](std::size_t at) -> char32_t {
            return little ? char32_t(b[at] | (b[at + 1] << 8)) : char32_t((b[at] << 8) | b[at + 1]);
        };
        while (i + 1 < n) {
            char32_t u = unit(i);
            i += 2;
            if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
                const char32_t low = unit(i);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    out += wchar_t(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                    i += 2;
                    continue;
                }
            }
            out += wchar_t((u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u);
        }
        return out;
    }
    const std::size_t mark = (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) ? 3 : 0;
    return Utf8ToWide(std::string_view(bytes).substr(mark));
}

bool IsBlank(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\v' || c == L'\f';
}

std::wstring Trim(std::wstring_view s)
{
    std::size_t begin = 0, end = s.size();
    while (begin < end && IsBlank(s[begin]))
        ++begin;
    while (end > begin && IsBlank(s[end - 1]))
        --end;
    return std::wstring(s.substr(begin, end - begin));
}

bool EqualNoCase(const std::wstring& a, const std::wstring& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towlower(x) == std::towlower(y);
           });
}
} // namespace

std::optional<CPrivateProfile> CPrivateProfile::Load(const std::filesystem::path& path)
{
    const std::optional<std::string> content = ReadRegularFile(path, c_maxFileBytes);
    if (!content)
        return std::nullopt;
    return Parse(*content);
}

CPrivateProfile CPrivateProfile::Parse(const std::string& bytes)
{
    CPrivateProfile profile;
    const std::wstring text = Decode(bytes);
    Section* current = nullptr;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t eol = text.find(L'\n', pos);
        if (eol == std::wstring::npos)
            eol = text.size();
        const std::wstring line = Trim(std::wstring_view(text).substr(pos, eol - pos));
        pos = eol + 1;
        if (line.empty() || line[0] == L';')
            continue;
        if (line[0] == L'[') {
            const std::size_t close = line.find(L']');
            const std::wstring name =
                Trim(std::wstring_view(line).substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1));
            profile.m_sections.push_back({name, {}});
            current = &profile.m_sections.back();
            continue;
        }
        if (!current)
            continue; // keys before the first section belong to none
        const std::size_t eq = line.find(L'=');
        if (eq == std::wstring::npos)
            current->keys.push_back({line, {}});
        else
            current->keys.push_back(
                {Trim(std::wstring_view(line).substr(0, eq)), Trim(std::wstring_view(line).substr(eq + 1))});
    }
    return profile;
}

const std::wstring* CPrivateProfile::Find(const std::wstring& section, const std::wstring& key) const
{
    for (const Section& s : m_sections) {
        if (!EqualNoCase(s.name, section))
            continue;
        for (const Key& k : s.keys)
            if (EqualNoCase(k.name, key))
                return &k.value;
        return nullptr;
    }
    return nullptr;
}

std::wstring CPrivateProfile::GetString(const std::wstring& section, const std::wstring& key,
                                        const std::wstring& defaultValue, std::size_t bufferChars) const
{
    const std::size_t limit = bufferChars ? bufferChars - 1 : 0;
    const std::wstring* value = Find(section, key);
    std::wstring result = value ? *value : defaultValue;
    if (value && result.size() >= 2 && (result.front() == L'"' || result.front() == L'\'') &&
        result.back() == result.front())
        result = result.substr(1, result.size() - 2);
    if (result.size() > limit)
        result.resize(limit);
    return result;
}

std::int32_t CPrivateProfile::ParseInt(const std::wstring& text)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] <= L' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) {
        negative = text[i] == L'-';
        ++i;
    }
    unsigned base = 10;
    if (i + 1 < text.size() && text[i] == L'0') {
        const wchar_t p = wchar_t(std::towlower(text[i + 1]));
        if (p == L'x')
            base = 16;
        else if (p == L'o')
            base = 8;
        else if (p == L'b')
            base = 2;
        if (base != 10)
            i += 2;
    }
    std::uint32_t value = 0; // wraps like the platform's 32-bit conversion
    for (; i < text.size(); ++i) {
        const wchar_t c = wchar_t(std::towlower(text[i]));
        unsigned digit;
        if (c >= L'0' && c <= L'9')
            digit = unsigned(c - L'0');
        else if (c >= L'a' && c <= L'f')
            digit = unsigned(c - L'a') + 10;
        else
            break;
        if (digit >= base)
            break;
        value = value * base + digit;
    }
    return std::int32_t(negative ? 0u - value : value);
}

std::int32_t CPrivateProfile::GetInt(const std::wstring& section, const std::wstring& key,
                                     std::int32_t defaultValue) const
{
    // The platform reads the value into a 30-character buffer first.
    const std::wstring value = GetString(section, key, L"", 30);
    if (value.empty())
        return defaultValue;
    return ParseInt(value);
}

} // namespace kbe::System
