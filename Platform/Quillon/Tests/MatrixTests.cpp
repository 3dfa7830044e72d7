/*
 * Checks the 3x3 and 4x4 matrices, which treat points as row vectors: the translation sits in the
 * last row and a product applies its left factor first. The tests build matrices from
 * translations, scales and rotations, combine them and compare transformed points with hand-worked
 * results. Inversion has a contract of its own: it reports failure and leaves the matrix as it was
 * when there is no usable inverse. Integer-valued cases are compared exactly, the others mostly
 * within a tolerance.
 */
#include <Quillon/CMatrix3.h>
#include <Quillon/CMatrix4.h>

#include "MathMatchers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace kbe {
namespace {

constexpr float c_halfPi = std::numbers::pi_v<float> / 2;
// An absolute limit for a single element, suited to values near 1; larger values or longer
// calculations need a wider one.
constexpr float c_tol = 1e-6f;

TEST(QuillonCMatrix4Test, DefaultIsIdentityAndElementsAreRowMajorInMemory)
{
    CMatrix4f m;
    EXPECT_TRUE(m.IsIdentity(0.0f));
    // Element (row, column) is stored at row * 4 + column, so (3, 0) is index 12 and (1, 2) is
    // index 6. The z translation at (3, 2) is therefore index 14.
    m(3, 0) = 7.0f;
    m(1, 2) = 5.0f;
    EXPECT_EQ(m[12], 7.0f);
    EXPECT_EQ(m.m[6], 5.0f);
    EXPECT_EQ(CMatrix4f::MakeTranslation({1, 2, 3}).GetTranslation(), CVec3f(1, 2, 3));
    EXPECT_EQ(CMatrix4f::MakeTranslation({1, 2, 3}).m[14], 3.0f);
}

TEST(QuillonCMatrix4Test, ProductAppliesTheLeftMatrixFirst)
{
    const CMatrix4f translate = CMatrix4f::MakeTranslation({1, 0, 0});
    const CMatrix4f rotate = CMatrix4f::MakeRotation({0, 0, 1}, c_halfPi);
    const CVec3f p(1, 0, 0);

    // Translate to (2, 0, 0), then turn a quarter about z: (0, 2, 0).
    EXPECT_THAT((translate * rotate).TransformPoint(p), VecNear(CVec3f(0, 2, 0), c_tol));
    // The combined translation is where the origin ends up: moved to (1, 0, 0), then turned to (0,
    // 1, 0).
    EXPECT_THAT((translate * rotate).GetTranslation(), VecNear(CVec3f(0, 1, 0), c_tol));
    // Turn to (0, 1, 0), then translate: (1, 1, 0).
    EXPECT_THAT((rotate * translate).TransformPoint(p), VecNear(CVec3f(1, 1, 0), c_tol));
    EXPECT_EQ((rotate * translate).GetTranslation(), CVec3f(1, 0, 0));

    CMatrix4f inPlace = translate;
    // The product needs the old elements of the left matrix until the end, so writing results
    // straight over them would give a different answer here.
    inPlace *= rotate;
    EXPECT_EQ(inPlace, translate * rotate);
}

TEST(QuillonCMatrix4Test, ProductIsThePlainRowByColumnProduct)
{
    CMatrix4d a, b;
    for (int i = 0; i < 16; ++i) {
        // Small whole numbers keep the sums exact in double, so the comparison needs no tolerance
        // even if the terms are added in another order.
        a.m[i] = i + 1;
        b.m[i] = (i % 5) - 2;
    }
    const CMatrix4d c = a * b;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a(i, k) * b(k, j);
            EXPECT_EQ(c(i, j), sum) << i << "," << j;
        }
    // Row 0 of a is (1, 2, 3, 4); column 0 of b is (-2, 2, 1, 0): 1*-2 + 2*2 + 3*1 + 4*0 = 5.
    EXPECT_EQ(c(0, 0), 5.0);
}

