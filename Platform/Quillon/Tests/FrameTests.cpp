/*
 * Checks planes, coordinate frames and tilted boxes against results small enough to work out by
 * hand. Each test builds an object from points, axes or plane coefficients, then reads back its
 * fields and asks it for distances, converted coordinates or corners. Exact comparison is used
 * where the arithmetic has no rounding, and a tolerance where square roots or inexact floats
 * enter. Degenerate input, such as points on one line or parallel axes, must give zero vectors and
 * not NaN.
 */
#include <Quillon/CCoord3.h>
#include <Quillon/CMathPlane.h>
#include <Quillon/TiltBox3.h>

#include "MathMatchers.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace kbe {
namespace {

TEST(QuillonCMathPlaneTest, ThreeCounterClockwisePointsGiveTheRightHandNormal)
{
    // The edges from the first point are (2, 0, 0) and (0, 4, 0). Their cross product (0, 0, 8) is
    // scaled to length 1, so distances are true lengths: z = 7 lies 5 above the plane z = 2.
    const CMathPlanef plane(CVec3f(1, 1, 2), CVec3f(3, 1, 2), CVec3f(1, 5, 2));
    EXPECT_EQ(plane.GetPoint(), CVec3f(1, 1, 2));
    EXPECT_EQ(plane.GetNormal(), CVec3f(0, 0, 1));
    EXPECT_EQ(plane.Distance({7, -3, 7}), 5.0f);
    EXPECT_EQ(plane.Distance({0, 0, 0}), -2.0f);
    EXPECT_EQ(plane.Distance({4, 4, 2}), 0.0f);

    // Swapping the last two points reverses the cross product, so the order of the points decides
    // which side counts as positive.
    const CMathPlanef flipped(CVec3f(1, 1, 2), CVec3f(1, 5, 2), CVec3f(3, 1, 2));
    EXPECT_EQ(flipped.GetNormal(), CVec3f(0, 0, -1));

    // Parallel edges have a zero cross product. The normal must stay zero, since dividing by its
    // length would give NaN.
    const CMathPlaned onALine(CVec3d(0, 0, 0), CVec3d(1, 1, 1), CVec3d(2, 2, 2));
    EXPECT_EQ(onALine.GetNormal(), CVec3d());
}

TEST(QuillonCMathPlaneTest, PointAndNormalAreKeptAsGiven)
{
    CMathPlaned plane(CVec3d(0, 0, 1), CVec3d(0, 0, 2));
    EXPECT_EQ(plane.normal, CVec3d(0, 0, 2));
    EXPECT_EQ(plane.Distance({5, 5, 3}), 4.0); // not divided by the normal's length
    // Normalize returns the length it divided out. Before it, the distance is (3 - 1) * 2 = 4;
    // after it, the true distance 2.
    EXPECT_EQ(plane.Normalize(), 2.0);
    EXPECT_EQ(plane.Distance({5, 5, 3}), 2.0);

    const CMathPlanef byDefault;
    EXPECT_EQ(byDefault.point, CVec3f());
    EXPECT_EQ(byDefault.normal, CVec3f(0, 0, 1));
}

TEST(QuillonCMathPlaneTest, EquationFormRoundTrips)
{
    // 2z − 6 = 0 is the plane z = 3.
    const CMathPlaned plane(0, 0, 2, -6);
    // The point is the one nearest the origin, -d * n / |n|²: 6 * (0, 0, 2) / 4 = (0, 0, 3). The
    // normal keeps its length 2, so the distance at z = 5 is 2 * 5 - 6 = 4.
    EXPECT_EQ(plane.point, CVec3d(0, 0, 3));
    EXPECT_EQ(plane.Distance({1, 1, 5}), 4.0);
    EXPECT_EQ(plane.ToVec4(), CVec4d(0, 0, 2, -6));

    const CMathPlaned tilted(CVec4d(1, 1, 0, -2));
    EXPECT_THAT(tilted.point, VecNear(CVec3d(1, 1, 0), 1e-15));
    EXPECT_THAT(tilted.ToVec4(), VecNear(CVec4d(1, 1, 0, -2), 1e-15));

    const CMathPlanef fromDouble(tilted);
    EXPECT_EQ(fromDouble.normal, CVec3f(1, 1, 0));
    // A zero normal describes no plane; the point falls back to the origin, where the formula
    // would divide by zero.
    EXPECT_EQ(CMathPlanef(0, 0, 0, 5).point, CVec3f());
}

TEST(QuillonCCoord3Test, FrameIsOrthonormalisedFromXAndApproximateY)
{
    struct Case
    {
        CVec3d x, approximateY, expectedX, expectedY, expectedZ;
    } const cases[] = {
        {{2, 0, 0}, {1, 1, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{0, 3, 0}, {0, 1, 1}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
        {{1, 1, 0},
         {0, 1, 0},
         {0.7071067811865476, 0.7071067811865476, 0},
         {-0.7071067811865476, 0.7071067811865476, 0},
         {0, 0, 1}},
        {{1, 0, 0}, {5, -2, 0}, {1, 0, 0}, {0, -1, 0}, {0, 0, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.x) + " " + testing::PrintToString(c.approximateY));
        // The expected axes follow from z = x cross y and y = z cross x, each at unit length. In
        // the last case (1, 0, 0) cross (5, -2, 0) is (0, 0, -2), so z points down and y becomes
        // (0, -1, 0).
        const CCoord3d frame(CVec3d(1, 2, 3), c.x, c.approximateY);
        EXPECT_EQ(frame.origin, CVec3d(1, 2, 3));
        EXPECT_THAT(frame.xAxis, VecNear(c.expectedX, 1e-15));
        EXPECT_THAT(frame.yAxis, VecNear(c.expectedY, 1e-15));
        EXPECT_THAT(frame.zAxis, VecNear(c.expectedZ, 1e-15));
        EXPECT_NEAR(frame.xAxis.Dot(frame.yAxis), 0.0, 1e-15);
        EXPECT_NEAR(frame.yAxis.Length(), 1.0, 1e-15);
        EXPECT_THAT(frame.xAxis.Cross(frame.yAxis), VecNear(frame.zAxis, 1e-15));
    }

    // Parallel inputs leave the plane of x and y undefined, so both derived axes are zero.
    const CCoord3f degenerate(CVec3f(), CVec3f(1, 0, 0), CVec3f(3, 0, 0));
    EXPECT_EQ(degenerate.zAxis, CVec3f());
    EXPECT_EQ(degenerate.yAxis, CVec3f());
}

TEST(QuillonCCoord3Test, LocalCoordinatesAreOffsetsAlongTheAxes)
{
    const CCoord3d world;
    EXPECT_EQ(world.ToLocal({4, 5, 6}), CVec3d(4, 5, 6));

    const CCoord3d frame(CVec3d(10, 0, 0), CVec3d(0, 1, 0), CVec3d(-1, 0, 0)); // x → y, y → −x
    // The offset from the origin is (0, 2, 3). Its dot products with the axes (0, 1, 0), (-1, 0,
    // 0) and (0, 0, 1) are 2, 0 and 3.
    EXPECT_THAT(frame.ToLocal({10, 2, 3}), VecNear(CVec3d(2, 0, 3), 1e-15));
    EXPECT_THAT(frame.ToWorld({2, 0, 3}), VecNear(CVec3d(10, 2, 3), 1e-15));
    EXPECT_THAT(frame.ToLocalDirection({0, 0, 1}), VecNear(CVec3d(0, 0, 1), 1e-15));

    // These axes are neither unit length nor perpendicular (their dot product is 1.5), so the
    // round trip relies on the constructor's orthonormalisation.
    const CCoord3f tilted(CVec3f(-3, 7, 1), CVec3f(1, 2, 3), CVec3f(-2, 1, 0.5f));
    const CMatrix4f toWorld = tilted.ToMatrix();
    for (const CVec3f& p : {CVec3f(0, 0, 0), CVec3f(1, -2, 5), CVec3f(100, 50, -25)}) {
        SCOPED_TRACE(testing::PrintToString(p));
        EXPECT_THAT(tilted.ToWorld(tilted.ToLocal(p)), VecNear(p, 1e-4f));
        EXPECT_THAT(toWorld.TransformPoint(p), VecNear(tilted.ToWorld(p), 1e-4f));
        EXPECT_THAT(toWorld.GetInverse().TransformPoint(p), VecNear(tilted.ToLocal(p), 1e-4f));
    }
}

TEST(QuillonTiltBox3Test, CornersArePlacedByOriginAndUnnormalisedAxes)
{
    // The local limits count multiples of the axes, whose lengths matter. Bits 0, 1 and 2 of a
    // corner number choose the maximum along x, y and z: corner 2 has z = 1 + 2 * 3 = 7.
    const TiltBox3<double> box({1, 1, 1}, {2, 0, 0}, {0, 0, 3}, {0, -1, 0}, {0, 0, 0}, {1, 2, 4});
    EXPECT_EQ(box.GetCorner(0), CVec3d(1, 1, 1));
    EXPECT_EQ(box.GetCorner(1), CVec3d(3, 1, 1)); // + 1 · x axis
    EXPECT_EQ(box.GetCorner(2), CVec3d(1, 1, 7)); // + 2 · y axis
    EXPECT_EQ(box.GetCorner(4), CVec3d(1, -3, 1)); // + 4 · z axis
    EXPECT_EQ(box.GetCorner(7), CVec3d(3, -3, 7));
    EXPECT_EQ(box.GetCenter(), CVec3d(2, -1, 4));

    // The fields lie in the order origin, x, y, z axis, local minimum, local maximum.
    using Box = TiltBox3<double>;
    static_assert(sizeof(Box) == 18 * sizeof(double));
    EXPECT_EQ(offsetof(Box, xAxis), 3 * sizeof(double));
    EXPECT_EQ(offsetof(Box, zAxis), 9 * sizeof(double));
    EXPECT_EQ(offsetof(Box, localMin), 12 * sizeof(double));
    EXPECT_EQ(offsetof(Box, localMax), 15 * sizeof(double));
}

} // namespace
} // namespace kbe
