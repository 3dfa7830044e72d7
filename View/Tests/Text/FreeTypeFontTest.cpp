/*
 * Checks how a FreeType font turns characters into cached triangle or line geometry, and how it
 * copes with files that are not usable fonts. The fixture loads one installed sans font for the
 * tests of metrics, sizing, record caching and contour layout. The remaining tests stand alone:
 * they feed tessellator primitives to the triangle-list conversion, load broken files and a font
 * collection, and run a child process to observe a font being deleted during unload. Primitive
 * type and bold are state of the font object, so tests set them before asking for a glyph.
 */
#include "Support/ChildProcess.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

#include <Brannick/GFreeTypeFont.h>
#include <Brannick/GVectoriser.h>

#include <Orvell/GStdStringTrans.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace kbe {
namespace {

std::wstring Wide(const std::string& path)
{
    return GStdStringTrans::Utf8ToUnicode(path);
}

class FreeTypeFontTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping or failing here also keeps the test body from running, so the tests can use
        // m_font without a null check.
        if (std::string(BRANNICK_TEST_FONT_SANS).empty())
            GTEST_SKIP() << "DejaVu Sans is not installed (scripts/install-deps.sh)";
        m_font = std::make_unique<GFreeTypeFont>(Wide(BRANNICK_TEST_FONT_SANS).c_str());
        ASSERT_FALSE(m_font->IsError());
    }

    std::unique_ptr<GFreeTypeFont> m_font;
};

TEST_F(FreeTypeFontTest, ReadsTheFacesNamesAndMetrics)
{
    EXPECT_EQ(m_font->FontType(), GFontBase::FONT_TYPE_TRUETYPE);
    EXPECT_EQ(m_font->FontName(), L"DejaVu Sans");
    EXPECT_EQ(m_font->StyleName(), L"Book");
    EXPECT_FLOAT_EQ(m_font->GetLineTopOffsetRatio(), 0.86f);
    EXPECT_FLOAT_EQ(m_font->GetDefaultFontSize(), 3200.0f);
    EXPECT_GT(m_font->GetUndefinedCharacterAspect(), 0.0f);
    // The constructor has already read the file; a further Load must still report success.
    EXPECT_TRUE(m_font->Load());
}

TEST_F(FreeTypeFontTest, CadSizingMeasuresTheCapitalHeight)
{
    // The capital is measured before the CAD sizing is switched on, since its height is the
    // reference for both checks after the switch.
    const wcharFontInfo* capital = m_font->GenerateGeometries(L'A');
    ASSERT_NE(capital, nullptr);
    float top = 0.0f;
    for (const CVec2<float>& v : capital->vertices)
        top = std::max(top, v.y);
    // DejaVu's capitals are 0.729 em tall.
    EXPECT_NEAR(top, 0.729f * 3200.0f, 10.0f);
    m_font->UseAutoCADSize(true);
    EXPECT_FLOAT_EQ(m_font->GetDefaultFontSize(), top);
    // The ratio is the inverse scale: with a top near 2333 it is about 1.37, which brings the
    // capital height back to 3200.
    EXPECT_FLOAT_EQ(m_font->GetCADSizeRatio() * top, 3200.0f);
}

TEST_F(FreeTypeFontTest, EachSettingKeepsItsOwnRecords)
{
    struct Setting
    {
        EnTextPrimitiveType type;
        bool bold;
    };
    const Setting settings[] = {{TEXT_PRIMITIVE_TRIANGLES, false},
                                {TEXT_PRIMITIVE_TRIANGLES, true},
                                {TEXT_PRIMITIVE_LINES, false},
                                {TEXT_PRIMITIVE_LINES, true}};
    // Holds the record pointers themselves, because the test is about identity: a repeated request
    // must return the same object, not an equal copy.
    std::vector<const wcharFontInfo*> first;
    for (const Setting& s : settings) {
        m_font->SetTextPrimitiveType(s.type);
        m_font->SetBoldEnable(s.bold);
        first.push_back(m_font->GenerateGeometries(L'g'));
        ASSERT_NE(first.back(), nullptr);
        EXPECT_EQ(m_font->GenerateGeometries(L'g'), first.back());
    }
    // Four distinct pointers show that no two settings share a record for the same character.
    EXPECT_EQ(std::set<const wcharFontInfo*>(first.begin(), first.end()).size(), 4u);
    // Going through the settings again shows that switching away neither drops nor rebuilds the
    // earlier records, and that lookup by inner code reaches the same ones.
    for (std::size_t i = 0; i < std::size(settings); ++i) {
        m_font->SetTextPrimitiveType(settings[i].type);
        m_font->SetBoldEnable(settings[i].bold);
        EXPECT_EQ(m_font->GenerateGeometries(L'g'), first[i]) << i;
        EXPECT_EQ(m_font->GenerateGeometriesByInnerCode(L'g'), first[i]) << i;
    }
    // Bold widens the glyph, and its advance stays the face's.
    const auto width = [](const wcharFontInfo* r) {
        const auto [lo, hi] = std::minmax_element(r->vertices.begin(), r->vertices.end(),
                                                  [](const auto& a, const auto& b) { return a.x < b.x; });
        return hi->x - lo->x;
    };
    // Entries 0 and 1 are the plain and bold triangles. The 32 units are 1% of the 3200 font size,
    // so rounding alone does not pass for bold.
    EXPECT_GT(width(first[1]), width(first[0]) + 32.0f);
    EXPECT_EQ(first[1]->advance, first[0]->advance);

    // Another primitive type shares the plain triangle cache; a record it makes first holds
    // only the advance.
    m_font->SetBoldEnable(false);
    m_font->SetTextPrimitiveType(static_cast<EnTextPrimitiveType>(7));
    EXPECT_EQ(m_font->GenerateGeometries(L'g'), first[0]);
    // 'g' was found as a finished triangle record, but 'h' has not been requested before, so its
    // record is created under this type.
    const wcharFontInfo* other = m_font->GenerateGeometries(L'h');
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(other->vertices.empty());
    EXPECT_GT(other->advance, 0.0f);
}

