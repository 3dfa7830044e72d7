// The view of an axis grid as child nodes: the axis-line node, the label circles, the
// dimension rows with their texts and the node of extension and dimension lines; what a
// rebuild removes and keeps; the number texts. On the recording backend with the default font.

#include "Support/TestShaders.h"
#include "Support/TestBackend.h"

#include <Brannick/GArcAxisGrid.h>
#include <Brannick/GAxisGrid.h>
#include <Brannick/GAxisLabel.h>
#include <Brannick/GFontEngine.h>
#include <Brannick/GLineAxisGrid.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderConfigManager.h>
#include <Brannick/GShader.h>
#include <Brannick/GShaderProgram.h>
#include <Brannick/GShaderProgramManager.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTextGeometryManager.h>
#include <Brannick/GTextStateSetManager.h>
#include <Brannick/GVectorText2D.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace kbe::test {
namespace {

/// The straight grid with its protected builders opened.
class ViewedGrid : public CLineAxisGrid
{
public:
    using CLineAxisGrid::CLineAxisGrid;
    using CLineAxisGrid::GenerateAxisLines;
    using CLineAxisGrid::GetAxisAnglePts;
    using CLineAxisGrid::GetAxisLinesPts;
};

/// The children by kind, in child order.
struct ViewParts
{
    std::vector<CAxisLabel*> labels;
    std::vector<CVectorText2D*> texts;
    /// Visual nodes that are neither labels nor texts: the line nodes and any host child.
    std::vector<CVisualNode*> lineNodes;
};

ViewParts PartsOf(const CGroupNode& grid)
{
    ViewParts parts;
    for (std::uint32_t i = 0; i < grid.NumChildren(); ++i) {
        CSceneNode* child = grid.GetChild(i);
        if (auto* label = dynamic_cast<CAxisLabel*>(child))
            parts.labels.push_back(label);
        else if (auto* text = dynamic_cast<CVectorText2D*>(child))
            parts.texts.push_back(text);
        else if (auto* node = dynamic_cast<CVisualNode*>(child))
            parts.lineNodes.push_back(node);
    }
    return parts;
}

std::vector<std::wstring> TextsOf(const ViewParts& parts)
{
    std::vector<std::wstring> texts;
    for (const CVectorText2D* text : parts.texts)
        texts.push_back(text->GetText());
    return texts;
}

/// Within a millimetre: the grid's directions carry the rounding of cos 90 degrees.
void ExpectNear(const CVec3<float>& actual, const CVec3<float>& expected, const char* what)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-3) << what << " [" << i << "]";
}

CPrimitiveRenderable* LinesOf(CVisualNode* node)
{
    return static_cast<CPrimitiveRenderable*>(node->GetRenderable(0));
}

std::vector<CVec3<float>> VerticesOf(CVisualNode* node)
{
    std::vector<CVec3<float>> vertices;
    LinesOf(node)->GetVertexArray(vertices);
    return vertices;
}

/// A rectangular grid with its primary axes at these spacings, labelled on the low side with
/// these inner levels, and two secondary axes 5000 apart.
CRefPtr<ViewedGrid> RowGrid(const std::vector<double>& spacings, const std::vector<int>& innerLevels)
{
    CRefPtr<ViewedGrid> grid(new ViewedGrid(7, CVec2<double>(0, 0), 90.0, 0.0, false, 3, CColor::Red));
    for (std::size_t i = 1; i < spacings.size(); ++i)
        grid->AddAxis(AXIS_PRIMARY_LOW, spacings[i], i - 1 < innerLevels.size() ? innerLevels[i - 1] : 1);
    grid->AddAxis(AXIS_SECONDARY_LOW, 5000, 1);
    return grid;
}

class AxisGridView : public ::testing::Test
{
protected:
    void TearDown() override
    {
        CTextStateSetManager::GetInstance().RemoveAll();
        CTextGeometryManager::GetInstance().RemoveAll();
        GFontEngine::GetInstance()->DeleteAllFontsExceptDefault();
    }

    CTestBackend m_backend;
};

