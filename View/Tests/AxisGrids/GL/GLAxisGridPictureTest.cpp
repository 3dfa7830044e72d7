// A 3 x 3 straight axis grid with its labels, seen from above over a box, on the OpenGL
// backend: the axis lines, the label circles and their texts are at the pixels the grid's
// curves and the labels' pixel placement say.

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestScenePass.h"
#include "Support/GL/PictureCheck.h"
#include "Support/TestBoxes.h"
#include "Support/TestCameras.h"

#include <Brannick/GAxisLabel.h>
#include <Brannick/GCamera.h>
#include <Brannick/GLineAxisGrid.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GScene.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GVisualNode.h>

#include <gtest/gtest.h>

#include <numbers>
#include <string>
#include <vector>

namespace kbe::test {
namespace {

constexpr unsigned c_size = 200;
constexpr float c_radius = 12.0f;
/// World units per pixel: the camera shows 4000 units across 200 pixels.
constexpr double c_unitsPerPixel = 20.0;
/// The view centre, half a pixel off the grid's lines so that they run through pixel centres.
constexpr double c_viewCentre = 1010.0;

const CColor c_clear(20, 30, 40);
const CColor c_boxColour(40, 60, 160);
const CColor c_lineColour(255, 0, 0);
const CColor c_circleColour(0, 200, 0);
const CColor c_textColour(255, 255, 255);
constexpr float c_viewLabelSize = 8.0f;

/// The straight grid with its protected view description opened, as the grid view uses it.
class ViewedGrid : public CLineAxisGrid
{
public:
    using CLineAxisGrid::CLineAxisGrid;
    using CLineAxisGrid::CreateAxisView;
    using CLineAxisGrid::GenerateAxisLines;
};

CRefPtr<CStateSet> FlatStates()
{
    CRefPtr<CStateSet> states = new CStateSet;
    states->SetLightingEnabled(false);
    states->SetDepthTestEnabled(true);
    return states;
}

CVisualNode* ColouredNode(const std::vector<CVec3<float>>& positions, const CColor& colour, EnPrimitiveType type)
{
    auto* renderable =
        new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_COLOR, 0, true);
    std::vector<unsigned> indices(positions.size());
    for (unsigned i = 0; i < indices.size(); ++i)
        indices[i] = i;
    renderable->SetData(indices, positions, {}, std::vector<CColor>(positions.size(), colour), {}, {});
    renderable->SetPrimitiveType(type);
    renderable->SetStateSet(FlatStates().get());
    auto* node = new CVisualNode;
    node->AddRenderable(renderable);
    return node;
}

/// The continuous pixel position (x right, y down from the top) of a grid point.
CVec2<double> PixelOf(const CVec2<double>& point)
{
    return {c_size / 2.0 + (point.x - c_viewCentre) / c_unitsPerPixel,
            c_size / 2.0 - (point.y - c_viewCentre) / c_unitsPerPixel};
}

/// Whether the colour is within a pixel of the continuous position.
bool ColourNear(const CFrame& frame, const CVec2<double>& at, const CColor& colour)
{
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int x = int(at.x) + dx;
            const int y = int(at.y) + dy;
            if (x < 0 || y < 0 || x >= int(frame.width) || y >= int(frame.height))
                continue;
            const CColor pixel = frame.Pixel(unsigned(x), unsigned(y));
            if (std::abs(int(pixel.r) - int(colour.r)) <= 8 && std::abs(int(pixel.g) - int(colour.g)) <= 8 &&
                std::abs(int(pixel.b) - int(colour.b)) <= 8)
                return true;
        }
    return false;
}

/// Pixels of the colour in the square of the half size about the continuous position.
int CountNear(const CFrame& frame, const CVec2<double>& at, int half, const CColor& colour)
{
    int count = 0;
    for (int y = int(at.y) - half; y <= int(at.y) + half; ++y)
        for (int x = int(at.x) - half; x <= int(at.x) + half; ++x)
            if (x >= 0 && y >= 0 && x < int(frame.width) && y < int(frame.height) &&
                frame.Pixel(unsigned(x), unsigned(y)) == colour)
                ++count;
    return count;
}

