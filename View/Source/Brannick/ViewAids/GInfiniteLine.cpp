/*
 * Draws a line without ends and a ray with one end as a plain two-vertex segment, cut anew to what
 * the device can see. The constructors build the renderable and its colours but no vertices; the
 * setters for geometry just store their arguments. AcceptVisitor joins the two: when the visitor
 * has a graphics device, ClipToView writes the vertices first, and then the visitor goes on to the
 * node as usual. The stored points and directions are in the node's own space.
 */
#include <Brannick/GInfiniteLine.h>

#include "Resources/GStandardShader.h"

#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GLineClipRange.h>
#include <Brannick/GNodeVisitor.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GStateSet.h>

#include <limits>
#include <vector>

namespace kbe {

namespace {

// Passed as a starting limit for t, this leaves that end of the line open until the clipping
// narrows it.
constexpr float c_unbounded = std::numeric_limits<float>::infinity();

/// The node's one renderable: an unlit two-vertex line list of positions and colours.
CPrimitiveRenderable* AddLineRenderable(CVisualNode& node, const CColor& colour)
{
    auto* renderable =
        new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_COLOR, 0, false);
    renderable->SetPrimitiveType(OT_LINE_LIST);
    // One colour for each of the two vertices, so the whole stretch has the same colour.
    renderable->SetColorArray(std::vector<CColor>(2, colour));
    node.AddRenderable(renderable);
    renderable->GetOrCreateStateSet()->SetLightingEnabled(false);
    return renderable;
}

/// Clips point + t × direction, t from `from` on, to the device's view in the node's own
/// space, and makes the stretch the renderable's two vertices. The same number of vertices
/// every time keeps the colours, which a new vertex count would drop.
void ClipToView(CVisualNode& node, CPrimitiveRenderable& renderable, CGraphicsDevice& device, const CVec3<float>& point,
                const CVec3<float>& direction, float from)
{
    const CMatrix4<float>* transform = node.GetAbsoluteTransform(&device);
    // Points are multiplied from the left, so the node's transform comes first and the view
    // projection second. Without a transform the node's space is taken as world space.
    const CMatrix4<float> clip =
        transform ? *transform * device.GetViewProjectionMatrix() : device.GetViewProjectionMatrix();
    float lo = from;
    float hi = c_unbounded;
    // Both vertices start at the point, so a line that misses the view becomes a segment of zero
    // length instead of keeping the stretch from an earlier view.
    std::vector<CVec3<float>> vertices(2, point);
    if (ClipLineToVolume(clip, point, direction, lo, hi)) {
        // t counts multiples of direction, which need not have unit length. With point (0,0,0),
        // direction (2,0,0), lo = -1 and hi = 3, the ends are (-2,0,0) and (6,0,0).
        vertices[0] = point + direction * lo;
        vertices[1] = point + direction * hi;
    }
    renderable.SetVertexArray(vertices, true);
}

} // namespace

// ---- CInfiniteLine ------------------------------------------------------------------------

CInfiniteLine::CInfiniteLine(const CVec3<float>& first, const CVec3<float>& second, const CColor& colour)
    : m_first(first), m_second(second)
{
    m_flags = SNF_OVERLAY;
    m_renderable = AddLineRenderable(*this, colour);
}

void CInfiniteLine::SetLine(const CVec3<float>& first, const CVec3<float>& second)
{
    // The vertices stay as they are until the next visitor with a device comes by.
    m_first = first;
    m_second = second;
}

void CInfiniteLine::SetColor(const CColor& colour)
{
    m_renderable->SetColorArray(std::vector<CColor>(2, colour));
}

void CInfiniteLine::AcceptVisitor(CNodeVisitor* visitor)
{
    // t is 0 at the first point and 1 at the second, and runs both ways from there. A visitor
    // without a device finds the vertices of the last cut.
    if (CGraphicsDevice* device = visitor->GetGraphicsDevice())
        ClipToView(*this, *m_renderable, *device, m_first, m_second - m_first, -c_unbounded);
    visitor->Visit(static_cast<CVisualNode*>(this));
}

void CInfiniteLine::ComputeBoundingBox()
{
    // The drawn stretch depends on the view, so there is no fixed extent to report here.
    m_box = CBox3<float>();
}

// ---- CInfiniteRay -------------------------------------------------------------------------

CInfiniteRay::CInfiniteRay(const CVec3<float>& origin, const CVec3<float>& direction, const CColor& colour)
    : m_origin(origin), m_direction(direction)
{
    m_flags = SNF_OVERLAY;
    m_renderable = AddLineRenderable(*this, colour);
    SetStandardShaderForRenderSystem(*m_renderable->GetOrCreateStateSet());
}

void CInfiniteRay::SetRay(const CVec3<float>& origin, const CVec3<float>& direction)
{
    m_origin = origin;
    m_direction = direction;
}

void CInfiniteRay::SetColor(const CColor& colour)
{
    m_renderable->SetColorArray(std::vector<CColor>(2, colour));
}

void CInfiniteRay::AcceptVisitor(CNodeVisitor* visitor)
{
    // Starting at t = 0 keeps the part behind the origin out; the far end is left to the view.
    if (CGraphicsDevice* device = visitor->GetGraphicsDevice())
        ClipToView(*this, *m_renderable, *device, m_origin, m_direction, 0.0f);
    visitor->Visit(static_cast<CVisualNode*>(this));
}

void CInfiniteRay::ComputeBoundingBox()
{
    m_box = CBox3<float>();
}

} // namespace kbe