TEST(QuillonCMatrix4Test, InverseOfScaleThenTranslate)
{
    const CMatrix4f m = CMatrix4f::MakeScale({2, 4, 8}) * CMatrix4f::MakeTranslation({1, 2, 3});
    CMatrix4f inverse = m;
    EXPECT_TRUE(inverse.Invert());
    // The inverse undoes the translation first and the scale second, so its last row is (-1/2,
    // -2/4, -3/8). The determinant is 2 * 4 * 8 = 64.
    const CMatrix4f expected(0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 0.125f, 0, -0.5f, -0.5f, -0.375f, 1);
    EXPECT_THAT(inverse, MatrixNear(expected, c_tol));
    EXPECT_EQ(m.Determinant(), 64.0f);

    bool invertible = false;
    EXPECT_THAT(m.GetInverse(&invertible), MatrixNear(expected, c_tol));
    EXPECT_TRUE(invertible);
    EXPECT_THAT(m.Inverse(), MatrixNear(expected, c_tol));
}

TEST(QuillonCMatrix4Test, InverseOfAGeneralProjectiveMatrix)
{
    // The last column is not (0, 0, 0, 1), so an inverse that assumes an affine matrix fails here.
    // Both orders of the product are checked against the identity.
    const CMatrix4d m(2, -1, 0, 0.5, 1, 3, -2, 0, 0, 1, 4, -1, 5, -3, 2, 1);
    bool invertible = false;
    const CMatrix4d inverse = m.GetInverse(&invertible);
    ASSERT_TRUE(invertible);
    EXPECT_THAT(m * inverse, MatrixNear(CMatrix4d(), 1e-12));
    EXPECT_THAT(inverse * m, MatrixNear(CMatrix4d(), 1e-12));
    EXPECT_NEAR(m.Determinant() * inverse.Determinant(), 1.0, 1e-12);
}

TEST(QuillonCMatrix4Test, SingularMatrixIsLeftUnchanged)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A scale of 0 along y flattens space, so the determinant is 0 although the translation is
    // ordinary.
    const CMatrix4f flat = CMatrix4f::MakeScale({1, 0, 1}) * CMatrix4f::MakeTranslation({4, 5, 6});
    CMatrix4f withNaN;
    withNaN(2, 1) = nan;
    // The determinant is about 1e-39, below the normal range of float. Such a matrix must be
    // refused like one with determinant 0.
    CMatrix4f tiny = CMatrix4f::MakeScale({1e-13f, 1e-13f, 1e-13f});
    for (const CMatrix4f& singular : {flat, CMatrix4f::MakeScale({0, 0, 0}), tiny}) {
        CMatrix4f m = singular;
        EXPECT_FALSE(m.Invert());
        EXPECT_EQ(m, singular);
        bool invertible = true;
        EXPECT_EQ(singular.GetInverse(&invertible), singular);
        EXPECT_FALSE(invertible);
    }
    // NaN never equals itself, so this case cannot share the whole-matrix comparison in the loop.
    // It checks the NaN element and one ordinary element instead.
    CMatrix4f m = withNaN;
    EXPECT_FALSE(m.Invert());
    EXPECT_TRUE(std::isnan(m(2, 1)));
    EXPECT_EQ(m(0, 0), 1.0f);
}

TEST(QuillonCMatrix4Test, TransformPointDividesByW)
{
    // w = -z: a perspective-like matrix.
    CMatrix4f m;
    m(2, 3) = -1;
    m(3, 3) = 0;
    m.SetTranslation({0, 0, 1});
    const CVec3f p(2, 4, -2);
    // With the row vector (2, 4, -2, 1), z becomes -2 + 1 = -1 and w becomes 2, so the point is
    // (2, 4, -1) / 2. A direction takes neither the translation nor the division and stays (2, 4,
    // -2).
    EXPECT_EQ(m.TransformPoint(p), CVec3f(1, 2, -0.5f));
    EXPECT_EQ(m.Transform(CVec4f(p, 1)), CVec4f(2, 4, -1, 2));
    EXPECT_EQ(m.TransformVector(p), CVec3f(2, 4, -2));
}

