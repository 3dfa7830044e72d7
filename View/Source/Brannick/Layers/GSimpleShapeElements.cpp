/*
 * Builds the vertices, colours and render state of flat rectangles, ellipses and circles on a
 * canvas, filled or as outlines. The constructor puts one renderable in one node and fixes its
 * primitive type as triangles or a line strip. SetExtent regenerates the vertices while the
 * element is dirty, in the unit square for relative metrics and at the box's own size otherwise;
 * SetRectangle, SetEllipse and SetCircle go through it. Colours are stored per vertex, so an
 * ellipse or circle needs its geometry before it is coloured.
 */
#include <Brannick/GSimpleShapeElements.h>

#include <Brannick/GBufferIterator.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GSimpleVisualNode.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTextureState.h>

#include "Resources/GStandardShader.h"

#include <Cosgrain/CMeshParameter.h>
#include <Harrock/Curve2dDiscrete.h>
#include <Senmark/CPolygon.h>
#include <Talvane/CCurve2d.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace kbe {

namespace {

constexpr double c_fullTurn = 2.0 * std::numbers::pi;
// A hundredth of a turn, 3.6 degrees, used together with a distance tolerance for both fills and
// outlines.
constexpr double c_angleTolerance = c_fullTurn / 100.0;
// Distance tolerances of the curves: in the unit square (relative) and in pixels.
constexpr double c_ellipseRelativeTolerance = 0.02;
constexpr double c_ellipsePixelTolerance = 0.2;
constexpr double c_circleRelativeTolerance = 0.01;
constexpr double c_circlePixelTolerance = 0.1;
constexpr int c_positionAndColour = CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_COLOR;

// Paired by index with the four corners of a filled rectangle, so the order has to run round the
// perimeter as the corners do.
const std::array<CVec2<float>, 4> c_cornerTextureCoords = {CVec2<float>(0, 0), CVec2<float>(1, 0), CVec2<float>(1, 1),
                                                           CVec2<float>(0, 1)};

// NaN fails the comparisons and infinity fails isfinite, so an inverted, flat or unbounded box
// yields no curve. A box from x = 10 to x = 4 gives a = -3 and is refused.
bool HasArea(double a, double b)
{
    return a > 0.0 && b > 0.0 && std::isfinite(a) && std::isfinite(b);
}

} // namespace

// ---- Shape base ---------------------------------------------------------------------------------

template <class Base>
TSimpleShape<Base>::TSimpleShape(CLayerElement::EnMetricsMode mode, bool filled)
    : Base(mode), m_renderable(new CPrimitiveRenderable(c_positionAndColour, 0, false)),
      m_node(new CSimpleVisualNode(m_renderable.get())), m_filled(filled)
{
    // A line strip does not close itself, which is why the outlines have to repeat their first
    // point.
    m_renderable->SetPrimitiveType(filled ? OT_TRIANGLE_LIST : OT_LINE_STRIP);
    this->AddCanvasNode(m_node.get(), 0, mode, this->GetHorizontalAlignment(), this->GetVerticalAlignment(),
                        this->GetAlignmentVector());
    CStateSet* states = m_renderable->GetOrCreateStateSet();
    // With depth test and write off, scene depth cannot hide the shape, and the shape cannot hide
    // what is drawn after it.
    states->SetDepthTestEnabled(false);
    states->SetDepthWriteEnabled(false);
    states->SetLightingEnabled(false);
    // Only shapes built on the overlay base take the standard shader, and a null program leaves
    // the state set without one.
    if constexpr (std::is_base_of_v<COverlayElement, Base>)
        if (CShaderProgram* program = StandardShaderForRenderSystem())
            states->SetShaderProgram(program);
}

// Reads the colour of the first vertex, so a rectangle with four different corners reports its
// first one. Without any vertex colour the diffuse colour of the state set is returned.
template <class Base>
CColor TSimpleShape<Base>::GetSingleColor() const
{
    CVertexColorIterator colours = m_renderable->GetVertexColorIterator(true);
    CColor colour;
    if (colours.ReadNext(colour))
        return colour;
    return GetStateSet()->GetDiffuse();
}

template <class Base>
void TSimpleShape<Base>::SetLineWidth(float width)
{
    GetStateSet()->SetLineWidth(width);
}

