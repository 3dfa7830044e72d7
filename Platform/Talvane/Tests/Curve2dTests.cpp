// Plane curves: the arcs each constructor builds, the way ranges run, nearest parameters,
// tangents, boxes and when two curves count as the same; the plane and sphere surfaces.

#include <Talvane/CCurve2d.h>
#include <Talvane/CSurface3d.h>

#include <Orvell/CErrorException.h>
#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

namespace kbe {
namespace {

constexpr double c_pi = std::numbers::pi;

// The label is printed on failure, which tells the rows of a table apart.
void ExpectPoint(const CVec2<double>& actual, const CVec2<double>& expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-12) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-12) << what;
}

// Start, end and radius alone cannot tell the short way round from the long one, so the middle
// point and the start tangent are checked too. The bulge is the tangent of a quarter of the sweep,
// negative for clockwise arcs.
TEST(ArcConstruction, EachFormGivesTheArcItDescribes)
{
    struct Case
    {
        const char* name;
        std::function<CArc2d()> make;
        CVec2<double> start, mid, end, startVt;
        double radius, bulge;
    };
    // Sine and cosine of 45 degrees, where the middle of a quarter turn on a unit circle lies.
    const double s = std::sqrt(0.5);
    const Case cases[] = {
        {"quarter by bulge, counter-clockwise",
         [] {
             // The sweep is 4 · π/8 = π/2. With a chord of √2 the radius is 1 and the centre (−1,
             // 0).
             return CArc2d({0, 0}, {-1, 1}, std::tan(c_pi / 8));
         },
         {0, 0},
         {-1 + s, s},
         {-1, 1},
         {0, 1},
         1.0,
         std::tan(c_pi / 8)},
        {"half by negative bulge, clockwise",
         [] {
             // A bulge of ±1 is a half turn. Going clockwise from (0, 0) to (2, 0) passes over the
             // top, through (1, 1).
             return CArc2d({0, 0}, {2, 0}, -1.0);
         },
         {0, 0},
         {1, 1},
         {2, 0},
         {0, 1},
         1.0,
         -1.0},
        {"three-quarters by bulge",
         [] {
             // The sweep is 3π/2 about the origin, so the middle lies at angle 3π/4.
             return CArc2d({1, 0}, {0, -1}, std::tan(3 * c_pi / 8));
         },
         {1, 0},
         {-s, s},
         {0, -1},
         {0, 1},
         1.0,
         std::tan(3 * c_pi / 8)},
        {"angles running down are clockwise",
         [] {
             // Here the arguments are centre, radius, first and last angle; the sweep of −π/2
             // gives the bulge tan(−π/8).
             return CArc2d({0, 0}, 2.0, c_pi / 2, 0.0);
         },
         {0, 2},
         {2 * s, 2 * s},
         {2, 0},
         {1, 0},
         2.0,
         std::tan(-c_pi / 8)},
        {"about a centre, counter-clockwise",
         [] {
             // The first point sets the radius of 1, while the second gives only a direction: (1,
             // 5) lies straight above the centre, so the arc ends at (1, 2).
             return CArc2d({1, 1}, {2, 1}, {1, 5}, 1);
         },
         {2, 1},
         {1 + s, 1 + s},
         {1, 2},
         {0, 1},
         1.0,
         std::tan(c_pi / 8)},
        {"about a centre, clockwise the long way",
         [] {
             // The same points as above, but turning clockwise from angle 0 to the top takes
             // −3π/2, with the middle at −3π/4.
             return CArc2d({1, 1}, {2, 1}, {1, 5}, -1);
         },
         {2, 1},
         {1 - s, 1 - s},
         {1, 2},
         {0, -1},
         1.0,
         std::tan(-3 * c_pi / 8)},
    };
    for (const Case& c : cases) {
        const CArc2d arc = c.make();
        EXPECT_EQ(arc.Type(), 2) << c.name;
        ExpectPoint(arc.StartPoint(), c.start, c.name);
        // Half of the range is half of the sweep, because an arc's parameter is its angle.
        ExpectPoint(arc.GetPoint(arc.GetRange().Mid()), c.mid, c.name);
        ExpectPoint(arc.EndPoint(), c.end, c.name);
        ExpectPoint(arc.StartVt(), c.startVt, c.name);
        EXPECT_NEAR(arc.Radius(), c.radius, 1e-12) << c.name;
        EXPECT_NEAR(arc.GetBulge(), c.bulge, 1e-12) << c.name;
    }
}

