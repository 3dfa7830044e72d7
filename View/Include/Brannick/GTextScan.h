#pragma once

#include <Brannick/BrannickExport.h>

#include <cstdint>
#include <string_view>

namespace kbe {

/// Numbers in model text, read as the C library's formatted input reads them in the "C"
/// locale, whatever locale the process has: a decimal point is always '.', and nothing here
/// reads or changes the locale. Each operation takes a cursor into the text and its end and,
/// on success, moves the cursor past the characters read; on failure the cursor stays.
class BRANNICK_API CTextScan
{
public:
    /// Like "%d": white space, an optional sign and at least one decimal digit. A value
    /// beyond the 32-bit range saturates at its end, so that it stays out of every range.
    static bool ScanInt(const char*& cursor, const char* end, std::int32_t& value);
    /// Like "%f": white space, an optional sign, then a decimal number with an optional
    /// exponent ("+1e2", ".5", "1."), a hexadecimal one ("0x1.8p3"), "inf", "infinity" or
    /// "nan" (any case). As there, an 'e' or 'p' and a sign that no exponent digit follows are
    /// read too ("3.1+e2" gives 3.1 and stops at '+', "1e+x" gives 1 and stops at 'x'). The
    /// value is the nearest float; beyond the float range it is an infinity or zero.
    static bool ScanFloat(const char*& cursor, const char* end, float& value);
    /// Like "%f %f ..." with count conversions: the number of values read before the first
    /// that fails.
    static int ScanFloats(std::string_view text, float* values, int count);
    /// White space as the C library's "C" locale has it: blank, tab, line feed, vertical
    /// tab, form feed, carriage return.
    static bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
};

} // namespace kbe
