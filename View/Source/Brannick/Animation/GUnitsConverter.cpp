/*
 * Converts lengths by way of the metre: inch to centimetre is 0.0254 × 100 = 2.54.
 */
#include <Brannick/GUnitsConverter.h>

namespace kbe {

namespace {

// Both tables are indexed by the enum value, so their order must follow EnUnits from UNITS_INCH to
// UNITS_KILOMETER.
constexpr double c_metersPerUnit[] = {0.0254, 0.3048, 1609.344, 0.001, 0.01, 1.0, 1000.0};
constexpr double c_unitsPerMeter[] = {
    39.37007874015748, 3.2808398950131235, 0.0006213711922373339, 1000.0, 100.0, 1.0, 0.001};

bool InTable(EnUnits unit)
{
    return unit >= UNITS_INCH && unit <= UNITS_KILOMETER;
}

} // namespace

double UnitsConverter::MeterScale(EnUnits unit)
{
    return InTable(unit) ? c_metersPerUnit[unit] : 1.0;
}

double UnitsConverter::Convert(const EnUnits& from, const EnUnits& to)
{
    return InTable(to) ? MeterScale(from) * c_unitsPerMeter[to] : 1.0;
}

} // namespace kbe
