// The length-unit table.

#include <Brannick/GUnitsConverter.h>

#include <gtest/gtest.h>

namespace kbe {
namespace {

// Scales are compared exactly with EXPECT_EQ, so a table value rounded differently from these
// literals fails. The last three rows are numbers no named unit here stands for; they must count
// as metres and answer 1.0.
TEST(UnitsConverter, MetresPerUnit)
{
    const struct
    {
        int unit;
        double metres;
    } rows[] = {
        {UNITS_INCH, 0.0254},
        {UNITS_FOOT, 0.3048},
        {UNITS_MILE, 1609.344},
        {UNITS_MILLIMETER, 0.001},
        {UNITS_CENTIMETER, 0.01},
        {UNITS_METER, 1.0},
        {UNITS_KILOMETER, 1000.0},
        {7, 1.0},
        {9, 1.0},
        {-1, 1.0},
    };
    for (const auto& row : rows)
        EXPECT_EQ(UnitsConverter::MeterScale(EnUnits(row.unit)), row.metres) << "unit " << row.unit;
}

// A factor is the source's metres per unit times the target's tabled units per metre, not a
// quotient of two scales. Foot to inch is 0.3048 * 39.37007874015748, which in doubles gives
// 12.000000000000002 and not 12. An unknown target answers 1.0 whatever the source, while an
// unknown source counts as metres, so 9 to millimetre is 1000.
TEST(UnitsConverter, FactorsUseTheTabledUnitsPerMetre)
{
    const struct
    {
        int from, to;
        double factor;
    } cases[] = {
        {UNITS_FOOT, UNITS_INCH, 0.3048 * 39.37007874015748},
        {UNITS_KILOMETER, UNITS_METER, 1000.0},
        {UNITS_METER, UNITS_METER, 1.0},
        {UNITS_MILE, UNITS_FOOT, 1609.344 * 3.2808398950131235},
        {UNITS_MILLIMETER, UNITS_MILE, 0.001 * 0.0006213711922373339},
        {UNITS_CENTIMETER, UNITS_MILLIMETER, 0.01 * 1000.0},
        {UNITS_INCH, UNITS_CENTIMETER, 0.0254 * 100.0},
        {UNITS_METER, UNITS_KILOMETER, 0.001},
        {UNITS_INCH, 9, 1.0},
        {UNITS_KILOMETER, -2, 1.0},
        {9, UNITS_MILLIMETER, 1000.0},
    };
    for (const auto& c : cases) {
        const EnUnits from = EnUnits(c.from), to = EnUnits(c.to);
        EXPECT_EQ(UnitsConverter::Convert(from, to), c.factor) << c.from << " -> " << c.to;
    }
    EXPECT_EQ(UnitsConverter::Convert(UNITS_FOOT, UNITS_INCH), 12.000000000000002);
}

} // namespace
} // namespace kbe
