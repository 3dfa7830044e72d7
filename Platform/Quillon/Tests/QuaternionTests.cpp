/*
 * Checks quaternion rotations against the matrix rotations and against turns that can be followed
 * by hand. One table of axes and angles feeds the conversions to and from matrices and to angle
 * and axis, so the representations are held to the same direction of turn and the same order of
 * products. The interpolation tests then cover the ends, the middle, the choice of path and inputs
 * that are almost equal or exactly opposite. A quaternion and its negative are the same rotation,
 * so some checks compare rotations and others the stored components.
 */
#include <Quillon/CQuaternion.h>

#include "MathMatchers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <numbers>

namespace kbe {
namespace {

constexpr float c_pi = std::numbers::pi_v<float>;
constexpr float c_tol = 1e-6f;

/// The four components as a vector, w first, for comparisons.
CVec4f Components(const CQuaternionf& q)
{
    return {q.w, q.x, q.y, q.z};
}

/// Angle of the rotation that takes (1, 0, 0) to where q turns it, in the xy plane.
float TurnOfX(const CQuaternionf& q)
{
    // The angle is meaningful only for turns about z, and atan2 reports it between -π and π. A
    // turn of 270° therefore reads as -90°.
    const CVec3f v = q.Rotate({1, 0, 0});
    return std::atan2(v.y, v.x);
}

struct AxisAngle
{
    CVec3f axis;
    float angle;
};

// The axes have various lengths and the angles include 0, exact half turns and values above π,
// where the scalar part cos(angle / 2) is negative.
const AxisAngle c_rotations[] = {
    {{0, 0, 1}, c_pi / 2}, {{1, 0, 0}, 0.3f},        {{0, -2, 0}, 1.1f}, {{1, 2, 3}, 2.5f},
    {{1, 0, 0}, c_pi},     {{0, 1, 0}, c_pi},        {{0, 0, 1}, c_pi},  {{-1, 1, 0.5f}, 3 * c_pi / 2},
    {{3, -1, 2}, 0.0f},    {{0.2f, 0.3f, -1}, 5.9f},
};

TEST(QuillonCQuaternionTest, IsStoredWFirstWithIdentityOneZeroZeroZero)
{
    const CQuaternionf q;
    EXPECT_EQ(Components(q), CVec4f(1, 0, 0, 0));
    // The byte offsets fix the memory layout with w in front, which code that reads the components
    // as a float array depends on.
    EXPECT_EQ(offsetof(CQuaternionf, w), 0u);
    EXPECT_EQ(offsetof(CQuaternionf, z), 3 * sizeof(float));
    EXPECT_EQ(Components(CQuaternionf(0.5f, 0.1f, 0.2f, 0.3f)), CVec4f(0.5f, 0.1f, 0.2f, 0.3f));
}

TEST(QuillonCQuaternionTest, AgreesWithTheMatrixRotation)
{
    for (const AxisAngle& r : c_rotations) {
        SCOPED_TRACE(testing::PrintToString(r.axis) + " " + std::to_string(r.angle));
        // This constructor takes the angle first and normalises the axis; the one with four
        // numbers takes the raw components.
        const CQuaternionf q(r.angle, r.axis);
        const CMatrix4f expected = CMatrix4f::MakeRotation(r.axis, r.angle);
        CMatrix4f fromQuaternion;
        q.ToRotationMatrix(fromQuaternion);
        EXPECT_THAT(fromQuaternion, MatrixNear(expected, 2e-6f));
        CMatrix3f upper;
        q.ToRotationMatrix(upper);
        EXPECT_THAT(upper, MatrixNear(expected.GetUpper3x3(), 2e-6f));

        const CVec3f v(0.3f, -1.5f, 2);
        EXPECT_THAT(q.Rotate(v), VecNear(expected.TransformVector(v), 1e-5f));
    }
    EXPECT_THAT(CQuaternionf(c_pi / 2, {0, 0, 1}).Rotate({1, 0, 0}), VecNear(CVec3f(0, 1, 0), c_tol));
}

TEST(QuillonCQuaternionTest, FromRotationMatrixRecoversTheRotation)
{
    // The 180° turns exercise every branch of the extraction.
    for (const AxisAngle& r : c_rotations) {
        SCOPED_TRACE(testing::PrintToString(r.axis) + " " + std::to_string(r.angle));
        const CQuaternionf q(r.angle, r.axis);
        CQuaternionf back;
        // In a half turn w is cos 90°, nearly 0, so the extraction cannot divide by it and must
        // start from the largest of x, y and z. The half turns about the three axes make each of
        // these largest in turn.
        back.FromRotationMatrix(CMatrix4f::MakeRotation(r.axis, r.angle));
        EXPECT_NEAR(std::abs(back.Dot(q)), 1.0f, 2e-6f); // q and −q are the same rotation
        CQuaternionf viaMatrix3;
        viaMatrix3.FromRotationMatrix(CMatrix3f::MakeRotation(r.axis, r.angle));
        // A tolerance of zero demands equal components, sign included, from the 3x3 and 4x4
        // overloads.
        EXPECT_THAT(Components(viaMatrix3), VecNear(Components(back), 0.0f));
    }
}

TEST(QuillonCQuaternionTest, ProductAppliesTheLeftRotationFirstLikeMatrices)
{
    const CQuaternionf a(0.7f, {1, 2, 0}), b(-1.3f, {0, 1, 1});
    CMatrix4f product;
    (a * b).ToRotationMatrix(product);
    // The usual quaternion product applies its right factor first. This one follows the matrices,
    // so swapping the operands would reverse the order of the turns.
    EXPECT_THAT(
        product,
        MatrixNear(CMatrix4f::MakeRotation({1, 2, 0}, 0.7f) * CMatrix4f::MakeRotation({0, 1, 1}, -1.3f), 2e-6f));
    const CVec3f v(1, -2, 0.5f);
    EXPECT_THAT((a * b).Rotate(v), VecNear(b.Rotate(a.Rotate(v)), 1e-5f));

    // A quarter turn about x, then about z: y goes to z, z stays.
    const CQuaternionf aboutX(c_pi / 2, {1, 0, 0}), aboutZ(c_pi / 2, {0, 0, 1});
    EXPECT_THAT((aboutX * aboutZ).Rotate({0, 1, 0}), VecNear(CVec3f(0, 0, 1), c_tol));
    // In the other order the turn about z takes y to -x, which the turn about x then leaves alone.
    EXPECT_THAT((aboutZ * aboutX).Rotate({0, 1, 0}), VecNear(CVec3f(-1, 0, 0), c_tol));
}

TEST(QuillonCQuaternionTest, ToAngleAxisRoundTrips)
{
    for (const AxisAngle& r : c_rotations) {
        // A zero angle loses the axis, so there is nothing to compare with; the identity is
        // checked separately below.
        if (r.angle == 0.0f)
            continue;
        SCOPED_TRACE(testing::PrintToString(r.axis) + " " + std::to_string(r.angle));
        float angle = -1;
        CVec3f axis;
        CQuaternionf(r.angle, r.axis).ToAngleAxis(angle, axis);
        // Angles above π must come back as they were: 5.9 stays 5.9 about the same axis and does
        // not become 2π - 5.9 about the opposite one.
        EXPECT_NEAR(angle, r.angle, 2e-6f);
        EXPECT_THAT(axis, VecNear(r.axis.Normalized(), 2e-6f));
    }
    float angle = -1;
    CVec3f axis;
    CQuaternionf().ToAngleAxis(angle, axis);
    EXPECT_EQ(angle, 0.0f);
    EXPECT_EQ(axis, CVec3f(1, 0, 0));
    CQuaternionf(1.0f, CVec3f()).ToAngleAxis(angle, axis); // a zero axis gives no rotation
    EXPECT_EQ(angle, 0.0f);
    // Any length: the same rotation read from a scaled quaternion.
    const CQuaternionf q(1.2f, {0, 1, 0});
    // Scaling by 3 leaves the ratio of the vector part to w unchanged, which is enough to find the
    // angle; taking the arc cosine of an unscaled w would fail.
    CQuaternionf(q.w * 3, q.x * 3, q.y * 3, q.z * 3).ToAngleAxis(angle, axis);
    EXPECT_NEAR(angle, 1.2f, c_tol);
    EXPECT_THAT(axis, VecNear(CVec3f(0, 1, 0), c_tol));
}

TEST(QuillonCQuaternionTest, InterpolationIsExactAtBothEnds)
{
    const CQuaternionf from(0.4f, {1, 0, 0}), to(2.0f, {0, 1, 1});
    // Negating all four components keeps the rotation but makes the dot product with the start
    // negative, which is what triggers the shortest-path flip.
    const CQuaternionf opposite(-to.w, -to.x, -to.y, -to.z);
    for (bool shortest : {false, true}) {
        SCOPED_TRACE(shortest);
        // The ends are compared without tolerance, so blending and rounding must not disturb the
        // given quaternions at t = 0 and t = 1.
        EXPECT_EQ(Components(CQuaternionf::Slerp(0.0f, from, to, shortest)), Components(from));
        EXPECT_EQ(Components(CQuaternionf::Slerp(1.0f, from, to, shortest)), Components(to));
        EXPECT_EQ(Components(CQuaternionf::nlerp(0.0f, from, to, shortest)), Components(from));
        EXPECT_EQ(Components(CQuaternionf::nlerp(1.0f, from, to, shortest)), Components(to));
    }
    // Taking the shortest path toward −to ends on to, the same rotation as −to.
    EXPECT_EQ(Components(CQuaternionf::Slerp(1.0f, from, opposite, true)), Components(to));
    EXPECT_EQ(Components(CQuaternionf::nlerp(1.0f, from, opposite, true)), Components(to));
    EXPECT_EQ(Components(CQuaternionf::Slerp(1.0f, from, opposite, false)), Components(opposite));
}

TEST(QuillonCQuaternionTest, HalfWayToAQuarterTurnIsAnEighthTurn)
{
    const CQuaternionf identity, quarter(c_pi / 2, {0, 0, 1});
    for (auto interpolate : {&CQuaternionf::Slerp, &CQuaternionf::nlerp}) {
        const CQuaternionf half = interpolate(0.5f, identity, quarter, true);
        // By symmetry both methods meet the true middle at t = 0.5, even though they run at
        // different speeds elsewhere.
        EXPECT_NEAR(TurnOfX(half), c_pi / 4, c_tol);
        EXPECT_NEAR(half.Dot(half), 1.0f, c_tol);
    }
    // Slerp turns at constant speed; nlerp does not.
    EXPECT_NEAR(TurnOfX(CQuaternionf::Slerp(0.25f, identity, quarter)), c_pi / 8, c_tol);
    // At t = 0.25 nlerp blends w to 0.927 and z to 0.177. That is a turn of 2 * atan(0.177 /
    // 0.927), about 0.377, against π/8 = 0.393.
    EXPECT_GT(std::abs(TurnOfX(CQuaternionf::nlerp(0.25f, identity, quarter)) - c_pi / 8), 0.01f);
}

TEST(QuillonCQuaternionTest, ShortestPathFlagChoosesTheWayRound)
{
    // −quarter is the same quarter turn, stored on the far side.
    const CQuaternionf identity, quarter(c_pi / 2, {0, 0, 1});
    // Its w is about -0.707, so the dot product with the identity is negative. With the flag set
    // the interpolation flips the sign and takes the 90° way.
    const CQuaternionf farQuarter(-quarter.w, -quarter.x, -quarter.y, -quarter.z);
    for (auto interpolate : {&CQuaternionf::Slerp, &CQuaternionf::nlerp}) {
        EXPECT_NEAR(TurnOfX(interpolate(0.5f, identity, farQuarter, true)), c_pi / 4, c_tol);
        // The long way: three quarters backward, half of it is −135°.
        EXPECT_NEAR(TurnOfX(interpolate(0.5f, identity, farQuarter, false)), -3 * c_pi / 4, 1e-5f);
    }
}

TEST(QuillonCQuaternionTest, DegenerateInterpolationsStayUnitRotations)
{
    const CQuaternionf from(0.5f, {1, 1, 0});
    // The angle between the two is so small that its sine is almost 0, and the plain slerp formula
    // would divide by it.
    const CQuaternionf nearby(0.5f + 1e-6f, {1, 1, 0});
    const CQuaternionf slerped = CQuaternionf::Slerp(0.5f, from, nearby);
    EXPECT_NEAR(slerped.Dot(slerped), 1.0f, c_tol);
    EXPECT_NEAR(slerped.Dot(from), 1.0f, c_tol);

    const CQuaternionf opposite(-from.w, -from.x, -from.y, -from.z);
    for (float t : {0.25f, 0.5f, 0.75f}) {
        SCOPED_TRACE(t);
        const CQuaternionf longWay = CQuaternionf::Slerp(t, from, opposite);
        EXPECT_NEAR(longWay.Dot(longWay), 1.0f, c_tol);
        // Opposite quaternions are half a circle apart and leave the plane of the arc undefined.
        // Whatever plane is picked, the dot product with the start must follow cos(π * t), for
        // example 0 at t = 0.5.
        EXPECT_NEAR(longWay.Dot(from), std::cos(c_pi * t), c_tol);
        // With the flag set the opposite end is flipped onto the start, so there is no distance
        // left to cover.
        EXPECT_THAT(Components(CQuaternionf::Slerp(t, from, opposite, true)), VecNear(Components(from), 1e-7f));
    }
    // Opposite inputs meet at zero half way: nlerp answers the shared rotation.
    EXPECT_EQ(Components(CQuaternionf::nlerp(0.5f, from, opposite)), Components(from));
}

TEST(QuillonCQuaternionTest, NormalizeConjugateAndInverse)
{
    CQuaternionf q(2, 0, 0, 0);
    EXPECT_EQ(q.Normalize(), 2.0f);
    EXPECT_EQ(Components(q), CVec4f(1, 0, 0, 0));
    CQuaternionf zero(0, 0, 0, 0);
    // A zero quaternion has no direction to keep. Normalize returns the old length 0 and sets the
    // identity, so the result is still a valid rotation.
    EXPECT_EQ(zero.Normalize(), 0.0f);
    EXPECT_EQ(Components(zero), CVec4f(1, 0, 0, 0));

    const CQuaternionf r(1.1f, {1, -1, 2});
    EXPECT_EQ(Components(r.Conjugate()), CVec4f(r.w, -r.x, -r.y, -r.z));
    EXPECT_THAT(Components(r * r.Inverse()), VecNear(CVec4f(1, 0, 0, 0), c_tol));
    // With length 2 the conjugate alone is no inverse: the product of the two would have length 4.
    // The round trip must bring the vector back without any scale left over.
    const CQuaternionf scaled(r.w * 2, r.x * 2, r.y * 2, r.z * 2);
    EXPECT_THAT(scaled.Rotate(scaled.Inverse().Rotate({1, 2, 3})), VecNear(CVec3f(1, 2, 3), 1e-5f));
}

} // namespace
} // namespace kbe
