// The colour-legend builders: validity, number texts, the bar's blocks and colours, the
// value-to-colour mapping, the back plane, the frame and the title's measure.

#include "Support/CommaLocale.h"
#include "Support/TestBackend.h"

#include <Brannick/GColorLegendBuilder.h>
#include <Brannick/GFontEngine.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderOperation.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTextGeometryManager.h>
#include <Brannick/GTextStateSetManager.h>

#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace kbe {
namespace {

using Core = CColorLegendCoreBuilder;
using Texts = std::vector<std::wstring>;

/// Opens the two build steps the legend uses.
class OpenCore : public Core
{
public:
    using Core::BuildChromatogramRenderable;
    using Core::BuildNumTexts;
};

// The maximum comes before the minimum, so a range from 0 to 10 reads "10, 0" at each call.
// Precision and number count keep their defaults; the texts expected below show three digits after
// the point. The builder is returned by value, so a test can change its own copy without touching
// another.
OpenCore Builder(Core::EnChromatogramType type, std::vector<CColor> colours, double maximum, double minimum,
                 bool vertical = true)
{
    OpenCore core;
    core.SetChromatogramType(type);
    core.SetColorList(colours);
    core.SetMaxMinNum(maximum, minimum);
    core.SetOrientation(vertical);
    return core;
}

TEST(ColorLegendNumbers, AreRoundedToThePrecision)
{
    struct Case
    {
        double value;
        int precision;
        const wchar_t* text;
    };
    // 3.75 at precision 0 rounds up to 4, and -0.0001 at precision 3 rounds to zero and must also
    // lose its minus sign. 1e7 is still written out in full, while 1e20 and 1e-7 switch to an
    // exponent whose mantissa keeps the asked precision. Exact zero stays in the plain form, and
    // NaN and infinity become words whatever the precision.
    const Case cases[] = {
        {1.0, 3, L"1.000"},
        {0.5, 3, L"0.500"},
        {2.25, 3, L"2.250"},
        {0.3, 3, L"0.300"},
        {0.29999, 3, L"0.300"},
        {2.0 / 3.0, 2, L"0.67"},
        {3.75, 0, L"4"},
        {-1.2345, 2, L"-1.23"},
        {-0.0001, 3, L"0.000"},
        {1e7, 3, L"10000000.000"},
        {-1e7, 1, L"-10000000.0"},
        {1e-7, 3, L"1.000e-07"},
        {-2.5e-9, 1, L"-2.5e-09"},
        {1e20, 2, L"1.00e+20"},
        {0.0, 3, L"0.000"},
        {std::numeric_limits<double>::quiet_NaN(), 3, L"nan"},
        {-std::numeric_limits<double>::infinity(), 3, L"-inf"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Core::FormatNumber(c.value, c.precision), c.text) << c.value << " at " << c.precision;
}

/// A number with a fraction and more than three digits before the point, as the legend writes it.
void ExpectAPointAndNoGrouping()
{
    // One number takes the plain form and one the exponent form, so a decimal comma taken from a
    // locale would show in either. Only the first has enough digits for a grouping mark.
    EXPECT_EQ(Core::FormatNumber(1234.5, 2), L"1234.50");
    EXPECT_EQ(Core::FormatNumber(-2.5e-9, 1), L"-2.5e-09");
}

TEST(ColorLegendNumbers, IgnoreTheGlobalStreamLocale)
{
    // The object needs a name: an unnamed temporary would be destroyed before the numbers are
    // formatted.
    const test::CCommaStreamLocale comma;
    ExpectAPointAndNoGrouping();
}

TEST(ColorLegendNumbers, IgnoreTheCLocale)
{
    const test::CCommaCLocale comma;
    // Without an active comma locale the expectations would hold without proving anything, so the
    // test reports itself as skipped. The macro returns from the test body, so the check below is
    // not reached.
    if (!comma.Active())
        GTEST_SKIP() << test::c_NoCommaCLocale;
    ExpectAPointAndNoGrouping();
}

TEST(ColorLegendCore, ValidityNeedsColoursAnOrderedRangeAndAPrecision)
{
    const std::vector<CColor> two = {CColor::Red, CColor::Blue};
    EXPECT_FALSE(Core().IsValid()) << "a fresh builder";
    EXPECT_TRUE(Builder(Core::CT_ADJOINING_BLOCKS, {CColor::Red}, 10, 0).IsValid());
    EXPECT_TRUE(Builder(Core::CT_ADJOINING_BLOCKS, {CColor::Red}, 4, 4).IsValid()) << "one colour needs no range";
    EXPECT_TRUE(Builder(Core::CT_GRADIENT, two, 10, 0).IsValid());

    struct Case
    {
        const char* name;
        // Holding the base type slices the OpenCore returned by Builder down to its Core part, so
        // the opened build steps are out of reach until the copy in the loop.
        Core core;
    };
    // Each row breaks one condition of an otherwise usable builder. A single colour gets by with
    // equal ends, as 4 to 4 does above, but not with reversed ones.
    Case cases[] = {
        {"no colours", Builder(Core::CT_GRADIENT, {}, 10, 0)},
        {"equal ends", Builder(Core::CT_GRADIENT, two, 5, 5)},
        {"reversed ends", Builder(Core::CT_SEPARATED_BLOCKS, two, 0, 10)},
        {"one colour reversed", Builder(Core::CT_SEPARATED_BLOCKS, {CColor::Red}, 0, 10)},
        {"maximum unset", Builder(Core::CT_GRADIENT, two, Core::c_UnsetMaximum, -1)},
        {"NaN end", Builder(Core::CT_GRADIENT, two, std::numeric_limits<double>::quiet_NaN(), 0)},
        {"infinite end", Builder(Core::CT_GRADIENT, two, std::numeric_limits<double>::infinity(), 0)},
        {"unknown type", Builder(static_cast<Core::EnChromatogramType>(7), two, 10, 0)},
    };
    // With a precision set explicitly, only the empty colour list is left to make this row
    // invalid.
    cases[0].core.SetNumPrecision(3);
    for (Case& c : cases) {
        EXPECT_FALSE(c.core.IsValid()) << c.name;
        // Sienna is in none of the colour lists, so finding it unchanged shows that a failed
        // lookup leaves the caller's colour alone.
        CColor colour = CColor::Sienna;
        EXPECT_FALSE(c.core.GetColorByNum(5, colour)) << c.name;
        EXPECT_EQ(colour, CColor::Sienna) << c.name;
        OpenCore open;
        // Assigning through a base reference copies just the Core part, which holds the settings
        // under test, into an object that exposes the build steps.
        static_cast<Core&>(open) = c.core;
        EXPECT_EQ(open.BuildChromatogramRenderable(), nullptr) << c.name;
        EXPECT_TRUE(open.BuildNumTexts().empty()) << c.name;
    }
    // The same settings passed as valid above, so the negative precision alone decides the result.
    Core negative = Builder(Core::CT_GRADIENT, two, 10, 0);
    negative.SetNumPrecision(-1);
    EXPECT_FALSE(negative.IsValid());
}

TEST(ColorLegendCore, NumberTextsFollowTypeAndOrientation)
{
    const std::vector<CColor> two = {CColor::Red, CColor::Blue};
    // Adjoining blocks are numbered at their edges, so two colours over 0 to 10 give three
    // numbers, 5 being the shared edge. A horizontal bar lists the same numbers from the maximum
    // down.
    EXPECT_EQ(Builder(Core::CT_ADJOINING_BLOCKS, two, 10, 0).BuildNumTexts(), (Texts{L"0.000", L"5.000", L"10.000"}));
    EXPECT_EQ(Builder(Core::CT_ADJOINING_BLOCKS, two, 10, 0, false).BuildNumTexts(),
              (Texts{L"10.000", L"5.000", L"0.000"}));
    // Separated blocks get one number each, spread evenly with both ends included: three colours
    // over 0 to 1 give 0, 0.5 and 1.
    EXPECT_EQ(Builder(Core::CT_SEPARATED_BLOCKS, {CColor::Red, CColor::Green, CColor::Blue}, 1, 0).BuildNumTexts(),
              (Texts{L"0.000", L"0.500", L"1.000"}));

    OpenCore gradient = Builder(Core::CT_GRADIENT, two, 1, 0);
    gradient.SetNumPrecision(1);
    EXPECT_EQ(gradient.BuildNumTexts(), (Texts{L"0.0", L"1.0"})) << "one per colour below a count of 1";
    // Eleven numbers over 0 to 1 lie 0.1 apart, so the one at index 3 is 0.3. The list is built
    // afresh on each call, which is why the second call still finds it there.
    gradient.SetNumCount(11);
    EXPECT_EQ(gradient.BuildNumTexts().size(), 11u);
    EXPECT_EQ(gradient.BuildNumTexts()[3], L"0.3") << "built twice, not doubled; 0.3 rounded";
    // One number leaves no interval to divide the range into, so this count is a case of its own.
    gradient.SetNumCount(1);
    EXPECT_EQ(gradient.BuildNumTexts(), (Texts{L"1.0"})) << "a single number is the maximum";
}

TEST(ColorLegendCore, ValuesMapToTheColoursTheBarShows)
{
    struct Case
    {
        Core::EnChromatogramType type;
        std::vector<CColor> colours;
        double value;
        bool found;
        CColor colour;
    };
    const std::vector<CColor> rb = {CColor::Red, CColor::Blue};
    const std::vector<CColor> rgb = {CColor::Red, CColor::Green, CColor::Blue};
    // The range is 0 to 10 throughout. Two adjoining blocks are 5 wide, so 4.999 is still red and
    // 5 is already blue; values outside the range take the nearest end block. Three separated
    // blocks stand for exactly 0, 5 and 10, so 4 belongs to none. Halfway from black to white is
    // 127.5, truncated to 127. NaN has no colour.
    const Case cases[] = {
        {Core::CT_ADJOINING_BLOCKS, rb, 0, true, CColor::Red},
        {Core::CT_ADJOINING_BLOCKS, rb, 4.999, true, CColor::Red},
        {Core::CT_ADJOINING_BLOCKS, rb, 5, true, CColor::Blue},
        {Core::CT_ADJOINING_BLOCKS, rb, 10, true, CColor::Blue},
        {Core::CT_ADJOINING_BLOCKS, rb, 50, true, CColor::Blue},
        {Core::CT_ADJOINING_BLOCKS, rb, -3, true, CColor::Red},
        {Core::CT_SEPARATED_BLOCKS, rgb, 5, true, CColor::Green},
        {Core::CT_SEPARATED_BLOCKS, rgb, 10, true, CColor::Blue},
        {Core::CT_SEPARATED_BLOCKS, rgb, 4, false, CColor::Sienna},
        {Core::CT_GRADIENT, {CColor::Black, CColor::White}, 5, true, CColor(127, 127, 127, 255)},
        {Core::CT_GRADIENT, {CColor::Black, CColor::White}, 10, true, CColor::White},
        {Core::CT_GRADIENT, rb, std::numeric_limits<double>::quiet_NaN(), false, CColor::Sienna},
        {Core::CT_ADJOINING_BLOCKS, {CColor::Green}, 1e9, true, CColor::Green},
    };
    for (const Case& c : cases) {
        // The colour is reset for each row, so rows that find nothing can expect Sienna back.
        CColor colour = CColor::Sienna;
        EXPECT_EQ(Core::GetColorByNum(c.type, c.colours, 10, 0, c.value, colour), c.found) << c.value;
        EXPECT_EQ(colour, c.colour) << c.type << " at " << c.value;
    }
}

TEST(ColorLegendCore, BarBlocksAndColours)
{
    // Declared first, so it is destroyed last, after the builders and renderables of this test.
    test::CTestBackend backend;
    OpenCore gradient = Builder(Core::CT_GRADIENT, {CColor::Black, CColor::White}, 10, 0);
    CRefPtr<CPrimitiveRenderable> bar = gradient.BuildChromatogramRenderable();
    ASSERT_TRUE(bar);
    std::vector<CVec3<float>> positions;
    std::vector<CColor> colours;
    std::vector<unsigned> indices;
    bar->GetVertexArray(positions);
    bar->GetColorArray(colours);
    bar->GetIndexArray(indices);
    // Each block has four vertices of its own, so 30 blocks give 120. The assertion stops the test
    // here because fixed positions up to 119 are read below.
    ASSERT_EQ(positions.size(), 120u) << "30 blocks";
    EXPECT_EQ(bar->PrimitiveType(), OT_TRIANGLE_LIST);
    EXPECT_EQ(positions.front(), CVec3<float>(0, 0, 0)) << "lower-left first";
    EXPECT_EQ(positions[positions.size() - 2], CVec3<float>(1, 30, 0)) << "upper-right next to the last";
    // Vertex 4 opens the second block, coloured 255 * 1 / 30 = 8.5, cut to 8. The last block gets
    // 255 * 29 / 30 = 246.5, cut to 246, so a block takes the colour of its lower end and the bar
    // stops short of pure white.
    EXPECT_EQ(colours[4], CColor(8, 8, 8, 255)) << "255 / 30 truncated";
    EXPECT_EQ(colours[119], CColor(246, 246, 246, 255));
    // The second block's two triangles share the diagonal from its lower-left corner, 4, to its
    // upper-right corner, 6.
    EXPECT_EQ(std::vector<unsigned>(indices.begin() + 6, indices.begin() + 12),
              (std::vector<unsigned>{4, 5, 6, 4, 6, 7}));

    OpenCore separated = Builder(Core::CT_SEPARATED_BLOCKS, {CColor::Red, CColor::Green}, 1, 0, false);
    bar = separated.BuildChromatogramRenderable();
    // The vectors still hold the gradient's 120 entries, so matching exactly eight also shows that
    // the getters replace the contents instead of appending.
    bar->GetVertexArray(positions);
    bar->GetColorArray(colours);
    // Blocks are one unit long with a gap of half a unit, so the second runs from 1.5 to 2.5.
    EXPECT_EQ(positions,
              (std::vector<CVec3<float>>{
                  {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1.5, 0, 0}, {2.5, 0, 0}, {2.5, 1, 0}, {1.5, 1, 0}}));
    EXPECT_EQ(colours,
              (std::vector<CColor>{CColor::Red, CColor::Red, CColor::Red, CColor::Red, CColor::Green, CColor::Green,
                                   CColor::Green, CColor::Green}));

    OpenCore dense = Builder(Core::CT_GRADIENT, {CColor::Black, CColor::White}, 10, 0);
    dense.SetColorInterpolateDensity(0);
    bar = dense.BuildChromatogramRenderable();
    EXPECT_EQ(bar->GetVertexCount(), 4u) << "a density below 1 counts as 1";
}

TEST(ColorLegendBackPlane, PlaneAndFrameNeedAnExtent)
{
    test::CTestBackend backend;
    CBackPlaneBuilder builder;
    EXPECT_EQ(builder.BuildBackPlaneRenderable(), nullptr);
    EXPECT_EQ(builder.BuildWireFrameRenderable(), nullptr);

    builder.SetExtent(CVec2<float>(200, 300));
    // Transparency is clamped to 0 to 1 and is the reverse of alpha: 1.5 becomes 1 and gives alpha
    // 0, while -1 becomes 0 and gives alpha 255.
    builder.SetPlaneTransparency(1.5f);
    EXPECT_EQ(builder.GetPlaneTransparency(), 1.0f);
    CRefPtr<CPrimitiveRenderable> plane = builder.BuildBackPlaneRenderable();
    std::vector<CColor> colours;
    plane->GetColorArray(colours);
    EXPECT_EQ(colours, std::vector<CColor>(4, CColor(CColor::Gray.r, CColor::Gray.g, CColor::Gray.b, 0)));
    builder.SetPlaneTransparency(-1);
    EXPECT_EQ(builder.GetPlaneTransparency(), 0.0f);
    plane = builder.BuildBackPlaneRenderable();
    plane->GetColorArray(colours);
    EXPECT_EQ(colours[0].a, 255);
    EXPECT_EQ(builder.GetPlaneColor().a, 255) << "stored back";
    std::vector<CVec3<float>> positions;
    plane->GetVertexArray(positions);
    EXPECT_EQ(positions, (std::vector<CVec3<float>>{{0, 0, 0}, {200, 0, 0}, {200, 300, 0}, {0, 300, 0}}));

    builder.SetFrameThickness(2);
    CRefPtr<CPrimitiveRenderable> frame = builder.BuildWireFrameRenderable();
    frame->GetVertexArray(positions);
    // A line strip does not close itself, so the four corners are followed by the first one again.
    ASSERT_EQ(positions.size(), 5u);
    EXPECT_EQ(positions.back(), positions.front()) << "closed";
    EXPECT_EQ(frame->PrimitiveType(), OT_LINE_STRIP);
    ASSERT_NE(frame->GetStateSet(), nullptr);
    EXPECT_FALSE(frame->GetStateSet()->GetDepthTestEnabled());
    EXPECT_FLOAT_EQ(frame->GetStateSet()->GetLineWidth(), 2.0f);
}

class ColorLegendTitle : public ::testing::Test
{
protected:
    // The text managers and the font engine are shared singletons, so whatever a test leaves in
    // them would reach the next one. This runs after the test's locals are gone but while the
    // backend member still exists.
    void TearDown() override
    {
        CTextStateSetManager::GetInstance().RemoveAll();
        CTextGeometryManager::GetInstance().RemoveAll();
        GFontEngine::GetInstance()->DeleteAllFontsExceptDefault();
    }
    test::CTestBackend m_backend;
};

TEST_F(ColorLegendTitle, RangeGrowsWithSizeAndCopiesStandAlone)
{
    CTitleBuilder title;
    EXPECT_EQ(title.GetContent(), L"Legend");
    float w = 0, h = 0;
    title.GetTitleRange(w, h);
    EXPECT_GT(w, 2 * h);
    EXPECT_GT(h, 5.0f);
    // Copied before the size and text change, so the later check can tell a real copy from shared
    // text.
    CTitleBuilder copy = title;
    title.SetCharSize(30);
    float w2 = 0, h2 = 0;
    title.GetTitleRange(w2, h2);
    EXPECT_NEAR(h2, 2 * h, 0.01 * h) << "twice the size";
    EXPECT_NEAR(w2, 2 * w, 0.01 * w);
    title.SetContent(L"Stress");
    EXPECT_EQ(copy.GetContent(), L"Legend") << "the copy keeps its own text";
    // A null text counts as an empty one. The width and height still hold the first measurement,
    // so reading 0 shows that both are written.
    title.SetContent(static_cast<const wchar_t*>(nullptr));
    title.GetTitleRange(w, h);
    EXPECT_EQ(w, 0.0f);
    EXPECT_EQ(h, 0.0f);
}

} // namespace
} // namespace kbe
