/*
 * Exercises GText from its glyph list to finished vertices, mostly with fake fonts whose boxes
 * have round sizes, so that positions can be worked out by hand. A text takes fonts and content,
 * looks up each character in its fonts in order, and then lays the glyphs out line by line, inside
 * an input box, or as textured quads. Anchor, slope, direction and transform act on that layout.
 * The fonts belong to the engine that all tests share, so the fixture clears them and puts the
 * engine's font folders back after each test. Other tests cover empty content, lost fonts and the
 * search through folders of shape fonts.
 */
#include "Support/FakeFont.h"
#include "Support/ShxBuilder.h"
#include "Support/TempDir.h"

#include <Brannick/GFontEngine.h>
#include <Brannick/GText.h>
#include <Brannick/GTexture.h>

#include <Orvell/GStdStringTrans.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kbe {
namespace {

// Paths reach the tests as UTF-8 while the engine takes wide strings.
std::wstring Wide(const std::string& path)
{
    return GStdStringTrans::Utf8ToUnicode(path);
}

/// A text whose protected operations the tests reach.
class CTestText : public GText
{
public:
    using GText::GenerateTextCeometriesInfo;
    using GText::SearchWCharInFontFiles;
};

// The output of one build together with its status, so a test can check a failed build and its
// leftover arrays alike.
struct Geometry
{
    std::vector<CVec3<float>> vertices;
    std::vector<unsigned int> indices;
    // Given a value at the start, so reading it after a build that stopped early is still defined.
    EnPrimitiveType kind = static_cast<EnPrimitiveType>(0);
    GText::Status status = GText::STATUS_OK;
};

// Starts from empty arrays each time, so whatever is in the result comes from this one build.
Geometry Tessellate(GText& text)
{
    Geometry g;
    g.status = text.TessellateText(g.vertices, g.indices, g.kind);
    return g;
}

// The same as Tessellate, but through the layout that respects the input box.
Geometry Typeset(GText& text)
{
    Geometry g;
    g.status = text.TypesetTextInRectangle(g.vertices, g.indices, g.kind);
    return g;
}

/// The smallest x and y of vertices [first, first + count).
CVec2<float> Low(const std::vector<CVec3<float>>& v, std::size_t first = 0, std::size_t count = SIZE_MAX)
{
    // An empty range returns infinity, which no expected position equals, so missing vertices fail
    // a comparison instead of passing as 0.
    CVec2<float> low(std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity());
    // Written as a difference because first + count would wrap around with the default count of
    // SIZE_MAX and a first above 0.
    for (std::size_t i = first; i < v.size() && i - first < count; ++i)
        low = {std::min(low.x, v[i].x), std::min(low.y, v[i].y)};
    return low;
}

void ExpectNear(const CVec3<float>& actual, const CVec3<float>& expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-4f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-4f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-4f) << what;
}

// Fonts are the engine's: each test lends it fakes (100 glyph units a line, so character
// size 10 scales by 0.1) and leaves it with its shipped default font alone.
class TextTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The folder search test points the system folder elsewhere. Both folders are remembered
        // here, before a test can change them.
        m_shippedDefault = Engine().DefaultFontFolder();
        m_shippedSystem = Engine().SystemFontFolder();
        Engine().DeleteAllFontsExceptDefault();
    }
    void TearDown() override
    {
        Engine().SetDefaultFontFolder(m_shippedDefault);
        Engine().SetSystemFontFolder(m_shippedSystem);
        Engine().DeleteAllFontsExceptDefault();
    }

    // Not owned by the fixture: the engine is one object for the whole process, and changes to it
    // reach the next test unless they are undone.
    static GFontEngine& Engine() { return *GFontEngine::GetInstance(); }
    // The reference lets a test read what the font was asked for. It must not be used once the
    // engine has dropped its fonts, for example after ClearFonts.
    static test::CFakeFont& Lend(const wchar_t* path, GFontBase::GFontType type = GFontBase::FONT_TYPE_TRUETYPE)
    {
        auto* font = new test::CFakeFont(path, type, 100.0f);
        Engine().AddFont(font);
        return *font;
    }
    /// A text of character size 10 in the x-y plane with the fonts of the paths.
    static CTestText Text(const std::wstring& content, std::initializer_list<const wchar_t*> fonts = {L"/fake/a"})
    {
        CTestText text;
        text.SetCharSize(10.0f);
        // The order of the paths is the order in which the fonts are searched for a character.
        for (const wchar_t* font : fonts)
            text.AddFont(font, "chs");
        text.SetContent(content);
        return text;
    }

    std::wstring m_shippedDefault, m_shippedSystem;
};

