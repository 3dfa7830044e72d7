#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GGroupNode.h>

#include <Orvell/CColor.h>
#include <Orvell/CRefPtr.h>

#include <Quillon/CBox2.h>
#include <Quillon/CInterval.h>
#include <Quillon/CVec2.h>

#include <Talvane/CCurve2d.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kbe {

class CPolygon;
class CRay3f;

/// The four axis lists of a grid. Types 0 and 1 are the primary family (numbered), 2 and 3
/// the secondary family (lettered); within a family the even type is the low side and the
/// odd type the high side of the grid.
enum EnAxisType : std::int32_t
{
    AXIS_PRIMARY_LOW = 0,
    AXIS_PRIMARY_HIGH = 1,
    AXIS_SECONDARY_LOW = 2,
    AXIS_SECONDARY_HIGH = 3
};

/// At which ends an axis carries a label circle and takes part in the dimension chains: bit 0
/// the low side, bit 1 the high side.
enum EnAxisStyle : std::int32_t
{
    AXIS_STYLE_NONE = 0,
    AXIS_STYLE_LOW = 1,
    AXIS_STYLE_HIGH = 2,
    AXIS_STYLE_BOTH = 3
};

/// The order of the current axes of two lists walked together.
enum ValueRelationship : std::int32_t
{
    VR_LESS = -1, ///< the first list's axis comes first
    VR_EQUAL = 0, ///< both stand at one position
    VR_GREATER = 1 ///< the second list's axis comes first
};

/// Number of axis lists, one per EnAxisType.
inline constexpr int c_axisTypeCount = 4;

/// Whether the value names one of the four lists.
constexpr bool IsAxisType(EnAxisType type)
{
    return type >= AXIS_PRIMARY_LOW && type <= AXIS_SECONDARY_HIGH;
}

/// One axis of a list, held by value. Copies share the curve objects.
struct BRANNICK_API AxisInfo
{
    AxisInfo() { label[0] = L'\0'; }

    /// The label as a string (the field stops at its terminator).
    std::wstring Label() const { return label; }
    /// Stores at most 20 characters of the text.
    void SetLabel(const std::wstring& text);

    /// The axis name, zero-terminated.
    wchar_t label[22];
    /// Spacing from the previous axis of the list; for the first, the offset from the origin.
    double distance = 0.0;
    /// Dimension level in use: the axis takes part in dimension rows 1 to level.
    std::int32_t level = 0;
    /// The level given when the axis was inserted.
    std::int32_t requestedLevel = 0;
    EnAxisStyle style = AXIS_STYLE_NONE;
    /// Parameter intervals of the curve that remain after trimming; empty: the whole curve.
    std::vector<CInterval<double>> trimRanges;
    /// Every part of the axis was trimmed away: it has no pieces until restored.
    bool trimmedAway = false;
    bool selected = false;
    /// The whole axis curve in the grid's plane, rebuilt by every generation.
    CRefPtr<CCurve2d> curve;
    /// The visible pieces: the curve restricted to each trim interval, or the curve itself.
    std::vector<CRefPtr<CCurve2d>> pieces;
    /// Index of the coincident axis in the partner list, -1 when none. An index rather than a
    /// pointer, so that it stays meaningful when either list grows; set afresh by every walk.
    std::int32_t partner = -1;
};

/// The drawing settings of a grid. A new record holds the library's defaults.
struct BRANNICK_API AxisGridSettings
{
    /// Radius of a label circle, height of label and dimension texts.
    float labelSize = 12.0f;
    CColor dimTextColor = CColor::White;
    CColor labelTextColor = CColor::White;
    /// Label circles and all extension and dimension lines.
    CColor annotationColor = CColor(0, 128, 0, 255);
    std::uint16_t labelCircleSegments = 8;
    /// Colour of the lines of selected axes.
    CColor selectedColor = CColor::Blue;
    /// Distance between dimension rows, and the unit of the extension lines.
    float dimRowSpacing = 1500.0f;
    /// Half length of the slanted tick at each end of a dimension.
    double tickHalfLength = 200.0;
    /// The two tolerances handed to the curve faceting: a length and an angle in radians.
    double facetLength = 100.0;
    double facetAngle = 0.5235987755982988;
    /// Decimals of straight and angular dimension texts; negative: the shortest form.
    std::int16_t distPrecision = -1;
    std::int16_t anglePrecision = -1;
};

