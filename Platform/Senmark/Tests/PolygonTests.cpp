// Polygons: loops built from points or curves, closed or not, and their points in order.

#include <Senmark/CPolygon.h>

#include <Orvell/CErrorException.h>

#include <gtest/gtest.h>

#include <numbers>
#include <vector>

namespace kbe {
namespace {

constexpr double c_pi = std::numbers::pi;

TEST(PolygonLoops, AClosedPointListGivesOneLoopOfItsEdges)
{
    const CRefPtr<CPolygon> box = new CPolygon({{0, 0}, {2, 0}, {2, 1}, {0, 1}, {0, 0}});
    ASSERT_EQ(box->GetLoopCount(), 1);
    ASSERT_EQ(box->GetLoops()[0].size(), 4u);
    // Tolerance 0 passes only if each edge ends exactly on the next one's start.
    EXPECT_TRUE(box->IsClosed(0.0));
    const auto points = box->GetLoopPoints(0.1, 0.1);
    // Each straight edge gives only its start, so four edges give four points.
    EXPECT_EQ(points[0], (std::vector<CVec2<double>>{{0, 0}, {2, 0}, {2, 1}, {0, 1}}));
}

TEST(PolygonLoops, CurveLoopsRunTheirWayAndAGapIsSeen)
{
    const CRefPtr<CPolygon> polygon = new CPolygon;
    const int outline = polygon->AddLoop();
    polygon->AddCurve(new CLine2d({-1, 0}, {1, 0}, {0, 2}), outline, false);
    // The upper half circle from (1, 0) back to (-1, 0), given the other way round.
    polygon->AddCurve(new CArc2d({0, 0}, 1.0, c_pi, 0.0), outline, true);
    EXPECT_TRUE(polygon->IsClosed(1e-12));
    const auto points = polygon->GetLoopPoints(0.01, 0.2);
    ASSERT_GT(points[0].size(), 4u);
    EXPECT_EQ(points[0][0], CVec2<double>(-1, 0));
    // The line contributes (-1, 0) alone; (1, 0) is the reversed arc's first point.
    EXPECT_EQ(points[0][1], CVec2<double>(1, 0));
    EXPECT_GT(points[0][2].y, 0.0) << "the arc follows, counter-clockwise";

    const int hole = polygon->AddLoop();
    EXPECT_FALSE(polygon->IsClosed(1e-12)) << "an empty loop";
    // The line ends at (0.1, 0.2), 0.1 from its start at (0, 0.2), far beyond the tolerance.
    polygon->AddCurve(new CLine2d({0, 0.2}, {1, 0}, {0, 0.1}), hole, false);
    EXPECT_FALSE(polygon->IsClosed(1e-12)) << "a loop that does not come back";
}

TEST(PolygonLoops, BadInputIsRefused)
{
    // The closing point is dropped first, which leaves two corners, one too few.
    EXPECT_THROW(CPolygon({{0, 0}, {1, 0}, {0, 0}}), CErrorException);
    const CRefPtr<CPolygon> polygon = new CPolygon;
    // No loop exists yet, so even index 0 is out of range.
    EXPECT_THROW(polygon->AddCurve(new CLine2d({0, 0}, {1, 0}, {0, 1}), 0, false), CErrorException);
    polygon->AddLoop();
    // Loop 0 exists by now, so the null curve alone is the reason for the throw.
    EXPECT_THROW(polygon->AddCurve(nullptr, 0, false), CErrorException);
    EXPECT_FALSE(CRefPtr<CPolygon>(new CPolygon)->IsClosed(1.0));
}

} // namespace
} // namespace kbe