TEST_F(TextTest, EachCharacterComesFromTheFirstFontThatHasIt)
{
    // Box takes the character, its advance, width and height in glyph units. At a scale of 0.1
    // this a advances by 10 and is 8 by 10, while the one in the second font would come out as 5
    // by 5, so the vertices tell which font served.
    test::CFakeFont& first = Lend(L"/fake/a").Box('a', 100, 80, 100);
    test::CFakeFont& second = Lend(L"/fake/b").Box('a', 100, 50, 50).Box('b', 60, 60, 60);
    CTestText text = Text(L"ab", {L"/fake/a", L"/fake/b"});

    const Geometry g = Tessellate(text);
    ASSERT_EQ(g.status, GText::STATUS_OK);
    // The second font is not asked for a, because the search ends at the first font that has the
    // character.
    EXPECT_EQ(first.asked['a'], 1);
    EXPECT_EQ(second.asked['a'], 0);
    EXPECT_EQ(second.asked['b'], 1);
    // Four corners per box, in the order lower left, lower right, upper right, upper left. Indices
    // 2 and 6 are therefore the upper right corners of the two glyphs.
    ASSERT_EQ(g.vertices.size(), 8u);
    ExpectNear(g.vertices[2], {8, 10, 0}, "first font's a, 8 by 10");
    ExpectNear(g.vertices[6], {16, 6, 0}, "second font's b after an advance of 10");
    // The advances 10 and 6 added up.
    EXPECT_FLOAT_EQ(text.GetMaxWidth(), 16.0f);

    // Built: a second build asks no font again, whatever changed but the content.
    text.SetBoldEnable(true);
    // Setting bold does not discard the glyph list, so the font is not asked again and never hears
    // of the flag.
    EXPECT_EQ(text.GenerateTextCeometriesInfo(), GText::STATUS_OK);
    EXPECT_EQ(first.asked['a'], 1);
    EXPECT_FALSE(first.bold);
}

TEST_F(TextTest, TheGlyphListMeasuresLinesMissingCharactersAndQuestionMarks)
{
    // A advances by 10 and the question mark by 5, so each way of treating a missing character
    // gives a different width.
    test::CFakeFont& font = Lend(L"/fake/a").Box('A', 100, 80, 100).Box('?', 50, 40, 100);
    struct Case
    {
        const wchar_t* content;
        bool questionMark;
        std::uint32_t lines;
        float width;
    };
    // CR LF adds two lines here, which makes "A\r\nB" three lines, the same as two line feeds. In
    // "AxA" the missing x counts as one character size, 10 + 10 + 10 = 30; with the question mark
    // it is 10 + 5 + 10 = 25.
    const Case cases[] = {
        {L"A\r\nB", false, 3, 10}, // each break counts; B is missing: one character size
        {L"A\n\nB", false, 3, 10}, {L"AAA\nA", false, 2, 30},
        {L"AxA", false, 1, 30},    {L"AxA", true, 1, 25}, // '?' stands in for x with its own advance
    };
    for (const Case& c : cases) {
        CTestText text = Text(c.content);
        if (c.questionMark)
            text.EnableQuestionMark();
        EXPECT_EQ(text.GenerateTextCeometriesInfo(), GText::STATUS_OK) << c.content;
        EXPECT_EQ(text.LineCount(), c.lines) << c.content;
        EXPECT_FLOAT_EQ(text.GetMaxWidth(), c.width) << c.content;
    }
    // The locale given to AddFont is passed on to the font with the request for a glyph.
    EXPECT_EQ(font.locales.front(), "chs");
}

