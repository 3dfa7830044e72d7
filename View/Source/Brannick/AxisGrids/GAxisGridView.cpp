// The view of an axis grid: its axis lines, label circles and dimension rows as child nodes.

#include <Brannick/GAxisGrid.h>

#include "Resources/GStandardShader.h"

#include <Brannick/GAxisLabel.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderOperation.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GVectorText2D.h>
#include <Brannick/GVisualNode.h>

#include <Cosgrain/CMeshParameter.h>

#include <Quillon/CCoord3.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>

namespace kbe {

namespace {

/// Squared distances up to this are one point (the square of float's epsilon, rounded).
constexpr double c_samePointSquared = 1.4210855e-14;
/// The turn from a dimension's outward direction to its tick: the float value of -pi/4.
constexpr float c_tickTurn = -0.7853981852531433f;
/// More decimals than a double holds add only noise; the bound also keeps every text short.
constexpr int c_maxPrecision = 17;
/// Room for the longest fixed form: sign, every integer digit of the largest double, the
/// point and the decimals.
constexpr std::size_t c_numberBufferSize = std::numeric_limits<double>::max_exponent10 + c_maxPrecision + 4;
constexpr wchar_t c_degreeSign = L'\u00B0';

struct LabelEnd
{
    CVec2<float> point;
    /// The direction away from the axis at that end.
    CVec2<float> outward;
    /// The axis's other end.
    CVec2<float> other;
};

LabelEnd LabelEndOf(const CCurve2d& curve, bool atEnd)
{
    if (atEnd)
        return {CVec2<float>(curve.EndPoint()), CVec2<float>(curve.EndVt()), CVec2<float>(curve.StartPoint())};
    return {CVec2<float>(curve.StartPoint()), CVec2<float>(-curve.StartVt()), CVec2<float>(curve.EndPoint())};
}

bool SamePoint(const CVec2<float>& a, const CVec2<float>& b)
{
    return CVec2<double>(a - b).SquaredLength() <= c_samePointSquared;
}

CVec3<float> At(const CVec2<float>& point, double elev)
{
    return {point.x, point.y, float(elev)};
}

/// The slanted tick across a dimension end.
void AppendTick(std::vector<CVec3<float>>& lines, const CVec2<float>& at, const CVec2<float>& outward,
                double halfLength, double elev)
{
    const float c = std::cos(c_tickTurn);
    const float s = std::sin(c_tickTurn);
    const CVec2<float> w =
        CVec2<float>(outward.x * c - outward.y * s, outward.x * s + outward.y * c) * float(halfLength);
    lines.push_back(At(at - w, elev));
    lines.push_back(At(at + w, elev));
}

CMeshParameter Faceting(const AxisGridSettings& settings)
{
    CMeshParameter faceting(50.0, 0.3490658503988, DET_CHORD_HEIGHT);
    faceting.DistanceTolerance() = settings.facetLength;
    faceting.AngleTolerance() = settings.facetAngle;
    return faceting;
}

/// The point in the middle of the curve's parameter range.
CVec2<float> MiddleOf(const CCurve2d& curve)
{
    const CInterval<double>& range = curve.GetRange();
    return CVec2<float>(curve.GetPoint((range.lo + range.hi) * 0.5));
}

/// A dimension value in fixed notation with the given decimals, or for a negative precision
/// with six decimals and the trailing zeros and point dropped. Written without the C locale,
/// so that a host's decimal comma never reaches the texts.
std::wstring FormatDimension(double value, int precision)
{
    char buffer[c_numberBufferSize];
    const int decimals = precision < 0 ? 6 : std::min(precision, c_maxPrecision);
    const std::to_chars_result written =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    std::string text(buffer, written.ec == std::errc() ? written.ptr : buffer);
    if (precision < 0 && text.find('.') != std::string::npos) {
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.')
            text.pop_back();
    }
    return std::wstring(text.begin(), text.end());
}

/// A line-list node of the view, unlit and without GPU buffers.
CRefPtr<CVisualNode> LineNode(const std::vector<CVec3<float>>& vertices, const std::vector<CColor>& colours,
                              int priority)
{
    CRefPtr<CPrimitiveRenderable> renderable(
        new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_COLOR, 0, false));
    renderable->SetVertexArray(vertices, true);
    renderable->SetColorArray(colours);
    renderable->SetPrimitiveType(OT_LINE_LIST);
    CRefPtr<CVisualNode> node(new CVisualNode);
    node->AddRenderable(renderable.get());
    node->SetPriority(priority);
    CStateSet* states = node->GetOrCreateNodeStateSet();
    states->SetLightingEnabled(false);
    SetStandardShaderForRenderSystem(*states);
    return node;
}

/// What every label and dimension text gets: the ordinary depth test, so that the scene in
/// front hides them, the shared program, and the grid's priority.
void PrepareAnnotation(CSceneNode& node, int depthOffset)
{
    CStateSet* states = node.GetOrCreateNodeStateSet();
    states->SetDepthTestFunction(FTF_LESS_EQUAL);
    SetStandardShaderForRenderSystem(*states);
    node.SetPriority(depthOffset);
}

} // namespace

