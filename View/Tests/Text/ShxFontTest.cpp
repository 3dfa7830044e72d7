/*
 * Checks GShxFont by building small SHX files in memory, writing them to a temporary directory and
 * loading them from there. Each shape is a list of command bytes that the font runs on the first
 * request for its character; the result is a record of vertices, where each pair is one segment,
 * and an advance, the x at which the pen ends. The tests cover the three font kinds, refused
 * files, the single commands, the limits on running them, and the settings that alter a glyph
 * after it is built. A font that cannot be loaded still exists and says so through IsError, so the
 * tests check that before asking for glyphs.
 */
#include "Support/LogCapture.h"
#include "Support/ProcessMemory.h"
#include "Support/ShxBuilder.h"
#include "Support/TempDir.h"

#include <Brannick/GShxFont.h>

#include <Orvell/GStdStringTrans.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

namespace kbe {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Points = std::vector<CVec2<float>>;

// Encodes a signed operand as the two's complement byte the shape commands read: -2 becomes 0xFE
// and -127 becomes 0x81.
constexpr std::uint8_t Minus(int value)
{
    return std::uint8_t(std::int8_t(value));
}

class ShxFontTest : public ::testing::Test
{
protected:
    // Tests that need several files side by side pass their own names; the others share the
    // default one.
    std::unique_ptr<GShxFont> Load(const std::string& bytes, const std::string& name = "font.shx")
    {
        return LoadPath(m_dir.WriteFile(name, bytes));
    }
    static std::unique_ptr<GShxFont> LoadPath(const std::filesystem::path& path)
    {
        return std::make_unique<GShxFont>(GStdStringTrans::Utf8ToUnicode(path.string()).c_str());
    }
    /// A shape font with shape 'A' holding the bytes.
    std::unique_ptr<GShxFont> OneShape(const Bytes& bytes)
    {
        // Kind 0 is the plain shape font. The bytes are stored as given, so they must bring their
        // own closing 0.
        auto font = Load(test::CShxBuilder(0).Shape('A', "A", bytes).Build());
        EXPECT_FALSE(font->IsError());
        return font;
    }

    test::CTempDir m_dir;
};

// Vertices 0 and 1 form the first segment, 2 and 3 the next, so a joint between two segments
// appears twice in the expected list. A size mismatch leaves only this helper, before the loop
// could index past the shorter list; the calling test goes on.
void ExpectPoints(const Points& actual, const Points& expected, float tolerance = 1e-5f)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i].x, expected[i].x, tolerance) << "vertex " << i;
        EXPECT_NEAR(actual[i].y, expected[i].y, tolerance) << "vertex " << i;
    }
}

// Every kind, plain and scrambled, gives the same segments for the same definition: pen down,
// length 1 up, length 2 down.
TEST_F(ShxFontTest, EveryKindPlainOrScrambledGivesTheSameSegments)
{
    // In a vector byte the high digit is the length and the low digit one of 16 directions,
    // counted counter-clockwise from the right. 0x14 goes 1 up to (0, 1), and 0x2C goes 2 down
    // from there to (0, -1).
    const Bytes definition = {1, 0x14, 0x2C, 0};
    for (const int kind : {0, 1, 2}) {
        for (const bool scrambled : {false, true}) {
            SCOPED_TRACE("kind " + std::to_string(kind) + (scrambled ? " scrambled" : " plain"));
            test::CShxBuilder builder(kind);
            builder.Info("font", 12, 3, 1).Shape('A', "letter A", definition);
            const std::filesystem::path path = m_dir.Path() / ("kind" + std::to_string(kind) + ".shx");
            if (scrambled)
                builder.WriteScrambled(path);
            else
                m_dir.WriteFile(path.filename(), builder.Build());
            const auto font = LoadPath(path);
            ASSERT_FALSE(font->IsError());
            EXPECT_EQ(font->FontType(), GFontBase::FONT_TYPE_SHX);
            EXPECT_EQ(font->Kind(), kind);
            EXPECT_EQ(font->IsEncrypted(), scrambled);
            EXPECT_EQ(font->StyleName(), kind == 1 ? L"Big" : L"");
            // The height of 12 given to Info comes back as the default size.
            EXPECT_FLOAT_EQ(font->GetDefaultFontSize(), 12.0f);
            // The image has the size of the plain build in both cases, so scrambling leaves no
            // extra bytes in it.
            EXPECT_EQ(font->FileImage().size(), builder.Build().size());
            const wcharFontInfo* record = font->GenerateGeometries(L'A');
            ASSERT_NE(record, nullptr);
            ExpectPoints(record->vertices, {{0, 0}, {0, 1}, {0, 1}, {0, -1}});
            EXPECT_TRUE(record->indices.empty());
            // The pen moved only vertically, so it ends at x = 0 although it drew two segments.
            EXPECT_FLOAT_EQ(record->advance, 0.0f);
            // Shapes can also be found by name. The match respects case, and a name that is not
            // there gives -1.
            EXPECT_EQ(font->getGlyphCode(L"letter A"), 'A');
            EXPECT_EQ(font->getGlyphCode(L"Letter A"), -1);
            EXPECT_TRUE(font->HasCharacter(L'A'));
            EXPECT_FALSE(font->HasCharacter(L'B'));
            EXPECT_EQ(font->GenerateGeometries(L'B'), nullptr);
        }
    }
}

