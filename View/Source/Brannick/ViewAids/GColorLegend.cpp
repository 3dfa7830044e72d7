/*
 * Assembles a colour legend from a frame, a back plane, a colour bar, its numbers and a title, and
 * places it in the viewport when drawn. The constructor's order matters: the back plane supplies
 * the extent, the title's height is measured, the bar is scaled into what remains, and the numbers
 * are set against the bar's final vertices. Each piece is wrapped in a composition renderable that
 * asks the legend for its corner on each world transform request, so the legend follows a resized
 * viewport without being rebuilt. All layout is in the legend's own units, with the origin at its
 * lower-left corner.
 */
#include <Brannick/GColorLegend.h>

#include "ViewAids/GColorLegendPiece.h"

#include <Brannick/GColorLegendBuilder.h>
#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GRenderOperation.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GText.h>
#include <Brannick/GVisualNode.h>

#include <algorithm>

namespace kbe {
namespace {

/// The lower-left and upper-right corners of a piece's vertices; a piece without vertices
/// gives two zero corners.
void VertexBounds(const std::vector<CVec3<float>>& positions, CVec2<float>& low, CVec2<float>& high)
{
    low = high = CVec2<float>(0, 0);
    if (positions.empty())
        return;
    // Starting from a real vertex keeps zero out of the bounds when the piece lies wholly to one
    // side of the origin.
    low = high = CVec2<float>(positions[0].x, positions[0].y);
    for (const CVec3<float>& p : positions) {
        low = CVec2<float>(std::min(low.x, p.x), std::min(low.y, p.y));
        high = CVec2<float>(std::max(high.x, p.x), std::max(high.y, p.y));
    }
}

/// Frame, plane, bar, numbers and title.
constexpr int c_PieceCount = 5;

void SetPieceStates(CStateSet& states)
{
    // The legend is an overlay: lights, fog, clip planes and scene depth must not alter it.
    states.SetLightingEnabled(false);
    states.SetDepthTestEnabled(false);
    states.SetDepthWriteEnabled(false);
    states.SetClipPlaneEnabled(false);
    states.SetFog(false, FOG_NONE, CColor::White, 0.001f, 0.0f, 1.0f);
}

} // namespace

// ---- CColorLegendCompositionRenderable ------------------------------------------------------

CColorLegend::CColorLegendCompositionRenderable::CColorLegendCompositionRenderable(CColorLegend* legend,
                                                                                   CPrimitiveRenderable* piece)
    : CPrimitiveRenderable(false), m_legend(legend), m_piece(piece)
{ }

void CColorLegend::CColorLegendCompositionRenderable::GetRenderOperation(CRenderOperation& operation) const
{
    m_piece->GetRenderOperation(operation);
}

const CMatrix4<float>* CColorLegend::CColorLegendCompositionRenderable::GetWorldTransform(CGraphicsDevice* device)
{
    // The placement goes into the matrix the piece is drawn with, not into the legend's
    // transform: setting a node's transform while the scene is being drawn would dirty the
    // tree mid-frame.
    CBox2<int> viewport;
    device->GetViewport(viewport);
    const CVec2<float> corner = m_legend->ComputePlacement(viewport);
    m_placement = CMatrix4<float>::MakeTranslation(CVec3<float>(corner.x, corner.y, 0.0f));
    const CMatrix4<float>* node = CPrimitiveRenderable::GetWorldTransform(device);
    // The placement acts first, in the legend's units, and the node's own transform after it. The
    // result lives in a member because a pointer to it is returned; the next call overwrites it.
    m_world = node ? m_placement * *node : m_placement;
    return &m_world;
}

void CColorLegend::CColorLegendCompositionRenderable::Render(CGraphicsDevice* device)
{
    // The matrix is passed explicitly, since the piece itself knows nothing of the placement.
    m_piece->RefRender(device, GetWorldTransform(device), 0, nullptr);
}

// ---- CColorLegend ---------------------------------------------------------------------------

CColorLegend::CColorLegend(CBackPlaneBuilder* backPlane, CColorLegendCoreBuilder* core, CTitleBuilder* title,
                           EnAlignmentScheme scheme)
    : m_alignmentScheme(scheme), m_planeStateSet(new CStateSet), m_pieceStateSet(new CStateSet)
{
    SetPieceStates(*m_pieceStateSet);
    SetPieceStates(*m_planeStateSet);
    m_planeStateSet->SetSceneBlending(SBT_TRANSPARENT_ALPHA);
    // Blended, the plane would be queued with the transparent objects and drawn after the
    // bar, numbers and title, covering them (no depth test orders the pieces): those are
    // blended too, their alpha 255 leaving them as they are, so all come in child order.
    m_pieceStateSet->SetSceneBlending(SBT_TRANSPARENT_ALPHA);

    if (backPlane && backPlane->GetIsExtentSet()) {
        CPrimitiveRenderable* frame = backPlane->BuildWireFrameRenderable();
        // The frame keeps the state set its builder made, which holds the line width and stipple.
        AddRenderableToColorLegend(frame, backPlane->GetFrameVisible(), frame->GetStateSet());
        AddRenderableToColorLegend(backPlane->BuildBackPlaneRenderable(), backPlane->GetPlaneVisible(),
                                   m_planeStateSet.get());
        m_extent = backPlane->GetExtent();
    }

    const bool hasTitle = title && !title->GetContent().empty();
    float titleWidth = 0.0f, titleHeight = 0.0f;
    // Measured before the bar is laid out, because the bar gives up height for the title. Without
    // a title both sizes stay zero.
    if (hasTitle)
        title->GetTitleRange(titleWidth, titleHeight);

    // The bar and its numbers are fitted into the extent: without one there is nothing to fit.
    const bool fits = m_extent.x > 0.0f && m_extent.y > 0.0f;
    CRefPtr<CPrimitiveRenderable> bar = core && fits ? core->BuildChromatogramRenderable() : nullptr;
    if (bar) {
        AddRenderableToColorLegend(bar.get(), true, m_pieceStateSet.get());
        // Must be filled before the two Adjust calls, which read the strings from this member.
        m_numTexts = core->BuildNumTexts();
        const int count = int(m_numTexts.size());
        const double charSize = core->GetNumCharSize();
        // Changes the vertices of a bar already added to the legend. It has to come before
        // AdjustNumTextPos, which takes its tick positions from the placed bar.
        AdjustChromatogramPos(m_extent, bar.get(), core->GetOrientation(), count, charSize, titleHeight,
                              hasTitle ? title : nullptr);
        if (count > 0)
            AddRenderableToColorLegend(AdjustNumTextPos(core->GetOrientation(), *core, bar.get(), count, charSize),
                                       true, m_pieceStateSet.get());
    }

    if (hasTitle)
        AddRenderableToColorLegend(AdjustTitlePos(m_extent, *backPlane, *title, title->GetCharSize(),
                                                  title->GetContent(), titleWidth, titleHeight),
                                   true, m_pieceStateSet.get());
}

CColorLegend::~CColorLegend() = default;

CVec2<float> CColorLegend::ComputePlacement(const CBox2<int>& viewport) const
{
    // Only the viewport's size counts here, not its origin. For 800 x 600, an extent of 100 x 200
    // and an alignment vector of (10, 20), left is 10, right 690, bottom 20, top 380, centre 350
    // and middle 200. The vector is a margin from the nearer edge and has no effect along a
    // centred axis.
    const float width = float(viewport.Max.x - viewport.Min.x);
    const float height = float(viewport.Max.y - viewport.Min.y);
    const float left = m_alignmentVector.x;
    const float centre = (width - m_extent.x) / 2;
    const float right = width - m_extent.x - m_alignmentVector.x;
    const float bottom = m_alignmentVector.y;
    const float middle = (height - m_extent.y) / 2;
    const float top = height - m_extent.y - m_alignmentVector.y;
    switch (m_alignmentScheme) {
    case AS_BOTTOM_LEFT:
        return {left, bottom};
    case AS_BOTTOM_CENTER:
        return {centre, bottom};
    case AS_MIDDLE_LEFT:
        return {left, middle};
    case AS_MIDDLE_RIGHT:
        return {right, middle};
    case AS_TOP_LEFT:
        return {left, top};
    case AS_TOP_CENTER:
        return {centre, top};
    case AS_TOP_RIGHT:
        return {right, top};
    // Bottom right shares the final return with values outside the enumeration.
    case AS_BOTTOM_RIGHT:
        break;
    }
    return {right, bottom};
}

void CColorLegend::AddRenderableToColorLegend(CPrimitiveRenderable* piece, bool visible, CStateSet* stateSet)
{
    // Builders return null when they have nothing to build, and such a piece is left out.
    if (!piece)
        return;
    auto* composition = new CColorLegendCompositionRenderable(this, piece);
    piece->SetSceneNode(this);
    if (stateSet)
        composition->SetStateSet(stateSet);
    // Among transparent objects at one distance the higher priority draws first: the pieces
    // draw in child order, each over the one before.
    composition->SetPriority(c_PieceCount - int(NumChildren()));
    CRefPtr<CVisualNode> node = new CVisualNode;
    node->AddFlag(SNF_CANVAS);
    node->AddRenderable(composition);
    // A hidden piece is still added and takes its place in the drawing order.
    node->SetVisible(visible);
    // Comes after the priority is set, which counts the children already present: the first piece
    // gets 5, the second 4 and a fifth 1.
    AddChild(node.get());
}

void CColorLegend::AdjustChromatogramPos(const CVec2<float>& extent, CPrimitiveRenderable* bar, bool vertical,
                                         int count, double charSize, float titleHeight,
                                         const CTitleBuilder* title) const
{
    std::vector<CVec3<float>> positions;
    bar->GetVertexArray(positions);
    CVec2<float> low, high;
    VertexBounds(positions, low, high);
    const double w = extent.x, h = extent.y, s = charSize, th = titleHeight;
    // The floor keeps the scale factors below from dividing by zero when the bar has no width or
    // height.
    const double barWidth = std::max(double(high.x - low.x), 1e-6);
    const double barHeight = std::max(double(high.y - low.y), 1e-6);
    // Fractions of the extent: fx is the bar's width, fy its height and fb its bottom edge. The
    // left edge is fixed at a tenth of the width.
    double fx = 0, fy = 0, fb = 0;
    if (count > 0 && vertical) {
        // Numbers stand to the right of a vertical bar, so the width gives up one character size
        // for each character of the last one, the maximum. With w = 200, s = 10 and a last number
        // of five characters, the bar is 180 - 50 = 130 wide and runs from 20 to 150.
        const double lastLength = double(m_numTexts.back().size());
        fx = (0.9 * w - lastLength * s) / w;
        fy = title ? (0.95 * h - 3.5 * th) / h : 0.95;
        fb = 0.05;
    } else if (count > 0) {
        fx = 0.8;
        fy = title ? (0.95 * h - s - 1 - 2.5 * th) / h : (0.95 * h - s - 1) / h;
        // Numbers stand below a horizontal bar, so its bottom rises by one character size: with h
        // = 100 and s = 10 it lies at 20.
        fb = (0.1 * h + s) / h;
    } else if (vertical) {
        fx = 0.5;
        fy = title ? (0.95 * h - 2.5 * th) / h : 0.95;
        fb = 0.05;
    } else {
        fx = 0.85;
        fy = title ? (0.8 * h - 2.5 * th) / h : 0.5;
        fb = 0.3;
    }
    // The bar comes from its builder with its lower-left corner at the origin; the formula below
    // counts on that, as it does not subtract the lower bound. Five stacked unit blocks with h =
    // 100, fy = 0.95 and fb = 0.05 get scaleY 19 and span 5 to 100.
    const double scaleX = fx * w / barWidth, scaleY = fy * h / barHeight;
    for (CVec3<float>& p : positions)
        p = CVec3<float>(float(p.x * scaleX + 0.1 * w), float(p.y * scaleY + fb * h), p.z);
    bar->SetVertexArray(positions, true);
}

CPrimitiveRenderable* CColorLegend::AdjustNumTextPos(bool vertical, const CColorLegendCoreBuilder& core,
                                                     CPrimitiveRenderable* bar, int count, double charSize) const
{
    std::vector<CVec3<float>> positions;
    bar->GetVertexArray(positions);
    CVec2<float> low, high;
    VertexBounds(positions, low, high);
    // Ticks are measured along the bar's long direction: upwards when vertical, to the right
    // otherwise.
    const double begin = vertical ? low.y : low.x;
    const double length = vertical ? double(high.y) - low.y : double(high.x) - low.x;
    double start = begin, step = 0.0;
    if (core.GetChromatogramType() == CColorLegendCoreBuilder::CT_SEPARATED_BLOCKS) {
        // Blocks of one unit, half a unit apart: c + (c - 1) / 2 units in all.
        const double unit = length / ((count - 1) / 2.0 + count);
        // Ticks fall on block centres. Five blocks over a length of 70 give 5 + 2 = 7 units of 10,
        // so the ticks lie at 5, 20, 35, 50 and 65 from the start.
        start = begin + unit / 2;
        step = 1.5 * unit;
    } else if (count > 1) {
        // Here the first and last ticks lie on the bar's ends: five numbers over a length of 100
        // are 25 apart.
        step = length / (count - 1);
    } else {
        // A single number is the maximum: it stands at the maximum end.
        start = begin + length;
    }

    const float s = float(charSize);
    std::vector<CRefPtr<CPrimitiveRenderable>> pieces;
    pieces.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        // BuildNumTexts lists a horizontal bar's numbers from the maximum down, while ticks run
        // left to right. Reading the list backwards puts the minimum on the left.
        const std::wstring& number = m_numTexts[std::size_t(vertical ? i : count - 1 - i)];
        const double tick = start + i * step;
        // Beside a vertical bar the text drops half a character size to centre on its tick. Below
        // a horizontal one it moves left by 0.4 of the size per character, so "100" at size 10
        // shifts by 12; this is an estimate of half its width, not a measurement.
        const CVec3<float> at = vertical
            ? CVec3<float>(high.x + 3, float(tick - s / 2.0), 0)
            : CVec3<float>(float(tick - 0.4 * double(number.size()) * s), low.y - s - 2, 0);
        GText text(nullptr, at, CVec3<float>(1, 0, 0), CVec3<float>(0, 0, 1), s, number.c_str());
        pieces.emplace_back(TessellateColorLegendTextRenderable(text, CColor::Black));
    }
    // One type serves the merged piece, so the number pieces have to share it; the first one
    // decides.
    const EnPrimitiveType type = pieces.empty() ? OT_TRIANGLE_LIST : pieces.front()->PrimitiveType();
    return MergeNumTextRenderablesToOneRenderable(pieces, type, CColor::Black);
}

