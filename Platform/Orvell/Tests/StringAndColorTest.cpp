/*
 * Checks the small helpers: text conversion and splitting, colour packing, the stopwatch and the
 * exception type. Most tests feed literal input and compare exact results, including malformed or
 * empty text and out-of-range colour values. The stopwatch test instead swaps in a clock it
 * controls and must put the real one back, because the clock is shared by the whole class.
 */
#include <Orvell/CColor.h>
#include <Orvell/CErrorException.h>
#include <Orvell/CStopwatch.h>
#include <Orvell/GStdStringTrans.h>
#include <Orvell/GStringUtil.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kbe {
namespace {

TEST(GStdStringTrans, RoundTripsAcrossEncodings)
{
    // The characters take 1, 2, 3, 4 and 1 bytes in UTF-8, 11 in all. In UTF-16 the emoji is
    // 0x1F600 - 0x10000 = 0xF600, whose upper and lower ten bits give 0xD83D and 0xDE00.
    const std::wstring text = L"A\u00E9\u4E2D\U0001F600z";
    const std::string utf8 = GStdStringTrans::UnicodeToUtf8(text);
    EXPECT_EQ(utf8, "A\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80z");
    EXPECT_EQ(GStdStringTrans::Utf8ToUnicode(utf8), text);

    const std::u16string utf16 = GStdStringTrans::UnicodeToUtf16(text);
    ASSERT_EQ(utf16.size(), 6u) << "the emoji takes a surrogate pair";
    EXPECT_EQ(utf16[3], 0xD83D);
    EXPECT_EQ(utf16[4], 0xDE00);
    EXPECT_EQ(GStdStringTrans::Utf16ToUnicode(utf16), text);
}

TEST(GStdStringTrans, MalformedInputBecomesReplacementCharacters)
{
    struct Case
    {
        std::string in;
        std::wstring out;
    };
    // Each broken sequence here yields one replacement character, not one per byte, and the z that
    // cuts a sequence short is kept.
    const Case cases[] = {
        {"\xFF", L"\uFFFD"},         {"a\xC3", L"a\uFFFD"}, // truncated sequence
        {"\xC0\xAF", L"\uFFFD"}, // overlong '/'
        {"\xED\xA0\x80", L"\uFFFD"}, // encoded surrogate
        {"\xE4\xB8z", L"\uFFFDz"}, // sequence cut by a plain character
    };
    for (const Case& c : cases)
        EXPECT_EQ(GStdStringTrans::Utf8ToUnicode(c.in), c.out) << c.in;
    // A low surrogate with no high one before it.
    EXPECT_EQ(GStdStringTrans::Utf16ToUnicode(std::u16string(1, char16_t(0xDC00))), L"\uFFFD");
}

TEST(GStringUtil, SplitsAndTrimsText)
{
    using Parts = std::vector<std::string>;
    // With false, empty pieces are dropped, so a tab followed by a space acts as one separator.
    // With true they are kept, so n separators give n + 1 pieces and empty text gives one empty
    // piece.
    EXPECT_EQ(Split("f 1\t 2  3", " \t", false), (Parts{"f", "1", "2", "3"}));
    EXPECT_EQ(Split("1//3", "/", true), (Parts{"1", "", "3"}));
    EXPECT_EQ(Split("/", "/", true), (Parts{"", ""}));
    EXPECT_EQ(Split("", "/", true), (Parts{""}));
    EXPECT_EQ(Split("", " ", false), Parts{});
    EXPECT_EQ(Trim(" \t\r a b\r\n"), "a b");
    EXPECT_EQ(Trim("\v\f "), "");
    EXPECT_TRUE(IsWhiteSpace('\r'));
    EXPECT_FALSE(IsWhiteSpace('\0'));
}

TEST(CColor, IntegerAndFloatForms)
{
    const CColor c(0x12, 0x34, 0x56, 0x78);
    EXPECT_EQ(c.ToInteger(), 0x12345678u);
    // The last component, 0x78, moves from the lowest byte to the highest; the other three keep
    // their order.
    EXPECT_EQ(c.ToIntegerARGB(), 0x78123456u);
    EXPECT_EQ(CColor::FromInteger(0x12345678u), c);
    EXPECT_EQ(CColor::FromIntegerARGB(0x78123456u), c);

    float f[4];
    CColor::White.MakeFloatArray(f);
    EXPECT_FLOAT_EQ(f[0], 1.0f);
    EXPECT_FLOAT_EQ(f[3], 1.0f);
    // 0.5 × 255 = 127.5 rounds up to 128, -1 and 2 clamp to 0 and 255, and 1/255 comes back as 1.
    const float in[4] = {0.5f, -1.0f, 2.0f, 1.0f / 255.0f};
    EXPECT_EQ(CColor::MakeFromFloatArray(in), CColor(128, 0, 255, 1));
    EXPECT_EQ(CColor::Zero.ToInteger(), 0u);
}

// Current time in microseconds as FakeClock reports it; it moves only when a test assigns it.
std::int64_t g_fakeNow = 0;
std::int64_t FakeClock()
{
    return g_fakeNow;
}

TEST(CStopwatch, ReadsTheInjectedClock)
{
    CStopwatch::SetClock(&FakeClock);
    g_fakeNow = 1000;
    CStopwatch watch;
    watch.Start();
    g_fakeNow = 4500;
    EXPECT_EQ(watch.GetElapsedMicroseconds(), 3500);
    // 3500 microseconds are cut down to 3 whole milliseconds, not rounded to 4.
    EXPECT_EQ(watch.GetElapsedMilliseconds(), 3);
    watch.Stop();
    g_fakeNow = 9000;
    EXPECT_EQ(watch.GetElapsedMicroseconds(), 3500) << "stopped watches freeze";
    // Null takes the fake clock out again, so later users of CStopwatch do not read g_fakeNow.
    CStopwatch::SetClock(nullptr);
    EXPECT_GT(CStopwatch::Now(), 0);
}

TEST(CErrorException, CarriesMessageAndPlace)
{
    try {
        KBE_THROW(L"Invalid State \u00E9");
        FAIL();
    } catch (const CErrorException& e) {
        EXPECT_EQ(e.GetErrorMessage(), L"Invalid State \u00E9");
        // what() carries the wide message as UTF-8, so U+00E9 becomes the bytes C3 A9.
        EXPECT_STREQ(e.what(), "Invalid State \xC3\xA9");
        // Searches for the name only, since the directory part of the path depends on the build.
        EXPECT_NE(e.GetFile().find("StringAndColorTest.cpp"), std::string::npos);
        EXPECT_GT(e.GetLine(), 0);
    }
}

} // namespace
} // namespace kbe
