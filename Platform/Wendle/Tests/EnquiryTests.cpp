// Distances of points from plane curves and the points where two curves meet.

#include <Wendle/CCurve2dMindist.h>

#include <Harrock/Curve2dDiscrete.h>

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/linestring.hpp>
#include <boost/geometry/geometries/point_xy.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kbe {
namespace {

constexpr double c_pi = std::numbers::pi;

namespace bg = boost::geometry;
using BPoint = bg::model::d2::point_xy<double>;
using BLine = bg::model::linestring<BPoint>;

/// The curve as Boost.Geometry's line string of chords within the tolerance.
BLine Chords(const CCurve2d& curve, double tolerance)
{
    // Chords keep to the curve's range, so Boost.Geometry gives a second opinion on bounded
    // answers that does not use the code under test.
    std::vector<CVec2<double>> points;
    Curve2dDiscrete(&curve, points, tolerance, 0.0, true, false);
    BLine line;
    for (const CVec2<double>& p : points)
        line.emplace_back(p.x, p.y);
    return line;
}

TEST(CurveDistance, BoundedAndUnboundedAgainstClosedForms)
{
    struct Case
    {
        const char* name;
        CRefPtr<CCurve2d> curve;
        bool bounded;
        CVec2<double> point;
        double distance;
    };
    // The expected distances follow by hand. From (7, 4) to the line's end (4, 0) is a 3-4-5
    // triangle, hence 5, while the endless line is 4 away. From (0, -4) the half circle's ends
    // (±1, 0) are √17 away, but the full circle's lowest point (0, -1) only 3.
    const Case cases[] = {
        {"line, beside", new CLine2d({0, 0}, {1, 0}, {0, 4}), true, {2, 3}, 3.0},
        {"line, past its end", new CLine2d({0, 0}, {1, 0}, {0, 4}), true, {7, 4}, 5.0},
        {"line, past its end, unbounded", new CLine2d({0, 0}, {1, 0}, {0, 4}), false, {7, 4}, 4.0},
        {"arc, within its span", new CArc2d({1, 1}, 2.0, 0.0, c_pi), true, {1, 6}, 3.0},
        {"arc, across its gap", new CArc2d({0, 0}, 1.0, 0.0, c_pi), true, {0, -4}, std::sqrt(17.0)},
        {"arc, across its gap, unbounded", new CArc2d({0, 0}, 1.0, 0.0, c_pi), false, {0, -4}, 3.0},
        {"ellipse, off its vertex", new CEllipse2d({0, 0}, {1, 0}, 3.0, 1.0, 0.0, 2 * c_pi), true, {5, 0}, 2.0},
    };
    for (const Case& c : cases) {
        CCurve2dMindist mindist(c.curve.get(), c.bounded);
        mindist.SetQueryPoint(c.point);
        EXPECT_NEAR(mindist.GetDistance(), c.distance, 1e-9) << c.name;
        // Measures again from the reported point, so that a right distance with a wrong nearest
        // point fails.
        EXPECT_NEAR(mindist.GetNearestPoint().Distance(c.point), c.distance, 1e-9) << c.name;
        // The chords know nothing of the carrier beyond the range, so the unbounded cases have no
        // counterpart here. The tolerance matches that of the chords.
        if (c.bounded) {
            EXPECT_NEAR(bg::distance(BPoint(c.point.x, c.point.y), Chords(*c.curve, 1e-7)), c.distance, 1e-7) << c.name;
        }
    }
    // Even after a query, a null curve must leave the distance infinite.
    CCurve2dMindist none(nullptr, true);
    none.SetQueryPoint({0, 0});
    EXPECT_TRUE(std::isinf(none.GetDistance()));
}

TEST(CurveCrossings, MeetingPointsWithTheirParametersOnBothCurves)
{
    struct Case
    {
        const char* name;
        CRefPtr<CCurve2d> a, b;
        // How many distinct points are expected once range clipping and the removal of repeats are
        // done.
        std::size_t count;
        /// Chords inside a circle never reach a line that only touches it.
        bool touchOnly = false;
    };
    const double s = std::sqrt(0.5);
    // The counts cover clipping as well as solving. The overlapping lines span x from 0 to 4 and
    // from 2 to 11, so of their four ends only 2 and 4 lie on both. The circle x² + y² = 4 and the
    // ellipse x²/9 + y² = 1 give x² = 3.375 and y² = 0.625, hence four points, one for each choice
    // of signs.
    const Case cases[] = {
        {"crossing lines", new CLine2d({0, 0}, {1, 0}, {-5, 5}), new CLine2d({1, -1}, {0, 1}, {0, 3}), 1},
        {"lines that would cross beyond a range", new CLine2d({0, 0}, {1, 0}, {-5, 5}),
         new CLine2d({1, 1}, {0, 1}, {0, 3}), 0},
        {"overlapping lines meet at the stretch's ends", new CLine2d({0, 0}, {1, 0}, {0, 4}),
         new CLine2d({2, 0}, {1, 0}, {0, 9}), 2},
        {"line through a circle", new CLine2d({-3, 0.5}, {1, 0}, {0, 6}), new CArc2d({0, 0}, 1.0, 0.0, 2 * c_pi), 2},
        {"line through half of it", new CLine2d({-3, 0.5}, {1, 0}, {0, 6}), new CArc2d({0, 0}, 1.0, c_pi / 2, 0.0), 1},
        {"line touching a circle", new CLine2d({-3, 1}, {1, 0}, {0, 6}), new CArc2d({0, 0}, 1.0, 0.0, 2 * c_pi), 1,
         true},
        {"line through an ellipse", new CLine2d({0, -5}, {s, s}, {0, 20}),
         new CEllipse2d({2, 0}, {0, 1}, 3.0, 1.5, 0.0, 2 * c_pi), 2},
        {"two circles", new CArc2d({0, 0}, 2.0, 0.0, 2 * c_pi), new CArc2d({3, 0}, 2.0, 0.0, 2 * c_pi), 2},
        {"a circle and an ellipse", new CArc2d({0, 0}, 2.0, 0.0, 2 * c_pi),
         new CEllipse2d({0, 0}, {1, 0}, 3.0, 1.0, 0.0, 2 * c_pi), 4},
        {"apart", new CArc2d({0, 0}, 1.0, 0.0, 2 * c_pi), new CArc2d({5, 0}, 1.0, 0.0, 2 * c_pi), 0},
    };
    for (const Case& c : cases) {
        const std::vector<CCurveCrossing> crossings = IntersectCurves2d(*c.a, *c.b, 1e-9);
        EXPECT_EQ(crossings.size(), c.count) << c.name;
        if (!c.touchOnly) {
            // Boost.Geometry confirms only whether the curves meet, not how often.
            EXPECT_EQ(bg::intersects(Chords(*c.a, 1e-7), Chords(*c.b, 1e-7)), c.count > 0) << c.name;
        }
        for (const CCurveCrossing& x : crossings) {
            // Each parameter must lead back to the common point on its own curve, which would
            // catch t1 and t2 being swapped.
            EXPECT_LT(c.a->GetPoint(x.t1).Distance(x.point), 1e-9) << c.name;
            EXPECT_LT(c.b->GetPoint(x.t2).Distance(x.point), 1e-9) << c.name;
        }
    }
}

TEST(CurveCrossings, ALineMeetsACircleAtItsExactParameters)
{
    // At height 0.6 the unit circle has x = ±0.8, and the line starts at x = -5, so its parameters
    // are 4.2 and 5.8.
    const CLine2d line({-5, 0.6}, {1, 0}, {0, 10});
    const CArc2d circle({0, 0}, 1.0, 0.0, 2 * c_pi);
    std::vector<CCurveCrossing> crossings = IntersectCurves2d(line, circle, 1e-12);
    // Stops the test before the indexing below if a crossing is missing.
    ASSERT_EQ(crossings.size(), 2u);
    // The crossings come in no promised order, so they are sorted along the line first.
    std::sort(crossings.begin(), crossings.end(), [](auto& p, auto& q) { return p.t1 < q.t1; });
    // EXPECT_DOUBLE_EQ allows only four units in the last place, far tighter than the 1e-12 passed
    // in, so the solution must be accurate to rounding and not merely within the tolerance.
    EXPECT_DOUBLE_EQ(crossings[0].t1, 5 - 0.8);
    EXPECT_DOUBLE_EQ(crossings[1].t1, 5 + 0.8);
    // The second crossing is (0.8, 0.6), in the first quadrant, where atan2 already gives an angle
    // within the circle's range from 0 to 2π.
    EXPECT_DOUBLE_EQ(crossings[1].t2, std::atan2(0.6, 0.8));
}

} // namespace
} // namespace kbe