void CAxisGrid::AddViewNode(CGroupNode* parent, CSceneNode* node)
{
    if (!parent)
        return;
    parent->AddChild(node);
    if (parent == this)
        m_viewNodes.emplace_back(node);
}

void CAxisGrid::GenerateAxisView()
{
    for (const CRefPtr<CSceneNode>& node : m_viewNodes)
        RemoveChild(node.get());
    m_viewNodes.clear();

    std::vector<CVec3<float>> axisLines;
    std::vector<CColor> axisColours;
    std::vector<AxisViewInfo> views[c_axisTypeCount];
    int maxLevels[c_axisTypeCount] = {0, 0, 0, 0};
    CollectFamilyView(AXIS_PRIMARY_LOW, axisLines, axisColours, views, maxLevels);
    CollectFamilyView(AXIS_SECONDARY_LOW, axisLines, axisColours, views, maxLevels);

    if (!m_disableAxisLabel) {
        std::vector<CVec3<float>> dimensionLines;
        for (int side = 0; side < c_axisTypeCount; ++side) {
            std::vector<AxisViewInfo>& sideViews = views[side];
            if (sideViews.empty())
                continue;
            const int rows = maxLevels[side];
            sideViews.front().level = rows;
            for (const AxisViewInfo& view : sideViews)
                GetAxisLabelPts(this, dimensionLines, view.curve, view.atEnd, view.label, rows, m_elev, m_depthOffset);
            // A view below the row's level is passed over: its spacing joins the next
            // dimension of the row.
            for (int row = 1; row <= rows; ++row) {
                const AxisViewInfo* previous = &sideViews.front();
                double value = 0.0;
                for (std::size_t i = 1; i < sideViews.size(); ++i) {
                    const AxisViewInfo& view = sideViews[i];
                    value += view.distance;
                    if (row > view.level)
                        continue;
                    GetAxisDistPts(this, dimensionLines, view.curve, previous->curve, view.atEnd, view.dimSign, value,
                                   row, m_elev, m_depthOffset);
                    value = 0.0;
                    previous = &view;
                }
            }
        }
        const std::vector<CColor> colours(dimensionLines.size(), m_settings.annotationColor);
        AddViewNode(this, LineNode(dimensionLines, colours, m_depthOffset + 1).get());
    }

    CRefPtr<CVisualNode> axisNode = LineNode(axisLines, axisColours, m_depthOffset);
    axisNode->SetTag(Tag());
    AddViewNode(this, axisNode.get());
}

