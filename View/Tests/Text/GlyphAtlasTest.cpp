/*
 * Checks how GFreeTypeFont packs rendered glyphs into 256-pixel texture pages and hands out their
 * rectangles. The fixture builds a font on a test backend. Place asks for a glyph and returns its
 * cell, with x and y as the low corner and z and w as the high one, in page coordinates from 0 to
 * 1; Page finds the texture by name so that a test can read its pixels. A new glyph's position
 * depends on the glyphs placed before it, so the order of Place calls within a test matters.
 */
#include "Support/LogCapture.h"
#include "Support/TestBackend.h"

#include <Brannick/GFreeTypeFont.h>

#include <Orvell/GStdStringTrans.h>

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>

namespace kbe {
namespace {

std::wstring Wide(const std::string& path)
{
    return GStdStringTrans::Utf8ToUnicode(path);
}

constexpr float c_texel = 1.0f / 256.0f;

/// Pixel columns or rows of a rectangle's edge in the 256-pixel page.
int Pixels(float coordinate)
{
    // Rounding rather than truncating keeps an edge computed a hair low on its pixel: 33.9999
    // gives 34, not 33.
    return int(std::lround(coordinate * 256.0f));
}

class GlyphAtlasTest : public ::testing::Test
{
protected:
    // A skip or a failed ASSERT here keeps the test body from running, so the bodies use m_font
    // without checking it for null.
    void SetUp() override
    {
        if (std::string(BRANNICK_TEST_FONT_SANS).empty())
            GTEST_SKIP() << "DejaVu Sans is not installed (scripts/install-deps.sh)";
        m_path = Wide(BRANNICK_TEST_FONT_SANS);
        m_font = std::make_unique<GFreeTypeFont>(m_path.c_str());
        ASSERT_FALSE(m_font->IsError());
    }

    CVec4<float> Place(wchar_t c, CRefPtr<CTexture>* page = nullptr)
    {
        CVec4<float> rect;
        CRefPtr<CTexture> texture;
        // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and
        // this helper returns one.
        EXPECT_TRUE(m_font->GetGlyphTexCoords(rect, texture, c, 12.0f)) << int(c);
        if (page)
            *page = texture;
        return rect;
    }
    // Pages are registered under a name made of their index and the font's path. The result is
    // null while the font has no such page, which the tests use to see pages appear and go.
    test::CTestTexture* Page(int index)
    {
        return static_cast<test::CTestTexture*>(
            m_backend.Factory().TextureManager().GetByName(L"FontText" + std::to_wstring(index) + m_path));
    }

    test::CTestBackend m_backend; // outlives the font, as the registry outlives the fonts
    std::wstring m_path;
    // Declared last and so destroyed first, while the backend and its texture manager still exist.
    std::unique_ptr<GFreeTypeFont> m_font;
};

TEST_F(GlyphAtlasTest, GlyphsFillTheFirstRowLeftToRight)
{
    CRefPtr<CTexture> page;
    const CVec4<float> a = Place(L'A', &page);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page.get(), Page(0));
    EXPECT_EQ(page->GetWidth(), 256u);
    EXPECT_EQ(page->GetFormat(), PF_BYTE_LA);
    EXPECT_EQ(a.x, 0.0f);
    EXPECT_EQ(a.y, 0.0f);
    // 'A' is 34 pixels wide at 50 pixels per em.
    EXPECT_NEAR(Pixels(a.z), 34, 2);
    EXPECT_GT(Pixels(a.w), 50);
    const CVec4<float> b = Place(L'B');
    // Neighbouring cells are one texel apart: if A ends at pixel 34, B starts at pixel 35.
    EXPECT_FLOAT_EQ(b.x, a.z + c_texel);
    EXPECT_EQ(b.y, 0.0f);
    EXPECT_EQ(b.w, a.w);

    // Asked again, in either form, the glyph is where it was and is not rendered again.
    const int writes = m_backend.Log().Count("UpdateRegion");
    EXPECT_EQ(Place(L'A'), a);
    CStateSet* stateSet = nullptr;
    EXPECT_EQ(m_font->GetGlyphTexCoords(L'A', stateSet), a);
    EXPECT_EQ(m_backend.Log().Count("UpdateRegion"), writes);

    ASSERT_NE(stateSet, nullptr);
    const CTextureState* unit = stateSet->GetTextureState(0);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->GetTexture(), page.get());
    EXPECT_EQ(unit->GetEnvironmentMode(), CTextureState::EM_MODULATE);
    EXPECT_EQ(unit->GetFilter(CTextureState::FP_MIN), CTextureState::FM_LINEAR);
    EXPECT_EQ(unit->GetFilter(CTextureState::FP_MAG), CTextureState::FM_LINEAR);
    EXPECT_EQ(unit->GetWrap(CTextureState::WP_FIRST), CTextureState::WM_REPEAT);
    EXPECT_EQ(stateSet->GetSourceBlendFactor(), SBF_SOURCE_ALPHA);
    EXPECT_EQ(stateSet->GetDestBlendFactor(), SBF_ONE_MINUS_SOURCE_ALPHA);
    EXPECT_FALSE(stateSet->GetLightingEnabled());
}

