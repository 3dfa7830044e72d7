#pragma once

#include <Brannick/BrannickExport.h>

#include <Orvell/GStringUtil.h>

#include <algorithm>
#include <cstdint>
#include <limits>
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
    static bool ScanInt(const char*& cursor, const char* end, std::int32_t& value)
    {
        const char* p = cursor;
        while (p < end && IsWhiteSpace(*p))
            ++p;
        const bool negative = p < end && *p == '-';
        if (p < end && (*p == '+' || *p == '-'))
            ++p;
        const char* digits = p;
        // One past the largest magnitude, so that saturating keeps the sign's end in reach.
        constexpr std::int64_t c_limit = std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1;
        std::int64_t magnitude = 0;
        for (; p < end && *p >= '0' && *p <= '9'; ++p)
            magnitude = std::min(magnitude * 10 + (*p - '0'), c_limit);
        if (p == digits)
            return false;
        value = std::int32_t(std::clamp<std::int64_t>(negative ? -magnitude : magnitude,
                                                      std::numeric_limits<std::int32_t>::min(),
                                                      std::numeric_limits<std::int32_t>::max()));
        cursor = p;
        return true;
    }
    /// Like "%f": white space, an optional sign, then a decimal number with an optional
    /// exponent ("+1e2", ".5", "1."), a hexadecimal one ("0x1.8p3"), "inf", "infinity" or
    /// "nan" (any case). As there, an 'e' or 'p' and a sign that no exponent digit follows are
    /// read too ("3.1+e2" gives 3.1 and stops at '+', "1e+x" gives 1 and stops at 'x'). The
    /// value is the nearest float; beyond the float range it is an infinity or zero.
    static bool ScanFloat(const char*& cursor, const char* end, float& value);
    /// Like "%f %f ..." with count conversions: the number of values read before the first
    /// that fails.
    static int ScanFloats(std::string_view text, float* values, int count);
};

} // namespace kbe
