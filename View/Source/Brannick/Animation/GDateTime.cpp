/*
 * Holds a calendar date; the six-field form also derives epoch seconds, reading its fields as UTC
 * through timegm.
 */
#include <Brannick/GDateTime.h>

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

namespace kbe {

CDateTime::CDateTime(int year_, int month_, int day_) : year(year_), month(month_), day(day_)
{ }

CDateTime::CDateTime(int year_, int month_, int day_, int hour_, int minute_, int second_)
    : year(year_), month(month_), day(day_), hour(hour_), minute(minute_), second(second_)
{
    // The early return keeps the fields as given but computes neither the seconds nor the
    // validity.
    if (year < 1900) {
        CSingleton<CLogManager>::GetInstance().Log(L"CDateTime Is NOT Valid!", LL_INVALID_ARGUMENT);
        return;
    }
    std::tm fields{};
    // std::tm counts years from 1900 and months from 0: March 2024 becomes 124 and 2.
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    seconds = mkgmtime(&fields);
    valid = seconds != -1;
}

std::int64_t CDateTime::mkgmtime(std::tm* time)
{
    return std::int64_t(timegm(time));
}

} // namespace kbe