template <class Base>
CStateSet* TSimpleShape<Base>::GetStateSet() const
{
    return m_renderable->GetStateSet();
}

// Only switches blending on: alpha 254 or less enables it, and a later opaque colour leaves it
// enabled.
template <class Base>
void TSimpleShape<Base>::BlendFor(const CColor& colour)
{
    if (colour.a < 255)
        GetStateSet()->SetSceneBlending(SBT_TRANSPARENT_ALPHA);
}

// The new set replaces the one prepared by the constructor, so it must bring its own depth,
// lighting and blending settings. It must not be null, because the line width, blending and
// texture methods dereference it.
void CSimpleLayerElement::SetStateSet(CStateSet* stateSet)
{
    m_renderable->SetStateSet(stateSet);
}

// ---- Rectangle ----------------------------------------------------------------------------------

template <class Simple>
void TRectangleShape<Simple>::SetExtent(const CBox2<float>& extent)
{
    // The base call comes first because the dirty test is read after it; a clean element keeps its
    // present vertices.
    Simple::SetExtent(extent);
    if (!this->IsDirty())
        return;
    // Relative metrics keep these values: a unit square centred on (0.5, 0.5), whatever the extent
    // is.
    CVec2<float> centre(0.5f, 0.5f);
    float width = 1.0f;
    float height = 1.0f;
    if (this->GetMetricsMode() != CLayerElement::MM_RELATIVE) {
        // The sum is formed in double so that two large floats neither overflow nor lose digits. A
        // box from (10, 20) to (110, 60) gives centre (60, 40), width 100 and height 40.
        centre = CVec2<float>(float((double(extent.Min.x) + double(extent.Max.x)) * 0.5),
                              float((double(extent.Min.y) + double(extent.Max.y)) * 0.5));
        width = extent.Max.x - extent.Min.x;
        height = extent.Max.y - extent.Min.y;
    }
    std::vector<CVec3<float>> corners;
    CLayerElement::GenRectVertexList(centre, width, height, corners, true);
    // The fill is two triangles sharing the diagonal from corner 0 to corner 2; the outline gets
    // the first corner again as a fifth point to close it.
    if (this->m_filled)
        this->m_renderable->SetIndexArray({0, 1, 2, 0, 2, 3}, true);
    else
        corners.push_back(corners.front());
    this->m_renderable->SetVertexArray(corners, true);
}

// The number of colours has to match the vertices that SetExtent makes: four for a fill, five for
// an outline with its repeated corner.
template <class Simple>
void TRectangleShape<Simple>::SetSingleColor(const CColor& colour)
{
    this->m_renderable->SetColorArray(
        std::vector<CColor>(this->m_renderable->PrimitiveType() == OT_LINE_STRIP ? 5 : 4, colour));
    this->BlendFor(colour);
}

template <class Simple>
void TRectangleShape<Simple>::SetRectangle(float width, float height)
{
    this->SetExtent(CBox2<float>(CVec2<float>(0, 0), CVec2<float>(width, height)));
}

template <class Simple>
void TRectangleShape<Simple>::SetMutilColors(const CColor& c0, const CColor& c1, const CColor& c2, const CColor& c3)
{
    std::vector<CColor> colours = {c0, c1, c2, c3};
    // The closing point lies on corner 0 and needs the same colour, or the last edge would not
    // blend from c3 back to c0.
    if (this->m_renderable->PrimitiveType() == OT_LINE_STRIP)
        colours.push_back(c0);
    this->m_renderable->SetColorArray(colours);
    // One translucent corner is enough to turn on blending for the whole rectangle.
    for (const CColor& colour : {c0, c1, c2, c3})
        this->BlendFor(colour);
}

// Returns the four corner colours and ignores an outline's fifth. The checked access throws
// std::out_of_range when fewer than four colours are stored.
template <class Simple>
void TRectangleShape<Simple>::GetMutilColors(CColor& c0, CColor& c1, CColor& c2, CColor& c3) const
{
    std::vector<CColor> colours;
    this->m_renderable->GetColorArray(colours);
    CColor* outputs[] = {&c0, &c1, &c2, &c3};
    for (std::size_t i = 0; i < 4; ++i)
        *outputs[i] = colours.at(i);
}