TEST_F(TextTest, AFontAddedTwiceKeepsItsFirstCodePage)
{
    test::CFakeFont& font = Lend(L"/fake/a").Box('A', 100, 80, 100);
    CTestText text;
    text.AddFont(L"/fake/a", "936");
    // The path is already in the list, so this call neither adds a second entry nor changes the
    // code page to 950.
    text.AddFont(L"/fake/a", "950");
    text.SetContent(L"A");
    ASSERT_EQ(text.GenerateTextCeometriesInfo(), GText::STATUS_OK);
    // One entry also shows that the font was asked once, not once for each AddFont.
    EXPECT_EQ(font.locales, std::vector<std::string>{"936"});
}

TEST_F(TextTest, EmptyContentBuildsNothingAndClearsEarlierText)
{
    Lend(L"/fake/a").Box('A', 100, 80, 100);
    CTestText text = Text(L"AA");
    // The width is set before the first build so that the later call of Typeset has a box to work
    // with.
    text.SetInputBoxWidth(100.0f);
    // Content has to be built first; otherwise the checks below could not tell cleared glyphs from
    // ones that never existed.
    ASSERT_EQ(Tessellate(text).status, GText::STATUS_OK);
    ASSERT_TRUE(text.BoundingBox3f().IsValid());

    // From here the three ways of building differ in what they report: the plain one returns
    // STATUS_EMPTY_CONTENT, the input box returns STATUS_OK and the textured one true. What they
    // share is empty output.
    text.SetContent(L"");
    EXPECT_EQ(text.GenerateTextCeometriesInfo(), GText::STATUS_EMPTY_CONTENT);
    const Geometry lines = Tessellate(text);
    EXPECT_EQ(lines.status, GText::STATUS_EMPTY_CONTENT);
    EXPECT_TRUE(lines.vertices.empty());
    EXPECT_FALSE(text.BoundingBox3f().IsValid());
    const Geometry box = Typeset(text);
    EXPECT_EQ(box.status, GText::STATUS_OK);
    EXPECT_TRUE(box.vertices.empty()); // the glyphs of "AA" are not laid out again
    EXPECT_FALSE(text.BoundingBox3f().IsValid());
    std::vector<std::vector<CVec3<float>>> positions;
    std::vector<std::vector<CVec2<float>>> texCoords;
    std::vector<CRefPtr<CTexture>> pages;
    EXPECT_TRUE(text.TessellateTexText(positions, texCoords, pages));
    EXPECT_TRUE(positions.empty());
}

TEST_F(TextTest, WithoutFontsTheDefaultFontServesAndWithoutThatStatusIsNine)
{
    // No AddFont call: the text falls back to the engine's default font.
    GText text;
    text.SetContent(L"AB");
    text.SetCharSize(10.0f);
    const Geometry g = Tessellate(text);
    ASSERT_EQ(g.status, GText::STATUS_OK);
    EXPECT_EQ(g.kind, OT_TRIANGLE_LIST);
    EXPECT_FALSE(g.vertices.empty());
    ExpectNear(text.BoundingBox3f().Min, {0, 0, 0}, "bottom left on the position");

    // Unlike DeleteAllFontsExceptDefault, this takes the default font away as well, so a new text
    // has nothing to fall back to.
    GText::ClearFonts();
    GText orphan;
    orphan.SetContent(L"AB");
    EXPECT_EQ(Tessellate(orphan).status, GText::STATUS_NO_FONT);
    EXPECT_EQ(Typeset(orphan).status, GText::STATUS_NO_FONT);
    std::vector<std::vector<CVec3<float>>> positions;
    std::vector<std::vector<CVec2<float>>> texCoords;
    std::vector<CRefPtr<CTexture>> pages;
    EXPECT_FALSE(orphan.TessellateTexText(positions, texCoords, pages));
}

