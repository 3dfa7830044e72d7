// Curves less polygons: the outside parts with the exact parameters of the cuts.

#include "TestPolygons.h"

#include <Dunmore/CCurvePolyBoolOperator.h>

#include <Ravelle/CPositionJudge.h>
#include <Senmark/CPolygon.h>

#include <gtest/gtest.h>

#include <numbers>

namespace kbe {
namespace {

constexpr double c_pi = std::numbers::pi;

using test::LWithHole;

std::vector<CRefPtr<CCurve2d>> Subtract(const CCurve2d& curve, const CPolygon* polygon, bool keepOnBoundary = false,
                                        bool splitAtTouches = false)
{
    std::vector<CCurve2d*> raw;
    EXPECT_TRUE(CCurvePolyBoolOperator().Subtract(&curve, polygon, keepOnBoundary, splitAtTouches, raw));
    return {raw.begin(), raw.end()};
}

TEST(CurveSubtract, ALineAcrossThePolygonKeepsItsOutsidePartsAtExactParameters)
{
    const CRefPtr<CPolygon> polygon = LWithHole();
    const CRefPtr<CLine2d> line = new CLine2d({-1, 0.5}, {1, 0}, {0, 5});
    const auto parts = Subtract(*line, polygon.get());
    const CInterval<double> expected[] = {{0, 1}, {1.25, 1.75}, {4, 5}};
    ASSERT_EQ(parts.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(parts[i]->Type(), GT_LINE2D);
        EXPECT_EQ(parts[i]->GetRange(), expected[i]) << i;
        // What an axis grid does with a part: the parameters of its ends on the whole curve.
        EXPECT_EQ(line->GetNearestT(parts[i]->StartPoint(), 1e-6), expected[i].lo) << i;
        EXPECT_EQ(line->GetNearestT(parts[i]->EndPoint(), 1e-6), expected[i].hi) << i;
        EXPECT_NE(CPositionJudge().GetCurvePolygonPosition(parts[i].get(), polygon.get()), PT_INSIDE) << i;
    }
}

TEST(CurveSubtract, AnArcLosesWhatLiesInside)
{
    // Radius 2 about the origin, a quarter turn from +x: inside the L where x < 1 or y < 1.
    const CRefPtr<CArc2d> arc = new CArc2d({0, 0}, 2.0, 0.0, c_pi / 2);
    const auto parts = Subtract(*arc, LWithHole().get());
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_NEAR(parts[0]->GetRange().lo, std::asin(0.5), 1e-15);
    EXPECT_NEAR(parts[0]->GetRange().hi, std::acos(0.5), 1e-15);
    EXPECT_EQ(parts[0]->Type(), GT_ARC2D);
}

TEST(CurveSubtract, UntouchedCurvesComeBackTheSameAndCoveredOnesNotAtAll)
{
    const CRefPtr<CPolygon> polygon = LWithHole();
    const CRefPtr<CArc2d> outside = new CArc2d({5, 5}, 1.0, c_pi, 0.0);
    const auto whole = Subtract(*outside, polygon.get());
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_TRUE(isSameCurve2d(whole[0].get(), outside.get()));
    EXPECT_TRUE(Subtract(*CRefPtr<CLine2d>(new CLine2d({1.5, 0.5}, {1, 0}, {0, 1})), polygon.get()).empty());
    const auto unjudged = Subtract(*outside, nullptr);
    ASSERT_EQ(unjudged.size(), 1u);
    std::vector<CCurve2d*> none;
    EXPECT_FALSE(CCurvePolyBoolOperator().Subtract(nullptr, polygon.get(), false, false, none));
    EXPECT_TRUE(none.empty());
}

TEST(CurveSubtract, BoundaryStretchesAndTouchesFollowTheFlags)
{
    const CRefPtr<CPolygon> polygon = LWithHole();
    // Along y = 1 from x = 0: inside the L's upright, then along its inner edge, then outside.
    const CRefPtr<CLine2d> line = new CLine2d({0, 1}, {1, 0}, {0, 5});
    ASSERT_EQ(Subtract(*line, polygon.get(), false).size(), 1u);
    EXPECT_EQ(Subtract(*line, polygon.get(), false)[0]->GetRange(), CInterval<double>(3, 5));
    const auto withBoundary = Subtract(*line, polygon.get(), true);
    ASSERT_EQ(withBoundary.size(), 1u);
    EXPECT_EQ(withBoundary[0]->GetRange(), CInterval<double>(1, 5));
    EXPECT_EQ(Subtract(*line, polygon.get(), true, true).size(), 2u);
    // Touching the outer corner (3, 0) from outside.
    const CRefPtr<CLine2d> touching = new CLine2d({2, -1}, {1, 1}, {0, 3});
    EXPECT_EQ(Subtract(*touching, polygon.get()).size(), 1u);
    EXPECT_EQ(Subtract(*touching, polygon.get(), false, true).size(), 2u);
}

} // namespace
} // namespace kbe
