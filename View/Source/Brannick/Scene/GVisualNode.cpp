/*
 * Holds the renderables that a scene node draws, and queues, measures and hit-tests them. Drawing
 * starts in AddToRender, which settles re-basing, lets QueueRenderables pick a level of detail and
 * a queue for the renderables, and hands the node back to the walking thread when a worker cannot
 * finish it. Adding and removing renderables invalidates the cell instance runs, dirties the box
 * and informs observers and render combining. The query and frustum tests work in local space, and
 * the results they append are in world space.
 */
#include <Brannick/GVisualNode.h>

#include "Scene/GCellInstanceRun.h"

#include <Brannick/GCullVisitor.h>
#include <Brannick/GEffect.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GLargeCoordsGlobalManager.h>
#include <Brannick/GNodeVisitor.h>
#include <Brannick/GRenderCmbGlobalManage.h>
#include <Brannick/GRenderCmbManage.h>
#include <Brannick/GRenderCmbTree.h>
#include <Brannick/GRenderable.h>
#include <Brannick/GResource.h>
#include <Brannick/GSceneQuery.h>
#include <Brannick/GStateSet.h>

#include <Orvell/CSingleton.h>

#include <algorithm>
#include <utility>

namespace kbe {

namespace {

EnRenderCmbEditType ToRenderableEdit(EnRenderCmbNodeEditType type)
{
    // There is no default case, so a compiler can warn when a new node edit type is left unmapped.
    // RCE_ADDED has no counterpart here: AddRenderable sends it directly.
    switch (type) {
    case RCNE_TRANSFORM:
        return RCE_TRANSFORM;
    case RCNE_VISIBILITY:
        return RCE_VISIBILITY;
    case RCNE_SCENE:
        return RCE_SCENE;
    case RCNE_REMOVE:
        return RCE_REMOVED;
    case RCNE_UNPACK:
        return RCE_UNPACK;
    case RCNE_STATE_SET:
        return RCE_STATE_SET;
    case RCNE_COMBINE_EXCLUSION:
        return RCE_COMBINE_EXCLUSION;
    case RCNE_NONE:
        break;
    }
    return RCE_NONE;
}

// By address: a temporary reference on an unheld renderable would delete it.
CRenderableList::iterator Find(CRenderableList& renderables, const CRenderable* renderable)
{
    return std::find_if(renderables.begin(), renderables.end(),
                        [renderable](const CRefPtr<CRenderable>& held) { return held.get() == renderable; });
}

void LetGo(CRenderable* renderable, const CVisualNode* node)
{
    // Combining is told first, while the renderable still names its node.
    renderable->RenderCmbUnpack(RCE_REMOVED);
    // A renderable shared with a copied node may name the other node.
    if (renderable->GetSceneNode() == node)
        renderable->SetSceneNode(nullptr);
}

} // namespace

// Shared by all nodes and raised by several cull workers at once, hence atomic. Relaxed order is
// enough because they are plain tallies that guard no other data. They count renderables, not
// nodes.
std::atomic<std::uint64_t> CVisualNode::ms_LODBoxCnt{0};
std::atomic<std::uint64_t> CVisualNode::ms_LODHideCnt{0};
std::atomic<std::uint64_t> CVisualNode::ms_LODPointCnt{0};
std::atomic<std::uint64_t> CVisualNode::ms_LODLineCnt{0};

// The copy shares the renderables instead of cloning them, and they go on naming the node they
// named before.
CVisualNode::CVisualNode(const CVisualNode& other)
    : CSceneNode(other), m_shadowCaster(other.m_shadowCaster), m_shadowReceiver(other.m_shadowReceiver),
      m_outline(other.m_outline), m_lodLevel(other.m_lodLevel), m_renderCmbId(other.m_renderCmbId),
      m_tempNodeType(other.m_tempNodeType), m_lodEvalMethod(other.m_lodEvalMethod), m_renderables(other.m_renderables)
{ }

CVisualNode& CVisualNode::operator=(const CVisualNode& other)
{
    if (this == &other)
        return *this;
    // The renderables first: the base part files the node again under the box they give.
    CCellInstanceRun::Invalidate();
    // The former list keeps its renderables alive until the end of the function, so the loop can
    // still reach those that only this node held. If this node held r1 and r2 and takes over r2
    // and r3, only r1 loses its link to this node.
    const CRenderableList former = std::exchange(m_renderables, other.m_renderables);
    for (const CRefPtr<CRenderable>& renderable : former)
        if (renderable->GetSceneNode() == this && Find(m_renderables, renderable.get()) == m_renderables.end())
            renderable->SetSceneNode(nullptr);
    m_tempNodeType = other.m_tempNodeType;
    m_lodLevel = other.m_lodLevel;
    m_renderCmbId = other.m_renderCmbId;
    m_lodEvalMethod = other.m_lodEvalMethod;
    m_shadowCaster = other.m_shadowCaster;
    m_shadowReceiver = other.m_shadowReceiver;
    m_outline = other.m_outline;
    CSceneNode::operator=(other);
    return *this;
}

CVisualNode::~CVisualNode()
{
    // The registry knows nodes by address, so the entry has to go before the address becomes
    // invalid.
    CSingleton<CLargeCoordsGlobalManager>::GetInstance().RemoveNodeOrRend(this);
    RemoveAll();
}

void CVisualNode::AddRenderable(CRenderable* renderable)
{
    if (!renderable)
        return;
    // The node is set before anyone hears of the renderable, so observers and combining find the
    // link in place. Duplicates are not checked: adding a renderable twice stores two entries, and
    // RemoveRenderable erases one of them per call.
    renderable->SetSceneNode(this);
    m_renderables.push_back(renderable);
    CCellInstanceRun::Invalidate();
    DirtyBoundingBox();
    Notify(SNE_ADDED, renderable);
    renderable->RenderCmbUnpack(RCE_ADDED);
}

void CVisualNode::RemoveRenderable(CRenderable* renderable)
{
    const auto held = Find(m_renderables, renderable);
    if (!renderable || held == m_renderables.end())
        return;
    // The list may hold the last reference, and the renderable is still used after observers have
    // run, so it is kept alive to the end of the function.
    const CRefPtr<CRenderable> keep = *held;
    CCellInstanceRun::Invalidate();
    ForgetRebased(renderable);
    renderable->RenderCmbUnpack(RCE_REMOVED);
    // Observers are told while the renderable is still listed and still names this node. RemoveAll
    // differs: it tells them once the list is empty.
    Notify(SNE_REMOVED, renderable);
    if (renderable->GetSceneNode() == this)
        renderable->SetSceneNode(nullptr);
    // Observers may have changed the list meanwhile.
    const auto still = Find(m_renderables, renderable);
    if (still != m_renderables.end())
        m_renderables.erase(still);
    // Only now, after the erase, would a newly computed box leave the renderable out.
    DirtyBoundingBox();
}

void CVisualNode::RemoveAll()
{
    CCellInstanceRun::Invalidate();
    ForgetRebased(nullptr);
    CRenderableList renderables;
    // The member list is emptied before any renderable is let go, so whatever the unpacking calls
    // reach sees a node without renderables, and the loop runs over a list that nobody else can
    // change.
    renderables.swap(m_renderables);
    for (const CRefPtr<CRenderable>& renderable : renderables)
        LetGo(renderable.get(), this);
    renderables.clear();
    DirtyBoundingBox();
    Notify(SNE_ALL_REMOVED, nullptr);
}

CRenderable* CVisualNode::GetRenderable(std::uint32_t index) const
{
    // An index past the end gives null instead of failing.
    return index < m_renderables.size() ? m_renderables[index].get() : nullptr;
}

void CVisualNode::AddToRender(CVisibleObjectCollection* collection)
{
    if (!collection->IsOffFrameThread()) {
        RebaseForDrawing();
        QueueRenderables(collection);
        return;
    }
    // Re-basing moves the node in the octree that other workers walk, and resource work
    // needs the graphics context: a node that needs either goes back to the walking thread
    // with nothing of it queued.
    if (IsRebaseDue()) {
        collection->HandBack(this);
        return;
    }
    // The probe has to exist before queuing begins, so that it covers the effect touches made
    // there. The entries count only once CommitNode is called, so a miss found halfway still lets
    // the whole node be done again.
    const CTouchProbe probe;
    QueueRenderables(collection);
    if (probe.Missed())
        collection->HandBack(this);
    else
        collection->CommitNode();
}

void CVisualNode::QueueRenderables(CVisibleObjectCollection* collection)
{
    CCullVisitor* visitor = collection->cullVisitor;
    const bool lodOn = visitor->IsLODEnable();
    // The level drawn in this walk. With LOD off, or for an overlay node, the node is drawn
    // at full detail; the stored level stays for when LOD is on again.
    std::uint16_t lod = LOD_LEVEL_0;
    if (lodOn && !IsOverlayNode()) {
        lod = SelectLODLevel(visitor);
        if (!visitor->IsLODLevelDelayEnable() && lod == LOD_LEVEL_DELAY)
            lod = LOD_LEVEL_0;
        // Stored before the loop because SelectRenderGroup reads the member, not the local value.
        // With LOD off or for an overlay node it returns before reading it, so a level left from
        // an earlier walk does no harm.
        m_lodLevel = lod;
    }
    for (const CRefPtr<CRenderable>& held : m_renderables) {
        CRenderable* renderable = held.get();
        // At the hide level only renderables below the keep priority are dropped. The others go
        // on, and SelectRenderGroup sends them to the box queue unless they are transparent or
        // have no state set.
        if (lod == LOD_LEVEL_HIDE && renderable->Priority() < c_lodKeepPriority) {
            ms_LODHideCnt.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        // Packages bypass SelectRenderGroup, so they land in the opaque or the transparent queue
        // and not in one of the LOD queues.
        if (renderable->IsRenderCmbPackage()) {
            QueuedRenderable entry{renderable->GetRenderingStateSet(lod), renderable};
            // Stream packages too: a translucent piece's state set writes no depth, so drawn
            // among the opaque entries it would be hidden by whatever follows behind it.
            const bool transparent = entry.stateSet && entry.stateSet->IsTransparent();
            collection->AddRenderable(transparent ? RENDER_QUEUE_TRANSPARENT : RENDER_QUEUE_OPAQUE, entry);
            continue;
        }
        // Geometry merged into a package is drawn by the package unless it is drawn apart.
        if (renderable->IsOnRenderCmbState() && !renderable->IsUnPackRendering())
            continue;
        // Only renderables drawn on their own get this far, so the effects of packages and of
        // geometry merged into them are not touched here.
        CEffect* effect = renderable->IsRefRenderable() ? static_cast<CRefRenderable*>(renderable)->GetLocalEffect()
                                                        : renderable->GetEffect();
        if (effect)
            effect->Touch();
        QueuedRenderable entry{renderable->GetRenderingStateSet(lod), renderable};
        const int group = SelectRenderGroup(renderable, entry.stateSet, lodOn);
        // RENDER_QUEUE_HIDE doubles as the upper limit: a queue that is to be drawn needs a number
        // below it.
        if (group < RENDER_QUEUE_HIDE)
            collection->AddRenderable(static_cast<unsigned int>(group), entry);
    }
}

std::uint16_t CVisualNode::SelectLODLevel(CCullVisitor* visitor)
{
    bool cullSceneOptimization = false;
    if (const CRenderCmbManage* manager =
            CSingleton<CRenderCmbGlobalManage>::GetInstance().FindRenderCmbManage(Scene()))
        cullSceneOptimization = manager->IsEnableCullSceneOptimization();
    const CBox3<float>& box = GetBoundingBox();
    // Without a valid box there is nothing to measure, so the node is drawn in full rather than
    // hidden.
    if (!box.IsValid())
        return LOD_LEVEL_0;
    // Nodes reached only through groups keep full detail.
    if (!visitor->IsInOctreeNode() && !cullSceneOptimization)
        return LOD_LEVEL_0;
    const CVec3<float> centre = (box.Min + box.Max) * 0.5f;
    // The full diagonal, not a radius: a box from (0, 0, 0) to (3, 4, 0) gives 5 around the centre
    // (1.5, 2, 0).
    const float diagonal = (box.Max - box.Min).Length();
    if (cullSceneOptimization)
        visitor->UpdateLodSizeRatio(box);
    const float pixels = visitor->GetLodPixelSize(centre, diagonal);
    if (pixels < visitor->GetLodSwitchThreshold(0)) {
        // Each flag rules out one way of simplifying, and the tests run from the cheapest drawing
        // to the dearest. With all three flags set the node is merely delayed.
        if (!(m_flags & SNF_LOD_NOT_HIDDEN))
            return LOD_LEVEL_HIDE;
        if (!(m_flags & SNF_LOD_NOT_POINT_LINE))
            return m_lodEvalMethod == LEM_POINTS ? LOD_LEVEL_POINT : LOD_LEVEL_LINE;
        if (!(m_flags & SNF_LOD_NOT_BOX))
            return LOD_LEVEL_BOX;
        return LOD_LEVEL_DELAY;
    }
    if (pixels < visitor->GetLodSwitchThreshold(3))
        return LOD_LEVEL_DELAY;
    return LOD_LEVEL_0;
}

// The order of the tests decides. Overlay comes before everything, and transparency before LOD, so
// a translucent renderable stays in the transparent queue however small the node is on screen.
int CVisualNode::SelectRenderGroup(const CRenderable* renderable, const CStateSet* stateSet, bool lodEnabled) const
{
    if (IsOverlayNode())
        return RENDER_QUEUE_OVERLAY;
    if (!stateSet)
        return RENDER_QUEUE_OPAQUE;
    if (stateSet->IsTransparent())
        return RENDER_QUEUE_TRANSPARENT;
    if (!lodEnabled)
        return RENDER_QUEUE_OPAQUE;
    switch (m_lodLevel) {
    case LOD_LEVEL_DELAY:
        return RENDER_QUEUE_DELAYDRAW;
    case LOD_LEVEL_POINT:
        ms_LODPointCnt.fetch_add(1, std::memory_order_relaxed);
        return RENDER_QUEUE_POINT_LOD;
    case LOD_LEVEL_LINE:
        ms_LODLineCnt.fetch_add(1, std::memory_order_relaxed);
        return RENDER_QUEUE_LINE_LOD;
    case LOD_LEVEL_BOX:
        ms_LODBoxCnt.fetch_add(1, std::memory_order_relaxed);
        return RENDER_QUEUE_BOX_LOD;
    case LOD_LEVEL_HIDE:
        // A renderable of high priority is never hidden: it is drawn as its box.
        if (renderable->Priority() < c_lodKeepPriority) {
            ms_LODHideCnt.fetch_add(1, std::memory_order_relaxed);
            return RENDER_QUEUE_HIDE;
        }
        ms_LODBoxCnt.fetch_add(1, std::memory_order_relaxed);
        return RENDER_QUEUE_BOX_LOD;
    default:
        return RENDER_QUEUE_OPAQUE;
    }
}

void CVisualNode::AcceptVisitor(CNodeVisitor* visitor)
{
    visitor->Visit(this);
}

bool CVisualNode::AppendInstanceRun(CCellInstanceRun&, const CVisibleObjectCollection&) const
{
    // A plain visual node adds nothing to a run and says so.
    return false;
}

void CVisualNode::SetTempNodeType(EnTempNodeType type)
{
    // Setting the same type again leaves the runs valid, so repeated calls cost nothing.
    if (type != m_tempNodeType)
        CCellInstanceRun::Invalidate();
    m_tempNodeType = type;
}

bool CVisualNode::IsOverlayNode() const
{
    // A canvas node counts as overlay too, so it also skips LOD selection and goes to the overlay
    // queue.
    return (m_flags & (SNF_OVERLAY | SNF_CANVAS)) != 0;
}

void CVisualNode::SetNodeStateSet(CStateSet* stateSet)
{
    // Holds the set through the loop, since replacing the sets of the renderables may drop other
    // references to it. The old set remembered below is that of the first renderable only.
    const CRefPtr<CStateSet> hold = stateSet;
    m_oldStateSet = GetNodeStateSet();
    for (const CRefPtr<CRenderable>& renderable : m_renderables)
        renderable->SetStateSet(stateSet);
}

CStateSet* CVisualNode::GetNodeStateSet() const
{
    // The first renderable answers for the whole node. Sets given singly to later renderables go
    // unnoticed, and the same holds for GetNodeEffect and IsOnNodeCmbState.
    return m_renderables.empty() ? nullptr : m_renderables.front()->GetStateSet();
}

CStateSet* CVisualNode::GetOrCreateNodeStateSet()
{
    if (CStateSet* present = GetNodeStateSet())
        return present;
    // With no renderable to take it, a new set would be deleted on return, so none is made.
    if (m_renderables.empty())
        return nullptr;
    const CRefPtr<CStateSet> created = new CStateSet;
    SetNodeStateSet(created.get());
    return created.get();
}

void CVisualNode::SetNodeEffect(CEffect* effect)
{
    for (const CRefPtr<CRenderable>& renderable : m_renderables)
        renderable->SetEffect(effect);
}

CEffect* CVisualNode::GetNodeEffect() const
{
    return m_renderables.empty() ? nullptr : m_renderables.front()->GetEffect();
}

void CVisualNode::SetPriority(int priority)
{
    for (const CRefPtr<CRenderable>& renderable : m_renderables)
        renderable->SetPriority(priority);
    // Observers get the address of the parameter, which is valid only during the call: they must
    // copy the value.
    Notify(SNE_PRIORITY_SET, &priority);
}

void CVisualNode::RenderCmbUnpack(EnRenderCmbNodeEditType type)
{
    // An empty node that has left its scene has no renderable to pass the news on, so it takes
    // itself out of the combining tree here. The scene is already null, so the manager has to come
    // from the current view instead of a lookup by scene.
    if (type == RCNE_SCENE && m_renderables.empty() && !Scene()) {
        const CRenderCmbGlobalManage& combining = CSingleton<CRenderCmbGlobalManage>::GetInstance();
        const CRenderCmbManage* manager = combining.GetCurrentViewRenderCmbManage();
        if (combining.IsGlobalRenderCmbEnable() && manager && manager->IsRenderCmbEnable() &&
            manager->IsOnRenderableCombineMode())
            if (CRenderCmbTree* tree = manager->GetRenderCmbTree())
                tree->RemoveChild(this);
    }
    const EnRenderCmbEditType edit = ToRenderableEdit(type);
    for (const CRefPtr<CRenderable>& renderable : m_renderables)
        renderable->RenderCmbUnpack(edit);
}

std::uint64_t CVisualNode::GetManageredMemBytes() const
{
    // The base count is taken to include the base object, so only the size difference is added.
    // With sizes of 200 and 264 bytes that would be 64, plus the heap part of the list.
    return CSceneNode::GetManageredMemBytes() + (sizeof(CVisualNode) - sizeof(CSceneNode)) + m_renderables.HeapBytes();
}

void CVisualNode::ComputeBoundingBox()
{
    // The box of a canvas node is left as it stands.
    if (m_flags & SNF_CANVAS)
        return;
    const CLargeCoordsGlobalManager& registry = CSingleton<CLargeCoordsGlobalManager>::GetInstance();
    CBox3<float> box;
    for (std::size_t i = 0; i < m_renderables.size(); ++i) {
        CRenderable* renderable = m_renderables[i].get();
        box.Merge(renderable->ComputeBoundingBoxImpl());
        // A reference renderable draws its source's re-based vertices: while this node is
        // not re-based itself, its box belongs where the source's offset puts it.
        if (i == 0 && box.IsValid() && renderable->IsRefRenderable() && registry.IsLargeCoordsFixEnable() &&
            !registry.GetLargeCoordsNodeInfo(this)) {
            CRenderable* source = static_cast<CRefRenderable*>(renderable)->GetSource(true);
            const CLargeCoordsNodeInfo* record = registry.GetLargeCoordsNodeInfo(source);
            // A source with a node of its own is re-based with that node.
            if (!record && source->GetSceneNode())
                record = registry.GetLargeCoordsNodeInfo(source->GetSceneNode());
            if (record) {
                const CVec3<float> offset(record->offset);
                box = CBox3<float>(box.Min + offset, box.Max + offset);
            }
        }
    }
    m_box = box;
    // Up to here the box is in local space. This step takes it to world space, so it must come
    // last and run once per computation.
    TransformBoundingBox(GetAbsoluteTransform(nullptr));
}

bool CVisualNode::IsOnNodeCmbState() const
{
    return !m_renderables.empty() && m_renderables.front()->IsOnRenderCmbState();
}

bool CVisualNode::IsRenderablePickable(CRenderable* renderable, CRenderableFilter* filter)
{
    // The filter works by exclusion: returning true rejects the renderable. Without a filter
    // nothing is rejected.
    return !filter || !renderable || !(*filter)(renderable);
}

// ---- Hit tests ----------------------------------------------------------------------------

CRay3f CVisualNode::GetLocalSpaceRay(const CRay3f& ray)
{
    CRay3f local = ray;
    // No matrix means local and world space coincide, and the ray is returned as it came. Both
    // ends are transformed as points, so under a scale of 2 a world ray from 0 to 10 becomes 0 to
    // 5, and local distances are not world distances.
    if (const CMatrix4<float>* toWorld = GetAbsoluteTransform(nullptr)) {
        const CMatrix4<float> toLocal = toWorld->GetInverse();
        local.start = toLocal.TransformPoint(ray.start);
        local.end = toLocal.TransformPoint(ray.end);
    }
    return local;
}

CFrustum CVisualNode::GetLocalSpaceFrustum(const CFrustum& frustum)
{
    CFrustum local = frustum;
    if (const CMatrix4<float>* toWorld = GetAbsoluteTransform(nullptr))
        local.TransformBy(toWorld->GetInverse());
    return local;
}

void CVisualNode::AppendRaySceneQueryResult(const CRay3f& ray, RaySceneQueryResult& result,
                                            std::vector<RaySceneQueryResult>& results)
{
    // The distance is measured anew after the hit point is back in world space, because scaling
    // makes the local one wrong. Under a scale of 2 a local hit at 3, for a ray from the origin,
    // lies at 6 with distance 6. The ray must therefore be the world one.
    if (const CMatrix4<float>* toWorld = GetAbsoluteTransform(nullptr)) {
        result.hitPoint = toWorld->TransformPoint(result.hitPoint);
        result.distance = (result.hitPoint - ray.start).Length();
    }
    result.sceneNode = this;
    result.objectId = GetID();
    results.push_back(result);
}

// Passes the ray on unchanged, without the conversion made in CheckIntersectEX, and tries all
// renderables even after a hit.
bool CVisualNode::CheckIntersect(const CRay3f& ray, float& distance, float tolerance, float tolerancePerDistance)
{
    bool hit = false;
    for (std::uint32_t i = 0, count = GetRenderableCount(); i < count; ++i)
        if (CRenderable* renderable = GetRenderable(i);
            renderable->CheckIntersectImpl(ray, distance, tolerance, tolerancePerDistance))
            hit = true;
    return hit;
}

bool CVisualNode::CheckIntersectEX(const CRay3f& ray, std::vector<RaySceneQueryResult>& results, float tolerance,
                                   float tolerancePerDistance, CRenderableFilter* filter)
{
    const CRay3f local = GetLocalSpaceRay(ray);
    // One result is carried through all renderables, so a node adds at most one entry however many
    // of them are hit.
    RaySceneQueryResult result;
    bool hit = false;
    for (std::uint32_t i = 0, count = GetRenderableCount(); i < count; ++i) {
        CRenderable* renderable = GetRenderable(i);
        if (!IsRenderablePickable(renderable, filter) ||
            !renderable->CheckIntersectImplEX(local, result, tolerance, tolerancePerDistance))
            continue;
        hit = true;
        if (const CStateSet* stateSet = renderable->GetStateSet()) {
            result.polygonOffsetFactor = stateSet->GetPolygonOffsetFactor();
            result.polygonOffsetUnits = stateSet->GetPolygonOffsetUnits();
        }
    }
    if (hit)
        AppendRaySceneQueryResult(ray, result, results);
    return hit;
}

bool CVisualNode::CheckInFrustum(const CRay3f&, const CFrustum& frustum, bool whole, CRenderableFilter* filter)
{
    const CFrustum local = GetLocalSpaceFrustum(frustum);
    // The pick ray comes from the local frustum, so the ray passed in is ignored.
    const CRay3f pickRay = local.Ray();
    bool hit = false;
    for (std::uint32_t i = 0, count = GetRenderableCount(); i < count; ++i) {
        CRenderable* renderable = GetRenderable(i);
        if (!IsRenderablePickable(renderable, filter) || renderable->GetVertexCount() == 0)
            continue;
        // With whole set, one tested renderable outside fails the node; otherwise the first one
        // inside settles it. If the second of three is outside, the answer is false with whole and
        // true without, provided the first is inside. A node with nothing to test gives false
        // either way.
        if (renderable->CheckInFrustumImpl(pickRay, local, whole)) {
            hit = true;
            if (!whole)
                break;
        } else if (whole) {
            return false;
        }
    }
    return hit;
}

bool CVisualNode::CheckInFrustumEx(const CFrustum& frustum, std::vector<RaySceneQueryResult>& results, bool whole,
                                   CRenderableFilter* filter)
{
    const CFrustum local = GetLocalSpaceFrustum(frustum);
    RaySceneQueryResult result;
    bool hit = false;
    for (std::uint32_t i = 0, count = GetRenderableCount(); i < count; ++i) {
        CRenderable* renderable = GetRenderable(i);
        if (!IsRenderablePickable(renderable, filter))
            continue;
        // Unlike CheckInFrustum, this goes on after a hit, so later renderables can still write to
        // the result. A failure under whole returns before anything is appended.
        if (renderable->CheckInFrustumImplEx(local, result, whole))
            hit = true;
        else if (whole)
            return false;
    }
    if (hit)
        AppendRaySceneQueryResult(frustum.Ray(), result, results);
    return hit;
}

} // namespace kbe
