// Curves and surfaces: the boxes they report, the frames arcs build, and the input they
// refuse.

#include <Talvane/CCurve3d.h>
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

// Compares corner by corner within a tolerance, since arc boxes come from sines and cosines.
void ExpectBox(const CBox3<double>& box, const CVec3<double>& min, const CVec3<double>& max)
{
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(box.Min[i], min[i], 1e-12) << "axis " << i;
        EXPECT_NEAR(box.Max[i], max[i], 1e-12) << "axis " << i;
    }
}

// The ends alone would not do: at three quarters, the far left at x = −1 is reached only in
// mid-arc, at angle π. The clockwise case checks that extremes are also found for negative angles.
TEST(ArcGeometry, BoxHoldsTheExtremesTheArcPassesThrough)
{
    struct Case
    {
        const char* name;
        double sweep;
        CVec3<double> min, max;
    };
    // Radius 2 about (1, 1, 0) in the xy plane, starting at +x.
    const Case cases[] = {
        {"quarter", c_pi / 2, {1, 1, 0}, {3, 3, 0}},
        {"half", c_pi, {-1, 1, 0}, {3, 3, 0}},
        {"three quarters", 1.5 * c_pi, {-1, -1, 0}, {3, 3, 0}},
        {"clockwise quarter", -c_pi / 2, {1, -1, 0}, {3, 1, 0}},
        {"beyond a turn is a circle", 7.0, {-1, -1, 0}, {3, 3, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CRefPtr<CArc3d> arc = new CArc3d({1, 1, 0}, {0, 0, 1}, {3, 1, 0}, c.sweep);
        CBox3<double> box;
        // Without a reset, this also checks that a new box starts empty. Were it to start at the
        // origin, the quarter's minimum would be (0, 0, 0) instead of (1, 1, 0).
        arc->BoundingBox(box, false);
        ExpectBox(box, c.min, c.max);
    }
}

TEST(ArcGeometry, StartPointOffThePlaneIsMovedIntoIt)
{
    // The height of 7 along the axis is dropped, leaving the start at (0, 5, 0) and a radius of 5.
    // The normal of length 2 must come back as a unit vector.
    const CRefPtr<CArc3d> arc = new CArc3d({0, 0, 0}, {0, 0, 2}, {0, 5, 7}, c_pi);
    EXPECT_DOUBLE_EQ(arc->Radius(), 5.0);
    const CVec3<double> start = arc->GetPoint(0.0), quarter = arc->GetPoint(c_pi / 2);
    EXPECT_NEAR(start.y, 5.0, 1e-12);
    EXPECT_NEAR(start.z, 0.0, 1e-12);
    // Counter-clockwise seen against +z: from +y on to -x.
    EXPECT_NEAR(quarter.x, -5.0, 1e-12);
    EXPECT_EQ(arc->Normal(), CVec3<double>(0, 0, 1));
}

TEST(CircleGeometry, BoxIsTheSquareAroundItInAnyPlane)
{
    // A normal along x makes the box flat in x, and no start point is given: the constructor picks
    // one itself, which must not affect the box.
    const CRefPtr<CCircle3d> circle = new CCircle3d({0, 0, 0}, {1, 0, 0}, 3.0);
    EXPECT_EQ(circle->Type(), GT_CIRCLE3D);
    CBox3<double> box;
    circle->BoundingBox(box, true);
    ExpectBox(box, {0, -3, -3}, {0, 3, 3});
}

TEST(GeometryBoxes, ResetEmptiesTheBoxFirstOtherwiseItGrows)
{
    const CRefPtr<CLine3d> line = new CLine3d({0, 0, 0}, {1, 2, 3});
    // The old box lies apart from the line, so growing it must span both, while a reset must leave
    // no trace of it.
    CBox3<double> box({-5, -5, -5}, {-4, -4, -4});
    line->BoundingBox(box, false);
    ExpectBox(box, {-5, -5, -5}, {1, 2, 3});
    line->BoundingBox(box, true);
    ExpectBox(box, {0, 0, 0}, {1, 2, 3});
}

TEST(PolygonGeometry, NormalFollowsTheOutlinesTurn)
{
    const CRefPtr<CPlanarPolygon3d> ccw = new CPlanarPolygon3d({{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}});
    EXPECT_EQ(ccw->Normal(), CVec3<double>(0, 0, 1));
    // The same square run the other way round, at height 5: the height must not tilt the normal,
    // only the order of the points may flip it.
    const CRefPtr<CPlanarPolygon3d> cw = new CPlanarPolygon3d({{{0, 0, 5}, {0, 1, 5}, {1, 1, 5}, {1, 0, 5}}});
    EXPECT_EQ(cw->Normal(), CVec3<double>(0, 0, -1));
}

// The constructors themselves throw, so no object is ever handed to the reference pointers. Each
// row is meant to pass the checks that come before the one it targets.
TEST(GeometryInput, BadInputIsRefusedWithAnError)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* name;
        std::function<void()> make;
    };
    // The NaN sits in the hole because the outline there is sound and gives a valid normal. The
    // mesh that is a normal short has no indices at all, which is allowed, so only the count of
    // normals can fail.
    const Case cases[] = {
        {"arc with zero normal",
         [] {
             CRefPtr<CArc3d>(new CArc3d({0, 0, 0}, {0, 0, 0}, {1, 0, 0}, 1.0));
         }},
        {"arc starting on its axis",
         [] {
             CRefPtr<CArc3d>(new CArc3d({0, 0, 0}, {0, 0, 1}, {0, 0, 4}, 1.0));
         }},
        {"arc with a sweep of NaN",
         [nan] {
             CRefPtr<CArc3d>(new CArc3d({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, nan));
         }},
        {"circle of radius 0",
         [] {
             CRefPtr<CCircle3d>(new CCircle3d({0, 0, 0}, {0, 0, 1}, 0.0));
         }},
        {"polygon without loops", [] { CRefPtr<CPlanarPolygon3d>(new CPlanarPolygon3d({})); }},
        {"polygon of collinear points",
         [] {
             CRefPtr<CPlanarPolygon3d>(new CPlanarPolygon3d({{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}}));
         }},
        {"polygon with a NaN in a hole",
         [nan] {
             CRefPtr<CPlanarPolygon3d>(
                 new CPlanarPolygon3d({{{0, 0, 0}, {4, 0, 0}, {4, 4, 0}}, {{1, 1, 0}, {nan, 1, 0}, {2, 2, 0}}}));
         }},
        {"mesh with a stray index",
         [] {
             CRefPtr<CTriangleMesh3d>(new CTriangleMesh3d({{0, 0, 0}}, {0, 0, 1}));
         }},
        {"mesh with two indices",
         [] {
             CRefPtr<CTriangleMesh3d>(new CTriangleMesh3d({{0, 0, 0}}, {0, 0}));
         }},
        {"mesh with a normal short",
         [] {
             CRefPtr<CTriangleMesh3d>(new CTriangleMesh3d({{0, 0, 0}, {1, 0, 0}}, {}, {{0, 0, 1}}));
         }},
    };
    for (const Case& c : cases)
        EXPECT_THROW(c.make(), CErrorException) << c.name;
}

// Vertices 0 and 1 belong to both triangles and the other two to one each, which separates summed
// normals from plain face normals.
TEST(MeshGeometry, MissingNormalsAreTheFacesAroundEachVertex)
{
    // Two triangles folded along the x axis, one in the xy plane and one in the xz plane.
    const CRefPtr<CTriangleMesh3d> mesh =
        new CTriangleMesh3d({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 1, 2, 1, 0, 3});
    const std::vector<CVec3<double>>& n = mesh->Normals();
    ASSERT_EQ(n.size(), 4u);
    // The order 0, 1, 2 gives x × y = +z, and the order 1, 0, 3 gives +y.
    EXPECT_EQ(n[2], CVec3<double>(0, 0, 1));
    EXPECT_EQ(n[3], CVec3<double>(0, 1, 0));
    // The two faces have equal areas, so the sum (0, 1, 1) becomes √0.5 in y and z once
    // normalised.
    EXPECT_NEAR(n[0].y, std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(n[0].z, std::sqrt(0.5), 1e-12);
}

} // namespace
} // namespace kbe
