/*
 * Checks the helper that takes SHX fonts apart and writes them back to disk: glyph strokes with
 * their codes, the raw byte stream, and files saved plain or scrambled. The fixture builds a
 * three-shape font in memory, writes it to a temporary folder and loads it, keeping the source
 * bytes as the reference for later comparisons. Other cases pass unsuitable fonts, modes and paths
 * and check that outputs and disk stay untouched.
 */
#include "Support/LogCapture.h"
#include "Support/ShxBuilder.h"
#include "Support/TempDir.h"

#include <Brannick/GFontHelper.h>
#include <Brannick/GFreeTypeFont.h>
#include <Brannick/GShxFont.h>

#include <Orvell/GStdStringTrans.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace kbe {
namespace {

std::wstring Wide(const std::filesystem::path& path)
{
    return GStdStringTrans::Utf8ToUnicode(path.string());
}

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class FontHelperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // B is added before A, so code order in the results cannot simply come from build order.
        // The space lifts the pen and moves without a stroke, which makes it the empty shape.
        m_bytes = test::CShxBuilder(0)
                      .Shape('B', "B", {0x14, 0x10, 0})
                      .Shape('A', "A", {0x10, 0})
                      .Shape(' ', "space", {2, 0x30, 0})
                      .Build();
        m_font = std::make_unique<GShxFont>(Wide(m_dir.WriteFile("font.shx", m_bytes)).c_str());
        ASSERT_FALSE(m_font->IsError());
    }

    // Declared before m_font and therefore destroyed after the font that was loaded from it.
    test::CTempDir m_dir;
    std::string m_bytes;
    std::unique_ptr<GShxFont> m_font;
};

TEST_F(FontHelperTest, GlyphsComeInCodeOrderWithoutEmptyShapes)
{
    // Both outputs start with one entry that must survive: results are appended, and codes[i]
    // stays paired with glyphs[i].
    std::vector<int> codes = {7};
    std::vector<std::vector<CVec2<float>>> glyphs(1);
    ASSERT_TRUE(CFontHelper::GetShxGlyphVector(m_font.get(), codes, glyphs));
    EXPECT_EQ(codes, (std::vector<int>{7, 'A', 'B'}));
    ASSERT_EQ(glyphs.size(), 3u);
    EXPECT_EQ(glyphs[1], (std::vector<CVec2<float>>{{0, 0}, {1, 0}}));
    // Vertices come in pairs, one pair per stroke: 0x14 goes 1 up, (0,0) to (0,1), and 0x10 goes 1
    // right, (0,1) to (1,1), so the shared corner is listed twice.
    EXPECT_EQ(glyphs[2], (std::vector<CVec2<float>>{{0, 0}, {0, 1}, {0, 1}, {1, 1}}));
}

TEST_F(FontHelperTest, SavedFontsReadBackPlainOrScrambled)
{
    // The leftover 'x' must be gone afterwards: unlike the glyph lists, the stream is replaced,
    // not appended to.
    std::vector<char> stream = {'x'};
    ASSERT_TRUE(CFontHelper::GetShxStream(m_font.get(), stream));
    EXPECT_EQ(std::string(stream.begin(), stream.end()), m_bytes);
    EXPECT_FALSE(CFontHelper::IsEncrypted(Wide(m_dir.Path() / "font.shx")));

    for (const int mode : {0, 1}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        const std::filesystem::path path = m_dir.Path() / ("saved" + std::to_string(mode) + ".shx");
        ASSERT_TRUE(CFontHelper::SaveShxToFile(m_font.get(), Wide(path), mode));
        EXPECT_EQ(CFontHelper::IsEncrypted(Wide(path)), mode == 1);
        EXPECT_EQ(ReadFile(path) == m_bytes, mode == 0);
        GShxFont saved(Wide(path).c_str());
        ASSERT_FALSE(saved.IsError());
        EXPECT_EQ(saved.IsEncrypted(), mode == 1);
        // Loading undoes the scrambling, so the image in memory is the same for both modes
        // although the files differ.
        EXPECT_EQ(saved.FileImage(), m_font->FileImage());
        EXPECT_EQ(saved.GenerateGeometries(L'B')->vertices, m_font->GenerateGeometries(L'B')->vertices);
    }
    const std::filesystem::path other = m_dir.Path() / "mode2.shx";
    EXPECT_FALSE(CFontHelper::SaveShxToFile(m_font.get(), Wide(other), 2));
    EXPECT_FALSE(CFontHelper::SaveShxToFile(m_font.get(), Wide(other), -1));
    // A refused mode must not leave even an empty file behind.
    EXPECT_FALSE(std::filesystem::exists(other));
    EXPECT_FALSE(CFontHelper::SaveShxToFile(m_font.get(), Wide(m_dir.Path() / "no folder" / "font.shx"), 0));
    EXPECT_FALSE(CFontHelper::SaveShxToFile(m_font.get(), Wide(m_dir.Path() / "no folder" / "font.shx"), 1));
    EXPECT_FALSE(CFontHelper::IsEncrypted(Wide(m_dir.Path() / "missing.shx")));
}

TEST_F(FontHelperTest, OtherFontsAreRefusedAndTheOutputsLeftAlone)
{
    if (std::string(BRANNICK_TEST_FONT_SANS).empty())
        GTEST_SKIP() << "DejaVu Sans is not installed (scripts/install-deps.sh)";
    GFreeTypeFont trueType(GStdStringTrans::Utf8ToUnicode(BRANNICK_TEST_FONT_SANS).c_str());
    ASSERT_FALSE(trueType.IsError());
    // The casts give both list elements the same type, without which the range could not be
    // deduced.
    for (GFontBase* font : {static_cast<GFontBase*>(&trueType), static_cast<GFontBase*>(nullptr)}) {
        std::vector<int> codes = {1};
        std::vector<std::vector<CVec2<float>>> glyphs(2);
        std::vector<char> stream = {'x', 'y'};
        EXPECT_FALSE(CFontHelper::GetShxGlyphVector(font, codes, glyphs));
        EXPECT_FALSE(CFontHelper::GetShxStream(font, stream));
        EXPECT_EQ(codes, std::vector<int>{1});
        EXPECT_EQ(glyphs.size(), 2u);
        EXPECT_EQ(stream, (std::vector<char>{'x', 'y'}));
        const std::filesystem::path path = m_dir.Path() / "truetype.shx";
        EXPECT_FALSE(CFontHelper::SaveShxToFile(font, Wide(path), 0));
        EXPECT_FALSE(CFontHelper::SaveShxToFile(font, Wide(path), 1));
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

// A shape that cannot be built is left out of the glyphs with its reason logged; the others
// still come.
TEST_F(FontHelperTest, ShapesThatCannotBeBuiltAreLeftOut)
{
    // Shape A calls itself as a subshape (7 followed by its own code), so expanding it would never
    // end.
    GShxFont font(
        Wide(m_dir.WriteFile("broken.shx",
                             test::CShxBuilder(0).Shape('A', "A", {7, 'A', 0}).Shape('B', "B", {0x10, 0}).Build()))
            .c_str());
    // The capture starts after the font is loaded, so the one entry counted below comes from
    // building the glyphs.
    test::CLogCapture log;
    std::vector<int> codes;
    std::vector<std::vector<CVec2<float>>> glyphs;
    ASSERT_TRUE(CFontHelper::GetShxGlyphVector(&font, codes, glyphs));
    EXPECT_EQ(codes, std::vector<int>{'B'});
    EXPECT_EQ(log.Entries().size(), 1u);
}

} // namespace
} // namespace kbe