struct PlacedLabel
{
    std::wstring text;
    /// Continuous pixel position of the label centre.
    CVec2<double> centre;
};

class GLAxisGridPicture : public GLBackendTest
{
protected:
    GLAxisGridPicture()
    {
        m_pass = AddOutputScenePass(m_chain);
        m_pass->SetClearColor(c_clear);
        m_camera = MakeCamera(CCamera::CT_ORTHOGRAPHIC, {c_viewCentre, c_viewCentre, 500}, {0, 0, -1}, {0, 1, 0}, 1, 1,
                              1000, std::numbers::pi / 3, c_size * c_unitsPerPixel);
        m_pass->SetCamera(m_camera.get(), true);
    }

    /// Builds the grid's lines and labels as children of the grid, as the grid view does.
    std::vector<PlacedLabel> Build(ViewedGrid& grid)
    {
        std::vector<PlacedLabel> placed;
        const char* const names[2] = {"123", "ABC"};
        for (int type = 0; type < c_axisTypeCount; ++type) {
            std::vector<AxisInfo>& axes = grid.GetAxisInfo(static_cast<EnAxisType>(type));
            for (std::size_t i = 0; i < axes.size(); ++i) {
                AxisInfo& axis = axes[i];
                axis.SetLabel(std::wstring(1, wchar_t(names[type / 2][i])));
                const CVec2<double> from = axis.curve->StartPoint();
                const CVec2<double> to = axis.curve->EndPoint();
                if (type % 2 == 0)
                    grid.AddChild(ColouredNode({{float(from.x), float(from.y), 0}, {float(to.x), float(to.y), 0}},
                                               c_lineColour, OT_LINE_LIST));
                const AxisViewInfo view = grid.CreateAxisView(static_cast<EnAxisType>(type), axis);
                const CVec2<double> end = view.atEnd ? view.curve->EndPoint() : view.curve->StartPoint();
                const CVec2<double> outward = view.atEnd ? view.curve->EndVt() : -view.curve->StartVt();
                auto* label = new CAxisLabel({float(end.x), float(end.y), float(grid.GetElev())},
                                             {float(outward.x), float(outward.y), 0});
                label->SetRadius(c_radius, 16);
                label->SetTextColor(c_textColour);
                label->SetCircleColor(c_circleColour);
                label->SetText(view.label.c_str(), c_radius);
                grid.AddChild(label);
                const CVec2<double> anchor = PixelOf(end);
                placed.push_back({view.label, {anchor.x + c_radius * outward.x, anchor.y - c_radius * outward.y}});
            }
        }
        return placed;
    }

    /// The box below the grid's plane, filling the view around it, and over it a 3 x 3 grid
    /// with axes 1000 apart and labels at both ends.
    std::vector<PlacedLabel> BuildScene()
    {
        CScene* scene = m_chain.GetDefaultScene();
        scene->AttachObject(
            ColouredNode(BoxTriangles({-800, -800, -200}, {2800, 2800, -10}), c_boxColour, OT_TRIANGLE_LIST));
        CRefPtr<ViewedGrid> grid(new ViewedGrid(1, CVec2<double>(0, 0), 90.0, 0.0, false, 0, c_lineColour));
        for (EnAxisType type : {AXIS_PRIMARY_LOW, AXIS_PRIMARY_HIGH, AXIS_SECONDARY_LOW, AXIS_SECONDARY_HIGH}) {
            std::vector<AxisInfo>& list = grid->GetAxisInfo(type);
            for (double spacing : {0.0, 1000.0, 1000.0}) {
                AxisInfo axis;
                axis.distance = spacing;
                axis.style = AXIS_STYLE_BOTH;
                list.push_back(axis);
            }
        }
        grid->GenerateAxisLines();
        std::vector<PlacedLabel> labels = Build(*grid);
        scene->GetRootNode()->AddChild(grid.get());
        return labels;
    }

