#pragma once

#include <Brannick/BrannickExport.h>

#include <Quillon/CBox3.h>
#include <Quillon/CMathPlane.h>
#include <Quillon/CMatrix4.h>
#include <Quillon/CVec3.h>

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

namespace kbe {

class CCamera;

/// The answer of every containment test of a frustum, and of the box and octree queries that
/// build on them.
enum EnContainPos : std::int32_t
{
    CP_OUTSIDE = 0,
    /// Partly inside.
    CP_INTERSECT = 1,
    CP_INSIDE = 2
};

/// The pick segment: hits are sought between `start` and `end` (direction end − start, length
/// its length). `sizeToleranceFactor` rides along for the hit tests of sized primitives, which
/// read it as a factor of their size-dependent tolerance; the scene's own queries only copy it.
/// Plain value of seven 32-bit words, all zero by default.
class BRANNICK_API CRay3f
{
public:
    CVec3<float> start;
    CVec3<float> end;
    float sizeToleranceFactor = 0.0f;

    constexpr CRay3f() noexcept = default;
    /// The factor is 0.
    constexpr CRay3f(const CVec3<float>& startPoint, const CVec3<float>& endPoint) noexcept
        : start(startPoint), end(endPoint)
    { }
};

static_assert(sizeof(CRay3f) == 7 * 4 && std::is_trivially_copyable_v<CRay3f>,
              "hit records and queries copy the ray as its seven words");

/// A convex volume bounded by planes, for culling, picking and selection: a point is inside
/// when it lies on the side every normal points to (a point on a plane counts as inside). The
/// planes are held in double precision and float arguments are converted to double. Beside the
/// planes the frustum keeps its axis segment, the pick ray: from the centre of the front face
/// to the centre of the back face for frustums built from corners.
///
/// Distances to a plane are n · p − n · o, not divided by |n|: the builders make unit normals,
/// planes set by hand are used as given. A frustum without planes contains everything.
///
/// Frustums built from corners have six planes, front, back, left, right, top, bottom
/// (`EnFrustumPlane`); triangle frustums have five. Up to six planes live inside the object,
/// so copying a camera or pick frustum allocates nothing.
///
/// A plain value with no shared state: any thread may use its own copy; concurrent readers of
/// one frustum are safe.
class BRANNICK_API CFrustum
{
public:
    /// Plane indices of frustums built from corner points (`SetByFrontAndBackPos`, `SetByBox`),
    /// the sides named for the corner order of camera frustums.
    enum EnFrustumPlane : std::int32_t
    {
        FRUSTUM_PLANE_FRONT = 0,
        FRUSTUM_PLANE_BACK = 1,
        FRUSTUM_PLANE_LEFT = 2,
        FRUSTUM_PLANE_RIGHT = 3,
        FRUSTUM_PLANE_TOP = 4,
        FRUSTUM_PLANE_BOTTOM = 5
    };

    /// sides + 2 planes (the sides plus front and back), each the plane z = 0 with normal +z;
    /// the ray points are zero. −2 sides give the empty frustum. Throws CErrorException for
    /// fewer than −2 sides.
    explicit CFrustum(int sides = 4);
    CFrustum(const CFrustum& other);
    /// Takes the other's planes, plane count and ray.
    CFrustum& operator=(const CFrustum& other);
    virtual ~CFrustum();

    int GetPlaneCount() const noexcept { return m_planeCount; }
    /// The plane itself. Throws CErrorException for an index outside [0, plane count).
    const CMathPlane<double>& GetFrustumPlaned(int index) const;
    /// A float copy of the plane; the index as for GetFrustumPlaned.
    CMathPlane<float> GetFrustumPlane(int index) const;
    /// Overwrite one plane with the values given, normal unnormalised. Throw CErrorException
    /// for an index outside [0, plane count).
    void SetFrustumPlane(int index, const CVec3<float>& point, const CVec3<float>& normal);
    void SetFrustumPlane(int index, const CVec3<double>& point, const CVec3<double>& normal);
    void SetFrustumPlane(int index, const CMathPlane<float>& plane);
    void SetFrustumPlane(int index, const CMathPlane<double>& plane);

    void SetRay(const CVec3<float>& start, const CVec3<float>& end);
    void SetRay(const CVec3<double>& start, const CVec3<double>& end);
    /// The axis segment converted to float, with a size-tolerance factor of 0.
    CRay3f Ray() const noexcept;

    // Containment. With planes: a point is outside as soon as one plane has it on its negative
    // side. A sphere is outside when its centre lies at least its radius behind one plane, and
    // inside when it lies at least its radius in front of every plane.
    EnContainPos ContainsPoint(const CVec3<float>& point) const noexcept;
    EnContainPos ContainsPoint(const CVec3<double>& point) const noexcept;
    EnContainPos ContainsSphere(const CVec3<float>& centre, float radius) const noexcept;
    EnContainPos ContainsSphere(const CVec3<double>& centre, double radius) const noexcept;
    /// Both ends inside: inside; one end inside: intersecting. Both ends outside: intersecting
    /// when the segment crosses the volume, found from where it meets the planes.
    EnContainPos ContainsLineSegment(const CVec3<float>& a, const CVec3<float>& b) const noexcept;
    EnContainPos ContainsLineSegment(const CVec3<double>& a, const CVec3<double>& b) const noexcept;
    /// An empty box counts as inside. The bounding sphere settles most boxes; the corners
    /// settle the rest.
    EnContainPos ContainsBoundingBox(const CBox3<float>& box) const noexcept;