TEST_F(FreeTypeFontTest, TrianglesCoverTheGlyphAndLinesCloseEachContour)
{
    const wcharFontInfo* triangles = m_font->GenerateGeometries(L'O');
    ASSERT_NE(triangles, nullptr);
    ASSERT_EQ(triangles->indices.size() % 3, 0u);
    ASSERT_FALSE(triangles->indices.empty());
    for (unsigned int index : triangles->indices)
        ASSERT_LT(index, triangles->vertices.size());

    m_font->SetTextPrimitiveType(TEXT_PRIMITIVE_LINES);
    const wcharFontInfo* lines = m_font->GenerateGeometries(L'O');
    ASSERT_NE(lines, nullptr);
    const std::vector<unsigned int>& idx = lines->indices;
    // A closed loop has as many segments as vertices, and each segment takes two indices.
    ASSERT_EQ(idx.size(), 2 * lines->vertices.size());
    // Two loops: walk the segments; each one closes back on its own first vertex.
    std::vector<std::pair<unsigned, unsigned>> loops;
    // For a loop over vertices 0 to 3 the indices run 0,1, 1,2, 2,3, 3,0. The segment 3,0 returns
    // to the start and records the pair (0, 3); the next segment's first index then opens the next
    // loop.
    unsigned int start = idx[0];
    for (std::size_t s = 0; s < idx.size(); s += 2) {
        if (idx[s + 1] == start) {
            loops.emplace_back(start, idx[s]);
            if (s + 2 < idx.size())
                start = idx[s + 2];
        } else {
            ASSERT_EQ(idx[s + 1], idx[s] + 1) << "segment " << s / 2;
        }
    }
    // The letter O has an outer and an inner contour. The checks below show that the two loops
    // follow each other without a gap and use up all the vertices.
    ASSERT_EQ(loops.size(), 2u);
    EXPECT_EQ(loops[0].first, 0u);
    EXPECT_EQ(loops[1].first, loops[0].second + 1);
    EXPECT_EQ(loops[1].second, lines->vertices.size() - 1);
}

TEST_F(FreeTypeFontTest, SpacesAndMissingCharacters)
{
    for (EnTextPrimitiveType type : {TEXT_PRIMITIVE_TRIANGLES, TEXT_PRIMITIVE_LINES}) {
        m_font->SetTextPrimitiveType(type);
        // A blank still has a record, since its advance is needed to move the pen; null is kept
        // for characters the font lacks.
        const wcharFontInfo* space = m_font->GenerateGeometries(L' ');
        ASSERT_NE(space, nullptr);
        EXPECT_GT(space->advance, 0.0f);
        EXPECT_TRUE(space->vertices.empty());
        EXPECT_TRUE(space->indices.empty());
    }
    const wchar_t missing = wchar_t(0xF0000); // a private-use plane DejaVu leaves empty
    EXPECT_FALSE(m_font->HasCharacter(missing));
    EXPECT_EQ(m_font->GenerateGeometries(missing), nullptr);
    // Asked twice so that the first miss cannot leave something behind that a later request would
    // return.
    EXPECT_EQ(m_font->GenerateGeometries(missing), nullptr);
    EXPECT_TRUE(m_font->HasCharacter(L'A'));
}