/// One axis end that gets a label, as a grid kind describes it for the grid's view.
struct BRANNICK_API AxisViewInfo
{
    CRefPtr<CCurve2d> curve;
    std::wstring label;
    double distance = 0.0;
    std::int32_t level = 0;
    /// True: the label sits at the curve's end point; false: at its start point.
    bool atEnd = false;
    /// 0: dimensions between such axes are straight; +1 or -1: arcs about the grid origin
    /// turning in that sense.
    std::int32_t dimSign = 0;
};

/// The answer of a hit test on a grid.
struct BRANNICK_API AxisHitTestInfo
{
    /// Index of the hit axis in the list of each EnAxisType; -1 where none.
    std::int32_t axisIndex[c_axisTypeCount] = {-1, -1, -1, -1};
    std::int32_t pieceIndex = -1;
    /// Parameter on the axis curve of the point nearest to the query.
    double param = 0.0;
    CRefPtr<CCurve2d> piece;
};

/// Walks the two lists of one family together in order of position, coincident axes (within
/// the distance tolerance) together. Holds references to the lists: they must outlive it and
/// keep their size during the walk.
class BRANNICK_API CAxisGridIterator
{
public:
    CAxisGridIterator(std::vector<AxisInfo>& first, std::vector<AxisInfo>& second);

    /// Either list has an axis left.
    bool Valid() const { return m_index[0] < m_first.size() || m_index[1] < m_second.size(); }
    /// Both lists have an axis left.
    bool BothValid() const { return m_index[0] < m_first.size() && m_index[1] < m_second.size(); }
    /// Advances past the current axis, or both when they coincide.
    void MoveNext();
    /// The current axis: the second list's when it comes first, else the first list's. Also
    /// sets partner: on the first list's axis to the second's index when they coincide, else
    /// none; on the second list's axis when it alone is current, none.
    AxisInfo& CurAxis();
    /// The position of the current axis.
    double CurDistance() const;
    /// Writes the index of the current axis of each list that takes part; the other keeps
    /// the caller's value. Null pointers are skipped.
    void GetAxisIndex(int* first, int* second) const;
    /// The level of the current position on the low side (style bit 0) and high side (bit 1),
    /// 0 when neither axis has that side.
    int AxisLevelLow() const;
    int AxisLevelHigh() const;
    /// With coincident axes: the first list's label goes to the second list's axis.
    void SyncName();
    /// With coincident axes: the second list's axis takes the first's curve and pieces.
    void SyncAxisLines();
    ValueRelationship Relation() const { return m_relation; }

private:
    ValueRelationship CaculateRelation() const;

    std::vector<AxisInfo>& m_first;
    std::vector<AxisInfo>& m_second;
    std::uint64_t m_index[2] = {0, 0};
    double m_base[2] = {0.0, 0.0};
    ValueRelationship m_relation = VR_EQUAL;
};

/// The group node of one axis grid: two families of axes kept as four lists, each axis's curve
/// computed in the grid's plane by the concrete kind (straight or arc grids). A point p of the
/// grid's own coordinates lies in the plane at origin + R·p', p' being p with x negated when
/// mirrored, R the rotation, origin = insertion point − R·base insertion point.
///
/// Reference counted like every node; frame thread, nothing locked.
class BRANNICK_API CAxisGrid : public CGroupNode
{
public:
    /// Rotation 0, not mirrored, depth offset 0, fill colour red, empty lists, default
    /// settings, labels enabled.
    CAxisGrid();
    CAxisGrid(const CVec2<double>& baseInsertPt, double elev, const CVec2<double>& insertPt, double rotation,
              bool isMirror, int depthOffset, const CColor& fillColor);
    /// Copies the group and every field; the lists element by element, sharing curves.
    CAxisGrid(const CAxisGrid& other) = default;
    CAxisGrid& operator=(const CAxisGrid& other) = default;

