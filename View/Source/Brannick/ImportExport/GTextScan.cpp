#include <Brannick/GTextScan.h>

#include <Orvell/GStringUtil.h>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <string>

namespace kbe {

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsHexDigit(char c)
{
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

/// The length of the word at p when the text there is the word in any case, else 0.
std::size_t MatchWord(const char* p, const char* end, std::string_view word)
{
    if (std::size_t(end - p) < word.size())
        return 0;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (Lower(p[i]) != word[i])
            return 0;
    }
    return word.size();
}

const char* SkipSpace(const char* p, const char* end)
{
    while (p < end && IsWhiteSpace(*p))
        ++p;
    return p;
}

const char* SkipDigits(const char* p, const char* end, bool (*isDigit)(char))
{
    while (p < end && isDigit(*p))
        ++p;
    return p;
}

/// An exponent marker and its sign are taken even when no digit follows, as the C library
/// does; the digits only count when there are some.
const char* SkipExponent(const char* p, const char* end, char marker, const char*& valueEnd)
{
    if (p == end || Lower(*p) != marker)
        return p;
    const char* q = p + 1;
    if (q < end && (*q == '+' || *q == '-'))
        ++q;
    const char* digits = SkipDigits(q, end, IsDigit);
    if (digits > q)
        valueEnd = digits;
    return digits;
}

/// The nearest float of a text the C library would convert, for values from_chars cannot
/// give (beyond the float range). strtof_l with a locale of our own leaves the process
/// locale alone.
float ConvertOutOfRange(const char* begin, const char* end, bool hex)
{
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    std::string text = hex ? "0x" : "";
    text.append(begin, end);
    return strtof_l(text.c_str(), nullptr, c_locale);
}

} // namespace

bool CTextScan::ScanFloat(const char*& cursor, const char* end, float& value)
{
    const char* p = SkipSpace(cursor, end);
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    float magnitude = 0;
    if (const std::size_t n = MatchWord(p, end, "nan")) {
        magnitude = std::numeric_limits<float>::quiet_NaN();
        p += n;
    } else if (MatchWord(p, end, "inf")) {
        // "inf" alone, or the whole "infinity"; the C library refuses a part of it.
        p += 3;
        const char* rest = p;
        const std::string_view tail = "inity";
        std::size_t matched = 0;
        while (matched < tail.size() && rest + matched < end && Lower(rest[matched]) == tail[matched])
            ++matched;
        if (matched == tail.size())
            p += matched;
        else if (matched > 0)
            return false;
        magnitude = std::numeric_limits<float>::infinity();
    } else if (p + 1 < end && p[0] == '0' && Lower(p[1]) == 'x') {
        // The C library takes "0x" as the start of a hexadecimal number and fails when no
        // digit or point follows.
        if (p + 2 == end || !(IsHexDigit(p[2]) || p[2] == '.'))
            return false;
        const char* mantissa = p + 2;
        const char* q = SkipDigits(mantissa, end, IsHexDigit);
        if (q < end && *q == '.')
            q = SkipDigits(q + 1, end, IsHexDigit);
        const bool hasDigits = q - mantissa > (std::find(mantissa, q, '.') != q ? 1 : 0);
        const char* valueEnd = q;
        q = SkipExponent(q, end, 'p', valueEnd);
        if (hasDigits) {
            const auto result = std::from_chars(mantissa, valueEnd, magnitude, std::chars_format::hex);
            if (result.ec == std::errc::result_out_of_range)
                magnitude = ConvertOutOfRange(mantissa, valueEnd, true);
        }
        p = q;
    } else {
        const char* q = SkipDigits(p, end, IsDigit);
        bool hasDigits = q > p;
        if (q < end && *q == '.') {
            const char* fraction = q + 1;
            q = SkipDigits(fraction, end, IsDigit);
            hasDigits = hasDigits || q > fraction;
        }
        if (!hasDigits)
            return false;
        const char* valueEnd = q;
        q = SkipExponent(q, end, 'e', valueEnd);
        const auto result = std::from_chars(p, valueEnd, magnitude, std::chars_format::general);
        if (result.ec == std::errc::result_out_of_range)
            magnitude = ConvertOutOfRange(p, valueEnd, false);
        p = q;
    }
    value = negative ? -magnitude : magnitude;
    cursor = p;
    return true;
}

int CTextScan::ScanFloats(std::string_view text, float* values, int count)
{
    const char* cursor = text.data();
    const char* end = text.data() + text.size();
    int scanned = 0;
    while (scanned < count && ScanFloat(cursor, end, values[scanned]))
        ++scanned;
    return scanned;
}

} // namespace kbe