// Applies to filled rectangles only; an outline returns unchanged. Earlier texture states are
// removed first, so the new texture takes unit 0 instead of joining the old one.
template <class Simple>
void TRectangleShape<Simple>::SetShapeTexture(CTexture* texture)
{
    if (!this->m_filled)
        return;
    CStateSet* states = this->GetStateSet();
    if (!states->GetTextureStates().empty())
        states->RemoveAllTextureStates();
    // Modulating multiplies the texture with the shape's colour, so a white shape shows the
    // texture unaltered.
    if (CTextureState* unit = states->CreateTextureState(texture, 0))
        unit->SetEnvironmentMode(CTextureState::EM_MODULATE);
    if constexpr (Simple::c_isBelowlay)
        states->SetSceneBlending(SBT_TRANSPARENT_ALPHA);
    // The coordinates do not depend on the texture, so they are added once and kept when it is
    // exchanged. The declaration must offer a coordinate set before the array is written.
    if (this->m_renderable->GetTextureCoordinateCount() == 0) {
        this->m_renderable->ModifyVertexDeclaration(
            Simple::c_isBelowlay ? int(CPrimitiveRenderable::PRA_POSITION) : c_positionAndColour, 1);
        this->m_renderable->SetTextureArray(0, c_cornerTextureCoords.data(), unsigned(c_cornerTextureCoords.size()));
    }
}

template <class Simple>
CTexture* TRectangleShape<Simple>::GetShapeTexture() const
{
    if (!this->m_filled)
        return nullptr;
    const CStateSet* states = this->GetStateSet();
    return states->GetTextureStates().empty() ? nullptr : states->GetTextureState(0)->GetTexture();
}

// ---- Ellipse ------------------------------------------------------------------------------------

template <class Simple>
void TEllipseShape<Simple>::SetExtent(const CBox2<float>& extent)
{
    Simple::SetExtent(extent);
    if (!this->IsDirty())
        return;
    if (this->GetMetricsMode() == CLayerElement::MM_RELATIVE) {
        // Radius 0.5 about (0.5, 0.5) touches all four sides of the unit square.
        const CRefPtr<CCurve2d> curve =
            new CEllipse2d(CVec2<double>(0.5, 0.5), CVec2<double>(1, 0), 0.5, 0.5, 0.0, c_fullTurn);
        BuildCurveGeometry(curve.get(), c_ellipseRelativeTolerance);
        return;
    }
    // Half the box size, subtracted in double to avoid float overflow. SetEllipse(30, 10) passes a
    // box of 60 by 20, giving a = 30, b = 10 and the centre (30, 10).
    const double a = (double(extent.Max.x) - double(extent.Min.x)) * 0.5;
    const double b = (double(extent.Max.y) - double(extent.Min.y)) * 0.5;
    const CRefPtr<CCurve2d> curve =
        HasArea(a, b) ? new CEllipse2d(CVec2<double>(a, b), CVec2<double>(1, 0), a, b, 0.0, c_fullTurn) : nullptr;
    BuildCurveGeometry(curve.get(), c_ellipsePixelTolerance);
}

// Turns a closed curve into triangles or a strip of points; circles use it too. A null curve or a
// failed triangulation empties the vertex array, so no old shape remains visible.
template <class Simple>
void TEllipseShape<Simple>::BuildCurveGeometry(CCurve2d* curve, double distanceTolerance)
{
    CPrimitiveRenderable& renderable = *this->m_renderable;
    if (!curve) {
        renderable.SetVertexArray(nullptr, 0, true);
        return;
    }
    std::vector<CVec3<float>> vertices;
    if (this->m_filled) {
        // The mesher works on polygons, so the curve becomes the single loop of a temporary one.
        const CRefPtr<CPolygon> polygon = new CPolygon();
        polygon->AddCurve(curve, polygon->AddLoop(), false);
        std::vector<int> indices;
        const CMeshParameter mesher(distanceTolerance, c_angleTolerance, DET_CHORD_HEIGHT);
        if (!mesher.PolygonToMesh(polygon.get(), vertices, indices, 0.0)) {
            renderable.SetVertexArray(nullptr, 0, true);
            return;
        }
        renderable.SetVertexArray(vertices, true);
        renderable.SetIndexArray(std::vector<unsigned>(indices.begin(), indices.end()), true);
        return;
    }
    std::vector<CVec2<double>> points;
    Curve2dDiscrete(curve, points, distanceTolerance, c_angleTolerance, true, false);
    vertices.reserve(points.size());
    for (const CVec2<double>& point : points)
        vertices.emplace_back(float(point.x), float(point.y), 0.0f);
    renderable.SetVertexArray(vertices, true);
}

