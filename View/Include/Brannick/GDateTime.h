#pragma once

#include <Brannick/BrannickExport.h>

#include <cstdint>
#include <ctime>

namespace kbe {

/// A calendar record as the time sources hand it out: the six calendar fields, milliseconds
/// (the simulation source's only), and, when the six-field constructor made it, the fields
/// read as a UTC calendar time in seconds since 1970-01-01 00:00:00. A plain value.
class BRANNICK_API CDateTime
{
public:
    /// 1900-01-01 00:00:00.000, not valid.
    CDateTime() = default;
    /// That day at midnight, not valid.
    CDateTime(int year, int month, int day);
    /// The fields as given. A year below 1900 logs "CDateTime Is NOT Valid!"
    /// (LL_INVALID_ARGUMENT) and leaves the record not valid with seconds 0; otherwise seconds
    /// are the fields read as UTC, valid unless that conversion fails.
    CDateTime(int year, int month, int day, int hour, int minute, int second);

    /// The broken-down time (years since 1900, months from 0) read as UTC, in seconds since
    /// 1970; the fields are normalised in place. The engine itself does not call it.
    static std::int64_t mkgmtime(std::tm* time);

    std::int32_t year = 1900;
    /// 1 to 12.
    std::int32_t month = 1;
    /// 1 to 31.
    std::int32_t day = 1;
    std::int32_t hour = 0;
    std::int32_t minute = 0;
    std::int32_t second = 0;
    std::int32_t millisecond = 0;
    /// Seconds since 1970-01-01 00:00:00 of the fields read as UTC; 0 unless valid.
    std::int64_t seconds = 0;
    bool valid = false;
};

} // namespace kbe
