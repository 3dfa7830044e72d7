/*
 * Exercises the 2, 3 and 4 component vectors through their public operators, with inputs whose
 * results can be worked out by hand. Arithmetic, products and conversions are compared exactly.
 * Normalisation runs through one shared check, instantiated for float and for double, since the
 * length below which a vector becomes zero depends on the element type.
 */
#include <Quillon/CVec2.h>
#include <Quillon/CVec3.h>
#include <Quillon/CVec4.h>

#include "MathMatchers.h"

#include <gtest/gtest.h>

namespace kbe {
namespace {

TEST(QuillonCVecTest, DefaultIsZeroAndIndexReachesEveryField)
{
    CVec4f v;
    EXPECT_EQ(v, CVec4f(0, 0, 0, 0));
    for (int i = 0; i < 4; ++i)
        v[i] = float(i + 1);
    EXPECT_EQ(v, CVec4f(1, 2, 3, 4));
    EXPECT_EQ(CVec4f(CVec3f(1, 2, 3), 4), v);
}

TEST(QuillonCVecTest, ArithmeticIsComponentWise)
{
    const CVec3f a(1, 2, 3), b(4, -5, 6);
    EXPECT_EQ(a + b, CVec3f(5, -3, 9));
    EXPECT_EQ(a - b, CVec3f(-3, 7, -3));
    EXPECT_EQ(-a, CVec3f(-1, -2, -3));
    EXPECT_EQ(a * b, CVec3f(4, -10, 18));
    EXPECT_EQ(a * 2.0f, CVec3f(2, 4, 6));
    EXPECT_EQ(2.0f * a, CVec3f(2, 4, 6));
    EXPECT_EQ(b / 2.0f, CVec3f(2, -2.5f, 3));
    EXPECT_NE(a, b);
    CVec3f c = a;
    // Adding b gives (5, -3, 9), taking a away leaves b itself, and tripling gives (12, -15, 18).
    c += b;
    c -= a;
    c *= 3.0f;
    EXPECT_EQ(c, CVec3f(12, -15, 18));

    EXPECT_EQ(CVec2i(7, 3) - CVec2i(2, 5), CVec2i(5, -2));
    EXPECT_EQ(CVec2i(2, 3).Dot(CVec2i(4, 5)), 23);
}

TEST(QuillonCVecTest, DotCrossLengthDistance)
{
    const CVec3d x(1, 0, 0), y(0, 1, 0);
    EXPECT_EQ(x.Cross(y), CVec3d(0, 0, 1));
    EXPECT_EQ(Cross(y, x), CVec3d(0, 0, -1));
    EXPECT_EQ(CVec3d(1, 2, 3).Cross(CVec3d(4, 5, 6)), CVec3d(-3, 6, -3));
    EXPECT_EQ(Dot(CVec3d(1, 2, 3), CVec3d(4, 5, 6)), 32.0);
    EXPECT_EQ(CVec3d(3, 4, 12).SquaredLength(), 169.0);
    EXPECT_EQ(CVec3d(3, 4, 12).Length(), 13.0);
    EXPECT_EQ(Distance(CVec3d(1, 1, 1), CVec3d(4, 5, 1)), 5.0);
    EXPECT_EQ(CVec2f(3, 4).Length(), 5.0f);
}

TEST(QuillonCVecTest, ConversionBetweenElementTypesIsExplicitAndPerComponent)
{
    const CVec3f f(0.1f, -2.5f, 1e30f);
    const CVec3d d(f);
    // 0.1f widened to double is not the double 0.1, so the expected value has to widen the same
    // float.
    EXPECT_EQ(d, CVec3d(double(0.1f), -2.5, double(1e30f)));
    // Conversion to int cuts towards zero: -2.9 becomes -2, where rounding down would give -3.
    EXPECT_EQ(CVec2i(CVec2f(2.9f, -2.9f)), CVec2i(2, -2));
    static_assert(!std::is_convertible_v<CVec3f, CVec3d>, "conversions must be asked for");
}

struct NormalizeCase
{
    double length; // of a vector along (0.6, 0, 0.8)
    bool becomesZero;
};

template <class T>
void CheckNormalize(const NormalizeCase& c)
{
    SCOPED_TRACE(testing::Message() << "length " << c.length);
    CVec3<T> v = CVec3<T>(T(0.6), T(0), T(0.8)) * T(c.length);
    const T before = v.Length();
    const CVec3<T> copy = v.Normalized();
    // Normalize answers the length from before the change, even when the vector becomes zero.
    EXPECT_EQ(v.Normalize(), before);
    EXPECT_EQ(copy, v);
    if (c.becomesZero)
        EXPECT_EQ(v, CVec3<T>());
    else
        EXPECT_THAT(v, VecNear(CVec3<T>(T(0.6), T(0), T(0.8)), 4 * MathTolerance<T>));
}

TEST(QuillonCVecTest, FloatVectorShorterThanTwoToTheMinus23NormalisesToZero)
{
    // 2^-23 = 1.1920929e-07.
    const NormalizeCase cases[] = {{5.0, false}, {2.4e-7, false}, {1.1e-7, true}, {1e-30, true}, {0.0, true}};
    for (const NormalizeCase& c : cases)
        CheckNormalize<float>(c);
}

TEST(QuillonCVecTest, DoubleVectorShorterThanDoubleEpsilonNormalisesToZero)
{
    // Double epsilon is about 2.22e-16, so 4.5e-16 still normalises while 2.0e-16 does not.
    const NormalizeCase cases[] = {{5.0, false}, {1e-7, false}, {4.5e-16, false}, {2.0e-16, true}, {0.0, true}};
    for (const NormalizeCase& c : cases)
        CheckNormalize<double>(c);
}

TEST(QuillonCVecTest, NormalizeTakesAnExplicitTolerance)
{
    CVec2f v(0.3f, 0.4f);
    // The length 0.5 is below the tolerance 1, so the vector is zeroed, yet 0.5 is still answered.
    EXPECT_EQ(v.Normalize(1.0f), 0.5f);
    EXPECT_EQ(v, CVec2f());
}

} // namespace
} // namespace kbe
