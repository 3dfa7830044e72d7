// Asking a grid which axis lies at a point, in a box or under a pick ray, and which points of
// it are worth snapping to.

#include <Brannick/GAxisGrid.h>
#include <Brannick/GFrustum.h>
#include <Brannick/GLineAxisGrid.h>

#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <vector>

namespace kbe {
namespace {

class Grid : public CLineAxisGrid
{
public:
    using CLineAxisGrid::CLineAxisGrid;
    using CLineAxisGrid::GenerateAxisLines;

    void SetList(EnAxisType type, const std::vector<double>& spacings)
    {
        std::vector<AxisInfo>& list = GetAxisInfo(type);
        list.clear();
        for (double spacing : spacings) {
            AxisInfo axis;
            axis.distance = spacing;
            list.push_back(axis);
        }
    }
};

/// Primary axes at x = 0 and 3000 from y = 0 to 6000, secondary axes at y = 0 and 6000.
CRefPtr<Grid> RectangularGrid()
{
    CRefPtr<Grid> grid(new Grid);
    grid->SetList(AXIS_PRIMARY_LOW, {0, 3000});
    grid->SetList(AXIS_SECONDARY_LOW, {0, 6000});
    grid->GenerateAxisLines();
    return grid;
}

void ExpectIndices(const AxisHitTestInfo& hit, int a, int b, int c, int d)
{
    EXPECT_EQ(hit.axisIndex[0], a);
    EXPECT_EQ(hit.axisIndex[1], b);
    EXPECT_EQ(hit.axisIndex[2], c);
    EXPECT_EQ(hit.axisIndex[3], d);
}

TEST(AxisGridHitTest, PointFindsThePrimaryFamilyFirst)
{
    CRefPtr<Grid> grid = RectangularGrid();
    AxisHitTestInfo hit;
    ASSERT_TRUE(grid->HitTest(CVec2<double>(3000.4, 100), 0.5, hit));
    ExpectIndices(hit, 1, -1, -1, -1);
    EXPECT_EQ(hit.pieceIndex, 0);
    EXPECT_NEAR(hit.param, 100.0, 1e-9);
    EXPECT_EQ(hit.piece.get(), grid->GetAxisInfo(AXIS_PRIMARY_LOW)[1].curve.get());

    AxisHitTestInfo secondary;
    ASSERT_TRUE(grid->HitTest(CVec2<double>(1000, 6000.2), 0.5, secondary));
    ExpectIndices(secondary, -1, -1, 1, -1);
    EXPECT_NEAR(secondary.param, 1000.0, 1e-9);

    AxisHitTestInfo miss;
    miss.param = 7.0;
    EXPECT_FALSE(grid->HitTest(CVec2<double>(1500, 3000), 0.5, miss));
    ExpectIndices(miss, -1, -1, -1, -1);
    EXPECT_EQ(miss.param, 7.0);
    // Beyond the axis's end counts as far from it.
    EXPECT_FALSE(grid->HitTest(CVec2<double>(3000, 6001), 0.5, miss));
}

TEST(AxisGridHitTest, LaterAxesAlongTheWalkWinAndCoincidentAxesFillBoth)
{
    CRefPtr<Grid> grid(new Grid);
    grid->SetList(AXIS_PRIMARY_LOW, {0, 3000, 0.6});
    grid->SetList(AXIS_PRIMARY_HIGH, {0, 3000});
    grid->SetList(AXIS_SECONDARY_LOW, {0, 6000});
    grid->GenerateAxisLines();
    AxisHitTestInfo hit;
    ASSERT_TRUE(grid->HitTest(CVec2<double>(3000.3, 100), 0.5, hit));
    // Both lines at 3000 and 3000.6 are within reach: the later one is answered, and the
    // second list's entry written by the earlier, coincident hit stays.
    ExpectIndices(hit, 2, 1, -1, -1);
}

TEST(AxisGridHitTest, TrimmedAxesAreHitOnTheirPiecesOnly)
{
    CRefPtr<Grid> grid = RectangularGrid();
    grid->GetAxisInfo(AXIS_PRIMARY_LOW)[1].trimRanges = {{0, 2000}, {4000, 6000}};
    grid->GenerateAxisLines();
    AxisHitTestInfo hit;
    ASSERT_TRUE(grid->HitTest(CVec2<double>(3000.1, 5000), 0.5, hit));
    EXPECT_EQ(hit.pieceIndex, 1);
    EXPECT_NEAR(hit.param, 5000.0, 1e-9);
    EXPECT_EQ(hit.piece.get(), grid->GetAxisInfo(AXIS_PRIMARY_LOW)[1].pieces[1].get());
    AxisHitTestInfo gap;
    EXPECT_FALSE(grid->HitTest(CVec2<double>(3000, 3000), 0.5, gap));
}

TEST(AxisGridHitTest, BoxCollectsEveryAxisItTouches)
{
    CRefPtr<Grid> grid = RectangularGrid();
    std::vector<AxisHitTestInfo> hits;
    ASSERT_TRUE(grid->HitTest(CBox2<double>(CVec2<double>(-10, -10), CVec2<double>(10, 10)), 0.5, hits));
    ASSERT_EQ(hits.size(), 2u);
    ExpectIndices(hits[0], 0, -1, -1, -1);
    ExpectIndices(hits[1], -1, -1, 0, -1);
    EXPECT_EQ(hits[1].piece.get(), grid->GetAxisInfo(AXIS_SECONDARY_LOW)[0].curve.get());

    // A box over the middle of the grid holds no axis; one over a whole side holds three.
    EXPECT_FALSE(grid->HitTest(CBox2<double>(CVec2<double>(100, 100), CVec2<double>(2900, 5900)), 0.5, hits));
    EXPECT_TRUE(grid->HitTest(CBox2<double>(CVec2<double>(2900, -100), CVec2<double>(3100, 6100)), 0.5, hits));
    EXPECT_EQ(hits.size(), 5u);

    // A box no larger than the tolerance is no box.
    EXPECT_FALSE(grid->HitTest(CBox2<double>(CVec2<double>(-0.1, -0.1), CVec2<double>(0.1, 0.1)), 0.5, hits));
    EXPECT_EQ(hits.size(), 5u);
}

TEST(AxisGridHitTest, RayIsTestedWhereItCrossesThePlane)
{
    CRefPtr<Grid> grid = RectangularGrid();
    AxisHitTestInfo hit;
    ASSERT_TRUE(grid->HitTest(CRay3f(CVec3<float>(3000, 100, 50), CVec3<float>(3000, 100, 40)), 0.5, hit));
    ExpectIndices(hit, 1, -1, -1, -1);
    EXPECT_NEAR(hit.param, 100.0, 1e-9);

    AxisHitTestInfo slanted;
    grid->SetElev(10);
    ASSERT_TRUE(grid->HitTest(CRay3f(CVec3<float>(2990, 100, 20), CVec3<float>(3000, 100, 10)), 0.5, slanted));
    ExpectIndices(slanted, 1, -1, -1, -1);

    AxisHitTestInfo flat;
    EXPECT_FALSE(grid->HitTest(CRay3f(CVec3<float>(0, 100, 10), CVec3<float>(3000, 100, 10)), 0.5, flat));
}

TEST(AxisGridHitTest, OriginalAxisIsTheFirstNamedOne)
{
    CRefPtr<Grid> grid = RectangularGrid();
    grid->GetAxisInfo(AXIS_SECONDARY_LOW)[1].SetLabel(L"B");
    AxisHitTestInfo hit;
    hit.axisIndex[0] = 2; // beyond the list
    hit.axisIndex[2] = 1;
    const AxisInfo axis = grid->GetOrignalAxisLine(hit);
    EXPECT_EQ(axis.Label(), L"B");
    EXPECT_EQ(axis.curve.get(), grid->GetAxisInfo(AXIS_SECONDARY_LOW)[1].curve.get());

    const AxisInfo none = grid->GetOrignalAxisLine(AxisHitTestInfo());
    EXPECT_EQ(none.Label(), L"");
    EXPECT_FALSE(none.curve);
    EXPECT_EQ(none.distance, 0.0);
}

TEST(AxisGridSpecialPoints, OriginAndThePrimaryCorners)
{
    CRefPtr<Grid> grid = RectangularGrid();
    std::vector<CVec2<double>> points;
    grid->GetSpecialPts(points);
    const std::vector<CVec2<double>> expected = {{0, 0}, {0, 6000}, {3000, 6000}, {3000, 0}};
    ASSERT_EQ(points.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(points[i].x, expected[i].x, 1e-9) << i;
        EXPECT_NEAR(points[i].y, expected[i].y, 1e-9) << i;
    }

    // A moved grid snaps to its own origin, not to the plane's (0, 0); the list is appended to.
    grid->SetInsertPt(CVec2<double>(500, 200), 0.0);
    std::vector<CVec2<double>> moved = {{-1, -1}};
    grid->GetSpecialPts(moved);
    ASSERT_EQ(moved.size(), 5u);
    EXPECT_NEAR(moved[1].x, 500, 1e-9);
    EXPECT_NEAR(moved[1].y, 200, 1e-9);
    EXPECT_NEAR(moved[4].x, 3500, 1e-9);
    EXPECT_NEAR(moved[4].y, 200, 1e-9);

    // The last primary axis comes from the longer list; empty lists add only the origin.
    grid->SetList(AXIS_PRIMARY_HIGH, {0, 1000, 1000});
    grid->GenerateAxisLines();
    std::vector<CVec2<double>> high;
    grid->GetSpecialPts(high);
    ASSERT_EQ(high.size(), 4u);
    EXPECT_NEAR(high[3].x, 2500, 1e-9);
    CRefPtr<Grid> empty(new Grid);
    std::vector<CVec2<double>> origin;
    empty->GetSpecialPts(origin);
    EXPECT_EQ(origin.size(), 1u);
}

} // namespace
} // namespace kbe