void CAxisGrid::CollectFamilyView(EnAxisType low, std::vector<CVec3<float>>& lines, std::vector<CColor>& colours,
                                  std::vector<AxisViewInfo> (&views)[c_axisTypeCount],
                                  int (&maxLevels)[c_axisTypeCount])
{
    const auto high = static_cast<EnAxisType>(low + 1);
    const auto addView = [&](EnAxisType side, const AxisInfo& axis, int level) {
        AxisViewInfo view = CreateAxisView(side, axis);
        // A type the kind draws no curve for has no end to label.
        if (!view.curve)
            return;
        views[side].push_back(std::move(view));
        maxLevels[side] = std::max(maxLevels[side], level);
    };
    for (CAxisGridIterator walk(m_axisInfo[low], m_axisInfo[high]); walk.Valid(); walk.MoveNext()) {
        const AxisInfo& axis = walk.CurAxis();
        // An axis trimmed away entirely has no pieces on purpose: its whole curve must not
        // stand in for them.
        GetAxisLinesPts(lines, axis.trimmedAway ? CRefPtr<CCurve2d>() : axis.curve, axis.pieces, m_elev);
        colours.resize(lines.size(), axis.selected ? m_settings.selectedColor : m_fillColor);
        if (const int level = walk.AxisLevelLow(); level > 0)
            addView(low, axis, level);
        if (const int level = walk.AxisLevelHigh(); level > 0)
            addView(high, axis.partner >= 0 ? m_axisInfo[high][std::size_t(axis.partner)] : axis, level);
    }
}

void CAxisGrid::GetAxisLinesPts(std::vector<CVec3<float>>& lines, const CRefPtr<CCurve2d>& curve,
                                const std::vector<CRefPtr<CCurve2d>>& pieces, double elev)
{
    const CMeshParameter faceting = Faceting(m_settings);
    if (pieces.empty()) {
        if (curve)
            faceting.Curve2dToLines(curve.get(), lines, elev);
        return;
    }
    for (const CRefPtr<CCurve2d>& piece : pieces)
        if (piece)
            faceting.Curve2dToLines(piece.get(), lines, elev);
}

void CAxisGrid::GetAxisLabelPts(CGroupNode* parent, std::vector<CVec3<float>>& lines, CRefPtr<CCurve2d> curve,
                                bool atEnd, const std::wstring& label, double rows, double elev, int depthOffset)
{
    if (!curve)
        return;
    const LabelEnd end = LabelEndOf(*curve, atEnd);
    const CVec2<float> centre = end.point + end.outward * (m_settings.dimRowSpacing * float(rows + 1));
    lines.push_back(At(end.point, elev));
    lines.push_back(At(centre, elev));

    float bulge = 0.0f;
    if (const auto* arc = dynamic_cast<const CArc2d*>(curve.get());
        arc && curve->Type() == GT_ARC2D && !SamePoint(end.other, end.point))
        bulge = float(atEnd ? -arc->GetBulge() : arc->GetBulge());

    CRefPtr<CAxisLabel> node(new CAxisLabel(At(centre, elev), {end.outward.x, end.outward.y, 0.0f}));
    node->SetRadius(m_settings.labelSize, m_settings.labelCircleSegments);
    node->SetTextColor(m_settings.labelTextColor);
    node->SetCircleColor(m_settings.annotationColor);
    node->SetText(label.c_str(), m_settings.labelSize);
    CCoord3<float> plane;
    plane.origin.z = float(elev);
    // Back from the label's place to the axis end, then along the axis to its other end.
    node->SetSlidePath(
        plane, {{centre.x, centre.y, 0.0f}, {end.point.x, end.point.y, bulge}, {end.other.x, end.other.y, 0.0f}}, {3});
    PrepareAnnotation(*node, depthOffset);
    AddViewNode(parent, node.get());
}

