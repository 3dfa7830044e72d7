/*
 * Checks how CObjReader cuts polygons into triangles and which normals guide the cut. CFace turns
 * a list of corners into a one-face OBJ text, reads it and returns the triangles as corner
 * numbers. Small faces are compared with exact lists; larger ones go through ExpectCovers, which
 * judges the result by winding, area and centres without presuming a particular cut. Self-crossing
 * outlines have no plain inside, so only the number and range of their corners are checked.
 */
#include "Support/LogCapture.h"

#include <Brannick/GModelFiles.h>
#include <Brannick/GObjReader.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace kbe::obj {
namespace {

using Triangles = std::vector<std::uint32_t>;

/// A reader holding one face over the corners (in the plane z = 0 unless given), with one
/// normal per corner when normalZ is not 0.
struct CFace
{
    CFace(const std::vector<CVec3<float>>& corners, float normalZ)
    {
        std::ostringstream text;
        // Nine significant digits bring a float back unchanged from text, so the reader sees the
        // same corners that the checks use later.
        text.precision(9);
        for (const CVec3<float>& p : corners)
            text << "v " << p.x << " " << p.y << " " << p.z << "\n";
        // The vn line is written even for 0, but then no corner refers to it and the face has no
        // normals. Otherwise all corners name the same line: "f 1//1 2//1 3//1".
        text << "vn 0 0 " << normalZ << "\nf";
        for (std::size_t i = 1; i <= corners.size(); ++i)
            text << " " << i << (normalZ != 0 ? "//1" : "");
        files.Add(L"face.obj", text.str() + "\n");
        EXPECT_TRUE(reader.Read(L"face.obj"));
    }
    // The text holds a single face, so it is the first element of the first group. The reference
    // leads into the reader and must not outlive this CFace.
    const CElement& Face() const { return *reader.GetGroups().begin()->second.front(); }
    Triangles Triangulate() const
    {
        Triangles corners;
        // The result counts corners from 0 within the face, unlike the indices from 1 in the text,
        // so it can index the corner list directly.
        reader.TriangulateFace(Face(), corners);
        return corners;
    }

    CMemoryModelFiles files;
    CObjReader reader{files};
};

std::vector<CVec3<float>> Plane(const std::vector<std::pair<float, float>>& points)
{
    std::vector<CVec3<float>> corners;
    for (const auto& [x, y] : points)
        corners.emplace_back(x, y, 0);
    return corners;
}

double SignedArea(const CVec3<float>& a, const CVec3<float>& b, const CVec3<float>& c)
{
    // Positive for a counter-clockwise triangle: (0,0), (1,0), (0,1) gives 0.5. Converting to
    // double before subtracting keeps thin triangles from losing their sign to float rounding.
    return 0.5 * ((double(b.x) - a.x) * (double(c.y) - a.y) - (double(c.x) - a.x) * (double(b.y) - a.y));
}

double PolygonArea(const std::vector<CVec3<float>>& corners)
{
    // Sums the signed areas between the origin and the edges; the modulo closes the outline. The
    // unit square adds 0, 0.5, 0.5 and 0 to 1, and the reverse order gives -1.
    double area = 0;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const CVec3<float>& a = corners[i];
        const CVec3<float>& b = corners[(i + 1) % corners.size()];
        area += 0.5 * (double(a.x) * b.y - double(b.x) * a.y);
    }
    return area;
}

/// Whether the point lies inside the polygon (even-odd rule).
bool Inside(const std::vector<CVec3<float>>& polygon, double x, double y)
{
    bool inside = false;
    // Walks the edges from corner j to corner i, starting with the closing edge from last to
    // first, and flips the answer for edges crossed to the right of the point.
    for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        const CVec3<float>& a = polygon[i];
        const CVec3<float>& b = polygon[j];
        // The first condition fails for horizontal edges, so the division never sees a zero
        // height. In the unit square, the point (0.5, 0.5) has the edge at x = 1 to its right and
        // the one at x = 0 to its left: one flip, inside.
        if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (double(b.y) - a.y) + a.x)
            inside = !inside;
    }
    return inside;
}

