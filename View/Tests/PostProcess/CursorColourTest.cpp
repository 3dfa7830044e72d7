// The cursor colour rule and the depth pull of a cursor anchor, on their own.

#include "Support/TestCameras.h"

#include <Brannick/GAutoChangeColorTechnique.h>

#include <gtest/gtest.h>

#include <cmath>

namespace kbe::test {
namespace {

TEST(CursorColourTest, TheBlendRuleFollowsItsTable)
{
    struct Case
    {
        const char* what;
        CVec3<float> scene, cursor;
        float alpha;
        CVec4<float> expected;
    };
    // The offsets decide the branch. At most 0.02 from 0.5 per channel counts as mid-grey and
    // gives black, while 0.045 in red falls through to inversion, 1 - 0.5 = 0.5. Channels 0.15
    // apart still invert, as in 1 - 0.1 = 0.9, and 0.5201 - 0.3 = 0.2201 in blue alone is enough
    // to show the cursor.
    const Case cases[] = {
        {"no cursor shows the scene", {0.1f, 0.2f, 0.3f}, {0.1f, 0.2f, 0.3f}, 0.0f, {0.1f, 0.2f, 0.3f, 1}},
        {"mid-grey cursor on its own colour is black", {0.5f, 0.5f, 0.5f}, {0.52f, 0.48f, 0.5f}, 1, {0, 0, 0, 1}},
        {"alike colours invert the scene", {0.1f, 0.2f, 0.3f}, {0.25f, 0.35f, 0.45f}, 1, {0.9f, 0.8f, 0.7f, 1}},
        {"0.22 apart in one channel shows the cursor",
         {0.1f, 0.2f, 0.3f},
         {0.1f, 0.2f, 0.5201f},
         1,
         {0.1f, 0.2f, 0.5201f, 1}},
        {"far apart shows the cursor", {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f}, 0.5f, {1, 1, 0, 1}},
        {"grey just past 0.04 inverts", {0.5f, 0.5f, 0.5f}, {0.545f, 0.5f, 0.5f}, 1, {0.5f, 0.5f, 0.5f, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CVec4<float> got = CAutoChangeColorTechnique::BlendedColor(c.scene, c.cursor, c.alpha);
        EXPECT_NEAR(got.x, c.expected.x, 1e-5f);
        EXPECT_NEAR(got.y, c.expected.y, 1e-5f);
        EXPECT_NEAR(got.z, c.expected.z, 1e-5f);
        // The result is opaque whatever the cursor's alpha was; the rows with 0 and 0.5 pin that,
        // so the comparison is exact.
        EXPECT_EQ(got.w, 1.0f);
    }
}

// An anchor outside the depth range moves along the view direction to halfway between near
// (1) and far (100); inside it stays. Both projections.
TEST(CursorColourTest, AnAnchorOutsideTheDepthRangeIsPulledHalfwayBetweenNearAndFar)
{
    for (auto type : {CCamera::CT_PERSPECTIVE, CCamera::CT_ORTHOGRAPHIC}) {
        SCOPED_TRACE(int(type));
        const CRefPtr<CCamera> camera = MakeCamera(type, {0, -5, 0}, {0, 1, 0}, {0, 0, 1}, 1, 1, 100, 1.0, 10);
        CMatrix4f viewInverse = camera->GetViewMatrix();
        ASSERT_TRUE(viewInverse.Invert());
        struct Case
        {
            CVec3<float> anchor, expected;
            bool moved;
        };
        // The camera sits at y = -5 and looks along +y, so the range covers y from -4 to 95 and
        // its middle is -5 + 50.5 = 45.5. Depth 205 lies behind it, 0.5 in front of it and 25
        // inside.
        for (const Case& c : {Case{{1, 200, 2}, {1, 45.5f, 2}, true}, Case{{0.5f, -4.5f, 0}, {0.5f, 45.5f, 0}, true},
                              Case{{1, 20, 2}, {1, 20, 2}, false}}) {
            // The pull rewrites its argument in place, so it works on a copy of the constant case.
            CVec3<float> anchor = c.anchor;
            EXPECT_EQ(CAutoChangeColorTechnique::PullIntoDepthRange(camera->GetViewProjectionMatrix(),
                                                                    camera->GetProjectionMatrix(), viewInverse, anchor),
                      c.moved);
            // Keeping x and z shows that the move runs parallel to the view direction and not
            // along the ray from the eye, which would shift them under perspective.
            EXPECT_NEAR(anchor.x, c.expected.x, 1e-3f);
            EXPECT_NEAR(anchor.y, c.expected.y, 1e-3f);
            EXPECT_NEAR(anchor.z, c.expected.z, 1e-3f);
        }
    }
}

} // namespace
} // namespace kbe::test
