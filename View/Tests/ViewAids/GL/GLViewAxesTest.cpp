// The view axes drawn on the GL backend: each arrow shows on the side of the picture its axis
// points to, and turns with the camera.

#include "GLViewAidScene.h"

#include <Brannick/GViewAxes.h>

#include <gtest/gtest.h>

#include <functional>

namespace kbe::test {
namespace {

using GLViewAxes = GLViewAidScene;
using Hue = std::function<bool(const CColor&)>;

const Hue c_red = [](const CColor& c) { return c.r > c.g + 40 && c.r > c.b + 40; };
const Hue c_green = [](const CColor& c) { return c.g > c.r + 40 && c.g > c.b + 40; };
const Hue c_blue = [](const CColor& c) { return c.b > c.r + 60 && c.b > c.g + 40; };

/// Pixels of the hue right of, left of, and above the picture's middle (a 6-pixel band kept
/// out around it, where the cube is).
struct Sides
{
    std::size_t right = 0, left = 0, up = 0;
};

Sides Count(const CFrame& frame, const Hue& hue)
{
    Sides sides;
    for (unsigned y = 0; y < frame.height; ++y)
        for (unsigned x = 0; x < frame.width; ++x) {
            if (!hue(frame.Pixel(x, y)))
                continue;
            sides.right += x > 35 ? 1 : 0;
            sides.left += x < 28 ? 1 : 0;
            sides.up += y < 28 ? 1 : 0;
        }
    return sides;
}

TEST_F(GLViewAxes, ArrowsPointWhereTheCameraSeesTheirAxes)
{
    const CRefPtr<CViewAxes> axes = new CViewAxes({0, 0, 0}, 0.3f, 0.08f, 1.5f, 0.2f, 0.5f, false);
    AddGroup(axes.get());

    // From the front (looking along +y, z up): x to the right, z up, y away.
    const CFrame& front = DrawFrame();
    EXPECT_GT(Count(front, c_red).right, 20u);
    EXPECT_EQ(Count(front, c_red).left, 0u);
    EXPECT_GT(Count(front, c_blue).up, 20u);
    EXPECT_LT(Count(front, c_green).right + Count(front, c_green).left, 5u) << "y points away";

    // From +x looking back along −x: y now to the right, x toward the camera.
    SetCamera(MakeCamera(CCamera::CT_PERSPECTIVE, {5, 0, 0}, {-1, 0, 0}, {0, 0, 1}, 1, 1, 100, 1.0471975511965976, 1));
    const CFrame& side = DrawFrame();
    EXPECT_GT(Count(side, c_green).right, 20u);
    EXPECT_EQ(Count(side, c_green).left, 0u);
    EXPECT_LT(Count(side, c_red).right + Count(side, c_red).left, 5u) << "x points at the camera";
    EXPECT_GT(Count(side, c_blue).up, 20u);
}

} // namespace
} // namespace kbe::test
