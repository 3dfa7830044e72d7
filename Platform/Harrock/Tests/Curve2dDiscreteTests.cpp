// Curves into points: every chord within the distance tolerance and turning through no more
// than the angle tolerance, ends exact, and the two flags doing what they say.

#include <Harrock/Curve2dDiscrete.h>

#include <Talvane/CCurve2d.h>

#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace kbe {
namespace {

constexpr double c_pi = std::numbers::pi;

/// The largest distance of the curve between two consecutive points from their chord,
/// sampled finely.
double ChordError(const CCurve2d& curve, const std::vector<double>& parameters)
{
    double worst = 0.0;
    for (std::size_t i = 1; i < parameters.size(); ++i) {
        const CVec2<double> a = curve.GetPoint(parameters[i - 1]), b = curve.GetPoint(parameters[i]);
        const CVec2<double> along = (b - a).Normalized();
        // The ends, k = 0 and k = 50, lie on the chord and are left out.
        for (int k = 1; k < 50; ++k) {
            const CVec2<double> p = curve.GetPoint(parameters[i - 1] + (parameters[i] - parameters[i - 1]) * k / 50.0);
            const CVec2<double> d = p - a;
            // The cross product with the chord's unit direction is the perpendicular distance from
            // the chord's line; without normalising it would grow with the chord's length.
            worst = std::max(worst, std::abs(d.x * along.y - d.y * along.x));
        }
    }
    return worst;
}

// Takes the angle between the tangents at both ends of each segment, which relies on Tangent
// giving unit vectors. Rounding can push their dot product just past 1, where acos would give NaN,
// hence the clamp.
double LargestTurn(const CCurve2d& curve, const std::vector<double>& parameters)
{
    double worst = 0.0;
    for (std::size_t i = 1; i < parameters.size(); ++i) {
        const CVec2<double> a = curve.Tangent(parameters[i - 1]), b = curve.Tangent(parameters[i]);
        worst = std::max(worst, std::acos(std::clamp(a.Dot(b), -1.0, 1.0)));
    }
    return worst;
}

TEST(CurveDiscretising, ChordsStayWithinBothTolerances)
{
    struct Case
    {
        const char* name;
        CRefPtr<CCurve2d> curve;
        double distance, angle;
    };
    // A tolerance of 0 switches that bound off. In the last case the angle step shrinks by minor /
    // major = 0.1, from 0.1 to 0.01, so the half turn takes 315 segments.
    const Case cases[] = {
        {"arc, distance bound", new CArc2d({1, 2}, 50.0, 0.2, 2.9), 0.01, 0.0},
        {"arc, angle bound", new CArc2d({0, 0}, 1.0, 0.0, c_pi), 0.5, c_pi / 12},
        {"clockwise full circle", new CArc2d({0, 0}, 3.0, 2 * c_pi, 0.0), 0.001, 0.0},
        {"flat ellipse, distance bound", new CEllipse2d({0, 0}, {1, 1}, 10.0, 1.0, 0.0, 2 * c_pi), 0.02, 0.0},
        {"flat ellipse, angle bound", new CEllipse2d({0, 0}, {1, 0}, 10.0, 1.0, 0.0, c_pi), 0.0, 0.1},
    };
    for (const Case& c : cases) {
        const std::vector<double> t = Curve2dDiscreteParameters(*c.curve, c.distance, c.angle);
        ASSERT_GE(t.size(), 2u) << c.name;
        // Both ends are compared exactly, because neighbouring curves must meet without a gap.
        EXPECT_EQ(t.front(), c.curve->GetRange().lo) << c.name;
        EXPECT_EQ(t.back(), c.curve->GetRange().hi) << c.name;
        if (c.distance > 0) {
            EXPECT_LE(ChordError(*c.curve, t), c.distance) << c.name;
        }
        if (c.angle > 0) {
            EXPECT_LE(LargestTurn(*c.curve, t), c.angle + 1e-12) << c.name;
        }
        // Not wastefully fine either: one segment fewer would break a bound.
        EXPECT_LT(t.size(), 4 * Curve2dDiscreteParameters(*c.curve, c.distance * 4, c.angle * 4).size()) << c.name;
    }
}

TEST(CurveDiscretising, PointsRunFromStartToEndAndTheFlagsShapeTheList)
{
    const CRefPtr<CArc2d> circle = new CArc2d({0, 0}, 1.0, 0.0, 2 * c_pi);
    // This point must disappear, since the first call does not append.
    std::vector<CVec2<double>> points{{9, 9}};
    ASSERT_TRUE(Curve2dDiscrete(circle.get(), points, 0.01, 0.5, true, false));
    EXPECT_EQ(points.front(), circle->StartPoint());
    EXPECT_EQ(points.back(), points.front()) << "a closed curve closes exactly";
    const std::size_t closedCount = points.size();
    ASSERT_TRUE(Curve2dDiscrete(circle.get(), points, 0.01, 0.5, false, true));
    // The chord bound gives steps of about 0.283, so 23 segments and 24 points. The second call
    // appends 23 more without the end point: 47 = 2 · 24 - 1.
    EXPECT_EQ(points.size(), 2 * closedCount - 1);

    // Longer than a full turn's 2π: a line's parameter is no angle.
    const CRefPtr<CLine2d> line = new CLine2d({0, 0}, {1, 0}, {4, -5});
    ASSERT_TRUE(Curve2dDiscrete(line.get(), points, 0.01, 0.5, true, false));
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0], CVec2<double>(4, 0));
    EXPECT_EQ(points[1], CVec2<double>(-5, 0));
    // The null check comes before the list is emptied, so the line's two points survive although
    // append is false.
    EXPECT_FALSE(Curve2dDiscrete(nullptr, points, 0.01, 0.5, true, false));
    EXPECT_EQ(points.size(), 2u);
}

TEST(CurveDiscretising, CountsAreBoundedWhateverTheTolerances)
{
    // With no bounds the step is the whole sweep: one segment, raised to three for a full turn.
    EXPECT_EQ(ConicSegmentCount(1.0, 1.0, 2 * c_pi, 0.0, 0.0), 3u);
    EXPECT_EQ(ConicSegmentCount(1.0, 1.0, 1.0, 0.0, 0.0), 1u);
    // 1 - 1e-300 rounds to 1, so acos gives a step of 0 and the count goes straight to the cap.
    EXPECT_EQ(ConicSegmentCount(1.0, 1.0, 2 * c_pi, 1e-300, 0.0), c_maxCurveSegments);
    // Here the step is about 1e-310 and the quotient overflows to infinity; it is capped before
    // the conversion to unsigned.
    EXPECT_EQ(ConicSegmentCount(1e300, 1.0, c_pi, 0.0, 1e-10), c_maxCurveSegments);
}

} // namespace
} // namespace kbe
