// The view axes drawn on the GL backend: each arrow shows on the side of the picture its axis
// points to, and turns with the camera; the letters show in their arrows' colours beyond the
// arrow tips.

#include "GLViewAidScene.h"

#include <Brannick/GFontEngine.h>
#include <Brannick/GTextGeometryManager.h>
#include <Brannick/GTextStateSetManager.h>
#include <Brannick/GViewAxes.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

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

/// The letters are laid out with the default font, so the text caches and fonts go while
/// the backend still exists.
class GLViewAxesLetters : public GLViewAxes
{
protected:
    void TearDown() override
    {
        CTextStateSetManager::GetInstance().RemoveAll();
        CTextGeometryManager::GetInstance().RemoveAll();
        GFontEngine::GetInstance()->DeleteAllFontsExceptDefault();
    }
};

/// Pixels of the hue in the window rectangle [left, right] × [top, bottom] (rows from the top).
std::size_t CountIn(const CFrame& frame, const Hue& hue, unsigned left, unsigned top, unsigned right, unsigned bottom)
{
    std::size_t count = 0;
    for (unsigned y = top; y <= bottom && y < frame.height; ++y)
        for (unsigned x = left; x <= right && x < frame.width; ++x)
            count += hue(frame.Pixel(x, y)) ? 1 : 0;
    return count;
}

TEST_F(GLViewAxesLetters, LettersShowInTheArrowsColoursBeyondTheArrowTips)
{
    // Arrows 1.4 long; the letters are centred 1.68 from the origin. With the camera 5 away
    // and a 60° field over 64 pixels, a world unit on the origin's plane is 32 / (5 tan 30°)
    // pixels: the tips 15.5 pixels from the middle, the letters' centres 18.6.
    constexpr float shaft = 1.0f, cone = 0.4f;
    const float pixelsPerUnit = 32.0f / (5.0f * std::tan(std::numbers::pi_v<float> / 6));
    const unsigned tip = unsigned(std::ceil(32.0f + (shaft + cone) * pixelsPerUnit)) + 1;
    const unsigned letter = unsigned(std::lround(32.0f + 1.2f * (shaft + cone) * pixelsPerUnit));
    const unsigned tipUp = unsigned(std::floor(32.0f - (shaft + cone) * pixelsPerUnit)) - 2;
    const unsigned letterUp = unsigned(std::lround(32.0f - 1.2f * (shaft + cone) * pixelsPerUnit));
    ASSERT_GT(letter, tip);
    ASSERT_LT(letterUp, tipUp);

    for (const bool showLetters : {true, false}) {
        SCOPED_TRACE(showLetters ? "with letters" : "without letters");
        const CRefPtr<CViewAxes> axes = new CViewAxes({0, 0, 0}, 0.3f, 0.08f, shaft, 0.2f, cone, showLetters);
        AddGroup(axes.get());

        // From the front: X right of the red tip, Z above the blue one, each around its
        // anchor's pixel; no arrow reaches there.
        SetCamera(FrontCamera());
        const CFrame& front = DrawFrame();
        const std::size_t x = CountIn(front, c_red, tip, 32 - 9, letter + 9, 32 + 9);
        const std::size_t z = CountIn(front, c_blue, 32 - 9, letterUp - 9, 32 + 9, tipUp);
        // The letters' colours show nowhere else beyond the arrow tips.
        EXPECT_EQ(CountIn(front, c_red, letter + 10, 0, 63, 63), 0u);
        EXPECT_EQ(CountIn(front, c_blue, 0, 0, 63, letterUp - 10), 0u);
        // Seen from +x, y points to the right: Y right of the green tip.
        SetCamera(
            MakeCamera(CCamera::CT_PERSPECTIVE, {5, 0, 0}, {-1, 0, 0}, {0, 0, 1}, 1, 1, 100, std::numbers::pi / 3, 1));
        const CFrame& side = DrawFrame();
        const std::size_t y = CountIn(side, c_green, tip, 32 - 9, letter + 9, 32 + 9);
        if (showLetters) {
            EXPECT_GT(x, 10u) << "X";
            EXPECT_GT(y, 10u) << "Y";
            EXPECT_GT(z, 10u) << "Z";
        } else {
            EXPECT_EQ(x + y + z, 0u) << "nothing beyond the tips";
        }
        m_chain.GetDefaultScene()->GetRootNode()->RemoveChild(axes.get());
    }
}

} // namespace
} // namespace kbe::test