TEST(FreeTypeTriangleListTest, StripsAndFansBecomeTriangleLists)
{
    GTessPrimitive strip;
    strip.type = 5;
    for (int i = 0; i < 5; ++i)
        strip.points.emplace_back(double(i), double(i % 2), 0.0);
    std::vector<CVec2<float>> vertices(3); // a base of 3 from an earlier primitive
    std::vector<unsigned int> indices;
    strip.AppendTriangles(vertices, indices);
    EXPECT_EQ(vertices.size(), 8u);
    // Five strip points give three triangles: (0,1,2), (2,1,3) and (2,3,4), each shifted by the
    // base of 3. The middle one swaps its first two corners to keep the winding the same. Points
    // are shared, so only five vertices are added.
    EXPECT_EQ(indices, (std::vector<unsigned int>{3, 4, 5, 5, 4, 6, 5, 6, 7}));

    GTessPrimitive fan;
    fan.type = 6;
    for (int i = 0; i < 4; ++i)
        fan.points.emplace_back(double(i), double(i * i), 0.0);
    vertices.clear();
    indices.clear();
    fan.AppendTriangles(vertices, indices);
    // A fan copies its corners instead of sharing them: four points give triangles (0,1,2) and
    // (0,2,3), hence six vertices with running indices.
    EXPECT_EQ(indices, (std::vector<unsigned int>{0, 1, 2, 3, 4, 5}));
    const std::vector<CVec2<float>> expected = {{0, 0}, {1, 1}, {2, 4}, {0, 0}, {2, 4}, {3, 9}};
    EXPECT_EQ(vertices, expected);

    GTessPrimitive line;
    line.type = 1;
    line.points.resize(4);
    line.AppendTriangles(vertices, indices);
    // A primitive that is neither strip nor fan here adds nothing, so the six fan vertices remain.
    EXPECT_EQ(vertices.size(), 6u);
}

TEST(FreeTypeFontFileTest, FilesThatAreNoFontGiveNoFont)
{
    test::CTempDir dir;
    test::CLogCapture log;
    // A PNG under a font's name: FreeType refuses it, and the error box says so once.
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0", 29);
    const std::wstring fake = Wide(dir.WriteFile("picture.ttf", png).string());
    const GFreeTypeFont font(fake.c_str());
    EXPECT_TRUE(font.IsError());
    EXPECT_EQ(log.Count(L"Error: Invalid font file : " + fake, LL_FAILED_OPERATION), 1);

    // Drops the message just checked, so that the final test for an empty log covers only the
    // unreadable files and the empty path.
    log.Clear();
    for (const std::filesystem::path& unreadable : dir.UnreadableFiles(".ttf")) {
        const GFreeTypeFont none(Wide(unreadable.string()).c_str());
        EXPECT_TRUE(none.IsError()) << unreadable;
    }
    EXPECT_EQ(GFreeTypeFont(L"").IsError(), true);
    EXPECT_TRUE(log.Entries().empty()) << "a missing or unreadable file is not reported";
}

TEST(FreeTypeFontFileTest, TruncatedFontsFailOrLoadWithoutHarm)
{
    if (std::string(BRANNICK_TEST_FONT_SANS).empty())
        GTEST_SKIP() << "DejaVu Sans is not installed (scripts/install-deps.sh)";
    std::ifstream in(BRANNICK_TEST_FONT_SANS, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    test::CTempDir dir;
    test::CLogCapture log;
    // Whether a cut font loads is left open, and so are the glyph results; the test only requires
    // that loading and building return. Each font is destroyed at the end of its round, before the
    // next cut is written under the same name.
    for (std::size_t size : {std::size_t(0), std::size_t(12), std::size_t(400), bytes.size() / 2}) {
        const std::wstring path = Wide(dir.WriteFile("cut.ttf", bytes.substr(0, size)).string());
        GFreeTypeFont font(path.c_str());
        if (!font.IsError())
            for (wchar_t c : {L'A', L'g', L'\u00e9'})
                font.GenerateGeometries(c);
    }
}

TEST(FreeTypeFontFileTest, ReadsTheFirstFaceOfACollection)
{
    if (std::string(BRANNICK_TEST_FONT_CJK).empty())
        GTEST_SKIP() << "WenQuanYi Zen Hei is not installed (scripts/install-deps.sh)";
    GFreeTypeFont font(Wide(BRANNICK_TEST_FONT_CJK).c_str());
    ASSERT_FALSE(font.IsError());
    EXPECT_FALSE(font.FontName().empty());
    EXPECT_TRUE(font.HasCharacter(L'\u4e2d'));
    const wcharFontInfo* ideograph = font.GenerateGeometries(L'\u4e2d');
    ASSERT_NE(ideograph, nullptr);
    EXPECT_FALSE(ideograph->indices.empty());
}

// A font whose owner is a static made before FreeType's library object is deleted after
// that object's unload step; FreeType must still be there for it (the sanitizer builds see
// a use after free otherwise).
TEST(FreeTypeFontFileTest, AFontDeletedLateInTheUnloadStillFindsFreeType)
{
    if (std::string(BRANNICK_TEST_FONT_SANS).empty())
        GTEST_SKIP() << "DejaVu Sans is not installed (scripts/install-deps.sh)";
    // Unload order shows only when a process ends, so the probe runs as a child. The exit code
    // matters besides the text, as a crash during unload would come after "loaded" was printed.
    const test::ChildResult result =
        test::RunChild(test::BinaryFolder() / "FontUnloadProbe", {BRANNICK_TEST_FONT_SANS});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, "loaded\n");
}

} // namespace
} // namespace kbe
