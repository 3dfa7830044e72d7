#pragma once

#include <Brannick/BrannickExport.h>

#include <Orvell/CRefPtr.h>
#include <Orvell/CReferenced.h>
#include <Orvell/GSubject.h>

#include <Quillon/CMatrix4.h>
#include <Quillon/CVec3.h>

#include <cstdint>
#include <memory>
#include <mutex>

namespace kbe {

class CCameraAnimable;
class CSceneNode;

/// The view of a scene: an eye with a direction and an up direction, a perspective or
/// orthographic projection, and the float and double matrices derived from them, brought up
/// to date lazily when asked for. World axes: +Z is up; a new camera stands at the origin and
/// looks along +Y.
///
/// The double values are the master copies; float getters and matrices are their
/// conversions, and float setters convert to double before comparing and storing. Matrices
/// follow the math library's row-vector order: the view-projection is `view * projection`.
///
/// For large world coordinates the camera keeps a reference origin and matrices relative to
/// it: while the large-coordinate fix is on, every change moves the origin to the eye once
/// the eye is farther than CLargeCoordsGlobalManager::GetUpdateRefCameraLen() from it.
///
/// Changes are announced synchronously to the observers with CE_CHANGED and their kind as data
/// (1 view, 2 projection, 3 both; read it with EventFlags), except where a setter says it is
/// silent. SetDirty sends CE_DIRTY with the camera as data.
///
/// Reference counted (held through CRefPtr; dies through its last Unref). Belongs to the
/// frame thread; a host that uses a camera from another thread takes its lock (CreateLock,
/// Lock, Unlock, DeleteLock), which the engine itself never takes.
class BRANNICK_API CCamera : public GSubject, public CReferenced
{
public:
    enum EnCameraType : std::int32_t
    {
        CT_PERSPECTIVE = 0,
        CT_ORTHOGRAPHIC = 1
    };

    /// How the other projection's parameters follow a switch of the projection type.
    enum EnCameraSyncMethod : std::int32_t
    {
        /// The eye stays; the field of view or the orthographic height is matched at the middle
        /// distance between near and far.
        CSM_KEEP_EYE = 0,
        /// The eye moves so that the picture at the middle distance keeps its size.
        CSM_MOVE_EYE = 1,
        /// Nothing is matched; the projection is rebuilt from its own parameters.
        CSM_NONE = 2
    };

    /// Event codes of the camera's notifications.
    enum EnCameraEvent : unsigned int
    {
        CE_CHANGED = 0,
        CE_DIRTY = 1,
        /// Sent for the camera by its animable after an animation step.
        CE_ANIMATION_STEP = 2
    };

    /// How the camera's animable turns the camera while an animation track moves it.
    enum EnAutoDirectionMode : std::int32_t
    {
        ADM_NONE = 0,
        /// Toward the facing target point.
        ADM_FACING_POINT = 1,
        /// Toward the origin of the facing target node.
        ADM_FACING_NODE = 2,
        /// Along the path tangent of the animation's key frame.
        ADM_PATH_TANGENT = 3
    };

    /// The change kind carried by the data pointer of CE_CHANGED.
    static int EventFlags(void* data) { return static_cast<int>(reinterpret_cast<std::intptr_t>(data)); }

    CCamera();
    /// A camera without observers holding the other's copied part (see CopyData) and the
    /// defaults elsewhere.
    CCamera(const CCamera& other);
    /// The same; the pointer must not be null.
    explicit CCamera(CCamera* other);
    /// Copies the copied part only: observers, changed flag, fixed near and far, near/far
    /// fixed flag and lock stay the target's.
    CCamera& operator=(const CCamera& other);
    /// A new camera with the copied part of this one, unreferenced: the caller owns it.
    CCamera* Clone() const;

    EnCameraType Type() const { return m_type; }
    bool IsOrtho() const { return m_type == CT_ORTHOGRAPHIC; }
    /// Stores a different type and matches the other parameters by the method.
    void SetType(EnCameraType type, EnCameraSyncMethod method);
    /// SetType with orthographic for true and perspective for false.
    void SetOrtho(bool ortho, EnCameraSyncMethod method);

