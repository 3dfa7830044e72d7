// Editing a grid's axes: appending, inserting, modifying and removing keep each list's total
// and end levels; selection, spacing and style changes; reversing; trims by a polygon and at a
// picked point, and undoing them.

#include <Brannick/GAxisGrid.h>
#include <Brannick/GLineAxisGrid.h>

#include <Orvell/CErrorException.h>
#include <Orvell/CRefPtr.h>

#include <Senmark/CPolygon.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kbe {
namespace {

// An axis as the tests write it down, with its position measured from the first axis instead of
// from its neighbour.
struct Axis
{
    std::wstring label;
    double position;
    int level;
};

/// The list as (label, position, level) rows.
std::vector<Axis> Rows(const std::vector<AxisInfo>& list)
{
    std::vector<Axis> rows;
    double position = 0.0;
    for (const AxisInfo& axis : list) {
        // Each entry stores its distance from the axis before it, so positions are the running
        // sum. Distances 0, 3000 and 4000 give 0, 3000 and 7000.
        position += axis.distance;
        rows.push_back({axis.Label(), position, axis.level});
    }
    return rows;
}

void ExpectRows(const std::vector<AxisInfo>& list, const std::vector<Axis>& expected)
{
    const std::vector<Axis> rows = Rows(list);
    // Guards the indexing below. A failed ASSERT leaves just this helper; the calling test goes
    // on.
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].label, expected[i].label) << i;
        EXPECT_EQ(rows[i].position, expected[i].position) << i;
        EXPECT_EQ(rows[i].level, expected[i].level) << i;
    }
}

// The first spacing added to an empty list also creates the axis at 0, so a list gets one axis
// more than it has spacings. An empty vector leaves its list without axes.
CRefPtr<CLineAxisGrid> GridWith(const std::vector<double>& primary, const std::vector<double>& secondary)
{
    CRefPtr<CLineAxisGrid> grid(new CLineAxisGrid);
    for (double spacing : primary)
        grid->AddAxis(AXIS_PRIMARY_LOW, spacing, 1);
    for (double spacing : secondary)
        grid->AddAxis(AXIS_SECONDARY_LOW, spacing, 1);
    return grid;
}

// Takes one list through a chain of edits, each step building on the one before, so the order
// matters. End axes stand one level above the highest level between them, and the total equals the
// last position.
TEST(AxisGridEdit, AppendInsertModifyRemoveKeepTotalsAndEndLevels)
{
    CRefPtr<CLineAxisGrid> grid(new CLineAxisGrid);
    grid->AddAxis(AXIS_PRIMARY_LOW, 3000, 1);
    ExpectRows(grid->GetAxisInfo(AXIS_PRIMARY_LOW), {{L"1", 0, 2}, {L"2", 3000, 2}});
    EXPECT_EQ(grid->GetAxisInfo(AXIS_PRIMARY_LOW)[0].style, AXIS_STYLE_LOW);
    // The former last axis is now an inner one and falls back to level 1; the new end takes level
    // 2.
    grid->AddAxis(AXIS_PRIMARY_LOW, 4000, 1);
    ExpectRows(grid->GetAxisInfo(AXIS_PRIMARY_LOW), {{L"1", 0, 2}, {L"2", 3000, 1}, {L"3", 7000, 2}});
    EXPECT_EQ(grid->GetAxisTotal(AXIS_PRIMARY_LOW), 7000);

    // Inserts 1000 after the first axis and pushes the later ones on, from 3000 to 4000 and from
    // 7000 to 8000. The new axis is labelled 2 while the old 2 keeps its name. Its level 2 raises
    // both ends to 3.
    grid->InsertAxis(AXIS_PRIMARY_LOW, 0, 1000, 2);
    ExpectRows(grid->GetAxisInfo(AXIS_PRIMARY_LOW), {{L"1", 0, 3}, {L"2", 1000, 2}, {L"2", 4000, 1}, {L"3", 8000, 3}});
    EXPECT_EQ(grid->GetAxisTotal(AXIS_PRIMARY_LOW), 8000);

    // A comma in the label is refused, and so is index 4, one past the last of four axes. Neither
    // call may change the list halfway, which the total shows.
    EXPECT_FALSE(grid->ModifyAxis(AXIS_PRIMARY_LOW, 1, L"K,1", 500, 1));
    EXPECT_FALSE(grid->ModifyAxis(AXIS_PRIMARY_LOW, 4, L"K", 500, 1));
    EXPECT_EQ(grid->GetAxisTotal(AXIS_PRIMARY_LOW), 8000);
    // The spacing shrinks from 1000 to 500, so all later axes move back by 500. With the level 2
    // axis gone down to 1, the ends return to 2.
    EXPECT_TRUE(grid->ModifyAxis(AXIS_PRIMARY_LOW, 1, L"K", 500, 1));
    ExpectRows(grid->GetAxisInfo(AXIS_PRIMARY_LOW), {{L"1", 0, 2}, {L"K", 500, 1}, {L"2", 3500, 1}, {L"3", 7500, 2}});
    EXPECT_EQ(grid->GetAxisTotal(AXIS_PRIMARY_LOW), 7500);

    grid->RemoveAxis(AXIS_PRIMARY_LOW, 0); // the first axis stays
    grid->RemoveAxis(AXIS_PRIMARY_LOW, 9);
    EXPECT_EQ(grid->GetAxisInfo(AXIS_PRIMARY_LOW).size(), 4u);
    // An axis takes its own spacing with it: the 500 is not added to the next axis, which moves
    // from 3500 back to 3000.
    grid->RemoveAxis(AXIS_PRIMARY_LOW, 1);
    ExpectRows(grid->GetAxisInfo(AXIS_PRIMARY_LOW), {{L"1", 0, 2}, {L"2", 3000, 1}, {L"3", 7000, 2}});
    EXPECT_EQ(grid->GetAxisTotal(AXIS_PRIMARY_LOW), 7000);
    grid->RemoveAxis(AXIS_PRIMARY_LOW, 2);
    grid->RemoveAxis(AXIS_PRIMARY_LOW, 1); // two axes left: the list goes
    EXPECT_TRUE(grid->GetAxisInfo(AXIS_PRIMARY_LOW).empty());
    EXPECT_EQ(grid->GetAxisTotal(AXIS_PRIMARY_LOW), 0);

    // 4 is one past the last axis type and must throw instead of reaching beyond the four lists.
    EXPECT_THROW(grid->AddAxis(static_cast<EnAxisType>(4), 100, 1), CErrorException);
}

