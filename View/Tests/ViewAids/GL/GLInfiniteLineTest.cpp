// Infinite lines and rays drawn through a whole frame on the OpenGL backend: clipped to the
// view at every frame, a line whose points lie far outside the view still crosses it from
// edge to edge, one that starts behind the eye is still drawn, and a ray shows only the part
// ahead of its origin.

#include "ViewAids/GL/GLViewAidScene.h"

#include <Brannick/GInfiniteLine.h>

#include <gtest/gtest.h>

#include <numbers>

namespace kbe::test {
namespace {

using GLInfiniteLine = GLViewAidScene;

/// How many pixels of row y (from the top) show the colour.
unsigned int CountInRow(const CFrame& frame, unsigned int y, const CColor& colour)
{
    unsigned int count = 0;
    for (unsigned int x = 0; x < frame.width; ++x)
        count += IsNear(frame.Pixel(x, y), colour, 2) ? 1 : 0;
    return count;
}

TEST_F(GLInfiniteLine, LineFromPointsFarOutsideCrossesTheWholeView)
{
    // Along x, half a unit above the centre (about 5.5 pixels up, row 26), both points far
    // to the right of the view.
    const CRefPtr<CInfiniteLine> line = new CInfiniteLine({100, 0, 0.5f}, {200, 0, 0.5f}, CColor::Red);
    Add(line.get());
    const CFrame& frame = DrawFrame();
    EXPECT_EQ(CountInRow(frame, 26, CColor::Red), 64u);
    EXPECT_EQ(CountPixels(frame, CColor::Red, 2), 64u);

    // The camera turns up by a little: the line follows to its new row in the same frame.
    m_camera->SetAllParamsd(CCamera::CT_PERSPECTIVE, {0, -5, 0}, {0, 1, 0.05}, {0, 0, 1}, 1, 1, 100,
                            std::numbers::pi / 3, 1);
    m_camera->Invalidate(true, true, false);
    const CFrame& turned = DrawFrame();
    EXPECT_LT(CountInRow(turned, 26, CColor::Red), 64u);
    EXPECT_EQ(CountPixels(turned, CColor::Red, 2), 64u);
}

TEST_F(GLInfiniteLine, LineStartingBehindTheEyeIsStillDrawn)
{
    // Parallel to the line of sight, one unit below it, from ten units behind the eye: it
    // rises from the bottom edge towards the centre.
    const CRefPtr<CInfiniteLine> line = new CInfiniteLine({0.01f, -15, -1}, {0.01f, 10, -1}, CColor::Green);
    Add(line.get());
    const CFrame& frame = DrawFrame();
    for (unsigned int y : {63u, 50u, 40u, 35u})
        EXPECT_TRUE(IsNear(frame.Pixel(32, y), CColor::Green, 2)) << "row " << y;
    EXPECT_FALSE(IsNear(frame.Pixel(32, 20), CColor::Green, 2));
    EXPECT_EQ(CountInRow(frame, 50, CColor::Green), 1u);
}

TEST_F(GLInfiniteLine, RayShowsOnlyThePartAheadOfItsOrigin)
{
    const CRefPtr<CInfiniteRay> ray = new CInfiniteRay({0.05f, 0, 0.5f}, {1, 0, 0}, CColor::Blue);
    Add(ray.get());
    const CFrame& frame = DrawFrame();
    const std::vector<unsigned int> runs = RunsInRow(frame, 26, CColor::Blue);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_NEAR(double(runs[0]), 32.0, 1.0);
    EXPECT_EQ(CountInRow(frame, 26, CColor::Blue), 64u - runs[0]);

    // Pointing away from a view it starts beside: nothing.
    ray->SetRay({4, 0, 0.5f}, {1, 0, 0});
    EXPECT_EQ(CountPixels(DrawFrame(), CColor::Blue, 2), 0u);
}

} // namespace
} // namespace kbe::test
