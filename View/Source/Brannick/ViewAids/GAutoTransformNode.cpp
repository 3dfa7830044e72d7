/*
 * Keeps a subtree at a steady size in pixels and, by mode, turned to the screen or the eye.
 * CAutoAnimable::Update does the work: it composes the local and parent matrices, measures the
 * pixel size at the resulting position and stores an absolute matrix that later calls read back.
 * Setters just store a setting and mark the node dirty, so their effect shows after the next
 * Update. SetScene registers the node with its scene for precomputed transforms. The reference
 * node mirrors a source's children and settings and then follows the source's events.
 */
#include <Brannick/GAutoTransformNode.h>

#include "Scene/GRefSourceEvents.h"

#include <Brannick/GCamera.h>
#include <Brannick/GCameraHelper.h>
#include <Brannick/GCullVisitor.h>
#include <Brannick/GFrustum.h>
#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GLargeCoordsGlobalManager.h>
#include <Brannick/GRefChildVisitors.h>
#include <Brannick/GRefNode.h>
#include <Brannick/GScene.h>

#include <Orvell/CSingleton.h>

#include <cmath>

namespace kbe {

namespace {

using CMatrix4f = CMatrix4<float>;

// Matrices here take row vectors: rows 0 to 2 hold the axes, and in a product the left factor acts
// first.
CVec3<float> Row(const CMatrix4f& m, int row)
{
    return {m.m[row * 4], m.m[row * 4 + 1], m.m[row * 4 + 2]};
}

void SetRow(CMatrix4f& m, int row, const CVec3<float>& v)
{
    m.m[row * 4] = v.x;
    m.m[row * 4 + 1] = v.y;
    m.m[row * 4 + 2] = v.z;
}

bool IsFinite(const CVec3<float>& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

/// The rotation of the inverse of a right-handed look-at from the eye to the target: rows x,
/// y and z = −f. Degenerate inputs (target at the eye, up along the view line) turn nothing.
CMatrix4f FaceEyeRotation(const CVec3<float>& eye, const CVec3<float>& target, const CVec3<float>& up)
{
    CMatrix4f rotation;
    const CVec3<float> forward = (target - eye).Normalized();
    const CVec3<float> x = forward.Cross(up).Normalized();
    const CVec3<float> y = x.Cross(forward).Normalized();
    // A zero-length direction may normalize to zero or to a non-finite value, so both are tested.
    // A zero forward also makes x zero, which the length test on x catches.
    if (!IsFinite(forward) || !IsFinite(x) || !IsFinite(y) || x.Dot(x) == 0.0f || y.Dot(y) == 0.0f)
        return rotation;
    // With the eye at (0, 0, 10), the target at the origin and up (0, 1, 0), forward is (0, 0,
    // -1), x is (1, 0, 0) and y is (0, 1, 0): local +z points back at the eye.
    SetRow(rotation, 0, x);
    SetRow(rotation, 1, y);
    SetRow(rotation, 2, -forward);
    return rotation;
}

CMatrix4f RotationPart(const CMatrix4f& m)
{
    CMatrix4f rotation;
    for (int row = 0; row < 3; ++row)
        SetRow(rotation, row, Row(m, row));
    return rotation;
}

} // namespace

// ---- CAutoAnimable --------------------------------------------------------------------------

CAutoTransformNode::CAutoAnimable::CAutoAnimable(CAutoTransformNode* owner) : CViewPlacedAnimable(owner)
{ }

void CAutoTransformNode::CAutoAnimable::Sync(CAnimable* other)
{
    CNodeAnimable::Sync(other);
    // A source of another kind, or null, fails the cast and leaves the auto settings as they are.
    if (const auto* source = dynamic_cast<const CAutoAnimable*>(other); source && source != this)
        static_cast<CAutoSettings&>(*this) = *source;
}

const CMatrix4<float>* CAutoTransformNode::CAutoAnimable::GetAbsoluteTransform(CGraphicsDevice* device)
{
    if (!device) {
        // Box computations, on worker threads too: the last update's transform stands (the
        // children's boxes are in pixel units); before any update the plain composition.
        if (m_updated)
            return &m_absolute;
        CSceneNode* parent = m_owner ? m_owner->GetParent() : nullptr;
        const CMatrix4<float>* above = parent ? parent->GetAbsoluteTransform(nullptr) : nullptr;
        // m_updated stays false, so this provisional matrix is recomputed on the next call and
        // replaced by the first successful Update.
        m_absolute = above ? m_local * *above : m_local;
        return &m_absolute;
    }
    CLargeCoordsGlobalManager& registry = CSingleton<CLargeCoordsGlobalManager>::GetInstance();
    if (registry.IsLargeCoordsFixEnable())
        registry.EnableRecomputeAbsTransform(true);
    // Inside a scene the stored matrix is returned once an update has succeeded, so a moved camera
    // shows after the next Update. A node without a scene recomputes on each call that has a
    // device.
    if (!m_updated || !m_owner || !m_owner->Scene())
        Update(device);
    return &m_absolute;
}

void CAutoTransformNode::CAutoAnimable::Update(CGraphicsDevice* device)
{
    // The cast relies on the constructors of CAutoTransformNode, which create this animable with
    // themselves as owner.
    auto* owner = static_cast<CAutoTransformNode*>(m_owner);
    if (!owner || !device)
        return;
    // While large coordinates are fixed the device holds the camera's relative matrices; the
    // pixel size and the eye are those of the camera's own. Read, not loaded on the device.
    const CLargeCoordsGlobalManager& registry = CSingleton<CLargeCoordsGlobalManager>::GetInstance();
    const CCamera* camera = registry.IsLargeCoordsFixEnable() ? registry.GetCurrentCamera() : nullptr;
    const CMatrix4f viewInverse = camera ? camera->GetViewMatrix().Inverse() : device->GetViewInverseMatrix();
    const CMatrix4f& projection = camera ? camera->GetProjectionMatrix() : device->GetProjectionMatrix();

    CSceneNode* parent = owner->GetParent();
    const CMatrix4f* above = parent ? parent->GetAbsoluteTransform(device) : nullptr;
    const CMatrix4f composed = above ? m_local * *above : m_local;
    const CVec3<float> position = composed.GetTranslation();

    float scale = 1.0f;
    // The scale is the world size of one pixel at the node. At 0.05 units per pixel, a child 20
    // units wide becomes 1 world unit, which is 20 pixels. A zoomable node keeps scale 1 and grows
    // and shrinks with the view.
    if (!m_zoomable) {
        std::uint32_t x = 0, y = 0, width = 0, height = 0;
        device->GetViewport(x, y, width, height);
        // On failure the previous matrix and the dirty state are kept; just the published zoom
        // scale goes back to 1.
        if (!CCameraHelper::PixelSizeAt(viewInverse, projection, height, position, scale)) {
            owner->m_zoomScale = 1.0f;
            return;
        }
    }
    owner->m_zoomScale = scale;

    CMatrix4f rotation;
    // Aligning to the screen takes the camera's axes, whatever the node's position; facing the eye
    // depends on the position too. Other modes leave the rotation as constructed.
    if (m_mode == ARM_ALIGN_TO_SCREEN)
        rotation = RotationPart(viewInverse);
    else if (m_mode == ARM_FACE_EYE_POINT)
        rotation = FaceEyeRotation(viewInverse.GetTranslation(), position, Row(viewInverse, 1));

    // Scale and rotation act after the composed matrix, hence about the world origin, and would
    // move the node as well. The translation is therefore set anew below.
    CMatrix4f result = composed * CMatrix4f::MakeScale({scale, scale, scale}) * rotation;
    const CVec3<float> origin = above ? above->GetTranslation() : CVec3<float>(0.0f, 0.0f, 0.0f);
    // Unless m_posZoomable is set, the local offset also counts in pixels and is added along the
    // world axes. With the parent at x = 100, a local x of 10 and scale 0.5, the node stands at
    // 105.
    result.SetTranslation(m_posZoomable ? position : origin + m_local.GetTranslation() * scale);

    // Descendants follow only a change: an unchanged frame costs no walk and dirties no box.
    const bool changed = m_dirty || !m_updated || !(result == m_absolute);
    // Stored before DirtyTransform, so that a query made during that walk gets the new matrix.
    m_absolute = result;
    m_updated = true;
    if (changed) {
        owner->DirtyTransform(false);
        m_dirty = false;
    }
}

// ---- CAutoTransformNode ---------------------------------------------------------------------

CAutoTransformNode::CAutoTransformNode()
{
    m_animable = new CAutoAnimable(this);
}

CAutoTransformNode::CAutoTransformNode(const CAutoTransformNode& other)
    : CGroupNode(other), m_zoomScale(other.m_zoomScale)
{
    // The copy needs an animable of its own, owned by this node; Sync then brings over the
    // settings.
    m_animable = new CAutoAnimable(this);
    m_animable->Sync(other.m_animable.get());
}

CAutoTransformNode& CAutoTransformNode::operator=(const CAutoTransformNode& other)
{
    if (this == &other)
        return *this;
    CGroupNode::operator=(other);
    // The base assignment may leave an animable of another kind, which could not hold the auto
    // settings.
    if (!dynamic_cast<CAutoAnimable*>(m_animable.get()))
        m_animable = new CAutoAnimable(this);
    m_animable->Sync(other.m_animable.get());
    m_zoomScale = other.m_zoomScale;
    DirtyTransform(true);
    return *this;
}

CAutoTransformNode::~CAutoTransformNode()
{
    // Undoes the registration made in SetScene.
    if (m_scene)
        m_scene->RemovePreComputeTransformNode(this);
}

void CAutoTransformNode::SetAutoRotateMode(EnAutoRotateMode mode)
{
    AutoAnimable().m_mode = mode;
    DirtyTransform(true);
}

void CAutoTransformNode::SetZoomable(bool zoomable)
{
    AutoAnimable().m_zoomable = zoomable;
    DirtyTransform(true);
}

void CAutoTransformNode::SetPosZoomable(bool zoomable)
{
    AutoAnimable().m_posZoomable = zoomable;
    DirtyTransform(true);
}

void CAutoTransformNode::UpdateAutoTransform(CGraphicsDevice* device)
{
    AutoAnimable().Update(device);
}

void CAutoTransformNode::AcceptVisitor(CNodeVisitor* visitor)
{
    if (visitor->GetVisitorType() != CNodeVisitor::VT_CULL) {
        visitor->Visit(this);
        return;
    }
    auto* cull = static_cast<CCullVisitor*>(visitor);
    const bool lod = cull->IsLODEnable();
    // Detail levels are off for this subtree alone: the earlier value is put back so that nodes
    // culled later are unaffected.
    cull->SetLODEnable(false);
    visitor->Visit(this);
    cull->SetLODEnable(lod);
}

void CAutoTransformNode::SetScene(CScene* scene)
{
    // Runs before the base call, while m_scene still names the old scene. Setting the same scene
    // again does not register twice.
    if (scene != m_scene) {
        if (m_scene)
            m_scene->RemovePreComputeTransformNode(this);
        if (scene)
            scene->InsertPreComputeTransformNode(this);
    }
    CGroupNode::SetScene(scene);
}

bool CAutoTransformNode::CheckBoxInFrustum(const CFrustum&, EnContainPos& position)
{
    // The box follows the last Update's matrix and may lag behind the camera, so it is not used to
    // reject the node.
    position = CP_INSIDE;
    return true;
}

// ---- CRefAutoTransformNode ----------------------------------------------------------------

namespace {

// The reference-tree builder mirrors auto-transform nodes with this kind.
const bool g_makerInstalled = InstallRefNodeMaker<CRefAutoTransformNode, CAutoTransformNode>(RNK_AUTO_TRANSFORM);

} // namespace

CRefAutoTransformNode::CRefAutoTransformNode(CAutoTransformNode* source, bool syncVisibility, bool syncPriority)
    : m_source(CheckedRefSource(source)), m_syncFlags(std::uint8_t(RefNodeOptions(syncVisibility, syncPriority)))
{
    (void)g_makerInstalled;
    if (IsSyncVisibility())
        m_visible = source->IsVisible();
    // A new node reaches nothing yet: its mirror cannot run into itself.
    for (std::uint32_t i = 0; i < source->NumChildren(); ++i)
        CRefGroupNode::MirrorChild(this, source->GetChild(i), false, IsSyncVisibility(), IsSyncPriority());
    SetTag(source->Tag());
    SyncTransform();
    // Attached after the children and transform are mirrored; the destructor detaches again.
    source->Attach(this);
    m_flags = source->Flags();
}

CRefAutoTransformNode::~CRefAutoTransformNode()
{
    m_source->Detach(this);
}

void CRefAutoTransformNode::SyncTransform()
{
    if (!m_source->GetTransform())
        return;
    AutoAnimable().Sync(m_source->GetAnimable());
    DirtyTransform(true);
    // Set last, because a NotifyRelativeTransformChanged raised by the steps above would clear it.
    m_syncFlags |= RNO_SYNC_TRANSFORM;
}

void CRefAutoTransformNode::NotifyRelativeTransformChanged()
{
    // A change to the mirror's own transform ends its state of being in step with the source.
    m_syncFlags &= std::uint8_t(~RNO_SYNC_TRANSFORM);
    CAutoTransformNode::NotifyRelativeTransformChanged();
}

void CRefAutoTransformNode::Update(unsigned int event, void* data)
{
    FollowRefGroupSource(*this, event, data, [this] { SyncTransform(); });
}

} // namespace kbe
