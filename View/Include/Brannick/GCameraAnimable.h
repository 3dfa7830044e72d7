#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GAnimable.h>
#include <Brannick/GCamera.h>

#include <Orvell/CRefPtr.h>

#include <Quillon/CMatrix4.h>
#include <Quillon/CVec3.h>

namespace kbe {

class CSceneNode;

/// The face through which animation tracks drive a camera: each step places the camera from
/// the track's transform and, with auto tracking, turns it toward a point, a node or along
/// the path.
///
/// Held by reference by the camera that made or took it (CCamera::GetAnimable and
/// SetAnimable) and by the tracks that drive it. The link back to the camera is a plain
/// pointer that the camera clears when it lets the animable go or dies, so a track may
/// outlive its camera: every operation then does nothing. Frame thread only.
class BRANNICK_API CCameraAnimable : public CAnimable
{
public:
    /// Linked to the camera, which must keep it (the camera's GetAnimable does).
    explicit CCameraAnimable(CCamera* camera);
    /// Copies the settings and shares the callback and the facing target node; the copy is
    /// linked to no camera until one takes it with CCamera::SetAnimable.
    CCameraAnimable(const CCameraAnimable& other);
    CCameraAnimable& operator=(const CCameraAnimable&) = delete;

    /// The camera driven; null once it let the animable go.
    CCamera* GetCamera() const { return m_camera; }

    /// Places the camera from the inverse of the transform (a singular one is used as it
    /// is): eye, up direction and, unless auto tracking, direction.
    void SetTransform(const CMatrix4<float>& transform) override;
    /// The camera announces an animation step with the facing target node as data.
    void NotifyChanged() override;
    /// Turns the camera by the auto direction mode, for a key frame at the position with the
    /// path tangent; nothing while auto tracking is off.
    void AutoDirection(const CVec3<float>& position, const CVec3<float>& tangent);

    bool GetAutoTracking() const { return m_autoTracking; }
    CCamera::EnAutoDirectionMode GetAutoDirectionMode() const { return m_autoDirectionMode; }
    void SetAutoTracking(bool tracking, CCamera::EnAutoDirectionMode mode);
    const CVec3<float>& GetFacingTarget() const { return m_facingTarget; }
    void SetFacingTarget(const CVec3<float>& target) { m_facingTarget = target; }
    CSceneNode* GetFacingTargetNode() const { return m_facingTargetNode.get(); }
    void SetFacingTarget(CSceneNode* node);

protected:
    ~CCameraAnimable() override;

    /// Looks along the direction (shorter than FLT_EPSILON: nothing) with +Z up, or +X up
    /// when the direction is vertical.
    void ModifyCameraDirection(const CVec3<float>& direction);

private:
    friend class CCamera;

    CCamera* m_camera;
    bool m_autoTracking = false;
    CCamera::EnAutoDirectionMode m_autoDirectionMode = CCamera::ADM_NONE;
    CVec3<float> m_facingTarget;
    CRefPtr<CSceneNode> m_facingTargetNode;
};

/// Hands every key frame a node track applies to the camera animable's AutoDirection. It
/// reaches the camera only through the animable it is called with, whose link the camera
/// keeps valid. Reference counted; held by the animable.
class BRANNICK_API CCameraAnimableCallback : public CAnimableCallback
{
public:
    CCameraAnimableCallback() = default;
    CCameraAnimableCallback(const CCameraAnimableCallback&) = default;

    /// The animable must be a CCameraAnimable and the key frame a CTransformKeyFrame.
    void operator()(CAnimable* animable, CKeyFrame* keyFrame) override;
};

} // namespace kbe