void CAxisGrid::GetAxisDistPts(CGroupNode* parent, std::vector<CVec3<float>>& lines, CRefPtr<CCurve2d> from,
                               CRefPtr<CCurve2d> to, bool atEnd, int dimSign, double value, double row, double elev,
                               int depthOffset)
{
    if (!from || !to)
        return;
    const LabelEnd a = LabelEndOf(*from, atEnd);
    const LabelEnd b = LabelEndOf(*to, atEnd);
    const float spacing = m_settings.dimRowSpacing;
    const float offset = spacing * float(row);
    const CVec2<float> endA = a.point + a.outward * offset;
    const CVec2<float> endB = b.point + b.outward * offset;
    if (SamePoint(endA, endB))
        return;

    CVec2<float> anchor;
    CVec2<float> right;
    std::wstring text;
    CRefPtr<CCurve2d> arc;
    if (dimSign == 0) {
        anchor = (endA + endB) * 0.5f + (a.outward + b.outward).Normalized() * (spacing * 0.25f);
        right = endB - endA;
        text = FormatDimension(value, m_settings.distPrecision);
    } else {
        const auto angleOf = [](const CVec2<float>& direction) {
            const float angle = std::atan2(direction.y, direction.x);
            return angle < 0.0f ? angle + 2.0f * std::numbers::pi_v<float> : angle;
        };
        float sweep = (angleOf(a.outward) - angleOf(b.outward)) * float(dimSign);
        if (sweep < 0.0f)
            sweep += 2.0f * std::numbers::pi_v<float>;
        const double bulge = std::tan(sweep * 0.25f) * float(dimSign);
        // Parallel ends at different places have no arc between them.
        if (bulge == 0.0 || !std::isfinite(bulge))
            return;
        arc = new CArc2d(CVec2<double>(endB), CVec2<double>(endA), bulge);
        const CVec2<float> u = ((endB - endA) * float(dimSign)).Normalized();
        anchor = MiddleOf(*arc) + CVec2<float>(-u.y, u.x) * (spacing * 0.25f);
        right = u;
        text = FormatDimension(value, m_settings.anglePrecision) + c_degreeSign;
    }

    AppendTick(lines, endA, a.outward, m_settings.tickHalfLength, elev);
    AppendTick(lines, endB, b.outward, m_settings.tickHalfLength, elev);
    if (arc) {
        Faceting(m_settings).Curve2dToLines(arc.get(), lines, elev);
    } else {
        lines.push_back(At(endA, elev));
        lines.push_back(At(endB, elev));
    }

    CRefPtr<CVectorText2D> node(new CVectorText2D(At(anchor, elev), {right.x, right.y, 0.0f}, text, nullptr,
                                                  m_settings.labelSize, m_settings.dimTextColor,
                                                  CVectorText2D::AS_CENTER, {0.0f, 0.0f}, 0.0f, {1.0f, 1.0f}));
    PrepareAnnotation(*node, depthOffset);
    AddViewNode(parent, node.get());
}

void CAxisGrid::GetAxisAnglePts(CGroupNode* parent, std::vector<CVec3<float>>& lines, const CVec2<float>& centre,
                                const CVec2<float>& dirA, const CVec2<float>& dirB, bool leader, double elev,
                                int depthOffset)
{
    const float spacing = m_settings.dimRowSpacing;
    const CVec2<float> endA = centre + dirA * (2.0f * spacing / 3.0f);
    const CVec2<float> endB = centre + dirB * (2.0f * spacing / 3.0f);
    // Agreeing directions, or a mark of no size, have no angle between them.
    if (SamePoint(dirA, dirB) || SamePoint(endA, centre) || SamePoint(endB, centre))
        return;
    if (leader) {
        lines.push_back(At(centre, elev));
        lines.push_back(At(centre + dirB * spacing, elev));
    }
    AppendTick(lines, endA, dirA, m_settings.tickHalfLength, elev);
    AppendTick(lines, endB, dirB, m_settings.tickHalfLength, elev);
    const CRefPtr<CCurve2d> arc(new CArc2d(CVec2<double>(centre), CVec2<double>(endA), CVec2<double>(endB), -1));
    Faceting(m_settings).Curve2dToLines(arc.get(), lines, elev);

    const CVec2<float> u = (endB - endA).Normalized();
    const CVec2<float> anchor = MiddleOf(*arc) + CVec2<float>(-u.y, u.x) * (spacing * 0.25f);
    CRefPtr<CVectorText2D> node(new CVectorText2D(At(anchor, elev), {u.x, u.y, 0.0f}, std::wstring(), nullptr,
                                                  m_settings.labelSize, m_settings.dimTextColor,
                                                  CVectorText2D::AS_CENTER, {0.0f, 0.0f}, 0.0f, {1.0f, 1.0f}));
    PrepareAnnotation(*node, depthOffset);
    AddViewNode(parent, node.get());
}

} // namespace kbe
