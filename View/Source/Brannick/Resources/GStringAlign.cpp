/*
 * Pads or cuts wide strings to an exact width, and prints a double with a limited number of
 * decimals. The three align functions cut text that is too long at its right end and leave the
 * padding to one shared helper.
 */
#include <Brannick/GStringAlign.h>

#include <algorithm>
#include <cstddef>
#include <locale>
#include <sstream>

namespace kbe {

namespace {

// The text length plus before must not exceed width, or the unsigned subtraction wraps.
std::wstring Align(const std::wstring& text, std::size_t width, wchar_t fill, std::size_t before)
{
    return std::wstring(before, fill) + text + std::wstring(width - text.size() - before, fill);
}

} // namespace

std::wstring CenterAlignString(const std::wstring& text, std::size_t width, wchar_t fill)
{
    if (text.size() >= width)
        return text.substr(0, width);
    // An odd remainder goes right: 4 characters in width 7 get 1 fill before and 2 after.
    return Align(text, width, fill, (width - text.size()) / 2);
}

std::wstring LeftAlignString(const std::wstring& text, std::size_t width, wchar_t fill)
{
    if (text.size() >= width)
        return text.substr(0, width);
    return Align(text, width, fill, 0);
}

std::wstring RightAlignString(const std::wstring& text, std::size_t width, wchar_t fill)
{
    if (text.size() >= width)
        return text.substr(0, width);
    return Align(text, width, fill, width - text.size());
}

std::wstring DoubleToWString(double value, std::size_t digits)
{
    std::wostringstream stream;
    stream.imbue(std::locale::classic());
    stream << value;
    std::wstring text = stream.str();
    const std::size_t point = text.find(L'.');
    if (point == std::wstring::npos)
        return text;
    const std::size_t exponent = text.find_first_of(L"eE", point);
    const std::size_t fractionEnd = exponent == std::wstring::npos ? text.size() : exponent;
    // Digits are cut, not rounded: with 2 digits 3.14159 becomes 3.14, and an exponent stays.
    const std::size_t keep = std::min(fractionEnd, point + 1 + digits);
    // No digits left after the point: the point goes too.
    const std::size_t cut = keep == point + 1 ? point : keep;
    text.erase(cut, fractionEnd - cut);
    return text;
}

} // namespace kbe