TEST_F(ShxFontTest, FilesThatAreNoShxFontFail)
{
    const std::string good = test::CShxBuilder(0).Shape('A', "A", {0x10, 0}).Build();
    std::string unknownVersion = test::CShxBuilder(0).Header("AutoCAD-86 shapes 1.2").Build();
    EXPECT_FALSE(
        Load(test::CShxBuilder(0).Header("AutoCAD-86 shapes 1.1").Shape('A', "A", {0x10, 0}).Build())->IsError());
    EXPECT_TRUE(Load(unknownVersion)->IsError());
    EXPECT_TRUE(Load(good.substr(0, 31))->IsError());
    EXPECT_TRUE(Load("")->IsError());
    // A shape index cut short, and a big font without its end of header text.
    EXPECT_TRUE(Load(good.substr(0, 36))->IsError());
    std::string noEnd = test::CShxBuilder(1).Build();
    // The header text of a big font fills bytes 0 to 24, so this overwrites its last byte, the end
    // mark.
    noEnd[24] = 'x';
    EXPECT_TRUE(Load(noEnd)->IsError());
    for (const std::filesystem::path& path : m_dir.UnreadableFiles(".shx"))
        EXPECT_TRUE(LoadPath(path)->IsError()) << path;
    const auto error = Load(unknownVersion);
    // A font that failed to load answers requests with null and false instead of needing a guard
    // at each call.
    EXPECT_EQ(error->GenerateGeometries(L'A'), nullptr);
    EXPECT_FALSE(error->HasCharacter(L'A'));
}

// A font needs a shape, and a file far larger than any shape font is not read at all: a
// sparse file of 600 MB that starts as a good font is refused before its bytes are read.
TEST_F(ShxFontTest, FontsWithoutShapesAndHugeFilesAreRefusedWithTheirReason)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        // The length the file is stretched to after writing, or 0 to leave it as written.
        std::uintmax_t length;
        std::wstring reason;
    };
    const std::wstring noShapes = L"it has no shapes";
    const Case cases[] = {
        {"information-only.shx", test::CShxBuilder(0).Info("info", 10).Build(), 0, noShapes},
        {"no-entries.shx", test::CShxBuilder(1).Info("big", 10).Build(), 0, noShapes},
        {"information-only-unicode.shx", test::CShxBuilder(2).Info("unicode", 10).Build(), 0, noShapes},
        {"huge.shx", test::CShxBuilder(0).Shape('A', "A", {0x10, 0}).Build(), std::uintmax_t(600) << 20,
         L"it is larger than " + std::to_wstring(GShxFont::c_maxFileBytes) + L" bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path path = m_dir.WriteFile(c.name, c.bytes);
        if (c.length)
            std::filesystem::resize_file(path, c.length);
        test::CLogCapture log;
        const std::uint64_t before = test::PeakResidentBytes();
        const auto font = LoadPath(path);
        // The huge file is 600 * 2^20 = 629,145,600 bytes long, so reading it whole would far
        // exceed the 16 MB allowed here. The reading before the load is subtracted because the
        // process already holds memory.
        EXPECT_LT(test::PeakResidentBytes() - before, std::uint64_t(16) << 20);
        EXPECT_TRUE(font->IsError());
        EXPECT_EQ(log.Count(L"The SHX font " + font->FullPath() + L" is not loaded: " + c.reason, LL_REPORT), 1);
        // Together with the count above, this shows that the reason is the only entry: a refusal
        // is reported once and brings no follow-up messages.
        EXPECT_EQ(log.Entries().size(), 1u);
    }
}

