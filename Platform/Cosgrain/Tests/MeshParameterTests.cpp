// Faceting: curves cut within both tolerances, polygons covered exactly by triangles that
// face their normal, meshes passed through, and kinds the library does not know refused.

#include <Cosgrain/CMeshParameter.h>

#include <Harrock/Curve2dDiscrete.h>

#include <Talvane/CCurve3d.h>
#include <Talvane/CSurface3d.h>

#include <Orvell/CLogManager.h>
#include <Orvell/CRefPtr.h>
#include <Orvell/CSingleton.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace kbe {
namespace {

constexpr double c_pi = std::numbers::pi;

using Points = std::vector<CVec3<float>>;

/// The sum of the triangles' areas seen along the normal, each counted negative when it
/// faces away.
double FacingArea(const Points& positions, const std::vector<int>& indices, const CVec3<double>& normal)
{
    double area = 0.0;
    // Stops before an incomplete last triangle, so a list of odd length is never read past its
    // end.
    for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
        const CVec3<double> a(positions[indices[i]]), b(positions[indices[i + 1]]), c(positions[indices[i + 2]]);
        // The cross product is twice the triangle's area along its own normal. The dot product
        // gives it a sign, and a true area only if the given normal has unit length.
        area += (b - a).Cross(c - a).Dot(normal) / 2.0;
    }
    return area;
}

/// What the log received while the object lived.
struct CLogRecorder
{
    CLogRecorder()
    {
        // The sink keeps a pointer to this object, so the recorder has to stay where it was built
        // until it is destroyed.
        handle = CSingleton<CLogManager>::GetInstance().AddSink([this](const std::wstring& message, EnLogLevel level) {
            lines.push_back({message, level});
        });
    }
    // Runs before the members are destroyed, so no message can reach a list that is already gone.
    ~CLogRecorder() { CSingleton<CLogManager>::GetInstance().RemoveSink(handle); }
    int handle;
    std::vector<std::pair<std::wstring, EnLogLevel>> lines;
};

// Checks each chord against the tolerances by working its angle back from the output points, as
// well as checking the number of chords.
TEST(CurveFaceting, ArcChordsStayWithinBothTolerances)
{
    struct Case
    {
        const char* name;
        double distance, angle, radius, sweep;
        unsigned segments;
    };
    // A half turn at π/6 per chord needs 6 chords, and at π/2 it needs 2. In those rows the
    // distance tolerance is larger than the radius and sets no limit.
    const Case cases[] = {
        // 2·acos(1 − 0.1/10) = 0.2828 rad: a half turn needs 12 chords.
        {"distance bounds", 0.1, c_pi / 2, 10.0, c_pi, 12},
        {"angle bounds", 100.0, c_pi / 6, 1.0, c_pi, 6},
        {"tolerance above the radius leaves the angle", 5.0, c_pi / 2, 1.0, c_pi, 2},
        {"no bounds: one chord", 0.0, 0.0, 1.0, c_pi / 2, 1},
        {"no bounds on a circle: a triangle", -1.0, std::nan(""), 1.0, 2 * c_pi, 3},
        {"tiny tolerance is capped", 1e-300, 0.0, 1.0, 2 * c_pi, c_maxCurveSegments},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CMeshParameter parameter(c.distance, c.angle, DET_CHORD_HEIGHT);
        // Full turns are built as circles and the rest as arcs, yet both are held as CArc3d and
        // take the same branch of GetLines.
        const CRefPtr<CArc3d> arc = c.sweep >= 2 * c_pi ? new CCircle3d({0, 0, 0}, {0, 0, 1}, c.radius)
                                                        : new CArc3d({0, 0, 0}, {0, 0, 1}, {c.radius, 0, 0}, c.sweep);
        Points points;
        ASSERT_TRUE(parameter.GetLines(arc.get(), points, 0.0, 0));
        ASSERT_EQ(points.size(), 2u * c.segments);
        // The centre is the origin, so a point's length is its distance from the centre. The
        // margin allows for float rounding.
        EXPECT_NEAR(CVec3<double>(points.front()).Length(), c.radius, 1e-5);
        for (std::size_t i = 0; i + 1 < points.size(); i += 2) {
            if (i > 0) {
                // Exact equality holds because GetLines narrows the same double point twice, once
                // as an end and once as the next start.
                EXPECT_EQ(points[i], points[i - 1]) << "segments join up";
            }
            const CVec3<double> a(points[i]), b(points[i + 1]);
            // A chord is 2r·sin(θ/2) long, solved here for θ. The min guards asin, since rounding
            // could lift the ratio just above 1.
            const double chordAngle = 2.0 * std::asin(std::min(1.0, a.Distance(b) / (2.0 * c.radius)));
            // Also false for NaN, so the rows without an angle bound skip this check.
            if (c.angle > 0) {
                EXPECT_LE(chordAngle, c.angle + 1e-6);
            }
            // The cap gives up the distance bound rather than the memory.
            if (c.distance > 0 && c.distance < c.radius && c.segments < c_maxCurveSegments) {
                // Height of the arc above its chord, r(1 - cos(θ/2)). Twelve chords over a half
                // turn of radius 10 give about 0.086, within 0.1; eleven would give about 0.102.
                EXPECT_LE(c.radius * (1.0 - std::cos(chordAngle / 2.0)), c.distance * (1 + 1e-4));
            }
        }
        if (c.sweep >= 2 * c_pi) {
            EXPECT_EQ(points.front(), points.back()) << "a circle closes";
        }
    }
}

