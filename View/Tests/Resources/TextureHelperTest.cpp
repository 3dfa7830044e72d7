/*
 * Checks how texture coordinates are generated from positions and normals, then transformed and
 * normalised, by comparing small meshes with results worked out by hand. The mapping tests pass a
 * coordinate list that the helper appends to, so they clear it between runs, and the size
 * parameter is written back by the first run and used by the next. Two helpers compare the lists,
 * one within a tolerance and one for finiteness where only the absence of NaN and infinity
 * matters. The normalising tests also need a backend for the texture's aspect ratio and a log
 * capture for the refusal message.
 */
#include <Brannick/GTexture.h>
#include <Brannick/GTextureHelper.h>

#include "Support/LogCapture.h"
#include "Support/TestBackend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace kbe {
namespace {

using Coords = std::vector<CVec2f>;
using Points = std::vector<CVec3f>;

// The size assertion must come first, because the loop indexes both lists by the actual count.
// When it fails it leaves only this helper: the calling test goes on, so a test that indexes the
// list afterwards needs an assertion of its own.
void ExpectCoords(const Coords& actual, const Coords& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i].x, expected[i].x, 1e-5f) << "coordinate " << i;
        EXPECT_NEAR(actual[i].y, expected[i].y, 1e-5f) << "coordinate " << i;
    }
}

// An empty list counts as finite, which is why tests that expect a certain number of coordinates
// check the count separately.
bool AllFinite(const Coords& coords)
{
    for (const CVec2f& c : coords)
        if (!std::isfinite(c.x) || !std::isfinite(c.y))
            return false;
    return true;
}

TEST(CTextureHelper, FormatScalesRotatesAndOffsets)
{
    struct Case
    {
        CVec2f scale, offset, direction;
        CVec2f in, out;
    };
    // The steps are divide by scale, rotate by the direction, then add offset / scale. In the last
    // row (4, 8) / (2, 4) = (2, 2), a quarter turn makes it (-2, 2), and (1, 2) / (2, 4) = (0.5,
    // 0.5) gives (-1.5, 2.5). A direction of zero length removes the rotated part and leaves (0.5,
    // 0.5).
    const Case cases[] = {
        {{1, 1}, {0, 0}, {1, 0}, {0.3f, -2.0f}, {0.3f, -2.0f}},
        {{1, 1}, {0, 0}, {0, 1}, {1, 0}, {0, 1}},
        {{1, 1}, {0, 0}, {0, 5}, {0, 1}, {-1, 0}}, // the direction is normalised
        {{2, 4}, {1, 2}, {0, 0}, {7, 9}, {0.5f, 0.5f}}, // no direction: the scaled offset
        {{2, 4}, {1, 2}, {0, 2}, {4, 8}, {-1.5f, 2.5f}},
    };
    for (const Case& c : cases) {
        Coords coords = {c.in};
        CTextureHelper::FormatTextureCoords(coords, c.scale, c.offset, c.direction);
        ExpectCoords(coords, {c.out});
    }
    // The overload with an angle turns by it in addition to the direction. Here the direction is
    // the first axis and adds nothing, so a quarter turn takes (1, 0) to (0, 1) and (0, 2) to (-2,
    // 0).
    Coords turned = {{1, 0}, {0, 2}};
    CTextureHelper::FormatTextureCoords(std::numbers::pi_v<float> / 2, turned, {1, 1}, {0, 0}, {1, 0});
    ExpectCoords(turned, {{0, 1}, {-2, 0}});
}