    /// Lets a kind recompute its derived values and regenerate; nothing here.
    virtual void UpdateData(bool recompute);
    /// Appends the grid's snap points, each unless the list holds one within the distance
    /// tolerance: the grid origin, the ends of the first primary axis, then those of the last
    /// (end first). For a rectangular grid, its origin and the primary family's corners.
    virtual void GetSpecialPts(std::vector<CVec2<double>>& points);

    /// The axis nearest to a point of the plane, within the tolerance: the primary family
    /// first, the secondary only when no primary axis is hit; along a family the last axis hit
    /// wins. Writes the indices of the hit axis's lists (coincident axes fill both), the piece
    /// and the parameter on the whole curve; entries it does not write keep the caller's
    /// values. False on a miss.
    bool HitTest(const CVec2<double>& point, double tolerance, AxisHitTestInfo& hit);
    /// The scene picks of the node stay available beside the grid's own tests.
    using CGroupNode::HitTest;
    /// Appends one record for every axis whose whole curve touches the box; false when none
    /// does or when the box's diagonal is no longer than the tolerance.
    bool HitTest(const CBox2<double>& box, double tolerance, std::vector<AxisHitTestInfo>& hits);
    /// The point test where the ray (start towards end) crosses the grid's plane; false for a
    /// ray parallel to it.
    bool HitTest(const CRay3f& ray, double tolerance, AxisHitTestInfo& hit);
    /// A copy of the first axis the record names (types 0 to 3 in order); an empty record
    /// when it names none.
    AxisInfo GetOrignalAxisLine(const AxisHitTestInfo& hit) const;

    CVec2<double> GetBaseInsertPt() const { return m_baseInsertPt; }
    /// Stored only: EnableBaseInsertPt applies it.
    void SetBaseInsertPt(const CVec2<double>& point) { m_baseInsertPt = point; }
    /// Regenerates the axis curves.
    void EnableBaseInsertPt() { GenerateAxisLines(); }
    const CVec2<double>& InsertPt() const { return m_insertPt; }
    /// Stores point and rotation and regenerates the axis curves.
    void SetInsertPt(const CVec2<double>& point, double rotation);
    double Rotation() const { return m_rotation; }
    void SetRotation(double rotation);
    double GetElev() const { return m_elev; }
    void SetElev(double elev) { m_elev = elev; }
    bool IsMirror() const { return m_isMirror; }
    void SetIsMirror(bool mirror) { m_isMirror = mirror; }
    int DepthOffset() const { return m_depthOffset; }
    void SetDepthOffset(int offset) { m_depthOffset = offset; }
    const CColor& FillColor() const { return m_fillColor; }
    void SetFillColor(const CColor& color) { m_fillColor = color; }
    bool IsDisableAxisLabel() const { return m_disableAxisLabel; }
    void SetDisableAxisLabel(bool disable) { m_disableAxisLabel = disable; }
    AxisGridSettings& GetAxisGridSettings() { return m_settings; }
    const AxisGridSettings& GetAxisGridSettings() const { return m_settings; }
    void SetAxisGridSettings(AxisGridSettings settings) { m_settings = settings; }
    /// The list of a type. Throws CErrorException for a value that is no EnAxisType.
    std::vector<AxisInfo>& GetAxisInfo(EnAxisType type);
    const std::vector<AxisInfo>& GetAxisInfo(EnAxisType type) const;
    /// The sum of the list's distances (the position of its last axis); throws as GetAxisInfo.
    double GetAxisTotal(EnAxisType type) const;
    CGroupNode* GetVisualNode() { return this; }
    /// At least one list of each family holds two or more axes.
    bool IsValidDefined() const;

    /// Gives every selected axis of the four lists the label; false, changing nothing, when
    /// the label is no valid axis label. Curves and view are untouched.
    bool ChangeAxisLabel(const std::wstring& label);
    /// Renames both families in order of position: the first position keeps its name, each
    /// following one gets the successor of the one before. Coincident axes get one name.
    void AutoSequence();

    // Editing. Each list keeps its total equal to the sum of its distances and its first and
    // last axis one level above the others. A type outside the four lists throws
    // CErrorException.