    /// Whether every plane is usable: all six numbers finite and the normal not of zero
    /// length. A frustum without planes is valid.
    bool IsValid() const noexcept;

    /// Where the segment a–b meets the plane, within the distance tolerance `g_DistEpsilon`
    /// beyond either end; false for a segment parallel to the plane (unless its start lies on it)
    /// and for a zero-length segment off the plane.
    static bool IntersectPlaneLineSeg(const CMathPlane<double>& plane, const CVec3<double>& a, const CVec3<double>& b,
                                      CVec3<double>& point) noexcept;

    /// Makes this the six-plane frustum of a near and a far quadrilateral: corners 0 to 3 the
    /// front face counter-clockwise as seen from the eye (top-left, bottom-left, bottom-right,
    /// top-right for a camera frustum), corners 4 to 7 the back face in the same order. The
    /// ray runs from the centre of the front face to that of the back face. Whatever the plane
    /// count was, the frustum has six planes afterwards.
    void SetByFrontAndBackPos(const CVec3<float> corners[8]);
    void SetByFrontAndBackPos(const CVec3<double> corners[8]);

    /// Makes this the six-plane frustum of an axis-aligned box seen along a direction: the
    /// planes are the box's faces, normals inward, the front face the one the direction
    /// enters. The axis among ±X, ±Y, ±Z nearest to the direction decides which face is the
    /// front (and so where the ray runs); a direction off every axis still gives the box. A
    /// zero or non-finite direction gives a degenerate frustum with all corners at the origin:
    /// `IsValid` answers false for it and its containment tests find everything inside.
    void SetByBox(const CBox3<float>& box, const CVec3<float>& direction);

    /// Appends one five-plane frustum per triangle of a picking lasso: front[3k..3k+2] and
    /// back[3k..3k+2] are a triangle on the near side and the same triangle on the far side,
    /// the front one counter-clockwise as seen from the eye. Planes 0 and 1 are the front and
    /// back caps at the centroids, 2 to 4 the sides along the edges; the ray joins the two
    /// centroids. False, appending nothing, when either list is empty, their sizes differ or
    /// a size is not a multiple of 3.
    static bool BuildTriangleFrustums(const std::vector<CVec3<float>>& front, const std::vector<CVec3<float>>& back,
                                      std::vector<CFrustum>& frustums);
    static bool BuildTriangleFrustums(const std::vector<CVec3<double>>& front, const std::vector<CVec3<double>>& back,
                                      std::vector<CFrustum>& frustums);

    /// Moves the frustum by a matrix in the row-vector order (p × M, divided by w): plane
    /// points and ray points as points, normals by the transposed inverse and made unit length
    /// again. A float matrix is converted to double first.
    void TransformBy(const CMatrix4<float>& matrix);
    void TransformBy(const CMatrix4<double>& matrix);

private:
    /// The corner test behind ContainsBoundingBox, for boxes the sphere test finds crossing.
    EnContainPos ContainsBoundingBoxImpl(const CVec3<double>& minimum, const CVec3<double>& maximum) const noexcept;
    /// The point test of the segment crossing: every plane but `skipped`, with points within
    /// double epsilon of a plane counted neither way.
    EnContainPos ContainsPointExcept(const CVec3<double>& point, int skipped) const noexcept;

    /// Sets the plane count; planes beyond the inline ones get storage of their own.
    void Resize(int count);
    void CheckIndex(int index) const;
    CMathPlane<double>* Planes() noexcept { return m_extraPlanes ? m_extraPlanes.get() : m_inlinePlanes; }
    const CMathPlane<double>* Planes() const noexcept { return m_extraPlanes ? m_extraPlanes.get() : m_inlinePlanes; }

    static constexpr int ms_inlinePlanes = 6;

    CMathPlane<double> m_inlinePlanes[ms_inlinePlanes];
    /// The planes of a frustum of more than six; null otherwise.
    std::unique_ptr<CMathPlane<double>[]> m_extraPlanes;
    CVec3<double> m_rayStart;
    CVec3<double> m_rayEnd;
    int m_planeCount = 0;
};

/// The near-plane window of a camera, centred on its axis, with its near and far distances;
/// makes the projection of a part of that window (sky passes draw their part of a tiled or
/// off-axis view with it). Plain value.
class BRANNICK_API CFrustumParam
{
public:
    /// Perspective: the window on the near plane, its shorter side spanned by the field of
    /// view. Orthographic: the camera's orthographic window.
    explicit CFrustumParam(const CCamera& camera);

    /// The projection of the window part from x0 to x1 and y0 to y1, in fractions of the
    /// window's width and height from its left and bottom edges, with the same near and far,
    /// in the row-vector layout of the camera's own projection; (0, 1, 0, 1) is the whole
    /// window. An empty part (x0 = x1 or y0 = y1) gives non-finite elements.
    CMatrix4<float> GetSubFrustumMatrix(float x0, float x1, float y0, float y1) const;

    float left = 0.0f;
    float bottom = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float nearDist = 0.0f;
    float farDist = 0.0f;
    bool orthographic = false;

protected:
    void InitPerspectiveCamera(const CCamera& camera);
    void InitOrthogonalCamera(const CCamera& camera);
};

} // namespace kbe