    const CVec3<double>& Positiond() const { return m_eye; }
    CVec3<float> Position() const { return CVec3<float>(m_eye); }
    CVec3<float> Direction() const { return CVec3<float>(m_direction); }
    CVec3<float> UpDirection() const { return CVec3<float>(m_up); }
    float AspectRatio() const { return float(m_aspect); }
    float Near() const { return float(m_near); }
    float Far() const { return float(m_far); }
    /// Radians; spans the vertical extent of a wide view and the horizontal one of a tall view.
    float FieldOfView() const { return float(m_fieldOfView); }
    /// World units; spans like the field of view.
    float GetOrthoWindowHeight() const { return float(m_orthoHeight); }
    float GetOrthoWindowWidth() const { return float(m_orthoHeight * m_aspect); }

    // Projection parameters. Refused input (not finite; aspect, angle and sizes below
    // FLT_EPSILON) and values equal to the stored ones change nothing and announce nothing.
    void SetAspectRatio(float aspect);
    void SetNear(float nearDist);
    void SetFar(float farDist);
    void SetFieldOfView(float radians);
    void SetOrthoWindowHeight(float height);
    /// The height that gives this width at the current aspect.
    void SetOrthoWindowWidth(float width);
    /// Stores whichever of the two differs. With notify the change is announced; without, the
    /// values are taken silently (no changed flag, no event), and the projection still follows
    /// them on its next request.
    void SetNearFarDist(float nearDist, float farDist, bool notify);

    // Navigation. Every change ends with the change protocol and CE_CHANGED (view 1; pivots and
    // zooms 3). Refused input (see each) and results equal to the stored state change and
    // announce nothing, except that pivots and zooms always announce once past their refusal.

    /// Eye, direction toward the target and the up direction orthogonalised against it;
    /// refused when a component is not finite. An up along the line of sight gives a zero up.
    void LookAt(const CVec3<float>& eye, const CVec3<float>& target, const CVec3<float>& up);
    /// Refused when a component is not finite.
    void SetPosition(const CVec3<float>& eye);
    void SetPositiond(const CVec3<double>& eye);
    /// Stored as given, not normalised; refused when not finite or every component is below
    /// FLT_EPSILON in magnitude.
    void SetDirection(const CVec3<float>& direction);
    /// Normalised; with orthogonalise, made perpendicular to the direction unless it lies
    /// along it, in which case the given up is kept. Refused as SetDirection.
    void SetUpDirection(const CVec3<float>& up, bool orthogonalise);
    /// By an offset in camera coordinates (x right, y up, −z along the line of sight).
    void Move(const CVec3<float>& offset);
    /// By an offset in world coordinates.
    void MoveInWorld(const CVec3<float>& offset);
    /// Degrees about the line through the point along the axis (right-handed), both in
    /// camera coordinates.
    void Rotate(float angle, const CVec3<float>& axis, const CVec3<float>& point);
    /// The same with axis and point in world coordinates.
    void RotateInWorld(float angle, const CVec3<float>& axis, const CVec3<float>& point);
    /// The same with the axis in camera coordinates and the point in world coordinates.
    void RotateInWorldBase(float angle, const CVec3<float>& axis, const CVec3<float>& point);
    /// Orbits the pivot by yaw and pitch deltas (radians), keeping the eye's offset from the
    /// pivot in the camera's yaw/pitch frame; the pitch stays within ±π/2 and the roll goes.
    void PivotAroundPoint(float yawDelta, float pitchDelta, const CVec3<float>& pivot);
    /// Turns on the spot by deltas scaled by the field of view; both below FLT_EPSILON logs
    /// them and changes nothing.
    void PivotAroundSelf(float yawDelta, float pitchDelta);
    /// Moves the eye toward the point to factor × its distance (keeping its height when
    /// asked); an orthographic height is multiplied by the factor too. Refused when the
    /// point or factor is not finite or the new eye would not be; an orthographic height
    /// that would not be a positive size stays.
    void ZoomToPoint(const CVec3<float>& point, float factor, bool keepHeight);
    /// The identity view: eye at the origin, up +Y, looking along −Z.
    void ResetMatrices();

    /// Radians about +Z from +X of the line of sight; taken from the up direction when the
    /// camera looks (almost) straight up or down.
    float GetYawAngle() const;
    /// Radians above the horizontal, ±π/2 when (almost) vertical.
    float GetPitchAngle() const;

