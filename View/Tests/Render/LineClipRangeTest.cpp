// The stretch of an endless line that a clip volume shows.

#include <Brannick/GLineClipRange.h>

#include "Support/TestCameras.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <limits>
#include <numbers>

namespace kbe {
namespace {

TEST(LineClipRange, CrossingsOfTheClipPlanes)
{
    // w = x + 1: the +x plane never meets a line along x.
    CMatrix4<float> wFollowsX;
    wFollowsX[3] = 1.0f;
    struct Case
    {
        const char* name;
        CMatrix4<float> clip;
        CVec3<float> point, direction;
        float lo, hi;
    };
    const Case cases[] = {
        {"through the centre", {}, {0, 0, 0}, {1, 0, 0}, -1, 1},
        {"off centre", {}, {0.5f, 0, 0}, {1, 0, 0}, -1.5f, 0.5f},
        {"a longer direction", {}, {0, 0, 0}, {0, 0, 4}, -0.25f, 0.25f},
        {"a crossing at t = 0 counts ahead", {}, {1, 0, 0}, {1, 0, 0}, -2, 0},
        {"beyond the volume, both crossings behind", {}, {3, 0, 0}, {1, 0, 0}, -2, FLT_MAX},
        {"parallel to one plane", wFollowsX, {0, 0, 0}, {1, 0, 0}, -0.5f, FLT_MAX},
        {"no direction", {}, {0, 0, 0}, {0, 0, 0}, -FLT_MAX, FLT_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [lo, hi] = ComputeLineClipRange(c.clip, c.point, c.direction);
        EXPECT_FLOAT_EQ(lo, c.lo);
        EXPECT_FLOAT_EQ(hi, c.hi);
    }
}

TEST(LineClipRange, ALineOfSightReachesFromNearToFar)
{
    // A camera at the origin looking along +Y, near 1 and far 100, in the engine's matrix order.
    const CRefPtr<CCamera> camera = test::MakeCamera(CCamera::CT_PERSPECTIVE, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 1.0, 1.0,
                                                     100.0, std::numbers::pi / 2, 1.0);
    const auto [lo, hi] = ComputeLineClipRange(camera->GetViewProjectionMatrix(), {0, 10, 0}, {0, 1, 0});
    EXPECT_NEAR(lo, -9.0f, 1e-3);
    EXPECT_NEAR(hi, 90.0f, 1e-2);

    // Across the view at depth 10 the 90-degree view is 20 wide.
    const auto [left, right] = ComputeLineClipRange(camera->GetViewProjectionMatrix(), {0, 10, 0}, {1, 0, 0});
    EXPECT_NEAR(left, -10.0f, 1e-3);
    EXPECT_NEAR(right, 10.0f, 1e-3);
}

TEST(LineClipToVolume, KeepsThePartInsideWhereverThePointLies)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* name;
        CVec3<float> point, direction;
        float from, to;
        bool inside;
        float lo, hi;
    };
    const Case cases[] = {
        {"through the centre", {0, 0, 0}, {1, 0, 0}, -inf, inf, true, -1, 1},
        {"starting beyond the volume", {3, 0, 0}, {1, 0, 0}, -inf, inf, true, -4, -2},
        {"a ray away from the volume", {3, 0, 0}, {1, 0, 0}, 0, inf, false, 0, inf},
        {"a ray into the volume", {3, 0, 0}, {-1, 0, 0}, 0, inf, true, 2, 4},
        {"a ray from inside", {0.5f, 0, 0}, {1, 0, 0}, 0, inf, true, 0, 0.5f},
        {"passing beside the volume", {0, 2, 0}, {1, 0, 0}, -inf, inf, false, -inf, inf},
        {"a diagonal through a corner region", {-3, -2, 0}, {1, 1, 0}, -inf, inf, true, 2, 3},
        {"no direction, inside", {0, 0, 0}, {0, 0, 0}, -inf, inf, false, -inf, inf},
        {"no direction, outside", {5, 0, 0}, {0, 0, 0}, -inf, inf, false, -inf, inf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float lo = c.from;
        float hi = c.to;
        EXPECT_EQ(ClipLineToVolume(CMatrix4<float>(), c.point, c.direction, lo, hi), c.inside);
        EXPECT_FLOAT_EQ(lo, c.lo);
        EXPECT_FLOAT_EQ(hi, c.hi);
    }
}

TEST(LineClipToVolume, APointBehindTheEyeStillClipsToTheVisiblePart)
{
    const CRefPtr<CCamera> camera = test::MakeCamera(CCamera::CT_PERSPECTIVE, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 1.0, 1.0,
                                                     100.0, std::numbers::pi / 2, 1.0);
    const CMatrix4<float>& clip = camera->GetViewProjectionMatrix();
    // From 10 behind the eye along the line of sight: visible from the near to the far plane.
    float lo = -std::numeric_limits<float>::infinity();
    float hi = std::numeric_limits<float>::infinity();
    ASSERT_TRUE(ClipLineToVolume(clip, {0, -10, 0}, {0, 1, 0}, lo, hi));
    EXPECT_NEAR(lo, 11.0f, 1e-3);
    EXPECT_NEAR(hi, 110.0f, 1e-2);

    // Slanting from behind the eye across the view: the part ahead of the near plane only, and
    // within the 90-degree view (|x| ≤ y).
    lo = -std::numeric_limits<float>::infinity();
    hi = std::numeric_limits<float>::infinity();
    ASSERT_TRUE(ClipLineToVolume(clip, {-10, -5, 0}, {1, 1, 0}, lo, hi));
    // x = −10 + t, y = −5 + t: x ≥ −y from t = 7.5, x ≤ y always; y ≤ 100 until t = 105.
    EXPECT_NEAR(lo, 7.5f, 1e-3);
    EXPECT_NEAR(hi, 105.0f, 1e-2);
    const CVec3<float> start(-10 + lo, -5 + lo, 0);
    EXPECT_GT(start.y, 0.0f);
}

} // namespace
} // namespace kbe
