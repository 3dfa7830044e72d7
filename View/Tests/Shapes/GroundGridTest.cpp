// The ground grid's lines: how many there are and the area they cover for a given extent and
// spacing (enlarged to whole spacings), the grid under a box, and extents refused because
// their lines would not fit in memory.

#include "Support/LogCapture.h"
#include "Support/TestBackend.h"

#include <Brannick/GGroundGrid.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GStateSet.h>

#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kbe {
namespace {

// The vertices come back as a copy, two per grid line, so a result taken before a later SetExtents
// call can still be compared with the grid afterwards.
std::vector<CVec3f> Vertices(const CGroundGrid& grid)
{
    std::vector<CVec3f> vertices;
    grid.GetOnlyRenderable()->GetVertexArray(vertices);
    return vertices;
}

// Grows a default-constructed box by one vertex at a time. This relies on that box starting out
// empty, since a box that began at the origin would wrongly include it for a grid elsewhere. With
// no vertices the empty box itself is returned.
CBox3<float> BoxOf(const std::vector<CVec3f>& vertices)
{
    CBox3<float> box;
    for (const CVec3f& v : vertices)
        box.Merge(v);
    return box;
}

/// Lines parallel to y come first, one per multiple of the spacing along x.
std::vector<float> LineXs(const std::vector<CVec3f>& vertices, int nx)
{
    std::vector<float> xs;
    // Line i owns vertices 2i and 2i + 1, so its first end is enough to tell its x. For nx = 2
    // this reads vertices 0, 2, 4, 6 and 8. There is no bounds check here, so the caller has to
    // confirm the vertex count first.
    for (int i = 0; i < 2 * nx + 1; ++i)
        xs.push_back(vertices[std::size_t(2 * i)].x);
    return xs;
}

class GroundGrid : public ::testing::Test
{
protected:
    // Constructed before the test body and destroyed after it, so it outlives the grids that the
    // bodies hold in local references.
    test::CTestBackend m_backend;
};

// One constructor call and the grid it must give. The width, length and spacing are the arguments
// as passed, while coveredSpacing is the distance between lines that results, which differs when
// the requested spacing is raised.
struct CGridCase
{
    const char* name;
    CVec3f origin;
    float width, length, spacing;
    // Whole spacings on each side of the centre, not total line counts: nx = 2 means five lines
    // across x.
    int nx, ny;
    float coveredSpacing;
};

TEST_F(GroundGrid, LinesFallOnWholeSpacingsAndCoverTheEnlargedExtent)
{
    // Half the extent is rounded up to whole spacings: 2500 / 2 = 1250 needs 2 spacings of 1000,
    // so the grid reaches 2000 each way. Likewise 30 by 50 over 10 gives 1.5 and 2.5, hence 2 and
    // 3. A zero or negative extent falls back to 5 spacings.
    const CGridCase cases[] = {
        {"default", {0, 0, 0}, 0, 0, 1000, 5, 5, 1000},
        {"width 2500 over 1000", {0, 0, 0}, 2500, 0, 1000, 2, 5, 1000},
        {"spacing 0.25 raised to 1", {0, 0, 0}, 10, 4, 0.25f, 5, 2, 1},
        {"negative extents", {10, 20, 30}, -5, -1, 1000, 5, 5, 1000},
        {"off the origin", {100, -50, 7}, 30, 50, 10, 2, 3, 10},
    };
    for (const CGridCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CRefPtr<CGroundGrid> grid = new CGroundGrid(c.origin, c.width, c.length, c.spacing);
        const std::vector<CVec3f> vertices = Vertices(*grid);
        // There are 2nx + 1 lines one way and 2ny + 1 the other, with two vertices each, which
        // makes 4(nx + ny + 1), or 44 for nx = ny = 5. The assertion is fatal because LineXs
        // indexes the vertices unchecked.
        ASSERT_EQ(vertices.size(), std::size_t(4 * (c.nx + c.ny + 1)));
        const CBox3<float> box = BoxOf(vertices);
        EXPECT_FLOAT_EQ(box.Min.x, c.origin.x - float(c.nx) * c.coveredSpacing);
        EXPECT_FLOAT_EQ(box.Max.x, c.origin.x + float(c.nx) * c.coveredSpacing);
        EXPECT_FLOAT_EQ(box.Min.y, c.origin.y - float(c.ny) * c.coveredSpacing);
        EXPECT_FLOAT_EQ(box.Max.y, c.origin.y + float(c.ny) * c.coveredSpacing);
        EXPECT_FLOAT_EQ(box.Min.z, c.origin.z);
        EXPECT_FLOAT_EQ(box.Max.z, c.origin.z);
        const std::vector<float> xs = LineXs(vertices, c.nx);
        for (int i = 0; i < 2 * c.nx + 1; ++i)
            EXPECT_FLOAT_EQ(xs[std::size_t(i)], c.origin.x + float(i - c.nx) * c.coveredSpacing);
    }
}

TEST_F(GroundGrid, IsAnUnlitDarkGreyLineList)
{
    const CRefPtr<CGroundGrid> grid = new CGroundGrid;
    CPrimitiveRenderable* renderable = grid->GetOnlyRenderable();
    EXPECT_EQ(renderable->PrimitiveType(), OT_LINE_LIST);
    EXPECT_FALSE(renderable->GetStateSet()->GetLightingEnabled());
    EXPECT_EQ(renderable->GetStateSet()->GetDiffuse(), CColor::DarkGray);
    std::vector<CVec3f> normals;
    renderable->GetNormalArray(normals);
    EXPECT_TRUE(normals.empty());
    EXPECT_EQ(grid->GetRenderableCount(), 1u);
}

TEST_F(GroundGrid, LiesUnderABoxOrAtTheOriginForAnEmptyBox)
{
    const CRefPtr<CGroundGrid> grid = new CGroundGrid;
    // The box is 4 wide and 6 long, so spacing 1 gives 2 and 3 spacings about its centre (1, 1).
    // The grid lies at the box's lowest z, 5, and ignores its top at 9.
    grid->SetExtentsByBox(CBox3<float>({-1, -2, 5}, {3, 4, 9}), 1);
    CBox3<float> box = BoxOf(Vertices(*grid));
    EXPECT_EQ(Vertices(*grid).size(), std::size_t(4 * (2 + 3 + 1)));
    EXPECT_EQ(box.Min, CVec3f(-1, -2, 5));
    EXPECT_EQ(box.Max, CVec3f(3, 4, 5));

    // An empty box has no size to halve, and the grid then takes 6 spacings each way, not the 5
    // that a zero width gives in the constructor.
    grid->SetExtentsByBox(CBox3<float>(), 1000);
    box = BoxOf(Vertices(*grid));
    EXPECT_EQ(Vertices(*grid).size(), std::size_t(4 * (6 + 6 + 1)));
    EXPECT_EQ(box.Min, CVec3f(-6000, -6000, 0));
    EXPECT_EQ(box.Max, CVec3f(6000, 6000, 0));
}

TEST_F(GroundGrid, FollowsAnyFrame)
{
    // A vertical grid: its x axis along world y and its y axis along world z.
    const CCoord3<double> frame({5, 0, 0}, {0, 1, 0}, {0, 0, 1});
    const CRefPtr<CGroundGrid> grid = new CGroundGrid;
    // Width 4 runs along world y and length 2 along world z, so the grid reaches 2 and 1 from the
    // frame's origin while x stays at 5.
    grid->SetExtents(frame, 4, 2, 1);
    const CBox3<float> box = BoxOf(Vertices(*grid));
    EXPECT_EQ(box.Min, CVec3f(5, -2, -1));
    EXPECT_EQ(box.Max, CVec3f(5, 2, 1));
}

TEST_F(GroundGrid, RefusesExtentsWhoseLinesWouldNotFit)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        const char* name;
        float width, length, spacing;
    } refused[] = {
        {"infinite width", inf, 10, 1},
        {"infinite length", 10, inf, 1},
        {"huge width over spacing 1", 1e30f, 10, 1},
        {"largest float", std::numeric_limits<float>::max(), 10, 1},
        {"one line too many", 2.0f * CGroundGrid::c_maxHalfLineCount + 2, 10, 1},
        {"infinite spacing", 10, 10, inf},
    };
    // A valid grid comes first, so that a refused call has lines it could damage. The loop reuses
    // this one grid, and every refusal must leave it exactly as it was.
    const CRefPtr<CGroundGrid> grid = new CGroundGrid({0, 0, 0}, 30, 10, 10);
    const std::vector<CVec3f> before = Vertices(*grid);
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        // A new capture for each case, so the single expected entry can only come from this case's
        // call.
        test::CLogCapture log;
        grid->SetExtents(CVec3f(1, 2, 3), c.width, c.length, c.spacing);
        EXPECT_EQ(Vertices(*grid), before);
        ASSERT_EQ(log.Entries().size(), 1u);
        EXPECT_EQ(log.Entries()[0].level, LL_INVALID_ARGUMENT);
    }

    // The largest admitted count still builds.
    grid->SetExtents(CVec3f(), 2.0f * CGroundGrid::c_maxHalfLineCount, 1, 1);
    // Length 1 over spacing 1 is half a spacing each way, rounded up to 1, which is the first + 1
    // here. The second is the one from the general count 4(nx + ny + 1).
    EXPECT_EQ(Vertices(*grid).size(), std::size_t(4 * (CGroundGrid::c_maxHalfLineCount + 1 + 1)));
}

} // namespace
} // namespace kbe
