// The axis grid model: the placement of its plane, the walk over a family's two lists, the
// spans its curves cover, settings, validity, the bounding box, and the straight and arc
// kinds' curves against their formulas.

#include <Brannick/GArcAxisGrid.h>
#include <Brannick/GAxisGrid.h>
#include <Brannick/GLineAxisGrid.h>
#include <Brannick/GRenderable.h>
#include <Brannick/GVisualNode.h>

#include <Farrow/Tolerance.h>

#include <Orvell/CErrorException.h>
#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace kbe {
namespace {

// Builds small straight and arc grids through a subclass that opens protected operations, then
// compares curves, spans, walk steps and views with values worked out by hand. Lists hold
// spacings, so an axis stands at the running sum of its list. Tests that read stored curves fill
// the lists first and then call GenerateAxisLines; later changes to the insertion point, start
// radius or turning sense show in those curves without another call. The walk is tested on bare
// vectors, into which it writes partner indexes. The one test that changes the global distance
// tolerance does so through a guard that puts it back.
constexpr double c_pi = std::numbers::pi;

/// Opens the protected operations that the grid's kinds and editors use.
template <class Grid>
class TestGrid : public Grid
{
public:
    using Grid::CreateAxisLine;
    using Grid::CreateAxisView;
    using Grid::GenerateAxisLines;
    using Grid::GetAxisOrigin;
    using Grid::GetAxisRange;
    using Grid::Grid;