// Takes the count from the present vertices, which vary with size and tolerance. Call it after
// SetExtent, and again when a rebuild changes the number of vertices.
template <class Simple>
void TEllipseShape<Simple>::SetSingleColor(const CColor& colour)
{
    this->m_renderable->SetColorArray(std::vector<CColor>(this->m_renderable->GetVertexCount(), colour));
    this->BlendFor(colour);
}

template <class Simple>
void TEllipseShape<Simple>::SetEllipse(float majorRadius, float minorRadius)
{
    this->SetExtent(CBox2<float>(CVec2<float>(0, 0), CVec2<float>(2 * majorRadius, 2 * minorRadius)));
}

// ---- Circle -------------------------------------------------------------------------------------

template <class Ellipse>
void TCircleShape<Ellipse>::SetExtent(const CBox2<float>& extent)
{
    // Skips the ellipse's SetExtent on purpose: that would build ellipse geometry which is
    // replaced at once below.
    CLayerElement::SetExtent(extent);
    if (!this->IsDirty())
        return;
    if (this->GetMetricsMode() == CLayerElement::MM_RELATIVE) {
        const CRefPtr<CCurve2d> curve = new CArc2d(CVec2<double>(0.5, 0.5), 0.5, 0.0, c_fullTurn);
        this->BuildCurveGeometry(curve.get(), c_circleRelativeTolerance);
        return;
    }
    // The radius comes from the width alone and the height is not read. SetCircle passes a square
    // box, so radius 40 gives a box of 80 by 80 and r = 40 again.
    const double r = (double(extent.Max.x) - double(extent.Min.x)) * 0.5;
    const CRefPtr<CCurve2d> curve = HasArea(r, r) ? new CArc2d(CVec2<double>(r, r), r, 0.0, c_fullTurn) : nullptr;
    this->BuildCurveGeometry(curve.get(), c_circlePixelTolerance);
}

template <class Ellipse>
void TCircleShape<Ellipse>::SetCircle(float radius)
{
    this->SetExtent(CBox2<float>(CVec2<float>(0, 0), CVec2<float>(2 * radius, 2 * radius)));
}

template <class Ellipse>
CBox2<int> TCircleShape<Ellipse>::ComputePixelExtent(const CBox2<int>& viewportBox, bool viewportChanged)
{
    if (this->GetMetricsMode() != CLayerElement::MM_RELATIVE)
        return Ellipse::ComputePixelExtent(viewportBox, viewportChanged);
    const float side = float(std::min(viewportBox.Max.x - viewportBox.Min.x, viewportBox.Max.y - viewportBox.Min.y));
    const CBox2<float>& extent = this->GetExtent();
    const CVec2<float>& vector = this->GetAlignmentVector();
    const CBox2<int> box(CVec2<int>(int(side * extent.Min.x), int(side * extent.Min.y)),
                         CVec2<int>(int(side * extent.Max.x), int(side * extent.Max.y)));
    CVec2<int> offset;
    this->ComputeAlignedOffsetBaseXY(viewportBox, CVec2<int>(int(side * vector.x), int(side * vector.y)), box,
                                     this->GetHorizontalAlignment(), this->GetVerticalAlignment(), offset);
    // Both corners move by the same offset, so alignment never changes the size.
    return CBox2<int>(box.Min + offset, box.Max + offset);
}

// The template bodies live in this source file, so a combination used elsewhere has to be
// instantiated here or it will not link.
template class TSimpleShape<COverlayElement>;
template class TSimpleShape<CLayerElement>;
template class TSimpleShape<CBelowlayElement>;
template class TRectangleShape<CSimpleOverlay>;
template class TRectangleShape<CSimpleLayerElement>;
template class TRectangleShape<CSimpleBelowlay>;
template class TEllipseShape<CSimpleOverlay>;
template class TEllipseShape<CSimpleLayerElement>;
template class TEllipseShape<CSimpleBelowlay>;
template class TCircleShape<CEllipseOverlay>;
template class TCircleShape<CEllipseLayerElement>;
template class TCircleShape<CEllipseBelowlay>;

} // namespace kbe
