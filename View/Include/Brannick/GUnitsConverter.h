#pragma once

#include <Brannick/BrannickExport.h>

#include <cstdint>

namespace kbe {

/// The length units of the engine; a scene keeps its unit as one of these.
enum EnUnits : std::int32_t
{
    UNITS_INCH = 0,
    UNITS_FOOT = 1,
    UNITS_MILE = 2,
    UNITS_MILLIMETER = 3,
    UNITS_CENTIMETER = 4,
    UNITS_METER = 5,
    UNITS_KILOMETER = 6
};

/// The table of length units. Values outside the enumeration count as one metre.
class BRANNICK_API UnitsConverter
{
public:
    /// Metres per unit; 1.0 for a value outside the table.
    static double MeterScale(EnUnits unit);
    /// The factor that turns a length in `from` units into `to` units: the metres per
    /// `from` times the tabled units per metre of `to` (not a reciprocal, so that the
    /// factors are the exact table values). 1.0 when `to` is outside the table.
    static double Convert(const EnUnits& from, const EnUnits& to);

    UnitsConverter() = delete;
};

} // namespace kbe