TEST(CurveFaceting, StraightCurvesGiveTheirSegmentsInPairs)
{
    const CMeshParameter parameter(1.0, 0.5, DET_CHORD_HEIGHT);
    // A point placed beforehand shows that both calls append and do not clear the list.
    Points points = {{9, 9, 9}};
    const CRefPtr<CLine3d> line = new CLine3d({0, 0, 0}, {1, 2, 3});
    ASSERT_TRUE(parameter.GetLines(line.get(), points, 0.0, 0));
    const CRefPtr<CPolyline3d> polyline = new CPolyline3d({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    ASSERT_TRUE(parameter.GetLines(polyline.get(), points, 0.0, 0));
    // One old point, two for the line and four for the polyline's two segments, with the middle
    // point (1, 0, 0) stored twice.
    const Points expected = {{9, 9, 9}, {0, 0, 0}, {1, 2, 3}, {0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    EXPECT_EQ(points, expected) << "appended after what the list held";
}

// Two checks together prove the cover: every triangle has positive area along the normal, and the
// areas add up to the known total. A gap, an overlap or a flipped triangle would break one of
// them.
TEST(SurfaceFaceting, PolygonsAreCoveredExactlyByTrianglesFacingTheirNormal)
{
    struct Case
    {
        const char* name;
        std::vector<CPlanarPolygon3d::Loop> loops;
        double area;
    };
    // The areas by hand: the L is 4 + 2 = 6, the square with a hole 16 - 4 = 12, and the crossing
    // squares 16 + 16 - 2 · 4 = 24, since their 2 by 2 overlap is taken from both. The tilted
    // triangle has perpendicular sides √8 and 2.
    const Case cases[] = {
        {"L shape", {{{0, 0, 0}, {4, 0, 0}, {4, 1, 0}, {1, 1, 0}, {1, 3, 0}, {0, 3, 0}}}, 6.0},
        {"L shape clockwise", {{{0, 0, 0}, {0, 3, 0}, {1, 3, 0}, {1, 1, 0}, {4, 1, 0}, {4, 0, 0}}}, 6.0},
        {"square with a hole",
         {{{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}}, {{1, 1, 0}, {3, 1, 0}, {3, 3, 0}, {1, 3, 0}}},
         12.0},
        {"tilted triangle", {{{0, 0, 0}, {2, 0, 2}, {0, 2, 0}}}, std::sqrt(8.0) * 2.0 / 2.0},
        // The loops cross: GLU adds the crossings, and the overlap lies outside.
        {"overlapping loops",
         {{{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}}, {{2, 2, 0}, {6, 2, 0}, {6, 6, 0}, {2, 6, 0}}},
         24.0},
    };
    const CMeshParameter parameter(50.0, 0.35, DET_CHORD_HEIGHT);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CRefPtr<CPlanarPolygon3d> polygon = new CPlanarPolygon3d(c.loops);
        Points positions, normals;
        std::vector<int> indices;
        ASSERT_TRUE(parameter.GetMesh(polygon.get(), positions, normals, indices, 0.0));
        ASSERT_EQ(normals.size(), positions.size());
        ASSERT_EQ(indices.size() % 3, 0u);
        // The expected normal is narrowed to float and back as well, because the tilted one has
        // components that float cannot hold exactly.
        for (const CVec3<float>& normal : normals)
            EXPECT_EQ(CVec3<double>(normal), CVec3<double>(CVec3<float>(polygon->Normal())));
        // Every triangle faces the normal, so the facing area is the plain area.
        double unsigned_ = 0.0;
        for (std::size_t i = 0; i < indices.size(); i += 3) {
            // Measured one triangle at a time, since in a single sum a reversed triangle could
            // hide behind the others.
            const double one = FacingArea(positions, {indices[i], indices[i + 1], indices[i + 2]}, polygon->Normal());
            EXPECT_GT(one, 0.0) << "triangle " << i / 3;
            unsigned_ += std::abs(one);
        }
        EXPECT_NEAR(unsigned_, c.area, 1e-5);
    }
}

TEST(SurfaceFaceting, TriangleListFormRepeatsTheCornersOfEveryTriangle)
{
    const CRefPtr<CPlanarPolygon3d> square = new CPlanarPolygon3d({{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}});
    const CMeshParameter parameter(1.0, 0.5, DET_CHORD_HEIGHT);
    Points positions, normals;
    ASSERT_TRUE(parameter.GetMesh(square.get(), positions, normals, 0.0));
    // Two triangles of three corners, although the square has only four distinct points.
    ASSERT_EQ(positions.size(), 6u);
    ASSERT_EQ(normals.size(), 6u);
    // The list form has no indices, so counting upwards stands in for them in FacingArea.
    std::vector<int> sequence = {0, 1, 2, 3, 4, 5};
    EXPECT_NEAR(FacingArea(positions, sequence, {0, 0, 1}), 1.0, 1e-6);
}

TEST(SurfaceFaceting, MeshesPassThroughAndGiveEachEdgeOnceAsLines)
{
    // No normals are passed in, yet the size check below expects one for each of the four vertices
    // in the output.
    const CRefPtr<CTriangleMesh3d> mesh =
        new CTriangleMesh3d({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 0, 2, 3});
    const CMeshParameter parameter(1.0, 0.5, DET_CHORD_HEIGHT);
    // One old vertex with its normal and index, so that the offset of the new indices can be seen.
    Points positions = {{7, 7, 7}}, normals = {{0, 0, 1}};
    std::vector<int> indices = {0};
    ASSERT_TRUE(parameter.GetMesh(mesh.get(), positions, normals, indices, 0.0));
    EXPECT_EQ(positions.size(), 5u);
    EXPECT_EQ(normals.size(), 5u);
    EXPECT_EQ(indices, (std::vector<int>{0, 1, 2, 3, 1, 3, 4})) << "new indices count after the old positions";
    Points lines;
    ASSERT_TRUE(parameter.GetLines(mesh.get(), lines, 0.0, 0));
    // The two triangles have six sides between them, and the diagonal 0-2 belongs to both.
    EXPECT_EQ(lines.size(), 2u * 5u) << "four sides and the shared diagonal";
}

TEST(Faceting, KindsWithoutFacetingAreRefusedWithALoggedError)
{
    // A kind that none of the casts in CMeshParameter matches. Its type number has to turn up in
    // the logged message.
    struct CUnknownSurface : CGeometry
    {
        int Type() const override { return 4242; }
        void BoundingBox(CBox3<double>&, bool) const override { }
    };
    const CRefPtr<CGeometry> unknown = new CUnknownSurface;
    // A line can be cut into lines but not into triangles, so the refusal depends on what is asked
    // for as well as on the kind.
    const CRefPtr<CGeometry> curve = new CLine3d({0, 0, 0}, {1, 0, 0});
    const CMeshParameter parameter(1.0, 0.5, DET_CHORD_HEIGHT);
    CLogRecorder log;
    Points positions, normals, points;
    std::vector<int> indices;
    EXPECT_FALSE(parameter.GetMesh(unknown.get(), positions, normals, indices, 0.0));
    // The list form passes the work to the indexed one, which does the logging, so this call adds
    // one message and not two.
    EXPECT_FALSE(parameter.GetMesh(curve.get(), positions, normals, 0.0));
    EXPECT_FALSE(parameter.GetLines(unknown.get(), points, 0.0, 0));
    EXPECT_FALSE(parameter.GetLines(nullptr, points, 0.0, 0));
    // A refusal must leave the caller's lists as they were.
    EXPECT_TRUE(positions.empty() && normals.empty() && indices.empty() && points.empty());
    // One message for each of the four refused calls, in call order.
    ASSERT_EQ(log.lines.size(), 4u);
    EXPECT_EQ(log.lines[0].first, L"Cannot facet a geometry of type 4242 into triangles.");
    EXPECT_EQ(log.lines[1].first, L"Cannot facet a geometry of type 100 into triangles.");
    EXPECT_EQ(log.lines[2].first, L"Cannot facet a geometry of type 4242 into lines.");
    EXPECT_EQ(log.lines[3].first, L"Cannot facet a null geometry.");
    for (const auto& line : log.lines)
        EXPECT_EQ(line.second, LL_FAILED_OPERATION);
}

TEST(Faceting, CommonPrecisionFitsTheDistanceToTheGeometrysSize)
{
    const CMeshParameter parameter(50.0, 0.35, DET_CHORD_HEIGHT);
    const CRefPtr<CCircle3d> small = new CCircle3d({0, 0, 0}, {0, 0, 1}, 1.0);
    double distance = 50.0, angle = 0.35;
    parameter.GetCommonPrecision(small.get(), distance, angle);
    // The circle's box is 2 by 2 by 0, so the diagonal is √8 and the distance drops from 50 to
    // about 0.028. The angle was valid and stays.
    EXPECT_NEAR(distance, std::sqrt(8.0) / 100.0, 1e-12);
    EXPECT_EQ(angle, 0.35);
    // A hundredth of this length is 10000, coarser than the 50 passed in, so the distance must not
    // change. The angle of 0 is no bound and has to be replaced.
    const CRefPtr<CLine3d> large = new CLine3d({0, 0, 0}, {1e6, 0, 0});
    distance = 50.0;
    angle = 0.0;
    parameter.GetCommonPrecision(large.get(), distance, angle);
    EXPECT_EQ(distance, 50.0) << "a large geometry keeps the finer tolerance";
    EXPECT_NEAR(angle, c_pi / 9, 1e-15) << "no bound becomes 20 degrees";
}

} // namespace
} // namespace kbe
