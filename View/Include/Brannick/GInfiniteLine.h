#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CColor.h>

#include <Quillon/CVec3.h>

namespace kbe {

class CPrimitiveRenderable;

// Lines that reach to the edges of the view. Each is an overlay node with one unlit
// two-vertex line renderable whose end points are clipped against the view volume again at
// every visit that carries a graphics device (the scene pass's cull), in the node's own
// space: the renderable is drawn with the node's transform like any other. A line or ray
// that the view does not show gets two equal end points, which draw nothing. Their boxes are
// always empty, so bound-based queries never report them. Copies share the renderable.
// Frame thread only.

/// The line through two points, both ways to the edges of the view.
class BRANNICK_API CInfiniteLine : public CVisualNode
{
public:
    CInfiniteLine(const CVec3<float>& first, const CVec3<float>& second, const CColor& colour);

    /// The next visit clips the line through the new points.
    void SetLine(const CVec3<float>& first, const CVec3<float>& second);
    /// Both vertices alike.
    void SetColor(const CColor& colour);

    void AcceptVisitor(CNodeVisitor* visitor) override;

protected:
    ~CInfiniteLine() override = default;
    void ComputeBoundingBox() override;

private:
    CVec3<float> m_first;
    CVec3<float> m_second;
    CPrimitiveRenderable* m_renderable; // held by the renderable list
};

/// The half-line from an origin along a direction to the edge of the view; the part behind
/// the origin is never drawn.
class BRANNICK_API CInfiniteRay : public CVisualNode
{
public:
    CInfiniteRay(const CVec3<float>& origin, const CVec3<float>& direction, const CColor& colour);

    void SetRay(const CVec3<float>& origin, const CVec3<float>& direction);
    void SetColor(const CColor& colour);

    void AcceptVisitor(CNodeVisitor* visitor) override;

protected:
    ~CInfiniteRay() override = default;
    void ComputeBoundingBox() override;

private:
    CVec3<float> m_origin;
    CVec3<float> m_direction;
    CPrimitiveRenderable* m_renderable; // held by the renderable list
};

} // namespace kbe
