#include <Brannick/GFindNearestPointFromCameraInBox.h>

#include <Brannick/GBufferIterator.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GRenderOperation.h>
#include <Brannick/GRenderable.h>
#include <Brannick/GVisualNode.h>

#include <utility>

namespace kbe {

namespace {

constexpr float c_clipTolerance = 1.1920929e-7f;
// A segment meets a corner line when their nearest points are this close, relative to their
// lengths: the single-precision rounding of the segment's ends.
constexpr double c_meetTolerance = 1e-6;

/// The clip-space w of the point; positive in front of the camera.
float ClipW(const CMatrix4<float>& matrix, const CVec3<float>& p)
{
    return p.x * matrix[3] + p.y * matrix[7] + p.z * matrix[11] + matrix[15];
}

std::array<CLine3d, 4> CornerLines(const CVec2<float>& a, const CVec2<float>& b, const CMatrix4<float>& viewProjection)
{
    CMatrix4<float> inverse = viewProjection;
    inverse.Invert();
    const auto line = [&](float x, float y) {
        return CLine3d(CVec3<double>(inverse.TransformPoint({x, y, -1.0f})),
                       CVec3<double>(inverse.TransformPoint({x, y, 1.0f})));
    };
    return {line(a.x, a.y), line(a.x, b.y), line(b.x, b.y), line(b.x, a.y)};
}

/// Clips the segment to the box axis by axis; false when nothing of it is left.
bool ClipSegment(CVec3<float>& p, CVec3<float>& q, const CBox3<float>& box)
{
    const float e = c_clipTolerance;
    for (int axis = 0; axis < 3; ++axis) {
        CVec3<float>* low = &p;
        CVec3<float>* high = &q;
        if ((*high)[axis] + e < (*low)[axis])
            std::swap(low, high);
        const float minimum = box.Min[axis], maximum = box.Max[axis];
        if ((*high)[axis] < minimum + e || (*low)[axis] > maximum - e)
            return false;
        const CVec3<float> from = *low, to = *high;
        const float span = to[axis] - from[axis];
        const auto moveTo = [&](CVec3<float>& end, float plane) {
            // A segment that runs along the face keeps its ends.
            if (span > 0.0f)
                end = from + (to - from) * ((plane - from[axis]) / span);
            end[axis] = plane;
        };
        if ((*low)[axis] < minimum + e)
            moveTo(*low, minimum);
        if ((*high)[axis] > maximum - e)
            moveTo(*high, maximum);
    }
    return true;
}

} // namespace

CFindNearestPointFromCameraInBox::CFindNearestPointFromCameraInBox(const CFrustum& frustum, const CVec2<float>& a,
                                                                   const CVec2<float>& b,
                                                                   const CMatrix4<float>& viewProjection)
    : CNodeVisitor(VT_NORMAL, TM_CHILDREN), m_frustum(frustum), m_a(a), m_b(b), m_matrix(viewProjection),
      m_cornerLines(CornerLines(a, b, viewProjection)), m_clipBox({a.x, a.y, -1.0f}, {b.x, b.y, 1.0f})
{ }

bool CFindNearestPointFromCameraInBox::UpdateNearestZ(float z)
{
    if (!(z >= -1.0f && z <= 1.0f))
        return false;
    if (m_found && z >= m_nearestZ)
        return false;
    m_found = true;
    m_nearestZ = z;
    return true;
}

bool CFindNearestPointFromCameraInBox::IsTheBoundingBoxGreatThanNearestZ(CSceneNode* node)
{
    if (!m_found)
        return false;
    // The box is in world space already: the matrix alone takes it to the device.
    const CBox3<float>& box = node->GetBoundingBox();
    if (box.IsEmpty())
        return false;
    for (int i = 0; i < 8; ++i) {
        const CVec3<float> corner(i & 1 ? box.Max.x : box.Min.x, i & 2 ? box.Max.y : box.Min.y,
                                  i & 4 ? box.Max.z : box.Min.z);
        // A corner behind the eye has no meaningful depth: the box may reach in front of
        // anything found.
        if (!(ClipW(m_matrix, corner) > 0.0f) || m_matrix.TransformPoint(corner).z < m_nearestZ)
            return false;
    }
    return true;
}

void CFindNearestPointFromCameraInBox::Visit(CGroupNode* group)
{
    EnContainPos position = CP_OUTSIDE;
    if (group->CheckBoxInFrustum(m_frustum, position) && !IsTheBoundingBoxGreatThanNearestZ(group))
        Traverse(group);
}

void CFindNearestPointFromCameraInBox::Visit(CVisualNode* node)
{
    if (m_frustum.ContainsBoundingBox(node->GetBoundingBox()) == CP_OUTSIDE ||
        IsTheBoundingBoxGreatThanNearestZ(node) || node->GetRenderableCount() == 0)
        return;
    const CMatrix4<float>* world = node->GetAbsoluteTransform(nullptr);
    for (std::uint32_t i = 0; i < node->GetRenderableCount(); ++i)
        if (const CRenderable* renderable = node->GetRenderable(i))
            VisitRenderable(*renderable, world);
}

void CFindNearestPointFromCameraInBox::RecordClipped(CVec3<float> p, CVec3<float> q)
{
    if (!ClipSegment(p, q, m_clipBox))
        return;
    UpdateNearestZ(p.z);
    UpdateNearestZ(q.z);
}

void CFindNearestPointFromCameraInBox::RecordWorldPoint(const CVec3<double>& point)
{
    const CVec3<float> at(point);
    if (ClipW(m_matrix, at) > 0.0f)
        UpdateNearestZ(m_matrix.TransformPoint(at).z);
}

void CFindNearestPointFromCameraInBox::VisitRenderable(const CRenderable& renderable, const CMatrix4<float>* world)
{
    CRenderOperation operation;
    renderable.GetRenderOperation(operation);
    const CMatrix4<float> toDevice = world ? *world * m_matrix : m_matrix;
    // Each walk locks the buffers until it ends: the device walk ends before the world walk.
    switch (operation.primitiveType) {
    case OT_LINE_LIST:
    case OT_LINE_STRIP:
        VisitSegments(operation, toDevice, world);
        break;
    case OT_TRIANGLE_LIST:
    case OT_TRIANGLE_STRIP:
    case OT_TRIANGLE_FAN:
        VisitTriangles(operation, toDevice, world);
        break;
    case OT_POINT_LIST:
        break;
    }
}

void CFindNearestPointFromCameraInBox::VisitSegments(const CRenderOperation& operation, const CMatrix4<float>& toDevice,
                                                     const CMatrix4<float>* world)
{
    CVec3<float> a, b;
    {
        CBufferLineIterator device(operation, &toDevice);
        while (device.Next(a, b))
            RecordClipped(a, b);
    }
    CBufferLineIterator inWorld(operation, world);
    while (inWorld.Next(a, b)) {
        const CLine3d segment{CVec3<double>(a), CVec3<double>(b)};
        for (const CLine3d& corner : m_cornerLines) {
            double onCorner = 0.0, onSegment = 0.0;
            const double gap = corner.CalNearestDist(segment, onCorner, onSegment);
            // Only where the segment itself meets the corner line: the nearest point of a line
            // that passes by, or of its extension beyond the segment's ends, lies on nothing
            // that shows there.
            const double tolerance = c_meetTolerance * (segment.Direction().Length() + corner.Direction().Length());
            if (onSegment >= 0.0 && onSegment <= 1.0 && gap <= tolerance)
                RecordWorldPoint(corner.StartPoint() + corner.Direction() * onCorner);
        }
    }
}

void CFindNearestPointFromCameraInBox::VisitTriangles(const CRenderOperation& operation,
                                                      const CMatrix4<float>& toDevice, const CMatrix4<float>* world)
{
    CVec3<float> a, b, c;
    {
        CBufferTriangleIterator device(operation, &toDevice);
        while (device.Next(a, b, c)) {
            RecordClipped(a, b);
            RecordClipped(b, c);
            RecordClipped(c, a);
        }
    }
    CBufferTriangleIterator inWorld(operation, world);
    while (inWorld.Next(a, b, c))
        for (const CLine3d& corner : m_cornerLines) {
            double t = 0.0;
            if (m_intersector.Intersect_Beeline_Triangle(corner, CVec3<double>(a), CVec3<double>(b), CVec3<double>(c),
                                                         t))
                RecordWorldPoint(corner.StartPoint() + corner.Direction() * t);
        }
}

} // namespace kbe