TEST(ArcConstruction, AboutACentreWithEndInStartsDirectionIsTheFullCircle)
{
    // Both points lie along +x, so the angle between them is 0. That has to be read as a whole
    // turn, not as an empty arc, and the end lands on the start's radius of 3, not at 7.
    const CArc2d arc({0, 0}, {3, 0}, {7, 0}, 1);
    EXPECT_NEAR(arc.GetRange().Length(), 2 * c_pi, 1e-15);
    ExpectPoint(arc.EndPoint(), {3, 0}, "closed");
}

TEST(EllipseGeometry, PointsFollowTheMajorAxisAndTheQuarterTurn)
{
    // The axis vector (0, 2) gives a direction only; the radius of 3 alone sets how far the
    // ellipse reaches, to (1, 5). The second axis is the first turned counter-clockwise, hence (0,
    // 2) at π/2.
    const CEllipse2d ellipse({1, 2}, {0, 2}, 3.0, 1.0, 0.0, 2 * c_pi);
    EXPECT_EQ(ellipse.Type(), GT_ELLIPSE2D);
    ExpectPoint(ellipse.GetPoint(0), {1, 5}, "on the major axis");
    ExpectPoint(ellipse.GetPoint(c_pi / 2), {0, 2}, "a quarter turn on");
    ExpectPoint(ellipse.GetPoint(c_pi), {1, -1}, "half a turn on");
    ExpectPoint(ellipse.StartVt(), {-1, 0}, "start tangent");
    CBox3<double> box;
    ellipse.BoundingBox(box, true);
    // The major axis is upright, so x spans 1 ± 1 and y spans 2 ± 3.
    EXPECT_NEAR(box.Min.x, 0, 1e-12);
    EXPECT_NEAR(box.Max.x, 2, 1e-12);
    EXPECT_NEAR(box.Min.y, -1, 1e-12);
    EXPECT_NEAR(box.Max.y, 5, 1e-12);
}

TEST(NearestParameter, InsideTheRangeAndAtItsEnds)
{
    struct Case
    {
        const char* name;
        CRefPtr<CCurve2d> curve;
        CVec2<double> point;
        double tolerance, t;
    };
    // Line parameters count distance: from (1, 1) along (0, 2), the point (5, 4) gives 3, not 1.5.
    // The tolerance of 0.02 pulls 9.99 onto the end at 10. Angles are matched to the arc's own
    // range, so a point at angle 0 on an arc from 3π/2 to 5π/2 answers 2π.
    const Case cases[] = {
        {"line inside", new CLine2d({1, 1}, {0, 2}, {0, 10}), {5, 4}, 0.0, 3.0},
        {"line before its start", new CLine2d({1, 1}, {0, 1}, {2, 10}), {0, -7}, 0.0, 2.0},
        {"line beyond its end", new CLine2d({1, 1}, {0, 1}, {2, 10}), {0, 70}, 0.0, 10.0},
        {"line running backwards", new CLine2d({0, 0}, {1, 0}, {10, 2}), {-4, 1}, 0.0, 2.0},
        {"line end within tolerance", new CLine2d({0, 0}, {1, 0}, {0, 10}), {9.99, 0.005}, 0.02, 10.0},
        {"arc inside", new CArc2d({0, 0}, 1.0, 0.0, c_pi), {0, 5}, 0.0, c_pi / 2},
        {"arc past its end is the nearer end", new CArc2d({0, 0}, 1.0, 0.0, c_pi / 2), {1, -0.1}, 0.0, 0.0},
        {"arc whose span wraps past 2π", new CArc2d({0, 0}, 1.0, 3 * c_pi / 2, 5 * c_pi / 2), {1, 0}, 0.0, 2 * c_pi},
        {"clockwise arc", new CArc2d({0, 0}, 1.0, c_pi, 0.0), {0, 3}, 0.0, c_pi / 2},
        {"clockwise arc ignores the other side", new CArc2d({0, 0}, 1.0, c_pi, 0.0), {0.2, -3}, 0.0, 0.0},
        {"ellipse vertex", new CEllipse2d({0, 0}, {1, 0}, 4.0, 1.0, 0.0, 2 * c_pi), {0, 3}, 0.0, c_pi / 2},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.curve->GetNearestT(c.point, c.tolerance), c.t, 1e-9) << c.name;
}

