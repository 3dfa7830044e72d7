/*
 * Keeps a grid's axes as four lists, a low and a high one for each of two families, and turns
 * their spacings into curves. An axis stores its distance from the one before it, so positions are
 * running sums, and CAxisGridIterator walks the two lists of a family together, pairing axes that
 * fall on one place. GenerateAxisLines rebuilds totals, curves and trimmed pieces from the lists;
 * several edit methods call it themselves, while others leave that to the caller. Hit tests search
 * the results and return indices that selecting, trimming and restoring take as input.
 */
#include <Brannick/GAxisGrid.h>

#include <Brannick/GFrustum.h>

#include <Dunmore/CCurvePolyBoolOperator.h>

#include <Farrow/Tolerance.h>

#include <Ravelle/CPositionJudge.h>

#include <Senmark/CPolygon.h>

#include <Wendle/CCurve2dMindist.h>

#include <Orvell/CErrorException.h>

#include <algorithm>
#include <cmath>
#include <cwchar>

namespace kbe {

namespace {

constexpr std::size_t c_maxLabelLength = 20;

/// The distance tolerance at a position: the global one, or a relative one when none is set.
double DistanceTolerance(double position)
{
    if (g_DistEpsilon != 0.0)
        return g_DistEpsilon;
    return std::max(1e-12, std::abs(position) * 1e-12);
}

void CheckAxisType(EnAxisType type)
{
    if (!IsAxisType(type))
        KBE_THROW(L"An axis type must be 0 to 3.");
}

bool IsDigit(wchar_t c)
{
    return c >= L'0' && c <= L'9';
}

bool IsLetter(wchar_t c)
{
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

/// Steps one character of a run; true when it carries into the character before.
bool StepLabelCharacter(wchar_t& c)
{
    // I, O and Z are passed over because IsValidAxisLabel rejects them: H steps to J, N to P, and
    // Y wraps to A with a carry, as 9 does to 0.
    switch (c) {
    case L'9':
        c = L'0';
        return true;
    case L'Y':
        c = L'A';
        return true;
    case L'y':
        c = L'a';
        return true;
    case L'H':
    case L'N':
    case L'h':
    case L'n':
        c = wchar_t(c + 2);
        return false;
    default:
        c = wchar_t(c + 1);
        return false;
    }
}

} // namespace

// ---- Naming -------------------------------------------------------------------------------

bool IsValidAxisLabel(const std::wstring& label)
{
    return label.size() <= c_maxLabelLength && label.find_first_of(L"IOZioz,") == std::wstring::npos;
}

// Counts up the last run of digits or letters, whichever kind occurs later in the label, and
// leaves the rest alone. A10 follows A9, BA follows AY, and a label with neither kind gets a 1
// appended.
std::wstring NextAxisLabel(const std::wstring& label)
{
    const auto lastOf = [&label](bool (*test)(wchar_t)) -> std::ptrdiff_t {
        for (std::ptrdiff_t i = std::ptrdiff_t(label.size()) - 1; i >= 0; --i)
            if (test(label[std::size_t(i)]))
                return i;
        return -1;
    };
    const std::ptrdiff_t lastDigit = lastOf(IsDigit);
    const std::ptrdiff_t lastLetter = lastOf(IsLetter);
    if (lastDigit < 0 && lastLetter < 0)
        return label + L"1";
    const bool digits = lastDigit > lastLetter;
    bool (*inRun)(wchar_t) = digits ? IsDigit : IsLetter;
    const std::ptrdiff_t end = digits ? lastDigit : lastLetter;
    std::ptrdiff_t begin = end;
    while (begin > 0 && inRun(label[std::size_t(begin - 1)]))
        --begin;

    std::wstring next = label;
    for (std::ptrdiff_t i = end; i >= begin; --i) {
        if (!StepLabelCharacter(next[std::size_t(i)]))
            return next;
    }
    // Every character of the run carried, so the run grows by one: 99 has become 00 and turns into
    // 100, and Y has become A and turns into AA.
    const wchar_t first = next[std::size_t(begin)];
    next.insert(std::size_t(begin), 1, first == L'0' ? L'1' : first);
    return next;
}

// Where the lists coincide the source's name wins, so callers choose the argument order by which
// list has the say. The source goes in first because SyncName copies from the first list to the
// second.
void SyncAxisLabels(std::vector<AxisInfo>& target, std::vector<AxisInfo>& source)
{
    for (CAxisGridIterator walk(source, target); walk.Valid(); walk.MoveNext())
        walk.SyncName();
}

void UpdateEndLevels(std::vector<AxisInfo>& list)
{
    const std::size_t n = list.size();
    if (n == 0)
        return;
    // The ends' own levels are left out, so calling this again does not push them up further.
    // Inner levels 1 and 3 give both ends 4, and a list without inner axes gives 2.
    std::int32_t inner = 1;
    for (std::size_t i = 1; i + 1 < n; ++i)
        inner = std::max(inner, list[i].level);
    list.front().level = inner + 1;
    list.back().level = inner + 1;
}

// ---- AxisInfo -----------------------------------------------------------------------------

void AxisInfo::SetLabel(const std::wstring& text)
{
    // Longer text is cut to 20 characters, so the buffer needs room for one more, the terminator.
    const std::size_t length = std::min(text.size(), c_maxLabelLength);
    std::wmemcpy(label, text.data(), length);
    label[length] = L'\0';
}

// ---- CAxisGridIterator --------------------------------------------------------------------

CAxisGridIterator::CAxisGridIterator(std::vector<AxisInfo>& first, std::vector<AxisInfo>& second)
    : m_first(first), m_second(second)
{
    m_relation = CaculateRelation();
}

// Compares absolute positions, each the sum of the spacings already passed plus the current one.
// Spacings 0, 3000 against 0, 1500, 1500 give EQUAL, then GREATER at 1500, then EQUAL at 3000. A
// list that has run out yields to the other, and EQUAL also comes back when both have.
ValueRelationship CAxisGridIterator::CaculateRelation() const
{
    const bool firstLeft = m_index[0] < m_first.size();
    const bool secondLeft = m_index[1] < m_second.size();
    if (firstLeft && secondLeft) {
        const double a = m_first[m_index[0]].distance + m_base[0];
        const double b = m_second[m_index[1]].distance + m_base[1];
        if (a <= b)
            return b - a <= DistanceTolerance(a) ? VR_EQUAL : VR_LESS;
        return a - b <= DistanceTolerance(a) ? VR_EQUAL : VR_GREATER;
    }
    if (firstLeft)
        return VR_LESS;
    if (secondLeft)
        return VR_GREATER;
    return VR_EQUAL;
}

void CAxisGridIterator::MoveNext()
{
    if (!Valid())
        return;
    // An equal pair advances both lists, otherwise only the list with the nearer axis moves. The
    // spacing must join the base before the index goes on.
    if (m_relation != VR_GREATER) {
        m_base[0] += m_first[m_index[0]].distance;
        ++m_index[0];
    }
    if (m_relation != VR_LESS) {
        m_base[1] += m_second[m_index[1]].distance;
        ++m_index[1];
    }
    m_relation = CaculateRelation();
}

// Needs a walk that has not ended. It also writes the partner index into the returned axis, which
// the view reads to find the twin in the high list; a pair is represented by the first list's
// axis.
AxisInfo& CAxisGridIterator::CurAxis()
{
    if (m_relation == VR_GREATER) {
        AxisInfo& axis = m_second[m_index[1]];
        axis.partner = -1;
        return axis;
    }
    AxisInfo& axis = m_first[m_index[0]];
    axis.partner = m_relation == VR_EQUAL ? std::int32_t(m_index[1]) : -1;
    return axis;
}

double CAxisGridIterator::CurDistance() const
{
    if (m_relation == VR_GREATER)
        return m_second[m_index[1]].distance + m_base[1];
    return m_first[m_index[0]].distance + m_base[0];
}

// Only the lists that have an axis at this place are written, so the caller's value for the other
// must be set beforehand.
void CAxisGridIterator::GetAxisIndex(int* first, int* second) const
{
    if (first && m_relation != VR_GREATER)
        *first = int(m_index[0]);
    if (second && m_relation != VR_LESS)
        *second = int(m_index[1]);
}

// Zero means no label at the low end. Of a pair, the first list is asked first, and the second
// list's axis steps in when the first lacks the low style bit; AxisLevelHigh asks in the opposite
// order.
int CAxisGridIterator::AxisLevelLow() const
{
    if (m_relation != VR_GREATER && (m_first[m_index[0]].style & AXIS_STYLE_LOW))
        return m_first[m_index[0]].level;
    if (m_relation != VR_LESS && (m_second[m_index[1]].style & AXIS_STYLE_LOW))
        return m_second[m_index[1]].level;
    return 0;
}

int CAxisGridIterator::AxisLevelHigh() const
{
    if (m_relation != VR_LESS && (m_second[m_index[1]].style & AXIS_STYLE_HIGH))
        return m_second[m_index[1]].level;
    if (m_relation != VR_GREATER && (m_first[m_index[0]].style & AXIS_STYLE_HIGH))
        return m_first[m_index[0]].level;
    return 0;
}

void CAxisGridIterator::SyncName()
{
    // EQUAL is also the relation after the end of both lists, hence the second test. The whole
    // buffer is copied, terminator included.
    if (m_relation == VR_EQUAL && BothValid())
        std::wmemcpy(m_second[m_index[1]].label, m_first[m_index[0]].label, std::size(AxisInfo{}.label));
}

void CAxisGridIterator::SyncAxisLines()
{
    if (m_relation != VR_EQUAL || !BothValid())
        return;
    const AxisInfo& from = m_first[m_index[0]];
    AxisInfo& to = m_second[m_index[1]];
    to.curve = from.curve;
    to.pieces = from.pieces;
}

// ---- CAxisGrid ----------------------------------------------------------------------------

CAxisGrid::CAxisGrid() = default;

CAxisGrid::CAxisGrid(const CVec2<double>& baseInsertPt, double elev, const CVec2<double>& insertPt, double rotation,
                     bool isMirror, int depthOffset, const CColor& fillColor)
    : m_baseInsertPt(baseInsertPt), m_elev(elev), m_insertPt(insertPt), m_isMirror(isMirror),
      m_depthOffset(depthOffset), m_fillColor(fillColor)
{
    SetRotation(rotation);
}

void CAxisGrid::UpdateData(bool)
{ }

void CAxisGrid::SetInsertPt(const CVec2<double>& point, double rotation)
{
    m_insertPt = point;
    SetRotation(rotation);
    GenerateAxisLines();
}

// Takes radians and keeps sine and cosine for later use. Curves already built do not turn until
// GenerateAxisLines runs, which SetInsertPt sees to.
void CAxisGrid::SetRotation(double rotation)
{
    m_rotation = rotation;
    m_cosRotation = std::cos(rotation);
    m_sinRotation = std::sin(rotation);
}

std::vector<AxisInfo>& CAxisGrid::GetAxisInfo(EnAxisType type)
{
    CheckAxisType(type);
    return m_axisInfo[type];
}

const std::vector<AxisInfo>& CAxisGrid::GetAxisInfo(EnAxisType type) const
{
    CheckAxisType(type);
    return m_axisInfo[type];
}

double CAxisGrid::GetAxisTotal(EnAxisType type) const
{
    CheckAxisType(type);
    return m_axisTotal[type];
}

bool CAxisGrid::IsValidDefined() const
{
    const auto twoOrMore = [this](EnAxisType type) { return m_axisInfo[type].size() >= 2; };
    return (twoOrMore(AXIS_PRIMARY_LOW) || twoOrMore(AXIS_PRIMARY_HIGH)) &&
        (twoOrMore(AXIS_SECONDARY_LOW) || twoOrMore(AXIS_SECONDARY_HIGH));
}

// Turns the base point and takes it off the insertion point, so that on an unmirrored grid ToPlane
// puts the base point on m_insertPt. With a turn of 90 degrees, base (10, 0) and insertion point
// (100, 50), the origin is (100, 40).
CVec2<double> CAxisGrid::GetAxisOrigin() const
{
    const CVec2<double> rotated(m_cosRotation * m_baseInsertPt.x - m_sinRotation * m_baseInsertPt.y,
                                m_sinRotation * m_baseInsertPt.x + m_cosRotation * m_baseInsertPt.y);
    return m_insertPt - rotated;
}

CVec2<double> CAxisGrid::ToPlane(const CVec2<double>& local) const
{
    const double x = m_isMirror ? -local.x : local.x;
    const CVec2<double> origin = GetAxisOrigin();
    return CVec2<double>(origin.x + m_cosRotation * x - m_sinRotation * local.y,
                         origin.y + m_sinRotation * x + m_cosRotation * local.y);
}

CInterval<double> CAxisGrid::FamilySpan(EnAxisType otherLow, EnAxisType otherHigh) const
{
    // The low end is the nearer first axis of the other family's lists; with only its high
    // list present, that list's first axis alone.
    const std::vector<AxisInfo>& low = m_axisInfo[otherLow];
    const std::vector<AxisInfo>& high = m_axisInfo[otherHigh];
    double lo = 0.0;
    if (!low.empty())
        lo = low.front().distance;
    if (!high.empty())
        lo = low.empty() ? high.front().distance : std::min(lo, high.front().distance);
    const double hi = std::max(m_axisTotal[otherHigh], m_axisTotal[otherLow]);
    return CInterval<double>(lo, hi);
}

CInterval<double> CAxisGrid::GetAxisRange(EnAxisType type) const
{
    switch (type) {
    case AXIS_PRIMARY_LOW:
    case AXIS_PRIMARY_HIGH:
        return FamilySpan(AXIS_SECONDARY_LOW, AXIS_SECONDARY_HIGH);
    case AXIS_SECONDARY_LOW:
    case AXIS_SECONDARY_HIGH:
        return FamilySpan(AXIS_PRIMARY_LOW, AXIS_PRIMARY_HIGH);
    }
    return CInterval<double>(0.0, 0.0);
}

// All four totals are summed before any curve is made, because each family's lines run across the
// extent of the other family. The fresh sums also replace the running updates made by the edit
// methods.
void CAxisGrid::GenerateAxisLines()
{
    for (int type = 0; type < c_axisTypeCount; ++type) {
        double total = 0.0;
        for (const AxisInfo& axis : m_axisInfo[type])
            total += axis.distance;
        m_axisTotal[type] = total;
    }
    GenerateFamily(AXIS_PRIMARY_LOW, AXIS_PRIMARY_HIGH, GetAxisRange(AXIS_PRIMARY_LOW));
    GenerateFamily(AXIS_SECONDARY_LOW, AXIS_SECONDARY_HIGH, GetAxisRange(AXIS_SECONDARY_LOW));
}

void CAxisGrid::GenerateFamily(EnAxisType low, EnAxisType high, const CInterval<double>& span)
{
    // A pair gets one curve, built with the first axis's trims and then shared with the second. An
    // axis standing alone in the high list is built under the low type as well.
    for (CAxisGridIterator walk(m_axisInfo[low], m_axisInfo[high]); walk.Valid(); walk.MoveNext()) {
        AxisInfo& axis = walk.CurAxis();
        CreateAxisLines(low, axis, walk.CurDistance(), span);
        walk.SyncAxisLines();
    }
}

// Trim ranges are parameters of the full curve and outlive a rebuild, while pieces are made anew
// from them. No ranges means untrimmed, so the whole curve becomes the one piece; trimmedAway is
// the separate sign that nothing is left.
void CAxisGrid::CreateAxisLines(EnAxisType type, AxisInfo& axis, double position, const CInterval<double>& range)
{
    axis.curve = CreateAxisLine(type, position, range);
    axis.pieces.clear();
    if (!axis.curve || axis.trimmedAway)
        return;
    for (const CInterval<double>& interval : axis.trimRanges) {
        // Without the copy, SetRange would shorten the full curve, which later pieces are cloned
        // from.
        CRefPtr<CCurve2d> piece(axis.curve->Clone());
        piece->SetRange(interval);
        axis.pieces.push_back(piece);
    }
    if (axis.pieces.empty())
        axis.pieces.push_back(axis.curve);
}

bool CAxisGrid::ChangeAxisLabel(const std::wstring& label)
{
    if (!IsValidAxisLabel(label))
        return false;
    for (std::vector<AxisInfo>& list : m_axisInfo)
        for (AxisInfo& axis : list)
            if (axis.selected)
                axis.SetLabel(label);
    return true;
}

void CAxisGrid::AutoSequence()
{
    for (int low = AXIS_PRIMARY_LOW; low < c_axisTypeCount; low += 2) {
        std::vector<AxisInfo>& first = m_axisInfo[low];
        std::vector<AxisInfo>& second = m_axisInfo[low + 1];
        CAxisGridIterator walk(first, second);
        if (!walk.Valid())
            continue;
        std::wstring label = walk.CurAxis().Label();
        // The coincident axis of the second list takes the first position's name too, so that
        // one line never carries two names.
        walk.SyncName();
        for (walk.MoveNext(); walk.Valid(); walk.MoveNext()) {
            AxisInfo& axis = walk.CurAxis();
            axis.SetLabel(NextAxisLabel(label));
            // Read back from the axis, so the next name counts on from what the length limit let
            // through.
            label = axis.Label();
            walk.SyncName();
        }
    }
}

void CAxisGrid::GetSpecialPts(std::vector<CVec2<double>>& points)
{
    const double tolerance = g_DistEpsilon * g_DistEpsilon;
    const auto add = [&points, tolerance](const CVec2<double>& point) {
        for (const CVec2<double>& held : points) {
            const CVec2<double> d = held - point;
            if (d.x * d.x + d.y * d.y <= tolerance)
                return;
        }
        points.push_back(point);
    };
    // The grid's own origin, which is where its first axes meet for a grid without offsets,
    // rather than the plane's (0, 0), which a moved grid does not pass through.
    points.push_back(GetAxisOrigin());
    const std::vector<AxisInfo>& low = m_axisInfo[AXIS_PRIMARY_LOW];
    const std::vector<AxisInfo>& high = m_axisInfo[AXIS_PRIMARY_HIGH];
    const AxisInfo* first = !low.empty() ? &low.front() : !high.empty() ? &high.front() : nullptr;
    if (first && first->curve) {
        add(first->curve->StartPoint());
        add(first->curve->EndPoint());
    }
    // The longer list by count supplies the last axis, the high one on a tie. Its end is added
    // before its start, so the four points go round the outline in order.
    const AxisInfo* last = low.size() <= high.size() ? (high.empty() ? nullptr : &high.back()) : &low.back();
    if (last && last->curve) {
        add(last->curve->EndPoint());
        add(last->curve->StartPoint());
    }
}

bool CAxisGrid::HitFamily(EnAxisType low, const CVec2<double>& point, double tolerance, AxisHitTestInfo& hit)
{
    bool found = false;
    for (CAxisGridIterator walk(m_axisInfo[low], m_axisInfo[low + 1]); walk.Valid(); walk.MoveNext()) {
        AxisInfo& axis = walk.CurAxis();
        for (std::size_t i = 0; i < axis.pieces.size(); ++i) {
            const CRefPtr<CCurve2d>& piece = axis.pieces[i];
            if (!piece)
                continue;
            CCurve2dMindist distance(piece.get(), true);
            distance.SetQueryPoint(point);
            // A distance equal to the tolerance is a miss, and so is one that is not a number.
            if (!(tolerance > distance.GetDistance()))
                continue;
            walk.GetAxisIndex(&hit.axisIndex[low], &hit.axisIndex[low + 1]);
            hit.pieceIndex = std::int32_t(i);
            hit.piece = piece;
            // Measured on the full curve and not the piece, because TrimAxis writes it into ranges
            // that are parameters of the full curve.
            hit.param = axis.curve->GetNearestT(point, g_DistEpsilon);
            found = true;
            break;
        }
    }
    return found;
}

bool CAxisGrid::HitTest(const CVec2<double>& point, double tolerance, AxisHitTestInfo& hit)
{
    // Primary axes go first, so at a crossing the secondary axis is not reported.
    if (HitFamily(AXIS_PRIMARY_LOW, point, tolerance, hit))
        return true;
    return HitFamily(AXIS_SECONDARY_LOW, point, tolerance, hit);
}

bool CAxisGrid::HitTest(const CBox2<double>& box, double tolerance, std::vector<AxisHitTestInfo>& hits)
{
    const CVec2<double> diagonal = box.Max - box.Min;
    // A box whose diagonal does not exceed the tolerance finds nothing: 3 by 4 has a diagonal of 5
    // and fails at tolerance 5.
    if (!box.IsValid() || tolerance * tolerance >= diagonal.x * diagonal.x + diagonal.y * diagonal.y)
        return false;
    const CRefPtr<CPolygon> polygon(new CPolygon(
        {CVec2<double>(box.Min.x, box.Min.y), CVec2<double>(box.Max.x, box.Min.y), CVec2<double>(box.Max.x, box.Max.y),
         CVec2<double>(box.Min.x, box.Max.y), CVec2<double>(box.Min.x, box.Min.y)}));
    const CPositionJudge judge;
    const std::size_t before = hits.size();
    for (int low = AXIS_PRIMARY_LOW; low < c_axisTypeCount; low += 2) {
        for (CAxisGridIterator walk(m_axisInfo[low], m_axisInfo[low + 1]); walk.Valid(); walk.MoveNext()) {
            AxisInfo& axis = walk.CurAxis();
            if (!axis.curve || judge.GetCurvePolygonPosition(axis.curve.get(), polygon.get()) == PT_OUTSIDE)
                continue;
            AxisHitTestInfo record;
            walk.GetAxisIndex(&record.axisIndex[low], &record.axisIndex[low + 1]);
            record.pieceIndex = 0;
            record.piece = axis.curve;
            hits.push_back(record);
        }
    }
    return hits.size() > before;
}

bool CAxisGrid::HitTest(const CRay3f& ray, double tolerance, AxisHitTestInfo& hit)
{
    const CVec3<double> p0(ray.start.x, ray.start.y, ray.start.z);
    const CVec3<double> d = CVec3<double>(ray.end.x, ray.end.y, ray.end.z) - p0;
    if (std::abs(d.z) < 1e-6)
        return false;
    // This is where the ray's line meets the grid's plane: from z 10 to z 0 with elevation 4, t is
    // 0.6. It is not held between 0 and 1, so the crossing may lie beyond either given point.
    const double t = (m_elev - p0.z) / d.z;
    const CVec3<double> crossing = p0 + d * t;
    return HitTest(CVec2<double>(crossing.x, crossing.y), tolerance, hit);
}

AxisInfo CAxisGrid::GetOrignalAxisLine(const AxisHitTestInfo& hit) const
{
    for (int type = 0; type < c_axisTypeCount; ++type) {
        const int index = hit.axisIndex[type];
        if (index >= 0 && std::size_t(index) < m_axisInfo[type].size())
            return m_axisInfo[type][std::size_t(index)];
    }
    return AxisInfo();
}

namespace {

// Flipping the lowest bit swaps low and high inside a family: 0 with 1, 2 with 3.
EnAxisType PartnerType(EnAxisType type)
{
    return EnAxisType(type ^ 1);
}

EnAxisStyle DefaultStyle(EnAxisType type)
{
    return (type & 1) ? AXIS_STYLE_HIGH : AXIS_STYLE_LOW;
}

} // namespace

void CAxisGrid::AddAxis(EnAxisType type, double distance, int level)
{
    InsertAxis(type, -1, distance, level);
}

// Puts the new axis behind the given index, or at the end for an index out of range. Later axes
// move on by its distance: spacings 0, 3000, 3000 with 1000 inserted behind index 0 give positions
// 0, 1000, 4000, 7000.
void CAxisGrid::InsertAxis(EnAxisType type, int index, double distance, int level)
{
    std::vector<AxisInfo>& list = GetAxisInfo(type);
    if (list.empty()) {
        AxisInfo first;
        first.SetLabel(type <= AXIS_PRIMARY_HIGH ? L"1" : L"A");
        first.level = first.requestedLevel = 1;
        first.style = DefaultStyle(type);
        list.push_back(first);
    }
    if (index < 0 || std::size_t(index) >= list.size()) {
        index = int(list.size()) - 1;
        // The old last axis is about to become an inner one, so it gives up the raised level from
        // UpdateEndLevels for the one requested for it.
        list[std::size_t(index)].level = list[std::size_t(index)].requestedLevel;
    }
    AxisInfo axis;
    axis.SetLabel(NextAxisLabel(list[std::size_t(index)].Label()));
    axis.distance = distance;
    axis.level = axis.requestedLevel = level;
    axis.style = DefaultStyle(type);
    list.insert(list.begin() + index + 1, axis);
    m_axisTotal[type] += distance;
    UpdateEndLevels(list);
    // The partner list's names win here, whereas ModifyAxis lets the edited list win so that the
    // new label survives.
    SyncAxisLabels(list, m_axisInfo[PartnerType(type)]);
    GenerateAxisLines();
}

bool CAxisGrid::ModifyAxis(EnAxisType type, int index, const std::wstring& label, double distance, int level)
{
    std::vector<AxisInfo>& list = GetAxisInfo(type);
    if (!IsValidAxisLabel(label) || index < 0 || std::size_t(index) >= list.size())
        return false;
    AxisInfo& axis = list[std::size_t(index)];
    m_axisTotal[type] += distance - axis.distance;
    axis.SetLabel(label);
    axis.distance = distance;
    axis.level = level;
    UpdateEndLevels(list);
    SyncAxisLabels(m_axisInfo[PartnerType(type)], list);
    GenerateAxisLines();
    return true;
}

void CAxisGrid::RemoveAxis(EnAxisType type, int index)
{
    std::vector<AxisInfo>& list = GetAxisInfo(type);
    // The first axis cannot be removed on its own, and a list that would shrink to one axis is
    // emptied instead.
    if (index <= 0 || std::size_t(index) >= list.size())
        return;
    if (list.size() < 3) {
        ClearAxis(type);
        return;
    }
    m_axisTotal[type] -= list[std::size_t(index)].distance;
    list.erase(list.begin() + index);
    UpdateEndLevels(list);
    SyncAxisLabels(list, m_axisInfo[PartnerType(type)]);
    GenerateAxisLines();
}

void CAxisGrid::ClearAxis(EnAxisType type)
{
    GetAxisInfo(type).clear();
    m_axisTotal[type] = 0.0;
    GenerateAxisLines();
}

void CAxisGrid::SetAxisInfo(const std::vector<AxisInfo> (&lists)[c_axisTypeCount],
                            const double (&totals)[c_axisTypeCount])
{
    for (int type = 0; type < c_axisTypeCount; ++type) {
        m_axisInfo[type] = lists[type];
        m_axisTotal[type] = totals[type];
    }
    GenerateAxisLines();
}

void CAxisGrid::SelectAxis(const AxisHitTestInfo& hit)
{
    for (int type = 0; type < c_axisTypeCount; ++type) {
        const int index = hit.axisIndex[type];
        if (index >= 0 && std::size_t(index) < m_axisInfo[type].size())
            m_axisInfo[type][std::size_t(index)].selected = !m_axisInfo[type][std::size_t(index)].selected;
    }
}

void CAxisGrid::SelectAxisGrid(bool selected)
{
    for (std::vector<AxisInfo>& list : m_axisInfo)
        for (AxisInfo& axis : list)
            axis.selected = selected;
}

// Updates spacings and totals only; the curves keep their places until GenerateAxisLines runs. Two
// selected axes of one list going from 3000 to 4000 add 2000 to its total.
void CAxisGrid::ChangeAxisDistance(double& distance)
{
    for (int type = 0; type < c_axisTypeCount; ++type)
        for (AxisInfo& axis : m_axisInfo[type])
            if (axis.selected) {
                m_axisTotal[type] += distance - axis.distance;
                axis.distance = distance;
            }
}

void CAxisGrid::ChangeAxisStyle(EnAxisStyle style)
{
    for (std::vector<AxisInfo>& list : m_axisInfo)
        for (AxisInfo& axis : list)
            if (axis.selected)
                axis.style = style;
}

void CAxisGrid::SwapAxisStyle()
{
    for (std::vector<AxisInfo>& list : m_axisInfo)
        for (AxisInfo& axis : list)
            if (axis.selected && (axis.style == AXIS_STYLE_LOW || axis.style == AXIS_STYLE_HIGH))
                axis.style = axis.style == AXIS_STYLE_LOW ? AXIS_STYLE_HIGH : AXIS_STYLE_LOW;
}

void CAxisGrid::ReverseAxis()
{
    // The first spacing stays put as the offset of the whole list: 0, 1000, 2000, 3000 becomes 0,
    // 3000, 2000, 1000. Names and levels keep their slots. The test for an empty list stops the
    // size from wrapping below zero.
    for (std::vector<AxisInfo>& list : m_axisInfo)
        for (std::size_t i = 1, j = list.size() - (list.empty() ? 0 : 1); i < j; ++i, --j)
            std::swap(list[i].distance, list[j].distance);
    SyncAxisLabels(m_axisInfo[AXIS_PRIMARY_HIGH], m_axisInfo[AXIS_PRIMARY_LOW]);
    SyncAxisLabels(m_axisInfo[AXIS_SECONDARY_HIGH], m_axisInfo[AXIS_SECONDARY_LOW]);
    GenerateAxisLines();
}

void CAxisGrid::RestoreAxis(const AxisHitTestInfo& hit)
{
    for (int type = 0; type < c_axisTypeCount; ++type) {
        const int index = hit.axisIndex[type];
        if (index >= 0 && std::size_t(index) < m_axisInfo[type].size()) {
            m_axisInfo[type][std::size_t(index)].trimRanges.clear();
            m_axisInfo[type][std::size_t(index)].trimmedAway = false;
        }
    }
    GenerateAxisLines();
}

void CAxisGrid::TrimAxis(const CPolygon* polygon)
{
    const CCurvePolyBoolOperator subtract;
    for (std::vector<AxisInfo>& list : m_axisInfo) {
        for (AxisInfo& axis : list) {
            if (!axis.curve || axis.trimmedAway)
                continue;
            std::vector<CCurve2d*> results;
            for (const CRefPtr<CCurve2d>& piece : axis.pieces)
                if (piece)
                    subtract.Subtract(piece.get(), polygon, false, false, results);
            // Asked before TrimAxisRange, which empties the results. Without this flag, an axis
            // with no ranges would come back whole.
            const bool nothingLeft = results.empty();
            TrimAxisRange(axis.trimRanges, axis.curve.get(), results);
            axis.trimmedAway = nothingLeft;
        }
    }
    GenerateAxisLines();
}

// Takes over the results: each range is read before its curve is freed, and the list is cleared so
// that no freed pointer stays behind. A result equal to the full curve adds no range, which marks
// the axis as untrimmed.
void CAxisGrid::TrimAxisRange(std::vector<CInterval<double>>& ranges, CCurve2d* curve, std::vector<CCurve2d*>& results)
{
    ranges.clear();
    for (CCurve2d* result : results) {
        // The remaining parts are copies of the axis curve restricted to their part, so their
        // ranges are parameters of the axis curve itself, kept in full precision.
        if (!isSameCurve2d(result, curve))
            ranges.push_back(result->GetRange());
        result->Free();
    }
    results.clear();
}

// Removes the part of the axis that lies on the same side of the cut as the second hit. On a range
// of 0 to 100 with the cut at 60, a side at 80 keeps 0 to 60 and one at 20 keeps 60 to 100. Both
// hits must name the same axis.
void CAxisGrid::TrimAxis(const AxisHitTestInfo& cut, const AxisHitTestInfo& side)
{
    for (int type = 0; type < c_axisTypeCount; ++type) {
        const int index = cut.axisIndex[type];
        if (index < 0 || index != side.axisIndex[type] || std::size_t(index) >= m_axisInfo[type].size())
            continue;
        const double tc = cut.param;
        const double ts = side.param;
        if (std::abs(tc - ts) <= DistanceTolerance(tc))
            continue;
        AxisInfo& axis = m_axisInfo[type][std::size_t(index)];
        if (!axis.trimRanges.empty()) {
            // Pieces are built one per range in the same order, so the piece index selects the
            // range.
            if (cut.pieceIndex >= 0 && std::size_t(cut.pieceIndex) < axis.trimRanges.size()) {
                CInterval<double>& range = axis.trimRanges[std::size_t(cut.pieceIndex)];
                (ts > tc ? range.hi : range.lo) = tc;
            }
        } else if (axis.curve && !axis.trimmedAway) {
            CInterval<double> range = axis.curve->GetRange();
            (ts > tc ? range.hi : range.lo) = tc;
            axis.trimRanges.push_back(range);
        }
    }
    GenerateAxisLines();
}

void CAxisGrid::ComputeBoundingBox()
{
    CGroupNode::ComputeBoundingBox();
    if (!m_box.IsValid()) {
        m_box.Reset();
        return;
    }
    // Widens the box by a twentieth of its size on each side, so a width of 200 becomes 220.
    const CVec3<float> margin = (m_box.Max - m_box.Min) * 0.1f * 0.5f;
    m_box.Min -= margin;
    m_box.Max += margin;
}

} // namespace kbe