CPrimitiveRenderable* CColorLegend::AdjustTitlePos(const CVec2<float>& extent, const CBackPlaneBuilder&,
                                                   const CTitleBuilder& title, double titleCharSize,
                                                   const std::wstring& content, float titleWidth,
                                                   float titleHeight) const
{
    // The title's top lies 5% of the height below the upper edge. For an extent of 200 x 100 and a
    // title of 80 x 10, y is 85 and x is 60 centred, 0 at the left or 120 at the right.
    const float y = extent.y - 0.05f * extent.y - titleHeight;
    float x = (extent.x - titleWidth) / 2;
    if (title.GetAlignment() == CTitleBuilder::TA_LEFT)
        x = 0.0f;
    else if (title.GetAlignment() == CTitleBuilder::TA_RIGHT)
        x = extent.x - titleWidth;
    GText text(nullptr, CVec3<float>(x, y, 0), CVec3<float>(1, 0, 0), CVec3<float>(0, 0, 1), float(titleCharSize),
               content.c_str());
    return TessellateColorLegendTextRenderable(text, title.GetColor());
}

CPrimitiveRenderable* CColorLegend::TessellateColorLegendTextRenderable(GText& text, const CColor& colour)
{
    std::vector<CVec3<float>> positions;
    std::vector<unsigned> indices;
    EnPrimitiveType type = OT_TRIANGLE_LIST;
    // Also sets the primitive type, which has to travel with the arrays for the indices to be read
    // correctly.
    text.TessellateText(positions, indices, type);
    return NewColouredPiece(type, positions, indices, std::vector<CColor>(positions.size(), colour));
}

CPrimitiveRenderable*
CColorLegend::MergeNumTextRenderablesToOneRenderable(const std::vector<CRefPtr<CPrimitiveRenderable>>& pieces,
                                                     EnPrimitiveType primitiveType, const CColor& colour)
{
    std::vector<CVec3<float>> positions, piecePositions;
    std::vector<unsigned> indices, pieceIndices;
    for (const CRefPtr<CPrimitiveRenderable>& piece : pieces) {
        piece->GetVertexArray(piecePositions);
        piece->GetIndexArray(pieceIndices);
        // Taken before the piece's vertices are appended, since its indices count from its own
        // first vertex. After a first piece of 4 vertices, index 0 of the second becomes 4.
        const auto base = unsigned(positions.size());
        for (unsigned index : pieceIndices)
            indices.push_back(base + index);
        positions.insert(positions.end(), piecePositions.begin(), piecePositions.end());
    }
    return NewColouredPiece(primitiveType, positions, indices, std::vector<CColor>(positions.size(), colour));
}

} // namespace kbe