// The answer is compared with a dense sampling of the trimmed ellipse, which needs no closed
// formula for the nearest point.
TEST(NearestParameter, EllipseAnswerIsTheClosestOfItsPoints)
{
    const CEllipse2d ellipse({1, -1}, {1, 1}, 5.0, 2.0, 0.3, 4.0);
    // The last point lies close to the centre, where opposite sides of the ellipse are almost
    // equally far and a search could settle on the wrong one.
    for (const CVec2<double>& p : {CVec2<double>(4, 3), CVec2<double>(-3, 0.5), CVec2<double>(1.2, -1.1)}) {
        const double nearest = ellipse.GetPoint(ellipse.GetNearestT(p, 0.0)).Distance(p);
        double sampled = std::numeric_limits<double>::max();
        for (int i = 0; i <= 20000; ++i)
            sampled = std::min(sampled, ellipse.GetPoint(ellipse.GetRange().At(i / 20000.0)).Distance(p));
        EXPECT_LE(nearest, sampled + 1e-9);
        // An answer well below the samples would mean a parameter outside the range. The samples
        // lie at most 3.7 / 20000 · 5 ≈ 0.0009 apart, so 1e-3 leaves room for the gaps between
        // them.
        EXPECT_GT(nearest, sampled - 1e-3);
    }
}

TEST(CurveRange, ArcsKeepAtMostOneTurnAndTangentsFollowTheRunningDirection)
{
    // The sweep of 7π is cut to one turn by moving the end; the start stays at 1.
    const CRefPtr<CArc2d> arc = new CArc2d({0, 0}, 1.0, 1.0, 1.0 + 7 * c_pi);
    EXPECT_NEAR(arc->GetRange().hi, 1.0 + 2 * c_pi, 1e-15);
    // The direction (3, 4) has length 5, so parameter 5 is the point (3, 4). The range then falls
    // to −5, and the tangents point against the direction.
    const CRefPtr<CLine2d> line = new CLine2d({0, 0}, {3, 4}, {5, -5});
    ExpectPoint(line->StartPoint(), {3, 4}, "start");
    ExpectPoint(line->StartVt(), {-0.6, -0.8}, "start tangent");
    ExpectPoint(line->EndVt(), {-0.6, -0.8}, "end tangent");
    EXPECT_THROW(line->SetRange({0, std::numeric_limits<double>::infinity()}), CErrorException);
}

TEST(SameCurve, SameGeometryOverTheSameRangeOnly)
{
    const CRefPtr<CArc2d> arc = new CArc2d({0, 0}, 2.0, 0.0, c_pi);
    const CRefPtr<CCurve2d> copy = arc->Clone();
    EXPECT_TRUE(isSameCurve2d(arc.get(), copy.get()));
    // A half turn by bulge from (2, 0) to (−2, 0) has the same centre, radius and angles as the
    // arc above, so the way it was constructed makes no difference.
    EXPECT_TRUE(isSameCurve2d(arc.get(), CRefPtr<CArc2d>(new CArc2d({2, 0}, {-2, 0}, 1.0)).get()));
    // A trimmed piece is not the whole: treating it so would lose the trim.
    copy->SetRange({0.0, c_pi / 2});
    EXPECT_FALSE(isSameCurve2d(arc.get(), copy.get()));
    // The same points run the other way are a different curve.
    EXPECT_FALSE(isSameCurve2d(arc.get(), CRefPtr<CArc2d>(new CArc2d({0, 0}, 2.0, c_pi, 0.0)).get()));
    // Equal radii make this ellipse trace the very same points, yet it does not count as the arc.
    const CRefPtr<CEllipse2d> circleLike = new CEllipse2d({0, 0}, {1, 0}, 2.0, 2.0, 0.0, c_pi);
    EXPECT_FALSE(isSameCurve2d(arc.get(), circleLike.get()));
    EXPECT_FALSE(isSameCurve2d(arc.get(), nullptr));
    const CRefPtr<CLine2d> line = new CLine2d({0, 0}, {1, 0}, {0, 4});
    // Lines are compared by where they run, not by their parameters: from (2, 0) over −2 to 2 also
    // covers x from 0 to 4. The next line covers it backwards and differs.
    EXPECT_TRUE(isSameCurve2d(line.get(), CRefPtr<CLine2d>(new CLine2d({2, 0}, {2, 0}, {-2, 2})).get()));
    EXPECT_FALSE(isSameCurve2d(line.get(), CRefPtr<CLine2d>(new CLine2d({4, 0}, {-1, 0}, {0, 4})).get()));
}