TEST_F(AxisGridView, RowsLabelsAndNodesOfASideFollowTheLevels)
{
    // Axes at 0, 3000, 7000 and 10000 with levels 3, 1, 2, 3: three rows.
    CRefPtr<ViewedGrid> grid = RowGrid({0, 3000, 4000, 3000}, {1, 2});
    const std::vector<AxisInfo>& primary = grid->GetAxisInfo(AXIS_PRIMARY_LOW);
    ASSERT_EQ(primary.size(), 4u);
    EXPECT_EQ(primary[1].level, 1);
    EXPECT_EQ(primary[2].level, 2);
    EXPECT_EQ(primary[3].level, 3);
    grid->GenerateAxisView();

    const ViewParts parts = PartsOf(*grid);
    ASSERT_EQ(grid->NumChildren(), 4u + 6u + 2u + 2u + 2u);
    // Side 0: four labels, then its six texts row by row; side 2: two labels and two texts;
    // then the dimension node and last the axis-line node.
    for (std::uint32_t i = 0; i < 4; ++i)
        EXPECT_NE(dynamic_cast<CAxisLabel*>(grid->GetChild(i)), nullptr) << i;
    for (std::uint32_t i = 4; i < 10; ++i)
        EXPECT_NE(dynamic_cast<CVectorText2D*>(grid->GetChild(i)), nullptr) << i;
    EXPECT_EQ(TextsOf(parts),
              (std::vector<std::wstring>{L"3000", L"4000", L"3000", L"7000", L"3000", L"10000", L"5000", L"5000"}));

    // The primary labels stand 4 rows (6000) below the axes' start ends, facing down.
    for (int i = 0; i < 4; ++i) {
        const CAxisLabel::CAxisLabelAnimable& placement = parts.labels[std::size_t(i)]->GetLabelAnimable();
        SCOPED_TRACE(i);
        const float x = float(primary[std::size_t(i)].curve->StartPoint().x);
        ExpectNear(placement.anchor, {x, -6000, 0}, "anchor");
        ExpectNear(placement.direction, {0, -1, 0}, "direction");
        // It may slide back to the axis end and along the axis to its other end.
        ASSERT_EQ(placement.slidePoints.size(), 3u);
        ExpectNear(placement.slidePoints[1], {x, 0, 0}, "axis end");
        ExpectNear(placement.slidePoints[2], {x, 5000, 0}, "other end");
    }
    // The first text of row 1 sits between the axes at 0 and 3000, a quarter row beyond it.
    ExpectNear(parts.texts[0]->GetAnchor(), {1500, -1500 - 375, 0}, "first text");
    ExpectNear(parts.texts[0]->GetRightDirection().Normalized(), {-1, 0, 0}, "reading direction");
    // Row 3 spans the whole side.
    ExpectNear(parts.texts[5]->GetAnchor(), {5000, -4500 - 375, 0}, "row 3");

    ASSERT_EQ(parts.lineNodes.size(), 2u);
    CVisualNode* dimensions = parts.lineNodes[0];
    CVisualNode* axes = parts.lineNodes[1];
    EXPECT_EQ(axes, grid->GetChild(grid->NumChildren() - 1));
    EXPECT_EQ(axes->Tag(), grid->Tag());
    for (CVisualNode* node : {dimensions, axes}) {
        EXPECT_EQ(node->GetRenderableCount(), 1u);
        EXPECT_EQ(LinesOf(node)->PrimitiveType(), OT_LINE_LIST);
        EXPECT_FALSE(node->GetNodeStateSet()->GetLightingEnabled());
    }
    EXPECT_EQ(LinesOf(dimensions)->Priority(), 4);
    EXPECT_EQ(LinesOf(axes)->Priority(), 3);
    EXPECT_EQ(parts.labels[0]->GetNodeStateSet()->GetDepthTestFunction(), FTF_LESS_EQUAL);
    EXPECT_EQ(parts.texts[0]->GetNodeStateSet()->GetDepthTestFunction(), FTF_LESS_EQUAL);

    // Dimension lines: an extension line per label, and per dimension two ticks and a line.
    const std::vector<CVec3<float>> lines = VerticesOf(dimensions);
    EXPECT_EQ(lines.size(), 2u * (6 + 3 * 8));
    std::vector<CColor> colours;
    LinesOf(dimensions)->GetColorArray(colours);
    EXPECT_EQ(colours, std::vector<CColor>(lines.size(), grid->GetAxisGridSettings().annotationColor));
    // The first label's extension line, then the first dimension's ticks, slanted 45 degrees.
    ExpectNear(lines[0], {0, 0, 0}, "extension start");
    ExpectNear(lines[1], {0, -6000, 0}, "extension end");
    const CVec3<float> tick = lines[9] - lines[8];
    EXPECT_NEAR(tick.x, -400 * std::sqrt(0.5), 0.01);
    EXPECT_NEAR(tick.y, -400 * std::sqrt(0.5), 0.01);
}