/// For a simple polygon: n - 2 triangles of its winding whose areas add up to its own and
/// whose centres lie inside it.
void ExpectCovers(const std::vector<CVec3<float>>& polygon, const Triangles& corners, const std::string& what)
{
    // Needs at least three corners. A failed ASSERT leaves this function only, so the calling test
    // goes on.
    ASSERT_EQ(corners.size(), 3 * (polygon.size() - 2)) << what;
    const double area = PolygonArea(polygon);
    double sum = 0;
    for (std::size_t t = 0; t < corners.size(); t += 3) {
        const CVec3<float>& a = polygon[corners[t]];
        const CVec3<float>& b = polygon[corners[t + 1]];
        const CVec3<float>& c = polygon[corners[t + 2]];
        const double triangle = SignedArea(a, b, c);
        // The product is negative when triangle and polygon wind in opposite ways. Triangles of no
        // area pass, hence the small margin.
        EXPECT_GE(triangle * area, -1e-9) << what << ": triangle " << t / 3 << " is turned over";
        sum += triangle;
        // The centre of a sliver lies practically on the outline, where rounding would decide
        // whether it is inside.
        if (std::fabs(triangle) > 1e-6) {
            EXPECT_TRUE(Inside(polygon, (double(a.x) + b.x + c.x) / 3, (double(a.y) + b.y + c.y) / 3))
                << what << ": triangle " << t / 3 << " lies outside the outline";
        }
    }
    // Equal signs and an equal sum together rule out gaps hidden by overlaps turned the other way.
    // The tolerance is relative because the polygons differ in size.
    EXPECT_NEAR(sum, area, 1e-4 * std::fabs(area)) << what;
}