TEST_F(GlyphAtlasTest, AMissingCharacterPlacesNothing)
{
    // The rectangle starts with recognisable values, so a failed request that wrote to it would
    // show.
    CVec4<float> rect(1, 2, 3, 4);
    CRefPtr<CTexture> page;
    EXPECT_FALSE(m_font->GetGlyphTexCoords(rect, page, wchar_t(0xF0000), 1.0f));
    EXPECT_EQ(rect, CVec4<float>(1, 2, 3, 4));
    EXPECT_EQ(page, nullptr);
    // Any non-null pointer would do here. It is never dereferenced and only proves that the call
    // overwrites it with null.
    CStateSet* stateSet = reinterpret_cast<CStateSet*>(this);
    EXPECT_EQ(m_font->GetGlyphTexCoords(wchar_t(0xF0000), stateSet), CVec4<float>(0, 0, 0, 0));
    EXPECT_EQ(stateSet, nullptr);
    EXPECT_EQ(Page(0), nullptr);
    EXPECT_EQ(Place(L'A').x, 0.0f) << "the cursor did not move";
}

TEST_F(GlyphAtlasTest, AGlyphsTopLiesTowardVMax)
{
    const CVec4<float> t = Place(L'T');
    std::vector<std::uint8_t> bgra;
    ASSERT_TRUE(Page(0)->ReadBack(bgra));
    // Coverage per page row (bottom row first, so row = v × 256) within the cell.
    int busiest = -1, most = 0;
    // Sums the alpha byte, the fourth of each BGRA texel, along every row of the cell. The
    // horizontal bar of the T covers the most pixels in one row, so the row with the largest sum
    // tells which way up the glyph was stored.
    for (int row = Pixels(t.y); row < Pixels(t.w); ++row) {
        int sum = 0;
        for (int column = Pixels(t.x); column < Pixels(t.z); ++column)
            sum += bgra[(std::size_t(row) * 256 + column) * 4 + 3];
        if (sum > most)
            most = sum, busiest = row;
    }
    EXPECT_GT(busiest, (Pixels(t.y) + Pixels(t.w)) / 2) << "the bar of the T lies in the upper half";
    const std::uint8_t* texel = &bgra[(std::size_t(busiest) * 256 + Pixels(t.x) + Pixels(t.z)) / 2 * 4];
    EXPECT_EQ(texel[0], texel[3]) << "luminance and alpha both carry the coverage";
}

TEST_F(GlyphAtlasTest, RowsFillExactlyAndFullPagesOpenTheNext)
{
    // Cell widths of many distinct glyphs, measured in a font of their own.
    std::vector<wchar_t> characters;
    // The upper bounds are exclusive. Characters the font lacks are left out because Place would
    // report a failure for them.
    for (const auto& [low, high] : {std::pair{33, 127}, std::pair{0x391, 0x3C9}, std::pair{0x410, 0x44F}})
        for (int c = low; c < high; ++c)
            if (m_font->HasCharacter(wchar_t(c)))
                characters.push_back(wchar_t(c));
    std::vector<int> widths;
    for (wchar_t c : characters) {
        const CVec4<float> r = Place(c);
        widths.push_back(Pixels(r.z) - Pixels(r.x));
    }
    // Resetting first destroys the old font before the new one is built; a plain assignment would
    // construct the new font while the old one still existed. The new font then starts again at
    // the corner of an empty first page.
    m_font.reset();
    m_font = std::make_unique<GFreeTypeFont>(m_path.c_str());

    // Cells and their one-pixel gaps fill the 256 pixels exactly when the widths + 1 sum to
    // 257: pick such a subset.
    std::vector<int> from(258, -2);
    // In from, -2 marks a total not reached yet, -1 the empty start, and another value the index
    // of the last character added.
    from[0] = -1;
    std::vector<std::vector<int>> pick(258);
    // A subset-sum search. Totals run downward so that a character is used at most once: the
    // smaller total read here has not yet been changed by the same character. With widths 3 and 4,
    // the first reaches total 4, and the second then reaches 9 from 4, and 5 from 0.
    for (std::size_t i = 0; i < widths.size(); ++i)
        for (int total = 257; total >= widths[i] + 1; --total)
            if (from[total] == -2 && from[total - widths[i] - 1] != -2) {
                from[total] = int(i);
                pick[total] = pick[total - widths[i] - 1];
                pick[total].push_back(int(i));
            }
    ASSERT_NE(from[257], -2);
    CVec4<float> last;
    for (int i : pick[257]) {
        last = Place(characters[i]);
        EXPECT_EQ(last.y, 0.0f);
    }
    // The last cell ends exactly on the page's right edge. Its trailing gap would lie outside the
    // page, which is why the target is 257 and not 256.
    EXPECT_EQ(last.z, 1.0f);
    std::vector<bool> used(characters.size(), false);
    for (int i : pick[257])
        used[i] = true;

    CRefPtr<CTexture> page;
    std::size_t next = 0;
    while (used[next])
        ++next;
    const CVec4<float> second = Place(characters[next++], &page);
    // The first row starts at 0, so the upper edge of its last cell is also the row height. The
    // next row starts one gap pixel above it.
    const int cell = Pixels(last.w);
    EXPECT_EQ(second.x, 0.0f);
    EXPECT_EQ(Pixels(second.y), cell + 1);

    // Keep placing until a glyph lands on another page.
    int rowTop = Pixels(second.y);
    CRefPtr<CTexture> first = page;
    // The increment still runs after the glyph that opens the new page, so that glyph is
    // characters[next - 1] once the loop ends.
    for (; next < characters.size() && page == first; ++next) {
        if (used[next])
            continue;
        const CVec4<float> r = Place(characters[next], &page);
        if (page == first) {
            rowTop = Pixels(r.y);
        } else {
            EXPECT_EQ(r.x, 0.0f);
            EXPECT_EQ(r.y, 0.0f);
        }
    }
    ASSERT_NE(page, first);
    EXPECT_EQ(page.get(), Page(1));
    // The row after rowTop would start at rowTop + cell + 1 and end at rowTop + 2 * cell + 1,
    // which exceeds 256 exactly when this holds. With a cell of 60, a row at 122 leaves room for
    // one at 183, but 183 + 120 is over the limit.
    EXPECT_GE(rowTop + 2 * cell, 256) << "a new page opens only when no further row fits";
    CStateSet* second0 = nullptr;
    CStateSet* second1 = nullptr;
    // The first character lies on the first page, either from the chosen subset or as the first
    // unused one, so the two state sets belong to different pages.
    m_font->GetGlyphTexCoords(characters[0], second0);
    m_font->GetGlyphTexCoords(characters[next - 1], second1);
    EXPECT_NE(second0, second1);
}