TEST(CTextureHelper, PlanarMappingMeasuresTheMesh)
{
    const Points positions = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}};
    const Points normals(4, CVec3f(1, 0, 0)); // planar mapping ignores them
    CTextureHelper::MAdjustableParams params;
    // An entry already in the list shows that results are appended; it must still be first
    // afterwards.
    Coords coords = {{9, 9}};
    CTextureHelper::GenTextureCoords(CTextureHelper::MAP_PLANAR, CCoord3f(), params, positions, normals, coords);
    // The size started at zero, which means measure the mesh; the measured extent is written back
    // for the caller to see and reuse.
    EXPECT_EQ(params.size, CVec3f(2, 1, 0));
    // The ray along the frame's third axis leaves through the top face, which mirrors both.
    ExpectCoords(coords, {{9, 9}, {1, 1}, {0, 1}, {0, 0}, {1, 0}});

    // Tiling multiplies the finished coordinates: the first vertex goes from (1, 1) to (2, 3). The
    // size measured by the first run is still in params.
    params.tiling = CVec2f(2, 3);
    coords.clear();
    CTextureHelper::GenTextureCoords(CTextureHelper::MAP_PLANAR, CCoord3f(), params, positions, normals, coords);
    ExpectCoords(coords, {{2, 3}, {0, 3}, {0, 0}, {2, 0}});

    // A size given for an axis the mesh does not extend along divides by no zero extent.
    params = {};
    // The quad lies in the plane z = 0, so its extent along the third axis is 0 while the
    // requested size is 5. Scaling from one to the other would divide by zero if it were not
    // guarded.
    params.size = CVec3f(0, 0, 5);
    coords.clear();
    CTextureHelper::GenTextureCoords(CTextureHelper::MAP_BOX, CCoord3f(), params, positions, Points(4, {0, 0, 1}),
                                     coords);
    EXPECT_EQ(coords.size(), 4u);
    EXPECT_TRUE(AllFinite(coords));
}

TEST(CTextureHelper, CylindricalMappingGoesRoundTheThirdAxis)
{
    // The angle round the axis, as a share of a full turn, gives the first coordinate and the
    // height the second. (0, 1, 0) is a quarter turn, 0.25, and (0, -1, 1) is three quarters at
    // full height, (0.75, 1). The vertex at angle 0 comes out as 1, not 0.
    const Points positions = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 1}, {-1, 0, 1}};
    Points normals;
    // The normals point straight away from the axis, with no part along it, as on the side of a
    // cylinder.
    for (const CVec3f& p : positions)
        normals.emplace_back(p.x, p.y, 0);
    CTextureHelper::MAdjustableParams params;
    Coords coords;
    CTextureHelper::GenTextureCoords(CTextureHelper::MAP_CYLINDRICAL, CCoord3f(), params, positions, normals, coords);
    ExpectCoords(coords, {{1, 0}, {0.25f, 0}, {0.5f, 0}, {0.75f, 1}, {0.5f, 1}});

    // A vertex on the axis itself has an angle of 0, not NaN.
    Points onAxis = positions;
    onAxis.push_back({0, 0, 0.5f});
    Points upward = normals;
    upward.push_back({0, 0, 1});
    coords.clear();
    CTextureHelper::GenTextureCoords(CTextureHelper::MAP_CYLINDRICAL, CCoord3f(), params, onAxis, upward, coords);
    // An assertion and not an expectation, since index 5 is read below.
    ASSERT_EQ(coords.size(), 6u);
    EXPECT_TRUE(AllFinite(coords));
    EXPECT_NEAR(coords[5].x, 0.5f, 1e-6f);
    EXPECT_NEAR(coords[5].y, 0.5f, 1e-6f);
}

