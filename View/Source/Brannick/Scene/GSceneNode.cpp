/*
 * Implements the base of the scene tree: a node's local and absolute transform, its cached
 * bounding box, its visibility and flags, and the box stage of hit tests. Transforms and boxes are
 * lazy: a change marks them dirty, tells observers and dirties the boxes of the ancestors, and the
 * next read computes. A node filed in a spatial index must leave it before its box changes and
 * return afterwards. Changes that affect drawing also invalidate cell instance runs or unpack
 * combined renderables, so a new setter has to do the same.
 */
#include <Brannick/GSceneNode.h>

#include "Core/GPrefetch.h"
#include "Core/GSceneFrameHold.h"
#include "Scene/GCellInstanceRun.h"

#include <Brannick/GGroupNode.h>
#include <Brannick/GHitTestHelper.h>
#include <Brannick/GLargeCoordsGlobalManager.h>
#include <Brannick/GNodeVisitor.h>
#include <Brannick/GOcttree.h>
#include <Brannick/GRenderCmbGlobalManage.h>
#include <Brannick/GRenderCmbLinker.h>
#include <Brannick/GRenderCmbPackage.h>
#include <Brannick/GSpatialIndex.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <cmath>
#include <iomanip>
#include <locale>
#include <memory>
#include <sstream>
#include <typeinfo>

namespace kbe {

namespace {

constexpr double c_coordinateLimit = 1e10;

// "[X: x, Y: y, Z: z" as the limit message writes a vector.
void WriteVector(std::wostringstream& out, const CVec3<float>& v)
{
    out << L"[X: " << v.x << L", Y: " << v.y << L", Z: " << v.z;
}

// Reaching the limit counts as exceeding it. A NaN component compares false and does not trigger
// it.
bool ExceedsLimit(const CVec3<float>& v)
{
    for (int i = 0; i < 3; ++i)
        if (std::fabs(double(v[i])) >= c_coordinateLimit)
            return true;
    return false;
}

// Switches box propagation off or on again for everything a walk reaches: groups and their
// children, octree cells with their nodes and octants, visual nodes, and the nodes of the
// combine packages their renderables are drawn from (those without walking further).
class CBoundingBoxPropagationVisitor : public CNodeVisitor
{
public:
    explicit CBoundingBoxPropagationVisitor(bool need) : CNodeVisitor(TM_CHILDREN), m_need(need) { }

    void Visit(CSceneNode* node) override
    {
        // The node comes before its children: when propagation is switched back on, a child's
        // dirtying then finds its parent's flag already cleared and can climb further.
        Apply(node);
        Traverse(node);
    }
    void Visit(COcttreeNode* cell) override
    {
        Apply(cell);
        CNodeVisitor::Visit(cell);
    }
    void Visit(CVisualNode* node) override
    {
        CNodeVisitor::Visit(node);
        for (std::uint32_t i = 0; i < node->GetRenderableCount(); ++i)
            ApplyToCombinedWith(node->GetRenderable(i));
    }

private:
    void Apply(CSceneNode* node) const
    {
        if (!m_need) {
            // Switching off just sets the flag. The cached box stays and can be read while it is
            // out of date.
            node->AddFlag(SNF_NO_BOUNDING_BOX_PROPAGATION);
        } else if (node->HasFlag(SNF_NO_BOUNDING_BOX_PROPAGATION)) {
            node->ClearFlag(SNF_NO_BOUNDING_BOX_PROPAGATION);
            // While the flag was set, DirtyBoundingBox returned at once and changes went
            // unrecorded, so the box is dirtied now. Nodes without the flag missed nothing and are
            // left alone.
            node->DirtyBoundingBox();
        }
    }

    void ApplyToPackage(const CRenderCmbPackage* package) const
    {
        if (package && package->GetSceneNode())
            Apply(package->GetSceneNode());
    }

    void ApplyToCombinedWith(const CRenderable* renderable) const
    {
        if (!renderable || !renderable->IsOnRenderCmbState())
            return;
        const CRenderCmbLinker* linker = renderable->GetRenderCmbLinker();
        // A stream renderable can be spread over several packages, one per info entry, while other
        // linkers name a single one. A renderable in the combined state is expected to have a
        // linker.
        if (const auto* stream = dynamic_cast<const CStreamRenderCmbLinker*>(linker)) {
            for (const auto& info : stream->GetStreamRenderDataInfoVector())
                if (info)
                    ApplyToPackage(info->package);
        } else {
            ApplyToPackage(linker->GetPapentPackage());
        }
    }

