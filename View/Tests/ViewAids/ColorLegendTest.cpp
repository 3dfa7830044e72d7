// The colour legend: its pieces and their order, the bar fitted into the extent, the numbers
// along the bar, and the eight placements in viewports of two sizes.

#include "Support/TestBackend.h"

#include <Brannick/GColorLegend.h>
#include <Brannick/GColorLegendBuilder.h>
#include <Brannick/GFontEngine.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTextGeometryManager.h>
#include <Brannick/GTextStateSetManager.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kbe {
namespace {

using Legend = CColorLegend;
using Composition = CColorLegend::CColorLegendCompositionRenderable;

class ColorLegend : public ::testing::Test
{
protected:
    // Type, orientation, precision and count stay at their defaults, which give a vertical bar of
    // two adjoining blocks numbered 0, 5 and 10. The fixture is built anew for each test, so tests
    // may change the builders.
    void SetUp() override
    {
        m_plane.SetExtent(CVec2<float>(200, 300));
        m_core.SetColorList({CColor::Red, CColor::Blue});
        m_core.SetMaxMinNum(10, 0);
    }
    void TearDown() override
    {
        CTextStateSetManager::GetInstance().RemoveAll();
        CTextGeometryManager::GetInstance().RemoveAll();
        GFontEngine::GetInstance()->DeleteAllFontsExceptDefault();
    }

    // Gives null both for a child that is not a visual node and for one whose first renderable is
    // of another type. The pointer does not own the piece, so the legend must outlive it.
    static Composition* Piece(const Legend& legend, std::uint32_t child)
    {
        auto* node = dynamic_cast<CVisualNode*>(legend.GetChild(child));
        return node ? dynamic_cast<Composition*>(node->GetRenderable(0)) : nullptr;
    }
    /// The lower-left and upper-right corners of a piece's vertices.
    static std::pair<CVec3<float>, CVec3<float>> Bounds(const Legend& legend, std::uint32_t child)
    {
        std::vector<CVec3<float>> positions;
        // The child must be an existing piece, since the pointer is used directly.
        Piece(legend, child)->GetPiece()->GetVertexArray(positions);
        // The box starts inside out, so the first vertex replaces both corners.
        CVec3<float> low(1e30f, 1e30f, 0), high(-1e30f, -1e30f, 0);
        for (const CVec3<float>& p : positions) {
            // The comparisons in std::min and std::max would silently pass over a NaN coordinate,
            // so it has to be caught here.
            EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
            low = CVec3<float>(std::min(low.x, p.x), std::min(low.y, p.y), 0);
            high = CVec3<float>(std::max(high.x, p.x), std::max(high.y, p.y), 0);
        }
        return {low, high};
    }