// Labels in partner lists are matched by position, not by order: the second high axis is named 3
// because the third low axis also stands at 6000. Renaming on one side must carry over to the
// other.
TEST(AxisGridEdit, PartnerListsShareNamesWhereTheyCoincide)
{
    CRefPtr<CLineAxisGrid> grid = GridWith({3000, 3000}, {6000});
    grid->AddAxis(AXIS_PRIMARY_HIGH, 6000, 1); // high list: 0 and 6000, as the low list's 1 and 3
    ExpectRows(grid->GetAxisInfo(AXIS_PRIMARY_HIGH), {{L"1", 0, 2}, {L"3", 6000, 2}});
    EXPECT_EQ(grid->GetAxisInfo(AXIS_PRIMARY_HIGH)[1].style, AXIS_STYLE_HIGH);
    EXPECT_TRUE(grid->ModifyAxis(AXIS_PRIMARY_LOW, 2, L"X9", 3000, 1));
    EXPECT_EQ(grid->GetAxisInfo(AXIS_PRIMARY_HIGH)[1].Label(), L"X9");
}

TEST(AxisGridEdit, SelectionSpacingStyleAndReverse)
{
    CRefPtr<CLineAxisGrid> grid = GridWith({3000, 4000, 5000}, {6000});
    AxisHitTestInfo hit;
    // The hit holds one index per axis list: entry 0 is the low primary list, entry 2 the low
    // secondary one.
    hit.axisIndex[0] = 1;
    hit.axisIndex[2] = 7; // beyond the list: ignored
    grid->SelectAxis(hit);
    hit.axisIndex[0] = 2;
    // Selections add up: the axis at index 1 stays selected when index 2 joins it.
    grid->SelectAxis(hit);
    double spacing = 1000;
    grid->ChangeAxisDistance(spacing);
    // The two selected spacings of 3000 and 4000 become 1000 each and the third stays 5000, so the
    // total is 7000.
    EXPECT_EQ(grid->GetAxisTotal(AXIS_PRIMARY_LOW), 12000 - 5000);
    // Swapping turns low into high for the selected axes; the unselected first axis keeps its low
    // style.
    grid->SwapAxisStyle();
    EXPECT_EQ(grid->GetAxisInfo(AXIS_PRIMARY_LOW)[1].style, AXIS_STYLE_HIGH);
    EXPECT_EQ(grid->GetAxisInfo(AXIS_PRIMARY_LOW)[0].style, AXIS_STYLE_LOW);
    grid->ChangeAxisStyle(AXIS_STYLE_BOTH);
    // An axis shown at both ends has nothing to swap and stays as it is.
    grid->SwapAxisStyle();
    EXPECT_EQ(grid->GetAxisInfo(AXIS_PRIMARY_LOW)[2].style, AXIS_STYLE_BOTH);
    grid->SelectAxis(hit); // toggles back
    EXPECT_FALSE(grid->GetAxisInfo(AXIS_PRIMARY_LOW)[2].selected);
    grid->SelectAxisGrid(true);
    EXPECT_TRUE(grid->GetAxisInfo(AXIS_SECONDARY_LOW)[0].selected);

    CRefPtr<CLineAxisGrid> reversed = GridWith({3000, 4000, 5000}, {6000});
    // Spacings 3000, 4000, 5000 are taken in the opposite order, giving positions 5000, 9000 and
    // 12000. Labels still count from the first axis, and the total is unchanged.
    reversed->ReverseAxis();
    ExpectRows(reversed->GetAxisInfo(AXIS_PRIMARY_LOW),
               {{L"1", 0, 2}, {L"2", 5000, 1}, {L"3", 9000, 1}, {L"4", 12000, 2}});
}

