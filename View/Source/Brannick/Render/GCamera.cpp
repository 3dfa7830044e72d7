/*
 * Keeps a camera's view and projection in double precision and builds its matrices only when they
 * are asked for. Setters such as SetNear and SetPosition check their input, store it and end in
 * ApplyChange, which raises the dirty flags, may move the reference origin and then notifies
 * observers. Getters call the Update methods, which rebuild what is stale in double and narrow the
 * result to float. Navigation methods turn pans, rotations and pivots into a new eye, direction
 * and up. A second set of matrices is taken relative to m_refPos, so that large coordinates
 * survive the narrowing.
 */
#include <Brannick/GCamera.h>

#include <Brannick/GCameraAnimable.h>
#include <Brannick/GLargeCoordsGlobalManager.h>

#include "Core/GMessageBox.h"

#include <Orvell/CErrorException.h>
#include <Orvell/CLogManager.h>
#include <Orvell/CMultilanguageStrTool.h>
#include <Orvell/CSingleton.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iomanip>
#include <locale>
#include <numbers>
#include <sstream>

namespace kbe {

namespace {

bool IsFinite(float value)
{
    return std::isfinite(value);
}

// Aspect, angles and sizes: finite and not below FLT_EPSILON.
bool IsPositiveSize(float value)
{
    return std::isfinite(value) && value >= FLT_EPSILON;
}

// Serves float and double vectors alike; a single infinite or NaN component rejects the whole
// vector.
template <class T>
bool IsFinite(const CVec3<T>& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A direction worth storing: finite and not every component below FLT_EPSILON.
bool IsDirection(const CVec3<float>& v)
{
    return IsFinite(v) &&
        (std::fabs(v.x) >= FLT_EPSILON || std::fabs(v.y) >= FLT_EPSILON || std::fabs(v.z) >= FLT_EPSILON);
}

constexpr double c_degreesToRadians = 0.017453292519943295;
// The single-precision pi/2 the angles have always answered for a vertical line of sight.
constexpr float c_halfPi = 1.5707964f;
// Cosine of about a quarter of a degree: closer than that to the z axis, the x and y parts of a
// direction are too small to give a dependable yaw.
constexpr float c_verticalCosine = 0.99999f;

// Both the message and the box title are looked up by key. Nothing is thrown, so the calling code
// carries on after the box and has to return by itself.
void ShowCameraError(const wchar_t* key)
{
    const CMultilanguageStrTool& strings = CMultilanguageStrTool::GetInstance();
    ShowMessageBox(strings.GetStringValueByKeyName(key), strings.GetStringValueByKeyName(L"Error"));
}

CLargeCoordsGlobalManager& LargeCoords()
{
    return CSingleton<CLargeCoordsGlobalManager>::GetInstance();
}

} // namespace

CCamera::CCamera() = default;

// Starting from the default constructor gives the members that CopyData leaves out their default
// values.
CCamera::CCamera(const CCamera& other) : CCamera()
{
    CopyData(this, &other);
}

// Dereferences its argument at once, so other must not be null.
CCamera::CCamera(CCamera* other) : CCamera(*other)
{ }

CCamera& CCamera::operator=(const CCamera& other)
{
    CopyData(this, &other);
    return *this;
}

CCamera* CCamera::Clone() const
{
    return new CCamera(*this);
}

CCamera::~CCamera()
{
    // Tracks may still hold the animable: it must stop driving a camera that is gone.
    if (m_animable && m_animable->m_camera == this)
        m_animable->m_camera = nullptr;
    // The registry keeps a plain pointer; a camera that goes must not stay behind in it.
    CLargeCoordsGlobalManager& largeCoords = LargeCoords();
    if (largeCoords.GetCurrentCamera() == this)
        largeCoords.SetCurrentCamera(nullptr);
}

// Copies the parameters, the cached matrices and the dirty flags together, so a current cache
// stays valid in the target and a stale one is rebuilt there on demand. A new cached matrix has to
// be added here along with its flag. m_animable and m_lock stay behind, because an animable drives
// one camera through its m_camera link and a mutex cannot be copied. Observers are not notified.
void CCamera::CopyData(CCamera* to, const CCamera* from)
{
    if (to == from)
        return;
    to->m_type = from->m_type;
    to->m_eye = from->m_eye;
    to->m_direction = from->m_direction;
    to->m_up = from->m_up;
    to->m_aspect = from->m_aspect;
    to->m_near = from->m_near;
    to->m_far = from->m_far;
    to->m_fieldOfView = from->m_fieldOfView;
    to->m_orthoHeight = from->m_orthoHeight;
    to->m_view = from->m_view;
    to->m_projection = from->m_projection;
    to->m_viewd = from->m_viewd;
    to->m_projectiond = from->m_projectiond;
    to->m_viewProjection = from->m_viewProjection;
    to->m_viewProjectionInverse = from->m_viewProjectionInverse;
    to->m_viewProjectiond = from->m_viewProjectiond;
    to->m_viewProjectionInversed = from->m_viewProjectionInversed;
    to->m_refView = from->m_refView;
    to->m_refProjection = from->m_refProjection;
    to->m_refViewd = from->m_refViewd;
    to->m_refProjectiond = from->m_refProjectiond;
    to->m_refViewProjection = from->m_refViewProjection;
    to->m_refViewProjectionInverse = from->m_refViewProjectionInverse;
    to->m_refViewProjectiond = from->m_refViewProjectiond;
    to->m_refViewProjectionInversed = from->m_refViewProjectionInversed;
    to->m_projectionDirty = from->m_projectionDirty;
    to->m_viewDirty = from->m_viewDirty;
    to->m_viewProjectionDirty = from->m_viewProjectionDirty;
    to->m_refPos = from->m_refPos;
}

// The new type is stored first because SyncCameraProps reads m_type as the type being switched to.
// Setting the current type again returns early, so the conversion is not applied twice.
void CCamera::SetType(EnCameraType type, EnCameraSyncMethod method)
{
    if (type == m_type)
        return;
    m_type = type;
    SyncCameraProps(method);
}

void CCamera::SetOrtho(bool ortho, EnCameraSyncMethod method)
{
    SetType(ortho ? CT_ORTHOGRAPHIC : CT_PERSPECTIVE, method);
}

// Carries the visible size over from one projection type to the other. The two types are matched
// at the depth halfway between near and far, where objects keep their apparent size; nearer and
// farther ones still change because only perspective shrinks with distance.
void CCamera::SyncCameraProps(EnCameraSyncMethod method)
{
    const double middle = (m_near + m_far) / 2.0;
    switch (method) {
    // The eye stays and only the size parameter of the new type is derived. With near 1, far 9 and
    // an orthographic height of 10, the middle is 5 and the field of view becomes 2 * atan(5 / 5),
    // or 90 degrees; the way back gives a height of 10 again.
    case CSM_KEEP_EYE:
        if (m_type == CT_PERSPECTIVE)
            m_fieldOfView = 2.0 * std::atan((m_orthoHeight / 2.0) / middle);
        else if (m_type == CT_ORTHOGRAPHIC)
            m_orthoHeight = 2.0 * std::tan(m_fieldOfView / 2.0) * middle;
        else
            ShowCameraError(L"Invaild_Camera_Mode");
        ApplyChange(false, true, true);
        return;
    case CSM_MOVE_EYE:
        // The eye moves forward onto the near plane and the depth range is shifted to match, so
        // both planes stay where they were in the world. Near 2 and far 10 become 0 and 8. The
        // height must be computed from the old middle, which is why that was taken before near and
        // far change.
        if (m_type == CT_ORTHOGRAPHIC) {
            m_orthoHeight = 2.0 * std::tan(m_fieldOfView / 2.0) * middle;
            m_eye += m_near * m_direction;
            m_far -= m_near;
            m_near = 0.0;
        } else if (m_type == CT_PERSPECTIVE) {
            // Here the field of view is kept and the eye moves along the line of sight until the
            // middle plane shows the orthographic height. With near 0, far 8, height 10 and 90
            // degrees, the middle is 4 but the distance needed is 5, so the eye backs off by 1.
            const CVec3<double> target = m_eye + middle * m_direction;
            const double distance = (m_orthoHeight / 2.0) / std::tan(m_fieldOfView / 2.0);
            const CVec3<double> eye = target - distance * m_direction;
            // Measured along the direction and positive when the eye moved back. Adding it to near
            // and far keeps the planes fixed in the world: 0 and 8 become 1 and 9 in the example
            // above.
            const double shift = (m_eye - eye).Dot(m_direction);
            m_eye = eye;
            m_near += shift;
            m_far += shift;
        } else {
            ShowCameraError(L"Invaild_Camera_Mode");
            return;
        }
        ApplyChange(true, true, true);
        return;
    // No parameter is converted; the projection is only marked stale so that it is rebuilt for the
    // new type.
    case CSM_NONE:
        Invalidate(false, true, true);
        return;
    }
    ShowCameraError(L"Unknown_Camera_Sync");
}

// Shared end of the single-value projection setters. The exact comparison is intended: storing the
// same value again must neither rebuild matrices nor wake observers. Callers check the range
// beforehand.
void CCamera::SetProjectionParameter(double& field, double value)
{
    if (field == value)
        return;
    field = value;
    ApplyChange(false, true, true);
}

void CCamera::SetAspectRatio(float aspect)
{
    if (IsPositiveSize(aspect))
        SetProjectionParameter(m_aspect, aspect);
}

// Only finiteness is required, unlike for sizes: a near distance of zero is legitimate and is what
// CSM_MOVE_EYE stores for an orthographic camera.
void CCamera::SetNear(float nearDist)
{
    if (IsFinite(nearDist))
        SetProjectionParameter(m_near, nearDist);
}

void CCamera::SetFar(float farDist)
{
    if (IsFinite(farDist))
        SetProjectionParameter(m_far, farDist);
}

void CCamera::SetFieldOfView(float radians)
{
    if (IsPositiveSize(radians))
        SetProjectionParameter(m_fieldOfView, radians);
}

void CCamera::SetOrthoWindowHeight(float height)
{
    if (IsPositiveSize(height))
        SetProjectionParameter(m_orthoHeight, height);
}

// Only the height is stored, so the width is converted through the aspect: with an aspect of 2, a
// width of 16 becomes a height of 8. The result passes the height check again, which stops a
// quotient that overflowed or became too small.
void CCamera::SetOrthoWindowWidth(float width)
{
    if (IsPositiveSize(width))
        SetOrthoWindowHeight(float(width / m_aspect));
}

// Sets both distances as one change, so observers get one notification and never see a new near
// paired with an old far. If either value is not finite, neither is stored.
void CCamera::SetNearFarDist(float nearDist, float farDist, bool notify)
{
    if (!IsFinite(nearDist) || !IsFinite(farDist))
        return;
    if (double(nearDist) == m_near && double(farDist) == m_far)
        return;
    m_near = nearDist;
    m_far = farDist;
    if (notify) {
        ApplyChange(false, true, true);
    } else {
        // Silent, but never stale: the projection follows the new depth range on its next
        // request, even when later fits store the same values again.
        m_projectionDirty = true;
        m_viewProjectionDirty = true;
    }
}

// Stored apart from m_near and m_far; the projection built here does not read them, so no dirty
// flag is raised.
void CCamera::SetNearFarConst(float nearDist, float farDist)
{
    m_fixedNear = nearDist;
    m_fixedFar = farDist;
}

// The matrix getters return references to the cached members. The contents change when a later
// call rebuilds the cache, so a caller that needs a snapshot has to copy. Although const, the
// getters write to these caches.
const CMatrix4<float>& CCamera::GetViewMatrix() const
{
    UpdateView();
    return m_view;
}

const CMatrix4<double>& CCamera::GetViewMatrix4d() const
{
    UpdateView();
    return m_viewd;
}

const CMatrix4<float>& CCamera::GetProjectionMatrix() const
{
    UpdateFrustum();
    return m_projection;
}

const CMatrix4<double>& CCamera::GetProjectionMatrix4d() const
{
    UpdateFrustum();
    return m_projectiond;
}

const CMatrix4<float>& CCamera::GetViewProjectionMatrix() const
{
    UpdateViewProjectMatrix();
    return m_viewProjection;
}

const CMatrix4<double>& CCamera::GetViewProjectionMatrix4d() const
{
    UpdateViewProjectMatrix();
    return m_viewProjectiond;
}

const CMatrix4<float>& CCamera::GetViewProjectionInverseMatrix() const
{
    UpdateViewProjectMatrix();
    return m_viewProjectionInverse;
}

const CMatrix4<double>& CCamera::GetViewProjectionInverseMatrix4d() const
{
    UpdateViewProjectMatrix();
    return m_viewProjectionInversed;
}

// The reference matrices have no dirty flag of their own and are rebuilt on each request, which
// lets m_refPos move without any cache having to be marked.
const CMatrix4<float>& CCamera::GetRefViewMatrix() const
{
    UpdateView();
    UpdateRefView();
    return m_refView;
}

const CMatrix4<double>& CCamera::GetRefViewMatrix4d() const
{
    UpdateView();
    UpdateRefView();
    return m_refViewd;
}

// UpdateFrustum has to come first, because UpdateRefFrustum only copies the cached projection.
const CMatrix4<float>& CCamera::GetRefProjectionMatrix() const
{
    UpdateFrustum();
    UpdateRefFrustum();
    return m_refProjection;
}

const CMatrix4<double>& CCamera::GetRefProjectionMatrix4d() const
{
    UpdateFrustum();
    UpdateRefFrustum();
    return m_refProjectiond;
}

const CMatrix4<float>& CCamera::GetRefViewProjectionMatrix() const
{
    UpdateViewProjectMatrix();
    UpdateRefViewProjectMatrix();
    return m_refViewProjection;
}

const CMatrix4<double>& CCamera::GetRefViewProjectionMatrix4d() const
{
    UpdateViewProjectMatrix();
    UpdateRefViewProjectMatrix();
    return m_refViewProjectiond;
}

const CMatrix4<float>& CCamera::GetRefViewProjectionInverseMatrix() const
{
    UpdateViewProjectMatrix();
    UpdateRefViewProjectMatrix();
    return m_refViewProjectionInverse;
}

const CMatrix4<double>& CCamera::GetRefViewProjectionInverseMatrix4d() const
{
    UpdateViewProjectMatrix();
    UpdateRefViewProjectMatrix();
    return m_refViewProjectionInversed;
}

void CCamera::SetProjectionMatrix(const CMatrix4<float>& projection)
{
    SetProjectionMatrix(CMatrix4<double>(projection));
}

// Installs a ready-made projection. Clearing m_projectionDirty keeps UpdateFrustum from
// overwriting it, so it holds until a later change marks the projection stale. The near, far,
// angle and height members keep their values and no observer is notified.
void CCamera::SetProjectionMatrix(const CMatrix4<double>& projection)
{
    m_projectiond = projection;
    m_projection = CMatrix4<float>(projection);
    m_projectionDirty = false;
    m_viewProjectionDirty = true;
    UpdateViewProjectMatrix();
}

void CCamera::GetAllParamsf(EnCameraType& type, CVec3<float>& eye, CVec3<float>& direction, CVec3<float>& up,
                            float& aspect, float& nearDist, float& farDist, float& fieldOfView,
                            float& orthoHeight) const
{
    type = m_type;
    eye = Position();
    direction = Direction();
    up = UpDirection();
    aspect = AspectRatio();
    nearDist = Near();
    farDist = Far();
    fieldOfView = FieldOfView();
    orthoHeight = GetOrthoWindowHeight();
}

void CCamera::GetAllParamsd(EnCameraType& type, CVec3<double>& eye, CVec3<double>& direction, CVec3<double>& up,
                            double& aspect, double& nearDist, double& farDist, double& fieldOfView,
                            double& orthoHeight) const
{
    type = m_type;
    eye = m_eye;
    direction = m_direction;
    up = m_up;
    aspect = m_aspect;
    nearDist = m_near;
    farDist = m_far;
    fieldOfView = m_fieldOfView;
    orthoHeight = m_orthoHeight;
}

void CCamera::SetAllParamsf(EnCameraType type, CVec3<float> eye, CVec3<float> direction, CVec3<float> up, float aspect,
                            float nearDist, float farDist, float fieldOfView, float orthoHeight)
{
    SetAllParamsd(type, CVec3<double>(eye), CVec3<double>(direction), CVec3<double>(up), aspect, nearDist, farDist,
                  fieldOfView, orthoHeight);
}

// Stores the values exactly as given, without the checks, dirty flags or notification of the
// single setters. The cached matrices follow once Invalidate marks them stale.
void CCamera::SetAllParamsd(EnCameraType type, CVec3<double> eye, CVec3<double> direction, CVec3<double> up,
                            double aspect, double nearDist, double farDist, double fieldOfView, double orthoHeight)
{
    m_type = type;
    m_eye = eye;
    m_direction = direction;
    m_up = up;
    m_aspect = aspect;
    m_near = nearDist;
    m_far = farDist;
    m_fieldOfView = fieldOfView;
    m_orthoHeight = orthoHeight;
}

// With neither part named there is no change to announce, so nothing happens even when notify is
// true.
void CCamera::Invalidate(bool view, bool projection, bool notify)
{
    if (view || projection)
        ApplyChange(view, projection, notify);
}

// Announces CE_DIRTY and sets m_changed only; the matrix flags stay as they are, so this does not
// cause a rebuild.
void CCamera::SetDirty()
{
    m_changed = true;
    Notify(CE_DIRTY, this);
}

// The flags travel inside the pointer argument itself. A receiver has to convert the pointer back
// to an integer and must not dereference it.
void CCamera::NotifyChanged(int flags)
{
    Notify(CE_CHANGED, reinterpret_cast<void*>(static_cast<std::intptr_t>(flags)));
}

// Bit 0 stands for the view and bit 1 for the projection, so a change of both sends 3.
void CCamera::NotifyChanged(bool view, bool projection)
{
    NotifyChanged((view ? 1 : 0) | (projection ? 2 : 0));
}

// Common end of a change. Whoever raises m_viewDirty or m_projectionDirty must raise
// m_viewProjectionDirty too, since the combined matrix is guarded by that flag alone.
void CCamera::ApplyChange(bool view, bool projection, bool notify)
{
    if (view)
        m_viewDirty = m_viewProjectionDirty = true;
    if (projection)
        m_projectionDirty = m_viewProjectionDirty = true;
    // The reference origin jumps to the eye only once the eye has drifted farther from it than the
    // configured length. Small moves keep the origin, so data expressed relative to it need not be
    // redone for each step.
    const CLargeCoordsGlobalManager& largeCoords = LargeCoords();
    if (largeCoords.IsLargeCoordsFixEnable() && (m_eye - m_refPos).Length() > largeCoords.GetUpdateRefCameraLen())
        m_refPos = m_eye;
    // Notification comes last, so an observer that asks for a matrix inside its handler already
    // finds the flags raised and gets the new state.
    m_changed = true;
    if (notify)
        NotifyChanged(view, projection);
}

// Builds a right-handed view matrix whose camera looks along its own negative z axis. The given up
// only has to lie off the line of sight, as the true up is recomputed from the cross products. For
// an eye at (0, 0, 5) looking at the origin with y up, side is (1, 0, 0) and the origin lands at
// (0, 0, -5).
CMatrix4<double> CCamera::MakeLookAt(const CVec3<double>& eye, const CVec3<double>& target, const CVec3<double>& up)
{
    const CVec3<double> forward = (target - eye).Normalized();
    const CVec3<double> side = forward.Cross(up).Normalized();
    const CVec3<double> trueUp = side.Cross(forward);
    // Row-vector layout: the camera axes are the columns of the upper 3 × 3.
    return CMatrix4<double>(side.x, trueUp.x, -forward.x, 0.0, //
                            side.y, trueUp.y, -forward.y, 0.0, //
                            side.z, trueUp.z, -forward.z, 0.0, //
                            -side.Dot(eye), -trueUp.Dot(eye), forward.Dot(eye), 1.0);
}

void CCamera::UpdateView() const
{
    if (!m_viewDirty)
        return;
    m_viewd = MakeLookAt(m_eye, m_eye + m_direction, m_up);
    m_view = CMatrix4<float>(m_viewd);
    m_viewDirty = false;
}

void CCamera::UpdateFrustum() const
{
    if (!m_projectionDirty)
        return;
    // Cleared before the range test, so an empty range is not tried again on every request. A
    // setter that opens the range raises the flag again.
    m_projectionDirty = false;
    // An empty depth range has no projection; the last one stays until the range opens again.
    if (m_far == m_near)
        return;
    // Only elements that differ from the identity are written below, which is why the perspective
    // branch has to clear p[15] and the orthographic one leaves it alone.
    CMatrix4<double> p;
    // Any type other than CT_PERSPECTIVE is drawn as orthographic.
    if (m_type != CT_PERSPECTIVE) {
        double halfHeight = m_orthoHeight / 2.0;
        double halfWidth = m_aspect * halfHeight;
        // In a window narrower than it is high, the stored height measures the width instead, so
        // the content is not cut off at the sides. With height 10 and aspect 0.5 the view is 10
        // wide and 20 high.
        if (m_aspect < 1.0) {
            halfWidth = halfHeight;
            halfHeight = halfHeight / m_aspect;
        }
        p[0] = 2.0 / (2.0 * halfWidth);
        p[5] = 2.0 / (2.0 * halfHeight);
        // Maps the depth range to -1 through 1. With near 1 and far 9 these are -0.25 and -1.25,
        // so z = -1 gives -1 and z = -9 gives 1.
        p[10] = -2.0 / (m_far - m_near);
        p[14] = -(m_far + m_near) / (m_far - m_near);
    } else {
        double angle = m_fieldOfView;
        // The same rule for narrow windows: the stored angle then spans the width and the vertical
        // angle is widened. For 90 degrees and aspect 0.5, tan(45) / 0.5 is 2, so the vertical
        // angle is about 127 degrees while the horizontal one stays at 90.
        if (m_aspect < 1.0)
            angle = 2.0 * std::atan(std::tan(m_fieldOfView / 2.0) / m_aspect);
        // The angle passes through single-precision degrees, as the projection has always
        // been built.
        const float degrees = float(double(float(angle)) * 57.29577951308232);
        const double f = 1.0 / std::tan(double(degrees) * 0.5 * 0.017453292519943295);
        p[0] = f / m_aspect;
        p[5] = f;
        p[10] = (m_far + m_near) / (m_near - m_far);
        // Puts -z into w, so the later division by w shrinks objects with distance. Near 1 and far
        // 9 then map to -1 and 1, as in the orthographic case.
        p[11] = -1.0;
        p[14] = 2.0 * m_far * m_near / (m_near - m_far);
        p[15] = 0.0;
    }
    m_projectiond = p;
    m_projection = CMatrix4<float>(p);
}

// The view and projection must be current before they are multiplied. The order view times
// projection belongs to the row-vector layout. The inverse is taken in double and narrowed
// afterwards, which loses less than inverting the float matrix.
void CCamera::UpdateViewProjectMatrix() const
{
    UpdateView();
    UpdateFrustum();
    if (!m_viewProjectionDirty)
        return;
    m_viewProjectiond = m_viewd * m_projectiond;
    m_viewProjection = CMatrix4<float>(m_viewProjectiond);
    m_viewProjectionInversed = m_viewProjectiond.GetInverse();
    m_viewProjectionInverse = CMatrix4<float>(m_viewProjectionInversed);
    m_viewProjectionDirty = false;
}

// Same view with the eye measured from m_refPos. An eye at x = 1000010 with the origin at 1000000
// enters as 10, which float holds exactly, while floats near a million are 0.0625 apart. Points
// multiplied by this matrix must have m_refPos subtracted as well.
void CCamera::UpdateRefView() const
{
    const CVec3<double> eye = m_eye - m_refPos;
    m_refViewd = MakeLookAt(eye, eye + m_direction, m_up);
    m_refView = CMatrix4<float>(m_refViewd);
}

void CCamera::UpdateRefFrustum() const
{
    m_refProjectiond = m_projectiond;
    m_refProjection = m_projection;
}

void CCamera::UpdateRefViewProjectMatrix() const
{
    // Formed from the current reference view and projection, whichever getters ran before.
    UpdateRefView();
    UpdateRefFrustum();
    m_refViewProjectiond = m_refViewd * m_refProjectiond;
    m_refViewProjection = CMatrix4<float>(m_refViewProjectiond);
    m_refViewProjectionInversed = m_refViewProjectiond.GetInverse();
    m_refViewProjectionInverse = CMatrix4<float>(m_refViewProjectionInversed);
}

// The mutex exists only on request, and a second call keeps the one already there. The getters and
// setters here do not take it, so threads sharing a camera have to put Lock and Unlock around
// their calls.
void CCamera::CreateLock()
{
    if (!m_lock)
        m_lock = std::make_unique<std::recursive_mutex>();
}

// No thread may hold the lock at this point, because destroying a locked mutex is undefined.
// Afterwards Lock and Unlock throw until CreateLock is called again.
void CCamera::DeleteLock()
{
    m_lock.reset();
}

// The mutex is recursive: one thread may lock several times, but needs one Unlock for each Lock.
void CCamera::Lock()
{
    if (!m_lock)
        KBE_THROW(L"The camera lock has not been created.");
    m_lock->lock();
}

void CCamera::Unlock()
{
    if (!m_lock)
        KBE_THROW(L"The camera lock has not been created.");
    m_lock->unlock();
}

// Single gate for view changes that leave the projection alone. An identical view returns without
// raising flags or notifying, which also ends chains where an observer writes the same view back.
void CCamera::StoreView(const CVec3<double>& eye, const CVec3<double>& direction, const CVec3<double>& up)
{
    if (eye == m_eye && direction == m_direction && up == m_up)
        return;
    m_eye = eye;
    m_direction = direction;
    m_up = up;
    ApplyChange(true, false, true);
}

// Takes the eye, direction and up from the inverse of a freshly built view matrix, so the stored
// axes come out perpendicular and of unit length. It raises no flags; the caller must follow with
// ApplyChange.
void CCamera::ReadBackLookAt(const CVec3<double>& eye, const CVec3<double>& forward, const CVec3<double>& up)
{
    const CMatrix4<double> inverse = MakeLookAt(eye, eye + forward, up).GetInverse();
    m_eye = inverse.GetTranslation();
    GetOrientation(inverse, m_direction, m_up);
}

// In the inverse view matrix the rows are the camera axes in world space: elements 4 to 6 are up,
// and 8 to 10 point backwards, hence the minus sign.
void CCamera::GetOrientation(const CMatrix4<double>& inverseView, CVec3<double>& direction, CVec3<double>& up)
{
    direction = -CVec3<double>(inverseView[8], inverseView[9], inverseView[10]);
    up = CVec3<double>(inverseView[4], inverseView[5], inverseView[6]);
}

// Angles are in radians with z up: yaw turns from x towards y and pitch rises towards z. Side is
// built from yaw alone and stays horizontal, so up is still defined when looking straight up or
// down. Yaw 0 and pitch 0 give forward x, side y and up z.
void CCamera::GetDirections(double yaw, double pitch, CVec3<double>& forward, CVec3<double>& side, CVec3<double>& up)
{
    forward =
        CVec3<double>(std::cos(yaw) * std::cos(pitch), std::sin(yaw) * std::cos(pitch), std::sin(pitch)).Normalized();
    side = CVec3<double>(std::cos(yaw + std::numbers::pi / 2), std::sin(yaw + std::numbers::pi / 2), 0.0).Normalized();
    up = forward.Cross(side).Normalized();
}

// The given up is only a hint: it is replaced by the perpendicular up nearest to it. Looking along
// x with up z gives side y and up z.
void CCamera::LookAt(const CVec3<float>& eye, const CVec3<float>& target, const CVec3<float>& up)
{
    if (!IsFinite(eye) || !IsFinite(target) || !IsFinite(up))
        return;
    const CVec3<double> direction = CVec3<double>(target - eye).Normalized();
    const CVec3<double> side = CVec3<double>(up).Normalized().Cross(direction).Normalized();
    StoreView(CVec3<double>(eye), direction, direction.Cross(side).Normalized());
}

void CCamera::SetPosition(const CVec3<float>& eye)
{
    SetPositiond(CVec3<double>(eye));
}

void CCamera::SetPositiond(const CVec3<double>& eye)
{
    if (IsFinite(eye))
        StoreView(eye, m_direction, m_up);
}

// Stored as given, without being scaled to unit length or made perpendicular to up; MakeLookAt
// does both when the matrix is built.
void CCamera::SetDirection(const CVec3<float>& direction)
{
    if (IsDirection(direction))
        StoreView(m_eye, CVec3<double>(direction), m_up);
}

void CCamera::SetUpDirection(const CVec3<float>& up, bool orthogonalise)
{
    if (!IsDirection(up))
        return;
    CVec3<double> result(up);
    // Removes the part of up that lies along the line of sight. With direction (1, 0, 0), an up of
    // (1, 0, 1) becomes (0, 0, 1). If the candidate all but vanishes, as it can when up is
    // parallel to the direction, the given up is kept.
    if (orthogonalise) {
        const CVec3<double> side = result.Normalized().Cross(m_direction).Normalized();
        const CVec3<double> candidate = m_direction.Cross(side);
        const auto tiny = [](double v) { return std::fabs(v) < DBL_EPSILON; };
        if (!tiny(candidate.x) || !tiny(candidate.y) || !tiny(candidate.z))
            result = candidate;
    }
    StoreView(m_eye, m_direction, result.Normalized());
}

// The offset is in camera axes, so (0, 0, -1) steps forward by one. The inverse view turns it into
// world axes.
void CCamera::Move(const CVec3<float>& offset)
{
    MoveInWorldImpl(GetViewMatrix4d().GetInverse().TransformVector(CVec3<double>(offset)));
}

void CCamera::MoveInWorld(const CVec3<float>& offset)
{
    MoveInWorldImpl(CVec3<double>(offset));
}

void CCamera::MoveInWorldImpl(const CVec3<double>& offset)
{
    if (!IsFinite(offset) || offset == CVec3<double>())
        return;
    StoreView(m_eye + offset, m_direction, m_up);
}

// Both axis and point are given in camera space. The axis is transformed as a vector, without the
// eye's translation, and the point as a position.
void CCamera::Rotate(float angle, const CVec3<float>& axis, const CVec3<float>& point)
{
    const CMatrix4<double> toWorld = GetViewMatrix4d().GetInverse();
    RotateInWorldImpl(angle, toWorld.TransformVector(CVec3<double>(axis)),
                      toWorld.TransformPoint(CVec3<double>(point)));
}

void CCamera::RotateInWorld(float angle, const CVec3<float>& axis, const CVec3<float>& point)
{
    RotateInWorldImpl(angle, CVec3<double>(axis), CVec3<double>(point));
}

// Mixed form: the axis is in camera space, but the point is already in world space.
void CCamera::RotateInWorldBase(float angle, const CVec3<float>& axis, const CVec3<float>& point)
{
    RotateInWorldImpl(angle, GetViewMatrix4d().GetInverse().TransformVector(CVec3<double>(axis)), CVec3<double>(point));
}

// The angle is in degrees here, unlike the radians of the pivot methods. Eye, direction and up
// turn together, which keeps the angles between them; the eye is moved as a point, the other two
// as vectors.
void CCamera::RotateInWorldImpl(double angle, const CVec3<double>& axis, const CVec3<double>& point)
{
    if (!std::isfinite(angle) || !IsFinite(axis) || !IsFinite(point) || angle == 0.0)
        return;
    const CMatrix4<double> rotation = CMatrix4<double>::MakeRotationAboutAxis(angle * c_degreesToRadians, point, axis);
    StoreView(rotation.TransformPoint(m_eye), rotation.TransformVector(m_direction), rotation.TransformVector(m_up));
}

float CCamera::GetPitchAngle() const
{
    // The stored direction need not have unit length; the vertical test needs one.
    const CVec3<double> d = m_direction.Normalized();
    if (d.z < -double(c_verticalCosine))
        return -c_halfPi;
    if (d.z > double(c_verticalCosine))
        return c_halfPi;
    return float(std::atan(d.z / std::sqrt(d.x * d.x + d.y * d.y)));
}

// Near the vertical the heading is read from up instead. Looking up, the up vector points away
// from the heading, hence the minus signs; looking down, it points along it. This matches
// GetDirections, where yaw 0 at pitch 90 degrees gives up (-1, 0, 0).
float CCamera::GetYawAngle() const
{
    const CVec3<double> d = m_direction.Normalized();
    if (d.z > double(c_verticalCosine))
        return float(std::atan2(-m_up.y, -m_up.x));
    if (d.z < -double(c_verticalCosine))
        return float(std::atan2(m_up.y, m_up.x));
    return float(std::atan2(d.y, d.x));
}

void CCamera::PivotAroundPoint(float yawDelta, float pitchDelta, const CVec3<float>& pivot)
{
    // A delta that is not a number would spread into every part of the view.
    if (!std::isfinite(yawDelta) || !std::isfinite(pitchDelta) || !IsFinite(pivot))
        return;
    if (std::fabs(yawDelta) < FLT_EPSILON && std::fabs(pitchDelta) < FLT_EPSILON)
        return;
    const double yaw = GetYawAngle();
    const double pitch = GetPitchAngle();
    const CVec3<double> centre(pivot);
    const CVec3<double> offset = m_eye - centre;

    CVec3<double> forward, side, up;
    GetDirections(yaw, pitch, forward, side, up);
    // The eye's offset is expressed in the old axes and rebuilt with the new ones, so the distance
    // and the pivot's place in the view are kept. With the pivot at the origin and the eye at
    // (-10, 0, 0) looking along x, a is -10; a quarter turn of yaw makes forward y and puts the
    // eye at (0, -10, 0).
    const double a = forward.Dot(offset), b = side.Dot(offset), c = up.Dot(offset);
    // The clamp stops the pitch at the vertical, so the view cannot tip over backwards. Because up
    // is rebuilt from yaw and pitch, any roll the camera had is lost.
    GetDirections(yaw + yawDelta, std::clamp(pitch + pitchDelta, -std::numbers::pi / 2, std::numbers::pi / 2), forward,
                  side, up);
    // Looking along the unit forward rather than toward a point at the pivot's distance
    // keeps the orientation defined when the eye stands on the pivot.
    ReadBackLookAt(centre + forward * a + side * b + up * c, forward, up);
    ApplyChange(true, true, true);
}

void CCamera::PivotAroundSelf(float yawDelta, float pitchDelta)
{
    if (!std::isfinite(yawDelta) || !std::isfinite(pitchDelta))
        return;
    if (std::fabs(yawDelta) < FLT_EPSILON && std::fabs(pitchDelta) < FLT_EPSILON) {
        CLogManager& log = CSingleton<CLogManager>::GetInstance();
        for (const auto& [name, delta] :
             {std::pair{L"yawAngleDelta: ", yawDelta}, {L"pitchAngleDelta: ", pitchDelta}}) {
            // The classic locale keeps a point as decimal separator, whatever the global locale
            // is.
            std::wostringstream message;
            message.imbue(std::locale::classic());
            message << name << std::fixed << std::setprecision(6) << delta;
            log.Log(message.str(), LL_FAILED_OPERATION);
        }
        return;
    }
    // The deltas are scaled by the field of view, so a zoomed-in camera turns more slowly: a delta
    // of 0.1 at 0.8 radians turns by 0.08.
    const float fieldOfView = FieldOfView();
    CVec3<double> forward, side, up;
    GetDirections(double(GetYawAngle()) + double(yawDelta * fieldOfView),
                  std::clamp(double(GetPitchAngle()) + double(pitchDelta * fieldOfView), -std::numbers::pi / 2,
                             std::numbers::pi / 2),
                  forward, side, up);
    ReadBackLookAt(m_eye, forward, up);
    ApplyChange(true, true, true);
}

void CCamera::ZoomToPoint(const CVec3<float>& point, float factor, bool keepHeight)
{
    if (!IsFinite(point) || !std::isfinite(factor))
        return;
    // Scales the distance to the point by factor: 1 changes nothing, and 0.5 brings an eye at (0,
    // 0, 10) to (0, 0, 5) when zooming to the origin.
    CVec3<double> eye = CVec3<double>(point) * (1.0 - double(factor)) + m_eye * double(factor);
    if (keepHeight)
        eye.z = m_eye.z;
    if (!IsFinite(eye))
        return;
    m_eye = eye;
    // Moving the eye does not change sizes in an orthographic view, so the window height is scaled
    // by the same factor. A factor that would make the height zero or negative leaves it as it
    // was.
    if (m_type == CT_ORTHOGRAPHIC && IsPositiveSize(float(m_orthoHeight * factor)))
        m_orthoHeight = m_orthoHeight * factor;
    ApplyChange(true, true, true);
}

// Puts the eye at the origin, looking along negative z with y up. The projection is not touched.
void CCamera::ResetMatrices()
{
    StoreView(CVec3<double>(), CVec3<double>(0.0, 0.0, -1.0), CVec3<double>(0.0, 1.0, 0.0));
}

// Created on first use and kept alive by m_animable; the animable itself refers back through a
// plain pointer, which the destructor clears.
CCameraAnimable* CCamera::GetAnimable()
{
    if (!m_animable)
        m_animable = new CCameraAnimable(this);
    return m_animable.get();
}

void CCamera::SetAnimable(CCameraAnimable* animable)
{
    if (animable == m_animable.get())
        return;
    // Holds a reference to the old animable, which might otherwise be destroyed by the assignment
    // before its link to this camera is cut.
    const CRefPtr<CCameraAnimable> previous = m_animable;
    m_animable = animable;
    if (animable)
        animable->m_camera = this;
    // The link is cleared only if it still names this camera, so one that has since been attached
    // elsewhere keeps its new link.
    if (previous && previous->m_camera == this)
        previous->m_camera = nullptr;
}

void CCamera::SetAutoTracking(bool tracking, EnAutoDirectionMode mode)
{
    GetAnimable()->SetAutoTracking(tracking, mode);
}

void CCamera::SetFacingTarget(const CVec3<float>& target)
{
    GetAnimable()->SetFacingTarget(target);
}

void CCamera::SetFacingTarget(CSceneNode* node)
{
    GetAnimable()->SetFacingTarget(node);
}

} // namespace kbe