TEST(ObjTriangulation, CutsFacesAsTheirShapeAndNormalsAsk)
{
    // Corner 2 is the reflex one. The area is +1.25, yet the face counts as reversed with a normal
    // of +1, as the last test shows.
    const auto dart = Plane({{0, 0}, {2, 0}, {1, 0.5f}, {1, 2}});
    const auto square = Plane({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    const struct
    {
        const char* what;
        std::vector<CVec3<float>> corners;
        float normalZ;
        Triangles triangles;
    } cases[] = {
        {"a triangle", Plane({{0, 0}, {1, 0}, {0, 1}}), 1, {0, 1, 2}},
        {"a convex quadrilateral is a fan", square, 1, {0, 1, 2, 0, 2, 3}},
        {"without normals too", square, 0, {0, 1, 2, 0, 2, 3}},
        {"a reversed convex quadrilateral splits at corner 0", square, -1, {0, 1, 2, 0, 2, 3}},
        {"a reversed quadrilateral splits at its reflex corner 2", dart, 1, {2, 3, 0, 2, 0, 1}},
        {"a convex pentagon is a fan",
         Plane({{0, 0}, {2, 0}, {3, 1}, {1, 2}, {-1, 1}}),
         0,
         {0, 1, 2, 0, 2, 3, 0, 3, 4}},
        {"two corners give nothing", Plane({{0, 0}, {1, 0}}), 0, {}},
        {"one corner gives nothing", Plane({{0, 0}}), 0, {}},
    };
    for (const auto& c : cases) {
        const CFace face(c.corners, c.normalZ);
        // An exact comparison: the starting corner and the order of the triangles matter too. The
        // dart's list is a fan from corner 2 that keeps the winding.
        EXPECT_EQ(face.Triangulate(), c.triangles) << c.what;
    }
}

TEST(ObjTriangulation, KeepsTheTrianglesOfConcaveFacesInsideTheirOutline)
{
    // The fans of these cross their outline: the first corner does not see every other one.
    const struct
    {
        const char* what;
        // In the L-shaped case a fan would begin with (2,1), (1,1), (1,2). That triangle fills the
        // notch and has area -0.5 against the outline's +3, so ExpectCovers would reject it.
        std::vector<CVec3<float>> corners;
        float normalZ;
        bool inPlaneX = false;
    } cases[] = {
        {"an L-shaped hexagon without normals", Plane({{2, 1}, {1, 1}, {1, 2}, {0, 2}, {0, 0}, {2, 0}}), 0},
        {"the same with normals along its outline", Plane({{2, 1}, {1, 1}, {1, 2}, {0, 2}, {0, 0}, {2, 0}}), 1},
        {"a concave quadrilateral", Plane({{1, 0.5f}, {1, 2}, {0, 0}, {2, 0}}), 0},
        {"a reversed pentagon", Plane({{0, 0}, {4, 0}, {4, 4}, {2, 1}, {0, 4}}), -1},
        {"a reversed pentagon turning the other way", Plane({{0, 0}, {0, 4}, {2, 1}, {4, 4}, {4, 0}}), 1},
        {"a comb in the plane x = 0",
         std::vector<CVec3<float>>{{0, 0, 0},
                                   {0, 5, 0},
                                   {0, 5, 3},
                                   {0, 4, 3},
                                   {0, 4, 1},
                                   {0, 3, 1},
                                   {0, 3, 3},
                                   {0, 2, 3},
                                   {0, 2, 1},
                                   {0, 1, 1},
                                   {0, 1, 3},
                                   {0, 0, 3}},
         0, true},
    };
    for (const auto& c : cases) {
        const CFace face(c.corners, c.normalZ);
        std::vector<CVec3<float>> projected = c.corners;
        // The area helpers look at x and y only, so the comb's y and z move there. The face itself
        // keeps its original coordinates, which makes the reader cope with a plane that has no
        // extent in x.
        for (CVec3<float>& p : projected) {
            if (c.inPlaneX)
                p = {p.y, p.z, 0};
        }
        ExpectCovers(projected, face.Triangulate(), c.what);
    }
}

TEST(ObjTriangulation, GivesEveryPolygonItsTrianglesOverItsCorners)
{
    // The fixed seed gives the same polygons on each run, so a round number in a failure message
    // can be reproduced.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0, 1);
    for (int round = 0; round < 300; ++round) {
        // A polygon that the origin sees whole (no gap between corners reaches half a turn):
        // simple, convex or not.
        const std::size_t n = 4 + random() % 20;
        std::vector<CVec3<float>> corners;
        for (std::size_t i = 0; i < n; ++i) {
            // The random part stays below one step, so the angles keep ascending. Neighbours are
            // less than 1.8 steps apart: with four corners that is 162 degrees, still under half a
            // turn.
            const float angle = (float(i) + 0.8f * unit(random)) / float(n) * 6.2831853f;
            const float radius = 0.2f + unit(random);
            corners.emplace_back(radius * std::cos(angle), radius * std::sin(angle), 0);
        }
        const float normalZ = round % 3 == 0 ? 0.0f : round % 3 == 1 ? 1.0f : -1.0f;
        const std::string what = "round " + std::to_string(round);
        const CFace face(corners, normalZ);
        const Triangles corners3 = face.Triangulate();
        ASSERT_EQ(corners3.size(), 3 * (n - 2)) << what;
        // ExpectCovers uses these numbers as indices, so their range is checked first.
        for (const std::uint32_t corner : corners3)
            ASSERT_LT(corner, n) << what;
        // A reversed quadrilateral is split at the corner its angles pick, which may cut it
        // outside; everything else covers its polygon.
        if (!(normalZ < 0 && n == 4) && std::fabs(PolygonArea(corners)) > 1e-3)
            ExpectCovers(corners, corners3, what);
    }
}

TEST(ObjTriangulation, CutsSelfCrossingAndLargeFacesIntoAllTheirTriangles)
{
    const auto star = Plane({{0, 3}, {1, -2}, {-2, 1}, {2, 1}, {-1, -2}, {0.5f, 0.5f}});
    // No normals, normals along +z and normals along -z: a self-crossing outline must yield its 4
    // triangles, 12 corner numbers, whichever way the cut is decided.
    for (const float normalZ : {0.0f, 1.0f, -1.0f}) {
        const CFace face(star, normalZ);
        const Triangles corners = face.Triangulate();
        EXPECT_EQ(corners.size(), 3 * (star.size() - 2)) << normalZ;
        for (const std::uint32_t corner : corners)
            EXPECT_LT(corner, star.size());
    }
    // As many corners as a line holds, with a notch at every other one.
    std::vector<CVec3<float>> gear;
    // Radii alternate between 1 and 0.9, which makes every other corner reflex. The 500 corners
    // must give 498 triangles.
    for (int i = 0; i < 500; ++i) {
        const float angle = float(i) * 6.2831853f / 500;
        const float radius = i % 2 ? 0.9f : 1.0f;
        gear.emplace_back(radius * std::cos(angle), radius * std::sin(angle), 0);
    }
    const CFace face(gear, -1);
    ExpectCovers(gear, face.Triangulate(), "gear");
}

TEST(ObjTriangulation, ComputesTheNormalsItDecidesBy)
{
    const float x[] = {0, 2, 2, 0};
    const float y[] = {0, 0, 1, 1};
    const float z[] = {0, 0, 0, 0};
    // The length is twice the area: the 2 by 1 rectangle gives 4. Swapping x and y mirrors the
    // outline and so turns the sign.
    EXPECT_EQ(CObjReader::ComputePolygonNormal(4, x, y, z), CVec3<float>(0, 0, 4));
    EXPECT_EQ(CObjReader::ComputePolygonNormal(4, y, x, z), CVec3<float>(0, 0, -4));
    const float a[] = {0, 0}, b[] = {2, 0}, c[] = {0, 2};
    // The edge point (1, 1) is the middle of the side from b to c. Points on the border do not
    // count as inside.
    const float inside[] = {0.5f, 0.5f}, edge[] = {1, 1}, corner[] = {0, 0}, outside[] = {2, 2};
    EXPECT_TRUE(CObjReader::IsPointInTriangle(a, b, c, inside));
    EXPECT_FALSE(CObjReader::IsPointInTriangle(a, b, c, edge));
    EXPECT_FALSE(CObjReader::IsPointInTriangle(a, b, c, corner));
    EXPECT_FALSE(CObjReader::IsPointInTriangle(a, b, c, outside));
    EXPECT_FALSE(CObjReader::IsPointInTriangle(a, b, b, inside)) << "a degenerate triangle holds nothing";
    // As cross products of adjoining edges, corner 1 turns by +1 and corner 2 by -1.5. The sum is
    // negative, although the closed outline has a positive area.
    const CFace dart(Plane({{0, 0}, {2, 0}, {1, 0.5f}, {1, 2}}), 1);
    EXPECT_EQ(dart.reader.ComputeTurnNormal(dart.Face()), CVec3<float>(0, 0, -1))
        << "the open outline turns against the dart's area";
    EXPECT_TRUE(dart.reader.IsFaceReversed(dart.Face()));
    const CFace plain(Plane({{0, 0}, {1, 0}, {1, 1}}), 0);
    EXPECT_FALSE(plain.reader.IsFaceReversed(plain.Face())) << "a face without normals is never reversed";
    // Two corners leave no inner corner to turn at, so the default vector is expected. Reader and
    // face come from two temporaries of equal text, which both live until the end of the full
    // expression.
    EXPECT_EQ(CFace(Plane({{0, 0}, {1, 0}}), 0).reader.ComputeTurnNormal(CFace(Plane({{0, 0}, {1, 0}}), 0).Face()),
              CVec3<float>());
}

} // namespace
} // namespace kbe::obj