    /// Appends an axis at this spacing after the list's last.
    void AddAxis(EnAxisType type, double distance, int level);
    /// Inserts an axis after the one at index (appends for an index outside the list), named
    /// by the successor of that axis's label; an empty list is first started with one axis
    /// at 0 named "1" or "A". Coincident axes of the partner list lend their names.
    void InsertAxis(EnAxisType type, int index, double distance, int level);
    /// Renames, respaces and relevels one axis; false, changing nothing, for an invalid label
    /// or an index outside the list. The partner list takes the new names where it coincides.
    bool ModifyAxis(EnAxisType type, int index, const std::wstring& label, double distance, int level);
    /// Removes one axis other than the first; a list of fewer than three axes is cleared.
    void RemoveAxis(EnAxisType type, int index);
    void ClearAxis(EnAxisType type);
    /// Replaces the four lists and totals by copies, as given.
    void SetAxisInfo(const std::vector<AxisInfo> (&lists)[c_axisTypeCount], const double (&totals)[c_axisTypeCount]);
    /// Toggles the selection of every axis the record names.
    void SelectAxis(const AxisHitTestInfo& hit);
    void SelectAxisGrid(bool selected);
    /// Gives every selected axis this spacing; the totals follow.
    void ChangeAxisDistance(double& distance);
    void ChangeAxisStyle(EnAxisStyle style);
    /// Low-side selected axes become high-side ones and the other way round.
    void SwapAxisStyle();
    /// Reverses the order of the spacings after the first axis in every list.
    void ReverseAxis();
    /// Undoes every trim of the axes the record names.
    void RestoreAxis(const AxisHitTestInfo& hit);
    /// Cuts away the parts of every axis inside the polygon; trims accumulate. An axis left
    /// with nothing is hidden, not shown whole.
    void TrimAxis(const CPolygon* polygon);
    /// Cuts the picked axis at the first pick, dropping the side of the second.
    void TrimAxis(const AxisHitTestInfo& cut, const AxisHitTestInfo& side);

    /// Rebuilds the view from the lists: the label circles and dimension texts of each side,
    /// one line node with the extension and dimension lines (labels enabled only), and one
    /// line node with the axis lines, which carries the grid's tag. Only the children an
    /// earlier rebuild made are removed first; the host's own children stay.
    void GenerateAxisView();

protected:
    ~CAxisGrid() override = default;

    /// The grid's plane origin: insertion point − R·base insertion point.
    CVec2<double> GetAxisOrigin() const;
    /// A grid-local point (x negated when mirrored) rotated and moved into the plane.
    CVec2<double> ToPlane(const CVec2<double>& local) const;
    /// The span the axes of a type cover, measured along them: for the primary types from the
    /// secondary lists, for the secondary types from the primary lists. (0, 0) for a value
    /// that is no EnAxisType.
    CInterval<double> GetAxisRange(EnAxisType type) const;

    /// The union of the visible children's boxes, widened by 5 % of its extent on each side;
    /// empty when that union is.
    void ComputeBoundingBox() override;

    /// The curve of one axis at a position, over a parameter range; null for a type the kind
    /// does not draw.
    virtual CRefPtr<CCurve2d> CreateAxisLine(EnAxisType type, double position, const CInterval<double>& range) = 0;
    /// The labelled end of one axis. Kinds throw CErrorException for a value that is no
    /// EnAxisType.
    virtual AxisViewInfo CreateAxisView(EnAxisType type, const AxisInfo& axis) = 0;

    /// Rebuilds the curve and pieces of every axis from the lists and the placement; the
    /// totals are brought up to date from the lists first.
    void GenerateAxisLines();
    /// Replaces the trim ranges by the parameter ranges of the curves that remain of the axis
    /// curve and releases them; a result equal to the whole curve leaves no range.
    void TrimAxisRange(std::vector<CInterval<double>>& ranges, CCurve2d* curve, std::vector<CCurve2d*>& results);
    /// Rebuilds one axis: its curve, then one restricted copy per trim interval.
    void CreateAxisLines(EnAxisType type, AxisInfo& axis, double position, const CInterval<double>& range);

    // View builders. The label end of a curve is its start point, facing back along the
    // start tangent, or with atEnd its end point, facing along the end tangent.

