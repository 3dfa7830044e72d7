#include <System/CodePage.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kbe::System {
namespace {

TEST(CodePageEncoder, EncodesCharactersAsTheCodePageHasThem)
{
    struct Case
    {
        int codePage;
        wchar_t character;
        std::string bytes;
    };
    const Case cases[] = {
        {936, L'A', "A"},
        {936, L'\u4e2d', "\xD6\xD0"},
        {950, L'\u4e2d', "\xA4\xA4"},
        {1252, L'\u00e9', "\xE9"},
        // What the code page lacks becomes its default character.
        {936, L'\u0e01', "?"},
        {1252, L'\u4e2d', "?"},
    };
    for (const Case& c : cases) {
        CCodePageEncoder encoder(c.codePage);
        ASSERT_TRUE(encoder.IsValid()) << c.codePage;
        EXPECT_EQ(encoder.Encode(c.character), c.bytes) << c.codePage << " " << int(c.character);
        // The converter keeps no state from one character to the next.
        EXPECT_EQ(encoder.Encode(c.character), c.bytes);
    }
    for (const int unknown : {0, -936, 12345}) {
        CCodePageEncoder encoder(unknown);
        EXPECT_FALSE(encoder.IsValid());
        EXPECT_EQ(encoder.Encode(L'A'), std::nullopt);
    }
}

TEST(CodePage, DecodesTextOfTheCodePage)
{
    struct Case
    {
        int codePage;
        std::string bytes;
        std::optional<std::wstring> text;
    };
    const Case cases[] = {
        {936, "", L""},
        {936, "A\xD6\xD0\xCE\xC4.mtl", L"A\u4e2d\u6587.mtl"},
        {950, "\xA4\xA4", L"\u4e2d"},
        {1252, "caf\xE9", L"caf\u00e9"},
        // A lead byte without its second byte, and a pair GBK does not define.
        {936, "a\xD6", std::nullopt},
        {936, "\xFF\xFF", std::nullopt},
        {0, "a", std::nullopt},
        {12345, "a", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeCodePage(c.codePage, c.bytes), c.text) << c.codePage << " " << c.bytes;
}

} // namespace
} // namespace kbe::System
