#pragma once

#include <Orvell/OrvellExport.h>

#include <string>
#include <string_view>
#include <vector>

namespace kbe {

/// The shortest text that reads back as the same value, with '.' as the decimal mark
/// whatever the process locale.
ORVELL_API std::string FormatFloat(float value);
ORVELL_API std::string FormatFloat(double value);

/// White space as the C library's "C" locale has it: blank, tab, line feed, vertical tab, form
/// feed, carriage return.
inline bool IsWhiteSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}
/// The text without the white space at both ends.
ORVELL_API std::string Trim(std::string_view text);
/// The parts between the delimiters (any of its characters), in order; empty parts are kept
/// only with keepEmpty (then n delimiters always give n + 1 parts).
ORVELL_API std::vector<std::string> Split(std::string_view text, std::string_view delimiters, bool keepEmpty);

} // namespace kbe