    bool m_need;
};

} // namespace

// ---- CNodeAnimable ------------------------------------------------------------------------

CSceneNode::CNodeAnimable::CNodeAnimable(CSceneNode* owner) : m_owner(owner)
{ }

CSceneNode::CNodeAnimable::CNodeAnimable(const CNodeAnimable& other, CSceneNode* owner)
    : m_owner(owner), m_local(other.m_local), m_dirty(other.m_dirty)
{
    // A view-placed animable's kept matrix holds for the copy until it is dirtied.
    const auto* placed = dynamic_cast<const CViewPlacedAnimable*>(&other);
    const CMatrix4<float>* absolute = placed ? &placed->m_absolute : other.m_composed.load(std::memory_order_acquire);
    // Written into a matrix of the copy's own, because each animable deletes the one it points to.
    if (absolute)
        Composed() = *absolute;
}

CSceneNode::CNodeAnimable::~CNodeAnimable()
{
    delete m_composed.load(std::memory_order_relaxed);
}

std::size_t CSceneNode::CNodeAnimable::GetHeapBytes() const
{
    return m_composed.load(std::memory_order_acquire) ? sizeof(CMatrix4<float>) : 0;
}

const CMatrix4<float>* CSceneNode::CNodeAnimable::LastAbsolute() const
{
    const CMatrix4<float>* composed = m_composed.load(std::memory_order_acquire);
    // Without a composed matrix no transform above had to be applied, so the local matrix is also
    // the absolute one.
    return composed ? composed : &m_local;
}

// Two readers making the matrix at once make one, and neither leaks. Its value is written by
// every read of a dirty node, so that reads of one node from several threads hold only while
// it is clean.
CMatrix4<float>& CSceneNode::CNodeAnimable::Composed()
{
    CMatrix4<float>* composed = m_composed.load(std::memory_order_acquire);
    if (composed)
        return *composed;
    auto made = std::make_unique<CMatrix4<float>>(m_local);
    // If another thread was faster, the exchange fails and loads its pointer into composed, and
    // the unique_ptr frees the matrix made here.
    if (m_composed.compare_exchange_strong(composed, made.get(), std::memory_order_acq_rel))
        return *made.release();
    return *composed; // another thread made it first
}

// Marks just this animable as dirty. The box, the observers and combined renderables are handled
// by DirtyTransform, which the node's setters call next; whoever sets the animable directly needs
// NotifyChanged for that.
void CSceneNode::CNodeAnimable::SetTransform(const CMatrix4<float>& transform)
{
    CCellInstanceRun::MoveNodes();
    m_local = transform;
    m_dirty = true;
}

void CSceneNode::CNodeAnimable::NotifyChanged()
{
    // The owner is null once the node has died or dropped this animable, which an animation track
    // may still hold.
    if (m_owner)
        m_owner->DirtyTransform(true);
}

void CSceneNode::CNodeAnimable::Sync(CAnimable* other)
{
    CCellInstanceRun::MoveNodes();
    if (const CMatrix4<float>* local = other ? other->GetTransform() : nullptr)
        m_local = *local;
}

const CMatrix4<float>* CSceneNode::CNodeAnimable::GetAbsoluteTransform(CGraphicsDevice* device)
{
    if (!m_dirty)
        return LastAbsolute();
    CSceneNode* parent = m_owner ? m_owner->GetParent() : nullptr;
    // The parent resolves its own chain in the same way, so the recursion ends at the topmost node
    // that has a transform.
    const CMatrix4<float>* above = parent ? parent->GetAbsoluteTransform(device) : nullptr;
    const CMatrix4<float>* absolute = &m_local;
    // The extra matrix is allocated once there is a transform above. After that it must be
    // rewritten even when that transform is gone, since LastAbsolute prefers it and would return
    // the old value.
    if (above || m_composed.load(std::memory_order_acquire)) {
        CMatrix4<float>& composed = Composed();
        // The local matrix stands on the left and the parent's on the right. A local shift of 3
        // along x below a parent shift of 10 gives 13.
        composed = above ? m_local * *above : m_local;
        absolute = &composed;
    }
    // A call without a device leaves the node dirty, so the next call computes again.
    if (device)
        m_dirty = false;
    return absolute;
}

// ---- CSceneNode ---------------------------------------------------------------------------

CSceneNode::CSceneNode() = default;

// The copy names the same parent and scene, but is not entered in the parent's child list here. It
// takes the cached box together with its dirty flag, whereas assignment forces a new computation.
CSceneNode::CSceneNode(const CSceneNode& other)
    : CReferenced(other), GSubject(other), IObserver(other), m_parent(other.m_parent), m_scene(other.m_scene)
{
    CopyValue(other);
    m_box = other.m_box;
    m_boxDirty = other.m_boxDirty;
}

CSceneNode& CSceneNode::operator=(const CSceneNode& other)
{
    if (this == &other)
        return *this;
    // The index has to remove the node while its old box and flags still hold. The parent and the
    // scene are not assigned; the node keeps its place in the tree.
    CSpatialIndex* index = LeaveSpatialIndex();
    CopyValue(other);
    m_boxDirty = true;
    ReturnToSpatialIndex(index);
    return *this;
}

int CSceneNode::Unref() const noexcept
{
    return CSceneFrameHold::Unref(*this);
}

CSceneNode::~CSceneNode()
{
    // An animation track may keep the animable beyond the node.
    if (m_animable)
        m_animable->m_owner = nullptr;
    // The manager is told of the node's end so that it does not go on using its address.
    CSingleton<CLargeCoordsGlobalManager>::GetInstance().RemoveNodeOrRend(this);
}

// Copies the state shared by the copy constructor and assignment. The box, parent, scene and
// spatial index are left to the callers.
void CSceneNode::CopyValue(const CSceneNode& other)
{
    CCellInstanceRun::Invalidate();
    CCellInstanceRun::MoveNodes();
    if (other.m_animable && m_animable) {
        // Copies into the existing animable instead of replacing it, so that a track holding it
        // still drives this node.
        m_animable->m_local = other.m_animable->m_local;
        m_animable->m_dirty = true;
    } else if (other.m_animable) {
        // Each node owns its animable: a shared one would name only one of them as owner.
        m_animable = new CNodeAnimable(*other.m_animable, this);
    } else if (m_animable) {
        // Cut loose before it is released: if someone else keeps it alive, it must not reach back
        // to this node.
        m_animable->m_owner = nullptr;
        m_animable = nullptr;
    }
    m_flags = other.m_flags;
    m_visible = other.m_visible;
    m_frustumCulling = other.m_frustumCulling;
    m_tag = other.m_tag;
    m_weight = other.m_weight;
    m_oldStateSet = other.m_oldStateSet;
    m_preVisible = other.m_preVisible;
    m_curVisible = other.m_curVisible;
    m_queryId = other.m_queryId;
    m_frameStamp = other.m_frameStamp;
}

void CSceneNode::SetNodeStateSet(CStateSet*)
{
    // The base class stores no state set and ignores the argument; it just remembers what
    // GetNodeStateSet gives at this moment as the old one.
    m_oldStateSet = GetNodeStateSet();
}

CStateSet* CSceneNode::GetNodeStateSet() const
{
    return nullptr;
}

CStateSet* CSceneNode::GetOldStateSet() const
{
    return m_oldStateSet.get();
}

CStateSet* CSceneNode::GetOrCreateNodeStateSet()
{
    return nullptr;
}

void CSceneNode::SetNodeEffect(CEffect*)
{ }

CEffect* CSceneNode::GetNodeEffect() const
{
    return nullptr;
}

// Nodes without a transform carry no animable, and GetTransform gives null for them. The first
// setter, or GetAnimable, creates it.
CSceneNode::CNodeAnimable& CSceneNode::Animable()
{
    if (!m_animable)
        m_animable = new CNodeAnimable(this);
    return *m_animable;
}

// Replaces the whole local transform, as SetRotate and SetScale do. Calling SetRotate and then
// SetPosition leaves just the translation; for a combination, build the matrix and pass it to
// SetTransform.
void CSceneNode::SetPosition(const CVec3<float>& position)
{
    Animable().SetTransform(CMatrix4<float>::MakeTranslation(position));
    DirtyTransform(true);
}

void CSceneNode::SetRotate(const CVec3<float>& centre, const CVec3<float>& axis, const float& angle)
{
    Animable().SetTransform(CMatrix4<float>::MakeRotationAboutAxis(angle, centre, axis));
    DirtyTransform(true);
}

void CSceneNode::SetScale(const CVec3<float>& centre, const CVec3<float>& scale)
{
    CMatrix4<float> m = CMatrix4<float>::MakeScale(scale);
    // The translation keeps the centre in place. With centre.x = 10 and scale.x = 2 it is -10, so
    // x = 10 goes to 20 - 10 = 10 and x = 12 goes to 14.
    m.SetTranslation({(1.0f - scale.x) * centre.x, (1.0f - scale.y) * centre.y, (1.0f - scale.z) * centre.z});
    Animable().SetTransform(m);
    DirtyTransform(true);
}

void CSceneNode::SetTransform(const CMatrix4<float>& transform)
{
    Animable().SetTransform(transform);
    DirtyTransform(true);
}

// The animable is marked first, so an observer that asks for the absolute matrix gets the new one.
// Passing false suppresses the transform event, but not the box update or the unpacking.
void CSceneNode::DirtyTransform(bool notify)
{
    CCellInstanceRun::MoveNodes();
    if (m_animable)
        m_animable->SetDirty();
    if (notify)
        NotifyRelativeTransformChanged();
    DirtyBoundingBox();
    RenderCmbUnpack(RCNE_TRANSFORM);
}

void CSceneNode::Ascend(CNodeVisitor* visitor)
{
    if (m_parent)
        m_parent->AcceptVisitor(visitor);
}

void CSceneNode::Traverse(CNodeVisitor*)
{ }

void CSceneNode::AcceptVisitor(CNodeVisitor* visitor)
{
    visitor->Visit(this);
}

void CSceneNode::SetScene(CScene* scene)
{
    CRenderCmbGlobalManage& combining = CSingleton<CRenderCmbGlobalManage>::GetInstance();
    // With a null scene the manager of the scene being left is made current, so that it is in
    // place before the unpacking below.
    if (CRenderCmbManage* manager = combining.FindRenderCmbManage(scene ? scene : m_scene))
        combining.SetCurrentViewRenderCmbManage(manager);
    const bool changed = scene != m_scene;
    m_scene = scene;
    if (changed)
        RenderCmbUnpack(RCNE_SCENE);
}

const CBox3<float>& CSceneNode::GetBoundingBox()
{
    // The flag is cleared after the computation, and the reference returned is to the member,
    // whose value changes with the next recomputation.
    if (m_boxDirty) {
        ComputeBoundingBox();
        m_boxDirty = false;
    }
    return m_box;
}

void CSceneNode::SetBoundingBox(const CBox3<float>& box)
{
    // Called first for its notices to observers and the parent. It leaves the node dirty, and
    // clearing the flag below is what makes the given box stand until the next change.
    DirtyBoundingBox();
    // The index filed the node under the computed box; it must find it there before the
    // node moves to the new one, or it would hold the node twice.
    CSpatialIndex* index = LeaveSpatialIndex();
    m_box = box;
    m_boxDirty = false;
    if (index)
        index->AddChild(this);
}

// Takes the node out of its index and returns that index, or null if it was in none. The result
// must go back through ReturnToSpatialIndex or AddChild, or the node stays out of the index.
CSpatialIndex* CSceneNode::LeaveSpatialIndex()
{
    CSpatialIndex* index = IsSpatialIndexable() ? m_spatialIndex : nullptr;
    if (index)
        index->RemoveChild(this);
    return index;
}

// Accepts null for a node that was not indexed. The notice and the step to the parent happen
// either way, and the parent's own DirtyBoundingBox carries the change further up.
void CSceneNode::ReturnToSpatialIndex(CSpatialIndex* index)
{
    if (index)
        index->AddChild(this);
    Notify(SNE_BOUNDING_BOX_DIRTY, this);
    if (m_parent)
        m_parent->DirtyBoundingBox();
}

void CSceneNode::DirtyBoundingBox()
{
    // With the flag set nothing is recorded, not even that the box is out of date, and the
    // ancestors hear nothing. SetNeedAndDirtyBoundingBox(true) makes up for it later.
    if (HasFlag(SNF_NO_BOUNDING_BOX_PROPAGATION))
        return;
    CSpatialIndex* index = LeaveSpatialIndex();
    m_boxDirty = true;
    ReturnToSpatialIndex(index);
}

CBox3<float> CSceneNode::GetAllBoundingBoxWithInvisible()
{
    return GetBoundingBox();
}

void CSceneNode::SetVisible(bool visible)
{
    if (m_visible == visible)
        return;
    m_visible = visible;
    CCellInstanceRun::Invalidate();
    // The parent's box is dirtied and not the node's own, since hiding a node does not alter its
    // extent.
    if (m_parent)
        m_parent->DirtyBoundingBox();
    Notify(SNE_VISIBILITY_CHANGED, this);
    RenderCmbUnpack(RCNE_VISIBILITY);
}

bool CSceneNode::HitTest(const CFrustum& frustum, bool whole, CRenderableFilter* filter)
{
    // The box test is the cheap first stage, and the detailed one runs just when it passes. The
    // detailed tests of this base class return false, so a node can be hit once a derived class
    // overrides them.
    return CheckBoxInFrustum(frustum) && CheckInFrustum(frustum.Ray(), frustum, whole, filter);
}

bool CSceneNode::HitTest(const CRay3f& ray, float& distance, float tolerance, float tolerancePerDistance)
{
    return CheckBoxIntersect(ray, tolerance, tolerancePerDistance) &&
        CheckIntersect(ray, distance, tolerance, tolerancePerDistance);
}

bool CSceneNode::HitTestEX(const CFrustum& frustum, std::vector<RaySceneQueryResult>& results, bool whole,
                           CRenderableFilter* filter)
{
    return CheckBoxInFrustum(frustum) && CheckInFrustumEx(frustum, results, whole, filter);
}

bool CSceneNode::HitTestEX(const CRay3f& ray, std::vector<RaySceneQueryResult>& results, float tolerance,
                           float tolerancePerDistance, CRenderableFilter* filter)
{
    return CheckBoxIntersect(ray, tolerance, tolerancePerDistance) &&
        CheckIntersectEX(ray, results, tolerance, tolerancePerDistance, filter);
}

bool CSceneNode::CheckInFrustumEx(const CFrustum&, std::vector<RaySceneQueryResult>&, bool, CRenderableFilter*)
{
    return false;
}

bool CSceneNode::SelectTest(const CRay3f& ray, const CFrustum& frustum, bool whole)
{
    // Unlike HitTest with a frustum, this takes the ray from the caller instead of from the
    // frustum, and applies no filter.
    return CheckBoxInFrustum(frustum) && CheckInFrustum(ray, frustum, whole, nullptr);
}

bool CSceneNode::HoverTest(const CFrustum& frustum)
{
    return CheckBoxHover(frustum);
}

bool CSceneNode::CheckIntersect(const CRay3f&, float&, float, float)
{
    return false;
}

bool CSceneNode::CheckIntersectEX(const CRay3f&, std::vector<RaySceneQueryResult>&, float, float, CRenderableFilter*)
{
    return false;
}

bool CSceneNode::CheckInFrustum(const CRay3f&, const CFrustum&, bool, CRenderableFilter*)
{
    return false;
}

bool CSceneNode::CheckBoxIntersect(const CRay3f& ray, float tolerance, float tolerancePerDistance)
{
    return CHitTestHelper::IntersectRayWithBox(ray, tolerance, tolerancePerDistance, GetBoundingBox());
}

bool CSceneNode::CheckBoxInFrustum(const CFrustum& frustum, EnContainPos& position)
{
    const CBox3<float>& box = GetBoundingBox();
    // A node without a valid box cannot be ruled out, so it passes. The position is not written
    // then, so the caller must give it a value beforehand, as the overload below does.
    if (!box.IsValid())
        return true;
    position = frustum.ContainsBoundingBox(box);
    return position != CP_OUTSIDE;
}

bool CSceneNode::CheckBoxInFrustum(const CFrustum& frustum)
{
    EnContainPos position = CP_OUTSIDE;
    return CheckBoxInFrustum(frustum, position);
}

bool CSceneNode::CheckBoxHover(const CFrustum& frustum)
{
    return CheckBoxInFrustum(frustum);
}

void CSceneNode::RenderCmbUnpack(EnRenderCmbNodeEditType)
{ }

void CSceneNode::Update(unsigned int, void*)
{ }

std::uint64_t CSceneNode::GetManageredMemBytes() const
{
    // Counts the node, its observers' storage and, if present, the animable with its composed
    // matrix.
    std::uint64_t bytes = sizeof(CSceneNode) + GetObserverHeapBytes();
    if (m_animable)
        bytes += sizeof(CNodeAnimable) + m_animable->GetHeapBytes();
    return bytes;
}

CAnimable* CSceneNode::GetAnimable()
{
    return &Animable();
}

const CMatrix4<float>* CSceneNode::GetTransform() const
{
    return m_animable ? m_animable->GetTransform() : nullptr;
}

const CMatrix4<float>* CSceneNode::GetAbsoluteTransform(CGraphicsDevice* device)
{
    // The nearest node from here upwards that has an animable gives the answer, as nodes without
    // one change nothing. Null means that no transform applies anywhere on the way to the root.
    for (CSceneNode* node = this; node; node = node->GetParent())
        if (node->m_animable)
            return node->m_animable->GetAbsoluteTransform(device);
    return nullptr;
}

bool CSceneNode::HasPlainTransformChain() const
{
    for (const CSceneNode* node = this; node; node = node->GetParent()) {
        const CNodeAnimable* animable = node->m_animable.get();
        // The exact type is compared, so an animable of a derived class, such as one placed by the
        // view, makes the chain not plain.
        if (animable && typeid(*animable) != typeid(CNodeAnimable))
            return false;
    }
    return true;
}

bool CSceneNode::IsDirtyTransform() const
{
    return m_animable && m_animable->IsDirty();
}

void CSceneNode::PrefetchFields() const noexcept
{
    PrefetchBytes(this, sizeof(CSceneNode));
}

void CSceneNode::PrefetchTransform() const noexcept
{
    if (const CNodeAnimable* animable = m_animable.get())
        PrefetchBytes(animable, sizeof(CNodeAnimable));
}

bool CSceneNode::ExceedsCoordinateLimit(const CBox3<float>& box)
{
    // Both tests are needed: a box from -6e9 to 6e9 has its centre at 0 but a size of 1.2e10,
    // while a small box far away fails by its centre.
    return ExceedsLimit((box.Min + box.Max) * 0.5f) || ExceedsLimit(box.Max - box.Min);
}

bool CSceneNode::IsBoxExceedsLimitation()
{
    const CBox3<float> box = GetAllBoundingBoxWithInvisible();
    if (!ExceedsCoordinateLimit(box))
        return false;
    const CVec3<float> centre = (box.Min + box.Max) * 0.5f;
    const CVec3<float> size = box.Max - box.Min;
    std::wostringstream message;
    // The classic locale keeps the decimal point and leaves out digit grouping, whatever the
    // global locale is.
    message.imbue(std::locale::classic());
    message << std::fixed << std::setprecision(6) << L"node bounding box exceeds limitation, center: ";
    WriteVector(message, centre);
    message << L", size: ";
    WriteVector(message, size);
    CSingleton<CLogManager>::GetInstance().Log(message.str(), LL_FAILED_OPERATION);
    return true;
}

void CSceneNode::SetNeedAndDirtyBoundingBox(bool need)
{
    CBoundingBoxPropagationVisitor visitor(need);
    AcceptVisitor(&visitor);
}

void CSceneNode::AddFlag(int flag)
{
    // Unpacks before the flag is stored, and even if it was set already; ClearFlag does so just
    // when the flag is really removed.
    if (flag & SNF_NO_RENDER_COMBINE)
        RenderCmbUnpack(RCNE_COMBINE_EXCLUSION);
    // True if at least one requested bit is new: with flags 01, adding 11 gives 01, which differs
    // from 11, so the runs are invalidated.
    if ((m_flags & flag) != flag)
        CCellInstanceRun::Invalidate();
    m_flags |= flag;
}

void CSceneNode::ClearFlag(int flag)
{
    if ((flag & SNF_NO_RENDER_COMBINE) && (m_flags & SNF_NO_RENDER_COMBINE))
        RenderCmbUnpack(RCNE_COMBINE_EXCLUSION);
    if (m_flags & flag)
        CCellInstanceRun::Invalidate();
    m_flags &= ~flag;
}

void CSceneNode::SetParent(CGroupNodeBase* parent)
{
    // A new chain may compute the world matrix otherwise, and gives another one.
    if (parent != m_parent) {
        CCellInstanceRun::Invalidate();
        CCellInstanceRun::MoveNodes();
    }
    m_parent = parent;
}

void CSceneNode::SetFrameStamp(std::uint32_t stamp)
{
    if (stamp != m_frameStamp)
        CCellInstanceRun::Invalidate();
    m_frameStamp = stamp;
}

void CSceneNode::NotifyRelativeTransformChanged()
{
    Notify(SNE_TRANSFORM_CHANGED, this);
}

void CSceneNode::ComputeBoundingBox()
{ }

void CSceneNode::TransformBoundingBox(const CMatrix4<float>* m)
{
    // An invalid box holds no corners worth transforming and is left as it is, so that an empty
    // node stays empty. A null matrix means no transform.
    if (m && m_box.IsValid())
        m_box = m_box.Transformed(*m);
}

} // namespace kbe
