#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GFrustum.h>
#include <Brannick/GNodeVisitor.h>

#include <Lissom/CCurvSurfIntersector.h>

#include <Talvane/CCurve3d.h>

#include <Quillon/CBox3.h>
#include <Quillon/CMatrix4.h>
#include <Quillon/CVec2.h>
#include <Quillon/CVec3.h>

#include <array>

namespace kbe {

class CRenderable;
struct CRenderOperation;

/// How near to the camera the scene's geometry comes inside a rectangle of the screen: the
/// smallest normalised device depth (-1 to 1) of any line or triangle that shows inside it,
/// for a host that fits a zoom or a pivot to what lies under the rectangle. Skips what lies
/// outside the camera frustum or wholly behind the best depth found so far, and reads the
/// vertices of the remaining visual nodes' renderables: their edges clipped to the
/// rectangle, and where the rectangle's corner rays meet their lines and triangles, so that
/// a triangle that covers the whole rectangle counts too.
///
/// A plain walk on the thread that owns the scene.
class BRANNICK_API CFindNearestPointFromCameraInBox : public CNodeVisitor
{
public:
    /// The frustum of the camera; a (lower left) and b (upper right) in normalised device
    /// coordinates; the camera's view-projection matrix (world to clip space).
    CFindNearestPointFromCameraInBox(const CFrustum& frustum, const CVec2<float>& a, const CVec2<float>& b,
                                     const CMatrix4<float>& viewProjection);

    using CNodeVisitor::Visit;
    void Visit(CGroupNode* group) override;
    void Visit(CVisualNode* node) override;

    /// Meaningful only once something was found.
    float GetNearestZ() const { return m_nearestZ; }
    bool IsInterectingWithObjects() const { return m_found; }
    /// Keeps a depth within -1 to 1 when it is the nearest so far; whether it was kept.
    bool UpdateNearestZ(float z);

protected:
    /// Whether the node's box (world space) lies wholly behind the best depth; false while
    /// nothing was found.
    bool IsTheBoundingBoxGreatThanNearestZ(CSceneNode* node);

private:
    void VisitRenderable(const CRenderable& renderable, const CMatrix4<float>* world);
    void VisitSegments(const CRenderOperation& operation, const CMatrix4<float>& toDevice,
                       const CMatrix4<float>* world);
    void VisitTriangles(const CRenderOperation& operation, const CMatrix4<float>& toDevice,
                        const CMatrix4<float>* world);
    /// Keeps both ends of the device segment when it crosses the clip box.
    void RecordClipped(CVec3<float> p, CVec3<float> q);
    /// Keeps the depth of the world point.
    void RecordWorldPoint(const CVec3<double>& point);

    CFrustum m_frustum;
    CVec2<float> m_a;
    CVec2<float> m_b;
    CMatrix4<float> m_matrix;
    float m_nearestZ = 1.0f;
    bool m_found = false;
    /// The rectangle's corner rays in world space, from the near plane to the far plane.
    std::array<CLine3d, 4> m_cornerLines;
    CBox3<float> m_clipBox;
    CCurvSurfIntersector m_intersector;
};

} // namespace kbe