TEST_F(AxisGridView, AxisLinesAreColouredAndTrimmedAwayAxesLeftOut)
{
    CRefPtr<ViewedGrid> grid = RowGrid({0, 3000, 4000}, {});
    grid->SetDisableAxisLabel(true);
    grid->GetAxisInfo(AXIS_PRIMARY_LOW)[1].selected = true;
    grid->GenerateAxisView();
    ASSERT_EQ(grid->NumChildren(), 1u) << "labels disabled: the axis-line node alone";
    auto* axes = dynamic_cast<CVisualNode*>(grid->GetChild(0));
    ASSERT_NE(axes, nullptr);
    const std::vector<CVec3<float>> whole = VerticesOf(axes);
    ASSERT_EQ(whole.size() % 2, 0u);
    std::vector<CColor> colours;
    LinesOf(axes)->GetColorArray(colours);
    ASSERT_EQ(colours.size(), whole.size());
    // The selected axis at 3000 is drawn in the selection colour, the rest in the fill colour
    // (the secondary axes end at 0 and 7000).
    std::size_t selected = 0;
    for (std::size_t i = 0; i < whole.size(); ++i) {
        const bool onSelected = std::abs(whole[i].x - 3000) < 1e-3;
        selected += onSelected ? 1 : 0;
        EXPECT_EQ(colours[i], onSelected ? CColor::Blue : CColor::Red) << i;
    }
    EXPECT_GE(selected, 2u);

    // An axis trimmed away entirely draws nothing, where its whole curve once stood.
    AxisInfo& middle = grid->GetAxisInfo(AXIS_PRIMARY_LOW)[1];
    middle.trimmedAway = true;
    grid->GenerateAxisLines();
    ASSERT_TRUE(middle.pieces.empty());
    grid->GenerateAxisView();
    ASSERT_EQ(grid->NumChildren(), 1u);
    for (const CVec3<float>& vertex : VerticesOf(dynamic_cast<CVisualNode*>(grid->GetChild(0))))
        EXPECT_NE(vertex.x, 3000) << "a vertex of the trimmed-away axis";
}

TEST_F(AxisGridView, RebuildsKeepTheHostsChildrenAndReplaceTheirOwn)
{
    CRefPtr<ViewedGrid> grid = RowGrid({0, 3000}, {});
    CRefPtr<CVisualNode> host(new CVisualNode);
    grid->AddChild(host.get());
    grid->GenerateAxisView();
    const std::uint32_t built = grid->NumChildren();
    ASSERT_GT(built, 3u);
    CRefPtr<CSceneNode> oldAxes(grid->GetChild(built - 1));

    grid->AddAxis(AXIS_PRIMARY_LOW, 2000, 1);
    grid->GenerateAxisView();
    EXPECT_EQ(grid->GetChild(0), host.get()) << "the host's child stays, first";
    EXPECT_EQ(host->GetParent(), grid.get());
    EXPECT_EQ(oldAxes->GetParent(), nullptr) << "the old view is gone";
    const ViewParts parts = PartsOf(*grid);
    EXPECT_EQ(parts.labels.size(), 3u + 2u);
    ASSERT_EQ(parts.lineNodes.size(), 3u);
    EXPECT_EQ(parts.lineNodes[0], host.get());

    // A grid with empty lists gets empty line nodes; the host's child still stays.
    for (EnAxisType type : {AXIS_PRIMARY_LOW, AXIS_SECONDARY_LOW})
        grid->ClearAxis(type);
    grid->GenerateAxisView();
    ASSERT_EQ(grid->NumChildren(), 3u);
    EXPECT_EQ(grid->GetChild(0), host.get());
    EXPECT_EQ(grid->GetChild(2)->Tag(), grid->Tag());
    EXPECT_TRUE(VerticesOf(static_cast<CVisualNode*>(grid->GetChild(1))).empty());
    EXPECT_TRUE(VerticesOf(static_cast<CVisualNode*>(grid->GetChild(2))).empty());
}

TEST_F(AxisGridView, ZeroSpacingGivesNoDimensionAndTheNextStartsAtTheSecondAxis)
{
    CRefPtr<ViewedGrid> grid = RowGrid({0, 3000, 0, 2000}, {});
    grid->GenerateAxisView();
    const ViewParts parts = PartsOf(*grid);
    // Row 1 skips the coincident pair; row 2 holds the whole side (the end axes only).
    EXPECT_EQ(TextsOf(parts), (std::vector<std::wstring>{L"3000", L"2000", L"5000", L"5000", L"5000"}));
    ExpectNear(parts.texts[1]->GetAnchor(), {4000, -1500 - 375, 0}, "the dimension after the pair");
}

