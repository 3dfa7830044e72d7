// Lines against triangles, and the nearest points of two lines.

#include <Lissom/CCurvSurfIntersector.h>

#include <Talvane/CCurve3d.h>

#include <gtest/gtest.h>

namespace kbe {
namespace {

TEST(CurvSurfIntersector, ALineMeetsATriangleInsideOrOnItsEdgesAndNowhereElse)
{
    struct Case
    {
        CVec3<double> start, end;
        bool hits;
        double parameter;
    };
    // A right triangle in the plane z = 0 whose long edge is x + y = 4: (2, 2) lies on that edge
    // and (3, 3) beyond it.
    const CVec3<double> a(0, 0, 0), b(4, 0, 0), c(0, 4, 0);
    const CCurvSurfIntersector intersector;
    // The parameter counts in lengths of end - start. The first line drops from z = 2 to 1 and
    // meets the plane at 2, past its end, which shows that the line is unbounded.
    for (const Case& k : {Case{{1, 1, 2}, {1, 1, 1}, true, 2.0}, Case{{1, 1, -1}, {1, 1, 1}, true, 0.5},
                          Case{{2, 2, 1}, {2, 2, -1}, true, 0.5}, Case{{3, 3, 1}, {3, 3, -1}, false, 0.0},
                          Case{{-0.1, 1, 1}, {-0.1, 1, -1}, false, 0.0}, Case{{0, 0, 1}, {1, 0, 1}, false, 0.0}}) {
        double parameter = -7.0;
        EXPECT_EQ(intersector.Intersect_Beeline_Triangle(CLine3d(k.start, k.end), a, b, c, parameter), k.hits)
            << k.start.x << " " << k.start.y << " " << k.start.z;
        if (k.hits) {
            EXPECT_NEAR(parameter, k.parameter, 1e-12);
        }
    }
    double parameter = 0.0;
    // The third corner lies on the line through a and b, so the determinant is 0.
    EXPECT_FALSE(intersector.Intersect_Beeline_Triangle(CLine3d({1, 1, 1}, {1, 1, -1}), a, b, {8, 0, 0}, parameter))
        << "a triangle of no area";
}

TEST(Line3d, TheNearestPointsOfTwoLinesComeWithTheirParameters)
{
    const CLine3d x({0, 0, 0}, {2, 0, 0});
    double s = 0.0, t = 0.0;
    // The nearest points are (1, 0, 0) and (1, 0, 3), halfway along each line.
    EXPECT_NEAR(x.CalNearestDist(CLine3d({1, -1, 3}, {1, 1, 3}), s, t), 3.0, 1e-12);
    EXPECT_NEAR(s, 0.5, 1e-12);
    EXPECT_NEAR(t, 0.5, 1e-12);
    EXPECT_NEAR(x.CalNearestDist(CLine3d({5, 2, 0}, {7, 2, 0}), s, t), 2.0, 1e-12) << "parallel";
    // Parallel lines have no single nearest pair, so the returned parameters are checked by the
    // distance between their points.
    EXPECT_NEAR((x.StartPoint() + x.Direction() * s - CVec3<double>(5, 2, 0) - CVec3<double>(2, 0, 0) * t).Length(),
                2.0, 1e-12);
}

} // namespace
} // namespace kbe
