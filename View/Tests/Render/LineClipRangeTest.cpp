// The stretch of an endless line that a clip volume shows.

#include <Brannick/GLineClipRange.h>

#include "Support/TestCameras.h"

#include <gtest/gtest.h>

#include <cfloat>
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

} // namespace
} // namespace kbe
