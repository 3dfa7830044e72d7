#include <System/CodePage.h>

#include <gtest/gtest.h>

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

} // namespace
} // namespace kbe::System
