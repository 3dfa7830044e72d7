#include <Orvell/GStdStringTrans.h>

#include <System/Utf8.h>

namespace kbe {

namespace {
constexpr char32_t kReplacement = 0xFFFD;

bool IsScalar(char32_t c)
{
    return c < 0x110000 && (c < 0xD800 || c > 0xDFFF);
}
} // namespace

std::wstring GStdStringTrans::Utf8ToUnicode(const std::string& in)
{
    std::wstring out;
    out.reserve(in.size());
    const auto* s = reinterpret_cast<const unsigned char*>(in.data());
    const std::size_t n = in.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char lead = s[i];
        int extra;
        char32_t c;
        char32_t minimum;
        if (lead < 0x80) { out += wchar_t(lead); ++i; continue; }
        else if ((lead & 0xE0) == 0xC0) { extra = 1; c = lead & 0x1F; minimum = 0x80; }
        else if ((lead & 0xF0) == 0xE0) { extra = 2; c = lead & 0x0F; minimum = 0x800; }
        else if ((lead & 0xF8) == 0xF0) { extra = 3; c = lead & 0x07; minimum = 0x10000; }
        else { out += wchar_t(kReplacement); ++i; continue; }
        std::size_t j = i + 1;
        int k = 0;
        for (; k < extra && j < n && (s[j] & 0xC0) == 0x80; ++k, ++j)
            c = (c << 6) | (s[j] & 0x3F);
        if (k < extra || c < minimum || !IsScalar(c)) {
            out += wchar_t(kReplacement);
            i = j;
            continue;
        }
        out += wchar_t(c);
        i = j;
    }
    return out;
}

std::string GStdStringTrans::UnicodeToUtf8(const std::wstring& in)
{
    return System::WideToUtf8(in);
}

std::u16string GStdStringTrans::UnicodeToUtf16(const std::wstring& in)
{
    std::u16string out;
    out.reserve(in.size());
    for (wchar_t w : in) {
        char32_t c = char32_t(w);
        if (!IsScalar(c))
            c = kReplacement;
        if (c < 0x10000) {
            out += char16_t(c);
        } else {
            c -= 0x10000;
            out += char16_t(0xD800 + (c >> 10));
            out += char16_t(0xDC00 + (c & 0x3FF));
        }
    }
    return out;
}

std::wstring GStdStringTrans::Utf16ToUnicode(const std::u16string& in)
{
    std::wstring out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        const char16_t u = in[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
            out += wchar_t(0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(in[i + 1]) - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            out += wchar_t(kReplacement);
        } else {
            out += wchar_t(u);
        }
    }
    return out;
}

} // namespace kbe
