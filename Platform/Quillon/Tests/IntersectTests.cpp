/*
 * Checks where a ray that starts inside a box leaves it. IntersectInnerRayBox3f returns a face
 * number and writes the exit point: 0, 1 and 2 are the minimum faces of x, y and z, and 3, 4 and 5
 * the maximum faces. A negative number means there is no answer, and then the output point must
 * keep its old value. The tests run tables of cases through this contract, with ties, starts on a
 * face, flat boxes and NaN among them.
 */
#include <Quillon/Intersect.h>

#include "MathMatchers.h"

#include <gtest/gtest.h>

#include <limits>

namespace kbe {
namespace {

struct ExitCase
{
    // The start may also lie on the box surface, and the direction need not have unit length.
    CVec3f inside;
    CVec3f direction;
    int face;
    CVec3f exit;
};

TEST(QuillonIntersectInnerRayBox3fTest, AnswersTheExitFaceAndPoint)
{
    // For direction (0.5, -3, 0.5) from (1, 2, 3), y reaches 0 after 2/3, x reaches 2 after 2 and
    // z reaches 6 after 6. The smallest wins, so the ray leaves through face 1 at x = 1 + 0.5 *
    // 2/3.
    const CBox3f box({0, 0, 0}, {2, 4, 6});
    const ExitCase cases[] = {
        {{1, 2, 3}, {-1, 0, 0}, 0, {0, 2, 3}},
        {{1, 2, 3}, {0, -1, 0}, 1, {1, 0, 3}},
        {{1, 2, 3}, {0, 0, -1}, 2, {1, 2, 0}},
        {{1, 2, 3}, {1, 0, 0}, 3, {2, 2, 3}},
        {{1, 2, 3}, {0, 1, 0}, 4, {1, 4, 3}},
        {{1, 2, 3}, {0, 0, 1}, 5, {1, 2, 6}},
        {{1, 2, 3}, {0.01f, 0, 0}, 3, {2, 2, 3}}, // the length does not matter
        {{1, 2, 3}, {1, 1, 0}, 3, {2, 3, 3}}, // x is reached first
        {{1, 2, 3}, {0.5f, -3, 0.5f}, 1, {1 + 1 / 3.0f, 0, 3 + 1 / 3.0f}},
        {{1, 2, 3}, {1, 2, 3}, 3, {2, 4, 6}}, // through a corner: the lowest axis
        {{2, 2, 3}, {1, 0, 0}, 3, {2, 2, 3}}, // on the face, leaving at once
        {{2, 2, 3}, {-1, 0, 0}, 0, {0, 2, 3}}, // on the face, crossing the box
        {{0, 0, 0}, {-1, -1, -1}, 0, {0, 0, 0}},
    };
    for (const ExitCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.inside) + " along " + testing::PrintToString(c.direction));
        // The starting value lies outside the box, so a call that forgets to write the point fails
        // the checks below.
        CVec3f exit(-9, -9, -9);
        EXPECT_EQ(IntersectInnerRayBox3f(c.inside, c.direction, box, exit), c.face);
        EXPECT_THAT(exit, VecNear(c.exit, 1e-6f));
        // This check has no tolerance: rounding must not push the exit point past a face.
        EXPECT_TRUE(box.Contains(exit));
    }
}

TEST(QuillonIntersectInnerRayBox3fTest, FlatBoxHasFacesAlongItsThinAxis)
{
    // A planar mesh's box: the ray along the normal leaves at once through a z face.
    const CBox3f flat({0, 0, 0}, {1, 1, 0});
    CVec3f exit;
    EXPECT_EQ(IntersectInnerRayBox3f({0.5f, 0.5f, 0}, {0, 0, 1}, flat, exit), 5);
    EXPECT_EQ(exit, CVec3f(0.5f, 0.5f, 0));
    EXPECT_EQ(IntersectInnerRayBox3f({0.5f, 0.5f, 0}, {0, 0, -1}, flat, exit), 2);
}

TEST(QuillonIntersectInnerRayBox3fTest, NoFaceIsNegativeAndLeavesTheExitPointAlone)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const CBox3f box({0, 0, 0}, {1, 1, 1});
    const struct
    {
        const char* what;
        CVec3f inside, direction;
        CBox3f box;
    } cases[] = {
        {"zero direction", {0.5f, 0.5f, 0.5f}, {0, 0, 0}, box}, {"point outside", {1.5f, 0.5f, 0.5f}, {-1, 0, 0}, box},
        {"empty box", {0.5f, 0.5f, 0.5f}, {1, 0, 0}, CBox3f()}, {"NaN direction", {0.5f, 0.5f, 0.5f}, {nan, 1, 0}, box},
        {"NaN point", {nan, 0.5f, 0.5f}, {1, 0, 0}, box},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A value outside the boxes used here, so that any write to the point on failure shows.
        CVec3f exit(7, 8, 9);
        EXPECT_LT(IntersectInnerRayBox3f(c.inside, c.direction, c.box, exit), 0);
        EXPECT_EQ(exit, CVec3f(7, 8, 9));
    }
}

} // namespace
} // namespace kbe
