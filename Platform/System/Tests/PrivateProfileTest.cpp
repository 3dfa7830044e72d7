/*
 * Pins down how profile text is turned into integers and strings, which of several like-named
 * sections answers, and how paths are converted. Most profiles are parsed from literals, so no
 * file on disk is needed.
 */
#include <System/PrivateProfile.h>
#include <System/SystemPaths.h>

#include <gtest/gtest.h>

namespace kbe::System {
namespace {

TEST(CPrivateProfile, IntegerConversion)
{
    struct Case
    {
        const wchar_t* text;
        std::int32_t value;
    };
    const Case cases[] = {
        {L"42", 42},
        {L"  -7", -7},
        {L"+3", 3},
        {L"0x1F", 31},
        {L"0b101", 5},
        {L"0o17", 15},
        {L"12abc", 12},
        {L"abc", 0},
        {L"-", 0},
        {L"4294967297", 1} /* wraps at 32 bits */,
        {L"-2147483648", -2147483647 - 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CPrivateProfile::ParseInt(c.text), c.value) << c.text;
}

TEST(CPrivateProfile, StringsStripOnePairOfQuotesAndCutToTheBuffer)
{
    // Sections and keys are looked up in another case below, and the blanks around "plain = v w "
    // are expected to be gone.
    const auto p = CPrivateProfile::Parse("[S]\nq=\"a b\"\ns='x'\nmixed=\"y'\nplain = v w \nbare\n");
    EXPECT_EQ(p.GetString(L"S", L"q", L"", 64), L"a b");
    EXPECT_EQ(p.GetString(L"S", L"s", L"", 64), L"x");
    EXPECT_EQ(p.GetString(L"S", L"mixed", L"", 64), L"\"y'");
    EXPECT_EQ(p.GetString(L"s", L"PLAIN", L"", 64), L"v w");
    // The size counts a terminator: 3 leaves room for two characters, so "v w" becomes "v ". The
    // default is cut the same way, "default" at 4 to "def".
    EXPECT_EQ(p.GetString(L"S", L"plain", L"", 3), L"v ");
    // A key without an equals sign exists with an empty value, so the default is not used.
    EXPECT_EQ(p.GetString(L"S", L"bare", L"def", 64), L"");
    EXPECT_EQ(p.GetString(L"S", L"none", L"default", 4), L"def");
    EXPECT_EQ(p.GetString(L"T", L"q", L"d", 64), L"d");
}

TEST(CPrivateProfile, FirstSectionOfANameIsTheOneRead)
{
    const auto p = CPrivateProfile::Parse("k=0\n[A]\nx=1\n[B]\ny=2\n[A]\ny=3\n");
    EXPECT_EQ(p.GetInt(L"A", L"x", -1), 1);
    // The second [A] is not merged into the first, so its y=3 stays unseen and the default comes
    // back.
    EXPECT_EQ(p.GetInt(L"A", L"y", -1), -1);
    EXPECT_EQ(p.GetInt(L"B", L"y", -1), 2);
}

TEST(CPrivateProfile, MissingFileIsNoProfile)
{
    EXPECT_FALSE(CPrivateProfile::Load("/nonexistent/folder/ViewerConfig.ini").has_value());
}

TEST(SystemPaths, BackslashesAndWideText)
{
    EXPECT_EQ(ToNativePath(L"Share\\Brannick/\u00E9").string(), "Share/Brannick/\xC3\xA9");
    const auto exe = GetExecutablePath();
    EXPECT_TRUE(exe.is_absolute());
    EXPECT_EQ(exe.filename(), "SystemTests");
}

} // namespace
} // namespace kbe::System