struct RotationCase
{
    CVec3f axis;
    CVec3f from;
    CVec3f to; // after +90°
};

TEST(QuillonCMatrix4Test, PositiveRotationIsCounterClockwiseLookingDownTheAxis)
{
    // For the axis (1, 1, 1) the part along the axis is 1/3 in each component. The quarter turn
    // adds (0, 0.577, -0.577), the unit axis cross x, which gives (0.333, 0.911, -0.244).
    const RotationCase cases[] = {
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},   {{0, 0, 5}, {0, 1, 0}, {-1, 0, 0}}, // the axis length does not matter
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},   {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
        {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}}, {{1, 1, 1}, {1, 0, 0}, {0.3333333f, 0.9106836f, -0.2440169f}},
    };
    for (const RotationCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.axis));
        const CMatrix4f m = CMatrix4f::MakeRotation(c.axis, c_halfPi);
        EXPECT_THAT(m.TransformPoint(c.from), VecNear(c.to, c_tol));
        EXPECT_THAT(m.TransformVector(c.from), VecNear(c.to, c_tol));
        // A determinant of 1 shows that the matrix neither scales nor mirrors, even for axes that
        // are not unit length.
        EXPECT_NEAR(m.Determinant(), 1.0f, c_tol);
    }
}

TEST(QuillonCMatrix4Test, NearlyAxisAlignedDirectionRotatesAboutTheAxisExactly)
{
    const float angle = 0.7f;
    // A slope of 1e-4 off the axis is snapped to it, which keeps the zeros and ones of the matrix
    // exact. The comparison has no tolerance for that reason.
    EXPECT_EQ(CMatrix4f::MakeRotation({1e-4f, 0, 1}, angle), CMatrix4f::MakeRotation({0, 0, 1}, angle));
    EXPECT_EQ(CMatrix4f::MakeRotation({0, -3, 2e-4f}, angle), CMatrix4f::MakeRotation({0, -1, 0}, angle));
    // The negative axis is the positive one turned by 2π − angle.
    EXPECT_THAT(CMatrix4f::MakeRotation({0, -1, 0}, angle),
                MatrixNear(CMatrix4f::MakeRotation({0, 1, 0}, 2 * std::numbers::pi_v<float> - angle), c_tol));
    // Farther off the axis the direction is used as it is.
    EXPECT_NE(CMatrix4f::MakeRotation({1e-3f, 0, 1}, angle), CMatrix4f::MakeRotation({0, 0, 1}, angle));
    // A zero axis has no direction to normalise and gives the identity.
    EXPECT_TRUE(CMatrix4f::MakeRotation({0, 0, 0}, angle).IsIdentity(0.0f));
}

TEST(QuillonCMatrix4Test, RotationAboutAnAxisThroughAPointKeepsThePointFixed)
{
    CMatrix4f m = CMatrix4f::MakeTranslation({10, 20, 30});
    // The old translation must be replaced, not combined. A half turn about the vertical line
    // through (1, 0, 0) takes the origin to (2, 0, 0), and points on that line stay where they
    // are.
    m.SetRotationAboutAxis(std::numbers::pi_v<float>, {1, 0, 0}, {0, 0, 1});
    EXPECT_THAT(m.TransformPoint({0, 0, 0}), VecNear(CVec3f(2, 0, 0), c_tol));
    EXPECT_THAT(m.TransformPoint({1, 0, 7}), VecNear(CVec3f(1, 0, 7), c_tol));

    const CVec3d pivot(1, 2, 3), direction(0, 2, 0);
    const CMatrix4d r = CMatrix4d::MakeRotationAboutAxis(std::numbers::pi / 2, pivot, direction);
    EXPECT_THAT(r.TransformPoint(pivot), VecNear(pivot, 1e-12));
    // (2, 2, 3) is one unit along +x from the pivot; about +y, +x turns to −z.
    EXPECT_THAT(r.TransformPoint({2, 2, 3}), VecNear(CVec3d(1, 2, 2), 1e-12));
    // Same as: move the pivot to the origin, rotate, move back.
    EXPECT_THAT(
        r,
        MatrixNear(CMatrix4d::MakeTranslation(-pivot) * CMatrix4d::MakeRotation(direction, std::numbers::pi / 2) *
                       CMatrix4d::MakeTranslation(pivot),
                   1e-12));
}

