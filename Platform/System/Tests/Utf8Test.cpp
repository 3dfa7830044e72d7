#include <System/Utf8.h>

#include <gtest/gtest.h>

#include <string>

namespace kbe::System {
namespace {

TEST(Utf8, TellsWellFormedTextFromWhatDecodesWithReplacements)
{
    const struct
    {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain", true},
        {"\xE4\xB8\xAD\xF0\x9F\x98\x80", true},
        {"\xD6\xD0", false}, // a lead byte without its continuation (GBK text)
        {"\xC0\xAF", false}, // overlong
        {"\xED\xA0\x80", false}, // a surrogate
        {"\xF4\x90\x80\x80", false}, // beyond U+10FFFF
        {"\xE4\xB8", false}, // cut off
        {"\x80", false},
        {"\xFF", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsUtf8(c.bytes), c.valid) << c.bytes;
        EXPECT_EQ(Utf8ToWide(c.bytes).find(wchar_t(0xFFFD)) == std::wstring::npos, c.valid) << c.bytes;
    }
}

} // namespace
} // namespace kbe::System
