// Points and curves against polygons with holes and curved edges, with Boost.Geometry's
// own test on the polygon's corners as the oracle for points clear of the boundary.

#include "TestPolygons.h"

#include <Ravelle/CPositionJudge.h>

#include <Senmark/CPolygon.h>

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>

#include <gtest/gtest.h>

#include <numbers>

namespace kbe {
namespace {

constexpr double c_pi = std::numbers::pi;

using test::LWithHole;

TEST(PointPosition, InsideOutsideAndOnTheBoundaryOfAnLWithAHole)
{
    const CRefPtr<CPolygon> polygon = LWithHole();
    // With no tolerance given, the judge falls back to its default, so the boundary cases below
    // must hit the edges almost exactly.
    const CPositionJudge judge;
    struct Case
    {
        CVec2<double> point;
        EnPositionType position;
    };
    // (0.5, 0.5) lies in the hole and (2, 2) in the notch of the L, so both are outside for
    // different reasons. The points on the boundary cover outer edges, an edge of the hole and the
    // inward corner (1, 1).
    const Case cases[] = {
        {{2, 0.5}, PT_INSIDE}, {{0.5, 2}, PT_INSIDE},   {{0.5, 0.5}, PT_OUTSIDE}, {{2, 2}, PT_OUTSIDE},
        {{-1, 0}, PT_OUTSIDE}, {{3, 0.5}, PT_ON},       {{1, 2}, PT_ON},          {{0.25, 0.5}, PT_ON},
        {{1, 1}, PT_ON},       {{0.1, 0.1}, PT_INSIDE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(judge.GetPointPolygonPosition(c.point, polygon.get()), c.position) << c.point.x << ", " << c.point.y;

    namespace bg = boost::geometry;
    using BPoint = bg::model::d2::point_xy<double>;
    // The outline is written clockwise and the hole counter-clockwise, each closed, which is
    // Boost's default polygon form; read_wkt does not reorder the points.
    bg::model::polygon<BPoint> oracle;
    bg::read_wkt("POLYGON((0 0,0 3,1 3,1 1,3 1,3 0,0 0),(0.25 0.25,0.75 0.25,0.75 0.75,0.25 0.75,0.25 0.25))", oracle);
    // The grid reaches past the L on every side. Only PT_INSIDE is compared with within, which is
    // false on the boundary, so PT_ON and PT_OUTSIDE both count as not inside.
    for (double x = -0.45; x < 3.5; x += 0.1)
        for (double y = -0.45; y < 3.5; y += 0.1)
            EXPECT_EQ(judge.GetPointPolygonPosition({x, y}, polygon.get()) == PT_INSIDE,
                      bg::within(BPoint(x, y), oracle))
                << x << ", " << y;
}

TEST(PointPosition, CurvedEdgesAreJudgedOnTheCurveNotItsChords)
{
    // The upper half disc of radius 1.
    const CRefPtr<CPolygon> halfDisc = new CPolygon;
    const int loop = halfDisc->AddLoop();
    halfDisc->AddCurve(new CLine2d({-1, 0}, {1, 0}, {0, 2}), loop, false);
    halfDisc->AddCurve(new CArc2d({0, 0}, 1.0, 0.0, c_pi), loop, false);
    const CPositionJudge judge(1e-9);
    EXPECT_EQ(judge.GetPointPolygonPosition({std::cos(1.0), std::sin(1.0)}, halfDisc.get()), PT_ON);
    // This point is 1e-6 inside the arc, a thousand times the tolerance, and about 0.01 above the
    // diameter. Coarse chords would cut it off and call it outside.
    EXPECT_EQ(judge.GetPointPolygonPosition({0.999999 * std::cos(0.01), 0.999999 * std::sin(0.01)}, halfDisc.get()),
              PT_INSIDE);
    EXPECT_EQ(judge.GetPointPolygonPosition({0, 1.000001}, halfDisc.get()), PT_OUTSIDE);
    // The point would be inside the half disc; the null polygon alone makes it outside.
    EXPECT_EQ(judge.GetPointPolygonPosition({0, 0.5}, nullptr), PT_OUTSIDE);
}

TEST(CurvePosition, WhereACurveRunsAgainstThePolygon)
{
    const CRefPtr<CPolygon> polygon = LWithHole();
    const CPositionJudge judge;
    struct Case
    {
        const char* name;
        CRefPtr<CCurve2d> curve;
        EnPositionType position;
    };
    // The touching line passes the corner (3, 0) and is outside on both sides of it. The arc round
    // the hole has radius 0.4, between the hole's corners at about 0.354 from the centre and the
    // nearest outer edges at 0.5, so it meets neither. The last arc starts at (3.3, 0.5) outside
    // and passes the edge x = 3 at (3, 0.8) on its way in.
    const Case cases[] = {
        {"wholly outside", new CLine2d({2, 2}, {1, 0}, {0, 5}), PT_OUTSIDE},
        {"touching a corner from outside", new CLine2d({2, -1}, {1, 1}, {0.0, 3.0}), PT_OUTSIDE},
        {"inside", new CLine2d({1.5, 0.5}, {1, 0}, {0, 1}), PT_INSIDE},
        {"along an edge", new CLine2d({1, 1}, {1, 0}, {0.5, 1.5}), PT_ON},
        {"crossing", new CLine2d({-1, 0.5}, {1, 0}, {0, 5}), PT_CROSS},
        {"an arc round the hole", new CArc2d({0.5, 0.5}, 0.4, 0.0, 2 * c_pi), PT_INSIDE},
        {"an arc through the outline", new CArc2d({3, 0.5}, 0.3, 0.0, c_pi), PT_CROSS},
    };
    for (const Case& c : cases)
        EXPECT_EQ(judge.GetCurvePolygonPosition(c.curve.get(), polygon.get()), c.position) << c.name;
    EXPECT_EQ(judge.GetCurvePolygonPosition(nullptr, polygon.get()), PT_OUTSIDE);
}

TEST(CurvePosition, SplittingKeepsTheExactParametersOfTheCuts)
{
    const CRefPtr<CPolygon> polygon = LWithHole();
    // From (-1, 0.5) rightwards, t = distance: outside, the L, the hole, the L, outside.
    const CRefPtr<CLine2d> line = new CLine2d({-1, 0.5}, {1, 0}, {0, 5});
    const std::vector<CCurvePart> parts = CPositionJudge().SplitCurve(line.get(), polygon.get(), false);
    // The line starts at x = -1, so t = x + 1: the outline at x = 0 and 3 gives 1 and 4, the hole
    // at x = 0.25 and 0.75 gives 1.25 and 1.75. These values are exact in binary, which allows
    // comparing without a tolerance.
    const double cuts[] = {0, 1, 1.25, 1.75, 4, 5};
    const EnPositionType positions[] = {PT_OUTSIDE, PT_INSIDE, PT_OUTSIDE, PT_INSIDE, PT_OUTSIDE};
    ASSERT_EQ(parts.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(parts[i].range.lo, cuts[i]) << i;
        EXPECT_EQ(parts[i].range.hi, cuts[i + 1]) << i;
        EXPECT_EQ(parts[i].position, positions[i]) << i;
    }
    // Run backwards, the parts come in the line's running order.
    line->SetRange({5, 0});
    const std::vector<CCurvePart> back = CPositionJudge().SplitCurve(line.get(), polygon.get(), false);
    ASSERT_EQ(back.size(), 5u);
    // On a reversed range lo is where the part starts, not the smaller number: the first part runs
    // from 5 down to 4.
    EXPECT_EQ(back.front().range.lo, 5.0);
    EXPECT_EQ(back.front().range.hi, 4.0);
}

} // namespace
} // namespace kbe