TEST(CTextureHelper, BoxMappingByTheVertexNormal)
{
    // First vertex: its normal picks the +x face, so the second and third axes count. (0.5 - 0) /
    // 1 = 0.5 and (-1 + 1) / 2 = 0 give (0.5, 0). The fourth vertex lies elsewhere than the third
    // but has no normal, so it repeats (0.5, 0.5).
    const Points positions = {{1, 0.5f, -1}, {-1, 0.5f, 1}, {0, 1, 0}, {0, 0, 0}, {1, 1, 1}};
    const Points normals = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, -1}};
    CTextureHelper::MAdjustableParams params;
    Coords coords;
    CTextureHelper::GenTextureCoords(CTextureHelper::MAP_BOX, CCoord3f(), params, positions, normals, coords);
    // Box -1..1 × 0..1 × -1..1; faces: +x (v, w), -x (1 - v, w), +y (u, w); a zero normal keeps
    // the previous coordinate; -z (u, v).
    ExpectCoords(coords, {{0.5f, 0}, {0.5f, 1}, {0.5f, 0.5f}, {0.5f, 0.5f}, {1, 1}});
}

TEST(CTextureHelper, MismatchedOrEmptyInputChangesNothing)
{
    CTextureHelper::MAdjustableParams params;
    Coords coords = {{1, 2}};
    // Both kinds of bad input, a count that differs and no vertices at all, are tried on both
    // overloads. The list must keep its old entry, and the untouched size shows that the mesh was
    // not even measured.
    CTextureHelper::GenTextureCoords(CTextureHelper::MAP_PLANAR, CCoord3f(), params, {{0, 0, 0}}, {}, coords);
    CTextureHelper::GenTextureCoords(CTextureHelper::MAP_PLANAR, CCoord3f(), params, {}, {}, coords);
    CTextureHelper::GenTextureCoords({{0, 0, 0}, {1, 1, 1}}, {{0, 0, 1}}, coords, {1, 1}, {0, 0}, {1, 0});
    CTextureHelper::GenTextureCoords({}, {}, coords, {1, 1}, {0, 0}, {1, 0});
    ExpectCoords(coords, {{1, 2}});
    EXPECT_EQ(params.size, CVec3f(0, 0, 0));
}

TEST(CTextureHelper, PrincipalAxisBoxMapping)
{
    // The corners of a 4 × 2 × 1 box, each with the normals of its three faces.
    Points positions, normals;
    // Eight corners with three normals each make 24 vertices, so each corner appears once for
    // every face it belongs to.
    for (float x : {-2.0f, 2.0f})
        for (float y : {-1.0f, 1.0f})
            for (float z : {-0.5f, 0.5f}) {
                for (const CVec3f& n : {CVec3f(x > 0 ? 1.0f : -1.0f, 0, 0), CVec3f(0, y > 0 ? 1.0f : -1.0f, 0),
                                        CVec3f(0, 0, z > 0 ? 1.0f : -1.0f)}) {
                    positions.emplace_back(x, y, z);
                    normals.push_back(n);
                }
            }
    Coords coords;
    CTextureHelper::GenTextureCoords(positions, normals, coords, {1, 1}, {0, 0}, {1, 0});
    ASSERT_EQ(coords.size(), positions.size());
    EXPECT_TRUE(AllFinite(coords));

    // The principal axes are the world's; the box grows by twice the unit diagonal, and a
    // point leaving through the top face takes its mirrored first two coordinates there.
    const CVec3f extent(4, 2, 1);
    const CVec3f grown = extent + extent.Normalized() * 4.0f;
    std::size_t top = 0;
    // The loop has no bound of its own; it ends because the lists above contain exactly this
    // corner with this normal. Changing the box means changing the corner looked for.
    while (!(positions[top] == CVec3f(2, -1, 0.5f) && normals[top] == CVec3f(0, 0, 1)))
        ++top;
    // The diagonal of (4, 2, 1) is about 4.583 long, so the box grows by a factor of 1 + 4 / 4.583
    // = 1.873 to about 7.49 by 3.75. The corner (2, -1) then gives about (-7.49, 7.49).
    EXPECT_NEAR(coords[top].x, (1.0f - 2.0f) * grown.x, 1e-4f);
    EXPECT_NEAR(coords[top].y, (1.0f + 1.0f) * grown.y, 1e-4f);

    // Scale and offset apply to the whole list.
    Coords scaled;
    CTextureHelper::GenTextureCoords(positions, normals, scaled, {2, 2}, {2, 0}, {1, 0});
    // Half of the first result plus offset / scale = 2 / 2 = 1, the same rule as in the formatting
    // test.
    EXPECT_NEAR(scaled[top].x, coords[top].x / 2 + 1, 1e-4f);

    // A single point makes a box without extent, which gives no NaN.
    Coords single;
    CTextureHelper::GenTextureCoords({{1, 1, 1}}, {{0, 0, 1}}, single, {1, 1}, {0, 0}, {1, 0});
    EXPECT_TRUE(AllFinite(single));
}