    /// Fills a list with axes at the given spacings.
    void SetList(EnAxisType type, const std::vector<double>& spacings, EnAxisStyle style = AXIS_STYLE_BOTH)
    {
        // The base class depends on the template parameter, so the inherited name is found only
        // through this.
        std::vector<AxisInfo>& list = this->GetAxisInfo(type);
        // Refilling discards the old axes, so references to them taken earlier are dead. The new
        // ones have no curves until GenerateAxisLines runs.
        list.clear();
        for (double spacing : spacings) {
            AxisInfo axis;
            // This is the gap from the previous axis: {0, 3000, 3000} places axes at 0, 3000 and
            // 6000.
            axis.distance = spacing;
            axis.style = style;
            list.push_back(axis);
        }
    }
};

using LineGrid = TestGrid<CLineAxisGrid>;
using ArcGrid = TestGrid<CArcAxisGrid>;

// Makes lists for walks that need no grid. A walk hands out references into these vectors, so they
// must be named variables that outlive it.
std::vector<AxisInfo> Axes(const std::vector<double>& spacings)
{
    std::vector<AxisInfo> list;
    for (double spacing : spacings) {
        AxisInfo axis;
        axis.distance = spacing;
        list.push_back(axis);
    }
    return list;
}

// The tolerance is absolute and applies to each coordinate separately, not to the distance between
// the points.
void ExpectPoint(const CVec2<double>& actual, double x, double y, double tolerance = 1e-9)
{
    EXPECT_NEAR(actual.x, x, tolerance);
    EXPECT_NEAR(actual.y, y, tolerance);
}

/// Restores the global tolerance after a test that sets it.
class DistEpsilonGuard
{
public:
    // The initialiser saves the old value before the body overwrites it; assigning both in the
    // body in the wrong order would lose it.
    explicit DistEpsilonGuard(double value) : m_saved(g_DistEpsilon) { g_DistEpsilon = value; }
    // A destructor also runs when a failed ASSERT leaves the test early, so later tests still see
    // the old tolerance.
    ~DistEpsilonGuard() { g_DistEpsilon = m_saved; }
    // A copy would restore the value a second time, possibly after someone else had set it.
    DistEpsilonGuard(const DistEpsilonGuard&) = delete;
    DistEpsilonGuard& operator=(const DistEpsilonGuard&) = delete;

private:
    double m_saved;
};

TEST(AxisGridSettings, DefaultsAreTheLibrarys)
{
    const AxisGridSettings settings;
    EXPECT_EQ(settings.labelSize, 12.0f);
    EXPECT_EQ(settings.dimTextColor, CColor::White);
    EXPECT_EQ(settings.labelTextColor, CColor::White);
    EXPECT_EQ(settings.annotationColor, CColor(0, 128, 0, 255));
    EXPECT_EQ(settings.labelCircleSegments, 8);
    EXPECT_EQ(settings.selectedColor, CColor::Blue);
    EXPECT_EQ(settings.dimRowSpacing, 1500.0f);
    EXPECT_EQ(settings.tickHalfLength, 200.0);
    EXPECT_EQ(settings.facetLength, 100.0);
    // This value comes from a division, so it is compared within a few units in the last place,
    // while the plain literals are compared exactly.
    EXPECT_DOUBLE_EQ(settings.facetAngle, c_pi / 6.0);
    EXPECT_EQ(settings.distPrecision, -1);
    EXPECT_EQ(settings.anglePrecision, -1);

    CRefPtr<LineGrid> grid(new LineGrid);
    EXPECT_EQ(grid->GetAxisGridSettings().labelSize, 12.0f);
    EXPECT_EQ(grid->FillColor(), CColor::Red);
    EXPECT_EQ(grid->Rotation(), 0.0);
    EXPECT_FALSE(grid->IsMirror());
    EXPECT_FALSE(grid->IsDisableAxisLabel());
    // The angle between the families is in degrees, whereas Rotation and SetInsertPt work in
    // radians.
    EXPECT_EQ(grid->GetAxisAngle(), 90.0);
    EXPECT_EQ(grid->GetVisualNode(), grid.get());
}

TEST(AxisInfoRecord, LabelKeepsTwentyCharactersAndCopiesShareCurves)
{
    AxisInfo axis;
    axis.SetLabel(L"ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    EXPECT_EQ(axis.Label(), L"ABCDEFGHIJKLMNOPQRST");
    axis.curve = new CLine2d(CVec2<double>(0, 0), CVec2<double>(1, 0), CInterval<double>(0, 1));
    // Copying the record copies the reference to the curve, not the curve itself.
    const AxisInfo copy = axis;
    EXPECT_EQ(copy.curve.get(), axis.curve.get());
    EXPECT_EQ(copy.Label(), axis.Label());
}

TEST(AxisGridPlane, OriginIsInsertionPointLessTheRotatedBasePoint)
{
    CRefPtr<LineGrid> grid(new LineGrid);
    // Turned by 90 degrees, the base point (10, 0) becomes (0, 10), and (100, 50) less that is
    // (100, 40).
    grid->SetBaseInsertPt(CVec2<double>(10, 0));
    grid->SetInsertPt(CVec2<double>(100, 50), c_pi / 2.0);
    ExpectPoint(grid->GetAxisOrigin(), 100, 40);
    EXPECT_NEAR(grid->Rotation(), c_pi / 2.0, 1e-15);
}

TEST(AxisGridIterator, MergesTwoListsInOrderOfPosition)
{
    std::vector<AxisInfo> first = Axes({0, 3000, 3000});
    std::vector<AxisInfo> second = Axes({0, 6000});
    struct Step
    {
        double position;
        ValueRelationship relation;
        int firstIndex;
        int secondIndex;
    };
    // The first list stands at 0, 3000 and 6000, the second at 0 and 6000. Five axes therefore
    // make three stops, and a coincident pair is visited once.
    const Step expected[] = {{0, VR_EQUAL, 0, 0}, {3000, VR_LESS, 1, -1}, {6000, VR_EQUAL, 2, 1}};
    CAxisGridIterator walk(first, second);
    for (const Step& step : expected) {
        ASSERT_TRUE(walk.Valid());
        EXPECT_EQ(walk.Relation(), step.relation);
        EXPECT_DOUBLE_EQ(walk.CurDistance(), step.position);
        // Starting at -1 lets a list without an axis at this stop read as -1 whether or not the
        // walk writes to it.
        int firstIndex = -1;
        int secondIndex = -1;
        walk.GetAxisIndex(&firstIndex, &secondIndex);
        EXPECT_EQ(firstIndex, step.firstIndex);
        EXPECT_EQ(secondIndex, step.secondIndex);
        // The walk records the partner in the axis itself: the index of the coincident axis in the
        // second list, or -1 if there is none.
        EXPECT_EQ(walk.CurAxis().partner, step.secondIndex);
        // At a coincident stop this advances both lists, otherwise just the one that supplied the
        // axis.
        walk.MoveNext();
    }
    EXPECT_FALSE(walk.Valid());
}

TEST(AxisGridIterator, SecondListFirstHasNoPartner)
{
    std::vector<AxisInfo> first = Axes({500});
    std::vector<AxisInfo> second = Axes({100});
    // A leftover partner must not survive a new walk, so a wrong value is planted here and has to
    // be reset to -1.
    second[0].partner = 7;
    CAxisGridIterator walk(first, second);
    EXPECT_EQ(walk.Relation(), VR_GREATER);
    // Comparing addresses shows that CurAxis gives the list's own element, so changes made through
    // it reach the list.
    EXPECT_EQ(&walk.CurAxis(), &second[0]);
    EXPECT_EQ(second[0].partner, -1);
}

TEST(AxisGridIterator, LevelsFollowTheStyleBits)
{
    std::vector<AxisInfo> first = Axes({0});
    std::vector<AxisInfo> second = Axes({0});
    // An axis contributes its level to a side only if its style has that side's bit. Both styles
    // include the low side and the first list's 2 is answered; the high side is missing from the
    // first, so the second list's 3 is.
    first[0].level = 2;
    first[0].style = AXIS_STYLE_LOW;
    second[0].level = 3;
    second[0].style = AXIS_STYLE_BOTH;
    CAxisGridIterator walk(first, second);
    EXPECT_EQ(walk.AxisLevelLow(), 2);
    EXPECT_EQ(walk.AxisLevelHigh(), 3);
    // The styles change under a running walk and the levels follow, so they are worked out at each
    // call. With no low bit on either axis the low level is 0.
    first[0].style = AXIS_STYLE_NONE;
    second[0].style = AXIS_STYLE_HIGH;
    EXPECT_EQ(walk.AxisLevelLow(), 0);
    EXPECT_EQ(walk.AxisLevelHigh(), 3);
    first[0].SetLabel(L"7");
    // At a coincident stop the first list's name is copied over the second's.
    walk.SyncName();
    EXPECT_EQ(second[0].Label(), L"7");
}

TEST(AxisGridIterator, RelativeToleranceWithoutAGlobalOne)
{
    // The guard needs a name: an unnamed temporary would restore the tolerance at the end of this
    // statement.
    const DistEpsilonGuard none(0.0);
    struct Case
    {
        double a, b;
        ValueRelationship relation;
    };
    // With the global tolerance at zero the difference is judged against the size of the values. A
    // gap of 0.5 is negligible beside 1e15, while the far smaller 1e-11 still separates an axis
    // from one at 0.
    const Case cases[] = {{1e15, 1e15 + 0.5, VR_EQUAL}, {0, 1e-11, VR_LESS}, {1e-11, 0, VR_GREATER}};
    for (const Case& c : cases) {
        std::vector<AxisInfo> first = Axes({c.a});
        std::vector<AxisInfo> second = Axes({c.b});
        EXPECT_EQ(CAxisGridIterator(first, second).Relation(), c.relation) << c.a << " " << c.b;
    }
}

TEST(AxisGridGeneration, CoincidentAxesShareOneCurve)
{
    CRefPtr<LineGrid> grid(new LineGrid);
    // The first list reaches 6000 in two steps and the second in one, so low[2] and high[1]
    // coincide despite different indexes and spacings.
    grid->SetList(AXIS_PRIMARY_LOW, {0, 3000, 3000});
    grid->SetList(AXIS_PRIMARY_HIGH, {0, 6000});
    grid->SetList(AXIS_SECONDARY_LOW, {0, 6000});
    grid->GenerateAxisLines();
    const auto& low = grid->GetAxisInfo(AXIS_PRIMARY_LOW);
    const auto& high = grid->GetAxisInfo(AXIS_PRIMARY_HIGH);
    ASSERT_TRUE(low[2].curve);
    EXPECT_EQ(low[2].curve.get(), high[1].curve.get());
    EXPECT_EQ(low[0].curve.get(), high[0].curve.get());
    EXPECT_EQ(low[2].partner, 1);
    EXPECT_EQ(low[1].partner, -1);
    // The total is the sum of the spacings, 0 + 3000 + 3000.
    EXPECT_DOUBLE_EQ(grid->GetAxisTotal(AXIS_PRIMARY_LOW), 6000.0);
    // The partner is an index: it still names the coincident axis once the list has grown.
    grid->GetAxisInfo(AXIS_PRIMARY_HIGH).resize(64);
    EXPECT_EQ(&grid->GetAxisInfo(AXIS_PRIMARY_HIGH)[std::size_t(low[2].partner)].curve,
              &grid->GetAxisInfo(AXIS_PRIMARY_HIGH)[1].curve);
}

TEST(AxisGridGeneration, SpanStartsAtTheOnlyHighListsFirstAxis)
{
    CRefPtr<LineGrid> grid(new LineGrid);
    grid->SetList(AXIS_SECONDARY_HIGH, {1000, 2000});
    grid->GenerateAxisLines();
    // The span of a primary axis comes from the secondary family, here positions 1000 and 3000. It
    // does not start at 0 when the first axis does not.
    EXPECT_EQ(grid->GetAxisRange(AXIS_PRIMARY_LOW), CInterval<double>(1000, 3000));
    grid->SetList(AXIS_SECONDARY_LOW, {500});
    grid->GenerateAxisLines();
    // The span now covers both secondary lists: it starts at 500 from the low one and still ends
    // at 3000 from the high one. Either primary list gets the same span.
    EXPECT_EQ(grid->GetAxisRange(AXIS_PRIMARY_HIGH), CInterval<double>(500, 3000));
    // An empty opposite family gives a span from 0 to 0.
    EXPECT_EQ(grid->GetAxisRange(AXIS_SECONDARY_LOW), CInterval<double>(0, 0));
}

TEST(AxisGridGeneration, TrimRangesBecomePieces)
{
    CRefPtr<LineGrid> grid(new LineGrid);
    grid->SetList(AXIS_PRIMARY_LOW, {0, 3000});
    grid->SetList(AXIS_SECONDARY_LOW, {0, 6000});
    // Trim ranges are measured along the axis, in positions of the opposite family, and have to be
    // set before the lines are generated.
    grid->GetAxisInfo(AXIS_PRIMARY_LOW)[1].trimRanges = {{0, 1000}, {4000, 6000}};
    grid->GenerateAxisLines();
    const AxisInfo& trimmed = grid->GetAxisInfo(AXIS_PRIMARY_LOW)[1];
    ASSERT_EQ(trimmed.pieces.size(), 2u);
    EXPECT_EQ(trimmed.pieces[1]->GetRange(), CInterval<double>(4000, 6000));
    ExpectPoint(trimmed.pieces[1]->StartPoint(), 3000, 4000);
    // Trimming leaves the full curve as it was; the gap from 1000 to 4000 shows only in the
    // pieces.
    EXPECT_EQ(trimmed.curve->GetRange(), CInterval<double>(0, 6000));
    const AxisInfo& whole = grid->GetAxisInfo(AXIS_PRIMARY_LOW)[0];
    ASSERT_EQ(whole.pieces.size(), 1u);
    // An untrimmed axis has its own curve as its single piece, so code that goes through the
    // pieces needs no special case.
    EXPECT_EQ(whole.pieces[0].get(), whole.curve.get());
}

TEST(AxisGridTypes, ValuesOutsideTheFourListsAreRefused)
{
    CRefPtr<LineGrid> grid(new LineGrid);
    // These are the values just outside the valid range of 0 to 3.
    const EnAxisType bad[] = {static_cast<EnAxisType>(-1), static_cast<EnAxisType>(4)};
    // The refusal differs by operation: reading a list, a total or a view throws, while the span
    // comes back as 0 to 0 and the new curve as null. Callers of the last two have to check the
    // result.
    for (EnAxisType type : bad) {
        EXPECT_THROW(grid->GetAxisInfo(type), CErrorException);
        EXPECT_THROW(grid->GetAxisTotal(type), CErrorException);
        EXPECT_EQ(grid->GetAxisRange(type), CInterval<double>(0, 0));
        EXPECT_FALSE(grid->CreateAxisLine(type, 0.0, CInterval<double>(0, 1)));
        EXPECT_THROW(grid->CreateAxisView(type, AxisInfo()), CErrorException);
    }
    CRefPtr<ArcGrid> arc(new ArcGrid);
    EXPECT_FALSE(arc->CreateAxisLine(static_cast<EnAxisType>(4), 0.0, CInterval<double>(0, 1)));
    EXPECT_THROW(arc->CreateAxisView(static_cast<EnAxisType>(4), AxisInfo()), CErrorException);
}

TEST(AxisGridValidity, TwoAxesInEachFamily)
{
    CRefPtr<LineGrid> grid(new LineGrid);
    // Two axes in the high list are enough for a family whose low list is empty. The secondary
    // family has one axis at first, which makes the grid invalid. Validity is read from the lists,
    // so no curves are generated here.
    grid->SetList(AXIS_PRIMARY_HIGH, {0, 100});
    grid->SetList(AXIS_SECONDARY_LOW, {0});
    EXPECT_FALSE(grid->IsValidDefined());
    grid->SetList(AXIS_SECONDARY_HIGH, {0, 100});
    EXPECT_TRUE(grid->IsValidDefined());
}

/// A child whose box is fixed.
class BoxChild : public CVisualNode
{
public:
    explicit BoxChild(const CBox3<float>& box) { SetBoundingBox(box); }

protected:
    // Left empty so that a recomputation cannot replace the box set in the constructor.
    void ComputeBoundingBox() override { }
};

TEST(AxisGridBounds, ChildrenBoxWidenedByFivePercent)
{
    CRefPtr<LineGrid> grid(new LineGrid);
    CRefPtr<BoxChild> child(new BoxChild(CBox3<float>(CVec3<float>(0, 0, 0), CVec3<float>(100, 200, 0))));
    grid->AddChild(child.get());
    const CBox3<float> box = grid->GetBoundingBox();
    // Each side moves out by 5 percent of the extent along its own direction: 5 for the width of
    // 100, 10 for the height of 200 and nothing for the flat z.
    EXPECT_FLOAT_EQ(box.Min.x, -5.0f);
    EXPECT_FLOAT_EQ(box.Min.y, -10.0f);
    EXPECT_FLOAT_EQ(box.Max.x, 105.0f);
    EXPECT_FLOAT_EQ(box.Max.y, 210.0f);
    EXPECT_FLOAT_EQ(box.Max.z, 0.0f);
    // A hidden child adds nothing to the box. With no visible child left the result is an invalid
    // box, not one of zero size at the origin.
    child->SetVisible(false);
    grid->DirtyBoundingBox();
    EXPECT_FALSE(grid->GetBoundingBox().IsValid());
}

// ---- Straight grids -----------------------------------------------------------------------

struct LineCase
{
    const char* name;
    // Degrees between the two families; 90 makes a rectangular grid.
    double angle;
    bool mirror;
    EnAxisType type;
    double position;
    CInterval<double> range;
    // The expected point at parameter 0 and the expected unit direction.
    double startX, startY, dirX, dirY;
};

TEST(LineAxisGrid, AxesFollowTheFormulas)
{
    // Secondary positions are measured along the oblique primary direction, not straight up. At 60
    // degrees the position 1000 therefore starts at (1000 cos 60, 1000 sin 60), about (500, 866).
    // Mirroring negates x: primary axes move to -3000 but still run upwards, and secondary axes
    // run towards -x.
    const double s60 = std::sin(c_pi / 3.0);
    const LineCase cases[] = {
        {"primary", 90, false, AXIS_PRIMARY_LOW, 3000, {0, 6000}, 3000, 0, 0, 1},
        {"secondary", 90, false, AXIS_SECONDARY_HIGH, 6000, {0, 3000}, 0, 6000, 1, 0},
        {"mirrored primary", 90, true, AXIS_PRIMARY_HIGH, 3000, {0, 6000}, -3000, 0, 0, 1},
        {"mirrored secondary", 90, true, AXIS_SECONDARY_LOW, 6000, {0, 3000}, 0, 6000, -1, 0},
        {"oblique primary", 60, false, AXIS_PRIMARY_LOW, 3000, {0, 1}, 3000, 0, 0.5, s60},
        {"oblique secondary", 60, false, AXIS_SECONDARY_LOW, 1000, {0, 1}, 500, 1000 * s60, 1, 0},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        CRefPtr<LineGrid> grid(new LineGrid(1, CVec2<double>(0, 0), c.angle, 0.0, c.mirror, 0, CColor::Red));
        // The curve is built from the arguments and the grid's placement alone, so the lists can
        // stay empty.
        CRefPtr<CCurve2d> curve = grid->CreateAxisLine(c.type, c.position, c.range);
        ASSERT_TRUE(curve);
        ASSERT_EQ(curve->Type(), GT_LINE2D);
        EXPECT_EQ(curve->GetRange(), c.range);
        ExpectPoint(curve->GetPoint(0.0), c.startX, c.startY);
        ExpectPoint(curve->StartVt(), c.dirX, c.dirY);
    }
}

TEST(LineAxisGrid, RectangularGridEndsAtTheOppositeFamilysSpan)
{
    CRefPtr<LineGrid> grid(new LineGrid(5, CVec2<double>(0, 0), 90.0, 0.0, false, 0, CColor::Red));
    EXPECT_EQ(grid->GetID(), 5);
    // Each family sets the length of the other: primary axes are 6000 long and secondary ones
    // 3000.
    grid->SetList(AXIS_PRIMARY_LOW, {0, 3000});
    grid->SetList(AXIS_SECONDARY_LOW, {0, 6000});
    grid->GenerateAxisLines();
    const AxisInfo& primary = grid->GetAxisInfo(AXIS_PRIMARY_LOW)[1];
    ExpectPoint(primary.curve->StartPoint(), 3000, 0);
    ExpectPoint(primary.curve->EndPoint(), 3000, 6000);
    const AxisInfo& secondary = grid->GetAxisInfo(AXIS_SECONDARY_LOW)[1];
    ExpectPoint(secondary.curve->StartPoint(), 0, 6000);
    ExpectPoint(secondary.curve->EndPoint(), 3000, 6000);

    // Turning the grid about its insertion point moves every curve at once.
    grid->SetInsertPt(CVec2<double>(100, 0), c_pi / 2.0);
    // A quarter turn takes (x, y) to (-y, x) and the insertion point adds 100 to x. The end (3000,
    // 6000) thus lands at (-5900, 3000).
    ExpectPoint(grid->GetAxisInfo(AXIS_PRIMARY_LOW)[1].curve->StartPoint(), 100, 3000);
    ExpectPoint(grid->GetAxisInfo(AXIS_PRIMARY_LOW)[1].curve->EndPoint(), -5900, 3000);

    grid->SetAxisAngle(60.0);
    // The direction belongs to the grid's own plane: cos 60 is 0.5 although the grid is still
    // turned by 90 degrees.
    EXPECT_NEAR(grid->GetAxisDir().x, 0.5, 1e-15);
}

TEST(LineAxisGrid, ViewsLabelTheLowSideAtTheStart)
{
    CRefPtr<LineGrid> grid(new LineGrid);
    AxisInfo axis;
    axis.SetLabel(L"B");
    axis.distance = 250.0;
    axis.level = 2;
    axis.curve = new CLine2d(CVec2<double>(0, 0), CVec2<double>(1, 0), CInterval<double>(0, 1));
    // Indexed by the numeric value of the axis type, so it depends on the order of that
    // enumeration: both low lists are labelled at the start and both high lists at the end.
    const bool atEnd[] = {false, true, false, true};
    for (int type = 0; type < c_axisTypeCount; ++type) {
        const AxisViewInfo view = grid->CreateAxisView(static_cast<EnAxisType>(type), axis);
        EXPECT_EQ(view.atEnd, atEnd[type]) << type;
        // Zero means that the dimensions have no turning sense, as on straight axes.
        EXPECT_EQ(view.dimSign, 0);
        EXPECT_EQ(view.label, L"B");
        EXPECT_EQ(view.distance, 250.0);
        EXPECT_EQ(view.level, 2);
        EXPECT_EQ(view.curve.get(), axis.curve.get());
    }
}

// ---- Arc grids ----------------------------------------------------------------------------

TEST(ArcAxisGrid, RaysRunBetweenTheInnerAndOuterArc)
{
    struct Case
    {
        bool clockWise;
        bool mirror;
        double endX, endY;
    };
    // For a ray the position is an angle in degrees and the range is a distance beyond the start
    // radius of 60, so it runs from radius 60 to 3060. Mirroring negates x and so leaves the ray
    // at 90 degrees in place.
    const Case cases[] = {{false, false, 0, 3060}, {true, false, 0, -3060}, {false, true, 0, 3060}};
    for (const Case& c : cases) {
        CRefPtr<ArcGrid> grid(new ArcGrid(1, CVec2<double>(0, 0), 60.0, c.clockWise, 0.0, c.mirror, 0, CColor::Red));
        CRefPtr<CCurve2d> ray = grid->CreateAxisLine(AXIS_PRIMARY_LOW, 90.0, CInterval<double>(0, 3000));
        ASSERT_TRUE(ray);
        // Dividing 3060 by 51 gives the inner radius of 60 with the sign of the expected
        // direction.
        ExpectPoint(ray->StartPoint(), 0, c.endY / 51.0, 1e-9);
        ExpectPoint(ray->EndPoint(), c.endX, c.endY, 1e-9);
    }
    // Mirrored, a ray at 0 degrees points to -x.
    CRefPtr<ArcGrid> mirrored(new ArcGrid(1, CVec2<double>(0, 0), 60.0, false, 0.0, true, 0, CColor::Red));
    ExpectPoint(mirrored->CreateAxisLine(AXIS_PRIMARY_HIGH, 0.0, CInterval<double>(0, 100))->EndPoint(), -160, 0);
}

TEST(ArcAxisGrid, ArcsTurnByTheGridsSense)
{
    struct Case
    {
        const char* name;
        bool clockWise;
        bool mirror;
        double rotation;
        double start, end; // radians handed to the arc
        double endX, endY; // the arc's end point at radius 1000
    };
    // The angles are converted to radians, then adjusted. Clockwise negates them and mirroring
    // takes them from pi, so the first value can be larger than the second; that order carries the
    // turning sense and must not be sorted. A rotation by -90 degrees gives -pi/2 to 0, which is
    // raised by a full turn to 1.5 pi to 2 pi.
    const Case cases[] = {
        {"counter-clockwise", false, false, 0.0, 0.0, c_pi / 2.0, 0, 1000},
        {"clockwise", true, false, 0.0, 0.0, -c_pi / 2.0, 0, -1000},
        {"mirrored", false, true, 0.0, c_pi, c_pi / 2.0, 0, 1000},
        {"rotated by -90", false, false, -c_pi / 2.0, 1.5 * c_pi, 2.0 * c_pi, 1000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRefPtr<ArcGrid> grid(new ArcGrid(1, CVec2<double>(0, 0), 60.0, c.clockWise, 0.0, c.mirror, 0, CColor::Red));
        grid->SetInsertPt(CVec2<double>(0, 0), c.rotation);
        // For an arc the position is a distance beyond the start radius, 60 + 940 = 1000, and the
        // range is in degrees.
        CRefPtr<CCurve2d> curve = grid->CreateAxisLine(AXIS_SECONDARY_LOW, 940.0, CInterval<double>(0, 90));
        ASSERT_TRUE(curve);
        ASSERT_EQ(curve->Type(), GT_ARC2D);
        // The type check just above is what makes this cast valid.
        const auto* arc = static_cast<const CArc2d*>(curve.get());
        EXPECT_NEAR(arc->Radius(), 1000.0, 1e-9);
        EXPECT_NEAR(curve->GetRange().lo, c.start, 1e-12);
        EXPECT_NEAR(curve->GetRange().hi, c.end, 1e-12);
        ExpectPoint(curve->GetPoint(c.end), c.endX, c.endY, 1e-9);
    }
}

TEST(ArcAxisGrid, ArcAtTheCentreKeepsASmallRadius)
{
    CRefPtr<ArcGrid> grid(new ArcGrid);
    // The default start radius is 60, so this arc would have radius 0 and is given 0.001 instead.
    // At -100 the radius would be -40, and the result is null.
    CRefPtr<CCurve2d> curve = grid->CreateAxisLine(AXIS_SECONDARY_HIGH, -60.0, CInterval<double>(0, 90));
    ASSERT_TRUE(curve);
    EXPECT_NEAR(static_cast<const CArc2d*>(curve.get())->Radius(), 0.001, 1e-15);
    // Inside the centre there is no arc to draw.
    EXPECT_FALSE(grid->CreateAxisLine(AXIS_SECONDARY_HIGH, -100.0, CInterval<double>(0, 90)));
}

TEST(ArcAxisGrid, GeneratedGridAndViews)
{
    CRefPtr<ArcGrid> grid(new ArcGrid);
    // The rays stand at 0 and 90 degrees, the arcs at radii 60 and 3060. The outer arc therefore
    // runs from (3060, 0) to (0, 3060).
    grid->SetList(AXIS_PRIMARY_LOW, {0, 90});
    grid->SetList(AXIS_SECONDARY_LOW, {0, 3000});
    grid->GenerateAxisLines();
    const AxisInfo& ray = grid->GetAxisInfo(AXIS_PRIMARY_LOW)[1];
    ExpectPoint(ray.curve->StartPoint(), 0, 60);
    ExpectPoint(ray.curve->EndPoint(), 0, 3060);
    const AxisInfo& outer = grid->GetAxisInfo(AXIS_SECONDARY_LOW)[1];
    ExpectPoint(outer.curve->StartPoint(), 3060, 0);
    ExpectPoint(outer.curve->EndPoint(), 0, 3060);

    // The start radius is added to every distance, so the outer end moves from 3060 to 3100.
    grid->SetStartRadius(100.0);
    ExpectPoint(grid->GetAxisInfo(AXIS_PRIMARY_LOW)[1].curve->EndPoint(), 0, 3100);
    grid->SetClockWise(true);
    ExpectPoint(grid->GetAxisInfo(AXIS_PRIMARY_LOW)[1].curve->EndPoint(), 0, -3100);

    struct ViewCase
    {
        bool atEnd;
        int dimSign;
    };
    // Clockwise: the rays' arc dimensions turn the negative way.
    const ViewCase views[] = {{true, -1}, {false, -1}, {false, 0}, {true, 0}};
    for (int type = 0; type < c_axisTypeCount; ++type) {
        // The same ray serves for all four types, because the two values checked depend on the
        // type and the grid, not on the axis.
        const AxisViewInfo view = grid->CreateAxisView(static_cast<EnAxisType>(type), ray);
        EXPECT_EQ(view.atEnd, views[type].atEnd) << type;
        EXPECT_EQ(view.dimSign, views[type].dimSign) << type;
    }
    grid->SetIsMirror(true);
    // Mirroring reverses the sense once more, so a grid that is both clockwise and mirrored gives
    // a positive sign.
    EXPECT_EQ(grid->CreateAxisView(AXIS_PRIMARY_LOW, ray).dimSign, 1);
}

} // namespace
} // namespace kbe