TEST(CurveLifetime, FreeDestroysOnlyAnUnheldCurve)
{
    // Nothing holds a reference to this curve, so Free must destroy it; a leak checker would show
    // if it did not.
    CCurve2d* loose = new CLine2d({0, 0}, {1, 0}, {0, 1});
    loose->Free();
    const CRefPtr<CCurve2d> held = new CLine2d({0, 0}, {1, 0}, {0, 1});
    held->Free();
    // The count is still 1 after Free, so the reference pointer remains the one that ends the
    // curve's life.
    EXPECT_EQ(held->GetRefCount(), 1);
}

// Each row lacks something the curve is derived from: a direction, finite coordinates, a radius, a
// bend, a chord, a start away from the centre, or a positive second radius.
TEST(CurveInput, BadCurvesAreRefused)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(CLine2d({0, 0}, {0, 0}, {0, 1}), CErrorException);
    EXPECT_THROW(CLine2d({nan, 0}, {1, 0}, {0, 1}), CErrorException);
    EXPECT_THROW(CArc2d({0, 0}, 0.0, 0.0, 1.0), CErrorException);
    EXPECT_THROW(CArc2d({0, 0}, {1, 0}, 0.0), CErrorException);
    EXPECT_THROW(CArc2d({1, 0}, {1, 0}, 0.5), CErrorException);
    EXPECT_THROW(CArc2d({1, 1}, {1, 1}, {2, 2}, 1), CErrorException);
    EXPECT_THROW(CEllipse2d({0, 0}, {1, 0}, 1.0, -1.0, 0.0, 1.0), CErrorException);
}

TEST(PlaneSurface, CornersGoAroundFromTheLowCornerAlongU)
{
    // U has length 2 and V length 3, but the ranges count distance: −2 to 2 from x = 1 gives −1 to
    // 3. The normal is U × V, and x × z is −y.
    CPlane plane;
    plane.SetPos({1, 0, 0});
    plane.SetDirU({2, 0, 0});
    plane.SetDirV({0, 0, 3});
    plane.SetRangeU({-2, 2});
    plane.SetRangeV({-1, 1});
    const auto corners = plane.GetEndpoints();
    EXPECT_EQ(corners[0], CVec3<double>(-1, 0, -1));
    EXPECT_EQ(corners[1], CVec3<double>(3, 0, -1));
    EXPECT_EQ(corners[2], CVec3<double>(3, 0, 1));
    EXPECT_EQ(corners[3], CVec3<double>(-1, 0, 1));
    EXPECT_EQ(plane.GetNormal(), CVec3<double>(0, -1, 0));
}

TEST(SphereSurface, PointsLieOnItAndTheBoxHoldsIt)
{
    const CSphere sphere({1, 2, 3}, 2.0);
    // At v = π/2 the angle u has no effect, leaving z = 3 + 2.
    const CVec3<double> north = sphere.GetPoint(0.3, c_pi / 2);
    EXPECT_NEAR(north.z, 5.0, 1e-12);
    EXPECT_NEAR(sphere.GetPoint(1.0, 0.4).Distance({1, 2, 3}), 2.0, 1e-12);
    CBox3<double> box;
    sphere.BoundingBox(box, true);
    // Exact comparison works because centre plus or minus radius is free of rounding for these
    // numbers.
    EXPECT_EQ(box.Min, CVec3<double>(-1, 0, 1));
    EXPECT_EQ(box.Max, CVec3<double>(3, 4, 5));
    EXPECT_THROW(CSphere({0, 0, 0}, 0.0), CErrorException);
}

} // namespace
} // namespace kbe