TEST_F(AxisGridView, BothListsOfAFamilyShareTheirLinesAndLabelTheirOwnSides)
{
    // List 0 labels the low side at 0 and 3000; list 1 the high side at 0, 3000 and 6000,
    // its last axis the low side too.
    CRefPtr<ViewedGrid> grid = RowGrid({0, 3000}, {});
    grid->AddAxis(AXIS_PRIMARY_HIGH, 3000, 1);
    grid->AddAxis(AXIS_PRIMARY_HIGH, 3000, 1);
    std::vector<AxisInfo>& high = grid->GetAxisInfo(AXIS_PRIMARY_HIGH);
    ASSERT_EQ(high.size(), 3u);
    high[2].style = AXIS_STYLE_BOTH;
    high[1].selected = true;
    grid->GenerateAxisView();

    const ViewParts parts = PartsOf(*grid);
    ASSERT_EQ(parts.labels.size(), 3u + 3u + 2u);
    // Side 0: the low ends of 0, 3000 and list 1's 6000, each dimension its axis's spacing.
    for (std::size_t i = 0; i < 3; ++i)
        ExpectNear(parts.labels[i]->GetLabelAnimable().slidePoints[1], {3000.0f * float(i), 0, 0}, "low end");
    const std::vector<std::wstring> texts = TextsOf(parts);
    ASSERT_GE(texts.size(), 4u);
    EXPECT_EQ(std::vector<std::wstring>(texts.begin(), texts.begin() + 4), std::vector<std::wstring>(4, L"3000"));
    // Side 1: list 1's axes at their top ends.
    for (std::size_t i = 0; i < 3; ++i)
        ExpectNear(parts.labels[3 + i]->GetLabelAnimable().slidePoints[1], {3000.0f * float(i), 5000, 0}, "high end");

    // The coincident line is drawn once, in the colour of list 0's unselected axis.
    auto* axes = static_cast<CVisualNode*>(grid->GetChild(grid->NumChildren() - 1));
    const std::vector<CVec3<float>> lines = VerticesOf(axes);
    std::vector<CColor> colours;
    LinesOf(axes)->GetColorArray(colours);
    std::size_t at3000 = 0;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (std::abs(lines[i].x - 3000) < 1e-3) {
            ++at3000;
            EXPECT_EQ(colours[i], CColor::Red) << i;
        }
    EXPECT_GT(at3000, 0u);
    grid->SetDisableAxisLabel(true);
    grid->GenerateAxisView();
    EXPECT_EQ(VerticesOf(static_cast<CVisualNode*>(grid->GetChild(0))).size(), lines.size());
}

TEST_F(AxisGridView, NumberTextsFollowThePrecision)
{
    struct Case
    {
        double spacing;
        int precision;
        std::wstring text;
    };
    const std::vector<Case> cases = {
        {3000, 2, L"3000.00"},
        {3000, -1, L"3000"},
        {2750.5, -1, L"2750.5"},
        {1500.25, 0, L"1500"},
        {0.125, -1, L"0.125"},
        // More decimals than a double holds are capped instead of overrunning the text.
        {3000, 30000, L"3000." + std::wstring(17, L'0')},
    };
    for (const Case& c : cases) {
        CRefPtr<ViewedGrid> grid = RowGrid({0, c.spacing}, {});
        grid->GetAxisGridSettings().distPrecision = std::int16_t(c.precision);
        grid->GetAxisInfo(AXIS_SECONDARY_LOW).clear();
        grid->GenerateAxisView();
        const ViewParts parts = PartsOf(*grid);
        ASSERT_FALSE(parts.texts.empty()) << c.spacing;
        EXPECT_EQ(parts.texts.front()->GetText(), c.text) << c.spacing << " at " << c.precision;
    }
    // A value of 301 digits is written whole.
    CRefPtr<ViewedGrid> grid = RowGrid({0, 1e300}, {});
    grid->GetAxisGridSettings().distPrecision = 3;
    grid->GenerateAxisView();
    const std::wstring text = PartsOf(*grid).texts.front()->GetText();
    EXPECT_EQ(text.size(), 301u + 4u);
    EXPECT_EQ(text.substr(0, 4), L"1000");
    EXPECT_EQ(text.substr(text.size() - 4), L".000");
}

