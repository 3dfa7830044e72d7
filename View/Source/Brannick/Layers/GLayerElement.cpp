/*
 * Draws a rectangular element inside a viewport: a background, a 3D scene with its own camera and
 * lights, a canvas in pixel coordinates and a border. Render works out the element's pixel
 * rectangle when the element or the viewport is dirty, rebuilds the frame geometry, narrows the
 * device's viewport to that rectangle and draws the visible parts in that order. The scene and
 * canvas passes share one render queue, cull visitor, renderer and camera, so each pass must fill
 * and draw the queue before the next begins. Picking reads the pixel rectangle and camera as the
 * last Render left them, so it needs an earlier Render to give useful answers.
 */
#include <Brannick/GLayerElement.h>

#include <Brannick/GCamera.h>
#include <Brannick/GCameraHelper.h>
#include <Brannick/GCullLayerElementNodeVisitor.h>
#include <Brannick/GFrustum.h>
#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GLargeCoordsGlobalManager.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GQueryVisitors.h>
#include <Brannick/GRenderConfigManager.h>
#include <Brannick/GRenderOperation.h>
#include <Brannick/GRenderPoolRenderer.h>
#include <Brannick/GRenderQueue.h>
#include <Brannick/GShaderUniform.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTextureState.h>
#include <Brannick/GViewport.h>
#include <Brannick/GVisualNode.h>

#include "Resources/GStandardShader.h"

#include <Orvell/CSingleton.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kbe {