TEST(QuillonCMatrix4Test, IsIdentityWithinTolerance)
{
    CMatrix4f m;
    m(1, 3) = 1e-8f;
    // The default tolerance lies between the two values tried here: 1e-8 passes and 1e-3 does not.
    EXPECT_TRUE(m.IsIdentity());
    EXPECT_FALSE(m.IsIdentity(0.0f));
    m(1, 3) = 1e-3f;
    EXPECT_FALSE(m.IsIdentity());
    EXPECT_TRUE(m.IsIdentity(1e-2f));
    m(1, 3) = std::numeric_limits<float>::quiet_NaN();
    // A comparison with NaN is false, so a test written as "difference greater than tolerance"
    // would let it through.
    EXPECT_FALSE(m.IsIdentity(1.0f));
}

TEST(QuillonCMatrix4Test, TransposeAndConversion)
{
    CMatrix4f m;
    for (int i = 0; i < 16; ++i)
        m.m[i] = float(i);
    const CMatrix4f t = m.Transposed();
    EXPECT_EQ(t(0, 3), 12.0f);
    EXPECT_EQ(t(3, 0), 3.0f);
    EXPECT_EQ(t.Transposed(), m);

    // Widening a float to double is exact, so the double holds the rounded float 0.1f and not 0.1,
    // and converting back restores the same matrix.
    m.m[5] = 0.1f;
    const CMatrix4d d(m);
    EXPECT_EQ(d.m[5], double(0.1f));
    EXPECT_EQ(CMatrix4f(d), m);
}

TEST(QuillonCMatrix3Test, InverseTransformAndUpperPartOfAMatrix4)
{
    const CMatrix4f m4 = CMatrix4f::MakeRotation({1, 2, 3}, 0.9f) * CMatrix4f::MakeScale({2, 3, 4}) *
        CMatrix4f::MakeTranslation({5, 6, 7});
    const CMatrix3f m3 = m4.GetUpper3x3();
    const CVec3f v(0.5f, -1, 2);
    EXPECT_THAT(m3.Transform(v), VecNear(m4.TransformVector(v), c_tol));
    // The rotation contributes 1 and the scale 2 * 3 * 4, so the determinant is 24. The tolerance
    // is wider because the value is larger.
    EXPECT_NEAR(m3.Determinant(), 24.0f, 1e-4f);

    bool invertible = false;
    const CMatrix3f inverse = m3.GetInverse(&invertible);
    EXPECT_TRUE(invertible);
    EXPECT_THAT(m3 * inverse, MatrixNear(CMatrix3f(), c_tol));
    // Without a projective part, the upper 3x3 of the inverse depends only on the upper 3x3 of the
    // matrix, so both routes must agree.
    EXPECT_THAT(inverse, MatrixNear(m4.GetInverse().GetUpper3x3(), c_tol));
    EXPECT_THAT(CMatrix4f(m3).TransformPoint(v), VecNear(m3.Transform(v), c_tol));

    CMatrix3f singular = CMatrix3f::MakeScale({1, 1, 0});
    EXPECT_FALSE(singular.Invert());
    EXPECT_EQ(singular, CMatrix3f::MakeScale({1, 1, 0}));
}

} // namespace
} // namespace kbe