    /// One label circle, rows + 1 dimension rows beyond the label end of the curve, with its
    /// extension line appended to lines; it may slide back along the axis. Nothing for a null
    /// curve.
    void GetAxisLabelPts(CGroupNode* parent, std::vector<CVec3<float>>& lines, CRefPtr<CCurve2d> curve, bool atEnd,
                         const std::wstring& label, double rows, double elev, int depthOffset);
    /// One dimension of the row between the label ends of two axes: its ticks and line (an
    /// arc about the grid origin for a dimSign of +1 or -1) appended to lines, and its text.
    /// Nothing for a null curve or ends that coincide.
    void GetAxisDistPts(CGroupNode* parent, std::vector<CVec3<float>>& lines, CRefPtr<CCurve2d> from,
                        CRefPtr<CCurve2d> to, bool atEnd, int dimSign, double value, double row, double elev,
                        int depthOffset);
    /// An angle mark between two directions from a centre, with an empty text at its middle;
    /// with leader, a line from the centre along dirB. Nothing when the directions agree.
    void GetAxisAnglePts(CGroupNode* parent, std::vector<CVec3<float>>& lines, const CVec2<float>& centre,
                         const CVec2<float>& dirA, const CVec2<float>& dirB, bool leader, double elev, int depthOffset);
    /// Facets the non-null pieces into lines, or the curve when there are none; a null curve
    /// without pieces adds nothing.
    void GetAxisLinesPts(std::vector<CVec3<float>>& lines, const CRefPtr<CCurve2d>& curve,
                         const std::vector<CRefPtr<CCurve2d>>& pieces, double elev);
    CVec2<double> m_baseInsertPt;
    double m_elev = 0.0;
    CVec2<double> m_insertPt;
    double m_rotation = 0.0;
    double m_cosRotation = 1.0;
    double m_sinRotation = 0.0;
    bool m_isMirror = false;
    std::int32_t m_depthOffset = 0;
    CColor m_fillColor = CColor::Red;
    std::vector<AxisInfo> m_axisInfo[c_axisTypeCount];
    double m_axisTotal[c_axisTypeCount] = {0.0, 0.0, 0.0, 0.0};
    AxisGridSettings m_settings;
    bool m_disableAxisLabel = false;

private:
    /// Adds a node the view made to the parent and, when the parent is the grid, to the list
    /// the next rebuild removes.
    void AddViewNode(CGroupNode* parent, CSceneNode* node);

    /// The span of the curves of one family, from the low and high lists of the other.
    CInterval<double> FamilySpan(EnAxisType otherLow, EnAxisType otherHigh) const;
    /// Walks the family's two lists and builds their curves over the span.
    void GenerateFamily(EnAxisType low, EnAxisType high, const CInterval<double>& span);
    /// The point test over one family; writes that family's two index entries.
    bool HitFamily(EnAxisType low, const CVec2<double>& point, double tolerance, AxisHitTestInfo& hit);
    /// Walks one family's two lists: facets and colours their axis lines and collects the
    /// label ends of the low and high sides.
    void CollectFamilyView(EnAxisType low, std::vector<CVec3<float>>& lines, std::vector<CColor>& colours,
                           std::vector<AxisViewInfo> (&views)[c_axisTypeCount], int (&maxLevels)[c_axisTypeCount]);

    /// The children the last GenerateAxisView made, in order.
    std::vector<CRefPtr<CSceneNode>> m_viewNodes;
};

/// At most 20 characters, none of them I, O, Z (either case) or a comma.
BRANNICK_API bool IsValidAxisLabel(const std::wstring& label);
/// The successor of a label: its last run of digits or letters counted up, skipping I, O and
/// Z; a label without either gets "1" appended. The result may be longer than a label field
/// holds; storing it through AxisInfo::SetLabel caps it.
BRANNICK_API std::wstring NextAxisLabel(const std::wstring& label);
/// Walks source (as the first list) with target: each target axis coincident with a source
/// axis takes its label.
BRANNICK_API void SyncAxisLabels(std::vector<AxisInfo>& target, std::vector<AxisInfo>& source);

/// Gives the first and last axis of a list one level more than the largest of the others.
BRANNICK_API void UpdateEndLevels(std::vector<AxisInfo>& list);

} // namespace kbe
