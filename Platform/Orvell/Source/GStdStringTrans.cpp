/*
 * Converts between wide text, UTF-8 and UTF-16. UTF-8 is left to the System helpers; the UTF-16
 * pair is worked out here, with one wide character per code point.
 */
#include <Orvell/GStdStringTrans.h>

#include <System/Utf8.h>

namespace kbe {

namespace {
constexpr char32_t c_replacement = 0xFFFD;

// True up to 0x10FFFF except for 0xD800 to 0xDFFF, which UTF-16 reserves for surrogates.
bool IsScalar(char32_t c)
{
    return c < 0x110000 && (c < 0xD800 || c > 0xDFFF);
}
} // namespace

std::wstring GStdStringTrans::Utf8ToUnicode(const std::string& in)
{
    return System::Utf8ToWide(in);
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
            c = c_replacement;
        if (c < 0x10000) {
            out += char16_t(c);
        } else {
            // For U+1F600 this leaves 0xF600: the upper bits, 0x3D, give 0xD83D and the low ten,
            // 0x200, give 0xDE00.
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
        // The length test keeps a high surrogate at the very end from reading past the text; it
        // falls to the next branch and becomes U+FFFD.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
            out += wchar_t(0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(in[i + 1]) - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            out += wchar_t(c_replacement);
        } else {
            out += wchar_t(u);
        }
    }
    return out;
}

} // namespace kbe