class Normalising : public ::testing::Test
{
protected:
    // The log capture is declared first, so it exists before the backend starts and is destroyed
    // after it.
    test::CLogCapture m_log;
    test::CTestBackend m_backend;
};

TEST_F(Normalising, OntoTheUnitSquare)
{
    // The bounds are 1 to 3 and 1 to 5, so (3, 2) becomes ((3 - 1) / 2, (2 - 1) / 4) = (1, 0.25).
    Coords coords = {{1, 1}, {3, 2}, {2, 5}};
    CTextureHelper::NormalizeTextureCoords(coords, nullptr, true);
    ExpectCoords(coords, {{0, 0}, {1, 0.25f}, {0.5f, 1}});

    CTexture* wide =
        CTextureManager::GetInstance()->GetOrCreate(L"w", TEX_TYPE_2D, 200, 100, 1, PF_R8G8B8A8, TU_STATIC, PDT_UBYTE);
    // The texture is twice as wide as high. A square area would look stretched on it, so the
    // second coordinate runs to 2 while the first stays at 1; the area of 4 by 1 below is twice
    // too wide and gets 2 by 1. The shorter range is the one that remains 1.
    Coords square = {{0, 0}, {1, 1}};
    CTextureHelper::NormalizeTextureCoords(square, wide, true);
    ExpectCoords(square, {{0, 0}, {1, 2}});
    Coords wideSpan = {{0, 0}, {4, 1}};
    CTextureHelper::NormalizeTextureCoords(wideSpan, wide, true);
    ExpectCoords(wideSpan, {{0, 0}, {2, 1}});
    Coords ignored = {{0, 0}, {1, 4}};
    // With false the texture is not considered, and each axis is simply brought to 0 to 1.
    CTextureHelper::NormalizeTextureCoords(ignored, wide, false);
    ExpectCoords(ignored, {{0, 0}, {1, 1}});

    // A texture without an area has no aspect ratio.
    CTexture* empty = CTextureManager::GetInstance()->GetOrCreate(L"e", TEX_TYPE_2D, PF_R8G8B8A8, TU_STATIC);
    // The result is that of a call without a texture; a width divided by a height of zero must not
    // reach the coordinates.
    Coords kept = {{0, 0}, {2, 1}};
    CTextureHelper::NormalizeTextureCoords(kept, empty, true);
    ExpectCoords(kept, {{0, 0}, {1, 1}});
    EXPECT_TRUE(m_log.Entries().empty());
}

TEST_F(Normalising, WithoutARangeNothingChanges)
{
    // Every second coordinate is 2, so that axis has no range to divide by. The whole list is left
    // alone, including the first axis, which does have one.
    Coords line = {{0, 2}, {5, 2}};
    CTextureHelper::NormalizeTextureCoords(line, nullptr, false);
    ExpectCoords(line, {{0, 2}, {5, 2}});
    EXPECT_EQ(m_log.Count(L"FormatTextureCoords: texture area is not a rectangle!", LL_FAILED_OPERATION), 1);
    // An empty list has no bounds to take, so it has to be caught before the first element is
    // looked at.
    Coords none;
    CTextureHelper::NormalizeTextureCoords(none, nullptr, false);
    EXPECT_TRUE(none.empty());
}

} // namespace
} // namespace kbe