TEST_F(TextTest, ATextKeptAcrossClearFontsTakesItsFontsAgain)
{
    // The test needs a font that can be loaded from a file again, which a fake cannot; without one
    // it is skipped and not failed.
    if (std::string(BRANNICK_TEST_FONT_SANS).empty())
        GTEST_SKIP() << "DejaVu Sans is not installed (scripts/install-deps.sh)";
    const std::wstring sans = Wide(BRANNICK_TEST_FONT_SANS);
    CTestText text = Text(L"Hi\nyou", {sans.c_str()});
    // Builds the glyph list, so the text holds on to font and glyph records when the fonts are
    // cleared.
    const Geometry before = Tessellate(text);
    ASSERT_EQ(before.status, GText::STATUS_OK);

    GText::ClearFonts(); // every font and glyph record the text pointed at is gone
    // The text notices that its records are gone and loads the font from its path again. The
    // arrays are compared for exact equality because the same outlines go through the same
    // arithmetic.
    const Geometry after = Tessellate(text);
    ASSERT_EQ(after.status, GText::STATUS_OK);
    EXPECT_EQ(after.vertices, before.vertices);
    EXPECT_EQ(after.indices, before.indices);

    // A text whose font cannot be had again has none, rather than freed ones.
    Lend(L"/fake/a").Box('A', 100, 80, 100);
    CTestText fake = Text(L"A");
    ASSERT_EQ(Tessellate(fake).status, GText::STATUS_OK);
    GText::ClearFonts();
    // The fake existed in the engine alone and its path names no file to load, so the second build
    // reports that there is no font.
    EXPECT_EQ(Tessellate(fake).status, GText::STATUS_NO_FONT);
}

// "AB": two boxes 8 wide, 10 high, the second at x 10, so the local box is [0, 18] × [0, 10].
TEST_F(TextTest, EachAnchorAlignmentPutsItsPointOfTheBoxOnThePosition)
{
    Lend(L"/fake/a").Box('A', 100, 80, 100).Box('B', 100, 80, 100);
    // Offsets of the box for the values 0 to 9: the columns shift by 0, 9 or 18 of the width 18,
    // the rows by 0, 5 or 10 of the height 10. For value 4 the lower left corner lands on 100 - 9
    // = 91 and 200 - 5 = 195. Value 9 moves nothing, which other tests use to work in local
    // coordinates.
    const CVec2<float> expected[] = {{0, 0},    {-9, 0},  {-18, 0},  {0, -5},    {-9, -5},
                                     {-18, -5}, {0, -10}, {-9, -10}, {-18, -10}, {0, 0}};
    for (int alignment = 0; alignment < 10; ++alignment) {
        CTestText text = Text(L"AB");
        text.SetAnchorAlignment(static_cast<EnAnchorAlignment>(alignment));
        // A different number on each axis, so swapped coordinates cannot cancel out.
        text.SetPosition({100, 200, 300});
        const Geometry g = Tessellate(text);
        ASSERT_EQ(g.status, GText::STATUS_OK);
        const CVec2<float> low = Low(g.vertices);
        EXPECT_FLOAT_EQ(low.x, 100 + expected[alignment].x) << "alignment " << alignment;
        EXPECT_FLOAT_EQ(low.y, 200 + expected[alignment].y) << "alignment " << alignment;
        // The bounding box is in world space: it includes the position and the anchor offset, with
        // z at 300.
        ExpectNear(text.BoundingBox3f().Min, {low.x, low.y, 300}, "world box");
    }
}

