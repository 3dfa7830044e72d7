// The interpolating NURBS curve: where its points lie on the parameter, its degree for few
// points, its end tangents and its derivative.

#include <Talvane/CNurbsCurve3d.h>

#include <Orvell/CErrorException.h>
#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <vector>

namespace kbe {
namespace {

// Compares axis by axis, so the tolerance bounds each coordinate and not the distance: two points
// 1e-9 apart on all three axes still pass.
void ExpectNear(const CVec3<double>& actual, const CVec3<double>& expected, double tolerance = 1e-9)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "axis " << i;
}

// The tests take the first n of these, so the order matters: the expected chords and end tangents
// below are worked out from neighbouring entries.
const std::vector<CVec3<double>> c_points = {{0, 0, 0}, {2, 1, 0}, {3, 4, 1}, {1, 6, 2}, {-2, 5, 0}};

TEST(NurbsCurve3d, PointIStandsAtKnotDegreePlusIForBothConstructors)
{
    for (std::size_t n = 1; n <= c_points.size(); ++n) {
        for (const bool tangents : {false, true}) {
            SCOPED_TRACE(testing::Message() << n << " points, " << (tangents ? "with" : "without") << " tangents");
            const CRefPtr<CNurbsCurve3d> curve = tangents ? new CNurbsCurve3d(c_points.data(), n, {1, 0, 0}, {0, 1, 0})
                                                          : new CNurbsCurve3d(c_points.data(), n);
            const int degree = curve->GetDegree();
            // One point gives degree 0 even with tangents. Two points give a line without tangents
            // but a cubic with them, as the tangents add two conditions. From three points on it
            // is cubic either way.
            EXPECT_EQ(degree, n == 1 ? 0 : (n == 2 && !tangents ? 1 : 3));
            const std::vector<double>& knots = curve->GetKnots();
            // An assertion that stops the test, because the highest index read below is degree +
            // n. With five points and degree 3 that is knots[8], which needs nine knots.
            ASSERT_GE(knots.size(), n + std::size_t(degree) + 1);
            for (std::size_t i = 0; i < n; ++i) {
                EXPECT_EQ(knots[std::size_t(degree) + i], double(i));
                ExpectNear(curve->GetPoint(knots[std::size_t(degree) + i]), c_points[i]);
            }
            // The span after the last point is empty: the curve ends there.
            EXPECT_EQ(knots[std::size_t(degree) + n], double(n - 1));
            // Parameters outside 0 to n - 1 are held at the ends: with three points, 8 answers the
            // third point and -3 the first.
            ExpectNear(curve->GetPoint(double(n) + 5), c_points[n - 1]);
            ExpectNear(curve->GetPoint(-3), c_points[0]);
        }
    }
}

TEST(NurbsCurve3d, DerivativeMatchesTheCurve)
{
    const CRefPtr<CNurbsCurve3d> curve = new CNurbsCurve3d(c_points.data(), c_points.size());
    const double h = 1e-6;
    for (const double u : {0.25, 0.5, 1.0, 1.7, 2.5, 3.2, 3.9}) {
        SCOPED_TRACE(u);
        // A central difference, whose error shrinks with h². The samples stay more than h inside 0
        // to 4, so neither side is held at an end, and 1.0 is a knot, where the two sides fall in
        // different spans.
        const CVec3<double> estimate = (curve->GetPoint(u + h) - curve->GetPoint(u - h)) / (2 * h);
        ExpectNear(curve->GetFirstDer(u), estimate, 1e-5);
    }
}

TEST(NurbsCurve3d, EndTangentsSteerTheEnds)
{
    const CRefPtr<CNurbsCurve3d> curve =
        new CNurbsCurve3d(c_points.data(), 3, CVec3<double>(0, 0, 7), CVec3<double>(-1, 0, 0));
    // A tangent's direction, as long as the end chord.
    ExpectNear(curve->GetFirstDer(0), CVec3<double>(0, 0, c_points[1].Distance(c_points[0])));
    // The last chord runs from (2, 1, 0) to (3, 4, 1), so the speed here is √11; at the start it
    // is √5, whatever the length 7 of the tangent passed in.
    ExpectNear(curve->GetFirstDer(2), CVec3<double>(-c_points[2].Distance(c_points[1]), 0, 0));

    // Without tangents two points make the even segment; a cubic through collinear, evenly
    // spaced points is that line too.
    const CRefPtr<CNurbsCurve3d> segment = new CNurbsCurve3d(c_points.data(), 2);
    ExpectNear(segment->GetPoint(0.25), {0.5, 0.25, 0});
    ExpectNear(segment->GetFirstDer(0.25), {2, 1, 0});
    const std::vector<CVec3<double>> line = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    const CRefPtr<CNurbsCurve3d> straight = new CNurbsCurve3d(line.data(), line.size());
    ExpectNear(straight->GetPoint(1.5), {1.5, 0, 0});
    ExpectNear(straight->GetFirstDer(2.75), {1, 0, 0});

    // A single point has no chord to give a tangent its length, so the derivative is zero although
    // tangents are passed.
    const CRefPtr<CNurbsCurve3d> still = new CNurbsCurve3d(c_points.data(), 1, {1, 0, 0}, {1, 0, 0});
    ExpectNear(still->GetFirstDer(0), {0, 0, 0});
}

TEST(NurbsCurve3d, NeedsAPoint)
{
    // Each call breaks one condition alone: no points behind a good pointer, then a null pointer
    // with a count of three.
    EXPECT_THROW(CRefPtr<CNurbsCurve3d>(new CNurbsCurve3d(c_points.data(), 0)), CErrorException);
    EXPECT_THROW(CRefPtr<CNurbsCurve3d>(new CNurbsCurve3d(nullptr, 3)), CErrorException);
}

} // namespace
} // namespace kbe