    test::CTestBackend m_backend;
    CBackPlaneBuilder m_plane;
    CColorLegendCoreBuilder m_core;
    CTitleBuilder m_title;
};

TEST_F(ColorLegend, PiecesComeInOrderOnCanvasNodes)
{
    const CRefPtr<Legend> legend = new Legend(&m_plane, &m_core, &m_title, Legend::AS_TOP_RIGHT);
    // The other tests address pieces by these positions: 0 frame, 1 plane, 2 bar, 3 numbers, 4
    // title. They hold only while no earlier piece is left out.
    ASSERT_EQ(legend->NumChildren(), 5u) << "frame, plane, bar, numbers, title";
    EXPECT_EQ(legend->GetExtent(), CVec2<float>(200, 300));
    EXPECT_EQ(legend->GetAlignmentVector(), CVec2<float>(10, 10));
    for (std::uint32_t i = 0; i < 5; ++i) {
        ASSERT_NE(Piece(*legend, i), nullptr) << i;
        EXPECT_TRUE(legend->GetChild(i)->HasFlag(SNF_CANVAS)) << i;
        // A hidden plane stays in the list as a child, so the positions after it do not shift.
        EXPECT_EQ(legend->GetChild(i)->IsVisible(), i != 1) << "the default plane is hidden";
        const CStateSet* states = Piece(*legend, i)->GetStateSet();
        ASSERT_NE(states, nullptr) << i;
        EXPECT_FALSE(states->GetDepthTestEnabled()) << i;
    }
    EXPECT_EQ(Piece(*legend, 0)->GetPiece()->PrimitiveType(), OT_LINE_STRIP);
    EXPECT_EQ(legend->GetNumTexts(), (std::vector<std::wstring>{L"0.000", L"5.000", L"10.000"}));
    EXPECT_GT(Bounds(*legend, 4).first.y, Bounds(*legend, 2).second.y) << "the title above the bar";
    EXPECT_LT(Bounds(*legend, 4).second.y, 300.0f);
}

TEST_F(ColorLegend, MissingPartsLeaveTheirPiecesOut)
{
    // Without colours the builder is invalid, which removes the numbers along with the bar.
    CColorLegendCoreBuilder invalid;
    CRefPtr<Legend> legend = new Legend(&m_plane, &invalid, &m_title, Legend::AS_BOTTOM_LEFT);
    EXPECT_EQ(legend->NumChildren(), 3u) << "frame, plane and title; no bar to fit";
    EXPECT_TRUE(legend->GetNumTexts().empty());

    CBackPlaneBuilder noExtent;
    // The bar's builder is valid here, yet bar and numbers still go, because their size comes from
    // the back plane's extent.
    legend = new Legend(&noExtent, &m_core, nullptr, Legend::AS_BOTTOM_LEFT);
    EXPECT_EQ(legend->NumChildren(), 0u) << "nothing to fit the bar into";

    CTitleBuilder empty;
    empty.SetContent(L"");
    legend = new Legend(&m_plane, &m_core, &empty, Legend::AS_BOTTOM_LEFT);
    EXPECT_EQ(legend->NumChildren(), 4u) << "a title without text is left out";
}

TEST_F(ColorLegend, BarIsFittedIntoTheExtent)
{
    const CRefPtr<Legend> legend = new Legend(&m_plane, &m_core, nullptr, Legend::AS_BOTTOM_LEFT);
    const auto [low, high] = Bounds(*legend, 2);
    // The longest number, "10.000", has six characters, and each is allowed 7 units. The bar is
    // therefore 180 - 42 = 138 wide, from 20 to 158, and the numbers start 3 units after it.
    const float lastLength = 6, s = 7;
    EXPECT_FLOAT_EQ(low.x, 20.0f) << "0.1 of the width from the left";
    EXPECT_NEAR(high.x - low.x, 0.9f * 200 - lastLength * s, 1e-3);
    EXPECT_FLOAT_EQ(low.y, 15.0f);
    // The bar starts at 0.05 of the height, 15, and is 0.95 of it, 285, so without a title it
    // reaches the top at 300.
    EXPECT_NEAR(high.y, 15.0f + 0.95f * 300, 1e-3);
    const auto [numbersLow, numbersHigh] = Bounds(*legend, 3);
    EXPECT_GE(numbersLow.x, high.x + 3 - 1e-3) << "numbers right of the bar";
    EXPECT_LT(numbersLow.y, low.y) << "the lowest number centred on the bar's foot";
    EXPECT_GT(numbersHigh.y, high.y);

    m_core.SetOrientation(false);
    const CRefPtr<Legend> across = new Legend(&m_plane, &m_core, nullptr, Legend::AS_BOTTOM_LEFT);
    EXPECT_EQ(across->GetNumTexts(), (std::vector<std::wstring>{L"10.000", L"5.000", L"0.000"}));
    const auto [barLow, barHigh] = Bounds(*across, 2);
    // Lying flat, the bar is 0.8 of the width, and its foot is at 0.1 of the height plus 7 units,
    // leaving room for the numbers beneath.
    EXPECT_NEAR(barHigh.x - barLow.x, 160.0f, 1e-3);
    EXPECT_NEAR(barLow.y, 30.0f + 7.0f, 1e-3);
    const auto [textLow, textHigh] = Bounds(*across, 3);
    EXPECT_LT(textHigh.y, barLow.y) << "numbers below the bar";
    // Five characters shift the text 0.4 * 5 * 7 = 14 units left of the bar's end. The minimum
    // stands at the left although the list begins with the maximum.
    EXPECT_NEAR(textLow.x, barLow.x - 0.4f * 5 * s, 1.0f) << "\"0.000\" centred on the left end";
}

TEST_F(ColorLegend, NumbersStandAtTheirTicks)
{
    // Two separated blocks take 2.5 units: the upper tick is 0.8 of the bar up.
    m_core.SetChromatogramType(CColorLegendCoreBuilder::CT_SEPARATED_BLOCKS);
    const CRefPtr<Legend> separated = new Legend(&m_plane, &m_core, nullptr, Legend::AS_BOTTOM_LEFT);
    const auto [low, high] = Bounds(*separated, 2);
    // Number ticks sit at block centres: the second block runs from 1.5 to 2.5, so its centre is 2
    // / 2.5 = 0.8. On a bar from 15 to 300 that is 243. The upper edge of the text lies a little
    // above its tick, hence the wide tolerance.
    const float tick = low.y + 0.8f * (high.y - low.y);
    EXPECT_NEAR(Bounds(*separated, 3).second.y, tick, 7.0f);

    // A single number on a gradient is the maximum, at the top end.
    m_core.SetChromatogramType(CColorLegendCoreBuilder::CT_GRADIENT);
    m_core.SetNumCount(1);
    const CRefPtr<Legend> single = new Legend(&m_plane, &m_core, nullptr, Legend::AS_BOTTOM_LEFT);
    EXPECT_EQ(single->GetNumTexts(), (std::vector<std::wstring>{L"10.000"}));
    const auto [barLow, barHigh] = Bounds(*single, 2);
    const auto [textLow, textHigh] = Bounds(*single, 3);
    // Centred on the top end, the text begins about half of its 7 units below it. The next check
    // rules out a number placed at the foot.
    EXPECT_NEAR(textLow.y, barHigh.y - 3.5f, 2.0f);
    EXPECT_GT(textLow.y, barLow.y + 100);
}

TEST_F(ColorLegend, EightPlacementsFollowTheViewport)
{
    struct Case
    {
        Legend::EnAlignmentScheme scheme;
        CVec2<float> small, large;
    };
    // The legend is 200 by 300 with a margin of 10. In the 1000 by 800 viewport, right is 1000 -
    // 200 - 10 = 790, centre (1000 - 200) / 2 = 400, middle (800 - 300) / 2 = 250 and top 800 -
    // 300 - 10 = 490. An unknown scheme falls back to bottom right.
    const Case cases[] = {
        {Legend::AS_BOTTOM_LEFT, {10, 10}, {10, 10}},
        {Legend::AS_BOTTOM_CENTER, {400, 10}, {500, 10}},
        {Legend::AS_BOTTOM_RIGHT, {790, 10}, {990, 10}},
        {Legend::AS_MIDDLE_LEFT, {10, 250}, {10, 300}},
        {Legend::AS_MIDDLE_RIGHT, {790, 250}, {990, 300}},
        {Legend::AS_TOP_LEFT, {10, 490}, {10, 590}},
        {Legend::AS_TOP_CENTER, {400, 490}, {500, 590}},
        {Legend::AS_TOP_RIGHT, {790, 490}, {990, 590}},
        {static_cast<Legend::EnAlignmentScheme>(9), {790, 10}, {990, 10}},
    };
    const CRefPtr<Legend> legend = new Legend(&m_plane, &m_core, nullptr, Legend::AS_BOTTOM_LEFT);
    for (const Case& c : cases) {
        legend->SetAlignmentScheme(c.scheme);
        EXPECT_EQ(legend->ComputePlacement(CBox2<int>({0, 0}, {1000, 800})), c.small) << c.scheme;
        // This viewport measures 1200 by 900. Its own corner at (100, 50) does not enter the
        // result, so placements are relative to the viewport.
        EXPECT_EQ(legend->ComputePlacement(CBox2<int>({100, 50}, {1300, 950})), c.large) << c.scheme;
    }
    legend->SetAlignmentScheme(Legend::AS_TOP_RIGHT);
    // The margin works per axis: 0 puts the legend flush right at 1000 - 200 = 800, and 30 gives
    // 800 - 300 - 30 = 470.
    legend->SetAlignmentVector(CVec2<float>(0, 30));
    EXPECT_EQ(legend->ComputePlacement(CBox2<int>({0, 0}, {1000, 800})), CVec2<float>(800, 470));
}

} // namespace
} // namespace kbe
