#pragma once

#include <Brannick/BrannickExport.h>

#include <Orvell/CReferenced.h>
#include <Orvell/GSubject.h>

#include <Quillon/CMatrix4.h>
#include <Quillon/CVec3.h>

#include <cstdint>
#include <memory>
#include <mutex>

namespace kbe {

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
/// Changes are announced synchronously to the observers with event 0 and their kind as data
/// (1 view, 2 projection, 3 both; read it with EventFlags), except where a setter says it is
/// silent. SetDirty sends event 1 with the camera as data.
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

    /// The change kind carried by the data pointer of event 0.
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
    /// Sets the changed flag and sends event 1.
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
    /// Releases the lock with the camera, and stops being the large-coordinate registry's
    /// current camera.
    ~CCamera() override;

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
};

} // namespace kbe