    /// Over the box, a 3 x 3 grid from (800, 800) with axes 800 apart, labelled on the low
    /// sides, its view built by the grid: dimension rows 400 units (20 pixels) apart.
    void BuildGridView()
    {
        CScene* scene = m_chain.GetDefaultScene();
        scene->AttachObject(
            ColouredNode(BoxTriangles({-800, -800, -200}, {2800, 2800, -10}), c_boxColour, OT_TRIANGLE_LIST));
        CRefPtr<ViewedGrid> grid(new ViewedGrid(1, CVec2<double>(0, 0), 90.0, 0.0, false, 0, c_lineColour));
        AxisGridSettings& settings = grid->GetAxisGridSettings();
        settings.dimRowSpacing = 400.0f;
        settings.tickHalfLength = 100.0;
        settings.labelSize = c_viewLabelSize;
        settings.annotationColor = c_circleColour;
        settings.dimTextColor = c_textColour;
        settings.labelTextColor = c_textColour;
        for (EnAxisType type : {AXIS_PRIMARY_LOW, AXIS_SECONDARY_LOW})
            for (int i = 0; i < 2; ++i)
                grid->AddAxis(type, 800.0, 1);
        grid->SetInsertPt({800, 800}, 0.0);
        grid->GenerateAxisView();
        scene->GetRootNode()->AddChild(grid.get());
    }

    CFrame DrawFrame()
    {
        DrawHostFrame(m_window, m_chain, *m_pass);
        return m_window.Window().LastFrame();
    }

    CGLTestDevice m_window{0, c_size, c_size};
    CRenderPassChain m_chain{&m_window.Device()};
    CRenderScenePass* m_pass = nullptr;
    CRefPtr<CCamera> m_camera;
};

TEST_F(GLAxisGridPicture, GridLinesAndLabelsOverTheBoxScene)
{
    const std::vector<PlacedLabel> labels = BuildScene();
    const CFrame frame = DrawFrame();
    ASSERT_EQ(frame.width, c_size);
    EXPECT_GT(CountPixels(frame, c_boxColour, 0), 0u) << "the box shows around the grid";

    // Each axis line runs through the pixel centres its position gives, over the box.
    for (int i = 0; i < 3; ++i) {
        const double at = 1000.0 * i;
        for (double along : {250.0, 1000.0, 1750.0}) {
            EXPECT_TRUE(ColourNear(frame, PixelOf({at, along}), c_lineColour)) << "primary " << i << " at " << along;
            EXPECT_TRUE(ColourNear(frame, PixelOf({along, at}), c_lineColour)) << "secondary " << i << " at " << along;
        }
    }
    // Between the lines the box shows.
    EXPECT_EQ(frame.Pixel(74, 125), c_boxColour);

    // Each label's circle lies radius pixels about a centre radius pixels beyond its axis
    // end, and its text sits inside the circle.
    ASSERT_EQ(labels.size(), 12u);
    for (const PlacedLabel& label : labels) {
        SCOPED_TRACE(std::string(label.text.begin(), label.text.end()));
        const CVec2<double>& c = label.centre;
        for (const CVec2<double> offset :
             {CVec2<double>(1, 0), CVec2<double>(-1, 0), CVec2<double>(0, 1), CVec2<double>(0, -1)}) {
            const CVec2<double> onCircle(c.x + c_radius * offset.x, c.y + c_radius * offset.y);
            const bool onLine = ColourNear(frame, onCircle, c_lineColour);
            EXPECT_TRUE(onLine || ColourNear(frame, onCircle, c_circleColour))
                << "circle point at " << onCircle.x << ", " << onCircle.y;
        }
        EXPECT_EQ(CountNear(frame, c, 2, c_circleColour), 0) << "nothing of the circle at its centre";
        EXPECT_GT(CountNear(frame, c, 7, c_textColour), 3) << "the text inside the circle";
    }
}