    /// The camera's animable, made on first use and kept with the camera. It drives this
    /// camera while the camera holds it and does nothing once the camera is gone.
    CCameraAnimable* GetAnimable();
    /// Keeps another animable (null: none) and links it to this camera; the one kept before
    /// is unlinked and released.
    void SetAnimable(CCameraAnimable* animable);
    /// Each sets the animable's field (making the animable when there is none); none changes
    /// the camera or announces anything by itself.
    void SetAutoTracking(bool tracking, EnAutoDirectionMode mode);
    void SetFacingTarget(const CVec3<float>& target);
    void SetFacingTarget(CSceneNode* node);

    /// Near and far that the scene pass's fitting uses while the near/far fixed flag is set;
    /// the camera itself never reads them.
    void SetNearFarConst(float nearDist, float farDist);
    double GetFixedNear() const { return m_fixedNear; }
    double GetFixedFar() const { return m_fixedFar; }
    void SetFixedNearFar(bool fixed) { m_nearFarFixed = fixed; }
    bool GetNearFarFixed() const { return m_nearFarFixed; }

    // Matrices, each brought up to date first. The references stay valid as long as the camera
    // and are overwritten by later updates.
    const CMatrix4<float>& GetViewMatrix() const;
    const CMatrix4<double>& GetViewMatrix4d() const;
    const CMatrix4<float>& GetProjectionMatrix() const;
    const CMatrix4<double>& GetProjectionMatrix4d() const;
    /// `view * projection`: world to clip space.
    const CMatrix4<float>& GetViewProjectionMatrix() const;
    const CMatrix4<double>& GetViewProjectionMatrix4d() const;
    const CMatrix4<float>& GetViewProjectionInverseMatrix() const;
    const CMatrix4<double>& GetViewProjectionInverseMatrix4d() const;
    /// The view of positions relative to the reference origin; recomputed on every request.
    const CMatrix4<float>& GetRefViewMatrix() const;
    const CMatrix4<double>& GetRefViewMatrix4d() const;
    const CMatrix4<float>& GetRefProjectionMatrix() const;
    const CMatrix4<double>& GetRefProjectionMatrix4d() const;
    /// `reference view * reference projection`; recomputed on every request.
    const CMatrix4<float>& GetRefViewProjectionMatrix() const;
    const CMatrix4<double>& GetRefViewProjectionMatrix4d() const;
    const CMatrix4<float>& GetRefViewProjectionInverseMatrix() const;
    const CMatrix4<double>& GetRefViewProjectionInverseMatrix4d() const;

    /// Takes the projection as given, in both precisions, until a projection parameter
    /// changes; the view-projection follows at once. Neither the changed flag nor an event.
    void SetProjectionMatrix(const CMatrix4<float>& projection);
    void SetProjectionMatrix(const CMatrix4<double>& projection);

    const CVec3<double>& GetRefPos() const { return m_refPos; }
    /// Stores the reference origin and nothing else.
    void SetRefPos(const CVec3<double>& refPos) { m_refPos = refPos; }

    void GetAllParamsf(EnCameraType& type, CVec3<float>& eye, CVec3<float>& direction, CVec3<float>& up, float& aspect,
                       float& nearDist, float& farDist, float& fieldOfView, float& orthoHeight) const;
    void GetAllParamsd(EnCameraType& type, CVec3<double>& eye, CVec3<double>& direction, CVec3<double>& up,
                       double& aspect, double& nearDist, double& farDist, double& fieldOfView,
                       double& orthoHeight) const;
    /// Store all nine values unchecked, without marking or announcing anything: follow with
    /// Invalidate.
    void SetAllParamsf(EnCameraType type, CVec3<float> eye, CVec3<float> direction, CVec3<float> up, float aspect,
                       float nearDist, float farDist, float fieldOfView, float orthoHeight);
    void SetAllParamsd(EnCameraType type, CVec3<double> eye, CVec3<double> direction, CVec3<double> up, double aspect,
                       double nearDist, double farDist, double fieldOfView, double orthoHeight);
    /// Treats the named parts as changed; announces only with notify.
    void Invalidate(bool view, bool projection, bool notify);

    /// Whether the camera changed since ClearDirty.
    bool IsDirty() const { return m_changed; }
    void ClearDirty() { m_changed = false; }
    /// Sets the changed flag and sends CE_DIRTY.
    void SetDirty();

    /// Creates the host lock (once; a second call keeps the first lock).
    void CreateLock();
    /// Destroys the host lock; it must not be held.
    void DeleteLock();
    /// Takes the host lock; the holding thread may take it again. Throws CErrorException
    /// without a lock.
    void Lock();
    /// Releases one Lock. Throws CErrorException without a lock.
    void Unlock();

protected:
    /// Releases the lock and the animable (unlinked first, so that animation tracks still
    /// holding it leave the camera alone), and stops being the large-coordinate registry's
    /// current camera.
    ~CCamera() override;

