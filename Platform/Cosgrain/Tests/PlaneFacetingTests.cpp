// Faceting of plane curves, polygons with holes and the parametric surfaces.

#include <Cosgrain/CMeshParameter.h>

#include <Senmark/CPolygon.h>

#include <Talvane/CCurve2d.h>
#include <Talvane/CSurface3d.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace kbe {
namespace {

constexpr double c_pi = std::numbers::pi;

using Points = std::vector<CVec3<float>>;

// Sums half the z component of each triangle's cross product, so a triangle counts as positive
// when it runs counterclockwise seen from +z: (0,0), (1,0), (0,1) gives 0.5. The smallest single
// value goes out through the reference; with no indices it stays at 1e300 and the sum is 0.
double SignedAreaXY(const Points& v, const std::vector<int>& indices, double& smallest)
{
    double area = 0.0;
    smallest = 1e300;
    for (std::size_t i = 0; i < indices.size(); i += 3) {
        const CVec3<double> a(v[indices[i]]), b(v[indices[i + 1]]), c(v[indices[i + 2]]);
        const double t = (b - a).Cross(c - a).z / 2.0;
        smallest = std::min(smallest, t);
        area += t;
    }
    return area;
}

// Returns a new polygon that the caller must take into a CRefPtr. Only the outline is reversed;
// the hole runs counterclockwise both times, so the two settings cover a hole that turns with its
// outline and one that turns against it.
CPolygon* LShapeWithSquareHole(bool clockwise)
{
    // The L of area 3 · 3 − 2 · 2 = 5, with a 0.5 × 0.5 hole.
    std::vector<CVec2<double>> outline{{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 3}, {0, 3}};
    if (clockwise)
        std::reverse(outline.begin(), outline.end());
    auto* polygon = new CPolygon(outline);
    const int hole = polygon->AddLoop();
    const CVec2<double> corners[] = {{0.25, 0.25}, {0.75, 0.25}, {0.75, 0.75}, {0.25, 0.75}};
    for (int i = 0; i < 4; ++i) {
        const CVec2<double> a = corners[i], b = corners[(i + 1) % 4];
        // A line's parameter is a length, so the range 0 to 0.5 reaches from one corner to the
        // next. The modulo in b leads the fourth side back to the first corner, which closes the
        // loop.
        polygon->AddCurve(new CLine2d(a, b - a, {0, a.Distance(b)}), hole, false);
    }
    return polygon;
}

TEST(PolygonFaceting, LShapeWithAHoleIsCoveredToItsExactArea)
{
    for (bool clockwise : {false, true}) {
        const CRefPtr<CPolygon> polygon = LShapeWithSquareHole(clockwise);
        const CMeshParameter parameter(0.01, 0.1, DET_CHORD_HEIGHT);
        // One vertex is there beforehand, so indices that wrongly started at 0 would be noticed.
        // Its z of 7 is why the height check below starts at 1.
        Points vertices{{7, 7, 7}};
        std::vector<int> indices;
        ASSERT_TRUE(parameter.PolygonToMesh(polygon.get(), vertices, indices, 0.0));
        double smallest;
        // The total must be 4.75. The sum alone could hide a flipped triangle cancelling an
        // overlap; the check on the smallest area rules that out.
        EXPECT_NEAR(SignedAreaXY(vertices, indices, smallest), 5.0 - 0.25, 1e-6) << clockwise;
        EXPECT_GT(smallest, 0.0) << "every triangle faces +z";
        for (std::size_t i = 1; i < vertices.size(); ++i)
            EXPECT_EQ(vertices[i].z, 0.0f);
        for (int index : indices)
            EXPECT_GE(index, 1) << "indices count from the vertices already there";
    }
}

TEST(PolygonFaceting, ADiscIsCoveredWithinTheChordTolerance)
{
    const CRefPtr<CPolygon> disc = new CPolygon;
    // A single arc of a full turn closes the loop by itself. AddLoop is an argument here, so the
    // loop exists before AddCurve runs.
    disc->AddCurve(new CArc2d({0.5, 0.5}, 0.5, 0.0, 2 * c_pi), disc->AddLoop(), false);
    const double tolerance = 0.01;
    const CMeshParameter parameter(tolerance, 2 * c_pi / 100, DET_CHORD_HEIGHT);
    Points vertices;
    std::vector<int> indices;
    ASSERT_TRUE(parameter.PolygonToMesh(disc.get(), vertices, indices, 0.0));
    double smallest;
    const double area = SignedAreaXY(vertices, indices, smallest);
    // Inscribed: no larger than the disc, no smaller than the disc shrunk by the tolerance.
    EXPECT_LE(area, c_pi * 0.25);
    // Chords that stay within 0.01 of the circle enclose the concentric circle of radius 0.49, so
    // the area lies between about 0.7543 and 0.7854.
    EXPECT_GE(area, c_pi * (0.5 - tolerance) * (0.5 - tolerance));
}

TEST(PolygonFaceting, OpenLoopsAndNullAreRefused)
{
    const CRefPtr<CPolygon> open = new CPolygon;
    // Half a circle from (1, 0) to (-1, 0), with no curve joining its ends.
    open->AddCurve(new CArc2d({0, 0}, 1.0, 0.0, c_pi), open->AddLoop(), false);
    const CMeshParameter parameter(0.01, 0.1, DET_CHORD_HEIGHT);
    Points vertices;
    std::vector<int> indices;
    EXPECT_FALSE(parameter.PolygonToMesh(open.get(), vertices, indices, 0.0));
    EXPECT_FALSE(parameter.PolygonToMesh(nullptr, vertices, indices, 0.0));
    // Checked after both refusals, so neither call may leave partial output behind.
    EXPECT_TRUE(vertices.empty());
    EXPECT_TRUE(indices.empty());
}

TEST(CurveFaceting, PlaneCurvesBecomeAConnectedRunAtTheirHeight)
{
    // The angle falls from π to 0, so the arc starts at (-1, 1), passes over (1, 3) and ends at
    // (3, 1).
    const CRefPtr<CArc2d> arc = new CArc2d({1, 1}, 2.0, c_pi, 0.0);
    const CMeshParameter parameter(0.001, 0.0, DET_CHORD_HEIGHT);
    Points lines;
    ASSERT_TRUE(parameter.Curve2dToLines(arc.get(), lines, 4.0));
    // The list holds two points for each segment, so four points mean at least two segments and
    // the size must be even.
    ASSERT_GE(lines.size(), 4u);
    ASSERT_EQ(lines.size() % 2, 0u);
    EXPECT_EQ(lines.front(), CVec3<float>(-1, 1, 4));
    EXPECT_EQ(lines.back(), CVec3<float>(3, 1, 4));
    // Each segment starts where the one before it ended: point 2 repeats point 1, point 4 repeats
    // point 3. The comparison is exact, so even a rounding gap fails.
    for (std::size_t i = 2; i < lines.size(); i += 2)
        EXPECT_EQ(lines[i], lines[i - 1]);
    for (const CVec3<float>& p : lines) {
        EXPECT_GE(p.y, 1.0f - 1e-6f) << "clockwise from the left over the top";
        EXPECT_EQ(p.z, 4.0f);
    }
    Points same;
    // GetLines is held only to the same number of points as Curve2dToLines, not to their
    // positions.
    ASSERT_TRUE(parameter.GetLines(arc.get(), same, 0.0, 0));
    EXPECT_EQ(same.size(), lines.size());
}

TEST(SurfaceFaceting, SphereIsClosedFacesOutAndItsCoordinatesSpanTheUnitSquare)
{
    const CSphere sphere({1, 2, 3}, 2.0);
    const CMeshParameter parameter(0.05, c_pi / 12, DET_CHORD_HEIGHT);
    Points positions, normals;
    std::vector<int> indices;
    std::vector<CVec2<float>> uv;
    ASSERT_TRUE(parameter.SurfaceToMesh(&sphere, positions, normals, indices, nullptr, &uv));
    // Works in place on the coordinates SurfaceToMesh has just filled, so it has to come second.
    ASSERT_TRUE(parameter.NormalizeSurfaceUV(&sphere, &uv));
    ASSERT_EQ(normals.size(), positions.size());
    ASSERT_EQ(uv.size(), positions.size());
    const CVec3<double> centre(1, 2, 3);
    double volume = 0.0;
    for (std::size_t i = 0; i < indices.size(); i += 3) {
        const CVec3<double> a = CVec3<double>(positions[indices[i]]) - centre,
                            b = CVec3<double>(positions[indices[i + 1]]) - centre,
                            c = CVec3<double>(positions[indices[i + 2]]) - centre;
        // Six times the signed volume of the tetrahedron from the centre to the triangle. It is
        // positive when the triangle runs counterclockwise seen from outside, and over a closed
        // mesh the sixths add up to the enclosed volume.
        const double six = a.Dot(b.Cross(c));
        EXPECT_GT(six, 0.0) << "triangle " << i / 3 << " faces out";
        volume += six / 6.0;
    }
    // The ball's volume is about 33.5, and flat facets with their corners on the sphere fall short
    // of it; 5 % allows about 1.7.
    EXPECT_NEAR(volume, 4.0 / 3.0 * c_pi * 8.0, 0.05 * 4.0 / 3.0 * c_pi * 8.0);
    for (std::size_t i = 0; i < positions.size(); ++i) {
        EXPECT_NEAR((CVec3<double>(positions[i]) - centre).Length(), 2.0, 1e-5);
        // Dividing by the radius gives the outward unit vector, so a unit normal pointing out
        // yields 1 and one pointing in yields -1.
        EXPECT_NEAR(CVec3<double>(normals[i]).Dot((CVec3<double>(positions[i]) - centre) / 2.0), 1.0, 1e-5);
        EXPECT_GE(uv[i].x, 0.0f);
        EXPECT_LE(uv[i].x, 1.0f);
        EXPECT_GE(uv[i].y, 0.0f);
        EXPECT_LE(uv[i].y, 1.0f);
    }
    // A coarser sphere has fewer triangles: the tolerances are honoured.
    Points coarse, coarseNormals;
    std::vector<int> coarseIndices;
    ASSERT_TRUE(CMeshParameter(0.5, c_pi / 4, DET_CHORD_HEIGHT)
                    .SurfaceToMesh(&sphere, coarse, coarseNormals, coarseIndices, nullptr, nullptr));
    EXPECT_LT(coarseIndices.size(), indices.size());
}

TEST(SurfaceFaceting, PlaneGivesItsCornersTwoTrianglesAndItsBoundary)
{
    CPlane plane;
    plane.SetDirU({1, 0, 0});
    plane.SetDirV({0, 1, 0});
    plane.SetRangeU({-2, 2});
    plane.SetRangeV({-1, 1});
    const CMeshParameter parameter(0.1, 0.1, DET_CHORD_HEIGHT);
    Points positions, normals;
    std::vector<int> indices, edges;
    std::vector<CVec2<float>> uv;
    ASSERT_TRUE(parameter.SurfaceToMesh(&plane, positions, normals, indices, &edges, &uv));
    ASSERT_TRUE(parameter.NormalizeSurfaceUV(&plane, &uv));
    EXPECT_EQ(positions, (Points{{-2, -1, 0}, {2, -1, 0}, {2, 1, 0}, {-2, 1, 0}}));
    // U × V is (1, 0, 0) × (0, 1, 0) = (0, 0, 1), repeated for each corner.
    EXPECT_EQ(normals, Points(4, CVec3<float>(0, 0, 1)));
    EXPECT_EQ(indices, (std::vector<int>{0, 1, 2, 0, 2, 3}));
    // Pairs of indices around the rectangle; the diagonal 0-2 that the two triangles share is not
    // among them.
    EXPECT_EQ(edges, (std::vector<int>{0, 1, 1, 2, 2, 3, 3, 0}));
    // Each range is mapped onto 0..1: u = -2 becomes 0 and u = 2 becomes 1.
    EXPECT_EQ(uv, (std::vector<CVec2<float>>{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
    EXPECT_FALSE(parameter.NormalizeSurfaceUV(nullptr, &uv));
}

} // namespace
} // namespace kbe