TEST(AxisGridEdit, SetAxisInfoCopiesTheFourLists)
{
    CRefPtr<CLineAxisGrid> source = GridWith({3000}, {6000});
    std::vector<AxisInfo> lists[c_axisTypeCount];
    double totals[c_axisTypeCount] = {};
    for (int type = 0; type < c_axisTypeCount; ++type) {
        lists[type] = source->GetAxisInfo(EnAxisType(type));
        totals[type] = source->GetAxisTotal(EnAxisType(type));
    }
    CRefPtr<CLineAxisGrid> grid(new CLineAxisGrid);
    grid->SetAxisInfo(lists, totals);
    ExpectRows(grid->GetAxisInfo(AXIS_SECONDARY_LOW), {{L"A", 0, 2}, {L"B", 6000, 2}});
    // The curve is checked before it is dereferenced. Primary axes run along y over the secondary
    // total, so the end at 6000 shows that the copied lists work together and not just each alone.
    ASSERT_TRUE(grid->GetAxisInfo(AXIS_PRIMARY_LOW)[1].curve);
    EXPECT_EQ(grid->GetAxisInfo(AXIS_PRIMARY_LOW)[1].curve->EndPoint().y, 6000);
}

// The parts of an axis that remain, as distances along it. In these tests an axis never trimmed,
// or restored, answers an empty list, so one that is gone has to be told apart by trimmedAway.
std::vector<CInterval<double>> Ranges(const CLineAxisGrid& grid, EnAxisType type, int index)
{
    return grid.GetAxisInfo(type)[std::size_t(index)].trimRanges;
}

/// Within a few rounding steps of the boundary crossings.
void ExpectRanges(const std::vector<CInterval<double>>& actual, const std::vector<CInterval<double>>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i].lo, expected[i].lo, 1e-9) << i;
        EXPECT_NEAR(actual[i].hi, expected[i].hi, 1e-9) << i;
    }
}