namespace {

// Sixteen-bit masks that repeat along the line. 0xFFFF has no gaps; 0xE007 has three bits set at
// each end, which join across repeats into six on and ten off; 0x0101 sets one bit in eight.
constexpr int c_solidStipple = 0xFFFF;
constexpr int c_dashedStipple = 0xE007;
constexpr int c_dottedStipple = 0x0101;
/// The device's light slots.
constexpr std::uint32_t c_lightSlots = 8;
constexpr float c_borderLineWidth = 2.0f;

/// Truncation toward zero, with values beyond the int range held at its ends and NaN as 0, so
/// that no extent the host sets makes the conversion undefined.
int TruncToInt(double value)
{
    // std::clamp hands NaN back unchanged, because both of its comparisons are false, and casting
    // NaN to int is undefined. It has to be caught before the cast.
    if (std::isnan(value))
        return 0;
    // Both int limits are exact in a double, so the clamped value always fits: 1e12 gives
    // 2147483647 and -0.5 gives 0. In float the upper limit would round up to 2147483648, out of
    // range again.
    return int(std::clamp(value, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

/// Where the low edge of a box of the size goes along a side: nowhere (0), at the distance
/// from the low or the high edge, or centred.
enum class EnPlace
{
    None,
    Low,
    Centre,
    High
};

EnPlace HorizontalPlace(CLayerElement::EnHorizontalAlignment alignment)
{
    switch (alignment) {
    case CLayerElement::HA_LEFT:
        return EnPlace::Low;
    case CLayerElement::HA_CENTER:
        return EnPlace::Centre;
    case CLayerElement::HA_RIGHT:
        return EnPlace::High;
    case CLayerElement::HA_NONE:
        break;
    }
    return EnPlace::None;
}

// Top maps to the high edge because y counts upward here, as in GenRectVertexList, where top is
// the larger y. An alignment distance for VA_TOP is therefore measured down from the upper edge.
EnPlace VerticalPlace(CLayerElement::EnVerticalAlignment alignment)
{
    switch (alignment) {
    case CLayerElement::VA_TOP:
        return EnPlace::High;
    case CLayerElement::VA_CENTER:
        return EnPlace::Centre;
    case CLayerElement::VA_BOTTOM:
        return EnPlace::Low;
    case CLayerElement::VA_NONE:
        break;
    }
    return EnPlace::None;
}

// With a side of 800, a size of 200 and a distance of 10, Low gives 10, Centre 300 and High 590.
// Centre ignores the distance. A box larger than the side gets a negative edge when centred: side
// 100 and size 300 give -100, so it overhangs equally on both sides.
int PlacedLowEdge(EnPlace place, int side, int size, int distance)
{
    switch (place) {
    case EnPlace::Low:
        return distance;
    case EnPlace::Centre:
        return (side - size) / 2;
    case EnPlace::High:
        return side - size - distance;
    case EnPlace::None:
        break;
    }
    return 0;
}

/// The orthographic projection of a box of width × height pixels onto the clip cube.
CMatrix4<float> PixelProjection(int width, int height)
{
    // The translation sits in the last four values, so points multiply from the left and a product
    // such as shift * projection applies the shift first. For a width of 200, x = 0 maps to -1, x
    // = 50 to -0.5 and x = 200 to 1. Width and height must not be zero; Render ensures this by
    // skipping boxes under one pixel.
    return CMatrix4<float>(2.0f / float(width), 0, 0, 0, 0, 2.0f / float(height), 0, 0, 0, 0, -1, 0, -1, -1, 0, 1);
}

/// The uniforms the ANGLE-based system's "StandardShader" draws a border or background with.
void SetStandardUniforms(CStateSet* states, const CMatrix4<float>& mvp)
{
    const CStateSet::TextureStateList& units = states->GetTextureStates();
    states->AddUniform(CShader::ST_VERTEX, new CShaderUniform("mvpMatrix", mvp));
    states->AddUniform(CShader::ST_FRAGMENT, new CShaderUniform("TexCount", int(units.size())));
    states->AddUniform(CShader::ST_FRAGMENT, new CShaderUniform("textureUnit0", 0));
    // Only the first texture unit decides the mode. The empty check comes first because front() on
    // an empty list is undefined.
    const int mode = units.empty() ? int(CTextureState::EM_REPLACE) : int(units.front()->GetEnvironmentMode());
    states->AddUniform(CShader::ST_FRAGMENT, new CShaderUniform("TextureEnvironmentMode", mode));
}

// On this render system the canvas and frame matrices also have to reach the shader as uniforms.
// DrawBackground, DrawBorder and ComputeCanvasTransformMatrix each test this and supply an
// "mvpMatrix" that must agree with the device or node transform they set.
bool IsAngle()
{
    return CRenderConfigManager::GetInstance()->GetRenderSystem() == CRenderConfigManager::RS_ANGLE;
}

/// A renderable of positions and colours in main memory, with a new state set.
CPrimitiveRenderable* MakeFrameRenderable(EnPrimitiveType type)
{
    auto* renderable =
        new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_COLOR, 0, false);
    renderable->SetPrimitiveType(type);
    CRefPtr<CStateSet> states = new CStateSet();
    states->SetLightingEnabled(false);
    // The frame is drawn whatever depth is already in the buffer. What covers what is therefore
    // settled by the drawing order in Render, not by z.
    states->SetDepthTestFunction(FTF_ALWAYS_PASS);
    states->SetSceneBlending(SBT_TRANSPARENT_ALPHA);
    if (CShaderProgram* program = StandardShaderForRenderSystem())
        states->SetShaderProgram(program);
    renderable->SetStateSet(states.get());
    return renderable;
}

} // namespace

CLayerElement::CLayerElement(EnMetricsMode mode)
    : m_sceneRoot(new CGroupNode()), m_canvasRoot(new CGroupNode()), m_metricsMode(mode),
      m_borderRenderable(MakeFrameRenderable(OT_LINE_STRIP)),
      m_backgroundRenderable(MakeFrameRenderable(OT_TRIANGLE_LIST)), m_camera(new CCamera()),
      m_cullVisitor(std::make_unique<CCullLayerElementNodeVisitor>()), m_renderQueue(new CRenderQueue(-1)),
      m_renderer(new CRenderQueueRenderer())
{
    // These settings go to the border alone. The background keeps the state MakeFrameRenderable
    // gave it, since each call there makes a separate state set.
    CStateSet* border = BorderStateSet();
    border->SetDepthWriteEnabled(false);
    border->SetLineWidth(c_borderLineWidth);
}

CLayerElement::~CLayerElement()
{
    // The map holds plain pointers that CreateLight released into it, so destroying the map would
    // not free the lights.
    for (auto& [name, light] : m_lights)
        delete light;
}

CStateSet* CLayerElement::BorderStateSet() const
{
    return m_borderRenderable->GetStateSet();
}

CStateSet* CLayerElement::BackgroundStateSet() const
{
    return m_backgroundRenderable->GetStateSet();
}

// ---- Placement ----------------------------------------------------------------------------------

void CLayerElement::SetExtent(const CBox2<float>& extent)
{
    SetPlacement(m_extent, extent);
}

void CLayerElement::SetMetricsMode(EnMetricsMode mode)
{
    SetPlacement(m_metricsMode, mode);
}

void CLayerElement::SetHorizontalAlignment(EnHorizontalAlignment alignment)
{
    SetPlacement(m_horizontalAlignment, alignment);
}

void CLayerElement::SetVerticalAlignment(EnVerticalAlignment alignment)
{
    SetPlacement(m_verticalAlignment, alignment);
}

void CLayerElement::SetAlignment(EnHorizontalAlignment horizontal, EnVerticalAlignment vertical,
                                 const CVec2<float>& vector)
{
    SetHorizontalAlignment(horizontal);
    SetVerticalAlignment(vertical);
    SetAlignmentVector(vector);
}

void CLayerElement::SetAlignmentVector(const CVec2<float>& vector)
{
    SetPlacement(m_alignmentVector, vector);
}

// ---- Appearance ---------------------------------------------------------------------------------

void CLayerElement::SetBorderPattern(EnBorderPattern pattern)
{
    // Leaving early is harmless because the stipple in the state set already belongs to the
    // current pattern.
    if (pattern == m_borderPattern)
        return;
    m_borderPattern = pattern;
    switch (pattern) {
    case BP_SOLID:
        BorderStateSet()->SetLineStipple(1, c_solidStipple);
        break;
    case BP_DASHED:
        BorderStateSet()->SetLineStipple(1, c_dashedStipple);
        break;
    case BP_DOTTED:
        BorderStateSet()->SetLineStipple(1, c_dottedStipple);
        break;
    // The old stipple may stay in the state set, since Render and DrawBorder test for BP_NONE
    // before drawing any line. Switching to another pattern later sets the stipple afresh.
    case BP_NONE:
        break;
    }
}

void CLayerElement::SetBorderWidth(float width)
{
    // The state set is the only place the width is kept. GetBorderWidth reads it back from there,
    // and DrawBorder takes from it how far to enlarge the viewport.
    BorderStateSet()->SetLineWidth(width);
}

float CLayerElement::GetBorderWidth() const
{
    return BorderStateSet()->GetLineWidth();
}

void CLayerElement::SetBorder(EnBorderPattern pattern, const CColor& colour, float width)
{
    SetBorderPattern(pattern);
    SetBorderColor(colour);
    SetBorderWidth(width);
}

void CLayerElement::SetVisible(EnVisiblePart part, bool visible)
{
    // The enumerator indexes m_visibleParts, so a value outside VP_BACKGROUND to VP_ELEMENT is
    // ignored here and reads as false in GetVisible.
    if (part >= VP_BACKGROUND && part <= VP_ELEMENT)
        m_visibleParts[std::size_t(part)] = visible;
}

bool CLayerElement::GetVisible(EnVisiblePart part) const
{
    return part >= VP_BACKGROUND && part <= VP_ELEMENT && m_visibleParts[std::size_t(part)];
}

// ---- Contents -----------------------------------------------------------------------------------

void CLayerElement::AddSceneNode(CSceneNode* node)
{
    if (!node)
        return;
    m_sceneRoot->AddChild(node);
    // The next scene draw sees this flag and zooms the camera to the new bounding box, which
    // replaces any view the host had set on it.
    m_sceneChanged = true;
}

bool CLayerElement::RemoveSceneNode(CSceneNode* node)
{
    if (!m_sceneRoot->RemoveChild(node))
        return false;
    m_sceneChanged = true;
    return true;
}

void CLayerElement::AddCanvasNode(CSceneNode* node, int order, EnMetricsMode mode, EnHorizontalAlignment horizontal,
                                  EnVerticalAlignment vertical, const CVec2<float>& offset)
{
    if (!node)
        return;
    // A multimap inserts after the entries of an equal key.
    m_canvasNodes.emplace(order, CanvasNodeInfo{CRefPtr<CSceneNode>(node), mode, horizontal, vertical, offset, false});
    // The order is kept twice, as the map's key and negated as the node's priority: order 3
    // becomes priority -3. A change to one needs the same change to the other.
    node->SetPriority(-order);
    m_canvasRoot->AddChild(node);
    m_canvasChanged = true;
}

bool CLayerElement::RemoveCanvasNode(CSceneNode* node)
{
    if (!node)
        return false;
    // The entries hold references too: the node stays alive until the last one goes.
    const CRefPtr<CSceneNode> held(node);
    const bool removed = m_canvasRoot->RemoveChild(node);
    // The whole map is walked because the same node may have been added under several orders.
    // erase returns the next entry, so the iterator is advanced by hand only when nothing was
    // removed.
    for (auto entry = m_canvasNodes.begin(); entry != m_canvasNodes.end();) {
        if (entry->second.node.get() == node) {
            entry = m_canvasNodes.erase(entry);
            m_canvasChanged = true;
        } else {
            ++entry;
        }
    }
    return removed;
}

void CLayerElement::CleanNodes()
{
    // The entries and the canvas root each hold the nodes, so both must be emptied for the nodes
    // to be let go. Lights, camera and placement stay as they are.
    m_canvasNodes.clear();
    m_sceneRoot->Clear();
    m_canvasRoot->Clear();
}

CLight* CLayerElement::CreateLight(const std::wstring& name)
{
    // The unique_ptr keeps the new light from leaking if inserting the map entry throws. For a new
    // name the slot starts as null, and deleting null does nothing. When a name is reused,
    // pointers handed out earlier for it become invalid, so callers must fetch the light again.
    auto light = std::make_unique<CLight>(nullptr, name);
    CLight*& slot = m_lights[name];
    // The element owns its lights: one it replaces would be lost otherwise.
    delete slot;
    slot = light.release();
    return slot;
}

CLight* CLayerElement::GetLight(const std::wstring& name) const
{
    // Looked up with find because operator[] would insert a null light for an unknown name, which
    // would then take up one of the device's light slots while drawing.
    const auto found = m_lights.find(name);
    return found == m_lights.end() ? nullptr : found->second;
}

// Measures the node without its own transform. ComputeCanvasTransformMatrix writes its placement
// into that same transform, so measuring with it in place would feed the last offset into the next
// one. The old matrix is copied, not just pointed to, because SetTransform runs before it is
// restored. The node must not be null.
CBox2<float> CLayerElement::GetCanvasNodeExtentBox(CSceneNode* node)
{
    const CMatrix4<float>* transform = node->GetTransform();
    const CMatrix4<float> kept = transform ? *transform : CMatrix4<float>();
    node->SetTransform(CMatrix4<float>());
    const CBox3<float> box = node->GetBoundingBox();
    node->SetTransform(kept);
    return CBox2<float>(CVec2<float>(box.Min.x, box.Min.y), CVec2<float>(box.Max.x, box.Max.y));
}

// ---- Rectangle generators -------------------------------------------------------------------------

void CLayerElement::GenRectVertexList(const CVec2<float>& centre, float width, float height,
                                      std::vector<CVec3<float>>& vertices, bool clampNegative)
{
    // The corners run counter-clockwise from the bottom left, an order the index and texture
    // coordinate lists rely on. Clamping moves each edge on its own and so can shrink the
    // rectangle: centre 0 with width 10 gives 0 to 5 instead of -5 to 5.
    float left = centre.x - width * 0.5f;
    float right = width * 0.5f + centre.x;
    float bottom = centre.y - height * 0.5f;
    float top = height * 0.5f + centre.y;
    if (clampNegative) {
        left = std::max(left, 0.0f);
        right = std::max(right, 0.0f);
        bottom = std::max(bottom, 0.0f);
        top = std::max(top, 0.0f);
    }
    vertices.assign({CVec3<float>(left, bottom, 0), CVec3<float>(right, bottom, 0), CVec3<float>(right, top, 0),
                     CVec3<float>(left, top, 0)});
}

void CLayerElement::GenRectVertexAndIndexList(const CVec2<float>& centre, float width, float height,
                                              std::vector<CVec3<float>>& vertices, std::vector<unsigned int>& indices,
                                              bool clampNegative)
{
    GenRectVertexList(centre, width, height, vertices, clampNegative);
    // Two triangles that share the diagonal from corner 0 (bottom left) to corner 2 (top right),
    // both with the same winding.
    indices.assign({0, 1, 2, 0, 2, 3});
}

void CLayerElement::GenRectVertexIndexAndTexCoordList(const CVec2<float>& centre, float width, float height,
                                                      std::vector<CVec3<float>>& vertices,
                                                      std::vector<unsigned int>& indices,
                                                      std::vector<CVec2<float>>& textureCoords, bool clampNegative)
{
    GenRectVertexAndIndexList(centre, width, height, vertices, indices, clampNegative);
    textureCoords.assign({CVec2<float>(0, 0), CVec2<float>(1, 0), CVec2<float>(1, 1), CVec2<float>(0, 1)});
}

// ---- Placement computations -----------------------------------------------------------------------

void CLayerElement::ComputeAlignedOffsetBaseXY(const CBox2<int>& viewportBox, const CVec2<int>& alignment,
                                               const CBox2<int>& box, EnHorizontalAlignment horizontal,
                                               EnVerticalAlignment vertical, CVec2<int>& offset)
{
    const int side[2] = {viewportBox.Max.x - viewportBox.Min.x, viewportBox.Max.y - viewportBox.Min.y};
    const int size[2] = {box.Max.x - box.Min.x, box.Max.y - box.Min.y};
    const EnPlace place[2] = {HorizontalPlace(horizontal), VerticalPlace(vertical)};
    const bool aligned[2] = {horizontal != HA_NONE, vertical != VA_NONE};
    // The result is a shift to add to the box, not a position, so an aligned axis subtracts the
    // box's own low edge. With side 800, box 20 to 120, right alignment and distance 10, the low
    // edge belongs at 690, the shift is 670 and the box lands at 690 to 790. An axis without
    // alignment gets 0, and its distance is ignored.
    for (int axis = 0; axis < 2; ++axis)
        offset[axis] =
            PlacedLowEdge(place[axis], side[axis], size[axis], alignment[axis]) - (aligned[axis] ? box.Min[axis] : 0);
}

// The result is relative to the viewport's corner; Render adds the corner. For a relative extent
// of 0.25 to 0.75 in a viewport 800 wide, x becomes 200 to 600. Right alignment with distance 0
// then wants the low edge at 400, so the box is shifted by 200 to 400 to 800. The alignment vector
// is scaled by the same metrics mode as the extent.
CBox2<int> CLayerElement::ComputePixelExtent(const CBox2<int>& viewportBox, bool)
{
    const double width = double(viewportBox.Max.x - viewportBox.Min.x);
    const double height = double(viewportBox.Max.y - viewportBox.Min.y);
    // Relative values are float products, as the extent is stored.
    const bool pixels = m_metricsMode != MM_RELATIVE;
    const auto scaled = [pixels](float value, double side) {
        return TruncToInt(pixels ? double(value) : double(float(side) * value));
    };
    const CBox2<int> box(CVec2<int>(scaled(m_extent.Min.x, width), scaled(m_extent.Min.y, height)),
                         CVec2<int>(scaled(m_extent.Max.x, width), scaled(m_extent.Max.y, height)));
    const CVec2<int> alignment(scaled(m_alignmentVector.x, width), scaled(m_alignmentVector.y, height));
    CVec2<int> offset;
    ComputeAlignedOffsetBaseXY(viewportBox, alignment, box, m_horizontalAlignment, m_verticalAlignment, offset);
    return CBox2<int>(box.Min + offset, box.Max + offset);
}

void CLayerElement::ComputeBorderAndBackgroundData(const CBox2<int>& box, const CColor& border,
                                                   const CColor& background)
{
    if (!box.IsValid())
        return;
    // Only the size is used: the geometry starts at (0, 0) because Render sets the device's
    // viewport to the element's box before drawing. Moving the element without resizing it leaves
    // the vertices the same.
    const float width = float(box.Max.x - box.Min.x);
    const float height = float(box.Max.y - box.Min.y);
    std::vector<CVec3<float>> corners;
    std::vector<unsigned int> indices;
    GenRectVertexAndIndexList(CVec2<float>(width * 0.5f, height * 0.5f), width, height, corners, indices, true);

    // Five colours for five points: the line strip repeats its first corner to close the outline.
    // The colour and vertex counts have to match.
    m_borderRenderable->SetColorArray(std::vector<CColor>(5, border));
    std::vector<CVec3<float>> strip = corners;
    strip.push_back(corners.front());
    m_borderRenderable->SetVertexArray(strip, true);

    m_backgroundRenderable->SetColorArray(std::vector<CColor>(4, background));
    m_backgroundRenderable->SetVertexArray(corners, true);
    m_backgroundRenderable->SetIndexArray(indices, true);
}

// Pixel nodes are measured and moved by a whole-pixel offset. Relative nodes are scaled by the
// element's size instead, so a node drawn in 0 to 1 fills the element; their alignment and offset
// are not used. Entries with keepTransform set are left alone. The matrix depends on the element's
// size, so it must be computed again after each resize.
void CLayerElement::ComputeCanvasTransformMatrix(CBox2<int>& box, CanvasNodeInfo& info)
{
    if (info.keepTransform)
        return;
    const int width = box.Max.x - box.Min.x;
    const int height = box.Max.y - box.Min.y;
    CMatrix4<float> transform;
    if (info.metricsMode != MM_RELATIVE) {
        const CBox2<float> extent = GetCanvasNodeExtentBox(info.node.get());
        const int x = TruncToInt(extent.Min.x);
        const int y = TruncToInt(extent.Min.y);
        const CBox2<int> nodeBox(CVec2<int>(x, y), CVec2<int>(TruncToInt(extent.Max.x), TruncToInt(extent.Max.y)));
        CVec2<int> offset;
        ComputeAlignedOffsetBaseXY(CBox2<int>(CVec2<int>(0, 0), CVec2<int>(width, height)),
                                   CVec2<int>(TruncToInt(info.offset.x), TruncToInt(info.offset.y)), nodeBox,
                                   info.horizontalAlignment, info.verticalAlignment, offset);
        transform = CMatrix4<float>::MakeTranslation(CVec3<float>(float(offset.x), float(offset.y), 0));
    } else {
        transform = CMatrix4<float>::MakeScale(CVec3<float>(float(width), float(height), 1));
    }
    info.node->SetTransform(transform);

    if (!IsAngle())
        return;
    auto* visual = dynamic_cast<CVisualNode*>(info.node.get());
    if (!visual)
        return;
    // The node's transform comes first, then the projection from pixels to clip space. The uniform
    // is a copy of the matrix, so it has to be renewed whenever the node's transform or the
    // element's size changes.
    const CMatrix4<float> mvp = transform * PixelProjection(width, height);
    for (std::uint32_t i = 0; i < visual->GetRenderableCount(); ++i)
        if (CStateSet* states = visual->GetRenderable(i)->GetStateSet())
            states->AddUniform(CShader::ST_VERTEX, new CShaderUniform("mvpMatrix", mvp));
}

// ---- Drawing --------------------------------------------------------------------------------------

void CLayerElement::Render(CGraphicsDevice* device)
{
    if (!m_visibleParts[VP_ELEMENT] || !m_viewport)
        return;
    // A border with zero alpha counts as absent. If nothing else can show either, Render leaves
    // before touching the device, and m_dirty stays set for a later call.
    const bool borderShows = m_borderPattern != BP_NONE && m_borderColour.a != 0;
    if (m_backgroundColour.a == 0 && m_canvasNodes.empty() && m_sceneRoot->NumChildren() == 0 && !borderShows)
        return;

    const CVec2<int> corner(m_viewport->X(), m_viewport->Y());
    const CBox2<int> viewportBox(corner, corner + CVec2<int>(m_viewport->Width(), m_viewport->Height()));
    const bool force = m_viewport->IsDirty();
    if (viewportBox.IsValid()) {
        if (m_dirty || force) {
            // The extent comes first because the frame geometry is built from its size. A dirty
            // viewport forces this even if the element itself has not changed, since relative
            // extents and alignments depend on the viewport's size.
            m_pixelExtent = ComputePixelExtent(viewportBox, force);
            ComputeBorderAndBackgroundData(m_pixelExtent, m_borderColour, m_backgroundColour);
            m_dirty = false;
            // Relative canvas nodes are scaled, aligned ones placed, by the element's size.
            m_canvasChanged = true;
        }
        if (m_pixelExtent.IsValid()) {
            // m_pixelExtent is relative to the viewport, while the device wants coordinates in the
            // render target, hence the added corner.
            const CBox2<int> box(m_pixelExtent.Min + corner, m_pixelExtent.Max + corner);
            // Boxes under one pixel are skipped, which also keeps zero out of the divisions in
            // PixelProjection.
            if (box.Max.x - box.Min.x >= 1 && box.Max.y - box.Min.y >= 1) {
                device->SetViewport(box);
                if (m_visibleParts[VP_BACKGROUND])
                    DrawBackground(device);
                if (m_visibleParts[VP_SCENE])
                    DrawSceneNode(device);
                if (m_visibleParts[VP_CANVAS])
                    DrawCanvasNode(device, force);
                if (m_visibleParts[VP_BORDER])
                    DrawBorder(device);
            }
        }
    }
    // Gives the device back the whole viewport, so that whatever is drawn next is not confined to
    // this element's box.
    device->SetViewport(viewportBox);
}

bool CLayerElement::HandleEvent(const CEventArgs*)
{
    // False tells LayerElementList::Relay that the event was not used here. Relay offers it to the
    // other elements in any case.
    return false;
}

// The frame does not go through the render queue, so its state has to be applied by hand before
// the draw.
void CLayerElement::DrawPlain(CGraphicsDevice* device, CStateSet* stateSet, const CPrimitiveRenderable& renderable)
{
    stateSet->Apply(device, nullptr);
    // Applied past the device's cache: the set it remembers is no longer the one in force.
    device->SetLastStateSet(nullptr);
    CRenderOperation operation;
    renderable.GetRenderOperation(operation);
    device->DrawRenderOperation(operation);
}

void CLayerElement::DrawBackground(CGraphicsDevice* device)
{
    if (m_backgroundColour.a == 0)
        return;
    device->BeginCanvas();
    CStateSet* states = BackgroundStateSet();
    if (IsAngle()) {
        CBox2<int> viewport;
        // Reads back the element's box that Render has just set, so the projection matches the
        // size the background vertices were built for.
        device->GetViewport(viewport);
        SetStandardUniforms(states, PixelProjection(viewport.Max.x - viewport.Min.x, viewport.Max.y - viewport.Min.y));
    }
    DrawPlain(device, states, *m_backgroundRenderable);
    device->EndCanvas();
}

void CLayerElement::DrawBorder(CGraphicsDevice* device)
{
    if (m_borderPattern == BP_NONE)
        return;
    CBox2<int> kept;
    device->GetViewport(kept);
    CStateSet* states = BorderStateSet();
    const float half = states->GetLineWidth() * 0.5f;
    // Grown so that a wide line along the element's edges is not cut by the viewport.
    const CBox2<int> grown(CVec2<int>(TruncToInt(float(kept.Min.x) - half), TruncToInt(float(kept.Min.y) - half)),
                           CVec2<int>(TruncToInt(float(kept.Max.x) + half), TruncToInt(float(kept.Max.y) + half)));
    device->SetViewport(grown);
    device->BeginCanvas();
    device->PushWorldMatrix();
    // Growing the viewport moves the origin outward, and this shift puts the outline back over the
    // element's edges. With a width of 2, half is 1: a viewport from 100 to 300 grows to 99 to
    // 301, and local x = 0 shifted by 1 falls on pixel 100 again.
    const CMatrix4<float> shift = CMatrix4<float>::MakeTranslation(CVec3<float>(half, half, 0));
    device->SetWorldMatrix(shift);
    if (IsAngle())
        SetStandardUniforms(states, shift * PixelProjection(grown.Max.x - grown.Min.x, grown.Max.y - grown.Min.y));
    DrawPlain(device, states, *m_borderRenderable);
    device->PopWorldMatrix();
    device->EndCanvas();
    // DrawBorder puts back the viewport it found, so the enlarged one lasts only for this draw.
    device->SetViewport(kept);
}

void CLayerElement::PrepareDrawSceneNodes()
{
    const int width = m_pixelExtent.Max.x - m_pixelExtent.Min.x;
    const int height = m_pixelExtent.Max.y - m_pixelExtent.Min.y;
    m_camera->SetAspectRatio(height > 0 ? float(width) / float(height) : 1.0f);
    const CBox3<float>& sceneBox = m_sceneRoot->GetBoundingBox();
    float nearDist = 0.0f;
    float farDist = 0.0f;
    // The near and far distances follow the scene's box on every scene draw, so nodes that move or
    // grow still fit between them. The zoom below happens only while m_sceneChanged is set;
    // otherwise it would undo the host's camera movements on each frame.
    CCameraHelper::CalcNearFarDist(m_camera.get(), sceneBox, nearDist, farDist);
    m_camera->SetNearFarDist(nearDist, farDist, false);
    if (m_sceneChanged) {
        CCameraHelper::ZoomToBox(m_camera.get(), sceneBox, width, height);
        m_sceneChanged = false;
    }
}

void CLayerElement::DrawSceneNode(CGraphicsDevice* device)
{
    // Runs even when the scene is empty, because the canvas pass takes its frustum, eye point and
    // sorting from the same camera.
    PrepareDrawSceneNodes();
    CLargeCoordsGlobalManager& largeCoords = CSingleton<CLargeCoordsGlobalManager>::GetInstance();
    if (largeCoords.IsLargeCoordsFixEnable())
        largeCoords.SetCurrentCamera(m_camera.get());
    if (m_sceneRoot->NumChildren() == 0)
        return;
    device->PushWorldMatrix();
    device->PushViewMatrix();
    device->PushProjectionMatrix();
    device->SetWorldMatrix(CMatrix4<float>());
    device->SetViewMatrix(m_camera->GetViewMatrix());
    device->SetProjectionMatrix(m_camera->GetProjectionMatrix());
    DrawSceneRootNodeImpl(device);
    device->PopProjectionMatrix();
    device->PopViewMatrix();
    device->PopWorldMatrix();
}

// Collects what is visible under the root into the shared queue, using a frustum over the
// element's whole box, and sorts it by the camera. The queue is cleared first because the other
// pass may have left its entries there. False means nothing to draw, and callers then return
// before changing any device state.
bool CLayerElement::QueueRoot(CGroupNode* root, CGraphicsDevice* device)
{
    m_renderQueue->Clear();
    const int width = m_pixelExtent.Max.x - m_pixelExtent.Min.x;
    const int height = m_pixelExtent.Max.y - m_pixelExtent.Min.y;
    CFrustum frustum(4);
    CCameraHelper::GetFrustum(m_camera.get(), CBox2<int>(CVec2<int>(0, 0), CVec2<int>(width, height)), width, height,
                              frustum, 0.0f, 1.0f);
    m_cullVisitor->SetFrustum(frustum);
    m_cullVisitor->SetGraphicsDevice(device);
    m_cullVisitor->SetRenderQueue(m_renderQueue.get());
    m_cullVisitor->SetEyePoint(m_camera->Position());
    m_cullVisitor->SetFrameNumber(CCullVisitor::NewFrameNumber());
    m_cullVisitor->BeginStatisticsOnce();
    root->AcceptVisitor(m_cullVisitor.get());
    m_renderQueue->Sort(m_camera.get());
    return !m_renderQueue->IsEmpty();
}

void CLayerElement::PrepareRenderer(CGraphicsDevice* device)
{
    // The scene and canvas passes share this renderer, so its camera and device are set again for
    // each. Called once QueueRoot has filled the queue.
    m_renderer->Clear(m_renderQueue.get());
    m_renderer->SetCurrentCamera(m_camera.get());
    m_renderer->SetGraphicsDevice(device);
    m_renderer->SetMinRenderFPS(0);
}

void CLayerElement::DrawSceneRootNodeImpl(CGraphicsDevice* device)
{
    if (!QueueRoot(m_sceneRoot.get(), device))
        return;
    PrepareRenderer(device);
    m_renderer->SetCurrentLights(&m_lights);
    device->SetLightingEnabled(true);
    device->SetAmbientLight(m_ambientLight);
    // The device has eight slots; lights past them are not shown.
    std::uint32_t slot = 0;
    for (const auto& [name, light] : m_lights) {
        if (slot == c_lightSlots)
            break;
        device->SetLight(slot++, light);
    }
    m_renderer->Render(m_renderQueue.get());
    // All eight slots are emptied, however many were filled, so that the device keeps no pointer
    // to a light this element owns and may delete. It also stops these lights from affecting what
    // is drawn next.
    for (std::uint32_t i = 0; i < c_lightSlots; ++i)
        device->SetLight(i, nullptr);
    device->SetLightingEnabled(false);
}

void CLayerElement::DrawCanvasNode(CGraphicsDevice* device, bool force)
{
    if (m_canvasNodes.empty())
        return;
    if (m_canvasChanged || force)
        for (auto& [order, info] : m_canvasNodes)
            ComputeCanvasTransformMatrix(m_pixelExtent, info);
    // Cleared only once the transforms are up to date. Render also sets the flag after a resize,
    // so a change made while the canvas part is hidden waits here until it is shown.
    m_canvasChanged = false;
    device->BeginCanvas();
    DrawCanvasRootNodeImpl(device);
    device->EndCanvas();
}

void CLayerElement::DrawCanvasRootNodeImpl(CGraphicsDevice* device)
{
    if (!QueueRoot(m_canvasRoot.get(), device))
        return;
    PrepareRenderer(device);
    m_renderer->Render(m_renderQueue.get());
}

// ---- Picking --------------------------------------------------------------------------------------

bool CLayerElement::IsMouseHitInThisLayer(int x, int y, CVec2<int>& local)
{
    int localX = 0;
    int localY = 0;
    if (m_viewport)
        m_viewport->ScreenToLocal(x, y, localX, localY);
    // Written on a miss too, so callers must check the return value before using it. With an
    // extent of 100 to 300, a local x of 150 gives 50. Both edges count as inside, so 100 and 300
    // are hits.
    local = CVec2<int>(localX - m_pixelExtent.Min.x, localY - m_pixelExtent.Min.y);
    return m_viewport && m_pixelExtent.Min.x <= localX && localX <= m_pixelExtent.Max.x &&
        m_pixelExtent.Min.y <= localY && localY <= m_pixelExtent.Max.y;
}

bool CLayerElement::PickSceneNode(const CVec2<int>& position, std::vector<RaySceneQueryResult>& results,
                                  CVisualNodeFilter* filter)
{
    const int width = m_pixelExtent.Max.x - m_pixelExtent.Min.x;
    const int height = m_pixelExtent.Max.y - m_pixelExtent.Min.y;
    // The position is relative to the element, as IsMouseHitInThisLayer returns it. It is turned
    // into world points at depth 1 and depth 0, which give the ray its far and near ends.
    const CVec3<float> farPoint = CCameraHelper::ViewportPosToWorldPos(m_camera.get(), position, 1.0f, width, height);
    const CVec3<float> nearPoint = CCameraHelper::ViewportPosToWorldPos(m_camera.get(), position, 0.0f, width, height);
    const CRay3f ray(nearPoint, farPoint);
    CFindIntersectedObjectsVisitor visitor(ray, 0.0f, 0.0f, filter, nullptr);
    m_sceneRoot->AcceptVisitor(&visitor);
    // Replaces whatever the caller had in the list, so a miss leaves it empty. Hits are then
    // ordered by the result type's own comparison.
    results = visitor.GetResult();
    if (results.empty())
        return false;
    std::sort(results.begin(), results.end());
    return true;
}

void CLayerElement::GetFrustum(const CVec2<int>& corner1, const CVec2<int>& corner2, CFrustum& frustum)
{
    const int width = m_pixelExtent.Max.x - m_pixelExtent.Min.x;
    const int height = m_pixelExtent.Max.y - m_pixelExtent.Min.y;
    // The corners are relative to the element, like the position in PickSceneNode. QueueRoot makes
    // the same call with the full box, so passing (0, 0) and the element's size gives the frustum
    // used for culling.
    CCameraHelper::GetFrustum(m_camera.get(), CBox2<int>(corner1, corner2), width, height, frustum, 0.0f, 1.0f);
}

} // namespace kbe
