/*
 * Exercises the box types through their public operations, with float, double and int elements in
 * two and three dimensions. One rule runs through the cases: a box whose minimum exceeds its
 * maximum on some axis, beyond a tiny slack, is empty, and growing, measuring, moving or
 * converting it must not turn it into a real box by accident. Rotated corners are compared within
 * a tolerance because sine and cosine round, while the other corners are compared exactly. Each
 * test builds its own boxes, so the order of the tests does not matter.
 */
#include <Quillon/CBox2.h>
#include <Quillon/CBox3.h>

#include "MathMatchers.h"

#include <gtest/gtest.h>

#include <limits>
#include <numbers>

namespace kbe {
namespace {

constexpr float c_inf = std::numeric_limits<float>::infinity();

CBox3f UnitCube()
{
    return CBox3f({0, 0, 0}, {1, 1, 1});
}

TEST(QuillonCBox3Test, DefaultBoxIsEmptyWithInfiniteCorners)
{
    CBox3f box;
    EXPECT_FALSE(box.IsValid());
    EXPECT_TRUE(box.IsEmpty());
    // The corners start inverted, so the first minimum and maximum taken with a finite point
    // replace both.
    EXPECT_EQ(box.Min, CVec3f(c_inf, c_inf, c_inf));
    EXPECT_EQ(box.Max, CVec3f(-c_inf, -c_inf, -c_inf));

    CBox2i pixels;
    EXPECT_TRUE(pixels.IsEmpty());
    // An int has no infinity, so the extremes of its range play that part.
    EXPECT_EQ(pixels.Min, CVec2i(std::numeric_limits<int>::max(), std::numeric_limits<int>::max()));
    EXPECT_EQ(pixels.Max, CVec2i(std::numeric_limits<int>::lowest(), std::numeric_limits<int>::lowest()));

    box = UnitCube();
    box.Reset();
    EXPECT_TRUE(box.IsEmpty());
}

TEST(QuillonCBox3Test, ValidWhenMaxPlusOneEMinus12ReachesMinInDouble)
{
    struct Case
    {
        float max; // on y; min is 0 there
        // The slack decides the close cases: -9e-13 + 1e-12 is still above 0, but -1.1e-12 + 1e-12
        // is below it.
        bool valid;
    } const cases[] = {{1.0f, true},    {0.0f, true},       {-1e-13f, true},
                       {-9e-13f, true}, {-1.1e-12f, false}, {-1e-6f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.max);
        EXPECT_EQ(CBox3f({0, 0, 0}, {1, c.max, 1}).IsValid(), c.valid);
        EXPECT_EQ(CBox2d({0, 0}, {1, double(c.max)}).IsValid(), c.valid);
    }
    EXPECT_TRUE(CBox2i({3, 4}, {3, 4}).IsValid());
    EXPECT_FALSE(CBox2i({3, 4}, {2, 5}).IsValid());
}

TEST(QuillonCBox3Test, MergeGrowsAndIgnoresEmptyBoxes)
{
    CBox3f box;
    box.Merge(CVec3f(1, 2, 3));
    EXPECT_TRUE(box.IsValid());
    EXPECT_EQ(box.Min, CVec3f(1, 2, 3));
    EXPECT_EQ(box.Max, CVec3f(1, 2, 3));
    box.Merge(CVec3f(-1, 5, 0));
    EXPECT_EQ(box.Min, CVec3f(-1, 2, 0));
    EXPECT_EQ(box.Max, CVec3f(1, 5, 3));

    const CBox3f before = box;
    box.Merge(CBox3f());
    // Taking this box in axis by axis would raise the maximum to (9, 20, 20), so one bad axis must
    // discard the whole box.
    box.Merge(CBox3f({10, 10, 10}, {9, 20, 20})); // invalid in x
    EXPECT_EQ(box.Min, before.Min);
    EXPECT_EQ(box.Max, before.Max);

    box.Merge(CBox3f({0, 0, -4}, {7, 1, 1}));
    EXPECT_EQ(box.Min, CVec3f(-1, 0, -4));
    EXPECT_EQ(box.Max, CVec3f(7, 5, 3));

    CBox3f empty;
    empty.Merge(UnitCube());
    EXPECT_EQ(empty.Min, UnitCube().Min);
    EXPECT_EQ(empty.Max, UnitCube().Max);
}

TEST(QuillonCBox3Test, CornerBitsChooseTheMaximumOfXYZ)
{
    const CBox3f box({0, 0, 0}, {1, 2, 3});
    // Index 5 has bits 0 and 2 set, so it takes the maximum in x and z and gives (1, 0, 3).
    const CVec3f expected[8] = {{0, 0, 0}, {1, 0, 0}, {0, 2, 0}, {1, 2, 0}, {0, 0, 3}, {1, 0, 3}, {0, 2, 3}, {1, 2, 3}};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(box.GetCorner(i), expected[i]) << i;
    const CBox2i pixels({10, 20}, {30, 40});
    EXPECT_EQ(pixels.GetCorner(1), CVec2i(30, 20));
    EXPECT_EQ(pixels.GetCorner(2), CVec2i(10, 40));
}

TEST(QuillonCBox3Test, MeasuresOfValidAndEmptyBoxes)
{
    const CBox3d box({1, 2, 3}, {3, 6, 7});
    EXPECT_EQ(box.GetCenter(), CVec3d(2, 4, 5));
    EXPECT_EQ(box.GetSize(), CVec3d(2, 4, 4));
    EXPECT_EQ(box.GetExtent(), CVec3d(2, 4, 4));
    EXPECT_EQ(box.GetHalfSize(), CVec3d(1, 2, 2));
    // The radius is the length of the half size: √(1 + 4 + 4) = 3, exact in double.
    EXPECT_EQ(box.GetRadius(), 3.0);

    const CBox3d empty;
    // Averaging infinite corners of opposite sign would give NaN, so the zero centre needs its own
    // path for empty boxes.
    EXPECT_EQ(empty.GetCenter(), CVec3d());
    EXPECT_EQ(empty.GetSize(), CVec3d());
    EXPECT_EQ(empty.GetRadius(), 0.0);
    EXPECT_EQ(CBox2i().GetSize(), CVec2i()); // no overflow of max − lowest
    EXPECT_EQ(CBox2i({10, 20}, {30, 50}).GetSize(), CVec2i(20, 30));
}

TEST(QuillonCBox3Test, ContainmentAndOverlapIncludeTheBoundary)
{
    const CBox3f cube = UnitCube();
    EXPECT_TRUE(cube.Contains(CVec3f(0.5f, 0.5f, 0.5f)));
    EXPECT_TRUE(cube.Contains(CVec3f(1, 0, 1)));
    EXPECT_FALSE(cube.Contains(CVec3f(1.001f, 0.5f, 0.5f)));
    EXPECT_FALSE(CBox3f().Contains(CVec3f()));

    EXPECT_TRUE(cube.Contains(CBox3f({0.2f, 0, 0}, {1, 0.5f, 1})));
    EXPECT_FALSE(cube.Contains(CBox3f({0.2f, 0, 0}, {1.5f, 0.5f, 1})));
    EXPECT_FALSE(cube.Contains(CBox3f()));

    EXPECT_TRUE(cube.Intersects(CBox3f({1, 1, 1}, {2, 2, 2}))); // touching at a corner
    // This slab passes right through the cube, yet neither box has a corner inside the other, so a
    // test of corners alone would miss the overlap.
    EXPECT_TRUE(cube.Intersects(CBox3f({-1, 0.5f, -1}, {2, 0.6f, 2})));
    EXPECT_FALSE(cube.Intersects(CBox3f({1.1f, 0, 0}, {2, 1, 1})));
    EXPECT_FALSE(cube.Intersects(CBox3f()));
    EXPECT_FALSE(CBox3f().Intersects(cube));
}

TEST(QuillonCBox3Test, ExpandGrowsValidBoxesOnly)
{
    CBox3f box = UnitCube();
    // The margin applies to both sides, so each edge grows from 1 to 2.
    box.Expand(0.5f);
    EXPECT_EQ(box.Min, CVec3f(-0.5f, -0.5f, -0.5f));
    EXPECT_EQ(box.Max, CVec3f(1.5f, 1.5f, 1.5f));
    CBox3f empty;
    empty.Expand(1e30f);
    EXPECT_TRUE(empty.IsEmpty());
}

TEST(QuillonCBox3Test, TransformedEnclosesTheMovedCorners)
{
    const CBox3f box({0, 0, 0}, {1, 2, 3});
    // The turn applies first, then the shift: corner (1, 2, 3) goes to (-2, 1, 3) and then (8, 1,
    // 3). In the opposite order x would span -2 to 0.
    const CBox3f turned = box.Transformed(CMatrix4f::MakeRotation({0, 0, 1}, std::numbers::pi_v<float> / 2) *
                                          CMatrix4f::MakeTranslation({10, 0, 0}));
    EXPECT_THAT(turned.Min, VecNear(CVec3f(8, 0, 0), 1e-5f));
    EXPECT_THAT(turned.Max, VecNear(CVec3f(10, 1, 3), 1e-5f));

    // A rotation by 45° about z widens the box to the rotated corners' hull.
    const CBox3f diamond = UnitCube().Transformed(CMatrix4f::MakeRotation({0, 0, 1}, std::numbers::pi_v<float> / 4));
    // Corner (0, 1) turns to about (-0.707, 0.707) and (1, 1) to (0, 1.414), which set the minimum
    // in x and the maximum in y.
    EXPECT_THAT(diamond.Min, VecNear(CVec3f(-0.7071068f, 0, 0), 1e-6f));
    EXPECT_THAT(diamond.Max, VecNear(CVec3f(0.7071068f, 1.4142135f, 1), 1e-6f));

    const CBox3f empty = CBox3f().Transformed(CMatrix4f::MakeTranslation({1, 2, 3}));
    EXPECT_TRUE(empty.IsEmpty());
    // Infinite corners multiplied by the zeros of the matrix would become NaN, so this exact check
    // shows that the empty box skips the arithmetic.
    EXPECT_EQ(empty.Min, CVec3f(c_inf, c_inf, c_inf));
}

TEST(QuillonCBox3Test, ConversionKeepsEmptinessAcrossElementTypes)
{
    const CBox3d precise({0.1, 0.2, 0.3}, {1.1, 1.2, 1.3});
    const CBox3f narrow(precise);
    EXPECT_EQ(narrow.Min, CVec3f(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(narrow.Max, CVec3f(1.1f, 1.2f, 1.3f));
    // Widening float to double is exact, so equality holds here without a tolerance.
    EXPECT_EQ(CBox3d(narrow).Min, CVec3d(narrow.Min));

    EXPECT_TRUE(CBox3f(CBox3d()).IsEmpty());
    EXPECT_EQ(CBox3f(CBox3d()).Min.x, c_inf);
    const CBox2i pixels{CBox2f()}; // infinite corners are not converted to int
    EXPECT_TRUE(pixels.IsEmpty());
    EXPECT_EQ(pixels.Min.x, std::numeric_limits<int>::max());
    // Conversion to int drops the fraction, so 3.5 becomes 3 and 4.5 becomes 4.
    EXPECT_EQ(CBox2i(CBox2f({1.5f, 2.5f}, {3.5f, 4.5f})).Max, CVec2i(3, 4));
}

} // namespace
} // namespace kbe