TEST(AxisGridTrim, PolygonTrimsAccumulateAndAxesCanGoEntirely)
{
    // Primary axes at x = 0, 3000, 6000 and secondary axes at y = 0, 3000, 6000, all from 0 to
    // 6000; an L along the lower and left sides covers the axes at 0 wholly.
    CRefPtr<CLineAxisGrid> grid = GridWith({3000, 3000}, {3000, 3000});
    const CRefPtr<CPolygon> l(
        new CPolygon({{-1000, -1000}, {7000, -1000}, {7000, 1000}, {1000, 1000}, {1000, 7000}, {-1000, 7000}}));
    // The primary axis at x = 3000 enters the lower arm of the L at y = 1000 and loses everything
    // below, leaving 1000 to 6000. The axis at x = 0 lies inside the left arm, which reaches to
    // 7000, and goes wholly. The secondary axes mirror this.
    grid->TrimAxis(l.get());
    using Intervals = std::vector<CInterval<double>>;
    for (EnAxisType type : {AXIS_PRIMARY_LOW, AXIS_SECONDARY_LOW}) {
        const AxisInfo& gone = grid->GetAxisInfo(type)[0];
        EXPECT_TRUE(gone.trimmedAway);
        EXPECT_TRUE(gone.pieces.empty()) << "an axis trimmed away must not show whole";
        ExpectRanges(Ranges(*grid, type, 1), Intervals{{1000, 6000}});
        ExpectRanges(Ranges(*grid, type, 2), Intervals{{1000, 6000}});
    }
    // A second trim cuts what remains; an axis it misses keeps its earlier trim.
    const CRefPtr<CPolygon> square(new CPolygon({{2500, 2500}, {3500, 2500}, {3500, 3500}, {2500, 3500}}));
    // The square spans 2500 to 3500 around the crossing at (3000, 3000), so both middle axes split
    // in two. The axes at 6000 are outside it.
    grid->TrimAxis(square.get());
    ExpectRanges(Ranges(*grid, AXIS_PRIMARY_LOW, 1), Intervals{{1000, 2500}, {3500, 6000}});
    ExpectRanges(Ranges(*grid, AXIS_SECONDARY_LOW, 1), Intervals{{1000, 2500}, {3500, 6000}});
    ExpectRanges(Ranges(*grid, AXIS_PRIMARY_LOW, 2), Intervals{{1000, 6000}});
    EXPECT_EQ(grid->GetAxisInfo(AXIS_PRIMARY_LOW)[1].pieces.size(), 2u);
    AxisHitTestInfo inGap;
    // The point lies on both middle axes as they were before the trim; a hit here would mean that
    // hidden parts can still be picked.
    EXPECT_FALSE(grid->HitTest(CVec2<double>(3000, 3000), 0.5, inGap));

    AxisHitTestInfo restore;
    restore.axisIndex[0] = 0;
    restore.axisIndex[2] = 1;
    // Restoring undoes both trims of an axis at once and touches just the two axes named in the
    // hit. The secondary axis at 0 is not named and stays trimmed away.
    grid->RestoreAxis(restore);
    EXPECT_FALSE(grid->GetAxisInfo(AXIS_PRIMARY_LOW)[0].trimmedAway);
    EXPECT_EQ(grid->GetAxisInfo(AXIS_PRIMARY_LOW)[0].pieces.size(), 1u);
    EXPECT_TRUE(Ranges(*grid, AXIS_SECONDARY_LOW, 1).empty());
    EXPECT_TRUE(grid->GetAxisInfo(AXIS_SECONDARY_LOW)[0].trimmedAway);
}

TEST(AxisGridTrim, ParametersFarFromTheOriginKeepFullPrecision)
{
    CRefPtr<CLineAxisGrid> grid = GridWith({1e6}, {1e6});
    const double cut = 1e6 - 0.06;
    const CRefPtr<CPolygon> band(new CPolygon({{-10, cut}, {2e6, cut}, {2e6, 2e6}, {-10, 2e6}}));
    grid->TrimAxis(band.get());
    ASSERT_EQ(Ranges(*grid, AXIS_PRIMARY_LOW, 1).size(), 1u);
    EXPECT_NEAR(Ranges(*grid, AXIS_PRIMARY_LOW, 1)[0].hi, cut, 1e-6);
}

// The first hit gives the place of the cut and the second the side to remove. Both picks lie
// between the secondary axes at 0 and 6000, so the primary axis at x = 3000 is the one found.
TEST(AxisGridTrim, PointTrimCutsAtTheFirstPickTowardsTheSecond)
{
    CRefPtr<CLineAxisGrid> grid = GridWith({3000}, {6000});
    AxisHitTestInfo cut;
    AxisHitTestInfo side;
    ASSERT_TRUE(grid->HitTest(CVec2<double>(3000, 2000), 0.5, cut));
    ASSERT_TRUE(grid->HitTest(CVec2<double>(3000, 5000), 0.5, side));
    AxisHitTestInfo same = cut;
    // With both picks at the same place there is no side to remove, so the axis stays whole.
    grid->TrimAxis(cut, same);
    EXPECT_TRUE(Ranges(*grid, AXIS_PRIMARY_LOW, 1).empty());

    grid->TrimAxis(cut, side);
    using Intervals = std::vector<CInterval<double>>;
    // The second pick lies above the cut, so everything beyond 2000 goes.
    ExpectRanges(Ranges(*grid, AXIS_PRIMARY_LOW, 1), Intervals{{0, 2000}});

    AxisHitTestInfo cut2;
    AxisHitTestInfo side2;
    ASSERT_TRUE(grid->HitTest(CVec2<double>(3000, 500), 0.5, cut2));
    ASSERT_TRUE(grid->HitTest(CVec2<double>(3000, 100), 0.5, side2));
    // Cutting at 500 towards 100 removes the lower end of what the first trim left, so 0 to 2000
    // becomes 500 to 2000. Both picks must lie on the remaining part to be found.
    grid->TrimAxis(cut2, side2);
    ExpectRanges(Ranges(*grid, AXIS_PRIMARY_LOW, 1), Intervals{{500, 2000}});
    // Point trims apply to the picked axis; its neighbour at x = 0 is untouched.
    EXPECT_TRUE(Ranges(*grid, AXIS_PRIMARY_LOW, 0).empty());
}

} // namespace
} // namespace kbe