// The grid's own view: axis lines in the fill colour, extension lines from the axis ends out
// to the labels, two dimension rows below the primary axes and left of the secondary ones,
// each dimension's text just beyond its line, and the label circles beyond the last row.
TEST_F(GLAxisGridPicture, TheGridViewDrawsItsDimensionRowsAndTexts)
{
    BuildGridView();
    const CFrame frame = DrawFrame();
    ASSERT_EQ(frame.width, c_size);

    for (double at : {800.0, 1600.0, 2400.0}) {
        SCOPED_TRACE(at);
        EXPECT_TRUE(ColourNear(frame, PixelOf({at, 2000}), c_lineColour)) << "primary axis";
        EXPECT_TRUE(ColourNear(frame, PixelOf({2000, at}), c_lineColour)) << "secondary axis";
        // The extension lines run between the rows, outward from the axis ends.
        EXPECT_TRUE(ColourNear(frame, PixelOf({at, 500}), c_circleColour)) << "primary extension";
        EXPECT_TRUE(ColourNear(frame, PixelOf({500, at}), c_circleColour)) << "secondary extension";
    }
    // Row 1 (400 below the axis ends) between neighbouring axes, row 2 from the first to the
    // last; looked at away from their texts.
    for (double along : {900.0, 1500.0, 1700.0, 2300.0}) {
        SCOPED_TRACE(along);
        EXPECT_TRUE(ColourNear(frame, PixelOf({along, 400}), c_circleColour)) << "primary row 1";
        EXPECT_TRUE(ColourNear(frame, PixelOf({400, along}), c_circleColour)) << "secondary row 1";
    }
    for (double along : {1000.0, 2200.0}) {
        SCOPED_TRACE(along);
        EXPECT_TRUE(ColourNear(frame, PixelOf({along, 0}), c_circleColour)) << "primary row 2";
        EXPECT_TRUE(ColourNear(frame, PixelOf({0, along}), c_circleColour)) << "secondary row 2";
    }
    // Between the rows, away from the extension lines, the box shows.
    EXPECT_EQ(frame.Pixel(unsigned(PixelOf({1200, 150}).x), unsigned(PixelOf({1200, 150}).y)), c_boxColour);

    // Each text centred a quarter row beyond its dimension's middle.
    for (const CVec2<double>& text : {CVec2<double>(1200, 300), CVec2<double>(2000, 300), CVec2<double>(1600, -100),
                                      CVec2<double>(300, 1200), CVec2<double>(-100, 1600)}) {
        SCOPED_TRACE(::testing::Message() << text.x << ", " << text.y);
        EXPECT_GT(CountNear(frame, PixelOf(text), 5, c_textColour), 3) << "the dimension text";
    }
    EXPECT_EQ(CountNear(frame, PixelOf({1200, 1200}), 8, c_textColour), 0) << "no text inside the grid";

    // The label circles stand a radius beyond three rows from the axis ends.
    for (double at : {800.0, 1600.0, 2400.0}) {
        const CVec2<double> primary = PixelOf({at, 800 - 3 * 400});
        const CVec2<double> secondary = PixelOf({800 - 3 * 400, at});
        EXPECT_TRUE(ColourNear(frame, {primary.x, primary.y + 2 * c_viewLabelSize}, c_circleColour)) << at;
        EXPECT_TRUE(ColourNear(frame, {secondary.x - 2 * c_viewLabelSize, secondary.y}, c_circleColour)) << at;
        EXPECT_GT(CountNear(frame, {primary.x, primary.y + c_viewLabelSize}, 4, c_textColour), 2) << at;
    }
}

TEST_F(GLAxisGridPicture, MultiThreadPreparationDrawsTheSameLabels)
{
    // Off the frame thread the cull leaves the device alone; the labels are placed on the
    // frame thread all the same, for the camera of the frame: zoomed in, they keep their
    // pixel size and sit radius pixels beyond the axis ends of the new view.
    BuildScene();
    const float zoomed = c_size * c_unitsPerPixel * 0.75f;
    m_camera->SetOrthoWindowHeight(zoomed);
    const CFrame plain = DrawFrame();
    m_camera->SetOrthoWindowHeight(c_size * c_unitsPerPixel);
    DrawFrame();
    m_pass->SetMultiThreadRenderEnable(true);
    DrawFrame();
    m_camera->SetOrthoWindowHeight(zoomed);
    DrawFrame();
    EXPECT_TRUE(MatchesPicture(
        DrawFrame(), [&](unsigned x, unsigned y) { return plain.Pixel(x, y); }, 0));
    m_pass->SetMultiThreadRenderEnable(false);
}

} // namespace
} // namespace kbe::test
