// The viewport's pixel rectangle, its dirty flag, and its conversions between screen and
// local positions, on its own and with the camera conversions, for viewports that cover their
// target and for one smaller than it.

#include <Brannick/GViewport.h>

#include "Support/TestCameras.h"

#include <Brannick/GCamera.h>
#include <Brannick/GCameraHelper.h>
#include <Brannick/GRenderTargetManager.h>

#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

namespace kbe {
namespace {

CRefPtr<CRenderTarget> MakeTarget(unsigned int width, unsigned int height)
{
    return CRefPtr<CRenderTarget>(
        new COffscreenBufferTarget(CRenderTargetDesc(width, height, PF_R8G8B8A8, DF_DEFAULT, false, 0, SF_DEFAULT)));
}

struct Rectangle
{
    int x, y, width, height;
    bool operator==(const Rectangle&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rectangle& r)
{
    return out << "(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
}

Rectangle PixelsOf(const CViewport& viewport, const CRenderTarget* target = nullptr)
{
    return {viewport.X(target), viewport.Y(target), viewport.Width(target), viewport.Height(target)};
}

TEST(ViewportGeometry, PixelRectangleInTheTarget)
{
    const CRefPtr<CRenderTarget> target = MakeTarget(800, 600);
    struct Case
    {
        const char* name;
        float x, y, width, height;
        float scaleX, scaleY;
        Rectangle pixels;
    };
    const Case cases[] = {
        {"the whole target", 0, 0, 1, 1, 1, 1, {0, 0, 800, 600}},
        {"1 is pixel 1 for x and y but the whole side for width and height", 1, 1, 1, 1, 1, 1, {1, 1, 800, 600}},
        {"a tiny fraction is still one pixel", 0, 0, 0.0001f, 0.0001f, 1, 1, {0, 0, 1, 1}},
        {"fractions", 0.25f, 0.5f, 0.5f, 0.25f, 1, 1, {200, 300, 400, 150}},
        {"fractions truncate", 0.3333f, 0, 0.999f, 1, 1, 1, {266, 0, 799, 600}},
        {"pixels", 10, 20, 300, 200, 1, 1, {10, 20, 300, 200}},
        {"pixel values truncate", 10.9f, 20.5f, 300.7f, 1.5f, 1, 1, {10, 20, 300, 1}},
        {"the scale shrinks the whole target", 0, 0, 1, 1, 0.5f, 0.5f, {0, 0, 400, 300}},
        {"the scale shrinks fractions only", 0.5f, 0.5f, 100, 100, 0.5f, 0.25f, {200, 75, 100, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CViewport viewport(nullptr, c.x, c.y, c.width, c.height);
        viewport.SetRenderTarget(target.get());
        viewport.SetScale(c.scaleX, c.scaleY);
        EXPECT_EQ(PixelsOf(viewport), c.pixels);
        EXPECT_EQ(PixelsOf(viewport, target.get()), c.pixels);
    }
}

TEST(ViewportGeometry, AnotherTargetOrNone)
{
    const CRefPtr<CRenderTarget> own = MakeTarget(800, 600);
    const CRefPtr<CRenderTarget> other = MakeTarget(100, 50);
    CViewport viewport(nullptr, 0.5f, 0.5f, 0.5f, 0.5f);
    EXPECT_EQ(PixelsOf(viewport), (Rectangle{0, 0, 1, 1})) << "without a target the sides are 0";
    EXPECT_FALSE(viewport.ContainsPt(0, 0));
    viewport.SetRenderTarget(own.get());
    EXPECT_EQ(viewport.GetRenderTarget(), own.get());
    EXPECT_EQ(PixelsOf(viewport), (Rectangle{400, 300, 400, 300}));
    EXPECT_EQ(PixelsOf(viewport, other.get()), (Rectangle{50, 25, 50, 25}));
}

TEST(ViewportGeometry, ExtentScaleAndDirtyFlag)
{
    CViewport viewport(nullptr, 0, 0, 1, 1);
    EXPECT_EQ(viewport.Owner(), nullptr);
    EXPECT_TRUE(viewport.IsDirty()) << "a new viewport is dirty";
    viewport.ClearDirty();
    viewport.SetExtent(1, 2, 3, 4);
    EXPECT_FALSE(viewport.IsDirty()) << "the extent alone does not mark it";
    float x, y, width, height;
    viewport.GetExtent(x, y, width, height);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 2);
    EXPECT_EQ(width, 3);
    EXPECT_EQ(height, 4);
    viewport.SetScale(0.5f, 0.5f);
    EXPECT_TRUE(viewport.IsDirty());
    viewport.ClearDirty();
    viewport.SetDirty();
    EXPECT_TRUE(viewport.IsDirty());
}

// Two viewports of an 800 × 600 target: one covering it, one of 200 × 100 pixels from
// (100, 50) above the bottom edge, which covers screen rows 450 to 549.
class ViewportPositions : public ::testing::Test
{
protected:
    ViewportPositions()
    {
        full.SetRenderTarget(m_target.get());
        small.SetRenderTarget(m_target.get());
    }

    CRefPtr<CRenderTarget> m_target = MakeTarget(800, 600);
    CViewport full{nullptr, 0, 0, 1, 1};
    CViewport small{nullptr, 100, 50, 200, 100};
};

TEST_F(ViewportPositions, ContainsScreenPositionsCountedFromTheTop)
{
    const struct
    {
        const CViewport* viewport;
        int x, y;
        bool inside;
    } cases[] = {
        {&full, 0, 0, true},       {&full, 0, 600, false},   {&full, 799, 599, true},   {&full, 800, 0, false},
        {&full, -1, 0, false},     {&small, 100, 549, true}, {&small, 299, 450, true},  {&small, 100, 550, false},
        {&small, 100, 449, false}, {&small, 99, 500, false}, {&small, 300, 500, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.viewport == &full ? "full " : "small ") << c.x << ", " << c.y);
        EXPECT_EQ(c.viewport->ContainsPt(c.x, c.y), c.inside);
    }
}

TEST_F(ViewportPositions, LocalAndScreenPositions)
{
    const struct
    {
        const CViewport* viewport;
        int localX, localY;
        int screenX, screenY;
    } cases[] = {
        {&full, 0, 0, 0, 599},
        {&full, 799, 599, 799, 0},
        // The small viewport's lower left and upper right pixels, and one outside it.
        {&small, 0, 0, 100, 549},
        {&small, 199, 99, 299, 450},
        {&small, -1, 100, 99, 449},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.viewport == &full ? "full " : "small ") << c.localX << ", " << c.localY);
        int screenX = -7, screenY = -7;
        c.viewport->LocalToScreen(c.localX, c.localY, screenX, screenY);
        EXPECT_EQ(screenX, c.screenX);
        EXPECT_EQ(screenY, c.screenY);
        int localX = -7, localY = -7;
        c.viewport->ScreenToLocal(screenX, screenY, localX, localY);
        EXPECT_EQ(localX, c.localX);
        EXPECT_EQ(localY, c.localY);
    }
    // Every local pixel of the small viewport lands on a screen position inside it, and the
    // local pixels around it land outside.
    for (int localY = -1; localY <= 100; ++localY)
        for (int localX = -1; localX <= 200; ++localX) {
            int screenX, screenY;
            small.LocalToScreen(localX, localY, screenX, screenY);
            const bool inside = localX >= 0 && localX < 200 && localY >= 0 && localY < 100;
            ASSERT_EQ(small.ContainsPt(screenX, screenY), inside) << localX << ", " << localY;
        }
}

// A click on the screen through a viewport smaller than its target: screen → local → world
// with the viewport's size, and back. An orthographic camera 200 × 100 wide at (0, −10, 0)
// looking along +Y shows world x = local x − 100 and z = local y − 50 at the local pixels
// (division by the size), and maps them back with the size less one.
TEST_F(ViewportPositions, ScreenClicksThroughASmallViewport)
{
    const CViewport& viewport = small;
    const CRefPtr<CCamera> camera =
        test::MakeCamera(CCamera::CT_ORTHOGRAPHIC, {0, -10, 0}, {0, 1, 0}, {0, 0, 1}, 2, 0, 20, 1, 100);
    const int width = viewport.Width(), height = viewport.Height();

    const struct
    {
        int screenX, screenY;
        CVec3<float> world;
        int backX, backY;
    } cases[] = {
        {100, 549, {-100, 0, -50}, 100, 549}, // lower left corner
        {200, 499, {0, 0, 0}, 200, 499}, // centre: local (100, 50) comes back from (99.5, 49.5)
        {250, 460, {50, 0, 39}, 249, 461},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.screenX << ", " << c.screenY);
        ASSERT_TRUE(viewport.ContainsPt(c.screenX, c.screenY));
        CVec2<int> local;
        viewport.ScreenToLocal(c.screenX, c.screenY, local.x, local.y);
        const CVec3<float> world = CCameraHelper::ViewportPosToWorldPos(camera.get(), local, 0.5f, width, height);
        EXPECT_NEAR(world.x, c.world.x, 1e-4);
        EXPECT_NEAR(world.y, c.world.y, 1e-4);
        EXPECT_NEAR(world.z, c.world.z, 1e-4);

        CVec2<int> pixel;
        float depth;
        CCameraHelper::WorldPosToViewportPos(camera.get(), world, width, height, pixel, depth);
        EXPECT_NEAR(depth, 0.5f, 1e-6);
        CVec2<int> screen;
        viewport.LocalToScreen(pixel.x, pixel.y, screen.x, screen.y);
        EXPECT_EQ(screen.x, c.backX);
        EXPECT_EQ(screen.y, c.backY);
    }
}

} // namespace
} // namespace kbe
