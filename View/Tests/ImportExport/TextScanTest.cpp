/*
 * Checks the text scanner's numbers against sscanf, used as the reference for whether a text is
 * accepted, which value it gives and how many characters it takes. Single scans get a cursor and
 * an end pointer: success moves the cursor past the number, failure leaves it in place. Integers
 * beyond 32 bits are the exception to the reference, with fixed expected values. The list scan is
 * checked by the count it returns, and a last test repeats it under a locale with a decimal comma.
 */
#include "Support/CommaLocale.h"

#include <Brannick/GTextScan.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace kbe {
namespace {

// NaN never equals itself, so two of them count as the same when their signs agree. Other values
// use ==, which takes infinities of one sign as equal and does not tell 0 from -0.
bool SameFloat(float a, float b)
{
    return (std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b)) || a == b;
}

// Besides plain numbers these cover exponents cut short, hexadecimal forms, whole and partial
// words for infinity and NaN, values too large or too small for a float, and texts with no number.
const char* const c_floatTexts[] = {
    "0",
    "1.5",
    "-.5",
    "+1e2",
    "1.",
    ".5",
    "3.1+e2",
    "100ergs",
    "1e",
    "1e+",
    "1e+x",
    "1e5e5",
    "  \t7",
    "0x1p3",
    "0X1",
    "0x1.8",
    "0x1P-2",
    "0x.8",
    "0x.",
    "0x1p",
    "0x1p+",
    "0x",
    "0xg",
    "00x1",
    "inf",
    "INF",
    "+inf",
    "infinity",
    "inFinITY",
    "infx",
    "infin",
    "infinit",
    "nan",
    "NaN",
    "-nan",
    "nanx",
    "nan(1)",
    ".",
    "-",
    "+-1",
    "- 1",
    ".e1",
    "1,5",
    "1e400",
    "-1e400",
    "1e-50",
    "9e-46",
    "3.4028236e38",
    "0.1000000000000000055511151231257827021181583404541015625",
    "1.5f",
    "",
    "x",
};

// The C library's own scanner in the "C" locale is the reference for every value and length.
TEST(TextScan, ReadsFloatsAsTheCLibraryDoesInTheCLocale)
{
    for (const char* text : c_floatTexts) {
        float expected = -7;
        int expectedLength = -1;
        // %n stores the characters read but is not counted in the result, so 1 means a value was
        // found; 0 and EOF, as for the empty text, both mean failure.
        const int expectedCount = std::sscanf(text, "%f%n", &expected, &expectedLength);
        const char* cursor = text;
        float value = -7;
        const bool scanned = CTextScan::ScanFloat(cursor, text + std::strlen(text), value);
        EXPECT_EQ(scanned, expectedCount == 1) << '"' << text << '"';
        if (scanned && expectedCount == 1) {
            EXPECT_TRUE(SameFloat(value, expected)) << '"' << text << "\" gives " << value << ", not " << expected;
            EXPECT_EQ(cursor - text, expectedLength) << '"' << text << '"';
        } else {
            EXPECT_EQ(cursor, text) << "a failed scan keeps its cursor: \"" << text << '"';
        }
    }
}

TEST(TextScan, ReadsIntegersAsTheCLibraryDoesAndSaturatesBeyondTheirRange)
{
    // Some texts are read only in part: "1.9" gives 1 and "0x10" gives 0, each after one
    // character.
    const char* const texts[] = {"0",           "12", "-3",  "+4", " \t5x", "6/7", "2147483647",
                                 "-2147483648", "-",  "+-1", "x",  "",      "1.9", "0x10"};
    for (const char* text : texts) {
        int expected = -7;
        int expectedLength = -1;
        const int expectedCount = std::sscanf(text, "%d%n", &expected, &expectedLength);
        const char* cursor = text;
        std::int32_t value = -7;
        const bool scanned = CTextScan::ScanInt(cursor, text + std::strlen(text), value);
        ASSERT_EQ(scanned, expectedCount == 1) << '"' << text << '"';
        if (scanned) {
            EXPECT_EQ(value, expected) << '"' << text << '"';
            EXPECT_EQ(cursor - text, expectedLength) << '"' << text << '"';
        }
    }
    // The C library wraps these around into ordinary values; an index read so must stay out
    // of every array instead.
    const struct
    {
        const char* text;
        // The smallest value is written as a subtraction because 2147483648 does not fit an int.
        std::int32_t value;
    } saturated[] = {{"2147483648", 2147483647}, {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1}};
    for (const auto& c : saturated) {
        const char* cursor = c.text;
        std::int32_t value = 0;
        ASSERT_TRUE(CTextScan::ScanInt(cursor, c.text + std::strlen(c.text), value));
        EXPECT_EQ(value, c.value) << c.text;
        // The digits beyond the range are still consumed, so a following scan would not start in
        // the middle of the number.
        EXPECT_EQ(*cursor, '\0');
    }
}

// The result is the number of values read before the first failure or the given maximum: "1 2 x 4"
// gives 2, and the 5 of the first text is left unread.
TEST(TextScan, StopsAtTheFirstValueThatFails)
{
    float values[4] = {};
    EXPECT_EQ(CTextScan::ScanFloats("1 2 3 4 5", values, 4), 4);
    EXPECT_EQ(values[3], 4.0f);
    EXPECT_EQ(CTextScan::ScanFloats("1 2 x 4", values, 4), 2);
    // A comma neither continues a number nor separates two, so the scan ends after the 1.
    EXPECT_EQ(CTextScan::ScanFloats("1,5 2", values, 4), 1);
    EXPECT_EQ(CTextScan::ScanFloats("", values, 4), 0);
    EXPECT_EQ(CTextScan::ScanFloats("7\t8", values, 1), 1);
}

TEST(TextScan, IgnoresTheProcessLocale)
{
    const test::CCommaCLocale comma;
    if (!comma.Active())
        GTEST_SKIP() << test::c_NoCommaCLocale;
    // Each number tests one side: a scanner following the locale would stop at the point of "1.5"
    // and read "2,5" as 2.5, where 1.5 and 2 are expected.
    const std::string text = "1.5 2,5";
    float values[2] = {};
    EXPECT_EQ(CTextScan::ScanFloats(text, values, 2), 2);
    EXPECT_EQ(values[0], 1.5f);
    EXPECT_EQ(values[1], 2.0f);
}

} // namespace
} // namespace kbe
