// Axis names: the successor rule that skips I, O and Z, the label check, renaming the selected
// axes and renumbering a whole grid so that coincident axes share one name.

#include <Brannick/GAxisGrid.h>
#include <Brannick/GLineAxisGrid.h>

#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kbe {
namespace {

// Builds short axis lists from pairs of spacing and label, runs the naming operations on them and
// reads the labels back as one vector, so that order and count are compared together with the
// names. The first number of a pair is the gap from the axis before it, so an axis stands at the
// running sum of its list. Coincidence between two lists is a matter of those sums, not of equal
// spacings or equal indexes. The label tests call free functions on plain strings, while renaming
// and sequencing need a grid whose lists are filled first.
std::vector<AxisInfo> Named(const std::vector<std::pair<double, std::wstring>>& axes)
{
    std::vector<AxisInfo> list;
    for (const auto& [spacing, label] : axes) {
        AxisInfo axis;
        axis.distance = spacing;
        axis.SetLabel(label);
        list.push_back(axis);
    }
    return list;
}

std::vector<std::wstring> Labels(const std::vector<AxisInfo>& list)
{
    std::vector<std::wstring> labels;
    for (const AxisInfo& axis : list)
        labels.push_back(axis.Label());
    return labels;
}

TEST(AxisLabelNaming, SuccessorsSkipIOZAndCarry)
{
    // The last run of letters or digits steps on and carries within itself: A9 gives A10 and
    // leaves the A alone. Y is the last letter before a carry, so AY gives BA and YY grows to AAA.
    // A trailing hyphen is passed over when something stands before it, but a lone hyphen gets a 1
    // appended. Z is not part of the letter sequence and moves to the next character code, the
    // bracket.
    const struct
    {
        const wchar_t* label;
        const wchar_t* next;
    } cases[] = {
        {L"1", L"2"},      {L"9", L"10"},    {L"99", L"100"}, {L"A", L"B"},   {L"H", L"J"},      {L"N", L"P"},
        {L"Y", L"AA"},     {L"AY", L"BA"},   {L"YY", L"AAA"}, {L"1A", L"1B"}, {L"A9", L"A10"},   {L"1-9", L"1-10"},
        {L"B-Y", L"B-AA"}, {L"y", L"aa"},    {L"h", L"j"},    {L"n", L"p"},   {L"-", L"-1"},     {L"", L"1"},
        {L"A1x", L"A1y"},  {L"3a-", L"3b-"}, {L"Z", L"["},    {L"19", L"20"}, {L"a99", L"a100"}, {L"ax", L"ay"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NextAxisLabel(c.label), c.next) << "label " << testing::PrintToString(std::wstring(c.label));
}

TEST(AxisLabelNaming, ValidLabelsHaveTwentyCharactersAndNoForbiddenOnes)
{
    // Twenty characters is the longest label accepted, and the empty label counts as valid. The
    // letters are refused in both cases.
    EXPECT_TRUE(IsValidAxisLabel(std::wstring(20, L'A')));
    EXPECT_FALSE(IsValidAxisLabel(std::wstring(21, L'A')));
    for (const wchar_t* bad : {L"A,B", L"i", L"I", L"o", L"O", L"z", L"Z1"})
        EXPECT_FALSE(IsValidAxisLabel(bad)) << testing::PrintToString(std::wstring(bad));
    EXPECT_TRUE(IsValidAxisLabel(L""));
    EXPECT_TRUE(IsValidAxisLabel(L"B-12a"));
}

TEST(AxisLabelNaming, ChangeAxisLabelRenamesOnlyTheSelectedAxes)
{
    CRefPtr<CLineAxisGrid> grid(new CLineAxisGrid());
    grid->GetAxisInfo(AXIS_PRIMARY_LOW) = Named({{0, L"1"}, {3000, L"2"}});
    grid->GetAxisInfo(AXIS_SECONDARY_HIGH) = Named({{0, L"A"}});

    EXPECT_TRUE(grid->ChangeAxisLabel(L"X")); // nothing selected: nothing changes
    EXPECT_EQ(Labels(grid->GetAxisInfo(AXIS_PRIMARY_LOW)), (std::vector<std::wstring>{L"1", L"2"}));

    grid->GetAxisInfo(AXIS_PRIMARY_LOW)[1].selected = true;
    grid->GetAxisInfo(AXIS_SECONDARY_HIGH)[0].selected = true;
    // A refused label returns false and leaves the selected axes with their old names.
    EXPECT_FALSE(grid->ChangeAxisLabel(L"K,1"));
    EXPECT_FALSE(grid->ChangeAxisLabel(std::wstring(21, L'7')));
    EXPECT_EQ(grid->GetAxisInfo(AXIS_PRIMARY_LOW)[1].Label(), L"2");

    EXPECT_TRUE(grid->ChangeAxisLabel(std::wstring(20, L'7')));
    EXPECT_EQ(Labels(grid->GetAxisInfo(AXIS_PRIMARY_LOW)), (std::vector<std::wstring>{L"1", std::wstring(20, L'7')}));
    EXPECT_EQ(grid->GetAxisInfo(AXIS_SECONDARY_HIGH)[0].Label(), std::wstring(20, L'7'));
}

TEST(AxisLabelNaming, AutoSequenceNamesPositionsInOrderWithOneNamePerLine)
{
    CRefPtr<CLineAxisGrid> grid(new CLineAxisGrid());
    // Positions 0, 1000, 3000, 6000 in list 0 and 0, 3000, 8000 in list 1: the lines at 0 and
    // 3000 stand in both lists.
    grid->GetAxisInfo(AXIS_PRIMARY_LOW) = Named({{0, L"5"}, {1000, L"x"}, {2000, L"x"}, {3000, L"x"}});
    grid->GetAxisInfo(AXIS_PRIMARY_HIGH) = Named({{0, L"Q"}, {3000, L"x"}, {5000, L"x"}});
    // A first spacing may be negative: these axes stand at -500 and 0.
    grid->GetAxisInfo(AXIS_SECONDARY_HIGH) = Named({{-500, L"H"}, {500, L"x"}});
    grid->AutoSequence();

    // The distinct positions 0, 1000, 3000, 6000 and 8000 take 5 to 9 in turn. The second list has
    // no axis at 1000 or 6000, so it skips 6 and 8, and its own Q is overwritten.
    EXPECT_EQ(Labels(grid->GetAxisInfo(AXIS_PRIMARY_LOW)), (std::vector<std::wstring>{L"5", L"6", L"7", L"8"}));
    // The first line keeps one name: the second list's axis there takes the first list's.
    EXPECT_EQ(Labels(grid->GetAxisInfo(AXIS_PRIMARY_HIGH)), (std::vector<std::wstring>{L"5", L"7", L"9"}));
    // A family with only its second list is sequenced from that list's first axis.
    EXPECT_EQ(Labels(grid->GetAxisInfo(AXIS_SECONDARY_HIGH)), (std::vector<std::wstring>{L"H", L"J"}));
}

TEST(AxisLabelNaming, AutoSequenceNeverOverfillsTheLabelField)
{
    CRefPtr<CLineAxisGrid> grid(new CLineAxisGrid());
    // The successor of twenty nines has 21 characters, so its last zero is cut off. The next name
    // counts on from the shortened label, which is why it ends in 1.
    grid->GetAxisInfo(AXIS_PRIMARY_LOW) = Named({{0, std::wstring(20, L'9')}, {1000, L"x"}, {1000, L"x"}});
    grid->AutoSequence();
    for (const AxisInfo& axis : grid->GetAxisInfo(AXIS_PRIMARY_LOW)) {
        EXPECT_LE(axis.Label().size(), 20u);
        EXPECT_TRUE(IsValidAxisLabel(axis.Label()));
    }
    EXPECT_EQ(grid->GetAxisInfo(AXIS_PRIMARY_LOW)[1].Label(), L"1" + std::wstring(19, L'0'));
    EXPECT_EQ(grid->GetAxisInfo(AXIS_PRIMARY_LOW)[2].Label(), L"1" + std::wstring(18, L'0') + L"1");
}

TEST(AxisLabelNaming, SyncAxisLabelsCopiesWhereTheListsCoincide)
{
    // The source stands at 0, 3000 and 7000, the target at 0, 2000, 3000 and 7000. The target's y
    // at 2000 has no counterpart and keeps its name. The target is the first argument and the
    // source stays unchanged.
    std::vector<AxisInfo> source = Named({{0, L"1"}, {3000, L"2"}, {4000, L"3"}});
    std::vector<AxisInfo> target = Named({{0, L"x"}, {2000, L"y"}, {1000, L"z"}, {4000, L"w"}});
    SyncAxisLabels(target, source);
    EXPECT_EQ(Labels(target), (std::vector<std::wstring>{L"1", L"y", L"2", L"3"}));
    EXPECT_EQ(Labels(source), (std::vector<std::wstring>{L"1", L"2", L"3"}));
}

} // namespace
} // namespace kbe