TEST_F(ShxFontTest, TheInterpreterFollowsTheShapeLanguage)
{
    // Sine and cosine of 45 degrees, about 0.7071, used for the end of the one-octant arc.
    const float s = std::sin(float(std::numbers::pi) / 4.0f);
    struct Case
    {
        const char* what;
        Bytes bytes;
        Points expected;
        float advance;
    };
    // The pen starts down at (0, 0) with scale 1. The divided scale, for example, halves the
    // length 2 of 0x20, so the segment ends at (1, 0). The offset list goes to (1, 1) and then (3,
    // 1), stops at the pair 0, 0, and the vector after it reaches (4, 1). Most arc cases lift the
    // pen with 2 and lower it with 1 afterwards, so the start of the following segment shows where
    // the arc ended.
    const Case cases[] = {
        {"pen up moves without a segment", {2, 0x14, 1, 0x10, 0}, {{0, 1}, {1, 1}}, 1.0f},
        {"a skipped vector", {14, 0x14, 0x10, 0}, {{0, 0}, {1, 0}}, 1.0f},
        {"a skipped offset takes its operands", {14, 8, 5, 5, 0x10, 0}, {{0, 0}, {1, 0}}, 1.0f},
        {"a skipped list takes its whole list", {14, 9, 5, 5, 0, 0, 0x10, 0}, {{0, 0}, {1, 0}}, 1.0f},
        {"scale divided", {3, 2, 0x20, 0}, {{0, 0}, {1, 0}}, 1.0f},
        {"scale divided by 0 is ignored", {3, 0, 0x10, 0}, {{0, 0}, {1, 0}}, 1.0f},
        {"scale times 0", {4, 0, 0x20, 0}, {{0, 0}, {0, 0}}, 0.0f},
        {"one offset", {8, 3, Minus(-2), 0}, {{0, 0}, {3, -2}}, 3.0f},
        {"an offset list", {9, 1, 1, 2, 0, 0, 0, 0x10, 0}, {{0, 0}, {1, 1}, {1, 1}, {3, 1}, {3, 1}, {4, 1}}, 4.0f},
        {"push and pop", {5, 0x20, 6, 0x14, 0}, {{0, 0}, {2, 0}, {0, 0}, {0, 1}}, 0.0f},
        {"a pop from an empty stack is ignored", {6, 0x10, 0}, {{0, 0}, {1, 0}}, 1.0f},
        {"a half-length direction", {0x21, 0}, {{0, 0}, {2, 1}}, 2.0f},
        // Octant 0, two octants counter-clockwise, radius 1: a quarter to (-1, 1); the vector
        // after it starts there.
        {"a quarter arc", {2, 10, 1, 0x02, 1, 0x10, 0}, {{-1, 1}, {0, 1}}, 0.0f},
        {"a quarter arc clockwise", {2, 10, 1, 0x82, 1, 0x10, 0}, {{-1, -1}, {0, -1}}, 0.0f},
        // A full circle leaves the pen where it was.
        {"a full circle", {2, 10, 1, 0x00, 1, 0x10, 0}, {{0, 0}, {1, 0}}, 1.0f},
        // End offset 0: the whole of the one octant, from angle 0 to 45 degrees.
        {"a fractional arc", {2, 11, 0, 0, 0, 1, 0x01, 1, 0x10, 0}, {{s - 1, s}, {s, s}}, s},
        {"a bulge arc", {2, 12, 2, 0, 127, 1, 0x10, 0}, {{2, 0}, {3, 0}}, 3.0f},
        {"a bulge list", {2, 13, 2, 0, 127, 2, 0, 0, 0, 0, 1, 0x10, 0}, {{4, 0}, {5, 0}}, 5.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto font = OneShape(c.bytes);
        const wcharFontInfo* record = font->GenerateGeometries(L'A');
        ASSERT_NE(record, nullptr);
        EXPECT_NEAR(record->advance, c.advance, 1e-5f);
        // Arcs come first: only the vertices of the last segments are compared.
        ASSERT_GE(record->vertices.size(), c.expected.size());
        ExpectPoints(Points(record->vertices.end() - std::ptrdiff_t(c.expected.size()), record->vertices.end()),
                     c.expected);
    }
}

// Arcs turn into straight pieces that lie on their circle, on the side their direction says.
TEST_F(ShxFontTest, ArcsAreCutIntoPiecesOnTheirCircle)
{
    struct Case
    {
        const char* what;
        Bytes bytes;
        CVec2<float> centre;
        CVec2<float> end;
        float side; // the sign of y the arc's inner points have
    };
    // The pen starts at (0, 0), which is angle 0 on a circle of radius 1 around (-1, 0); two
    // octants take it to (-1, 1) or, clockwise, to (-1, -1). A bulge of 127 makes a half circle
    // over its chord: from (0, 0) to (2, 0) the radius is 1 around (1, 0), and the
    // counter-clockwise way passes below the chord.
    const Case cases[] = {
        {"octant quarter counter-clockwise", {10, 1, 0x02, 0}, {-1, 0}, {-1, 1}, 1.0f},
        {"octant quarter clockwise", {10, 1, 0x82, 0}, {-1, 0}, {-1, -1}, -1.0f},
        {"bulge half circle counter-clockwise", {12, 2, 0, 127, 0}, {1, 0}, {2, 0}, -1.0f},
        {"bulge half circle clockwise", {12, 2, 0, Minus(-127), 0}, {1, 0}, {2, 0}, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto font = OneShape(c.bytes);
        const wcharFontInfo* record = font->GenerateGeometries(L'A');
        ASSERT_NE(record, nullptr);
        const Points& v = record->vertices;
        // Six vertices are three segments, so an arc drawn as one or two straight lines fails.
        ASSERT_GE(v.size(), 6u);
        for (std::size_t i = 0; i < v.size(); ++i) {
            EXPECT_NEAR(std::hypot(v[i].x - c.centre.x, v[i].y - c.centre.y), 1.0f, 1e-4f) << "vertex " << i;
            // An odd vertex ends a piece and the one after it starts the next. The last vertex has
            // no successor, hence the second condition.
            if (i % 2 == 1 && i + 1 < v.size()) {
                EXPECT_FLOAT_EQ(v[i].x, v[i + 1].x) << "pieces join";
            }
        }
        // The pieces may be listed from the pen to the arc's end or the other way round; both
        // orders draw the same arc and are accepted.
        const bool ends = (std::fabs(v.front().x) < 1e-5f && std::fabs(v.back().x - c.end.x) < 1e-5f &&
                           std::fabs(v.back().y - c.end.y) < 1e-5f) ||
            (std::fabs(v.back().x) < 1e-5f && std::fabs(v.front().x - c.end.x) < 1e-5f &&
             std::fabs(v.front().y - c.end.y) < 1e-5f);
        EXPECT_TRUE(ends);
        // Endpoints and radius alone would also fit the arc on the opposite side of the circle. A
        // vertex from the middle of the list settles which side was drawn.
        EXPECT_GT(v[v.size() / 2].y * c.side, 0.1f);
    }
    // A full circle: two half circles around (-1, 0) back to the pen.
    const auto font = OneShape({10, 1, 0x00, 0});
    const Points& circle = font->GenerateGeometries(L'A')->vertices;
    float top = 0.0f, bottom = 0.0f;
    for (const CVec2<float>& p : circle) {
        EXPECT_NEAR(std::hypot(p.x + 1.0f, p.y), 1.0f, 1e-4f);
        top = std::max(top, p.y), bottom = std::min(bottom, p.y);
    }
    // An octant byte of 0 runs counter-clockwise: from angle 0 up first.
    EXPECT_GT(circle[1].y, 0.0f);
    // The tolerance is wider than for the radius because a vertex need not fall exactly on the
    // highest or lowest point of the circle.
    EXPECT_NEAR(top, 1.0f, 0.05f);
    EXPECT_NEAR(bottom, -1.0f, 0.05f);
}

TEST_F(ShxFontTest, SubshapesRunInPlaceWithTheFontsCodeWidth)
{
    // Kinds 0 and 1 name the subshape in one byte, kind 2 in two, high byte first.
    for (const int kind : {0, 1, 2}) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        const Bytes call = kind == 2 ? Bytes{0x10, 7, 0x01, 0x23, 0x10, 0} : Bytes{0x10, 7, 'S', 0x10, 0};
        const std::uint32_t sub = kind == 2 ? 0x0123 : 'S';
        const auto font = Load(test::CShxBuilder(kind).Shape('A', "A", call).Shape(sub, "sub", {0x14, 2, 0}).Build());
        ASSERT_FALSE(font->IsError());
        // Asks by the shape's own code, so no character conversion takes part in this test.
        const wcharFontInfo* record = font->GenerateGeometriesByInnerCode(L'A');
        ASSERT_NE(record, nullptr);
        // The subshape leaves the pen up: the last vector draws nothing.
        ExpectPoints(record->vertices, {{0, 0}, {1, 0}, {1, 0}, {1, 1}});
        // A raised pen still moves: the last vector takes it from x = 1 to x = 2 without adding a
        // segment.
        EXPECT_FLOAT_EQ(record->advance, 2.0f);
    }
}

TEST_F(ShxFontTest, DefinitionsThatBreakABoundGiveNoGlyphAndSayWhy)
{
    // 255 calls of the target: three shapes calling each other so run 255 × 255 subshapes.
    const auto calls = [](char target) {
        // Two bytes for each call and a closing 0 make 511 bytes. The calls nest only three deep,
        // so the limit on nesting does not stop them; 255 * 255 = 65,025 runs of the innermost
        // shape at two commands each pass the limit of 65,536 commands.
        Bytes bytes;
        for (int i = 0; i < 255; ++i)
            bytes.insert(bytes.end(), {7, std::uint8_t(target)});
        bytes.push_back(0);
        return bytes;
    };
    // Seventeen multiplications by 255. After sixteen the scale is about 3.2e38, just under the
    // largest float of about 3.4e38, and the seventeenth takes it over. The vector that follows
    // then has no finite end.
    Bytes huge = {4, 255, 4, 255, 4, 255, 4, 255, 4, 255, 4, 255, 4, 255, 4, 255, 4,    255,
                  4, 255, 4, 255, 4, 255, 4, 255, 4, 255, 4, 255, 4, 255, 4, 255, 0x10, 0};
    struct Case
    {
        const char* what;
        test::CShxBuilder font;
        std::wstring message;
    };
    Case cases[] = {
        {"a shape calling itself", test::CShxBuilder(0).Shape('A', "A", {0x10, 7, 'A', 0}),
         L"its subshapes nest deeper than 16 levels"},
        {"two shapes calling each other",
         test::CShxBuilder(0).Shape('A', "A", {7, 'B', 0}).Shape('B', "B", {0x10, 7, 'A', 0}),
         L"its subshapes nest deeper than 16 levels"},
        {"subshapes calling subshapes many times",
         test::CShxBuilder(0).Shape('A', "A", calls('B')).Shape('B', "B", calls('C')).Shape('C', "C", {2, 0}),
         L"it runs more than 65536 commands"},
        {"an offset list without its end", test::CShxBuilder(0).Shape('A', "A", {9, 1, 1, 2, 2}),
         L"the operands of a command run past the end of its definition"},
        {"a bulge list without its last bulge", test::CShxBuilder(0).Shape('A', "A", {13, 1, 1, 2, 2}),
         L"the operands of a command run past the end of its definition"},
        {"an arc without its operands", test::CShxBuilder(0).Shape('A', "A", {11, 0, 0, 0}),
         L"the operands of a command run past the end of its definition"},
        {"a scale without end", test::CShxBuilder(0).Shape('A', "A", huge), L"its pen leaves the range of numbers"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto font = Load(c.font.Build());
        ASSERT_FALSE(font->IsError());
        test::CLogCapture log;
        // The font itself loads, and the fault shows only when the shape is run. Three requests in
        // a row give a single log entry, so a failed shape is remembered and not run again. The 65
        // in the message is the code of 'A'.
        EXPECT_EQ(font->GenerateGeometries(L'A'), nullptr);
        EXPECT_FALSE(font->HasCharacter(L'A'));
        EXPECT_EQ(font->GenerateGeometries(L'A'), nullptr);
        EXPECT_EQ(
            log.Count(L"The shape 65 of the SHX font " + font->FullPath() + L" is not built: " + c.message, LL_REPORT),
            1);
    }
}

TEST_F(ShxFontTest, DefinitionsOutsideTheFileAreNoShapes)
{
    // A big font whose second index entry points past the end of the file, and a shape whose
    // name has no end inside its definition.
    std::string big = test::CShxBuilder(1).Shape('A', "A", {0x10, 0}).Shape('B', "B", {0x10, 0}).Build();
    // Steps over the header text, the fields before the index and the first entry of 8 bytes, then
    // 4 bytes into the second entry to its file offset. Setting the third byte of that
    // little-endian number to 0x7F adds at least 0x7F0000, over 8 million, to it.
    const std::size_t secondOffset = 25 + 6 + 4 + 8 + 4;
    big[secondOffset + 2] = char(0x7F);
    auto font = Load(big);
    ASSERT_FALSE(font->IsError());
    EXPECT_TRUE(font->HasCharacter(L'A'));
    EXPECT_FALSE(font->HasCharacter(L'B'));

    // With no command bytes, the zero that ends the name is the last byte of the file, which is
    // what back() reaches.
    std::string shapes = test::CShxBuilder(0).Shape('A', "A", {}).Build();
    shapes.back() = 'x'; // the name's zero
    font = Load(shapes);
    ASSERT_FALSE(font->IsError());
    test::CLogCapture log;
    EXPECT_EQ(font->GenerateGeometries(L'A'), nullptr);
    EXPECT_EQ(log.Entries().size(), 1u);
}

// Every shape starts with an empty position stack, whatever was built before it.
TEST_F(ShxFontTest, GlyphsDoNotDependOnTheOrderTheyAreBuiltIn)
{
    // P pushes (2, 0) twice and never pops. Were its stack kept, the pop in Q would jump to (2, 0)
    // and the last segment would end at (2, 1) instead of (1, 1).
    const std::string bytes =
        test::CShxBuilder(0).Shape('P', "pushes", {0x20, 5, 5, 0}).Shape('Q', "pops", {0x10, 6, 0x14, 0}).Build();
    const auto fresh = Load(bytes, "fresh.shx");
    // A copy of the vertices, taken from a font that has built nothing but Q.
    const Points alone = fresh->GenerateGeometries(L'Q')->vertices;
    const auto used = Load(bytes, "used.shx");
    ASSERT_NE(used->GenerateGeometries(L'P'), nullptr);
    ExpectPoints(used->GenerateGeometries(L'Q')->vertices, alone);
    ExpectPoints(alone, {{0, 0}, {1, 0}, {1, 0}, {1, 1}});
}

TEST_F(ShxFontTest, CharacterSpaceAndUnderlineActOnTheNextRequest)
{
    const auto font = OneShape({0x30, 0});
    font->SetCharacterSpace(2.0f);
    // The vector is 3 long, and a character space of 2 adds 19 to the advance. Going back to 1
    // must give exactly 3 again, so the extra is worked out anew and does not pile up in the
    // record.
    EXPECT_FLOAT_EQ(font->GenerateGeometries(L'A')->advance, 3.0f + 19.0f);
    font->SetCharacterSpace(1.0f);
    const wcharFontInfo* record = font->GenerateGeometries(L'A');
    EXPECT_FLOAT_EQ(record->advance, 3.0f);
    EXPECT_EQ(record->vertices.size(), 2u);

    font->SetUnderline(true);
    // The underline is one more pair at y = -3, from 0 to the advance. The repeated request checks
    // that the pair is not appended a second time, and switching it off removes it again.
    ExpectPoints(font->GenerateGeometries(L'A')->vertices, {{0, 0}, {3, 0}, {0, -3}, {3, -3}});
    ExpectPoints(font->GenerateGeometries(L'A')->vertices, {{0, 0}, {3, 0}, {0, -3}, {3, -3}});
    font->SetUnderline(false);
    ExpectPoints(font->GenerateGeometries(L'A')->vertices, {{0, 0}, {3, 0}});

    // A glyph first built with underline on has it from the start.
    const auto underlined = OneShape({0x30, 0});
    underlined->SetUnderline(true);
    ExpectPoints(underlined->GenerateGeometries(L'A')->vertices, {{0, 0}, {3, 0}, {0, -3}, {3, -3}});

    // The same at another character space, after the shape was built at the first one: the
    // glyph keeps its stroke and gains one pair as long as the new advance.
    const auto spaced = OneShape({0x30, 0});
    spaced->SetUnderline(true);
    // This request builds the shape while the character space is still 1. The underline must later
    // follow the advance of 3 + 19 = 22 and then shrink back to 3.
    EXPECT_TRUE(spaced->HasCharacter(L'A'));
    spaced->SetCharacterSpace(2.0f);
    ExpectPoints(spaced->GenerateGeometries(L'A')->vertices, {{0, 0}, {3, 0}, {0, -3}, {22, -3}});
    spaced->SetCharacterSpace(1.0f);
    ExpectPoints(spaced->GenerateGeometries(L'A')->vertices, {{0, 0}, {3, 0}, {0, -3}, {3, -3}});
}

TEST_F(ShxFontTest, BigFontsFindCharactersByTheirCodePageBytes)
{
    // U+4E2D is D6 D0 in GBK (code page 936) and A4 A4 in Big5 (950).
    const auto font = Load(test::CShxBuilder(1)
                               .Shape(0xD6D0, "zhong", {0x14, 0})
                               .Shape(0xA4A4, "zhong big5", {0x24, 0})
                               .Shape('A', "A", {0x10, 0})
                               .Shape('?', "unknown", {0x18, 0})
                               .Build());
    ASSERT_FALSE(font->IsError());
    EXPECT_EQ(font->CodePage(), 936);
    // The two code page bytes form the inner code with the first byte high, so D6 D0 is looked up
    // as 0xD6D0. A character with a single byte keeps that byte as its code.
    EXPECT_EQ(font->ToInnerCode(L'\u4e2d'), 0xD6D0u);
    EXPECT_EQ(font->ToInnerCode(L'A'), std::uint32_t('A'));
    // A character the code page lacks becomes its default character.
    EXPECT_EQ(font->ToInnerCode(L'\u0e01'), std::uint32_t('?'));
    ExpectPoints(font->GenerateGeometries(L'\u4e2d')->vertices, {{0, 0}, {0, 1}});
    EXPECT_NE(font->GenerateGeometries(L'A'), nullptr);

    struct Locale
    {
        std::string text;
        int codePage;
    };
    // Leading digits are read as the code page and what follows them is ignored, so "1252x" gives
    // 1252. CHT stands for 950. Zero, a number too large to hold and other text fall back to 936.
    for (const Locale& l : {Locale{"950", 950}, Locale{"abc", 936}, Locale{"CHT", 950}, Locale{"chs", 936},
                            Locale{"0", 936}, Locale{"99999999999999999999", 936}, Locale{"1252x", 1252}}) {
        std::string text = l.text;
        font->SetLocale(text);
        EXPECT_EQ(font->CodePage(), l.codePage) << l.text;
        // The text is kept as it was given, even where the code page fell back to 936.
        EXPECT_EQ(font->Locale(), l.text);
    }
    std::string big5 = "950";
    font->SetLocale(big5);
    // The same font now finds the other shape, so a change of locale acts on the next conversion
    // without reloading the file.
    EXPECT_EQ(font->ToInnerCode(L'\u4e2d'), 0xA4A4u);
    // A code page the system cannot convert to leaves the character as it is.
    std::string unknown = "12345";
    font->SetLocale(unknown);
    EXPECT_EQ(font->ToInnerCode(L'\u4e2d'), 0x4E2Du);

    // The other kinds take the character as its code.
    const auto unicode = Load(test::CShxBuilder(2).Shape(0x4E2D, "zhong", {0x14, 0}).Build(), "unicode.shx");
    EXPECT_EQ(unicode->ToInnerCode(L'\u4e2d'), 0x4E2Du);
    EXPECT_NE(unicode->GenerateGeometries(L'\u4e2d'), nullptr);
}

TEST_F(ShxFontTest, TheFontInformationGivesTheHeight)
{
    struct Case
    {
        int kind;
        std::uint8_t above;
        float size;
    };
    // The height above the baseline is the default size, except that a big font giving 0 gets 8.
    for (const Case& c : {Case{0, 20, 20.0f}, Case{1, 20, 20.0f}, Case{1, 0, 8.0f}, Case{2, 7, 7.0f}}) {
        const auto font =
            Load(test::CShxBuilder(c.kind).Info("info", c.above, 4, 2).Shape('A', "A", {0x10, 0}).Build());
        ASSERT_FALSE(font->IsError());
        EXPECT_FLOAT_EQ(font->GetDefaultFontSize(), c.size) << "kind " << c.kind;
        // Only kinds 0 and 2 are checked for the second number handed to Info, the 4.
        if (c.kind != 1) {
            EXPECT_EQ(font->Below(), 4) << "kind " << c.kind;
        }
    }
}

} // namespace
} // namespace kbe