TEST_F(AxisGridView, ArcGridsShowAnglesWithTheDegreeSign)
{
    CRefPtr<CArcAxisGrid> grid(new CArcAxisGrid);
    grid->AddAxis(AXIS_PRIMARY_LOW, 22.5, 1);
    grid->AddAxis(AXIS_SECONDARY_LOW, 1000, 1);
    grid->GenerateAxisView();
    const ViewParts parts = PartsOf(*grid);
    const std::vector<std::wstring> texts = TextsOf(parts);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), L"22.5\u00B0");
    grid->GetAxisGridSettings().anglePrecision = 2;
    grid->GenerateAxisView();
    EXPECT_EQ(TextsOf(PartsOf(*grid)).front(), L"22.50\u00B0");
    // The arc dimension's text stands beyond the arc's middle, outside the rays' ends.
    const CVec3<float> anchor = PartsOf(*grid).texts.front()->GetAnchor();
    const float radius = std::sqrt(anchor.x * anchor.x + anchor.y * anchor.y);
    EXPECT_GT(radius, 60.0f + 1000.0f + 1500.0f);
    EXPECT_NEAR(std::atan2(anchor.y, anchor.x), 11.25 * std::numbers::pi / 180, 1e-3);
}

TEST_F(AxisGridView, LinePiecesAndAngleMarksFromTheBuilders)
{
    CRefPtr<ViewedGrid> grid = RowGrid({0, 3000}, {});
    const AxisInfo& axis = grid->GetAxisInfo(AXIS_PRIMARY_LOW)[1];
    std::vector<CVec3<float>> lines;
    grid->GetAxisLinesPts(lines, axis.curve, {}, 2.0);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), CVec3<float>(3000, 0, 2));
    EXPECT_EQ(lines.back(), CVec3<float>(3000, 5000, 2));

    CRefPtr<CCurve2d> piece(axis.curve->Clone());
    piece->SetRange(CInterval<double>(1000, 2000));
    lines.clear();
    grid->GetAxisLinesPts(lines, axis.curve, {nullptr, piece}, 0.0);
    EXPECT_EQ(lines.front(), CVec3<float>(3000, 1000, 0)) << "the pieces, not the curve";
    EXPECT_EQ(lines.back(), CVec3<float>(3000, 2000, 0));
    lines.clear();
    grid->GetAxisLinesPts(lines, nullptr, {}, 0.0);
    EXPECT_TRUE(lines.empty());

    // An angle mark: leader, two ticks and the arc, and an empty text; none for one direction.
    const std::uint32_t before = grid->NumChildren();
    grid->GetAxisAnglePts(grid.get(), lines, {0, 0}, {1, 0}, {1, 0}, true, 0.0, 0);
    EXPECT_TRUE(lines.empty());
    grid->GetAxisAnglePts(grid.get(), lines, {0, 0}, {1, 0}, {0, 1}, true, 0.0, 0);
    ASSERT_GT(lines.size(), 6u);
    EXPECT_EQ(lines[0], CVec3<float>(0, 0, 0));
    EXPECT_EQ(lines[1], CVec3<float>(0, 1500, 0));
    ASSERT_EQ(grid->NumChildren(), before + 1);
    auto* text = dynamic_cast<CVectorText2D*>(grid->GetChild(before));
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->GetText().empty());
    // The children the builders give the grid belong to its view: a rebuild replaces them.
    grid->GenerateAxisView();
    for (const std::wstring& shown : TextsOf(PartsOf(*grid)))
        EXPECT_FALSE(shown.empty());
}

TEST(AxisGridViewShader, EveryViewNodeGetsTheStandardProgramOnRenderSystemFour)
{
    CTestBackend backend{CRenderConfigManager::RS_ANGLE};
    CShaderProgram* program = test::CompletedStandardShader();
    ASSERT_TRUE(program != nullptr);
    {
        CRefPtr<ViewedGrid> grid = RowGrid({0, 3000}, {});
        grid->GenerateAxisView();
        ASSERT_GT(grid->NumChildren(), 2u);
        for (std::uint32_t i = 0; i < grid->NumChildren(); ++i)
            EXPECT_EQ(grid->GetChild(i)->GetNodeStateSet()->GetShaderProgram(), program) << i;
    }
    CTextStateSetManager::GetInstance().RemoveAll();
    CTextGeometryManager::GetInstance().RemoveAll();
    GFontEngine::GetInstance()->DeleteAllFontsExceptDefault();
}

} // namespace
} // namespace kbe::test