    /// Adds a finite, non-zero world offset to the eye.
    void MoveInWorldImpl(const CVec3<double>& offset);
    /// Degrees about the line through the point along the axis, all in world coordinates;
    /// refused when a value is not finite or the angle is exactly 0.
    void RotateInWorldImpl(double angle, const CVec3<double>& axis, const CVec3<double>& point);
    /// The unit forward, side (to the left) and up directions of a yaw and pitch.
    static void GetDirections(double yaw, double pitch, CVec3<double>& forward, CVec3<double>& side, CVec3<double>& up);
    /// Direction and up direction of an inverse view matrix.
    static void GetOrientation(const CMatrix4<double>& inverseView, CVec3<double>& direction, CVec3<double>& up);

    /// Copies type, eye, direction, up, the projection parameters, every matrix with its
    /// dirty flags, and the reference origin.
    static void CopyData(CCamera* to, const CCamera* from);

    void SyncCameraProps(EnCameraSyncMethod method);

    /// Event 0 with the flags as data.
    void NotifyChanged(int flags);
    void NotifyChanged(bool view, bool projection);

    void UpdateView() const;
    void UpdateFrustum() const;
    void UpdateViewProjectMatrix() const;
    void UpdateRefView() const;
    void UpdateRefFrustum() const;
    void UpdateRefViewProjectMatrix() const;

private:
    /// The right-handed look-at matrix from eye toward target; a vector shorter than
    /// DBL_EPSILON normalises to zero.
    static CMatrix4<double> MakeLookAt(const CVec3<double>& eye, const CVec3<double>& target, const CVec3<double>& up);

    /// The end of every change: marks the matrices, applies the reference-origin rule, sets
    /// the changed flag and, with notify, announces what changed.
    void ApplyChange(bool view, bool projection, bool notify);
    /// Stores the changed ones of eye, direction and up and applies a view change; nothing
    /// when all three are equal.
    void StoreView(const CVec3<double>& eye, const CVec3<double>& direction, const CVec3<double>& up);
    /// Takes eye, direction and up from the inverse of the look-at matrix from the eye along
    /// the forward direction.
    void ReadBackLookAt(const CVec3<double>& eye, const CVec3<double>& forward, const CVec3<double>& up);
    /// Stores a projection parameter that differs from the stored one and applies the change.
    void SetProjectionParameter(double& field, double value);

    EnCameraType m_type = CT_PERSPECTIVE;
    CVec3<double> m_eye;
    CVec3<double> m_direction{0.0, 1.0, 0.0};
    CVec3<double> m_up{0.0, 0.0, 1.0};
    double m_aspect = 1.333333;
    double m_near = 1.0;
    double m_far = 10000.0;
    double m_fieldOfView = 0.5235987755982988;
    double m_orthoHeight = 1000.0;
    double m_fixedNear = 1.0;
    double m_fixedFar = 10000.0;

    // The matrix caches are brought up to date by the const getters.
    mutable CMatrix4<float> m_view;
    mutable CMatrix4<float> m_projection;
    mutable CMatrix4<double> m_viewd;
    mutable CMatrix4<double> m_projectiond;
    CVec3<double> m_refPos;
    mutable CMatrix4<float> m_refView;
    mutable CMatrix4<float> m_refProjection;
    mutable CMatrix4<double> m_refViewd;
    mutable CMatrix4<double> m_refProjectiond;
    mutable CMatrix4<float> m_refViewProjection;
    mutable CMatrix4<float> m_refViewProjectionInverse;
    mutable CMatrix4<double> m_refViewProjectiond;
    mutable CMatrix4<double> m_refViewProjectionInversed;
    mutable CMatrix4<float> m_viewProjection;
    mutable CMatrix4<float> m_viewProjectionInverse;
    mutable CMatrix4<double> m_viewProjectiond;
    mutable CMatrix4<double> m_viewProjectionInversed;
    mutable bool m_projectionDirty = true;
    mutable bool m_viewDirty = true;
    mutable bool m_viewProjectionDirty = true;

    bool m_changed = true;
    bool m_nearFarFixed = false;
    std::unique_ptr<std::recursive_mutex> m_lock;
    CRefPtr<CCameraAnimable> m_animable;
};

} // namespace kbe
