/*
 * Checks how glyph outlines become point loops and then filled triangles. Flattening is tested on
 * hand-made point and tag arrays, with the results compared point for point. Filling is tested by
 * building a vectoriser over a faked glyph slot, tessellating it and summing the triangle areas,
 * so the tests do not depend on how the tessellator splits the shape. The mesh is null until
 * Tessellate has run, so the tests call it before they read any primitive.
 */
#include <Brannick/GVectoriser.h>

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <vector>

namespace kbe {
namespace {

using Points = std::vector<CVec3<double>>;

// Tag values as FreeType uses them in the low two bits: 1 lies on the curve, 0 is a conic control,
// 2 a cubic control. 3 is none of these kinds.
constexpr unsigned char c_on = 1, c_conic = 0, c_cubic = 2, c_invalid = 3;

CVec3<double> P(double x, double y)
{
    return CVec3<double>(x, y, 0.0);
}

// Both arrays are read with the one count taken from points, so tags needs at least as many
// entries. Returning by value keeps the result valid after the temporary contour is gone.
Points Flatten(const Points& points, const std::vector<unsigned char>& tags)
{
    return GContour(points.data(), tags.data(), unsigned(points.size())).GetPoints();
}

TEST(VectoriserTest, FlattensContoursByTheirPointKinds)
{
    struct Case
    {
        const char* name;
        Points points;
        std::vector<unsigned char> tags;
        Points expected;
    };
    // Curves are sampled at t = 0.25, 0.5 and 0.75. For the conic at 0.25, x = 0.375 * 4 + 0.0625
    // * 8 = 2 and y = 0.375 * 8 = 3. These quarters are exact in a double, which is why the points
    // can be compared with EXPECT_EQ.
    const Case cases[] = {
        {"a single point", {P(3, 4)}, {c_conic}, {P(3, 4)}},
        {"repeats and a closing copy of the first point collapse",
         {P(0, 0), P(0, 0), P(8, 0), P(8, 8), P(0, 0)},
         {c_on, c_on, c_on, c_on, c_on},
         {P(0, 0), P(8, 0), P(8, 8)}},
        {"one conic arc adds three samples",
         {P(0, 0), P(4, 8), P(8, 0)},
         {c_on, c_conic, c_on},
         {P(0, 0), P(2, 3), P(4, 4), P(6, 3), P(8, 0)}},
        {"a cubic pair adds the samples after its start",
         {P(0, 0), P(0, 8), P(8, 8), P(8, 0)},
         {c_on, c_cubic, c_cubic, c_on},
         {P(0, 0), P(1.25, 4.5), P(4, 6), P(6.75, 4.5), P(8, 0)}},
        {"an invalid tag and a lone cubic control add nothing",
         {P(0, 0), P(1, 9), P(8, 0), P(5, 5), P(0, 8)},
         {c_on, c_invalid, c_on, c_cubic, c_on},
         {P(0, 0), P(8, 0), P(0, 8)}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Flatten(c.points, c.tags), c.expected) << c.name;
}

TEST(VectoriserTest, AContourOfConicControlsIsFlattenedFromTheirMidpoints)
{
    const Points square = {P(0, 0), P(8, 0), P(8, 8), P(0, 8)};
    const Points flat = Flatten(square, {c_conic, c_conic, c_conic, c_conic});
    // Four arcs, each from a midpoint: the midpoint and three samples.
    ASSERT_EQ(flat.size(), 16u);
    // With no on-curve point to start from, the loop begins midway between the last control (0, 8)
    // and the first (0, 0).
    EXPECT_EQ(flat[0], P(0, 4));
    EXPECT_EQ(flat[2], P(1, 1)); // the arc through (0, 0) from (0, 4) to (4, 0), at t = 0.5
    EXPECT_EQ(flat[4], P(4, 0));
}

/// A glyph slot holding an outline of the caller's arrays, as the glyph loader leaves it.
struct CFakeSlot
{
    // The parameter is moved from before tags is sized, so the size must come from this->points,
    // and points must stay declared before tags.
    CFakeSlot(std::vector<FT_Vector> points, std::vector<short> ends, int flags)
        : points(std::move(points)), ends(std::move(ends)), tags(this->points.size(), c_on)
    {
        slot.outline.n_points = short(this->points.size());
        slot.outline.n_contours = short(this->ends.size());
        slot.outline.points = this->points.data();
        slot.outline.tags = reinterpret_cast<char*>(tags.data());
        slot.outline.contours = this->ends.data();
        slot.outline.flags = flags;
    }

    std::vector<FT_Vector> points;
    std::vector<short> ends;
    std::vector<unsigned char> tags;
    // Points into the vectors above, so the fake must outlive its use, and a copy would still
    // refer to the source's arrays.
    FT_GlyphSlotRec slot{};
};

double TriangleArea(const CVec3<double>& a, const CVec3<double>& b, const CVec3<double>& c)
{
    return std::abs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2.0;
}

// Areas are added unsigned, so opposite windings cannot cancel and triangles that overlap count
// twice.
double MeshArea(const GTessMesh& mesh)
{
    double area = 0.0;
    for (unsigned int i = 0; i < mesh.GetPrimitiveCount(); ++i) {
        const Points& p = mesh.GetPrimitive(i)->points;
        // Written as k + 2 < size because size - 2 would wrap round for fewer than two points.
        for (std::size_t k = 0; k + 2 < p.size(); ++k) {
            switch (mesh.GetPrimitive(i)->type) {
            case 4:
                // Separate triples: six points give triangles at k = 0 and k = 3 only.
                area += k % 3 == 0 ? TriangleArea(p[k], p[k + 1], p[k + 2]) : 0.0;
                break;
            case 5:
                // Each point from the third on forms a triangle with the two before it, so four
                // points give two.
                area += TriangleArea(p[k], p[k + 1], p[k + 2]);
                break;
            case 6:
                // The triangles share the first point.
                area += TriangleArea(p[0], p[k + 1], p[k + 2]);
                break;
            default:
                ADD_FAILURE() << "primitive kind " << mesh.GetPrimitive(i)->type;
            }
        }
    }
    return area;
}

TEST(VectoriserTest, OverlappingContoursFillByTheOutlinesRule)
{
    // Two 10 x 10 squares of the same direction overlapping in a 5 x 10 strip.
    const std::vector<FT_Vector> points = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {5, 0}, {15, 0}, {15, 10}, {5, 10}};
    // Filling the union gives 100 + 100 - 50 = 150; even-odd also leaves the doubly covered strip
    // empty, giving 100.
    for (const auto& [flags, expected] : {std::pair{0, 150.0}, std::pair{int(FT_OUTLINE_EVEN_ODD_FILL), 100.0}}) {
        // Ends are inclusive indices of each contour's last point: 0 to 3, then 4 to 7.
        CFakeSlot fake(points, {3, 7}, flags);
        GVectoriser vectoriser(&fake.slot);
        ASSERT_EQ(vectoriser.GetContourCount(), 2u);
        EXPECT_EQ(vectoriser.GetContour(1)->GetPoints().front(), P(5, 0));
        EXPECT_EQ(vectoriser.GetContour(2), nullptr);
        EXPECT_EQ(vectoriser.GetMesh(), nullptr);
        vectoriser.Tessellate(1.0);
        ASSERT_NE(vectoriser.GetMesh(), nullptr);
        EXPECT_EQ(vectoriser.GetMesh()->GetLastError(), 0);
        EXPECT_NEAR(MeshArea(*vectoriser.GetMesh()), expected, 1e-9) << "flags " << flags;
        EXPECT_EQ(vectoriser.GetMesh()->GetPrimitive(vectoriser.GetMesh()->GetPrimitiveCount()), nullptr);
    }
}

TEST(VectoriserTest, GlyphsWithoutOutlineOrWithBadContourEndsGiveNothing)
{
    GVectoriser none(nullptr);
    EXPECT_EQ(none.GetContourCount(), 0u);
    none.Tessellate(1.0);
    ASSERT_NE(none.GetMesh(), nullptr);
    EXPECT_EQ(none.GetMesh()->GetPrimitiveCount(), 0u);

    // Contour ends past the point array, or going backwards, read no point.
    CFakeSlot broken({{0, 0}, {10, 0}, {10, 10}}, {2, 40, 1}, 0);
    GVectoriser vectoriser(&broken.slot);
    // Bad contours still count and keep their index, but are empty; the good triangle alone gives
    // the area 10 * 10 / 2 = 50.
    ASSERT_EQ(vectoriser.GetContourCount(), 3u);
    EXPECT_EQ(vectoriser.GetContour(0)->GetPoints().size(), 3u);
    EXPECT_TRUE(vectoriser.GetContour(1)->GetPoints().empty());
    EXPECT_TRUE(vectoriser.GetContour(2)->GetPoints().empty());
    vectoriser.Tessellate(1.0);
    EXPECT_NEAR(MeshArea(*vectoriser.GetMesh()), 50.0, 1e-9);
}

} // namespace
} // namespace kbe
