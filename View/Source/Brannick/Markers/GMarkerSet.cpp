/*
 * Draws one marker image at many points with a single renderable and one draw operation.
 * CMarkerSetRenderable keeps the points and, at each render, projects them on the CPU and writes a
 * fixed-size pixel quad around each. Texture coordinates and colours are prepared beforehand by
 * ComputeTextureCoordList, which must run after the points or the marker type change. CMarkerSet
 * owns the set-up: it settles the marker id, fills the state set and forwards later changes.
 */
#include <Brannick/GMarkerSet.h>

#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GMarker.h>
#include <Brannick/GRenderConfigManager.h>
#include <Brannick/GRenderOperation.h>
#include <Brannick/GShaderProgram.h>
#include <Brannick/GShaderUniform.h>
#include <Brannick/GStateSet.h>

#include <Orvell/CRefPtr.h>

namespace kbe {

namespace {

// Two separate triangles for each quad, since a triangle list without indices cannot share
// corners.
constexpr unsigned c_verticesPerPoint = 6;

} // namespace

// ---- CMarkerSetRenderable -----------------------------------------------------------------

CMarkerSetRenderable::CMarkerSetRenderable(const std::vector<CVec3<float>>& points, int markerType,
                                           const CColor& colour, bool nearFarClip)
    : CPrimitiveRenderable(PRA_POSITION | PRA_COLOR, 1, false), m_markerColor(colour), m_markerType(markerType),
      m_nearFarClip(nearFarClip), m_points(points)
{
    // No vertices are made yet: CMarkerSet first settles the marker type and then calls
    // ComputeTextureCoordList.
    SetPrimitiveType(OT_TRIANGLE_LIST);
}

CMarkerSetRenderable::~CMarkerSetRenderable() = default;

void CMarkerSetRenderable::SetPointList(const std::vector<CVec3<float>>& points)
{
    m_points = points;
    ComputeTextureCoordList();
}

// Avoids copying the points; the caller's vector receives the previous ones.
void CMarkerSetRenderable::SwapPointList(std::vector<CVec3<float>>& points)
{
    m_points.swap(points);
    ComputeTextureCoordList();
}

void CMarkerSetRenderable::SetMarkerType(int markerType)
{
    m_markerType = markerType;
    ComputeTextureCoordList();
}

// Writes one colour for each vertex, so the vertex storage must already have six vertices for each
// point.
void CMarkerSetRenderable::FillColours()
{
    SetColorArray(std::vector<CColor>(m_points.size() * c_verticesPerPoint, m_markerColor));
}

void CMarkerSetRenderable::ComputeTextureCoordList()
{
    const unsigned count = unsigned(m_points.size()) * c_verticesPerPoint;
    // A new vertex count needs new storage, which would drop the coordinates and colours:
    // size it first, then write both into it.
    const bool resized = GetVertexCount() != count;
    if (resized) {
        // The zero positions only reserve storage; Render overwrites them with screen positions
        // before drawing.
        m_screenVertices.assign(count, CVec3<float>());
        SetVertexArray(m_screenVertices, false);
    }
    // The points are the node's box.
    DirtyNodeBoundingBox();
    // An empty list has nothing more to fill, but it has already resized the storage and dirtied
    // the box.
    if (count == 0)
        return;
    const CMarker& marker = CMarker::GetMarkerByIndex(m_markerType);
    const CVec2<float>& o = marker.GetTextureOffset();
    const CVec2<float>& d = marker.GetTextureSize();
    // The corner order must equal the one in which Render writes positions, or the image would be
    // torn across the two triangles.
    const CVec2<float> quad[c_verticesPerPoint] = {{o.x, o.y + d.y},       {o.x, o.y}, {o.x + d.x, o.y + d.y},
                                                   {o.x + d.x, o.y + d.y}, {o.x, o.y}, {o.x + d.x, o.y}};
    std::vector<CVec2<float>> coordinates;
    coordinates.reserve(count);
    for (std::size_t i = 0; i < m_points.size(); ++i)
        coordinates.insert(coordinates.end(), std::begin(quad), std::end(quad));
    SetTextureArray(0, coordinates);
    // With an unchanged count the stored colours are still valid and need no rewriting.
    if (resized)
        FillColours();
}

// Encloses the bare points in their own coordinates; the pixel size of the markers is not
// included, as it has no fixed size in the scene.
CBox3<float> CMarkerSetRenderable::ComputeBoundingBoxImpl()
{
    CBox3<float> box;
    for (const CVec3<float>& point : m_points)
        box.Merge(point);
    return box;
}

// Rebuilds all quads on each call, because the camera or the viewport may have changed since the
// last frame. Without a device or points it does nothing.
void CMarkerSetRenderable::Render(CGraphicsDevice* device)
{
    if (!device || m_points.empty())
        return;
    const CMarker& marker = CMarker::GetMarkerByIndex(m_markerType);
    const float hw = float(marker.GetSize().x >> 1);
    const float hh = float(marker.GetSize().y >> 1);
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
    device->GetViewport(x, y, width, height);
    // SceneToScreenPoint's projection, with the matrices of the frame taken once for all
    // points, and in the canvas's pixels, which count from the viewport's corner rather than
    // the window's.
    const CMatrix4<float>& viewProjection = device->GetViewProjectionMatrix();
    const float halfWidth = 0.5f * float(width);
    const float halfHeight = 0.5f * float(height);
    m_screenVertices.resize(m_points.size() * c_verticesPerPoint);
    CVec3<float>* out = m_screenVertices.data();
    for (const CVec3<float>& point : m_points) {
        const CVec3<float> ndc = viewProjection.TransformPoint(point);
        // Maps -1..1 to 0..width. At width 800 an x of 0.5 becomes 400 * 1.5 = 600, and a 16-pixel
        // marker then spans 592 to 608.
        const float sx = halfWidth * (ndc.x + 1.0f);
        const float sy = halfHeight * (ndc.y + 1.0f);
        *out++ = {sx - hw, sy + hh, 0.0f};
        *out++ = {sx - hw, sy - hh, 0.0f};
        *out++ = {sx + hw, sy + hh, 0.0f};
        *out++ = {sx + hw, sy + hh, 0.0f};
        *out++ = {sx - hw, sy - hh, 0.0f};
        *out++ = {sx + hw, sy - hh, 0.0f};
    }
    // Drawing must not touch the node: its box is the points', which did not move.
    SetVertexArray(m_screenVertices, false);
    // Here the vertex shader takes its matrix as a uniform. This one maps pixels back to -1..1: at
    // width 800, x = 600 gives 600 * 2 / 800 - 1 = 0.5.
    if (CRenderConfigManager::GetInstance()->GetRenderSystem() == CRenderConfigManager::RS_ANGLE) {
        const float w = float(width);
        const float h = float(height);
        CShaderUniform uniform(
            "mvpMatrix", CMatrix4<float>(2.0f / w, 0, 0, 0, 0, 2.0f / h, 0, 0, 0, 0, -1.0f, 0, -1.0f, -1.0f, 0, 1.0f));
        CStateSet* stateSet = GetStateSet();
        if (CShaderProgram* program = stateSet ? stateSet->GetShaderProgram() : nullptr)
            program->ApplyUniformData(&uniform, CShader::ST_VERTEX);
    }
    // The vertices are in pixels, so the draw has to stay between the canvas calls.
    device->BeginCanvas();
    CRenderOperation operation;
    GetRenderOperation(operation);
    device->DrawRenderOperation(operation);
    device->EndCanvas();
}

// The matrix goes unused: positions come straight from the stored points, as in Render.
void CMarkerSetRenderable::RefRender(CGraphicsDevice* device, const CMatrix4<float>*, int, CShaderUniformAutoLinker*)
{
    Render(device);
}

// Counts capacity, not size, so memory kept by the vectors after shrinking is included.
std::uint64_t CMarkerSetRenderable::GetManageredMemBytes() const
{
    return CPrimitiveRenderable::GetManageredMemBytes() +
        (m_points.capacity() + m_screenVertices.capacity()) * sizeof(CVec3<float>);
}

// ---- CMarkerSet ---------------------------------------------------------------------------

CMarkerSet::CMarkerSet(const std::vector<CVec3<float>>& points, int markerType, const CColor& colour, bool nearFarClip)
{
    // The base's empty renderable would cost a draw call of its own every frame.
    RemoveAll();
    auto* renderable = new CMarkerSetRenderable(points, markerType, colour, nearFarClip);
    AddRenderable(renderable);
    m_markerRenderable = renderable;
    // The fallback marker is a built-in one: build them whatever id was asked for.
    CMarker::BuildPreDefinedMarkers();
    // Must precede the texture lookup and the coordinates below, which both use the settled id.
    if (!CMarker::HasMarker(renderable->m_markerType))
        renderable->m_markerType = CMarker::MT_SQUARE_16_16;
    m_customColor = !(colour == CColor::White);
    const CRefPtr<CStateSet> stateSet = new CStateSet;
    // Without a texture, as when the atlas could not be loaded, the set gets neither texture state
    // nor blending.
    if (CTexture* texture = CMarker::GetTextureByIndex(renderable->m_markerType)) {
        CMarker::ApplyTexture(stateSet.get(), texture);
        stateSet->SetSceneBlending(SBT_TRANSPARENT_ALPHA);
    }
    ApplyStandardShader(stateSet.get());
    renderable->SetStateSet(stateSet.get());
    Set2DStateSet(renderable);
    // Sizes the vertex storage for the points and fills their coordinates and colours.
    renderable->ComputeTextureCoordList();
}

CMarkerSet::~CMarkerSet() = default;

// Marks the colour as custom even when it is white, unlike the constructor, then rewrites every
// vertex colour.
void CMarkerSet::SetColor(const CColor& colour)
{
    m_markerRenderable->m_markerColor = colour;
    m_customColor = true;
    m_markerRenderable->FillColours();
}

// An id that is unknown or has no texture is ignored, and the present marker stays.
void CMarkerSet::SetMarkerType(int markerType)
{
    CTexture* texture = CMarker::HasMarker(markerType) ? CMarker::GetTextureByIndex(markerType) : nullptr;
    if (!texture)
        return;
    CStateSet* stateSet = m_markerRenderable->GetOrCreateStateSet();
    // Unit 0 holds the marker's texture: replaced, not joined by a second unit.
    CMarker::ApplyTexture(stateSet, texture);
    stateSet->SetSceneBlending(SBT_TRANSPARENT_ALPHA);
    // The new marker may occupy another atlas cell, so the texture coordinates are recomputed too.
    m_markerRenderable->SetMarkerType(markerType);
}

void CMarkerSet::SetNearFarClip(bool clip)
{
    m_markerRenderable->SetNearFarClip(clip);
}

void CMarkerSet::ComputeBoundingBox()
{
    m_box = m_markerRenderable->ComputeBoundingBoxImpl();
}

} // namespace kbe
