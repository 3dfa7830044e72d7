// The text of the memory tables: fields padded or cut to their width, and numbers cut, never
// rounded, after the point whatever the process locale.

#include <Brannick/GStringAlign.h>

#include <gtest/gtest.h>

#include <cstdint>

namespace kbe {
namespace {

TEST(StringAlign, FieldsArePaddedOrCutToTheirWidth)
{
    EXPECT_EQ(CenterAlignString(L"ab", 5, L'-'), L"-ab--") << "the smaller half before";
    EXPECT_EQ(CenterAlignString(L"ab", 6), L"  ab  ");
    EXPECT_EQ(LeftAlignString(L"ab", 4, L'.'), L"ab..");
    EXPECT_EQ(RightAlignString(L"ab", 4), L"  ab");
    for (auto align : {&CenterAlignString, &LeftAlignString, &RightAlignString}) {
        EXPECT_EQ(align(L"abcdef", 4, L' '), L"abcd");
        EXPECT_EQ(align(L"abcd", 4, L' '), L"abcd");
        EXPECT_EQ(align(L"", 0, L' '), L"");
    }
    EXPECT_EQ(ToWString<std::uint64_t>(18446744073709551615ull), L"18446744073709551615");
}

TEST(StringAlign, NumbersAreCutAfterThePointNeverRounded)
{
    struct Case
    {
        double value;
        std::size_t digits;
        const wchar_t* text;
    };
    const Case cases[] = {
        {0.125, 2, L"0.12"},
        {2.999, 2, L"2.99"},
        {1.0, 2, L"1"},
        {0.5, 2, L"0.5"},
        {-0.0625, 2, L"-0.06"},
        {3.75, 0, L"3"},
        {1234567.0, 2, L"1.23e+06"},
        {0.00001234, 1, L"1.2e-05"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DoubleToWString(c.value, c.digits), c.text) << c.value;
}

} // namespace
} // namespace kbe
