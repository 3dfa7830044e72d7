/*
 * Lets an animation drive a camera through a plain back pointer that may be cleared at any moment.
 * SetTransform applies an animated transform, while the callback hands key frame data to
 * AutoDirection, which picks a viewing direction when auto tracking is on. Setting a camera
 * property notifies observers, so m_camera is checked again between steps.
 */
#include <Brannick/GCameraAnimable.h>

#include <Brannick/GKeyFrame.h>
#include <Brannick/GSceneNode.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace kbe {

CCameraAnimable::CCameraAnimable(CCamera* camera) : m_camera(camera)
{
    m_callback = new CCameraAnimableCallback;
}

// The copy takes the tracking settings and uses the same callback but has no camera, so two
// animables do not drive one camera. It does nothing to a camera until SetAnimable links it.
CCameraAnimable::CCameraAnimable(const CCameraAnimable& other)
    : CAnimable(other), m_camera(nullptr), m_autoTracking(other.m_autoTracking),
      m_autoDirectionMode(other.m_autoDirectionMode), m_facingTarget(other.m_facingTarget),
      m_facingTargetNode(other.m_facingTargetNode)
{
    m_callback = other.m_callback;
}

CCameraAnimable::~CCameraAnimable() = default;

void CCameraAnimable::SetAutoTracking(bool tracking, CCamera::EnAutoDirectionMode mode)
{
    m_autoTracking = tracking;
    m_autoDirectionMode = mode;
}

void CCameraAnimable::SetFacingTarget(CSceneNode* node)
{
    m_facingTargetNode = node;
}

void CCameraAnimable::SetTransform(const CMatrix4<float>& transform)
{
    if (!m_camera)
        return;
    CMatrix4<float> i = transform;
    i.Invert();
    // Each step announces a change, and an observer may let the camera go: the link is read
    // again before every step.
    m_camera->SetPosition(-CVec3<float>(i[12], i[13], i[14]));
    if (m_camera)
        m_camera->SetUpDirection(CVec3<float>(i[4], i[5], i[6]), true);
    // Under auto tracking the direction belongs to AutoDirection, and writing it here too would
    // make the two compete.
    if (m_camera && !m_autoTracking)
        m_camera->SetDirection(-CVec3<float>(i[8], i[9], i[10]));
}

void CCameraAnimable::NotifyChanged()
{
    if (m_camera)
        m_camera->Notify(CCamera::CE_ANIMATION_STEP, m_facingTargetNode.get());
}

// Directions start from the key frame's position, not the camera's. A target at (10, 0, 0) seen
// from (4, 0, 0) gives (6, 0, 0), scaled to unit length later.
void CCameraAnimable::AutoDirection(const CVec3<float>& position, const CVec3<float>& tangent)
{
    if (!m_camera || !m_autoTracking)
        return;
    CVec3<float> direction;
    switch (m_autoDirectionMode) {
    case CCamera::ADM_FACING_POINT:
        direction = m_facingTarget - position;
        break;
    case CCamera::ADM_FACING_NODE: {
        if (!m_facingTargetNode)
            return;
        const CMatrix4<float>* world = m_facingTargetNode->GetAbsoluteTransform(nullptr);
        // A node without an absolute transform counts as standing at the origin.
        direction = (world ? world->GetTranslation() : CVec3<float>()) - position;
        break;
    }
    case CCamera::ADM_PATH_TANGENT:
        if (tangent == CVec3<float>())
            return;
        direction = tangent;
        break;
    case CCamera::ADM_NONE:
    default:
        return;
    }
    ModifyCameraDirection(direction);
}

// The caller must have checked m_camera. A direction too short to normalise, such as a target at
// the camera's own position, leaves the view as it was.
void CCameraAnimable::ModifyCameraDirection(const CVec3<float>& direction)
{
    const CVec3<float> unit = direction.Normalized(FLT_EPSILON);
    if (unit == CVec3<float>())
        return;
    m_camera->SetDirection(unit);
    if (!m_camera)
        return;
    // Rounding can push the dot product just past 1, where acos returns NaN; the clamp prevents
    // that.
    const float angle = std::acos(std::clamp(unit.Dot(CVec3<float>(0.0f, 0.0f, 1.0f)), -1.0f, 1.0f));
    const bool vertical = angle < FLT_EPSILON || std::fabs(angle - 3.1415927f) < FLT_EPSILON;
    // Z cannot serve as up when looking along it, so x takes over. The new direction is already
    // stored, so up is made perpendicular to that one.
    m_camera->SetUpDirection(vertical ? CVec3<float>(1.0f, 0.0f, 0.0f) : CVec3<float>(0.0f, 0.0f, 1.0f), true);
}

// The casts are unchecked: this callback may only be attached to a CCameraAnimable whose key
// frames are CTransformKeyFrame.
void CCameraAnimableCallback::operator()(CAnimable* animable, CKeyFrame* keyFrame)
{
    const auto* frame = static_cast<const CTransformKeyFrame*>(keyFrame);
    static_cast<CCameraAnimable*>(animable)->AutoDirection(frame->GetTranslate(), frame->GetTangent());
}

} // namespace kbe
