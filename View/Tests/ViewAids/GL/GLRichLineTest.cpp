// Rich lines drawn through a whole frame on the OpenGL backend with the resource folder's
// program: each line as wide on screen as its own thickness in pixels and in its own colour,
// whichever line was built first, along any direction.

#include "ViewAids/GL/GLViewAidScene.h"

#include <Brannick/GRichLine.h>

#include <gtest/gtest.h>

#include <numbers>

#include <vector>

namespace kbe::test {
namespace {

using GLRichLine = GLViewAidScene;

/// The lengths of the runs of the colour in column x, top to bottom.
std::vector<unsigned int> RunLengthsInColumn(const CFrame& frame, unsigned int x, const CColor& colour)
{
    std::vector<unsigned int> lengths;
    bool inside = false;
    for (unsigned int y = 0; y < frame.height; ++y) {
        const bool hit = IsNear(frame.Pixel(x, y), colour, 2);
        if (hit && !inside)
            lengths.push_back(0);
        if (hit)
            ++lengths.back();
        inside = hit;
    }
    return lengths;
}

std::vector<unsigned int> RunLengthsInRow(const CFrame& frame, unsigned int y, const CColor& colour)
{
    std::vector<unsigned int> lengths;
    bool inside = false;
    for (unsigned int x = 0; x < frame.width; ++x) {
        const bool hit = IsNear(frame.Pixel(x, y), colour, 2);
        if (hit && !inside)
            lengths.push_back(0);
        if (hit)
            ++lengths.back();
        inside = hit;
    }
    return lengths;
}

TEST_F(GLRichLine, EachLineHasItsOwnThicknessAndColour)
{
    // One unit is about 11.1 pixels at the origin: the red line lies at row 21, the green one
    // at row 43, the blue polyline turns upward at column 54.
    const CVec3f red[] = {{-2, 0, 1}, {2, 0, 1}};
    const CVec3f green[] = {{-2, 0, -1}, {2, 0, -1}};
    const CVec3f blue[] = {{1, 0, -2}, {2, 0, -2}, {2, 0, 2}};
    const CRefPtr<CRichLine> redLine = new CRichLine(red, 2, 8, CColor::Red, 0);
    const CRefPtr<CRichLine> greenLine = new CRichLine(green, 2, 3, CColor::Green, 0);
    const CRefPtr<CRichLine> blueLine = new CRichLine(blue, 3, 5, CColor::Blue, 0);
    for (CRichLine* line : {redLine.get(), greenLine.get(), blueLine.get()})
        Add(line);
    const CFrame& frame = DrawFrame();

    const std::vector<unsigned int> redRuns = RunLengthsInColumn(frame, 32, CColor::Red);
    ASSERT_EQ(redRuns.size(), 1u);
    EXPECT_NEAR(double(redRuns[0]), 8.0, 1.0);
    EXPECT_TRUE(IsNear(frame.Pixel(32, 21), CColor::Red, 2));
    const std::vector<unsigned int> greenRuns = RunLengthsInColumn(frame, 32, CColor::Green);
    ASSERT_EQ(greenRuns.size(), 1u);
    EXPECT_NEAR(double(greenRuns[0]), 3.0, 1.0);
    EXPECT_TRUE(IsNear(frame.Pixel(32, 43), CColor::Green, 2));
    // The upright segment of the polyline, across the middle row.
    const std::vector<unsigned int> blueRuns = RunLengthsInRow(frame, 32, CColor::Blue);
    ASSERT_EQ(blueRuns.size(), 1u);
    EXPECT_NEAR(double(blueRuns[0]), 5.0, 1.0);
    EXPECT_TRUE(IsNear(frame.Pixel(54, 32), CColor::Blue, 2));
    // Between the lines only the background.
    EXPECT_EQ(frame.Pixel(32, 32), c_viewAidBackground);
}

TEST_F(GLRichLine, ThicknessStaysInPixelsAsTheCameraMovesAway)
{
    const CVec3f points[] = {{-2, 0, 0}, {2, 0, 0}};
    const CRefPtr<CRichLine> line = new CRichLine(points, 2, 6, CColor::Red, 0);
    Add(line.get());
    for (double distance : {5.0, 20.0}) {
        SetCamera(MakeCamera(CCamera::CT_PERSPECTIVE, {0, -distance, 0.02}, {0, 1, 0}, {0, 0, 1}, 1, 1, 100,
                             std::numbers::pi / 3, 1));
        const std::vector<unsigned int> runs = RunLengthsInColumn(DrawFrame(), 32, CColor::Red);
        ASSERT_EQ(runs.size(), 1u) << "at distance " << distance;
        EXPECT_NEAR(double(runs[0]), 6.0, 1.0) << "at distance " << distance;
    }
}

} // namespace
} // namespace kbe::test