TEST_F(GlyphAtlasTest, PagesLeaveTheTextureManagerWithTheirFont)
{
    Place(L'A');
    ASSERT_NE(Page(0), nullptr);
    m_font.reset();
    EXPECT_EQ(Page(0), nullptr);
}

TEST(GlyphAtlasCjkTest, AnIdeographLiesWholeInItsCell)
{
    if (std::string(BRANNICK_TEST_FONT_CJK).empty())
        GTEST_SKIP() << "WenQuanYi Zen Hei is not installed (scripts/install-deps.sh)";
    test::CTestBackend backend;
    const std::wstring path = Wide(BRANNICK_TEST_FONT_CJK);
    GFreeTypeFont font(path.c_str());
    ASSERT_FALSE(font.IsError());
    for (const wchar_t c : {L'\u4e2d', L'\u9f98', L'\u5e7d'}) {
        CVec4<float> rect;
        CRefPtr<CTexture> page;
        ASSERT_TRUE(font.GetGlyphTexCoords(rect, page, c, 1.0f));
        std::vector<std::uint8_t> bgra;
        ASSERT_TRUE(static_cast<test::CTestTexture*>(page.get())->ReadBack(bgra));
        // Adds up the alpha inside the cell only. A glyph cut off at an edge, or spilling over it,
        // gives a smaller sum than the complete bitmap.
        long inCell = 0;
        for (int row = Pixels(rect.y); row < Pixels(rect.w); ++row)
            for (int column = Pixels(rect.x); column < Pixels(rect.z); ++column)
                inCell += bgra[(std::size_t(row) * 256 + column) * 4 + 3];

        // The same glyph rendered by FreeType on its own: all its coverage must be in the cell.
        FT_Library library = nullptr;
        ASSERT_EQ(FT_Init_FreeType(&library), 0);
        FT_Face face = nullptr;
        ASSERT_EQ(FT_New_Face(library, BRANNICK_TEST_FONT_CJK, 0, &face), 0);
        // The size is in 64ths of a point: 2400 / 64 = 37.5 points, and at 96 dots per inch that
        // is 37.5 * 96 / 72 = 50 pixels per em. The sums can match only if both sides render at
        // the same size.
        FT_Set_Char_Size(face, 0, 2400, 0, 96);
        ASSERT_EQ(FT_Load_Char(face, FT_ULong(c), FT_LOAD_RENDER), 0);
        long rendered = 0;
        // Rows are stepped by the pitch, since a bitmap row may be padded beyond its width. The
        // row order does not matter to a sum.
        for (unsigned r = 0; r < face->glyph->bitmap.rows; ++r)
            for (unsigned k = 0; k < face->glyph->bitmap.width; ++k)
                rendered += face->glyph->bitmap.buffer[r * unsigned(face->glyph->bitmap.pitch) + k];
        FT_Done_Face(face);
        FT_Done_FreeType(library);
        EXPECT_GT(rendered, 0);
        EXPECT_EQ(inCell, rendered) << "character " << int(c);
    }
}

} // namespace
} // namespace kbe
