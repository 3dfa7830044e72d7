/*
 * Keeps a convex volume as a list of planes whose normals face inward and sorts points, spheres,
 * boxes and segments into inside, outside or intersecting by their signed distance to each plane.
 * Planes are set singly or derived from eight corners, a box seen along an axis, or pairs of
 * triangles; a matrix can then move them. Float overloads widen their input, so the geometry is
 * worked out in double. A centre ray is stored beside the planes but plays no part in the tests.
 * The last part turns a camera into window extents at its near distance, and those into a
 * projection matrix for the window or a portion of it.
 */
#include <Brannick/GFrustum.h>

#include <Brannick/GCamera.h>

#include <Farrow/Tolerance.h>

#include <Orvell/CErrorException.h>

#include <Quillon/MathTolerance.h>

#include <algorithm>
#include <climits>
#include <cmath>

namespace kbe {

namespace {

constexpr double c_doubleEpsilon = MathTolerance<double>;

// The smallest squared normal length a usable plane may have: double epsilon squared.
constexpr double c_minSquaredNormal = c_doubleEpsilon * c_doubleEpsilon;

CVec3<double> Direction(const CVec3<double>& from, const CVec3<double>& to)
{
    return (to - from).Normalized();
}

bool IsFinite(const CVec3<double>& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Makes one five-plane frustum from each three consecutive points of front and the matching three
// of back. Results are appended to what frustums already holds, and a false return leaves that
// vector untouched. Six points on each side, for example, add two frustums.
template <class T>
bool BuildTriangleFrustumsOf(const std::vector<CVec3<T>>& front, const std::vector<CVec3<T>>& back,
                             std::vector<CFrustum>& frustums)
{
    if (front.empty() || back.empty() || front.size() != back.size() || front.size() % 3 != 0)
        return false;
    frustums.reserve(frustums.size() + front.size() / 3);
    for (std::size_t i = 0; i < front.size(); i += 3) {
        const CVec3<double> f[3] = {CVec3<double>(front[i]), CVec3<double>(front[i + 1]), CVec3<double>(front[i + 2])};
        const CVec3<double> b[3] = {CVec3<double>(back[i]), CVec3<double>(back[i + 1]), CVec3<double>(back[i + 2])};
        const CVec3<double> frontCentre = (f[0] + f[1] + f[2]) / 3.0;
        const CVec3<double> backCentre = (b[0] + b[1] + b[2]) / 3.0;
        const CVec3<double> axis = Direction(frontCentre, backCentre);
        CFrustum frustum(3);
        frustum.SetFrustumPlane(0, frontCentre, axis);
        frustum.SetFrustumPlane(1, backCentre, -axis);
        for (int k = 0; k < 3; ++k) {
            const CVec3<double>& corner = f[k];
            const CVec3<double>& next = f[(k + 1) % 3];
            // The side normal points inward when the front triangle runs counter-clockwise as seen
            // looking from front to back. With corner (0,0,0), next (1,0,0), third point (0,1,0)
            // and the back corner at (0,0,-1), the cross product is (0,1,0), towards the third
            // point. The opposite winding turns the side normals outward.
            frustum.SetFrustumPlane(2 + k, corner, (next - corner).Cross(b[k] - corner).Normalized());
        }
        frustum.SetRay(frontCentre, backCentre);
        frustums.push_back(frustum);
    }
    return true;
}

} // namespace

// The two planes beyond the sides are the front and back caps, so 3 sides give 5 planes. The upper
// limit keeps sides + 2 from overflowing an int. With -2 there are no planes, and ContainsPoint
// then reports every point as inside.
CFrustum::CFrustum(int sides)
{
    if (sides < -2 || sides > INT_MAX - 2)
        KBE_THROW(L"A frustum needs at least -2 sides: sides + 2 is its plane count.");
    Resize(sides + 2);
}

CFrustum::CFrustum(const CFrustum& other) : m_rayStart(other.m_rayStart), m_rayEnd(other.m_rayEnd)
{
    Resize(other.m_planeCount);
    std::copy_n(other.Planes(), m_planeCount, Planes());
}

CFrustum& CFrustum::operator=(const CFrustum& other)
{
    if (this == &other)
        return *this;
    // Resize goes first because it is the step that may allocate: if that throws, the planes,
    // count and ray still hold their old values.
    Resize(other.m_planeCount);
    std::copy_n(other.Planes(), m_planeCount, Planes());
    m_rayStart = other.m_rayStart;
    m_rayEnd = other.m_rayEnd;
    return *this;
}

CFrustum::~CFrustum() = default;

// Plane values are not carried over to a newly allocated array, so a caller has to write all
// planes after changing the count. A heap array of the right size is reused with its old contents.
// The count is stored last, so a failed allocation leaves it matching the existing storage.
void CFrustum::Resize(int count)
{
    if (count <= ms_inlinePlanes)
        m_extraPlanes.reset();
    else if (count != m_planeCount || !m_extraPlanes)
        m_extraPlanes = std::make_unique<CMathPlane<double>[]>(static_cast<std::size_t>(count));
    m_planeCount = count;
}

void CFrustum::CheckIndex(int index) const
{
    if (index < 0 || index >= m_planeCount)
        KBE_THROW(L"Frustum plane index out of range.");
}

// The reference points into the frustum's own storage: a later assignment or SetByFrontAndBackPos
// can overwrite or free the plane behind it.
const CMathPlane<double>& CFrustum::GetFrustumPlaned(int index) const
{
    CheckIndex(index);
    return Planes()[index];
}

CMathPlane<float> CFrustum::GetFrustumPlane(int index) const
{
    return CMathPlane<float>(GetFrustumPlaned(index));
}

void CFrustum::SetFrustumPlane(int index, const CVec3<float>& point, const CVec3<float>& normal)
{
    SetFrustumPlane(index, CVec3<double>(point), CVec3<double>(normal));
}

void CFrustum::SetFrustumPlane(int index, const CVec3<double>& point, const CVec3<double>& normal)
{
    SetFrustumPlane(index, CMathPlane<double>(point, normal));
}

void CFrustum::SetFrustumPlane(int index, const CMathPlane<float>& plane)
{
    SetFrustumPlane(index, CMathPlane<double>(plane));
}

// The other overloads end here. The normal has to face into the volume, since the containment
// tests take a negative distance as outside. The stored ray is not adjusted to the new plane.
void CFrustum::SetFrustumPlane(int index, const CMathPlane<double>& plane)
{
    CheckIndex(index);
    Planes()[index] = plane;
}

void CFrustum::SetRay(const CVec3<float>& start, const CVec3<float>& end)
{
    SetRay(CVec3<double>(start), CVec3<double>(end));
}

// The ray is independent of the planes: setting it changes no containment result, and code that
// sets planes one by one has to set the ray itself.
void CFrustum::SetRay(const CVec3<double>& start, const CVec3<double>& end)
{
    m_rayStart = start;
    m_rayEnd = end;
}

CRay3f CFrustum::Ray() const noexcept
{
    return CRay3f(CVec3<float>(m_rayStart), CVec3<float>(m_rayEnd));
}

EnContainPos CFrustum::ContainsPoint(const CVec3<float>& point) const noexcept
{
    return ContainsPoint(CVec3<double>(point));
}

// A point exactly on a plane counts as inside, and one plane with the point behind it is enough to
// decide outside. The result is never CP_INTERSECT.
EnContainPos CFrustum::ContainsPoint(const CVec3<double>& point) const noexcept
{
    const CMathPlane<double>* planes = Planes();
    for (int i = 0; i < m_planeCount; ++i)
        if (planes[i].Distance(point) < 0.0)
            return CP_OUTSIDE;
    return CP_INSIDE;
}

EnContainPos CFrustum::ContainsSphere(const CVec3<float>& centre, float radius) const noexcept
{
    return ContainsSphere(CVec3<double>(centre), double(radius));
}

// With radius 2, a distance of -2 or less from one plane means outside, 2 or more from all planes
// means inside, and 1 means intersecting. At radius 0 and distance 0 the outside test comes first,
// so the answer is CP_OUTSIDE although ContainsPoint accepts that point. Near an edge, a sphere
// outside the volume but not wholly behind one plane gives CP_INTERSECT, so that result means it
// may intersect.
EnContainPos CFrustum::ContainsSphere(const CVec3<double>& centre, double radius) const noexcept
{
    const CMathPlane<double>* planes = Planes();
    int fullyInside = 0;
    for (int i = 0; i < m_planeCount; ++i) {
        const double d = planes[i].Distance(centre);
        if (d <= -radius)
            return CP_OUTSIDE;
        if (d >= radius)
            ++fullyInside;
    }
    return fullyInside == m_planeCount ? CP_INSIDE : CP_INTERSECT;
}

// A box that fails IsValid is reported as inside, so callers that cull on CP_OUTSIDE keep it.
EnContainPos CFrustum::ContainsBoundingBox(const CBox3<float>& box) const noexcept
{
    if (!box.IsValid())
        return CP_INSIDE;
    const CVec3<double> minimum(box.Min);
    const CVec3<double> maximum(box.Max);
    // The enclosing sphere settles clear cases with one distance per plane: if it is wholly in or
    // out, so is the box. A box from 0 to 2 on each axis has a sphere of radius about 1.73, so a
    // plane at x = -0.5 facing +x, 1.5 from the centre, is undecided here. The corner test then
    // finds all corners at least 0.5 in front of it.
    const EnContainPos bySphere = ContainsSphere((minimum + maximum) / 2.0, (maximum - minimum).Length() / 2.0);
    if (bySphere != CP_INTERSECT)
        return bySphere;
    return ContainsBoundingBoxImpl(minimum, maximum);
}

EnContainPos CFrustum::ContainsBoundingBoxImpl(const CVec3<double>& minimum,
                                               const CVec3<double>& maximum) const noexcept
{
    const CBox3<double> box(minimum, maximum);
    CVec3<double> corners[8];
    for (int k = 0; k < 8; ++k)
        corners[k] = box.GetCorner(k);
    const CMathPlane<double>* planes = Planes();
    int fullyInside = 0;
    for (int i = 0; i < m_planeCount; ++i) {
        int outside = 0;
        for (const CVec3<double>& corner : corners)
            if (planes[i].Distance(corner) < 0.0)
                ++outside;
        // All eight corners must be behind the same plane. A box outside the volume whose corners
        // are split between several planes still yields CP_INTERSECT, which errs towards keeping
        // it.
        if (outside == 8)
            return CP_OUTSIDE;
        if (outside == 0)
            ++fullyInside;
    }
    return fullyInside == m_planeCount ? CP_INSIDE : CP_INTERSECT;
}

// Tests a point known to lie on plane skipped, where rounding could put it on either side. Other
// planes within epsilon of the point do not reject it but are not counted either, so a point on an
// edge gives CP_INTERSECT. skipped has to be a valid index, because the final comparison expects
// exactly one plane to be left out.
EnContainPos CFrustum::ContainsPointExcept(const CVec3<double>& point, int skipped) const noexcept
{
    const CMathPlane<double>* planes = Planes();
    int inside = 0;
    for (int i = 0; i < m_planeCount; ++i) {
        if (i == skipped)
            continue;
        const double d = planes[i].Distance(point);
        if (std::abs(d) <= c_doubleEpsilon)
            continue;
        if (d < 0.0)
            return CP_OUTSIDE;
        ++inside;
    }
    return inside == m_planeCount - 1 ? CP_INSIDE : CP_INTERSECT;
}

// Finds where the segment meets the plane, writing point only when it returns true. Since
// direction is a unit vector, t is a distance from a: for a = (0,0,0), b = (4,0,0) and the plane x
// = 2 facing +x, the numerator is 2, the denominator 1 and t is 2, within the length of 4.
bool CFrustum::IntersectPlaneLineSeg(const CMathPlane<double>& plane, const CVec3<double>& a, const CVec3<double>& b,
                                     CVec3<double>& point) noexcept
{
    // A segment shorter than double epsilon has no direction and no length.
    CVec3<double> direction = b - a;
    double length = direction.Normalize(c_doubleEpsilon);
    if (length < c_doubleEpsilon)
        length = 0.0;
    const double numerator = plane.normal.Dot(plane.point) - plane.normal.Dot(a);
    // When a already lies on the plane the numerator is near zero and serves as t, so the hit is
    // at a. This also avoids the division for a segment lying within the plane; one parallel to it
    // at a distance is rejected below.
    double t = numerator;
    if (std::abs(numerator) >= c_doubleEpsilon) {
        const double denominator = plane.normal.Dot(direction);
        if (std::abs(denominator) < c_doubleEpsilon)
            return false;
        t = numerator / denominator;
    }
    if (t < -g_DistEpsilon || t > length + g_DistEpsilon)
        return false;
    point = a + direction * t;
    return true;
}

EnContainPos CFrustum::ContainsLineSegment(const CVec3<float>& a, const CVec3<float>& b) const noexcept
{
    return ContainsLineSegment(CVec3<double>(a), CVec3<double>(b));
}

// The volume is convex, so two inside ends put the whole segment inside, and one inside end is
// enough for an intersection. A segment with both ends outside that touches the volume at a single
// point counts as outside.
EnContainPos CFrustum::ContainsLineSegment(const CVec3<double>& a, const CVec3<double>& b) const noexcept
{
    const EnContainPos atA = ContainsPoint(a);
    const EnContainPos atB = ContainsPoint(b);
    if (atA == CP_INSIDE && atB == CP_INSIDE)
        return CP_INSIDE;
    if (atA != CP_OUTSIDE || atB != CP_OUTSIDE)
        return CP_INTERSECT;

    // Both ends outside: the segment crosses the volume when it enters through one face and
    // leaves through another, at two distinct points of the boundary.
    const CMathPlane<double>* planes = Planes();
    CVec3<double> crossings[2];
    int found = 0;
    for (int i = 0; i < m_planeCount && found < 2; ++i) {
        CVec3<double> point;
        // Crossing the endless plane is not enough: the point must also lie within the other
        // planes to be on this face. The order matters, as point has a value only after the first
        // call succeeds.
        if (!IntersectPlaneLineSeg(planes[i], a, b, point) || ContainsPointExcept(point, i) == CP_OUTSIDE)
            continue;
        // A segment through an edge or corner meets several planes at the same spot. Counting that
        // spot twice would turn a touch into a crossing.
        if (found == 1 && crossings[0].Distance(point) < g_DistEpsilon)
            continue;
        crossings[found++] = point;
    }
    if (found < 2)
        return CP_OUTSIDE;
    // The crossings were accepted with tolerances, so their midpoint is checked strictly. For a
    // cube from 0 to 1 and a segment from (-1, 0.5, 0.5) to (2, 0.5, 0.5), they lie at x = 0 and x
    // = 1, and the midpoint 0.5 is inside.
    return ContainsPoint((crossings[0] + crossings[1]) / 2.0) == CP_OUTSIDE ? CP_OUTSIDE : CP_INTERSECT;
}

// Rejects planes with non-finite values or a normal too short to give a direction, as neither
// yields a usable distance. The ray is not checked, and a frustum without planes passes.
bool CFrustum::IsValid() const noexcept
{
    const CMathPlane<double>* planes = Planes();
    for (int i = 0; i < m_planeCount; ++i) {
        const CMathPlane<double>& plane = planes[i];
        if (!IsFinite(plane.point) || !IsFinite(plane.normal) || !(plane.normal.SquaredLength() > c_minSquaredNormal))
            return false;
    }
    return true;
}

void CFrustum::SetByFrontAndBackPos(const CVec3<float> corners[8])
{
    CVec3<double> converted[8];
    for (int i = 0; i < 8; ++i)
        converted[i] = CVec3<double>(corners[i]);
    SetByFrontAndBackPos(converted);
}

// Corners 0 to 3 are the front face in the order top left, bottom left, bottom right, top right as
// seen along the view; 4 to 7 are the back face in the same order. The cross products rely on this
// order to face inward. Each side plane is built from three corners, so the fourth corner of its
// face has to be coplanar with them.
void CFrustum::SetByFrontAndBackPos(const CVec3<double> p[8])
{
    // The builder defines six planes; a frustum made with fewer (a triangle frustum) or more
    // takes exactly six, so that nothing is written past its planes or left over from before.
    Resize(6);
    const auto normal = [](const CVec3<double>& u, const CVec3<double>& v) { return u.Cross(v).Normalized(); };
    const CVec3<double> e01 = Direction(p[0], p[1]);
    const CVec3<double> e03 = Direction(p[0], p[3]);
    const CVec3<double> e04 = Direction(p[0], p[4]);
    const CVec3<double> e21 = Direction(p[2], p[1]);
    const CVec3<double> e23 = Direction(p[2], p[3]);
    const CVec3<double> e26 = Direction(p[2], p[6]);
    const CVec3<double> e45 = Direction(p[4], p[5]);
    const CVec3<double> e47 = Direction(p[4], p[7]);
    const CVec3<double> frontCentre = (p[0] + p[2]) / 2.0;
    const CVec3<double> backCentre = (p[4] + p[6]) / 2.0;

    // Fetched after Resize, which may have released the array that an earlier pointer would refer
    // to.
    CMathPlane<double>* planes = Planes();
    planes[FRUSTUM_PLANE_FRONT] = {frontCentre, normal(e03, e01)};
    planes[FRUSTUM_PLANE_BACK] = {backCentre, normal(e45, e47)};
    planes[FRUSTUM_PLANE_LEFT] = {p[0], normal(e01, e04)};
    planes[FRUSTUM_PLANE_RIGHT] = {p[2], normal(e23, e26)};
    planes[FRUSTUM_PLANE_TOP] = {p[0], normal(e04, e03)};
    planes[FRUSTUM_PLANE_BOTTOM] = {p[2], normal(e26, e21)};
    m_rayStart = frontCentre;
    m_rayEnd = backCentre;
}

void CFrustum::SetByBox(const CBox3<float>& box, const CVec3<float>& direction)
{
    // How the box is seen along each axis: the depth axis and its sign, and the screen's right
    // (an axis and its sign) and up axis, with right = view direction × up, so that the corners
    // come in the camera order and every normal faces into the box.
    struct AxisView
    {
        int depthAxis;
        float depthSign;
        int rightAxis;
        float rightSign;
        int upAxis;
    };
    static constexpr AxisView views[6] = {
        {0, 1.0f, 1, -1.0f, 2}, // +X, up +Z
        {1, 1.0f, 0, 1.0f, 2}, // +Y, up +Z
        {2, 1.0f, 0, -1.0f, 1}, // +Z, up +Y
        {0, -1.0f, 1, 1.0f, 2}, // -X, up +Z
        {1, -1.0f, 0, -1.0f, 2}, // -Y, up +Z
        {2, -1.0f, 0, 1.0f, 1}, // -Z, up +Y
    };

    // The nearest axis, the first of the order above on a tie. Within 0.99 of an axis this is
    // that axis; a direction off every axis still sees the box through its nearest face
    // instead of collapsing it to a frustum that holds everything.
    const CVec3<float> unit = direction.Normalized();
    // If no dot product exceeds 0, chosen stays -1 and the box is not read.
    int chosen = -1;
    float bestDot = 0.0f;
    for (int i = 0; i < 6; ++i) {
        const float dot = views[i].depthSign * unit[views[i].depthAxis];
        if (dot > bestDot) {
            bestDot = dot;
            chosen = i;
        }
    }

    CVec3<double> corners[8];
    if (chosen >= 0) {
        const AxisView& view = views[chosen];
        const CVec3<double> minimum(box.Min);
        const CVec3<double> maximum(box.Max);
        const auto side = [&](int axis, bool atMinimum) { return atMinimum ? minimum[axis] : maximum[axis]; };
        // The near face comes first. For direction (3, 0, -4) the unit vector is (0.6, 0, -0.8),
        // so -Z wins with 0.8: the front depth is the box's maximum z and the back its minimum.
        // Left is then minimum x, right maximum x, and corner 0 is (min x, max y, max z).
        const double depths[2] = {side(view.depthAxis, view.depthSign > 0.0f),
                                  side(view.depthAxis, view.depthSign < 0.0f)};
        const double leftSide = side(view.rightAxis, view.rightSign > 0.0f);
        const double rightSide = side(view.rightAxis, view.rightSign < 0.0f);
        const double top = maximum[view.upAxis];
        const double bottom = minimum[view.upAxis];
        const double across[4][2] = {{leftSide, top}, {leftSide, bottom}, {rightSide, bottom}, {rightSide, top}};
        for (int face = 0; face < 2; ++face)
            for (int k = 0; k < 4; ++k) {
                CVec3<double>& corner = corners[face * 4 + k];
                corner[view.depthAxis] = depths[face];
                corner[view.rightAxis] = across[k][0];
                corner[view.upAxis] = across[k][1];
            }
    }
    SetByFrontAndBackPos(corners);
}

bool CFrustum::BuildTriangleFrustums(const std::vector<CVec3<float>>& front, const std::vector<CVec3<float>>& back,
                                     std::vector<CFrustum>& frustums)
{
    return BuildTriangleFrustumsOf(front, back, frustums);
}

bool CFrustum::BuildTriangleFrustums(const std::vector<CVec3<double>>& front, const std::vector<CVec3<double>>& back,
                                     std::vector<CFrustum>& frustums)
{
    return BuildTriangleFrustumsOf(front, back, frustums);
}

void CFrustum::TransformBy(const CMatrix4<float>& matrix)
{
    TransformBy(CMatrix4<double>(matrix));
}

// The matrix has to be invertible. Scaling x by 2 shows why normals need their own matrix: a plane
// with normal (1,1,0) contains the direction (1,-1,0), which becomes (2,-1,0). The inverse
// transpose turns the normal into (0.5,1,0), still perpendicular. Normals are brought back to unit
// length because ContainsSphere compares distances with a radius.
void CFrustum::TransformBy(const CMatrix4<double>& matrix)
{
    // With p' = p × M, a plane's normal n (as a row) follows n × (M⁻¹)ᵀ, which keeps it
    // perpendicular to the moved plane under non-uniform scale and shear.
    const CMatrix4<double> normalMatrix = matrix.GetInverse().Transposed();
    CMathPlane<double>* planes = Planes();
    for (int i = 0; i < m_planeCount; ++i) {
        planes[i].point = matrix.TransformPoint(planes[i].point);
        planes[i].normal = normalMatrix.TransformVector(planes[i].normal).Normalized();
    }
    m_rayStart = matrix.TransformPoint(m_rayStart);
    m_rayEnd = matrix.TransformPoint(m_rayEnd);
}

// The near distance is set before the body runs because InitPerspectiveCamera scales the window by
// it.
CFrustumParam::CFrustumParam(const CCamera& camera) : nearDist(camera.Near()), farDist(camera.Far())
{
    if (camera.IsOrtho())
        InitOrthogonalCamera(camera);
    else
        InitPerspectiveCamera(camera);
}

void CFrustumParam::InitPerspectiveCamera(const CCamera& camera)
{
    // The field of view spans the shorter side of the window.
    const double aspect = camera.AspectRatio();
    const double halfView = camera.FieldOfView() / 2.0;
    // Aspect is width over height. With a 90 degree view and near distance 1, aspect 2 gives
    // height 2 and width 4, while aspect 0.5 gives height 4 and width 2: the shorter side is 2
    // both times. The angle is in radians, as std::tan expects.
    const double halfHeightAngle = aspect >= 1.0 ? halfView : std::atan(std::tan(halfView) / aspect);
    const double fullHeight = 2.0 * std::tan(halfHeightAngle) * double(nearDist);
    height = float(fullHeight);
    width = float(aspect * fullHeight);
    left = -width / 2.0f;
    bottom = -height / 2.0f;
    orthographic = false;
}

void CFrustumParam::InitOrthogonalCamera(const CCamera& camera)
{
    const float aspect = camera.AspectRatio();
    // In a tall window the camera's ortho height becomes the width, and the height grows to fit
    // the aspect: 10 at aspect 0.5 gives 10 by 20.
    if (aspect < 1.0f) {
        width = camera.GetOrthoWindowHeight();
        height = camera.GetOrthoWindowHeight() / aspect;
    } else {
        width = camera.GetOrthoWindowWidth();
        height = camera.GetOrthoWindowHeight();
    }
    left = -width / 2.0f;
    bottom = -height / 2.0f;
    orthographic = true;
}

// The arguments are fractions of the window, measured from its left and bottom edges; 0, 1, 0, 1
// covers all of it. x0 and x1, y0 and y1, and the near and far distances each have to differ,
// since their differences are divisors. With left -2 and width 4, the range 0.5 to 1 gives l = 0
// and r = 2, which map to -1 and 1.
CMatrix4<float> CFrustumParam::GetSubFrustumMatrix(float x0, float x1, float y0, float y1) const
{
    const double l = double(left) + double(width) * x0;
    const double r = double(left) + double(width) * x1;
    const double b = double(bottom) + double(height) * y0;
    const double t = double(bottom) + double(height) * y1;
    const double n = nearDist;
    const double f = farDist;
    CMatrix4<double> m;
    if (orthographic) {
        m(0, 0) = 2.0 / (r - l);
        m(1, 1) = 2.0 / (t - b);
        m(2, 2) = -2.0 / (f - n);
        // Points are row vectors, so the offsets go in the last row. Depth runs from -1 at z = -n
        // to 1 at z = -f.
        m(3, 0) = -(r + l) / (r - l);
        m(3, 1) = -(t + b) / (t - b);
        m(3, 2) = -(f + n) / (f - n);
    } else {
        m(0, 0) = 2.0 * n / (r - l);
        m(1, 1) = 2.0 * n / (t - b);
        m(2, 0) = (r + l) / (r - l);
        m(2, 1) = (t + b) / (t - b);
        m(2, 2) = -(f + n) / (f - n);
        // Makes w equal to -z, the distance in front of the camera, once m(3, 3) is zero; dividing
        // by it gives the perspective. The off-centre terms sit in row 2 so that they scale with z
        // and survive that division as constants.
        m(2, 3) = -1.0;
        m(3, 2) = -2.0 * f * n / (f - n);
        m(3, 3) = 0.0;
    }
    return CMatrix4<float>(m);
}

} // namespace kbe
