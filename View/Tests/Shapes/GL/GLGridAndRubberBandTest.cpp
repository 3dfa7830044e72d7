// The ground grid and the rubber bands drawn through a whole frame on the OpenGL backend: the
// grid's lines where the camera sees them and nowhere beyond its extent, the rectangle at its
// viewport pixels (solid, or dashed when dragged towards the left), the box's edges, and the
// line only once the host shows it.

#include "ViewAids/GL/GLViewAidScene.h"

#include <Brannick/GGroundGrid.h>
#include <Brannick/GRubberBand.h>

#include <gtest/gtest.h>

#include <vector>

namespace kbe::test {
namespace {

const CColor c_rectColour(51, 153, 255);

using GLGridAndRubberBand = GLViewAidScene;

/// The front camera looks along +Y from y = −5: at the origin one unit is about 11.1 pixels.
TEST_F(GLGridAndRubberBand, GroundGridShowsItsLinesWithinItsExtent)
{
    const CRefPtr<CGroundGrid> grid = new CGroundGrid;
    grid->SetExtents(CCoord3<double>({0, 0, 0}, {1, 0, 0}, {0, 0, 1}), 4, 4, 1);
    Add(grid.get());
    const CFrame& frame = DrawFrame();

    // Half a spacing above the centre, every line across x; half a spacing right of the
    // centre, every line across z.
    EXPECT_EQ(RunsInRow(frame, 26, CColor::DarkGray).size(), 5u);
    EXPECT_EQ(RunsInColumn(frame, 37, CColor::DarkGray).size(), 5u);
    const std::vector<unsigned int> columns = RunsInRow(frame, 26, CColor::DarkGray);
    const unsigned int expected[] = {9, 20, 31, 43, 54};
    for (std::size_t i = 0; i < columns.size(); ++i)
        EXPECT_NEAR(double(columns[i]), double(expected[i]), 1.0) << "line " << i;
    // Beyond the extent (2.5 units up) nothing.
    EXPECT_TRUE(RunsInRow(frame, 4, CColor::DarkGray).empty());
    EXPECT_EQ(frame.Pixel(26, 26), c_viewAidBackground);
}

TEST_F(GLGridAndRubberBand, RubberRectangleLiesAtItsPixels)
{
    // Corners on pixel centres: columns 10 and 50, rows 20 and 40 from the bottom.
    const CRefPtr<CRubberRect> rect = new CRubberRect({10.5f, 20.5f}, {50.5f, 40.5f});
    Add(rect.get());
    const CFrame& solid = DrawFrame();
    for (const auto& [x, yUp] : {std::pair{10u, 30u}, {50u, 30u}, {30u, 20u}, {30u, 40u}, {10u, 20u}, {50u, 40u}})
        EXPECT_EQ(solid.Pixel(x, 63 - yUp), c_rectColour) << x << ", " << yUp;
    EXPECT_EQ(solid.Pixel(30, 63 - 30), c_viewAidBackground);
    EXPECT_EQ(solid.Pixel(9, 63 - 30), c_viewAidBackground);
    EXPECT_EQ(solid.Pixel(51, 63 - 30), c_viewAidBackground);
    const std::size_t solidPixels = CountPixels(solid, c_rectColour, 2);
    EXPECT_GE(solidPixels, 118u);
    EXPECT_LE(solidPixels, 122u);

    // The same rectangle dragged from its right side: 6 pixels of every 16 drawn.
    rect->Update({50.5f, 20.5f}, {10.5f, 40.5f});
    const std::size_t dashedPixels = CountPixels(DrawFrame(), c_rectColour, 2);
    EXPECT_GT(dashedPixels, 30u);
    EXPECT_LT(dashedPixels, 60u);
}

TEST_F(GLGridAndRubberBand, RubberBoxDrawsItsTwelveEdges)
{
    const CRefPtr<CRubberBox> box = new CRubberBox(CBox3<float>({-1, -1, -1}, {1, 1, 1}));
    Add(box.get());
    const CFrame& frame = DrawFrame();
    // Across the middle: the front uprights about 13.9 pixels either side of the centre, the
    // back ones about 9.2.
    const std::vector<unsigned int> runs = RunsInRow(frame, 32, CColor::Red);
    ASSERT_EQ(runs.size(), 4u);
    const double expected[] = {18, 22.8, 41.2, 45.9};
    for (std::size_t i = 0; i < runs.size(); ++i)
        EXPECT_NEAR(double(runs[i]), expected[i], 1.5) << "upright " << i;
    EXPECT_EQ(frame.Pixel(32, 32), c_viewAidBackground);

    box->SetLineColor(8, CColor::Green); // the front-left upright
    const CFrame& recoloured = DrawFrame();
    EXPECT_EQ(RunsInRow(recoloured, 32, CColor::Red).size(), 3u);
    EXPECT_EQ(RunsInRow(recoloured, 32, CColor::Green).size(), 1u);
}

TEST_F(GLGridAndRubberBand, RubberLineShowsOnlyOnceVisible)
{
    const CRefPtr<CRubberLine> line = new CRubberLine;
    line->Update({-2, 0, 0}, {2, 0, 0});
    Add(line.get());
    EXPECT_EQ(CountPixels(DrawFrame(), CColor::White, 2), 0u);

    line->SetVisible(true);
    const CFrame& frame = DrawFrame();
    EXPECT_GE(CountPixels(frame, CColor::White, 2), 40u);
    // The line runs along the boundary of the two middle rows.
    EXPECT_TRUE(frame.Pixel(32, 31) == CColor::White || frame.Pixel(32, 32) == CColor::White);
}

} // namespace
} // namespace kbe::test
