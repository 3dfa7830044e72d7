#pragma once

// The text of the memory tables: fields of a fixed width and numbers as the tables show them.

#include <Brannick/BrannickExport.h>

#include <cstdint>
#include <string>

namespace kbe {

/// The text in a field of width characters: the smaller half of the padding before it and
/// the rest after; a longer text is cut to its first width characters.
BRANNICK_API std::wstring CenterAlignString(const std::wstring& text, std::size_t width, wchar_t fill = L' ');
/// The padding after the text.
BRANNICK_API std::wstring LeftAlignString(const std::wstring& text, std::size_t width, wchar_t fill = L' ');
/// The padding before the text.
BRANNICK_API std::wstring RightAlignString(const std::wstring& text, std::size_t width, wchar_t fill = L' ');

/// Decimal digits.
template <class T>
std::wstring ToWString(T value)
{
    return std::to_wstring(value);
}

/// The value's default stream text ('.' as decimal mark whatever the locale) with the
/// digits after the point cut, never rounded, to the given count; an exponent is kept.
BRANNICK_API std::wstring DoubleToWString(double value, std::size_t digits);

} // namespace kbe
