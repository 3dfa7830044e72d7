#include <System/Utf8.h>

namespace kbe::System {

std::string WideToUtf8(const std::wstring& in)
{
    std::string out;
    out.reserve(in.size());
    for (wchar_t w : in) {
        auto c = static_cast<char32_t>(w);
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

namespace {

/// Decodes into out (when given) and answers whether every sequence was well formed.
bool Decode(std::string_view in, std::wstring* out)
{
    if (out)
        out->reserve(in.size());
    bool valid = true;
    const auto* b = reinterpret_cast<const unsigned char*>(in.data());
    const std::size_t n = in.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char lead = b[i];
        int extra = 0;
        char32_t c = lead;
        char32_t minimum = 0;
        if (lead < 0x80) {
            if (out)
                *out += wchar_t(lead);
            ++i;
            continue;
        }
        if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            c = lead & 0x1F;
            minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            c = lead & 0x0F;
            minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            c = lead & 0x07;
            minimum = 0x10000;
        } else {
            valid = false;
            if (!out)
                return false;
            *out += wchar_t(0xFFFD);
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        int k = 0;
        for (; k < extra && j < n && (b[j] & 0xC0) == 0x80; ++k, ++j)
            c = (c << 6) | (b[j] & 0x3F);
        const bool bad = k < extra || c < minimum || c >= 0x110000 || (c >= 0xD800 && c <= 0xDFFF);
        valid = valid && !bad;
        if (!out) {
            if (bad)
                return false;
        } else {
            *out += wchar_t(bad ? 0xFFFD : c);
        }
        i = j;
    }
    return valid;
}

} // namespace

std::wstring Utf8ToWide(std::string_view in)
{
    std::wstring out;
    Decode(in, &out);
    return out;
}

bool IsUtf8(std::string_view in)
{
    return Decode(in, nullptr);
}

} // namespace kbe::System