TEST_F(TextTest, LinesSlantTurnsWidthAndPlacementMoveTheGlyphsAsTheyShould)
{
    Lend(L"/fake/a").Box('A', 100, 80, 100).Box('B', 100, 80, 100).Box(L'\x4E00', 100, 80, 100);
    struct Case
    {
        const char* name;
        const wchar_t* content;
        // A plain function pointer, so the lambdas in the table cannot capture; that is why the
        // two matrices below are static.
        void (*setUp)(GText&);
        std::size_t vertex; // of the output
        CVec3<float> expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A single NaN entry is enough for the transform to be dropped, and the vertex stays at (8,
    // 10, 0).
    static CMatrix4<float> nanTransform;
    nanTransform[5] = nan;
    static CMatrix4<float> projective; // w = x + 1
    projective[3] = 1.0f;
    // Vertex 4 is the lower left corner of the second glyph. The slope moves x by sin 30° times
    // the height, 0.5 · 10 = 5. The ideograph turns by 90 degrees about its centre (4, 5): the
    // corner at (-4, -5) from it goes to (5, -4), which is (9, 1). The projective matrix gives w =
    // 8 + 1 = 9 for the vertex (8, 10).
    const Case cases[] = {
        {"line feed: one line down", L"A\nB", [](GText&) {}, 4, {0, -10, 0}},
        {"carriage return and line feed: two lines", L"A\r\nB", [](GText&) {}, 4, {0, -20, 0}},
        {"line height 0: the character size", L"A\nB", [](GText& t) { t.SetLineHight(0); }, 4, {0, -10, 0}},
        {"line height 7", L"A\nB", [](GText& t) { t.SetLineHight(7); }, 4, {0, -7, 0}},
        {"slope 30: x moves by half of y", L"A", [](GText& t) { t.SetCharSlopeAngle(30); }, 3, {5, 10, 0}},
        {"vertical layout turns an ideograph about its centre",
         L"\x4E00",
         [](GText& t) { t.SetVerticalLayoutEnable(true); },
         0,
         {9, 1, 0}},
        {"vertical layout leaves Latin letters", L"A", [](GText& t) { t.SetVerticalLayoutEnable(true); }, 0, {0, 0, 0}},
        {"width factor 2 stretches along the direction", L"A", [](GText& t) { t.SetWidthFactor(2); }, 2, {16, 10, 0}},
        {"a transform acts after the placement",
         L"A",
         [](GText& t) {
             // Added after the glyph has its place: (8, 10, 0) becomes (9, 12, 3).
             t.SetTransform(CMatrix4<float>::MakeTranslation({1, 2, 3}));
         },
         2,
         {9, 12, 3}},
        {"a projective transform divides by w",
         L"A",
         [](GText& t) { t.SetTransform(projective); },
         2,
         {8.0f / 9.0f, 10.0f / 9.0f, 0}},
        {"a transform with NaN is ignored", L"A", [](GText& t) { t.SetTransform(nanTransform); }, 2, {8, 10, 0}},
        {"direction y, normal z: up is -x",
         L"A",
         [](GText& t) {
             // Length 3 has no effect on the size: the glyph is still 8 wide along y. Up is normal
             // × direction, z × y = -x.
             t.SetDirection({0, 3, 0});
         },
         2,
         {-10, 8, 0}},
        {"normal -y: up is +z",
         L"A",
         [](GText& t) {
             // The direction stays along x, and -y × x = z, so the height of 10 appears in z.
             t.SetNormal({0, -1, 0});
         },
         2,
         {8, 0, 10}},
    };
    for (const Case& c : cases) {
        CTestText text = Text(c.content);
        text.SetAnchorAlignment(static_cast<EnAnchorAlignment>(9)); // the local origin on the position
        // Runs after the common settings, so a case can override them, and before the build, so
        // its changes take effect.
        c.setUp(text);
        const Geometry g = Tessellate(text);
        ASSERT_EQ(g.status, GText::STATUS_OK) << c.name;
        // Fatal, because the next line indexes the array with the case's vertex.
        ASSERT_GT(g.vertices.size(), c.vertex) << c.name;
        ExpectNear(g.vertices[c.vertex], c.expected, c.name);
    }
}

// Glyphs W are 30 wide, S 37.5, M 150 (character size 10).
TEST_F(TextTest, TheInputBoxWrapsSqueezesAndAlignsLines)
{
    // Widths equal advances here, so neighbouring glyphs touch and the start of each one is the
    // sum of the widths before it.
    Lend(L"/fake/a").Box('W', 300, 300, 100).Box('S', 375, 375, 100).Box('M', 1500, 1500, 100);
    struct Case
    {
        const char* name;
        const wchar_t* content;
        float box;
        EnHorizontalLayout layout;
        EnContentHorizontalAlignment alignment;
        std::vector<CVec2<float>> starts; // the lower left corner of each glyph
    };
    // A fourth W would end at 120, past 100, and wraps. Four S need 150 in 120; the excess of 30
    // is shared by three gaps, so each glyph starts 37.5 - 10 = 27.5 after the last. Centring two
    // W leaves (100 - 60) / 2 = 20 on the left, right alignment 40. Spreading three W in 120 puts
    // 30 into two gaps, hence steps of 45. One glyph has no gap to widen and is centred at 35.
    const Case cases[] = {
        {"wrap: three of 30 in 100", L"WWWW", 100, HL_WRAP, CHA_LEFT, {{0, 0}, {30, 0}, {60, 0}, {0, -10}}},
        {"wrap: a glyph wider than the box stays alone", L"WMW", 100, HL_WRAP, CHA_LEFT, {{0, 0}, {0, -10}, {0, -20}}},
        {"as is: no break", L"WWWW", 100, HL_AS_IS, CHA_LEFT, {{0, 0}, {30, 0}, {60, 0}, {90, 0}}},
        {"squeeze 150 into 120: gaps shrink by 10",
         L"SSSS",
         120,
         HL_SQUEEZE,
         CHA_LEFT,
         {{0, 0}, {27.5f, 0}, {55, 0}, {82.5f, 0}}},
        {"centre", L"WW", 100, HL_AS_IS, CHA_CENTER, {{20, 0}, {50, 0}}},
        {"right", L"WW", 100, HL_AS_IS, CHA_RIGHT, {{40, 0}, {70, 0}}},
        {"spread", L"WWW", 120, HL_AS_IS, CHA_SPREAD, {{0, 0}, {45, 0}, {90, 0}}},
        {"spread of one glyph centres it", L"W", 100, HL_AS_IS, CHA_SPREAD, {{35, 0}}},
        {"every line break adds a line", L"W\r\nW", 100, HL_AS_IS, CHA_LEFT, {{0, 0}, {0, -20}}},
    };
    for (const Case& c : cases) {
        CTestText text = Text(c.content);
        text.SetInputBoxWidth(c.box);
        text.SetHorizontalLayout(c.layout);
        text.SetContentHorizontalAlginment(c.alignment);
        text.SetAnchorAlignment(static_cast<EnAnchorAlignment>(9)); // no offset
        const Geometry g = Typeset(text);
        ASSERT_EQ(g.status, GText::STATUS_OK) << c.name;
        EXPECT_EQ(g.kind, OT_TRIANGLE_LIST) << c.name;
        // Four vertices per glyph, in the order of the text, so the group starting at 4 * i
        // belongs to glyph i.
        ASSERT_EQ(g.vertices.size(), 4 * c.starts.size()) << c.name;
        for (std::size_t i = 0; i < c.starts.size(); ++i) {
            const CVec2<float> low = Low(g.vertices, 4 * i, 4);
            EXPECT_NEAR(low.x, c.starts[i].x, 1e-4f) << c.name << ", glyph " << i;
            EXPECT_NEAR(low.y, c.starts[i].y, 1e-4f) << c.name << ", glyph " << i;
        }
    }

    // The anchor takes its column from the box and its row from the text.
    CTestText text = Text(L"W\nW");
    text.SetInputBoxWidth(100.0f);
    text.SetAnchorAlignment(AA_CENTER);
    const Geometry g = Typeset(text);
    // Half of the box width 100 gives x -50, though the glyphs are only 30 wide. The two lines are
    // 20 high together, which gives y -10.
    ExpectNear(text.BoundingBox3f().Min, {-50, -10, 0}, "centre of box and of both lines");
    // Two boxes with two triangles each.
    EXPECT_EQ(g.indices.size(), 12u);
    text.SetInputBoxWidth(-5.0f); // ignored
    // Laid out again so that the box below comes from this call and not from the earlier one.
    Typeset(text);
    ExpectNear(text.BoundingBox3f().Min, {-50, -10, 0}, "a width of -5 is not taken");
}

TEST_F(TextTest, FilledGlyphsMixedWithStrokesBecomeOneLineList)
{
    // One font gives filled triangles and the other strokes, which cannot stand in one primitive
    // array unless one of them changes its kind.
    test::CFakeFont& trueType = Lend(L"/fake/a").Box('A', 100, 80, 100);
    Lend(L"/fake/shx.shx", GFontBase::FONT_TYPE_SHX).Box('s', 100, 50, 50);
    CTestText text = Text(L"As", {L"/fake/a", L"/fake/shx.shx"});

    std::vector<std::vector<CVec3<float>>> arrays;
    std::vector<std::vector<unsigned int>> indexArrays;
    std::vector<EnPrimitiveType> kinds;
    // This overload returns one array per kind of primitive, so the filled glyph keeps its
    // triangles.
    ASSERT_EQ(text.TessellateText(arrays, indexArrays, kinds), GText::STATUS_OK);
    EXPECT_EQ(kinds, (std::vector<EnPrimitiveType>{OT_TRIANGLE_LIST, OT_LINE_LIST}));
    ASSERT_EQ(arrays.size(), 2u);
    // A box is two triangles over four shared corners.
    EXPECT_EQ(indexArrays[0], (std::vector<unsigned int>{0, 1, 2, 0, 2, 3}));
    // Shape-font strokes come without indices; their pairs are indexed from their own group.
    EXPECT_EQ(indexArrays[1], (std::vector<unsigned int>{0, 1, 2, 3, 4, 5, 6, 7}));
    ExpectNear(arrays[1][0], {10, 0, 0}, "the stroke glyph after A's advance");

    // The overload with a single array has to settle on one kind. Strokes cannot be filled, so the
    // filled font is asked for lines.
    const Geometry single = Tessellate(text);
    ASSERT_EQ(single.status, GText::STATUS_OK);
    EXPECT_EQ(single.kind, OT_LINE_LIST);
    EXPECT_EQ(trueType.type, TEXT_PRIMITIVE_LINES); // A was taken as its outline
    // Eight per glyph: four edges with two ends each.
    ASSERT_EQ(single.indices.size(), 16u);
    // The indices of the second glyph must be moved past the vertices of the first when both go
    // into one array, and still stay inside it.
    for (unsigned int index : single.indices)
        EXPECT_LT(index, single.vertices.size());

    // The input box holds one array too: a line list, though its first font is filled.
    text.SetInputBoxWidth(100.0f);
    trueType.type = TEXT_PRIMITIVE_TRIANGLES;
    const Geometry box = Typeset(text);
    ASSERT_EQ(box.status, GText::STATUS_OK);
    EXPECT_EQ(box.kind, OT_LINE_LIST);
    // The box changes where glyphs lie, not how they are joined, so the indices must match the
    // build without a box.
    EXPECT_EQ(box.indices, single.indices);
    EXPECT_EQ(box.vertices.size(), single.vertices.size());
}

TEST_F(TextTest, AtlasQuadsHangBelowTheirLineAndKeepTheirWidthOverAFlatCell)
{
    // Cells are given as rectangles in texture coordinates. A quad is as high as the character
    // size and its width follows from the cell: 0.1 / 0.2 · 10 = 5. For b that would divide by
    // zero.
    Lend(L"/fake/a")
        .Cell('a', {0.0f, 0.0f, 0.1f, 0.2f})
        .Cell('b', {0.5f, 0.5f, 0.6f, 0.5f}) // no height: the width of the quad before
        .Cell('c', {0.2f, 0.0f, 0.3f, 0.2f});
    CTestText text = Text(L"ab\tcx");
    text.SetAnchorAlignment(static_cast<EnAnchorAlignment>(9)); // no offset
    std::vector<std::vector<CVec3<float>>> positions;
    std::vector<std::vector<CVec2<float>>> texCoords;
    std::vector<CRefPtr<CTexture>> pages;
    ASSERT_TRUE(text.TessellateTexText(positions, texCoords, pages));
    ASSERT_EQ(positions.size(), 1u);
    // Three quads of six vertices, for a, b and c; the tab and the missing x add none.
    ASSERT_EQ(positions[0].size(), 18u);
    ASSERT_EQ(texCoords[0].size(), 18u);
    ExpectNear(positions[0][0], {0, 0, 0}, "a: top left");
    ExpectNear(positions[0][2], {5, -10, 0}, "a: 10 high and 0.1 / 0.2 of that wide");
    // Vertex 8 is the lower right corner of b, which starts at 5 and takes over the width 5 from
    // a.
    ExpectNear(positions[0][8], {10, -10, 0}, "b: as wide as a");
    ExpectNear(positions[0][13], {0, -20, 0}, "c after the tab: next line");
    // The top left corner takes the largest v, the lower right one the smallest, so v runs upwards
    // on the quad.
    EXPECT_EQ(texCoords[0][0], CVec2<float>(0.0f, 0.2f));
    EXPECT_EQ(texCoords[0][2], CVec2<float>(0.1f, 0.0f));
    // Catches an infinite or undefined width from the flat cell, which would spread to the quads
    // after it.
    for (const CVec3<float>& p : positions[0])
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    ExpectNear(text.BoundingBox3f().Min, {0, -20, 0}, "x has no cell: it only moves the pen");
}

TEST_F(TextTest, TheFolderSearchAsksTheShapeFontsOfTheEnginesFolders)
{
    // Declared first in the test, so the files are there for as long as the searches run.
    test::CTempDir dir;
    dir.WriteFile("b.shx", test::CShxBuilder(0).Shape('B', "B", {0x14, 0}).Build());
    // The extension in capitals checks that its case does not matter when the folder is listed.
    dir.WriteFile("a.SHX", test::CShxBuilder(0).Shape('A', "A", {0x14, 0}).Build());
    // Present in the folder but no shape font: the search for C has to pass over it and end with
    // null.
    dir.WriteFile("c.ttf", "not a font");
    Engine().SetSystemFontFolder(Wide(dir.Path().string()));
    // No font is added to the text, so a hit can come from the folder search alone.
    CTestText text;
    EXPECT_NE(text.SearchWCharInFontFiles('A', L""), nullptr);
    EXPECT_NE(text.SearchWCharInFontFiles('B', L""), nullptr);
    EXPECT_EQ(text.SearchWCharInFontFiles('C', L""), nullptr);

    // A folder that does not exist is an ordinary miss. That A is no longer found also shows that
    // the search goes by the current folder and not by the shape fonts found before.
    Engine().SetSystemFontFolder(Wide((dir.Path() / "missing").string()));
    EXPECT_EQ(text.SearchWCharInFontFiles('A', L""), nullptr);
}

} // namespace
} // namespace kbe
