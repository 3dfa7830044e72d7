/*
 * Chooses one of four detail levels by a node's size on the viewport and queues that level's
 * renderables. CLodLevelChoice holds the thresholds and makes the choice, CLodVisualNode owns the
 * level lists and reports changes to them, and CRefLodVisualNode mirrors another node by wrapping
 * its renderables and following those reports. Culling records the chosen level through
 * SetLODLevel, and the hit tests read it back, so they test the level last chosen. A level's
 * pointer is null whenever it holds no renderables, which lets the pointer alone stand for a
 * usable level.
 */
#include <Brannick/GLodVisualNode.h>

#include <Brannick/GAnimable.h>
#include <Brannick/GBatchHelper.h>
#include <Brannick/GCullVisitor.h>
#include <Brannick/GNodeVisitor.h>
#include <Brannick/GQueuedRenderable.h>
#include <Brannick/GRenderable.h>
#include <Brannick/GResource.h>
#include <Brannick/GSceneQuery.h>
#include <Brannick/GStateSet.h>

#include <Orvell/CErrorException.h>
#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <algorithm>
#include <limits>

namespace kbe {

namespace {

bool IsLevel(int level)
{
    return level >= CLodVisualNode::LEVEL_0 && level <= CLodVisualNode::LEVEL_3;
}

void LogInvalidLevel()
{
    CSingleton<CLogManager>::GetInstance().Log(L"LOD level invalid.", LL_INVALID_ARGUMENT);
}

} // namespace

// ---- CLodLevelChoice ------------------------------------------------------------------------

void CLodLevelChoice::SetThreshold(int level, float pixels)
{
    if (level < 0 || level > 3)
        return;
    // A threshold has to stay below that of the next finer level: with level 0 at 100, asking for
    // 120 at level 1 stores 99. Only that neighbour is checked, so set thresholds from level 0
    // upwards.
    if (level > 0 && pixels >= m_thresholds[std::size_t(level - 1)])
        pixels = m_thresholds[std::size_t(level - 1)] - 1.0f;
    m_thresholds[std::size_t(level)] = pixels;
}

int CLodLevelChoice::Choose(float pixels) const
{
    // Counts how many thresholds the size reaches, starting at level 2. With 300, 200 and 100 for
    // levels 0 to 2, a size of 150 reaches only the last, so count is 2 and the result is level 2.
    // Below 100 it is level 3, from 300 up level 0. The threshold of level 3 plays no part here.
    int count = 1;
    for (int k = 2; k >= 0 && pixels >= m_thresholds[std::size_t(k)]; --k)
        ++count;
    return 4 - count;
}

CLodLevelChoice::CPick CLodLevelChoice::Pick(const CCullVisitor& visitor, const CBox3<float>& box, unsigned validLevels,
                                             bool applyLowestValid) const
{
    const auto valid = [validLevels](int level) { return (validLevels >> level & 1u) != 0; };
    // Without LOD or a valid box there is no size to go by, so LEVEL_0 is taken whole, or -1 is
    // returned if it is empty.
    if (!visitor.IsLODEnable() || !box.IsValid())
        return {valid(0) ? 0 : -1, PS_ALL};
    const float pixels = visitor.GetSizeOnViewport(box);
    if (IsTooSmall(pixels)) {
        // Searches from the coarsest level towards the finest. The result is -1 if no level is
        // valid, which callers treat as hidden because nothing gets queued.
        int coarsest = 3;
        while (coarsest >= 0 && !valid(coarsest))
            --coarsest;
        return {coarsest, PS_KEEP_ONLY};
    }
    int level = Choose(pixels);
    // Moves to finer levels until one is filled: with levels 0 and 1 present, a choice of 3
    // becomes 1. The search stops at 0 even if that is empty. Without the flag an empty level may
    // be returned, and the node then draws nothing.
    if (applyLowestValid)
        while (level > 0 && !valid(level))
            --level;
    return {level, PS_WITH_VERTICES};
}

int CLodLevelChoice::BoxLevel(unsigned validLevels, bool coarse)
{
    // A node whose LEVEL_0 holds nothing still has a box, or it would never be seen to
    // draw its coarser levels.
    for (int i = 0; i < 4; ++i) {
        // With levels 1 and 2 present, the coarse order 3, 2, 1, 0 finds 2 and the fine order
        // finds 1.
        const int level = coarse ? 3 - i : i;
        if (validLevels >> level & 1u)
            return level;
    }
    return -1;
}

// ---- CLodVisualNode -------------------------------------------------------------------------

CLodVisualNode::CLodVisualNode(bool coarseBoundingBoxStrategy) : m_coarseBox(coarseBoundingBoxStrategy)
{ }

CLodVisualNode::CLodVisualNode(const CLodVisualNode& other)
    : CVisualNode(other), m_choice(other.m_choice), m_coarseBox(other.m_coarseBox),
      m_applyLowestValid(other.m_applyLowestValid)
{
    // The lists are copied but the renderables are shared, and their scene node pointer still
    // names the other node. This is why removal clears that pointer only where it equals this.
    for (int level = 0; level < LEVEL_COUNT; ++level)
        if (other.m_levels[level])
            m_levels[level] = std::make_unique<Level>(*other.m_levels[level]);
}

CLodVisualNode& CLodVisualNode::operator=(const CLodVisualNode& other)
{
    // Without this test, assigning a node to itself would empty its lists before they are copied.
    if (this == &other)
        return *this;
    RemoveAllImpl();
    for (int level = 0; level < LEVEL_COUNT; ++level)
        if (other.m_levels[level])
            m_levels[level] = std::make_unique<Level>(*other.m_levels[level]);
    m_choice = other.m_choice;
    m_coarseBox = other.m_coarseBox;
    m_applyLowestValid = other.m_applyLowestValid;
    CVisualNode::operator=(other);
    return *this;
}

CLodVisualNode::~CLodVisualNode()
{
    RemoveAllImpl();
}

void CLodVisualNode::AddLodRenderable(EnLodLevel level, CRenderable* renderable)
{
    if (!IsLevel(level) || !renderable) {
        CSingleton<CLogManager>::GetInstance().Log(L"parameter invalid.", LL_INVALID_ARGUMENT);
        return;
    }
    if (!m_levels[level])
        m_levels[level] = std::make_unique<Level>();
    // Appended before Notify because a mirroring CRefLodVisualNode reads the last entry of the
    // level when it hears of the addition. Duplicates are not looked for, so a renderable added
    // twice is listed twice.
    m_levels[level]->emplace_back(renderable);
    renderable->SetSceneNode(this);
    DirtyBoundingBox();
    int data = level;
    Notify(LNE_RENDERABLE_ADDED, &data);
}

void CLodVisualNode::RemoveLodRenderable(EnLodLevel level, CRenderable* renderable)
{
    if (!IsLevel(level) || !m_levels[level])
        return;
    Level& list = *m_levels[level];
    auto held = std::find_if(list.begin(), list.end(),
                             [renderable](const CRefPtr<CRenderable>& r) { return r.get() == renderable; });
    if (held == list.end())
        return;
    // This reference keeps the renderable alive through the notification and the erase, even if
    // the list held the last one.
    const CRefPtr<CRenderable> keep = *held;
    // Sent while the renderable is still listed. The data is the renderable itself and not a
    // level, unlike the added and cleared events.
    Notify(LNE_RENDERABLE_REMOVED, renderable);
    if (renderable->GetSceneNode() == this)
        renderable->SetSceneNode(nullptr);
    // Observers may have changed the level meanwhile.
    if (Level* still = m_levels[level].get()) {
        held = std::find(still->begin(), still->end(), keep);
        if (held != still->end())
            still->erase(held);
        // Drops an emptied list to keep the rule that an existing level has at least one entry;
        // GetNodeStateSet and GetNodeEffect call front() on the strength of it.
        if (still->empty())
            m_levels[level].reset();
    }
    DirtyBoundingBox();
}

void CLodVisualNode::ClearLodRenderables(EnLodLevel level)
{
    if (!IsLevel(level)) {
        LogInvalidLevel();
        return;
    }
    if (!m_levels[level])
        return;
    int data = level;
    Notify(LNE_LEVEL_CLEARED, &data);
    // Observers have been told while the level was still filled. They may have emptied it since,
    // hence the second null test, and moving the list out makes the level null before any
    // renderable is released.
    const std::unique_ptr<Level> list = std::move(m_levels[level]);
    if (list)
        for (const CRefPtr<CRenderable>& renderable : *list)
            if (renderable->GetSceneNode() == this)
                renderable->SetSceneNode(nullptr);
    DirtyBoundingBox();
}

void CLodVisualNode::GetLodRenderables(EnLodLevel level, std::vector<CRefPtr<CRenderable>>& out) const
{
    if (!IsLevel(level)) {
        LogInvalidLevel();
        return;
    }
    // Replaces what the caller's vector held, so one vector can serve for several levels. An empty
    // level gives an empty vector, while an invalid one leaves the vector as it was.
    out.clear();
    if (const auto& list = m_levels[level])
        out = *list;
}

void CLodVisualNode::SetLevelSwitchThreshold(EnLodLevel level, float pixels)
{
    m_choice.SetThreshold(level, pixels);
}

float CLodVisualNode::GetLevelSwitchThreshold(EnLodLevel level) const
{
    return IsLevel(level) ? m_choice.GetThreshold(level) : std::numeric_limits<float>::quiet_NaN();
}

void CLodVisualNode::ResetLevelSwitchThreshold()
{
    m_choice.Reset();
}

int CLodVisualNode::GetLowestValidLodIndex() const
{
    // Lowest means lowest detail, so the search runs from the highest index down: levels 0 and 2
    // present give 2.
    for (int level = LEVEL_3; level >= LEVEL_0; --level)
        if (m_levels[level])
            return level;
    return -1;
}

// Empties the levels without notifying or touching the box, as the destructor and assignment need;
// RemoveAll adds both.
void CLodVisualNode::RemoveAllImpl()
{
    for (std::unique_ptr<Level>& list : m_levels) {
        const std::unique_ptr<Level> gone = std::move(list);
        if (gone)
            for (const CRefPtr<CRenderable>& renderable : *gone)
                if (renderable->GetSceneNode() == this)
                    renderable->SetSceneNode(nullptr);
    }
}

void CLodVisualNode::RemoveAll()
{
    RemoveAllImpl();
    DirtyBoundingBox();
    Notify(LNE_ALL_REMOVED, nullptr);
}

void CLodVisualNode::AddRenderable(CRenderable*)
{
    KBE_THROW(L"CLodVisualNode::AddRenderable should not be used.");
}

void CLodVisualNode::RemoveRenderable(CRenderable*)
{
    KBE_THROW(L"CLodVisualNode::RemoveRenderable should not be used.");
}

void CLodVisualNode::SetNodeStateSet(CStateSet* stateSet)
{
    const CRefPtr<CStateSet> hold = stateSet;
    // The base keeps the set in force before as the old one: first, while it still is.
    CVisualNode::SetNodeStateSet(stateSet);
    for (const std::unique_ptr<Level>& list : m_levels)
        if (list)
            for (const CRefPtr<CRenderable>& renderable : *list)
                renderable->SetStateSet(stateSet);
}

CStateSet* CLodVisualNode::GetNodeStateSet() const
{
    // The first renderable of LEVEL_0 answers for the node. With that level empty the result is
    // null, even if coarser levels have a state set.
    return m_levels[LEVEL_0] ? m_levels[LEVEL_0]->front()->GetStateSet() : nullptr;
}

void CLodVisualNode::SetNodeEffect(CEffect* effect)
{
    for (const std::unique_ptr<Level>& list : m_levels)
        if (list)
            for (const CRefPtr<CRenderable>& renderable : *list)
                renderable->SetEffect(effect);
    CVisualNode::SetNodeEffect(effect);
}

CEffect* CLodVisualNode::GetNodeEffect() const
{
    return m_levels[LEVEL_0] ? m_levels[LEVEL_0]->front()->GetEffect() : nullptr;
}

void CLodVisualNode::SetPriority(int priority)
{
    // Reaches only the renderables present now; those added later keep their own priority. The
    // priority also decides which of them are still queued when the node is too small on screen.
    for (const std::unique_ptr<Level>& list : m_levels)
        if (list)
            for (const CRefPtr<CRenderable>& renderable : *list)
                renderable->SetPriority(priority);
}

void CLodVisualNode::AcceptVisitor(CNodeVisitor* visitor)
{
    visitor->Visit(this);
}

std::uint64_t CLodVisualNode::GetManageredMemBytes() const
{
    std::uint64_t bytes = CVisualNode::GetManageredMemBytes() + sizeof(CLodVisualNode) - sizeof(CVisualNode);
    for (const std::unique_ptr<Level>& list : m_levels)
        if (list)
            bytes += list->capacity() * 8;
    return bytes;
}

void CLodVisualNode::AddQueuedRenderable(CVisibleObjectCollection* collection, int group, QueuedRenderable& entry)
{
    if (!entry.renderable)
        return;
    // Transparency overrides the group asked for, so a transparent renderable of an overlay node
    // goes to the transparent queue as well.
    const bool transparent = entry.stateSet && entry.stateSet->IsTransparent();
    collection->AddRenderable(transparent ? unsigned(RENDER_QUEUE_TRANSPARENT) : unsigned(group), entry);
}

std::size_t CLodVisualNode::QueueRenderables(CVisibleObjectCollection* collection, const CLodLevelChoice::CPick& pick,
                                             int group)
{
    // A level of -1 or an empty one queues nothing. The returned count is what lets QueueLevel
    // tell a hidden node from a drawn one.
    const Level* list = pick.level >= 0 ? m_levels[pick.level].get() : nullptr;
    if (!list)
        return 0;
    std::size_t queued = 0;
    for (const CRefPtr<CRenderable>& held : *list) {
        CRenderable* renderable = held.get();
        if (pick.set == CLodLevelChoice::PS_KEEP_ONLY
                ? renderable->Priority() < c_priorityKeepVisible
                : pick.set == CLodLevelChoice::PS_WITH_VERTICES && renderable->GetVertexCount() == 0)
            continue;
        // The state set is requested for the picked level, so the same renderable may be drawn
        // with a different one at another level.
        QueuedRenderable entry{renderable->GetRenderingStateSet(std::uint16_t(pick.level)), renderable};
        AddQueuedRenderable(collection, group, entry);
        ++queued;
    }
    return queued;
}

unsigned CLodVisualNode::ValidLevels() const
{
    unsigned valid = 0;
    for (int level = 0; level < LEVEL_COUNT; ++level)
        if (m_levels[level])
            valid |= 1u << level;
    return valid;
}

void CLodVisualNode::QueueLevel(CVisibleObjectCollection* collection)
{
    const int group = IsOverlayNode() ? RENDER_QUEUE_OVERLAY : RENDER_QUEUE_OPAQUE;
    const CLodLevelChoice::CPick pick =
        m_choice.Pick(*collection->cullVisitor, GetBoundingBox(), ValidLevels(), m_applyLowestValid);
    if (pick.level < 0 && pick.set == CLodLevelChoice::PS_ALL)
        return;
    const std::size_t queued = QueueRenderables(collection, pick, group);
    // Too small and nothing of high enough priority means hidden. In the other cases the picked
    // level is recorded even if nothing was queued, and the hit tests will look there.
    const bool hidden = pick.set == CLodLevelChoice::PS_KEEP_ONLY && queued == 0;
    SetLODLevel(hidden ? LOD_LEVEL_HIDE : std::uint16_t(pick.level));
}

void CLodVisualNode::AddToRender(CVisibleObjectCollection* collection)
{
    if (!collection->IsOffFrameThread()) {
        QueueLevel(collection);
        return;
    }
    // A state set that is not resident needs the frame thread: the node goes back to it with
    // nothing of it queued.
    const CTouchProbe probe;
    QueueLevel(collection);
    if (probe.Missed())
        collection->HandBack(this);
    else
        collection->CommitNode();
}

void CLodVisualNode::ComputeBoundingBox()
{
    // Only one level supplies the box, so changes to the others do not alter its size.
    const int source = CLodLevelChoice::BoxLevel(ValidLevels(), m_coarseBox);
    CBox3<float> box;
    if (source >= 0)
        for (const CRefPtr<CRenderable>& renderable : *m_levels[source])
            box.Merge(renderable->ComputeBoundingBoxImpl());
    m_box = box;
    TransformBoundingBox(GetAbsoluteTransform(nullptr));
}

// ---- Hit tests ------------------------------------------------------------------------------

const CLodVisualNode::Level* CLodVisualNode::CurrentLevel() const
{
    // A value of LEVEL_COUNT or more, or a level emptied since the last cull, gives null, and
    // every hit test then reports a miss.
    const std::uint16_t level = GetLODLevel();
    return level < LEVEL_COUNT ? m_levels[level].get() : nullptr;
}

bool CLodVisualNode::CheckInFrustum(const CRay3f&, const CFrustum& frustum, bool all, CRenderableFilter*)
{
    const Level* list = CurrentLevel();
    if (!list)
        return false;
    const CFrustum local = GetLocalSpaceFrustum(frustum);
    // The pick ray is taken from the frustum once it is in local space, to match the renderables'
    // local geometry; the ray passed in is not used.
    const CRay3f pickRay = local.Ray();
    bool hit = false;
    for (const CRefPtr<CRenderable>& renderable : *list) {
        // With all set, a single renderable outside ends the test with false. Otherwise one inside
        // is enough.
        const bool inside = renderable->CheckInFrustumImpl(pickRay, local, all);
        if (all && !inside)
            return false;
        hit = hit || inside;
    }
    return hit;
}

bool CLodVisualNode::CheckInFrustumEx(const CFrustum& frustum, std::vector<RaySceneQueryResult>& results, bool all,
                                      CRenderableFilter*)
{
    const Level* list = CurrentLevel();
    if (!list)
        return false;
    const CFrustum local = GetLocalSpaceFrustum(frustum);
    // All renderables write to one record, so the node appends at most one result. The ray handed
    // over with it comes from the frustum as given, not from the local one.
    RaySceneQueryResult record;
    bool hit = false;
    for (const CRefPtr<CRenderable>& renderable : *list) {
        const bool inside = renderable->CheckInFrustumImplEx(local, record, all);
        if (all && !inside)
            return false;
        hit = hit || inside;
    }
    if (hit)
        AppendRaySceneQueryResult(frustum.Ray(), record, results);
    return hit;
}

bool CLodVisualNode::CheckIntersect(const CRay3f& ray, float& distance, float tolerance, float tolerancePerDistance)
{
    const Level* list = CurrentLevel();
    if (!list)
        return false;
    // The renderables hold local geometry. Along one ray local and world distances keep one
    // ratio, so the caller's world distance and tolerance translate both ways.
    const CRay3f local = GetLocalSpaceRay(ray);
    const float worldLength = (ray.end - ray.start).Length();
    const float localLength = (local.end - local.start).Length();
    // A world ray of length 100 that is 50 long in local space gives 0.5: a limit of 20 becomes
    // 10, and a local hit at 8 is returned as 16. A ray of no length uses 1, which avoids dividing
    // by zero.
    const float ratio = worldLength > 0.0f && localLength > 0.0f ? localLength / worldLength : 1.0f;
    float localDistance = distance * ratio;
    bool hit = false;
    for (const CRefPtr<CRenderable>& renderable : *list)
        if (renderable->CheckIntersectImpl(local, localDistance, tolerance * ratio, tolerancePerDistance))
            hit = true;
    // On a miss the caller's distance keeps its value.
    if (hit)
        distance = localDistance / ratio;
    return hit;
}

bool CLodVisualNode::CheckIntersectEX(const CRay3f& ray, std::vector<RaySceneQueryResult>& results, float tolerance,
                                      float tolerancePerDistance, CRenderableFilter*)
{
    const Level* list = CurrentLevel();
    if (!list)
        return false;
    const CRay3f local = GetLocalSpaceRay(ray);
    RaySceneQueryResult record;
    bool hit = false;
    for (const CRefPtr<CRenderable>& renderable : *list) {
        if (!renderable->CheckIntersectImplEX(local, record, tolerance, tolerancePerDistance))
            continue;
        hit = true;
        // Copied at each reported hit, so the offsets are those of the last renderable that was
        // hit and has a state set.
        if (const CStateSet* stateSet = renderable->GetRenderingStateSet(GetLODLevel())) {
            record.polygonOffsetFactor = stateSet->GetPolygonOffsetFactor();
            record.polygonOffsetUnits = stateSet->GetPolygonOffsetUnits();
        }
    }
    if (hit)
        AppendRaySceneQueryResult(ray, record, results);
    return hit;
}

// ---- CRefLodVisualNode ----------------------------------------------------------------------

CRefLodVisualNode::CRefLodVisualNode(CLodVisualNode* source, const CMatrix4<float>& transform, bool syncVisibility,
                                     bool syncPriority)
    : m_source(source), m_syncVisibility(syncVisibility), m_syncPriority(syncPriority)
{
    // Comes before any use of m_source. The other methods rely on it and use the source without a
    // null test.
    if (!source)
        KBE_THROW(L"A reference LOD visual node needs a source.");
    SyncLodRenderables();
    SetTransform(transform);
    Observe();
}

CRefLodVisualNode::CRefLodVisualNode(CLodVisualNode* source, bool syncVisibility, bool syncPriority)
    : m_source(source), m_syncVisibility(syncVisibility), m_syncPriority(syncPriority)
{
    if (!source)
        KBE_THROW(L"A reference LOD visual node needs a source.");
    // The levels are filled and the transform taken over before Observe attaches the node, after
    // which changes arrive one at a time through Update.
    SyncLodRenderables();
    SyncTransform();
    Observe();
}

CRefLodVisualNode::CRefLodVisualNode(const CRefLodVisualNode& other)
    : CLodVisualNode(other), m_source(other.m_source), m_syncVisibility(other.m_syncVisibility),
      m_syncTransform(other.m_syncTransform), m_syncPriority(other.m_syncPriority)
{
    // A copy still mirrors the source, so it hears of the source's changes too.
    m_source->Attach(this);
    m_observing = true;
}

CRefLodVisualNode& CRefLodVisualNode::operator=(const CRefLodVisualNode& other)
{
    if (this == &other)
        return *this;
    CLodVisualNode::operator=(other);
    // With the same source the existing attachment stays. Otherwise the old source has to be left
    // before m_source is overwritten, or it would go on notifying this node with no way to detach.
    if (m_source != other.m_source) {
        if (m_observing)
            m_source->Detach(this);
        m_source = other.m_source;
        m_source->Attach(this);
        m_observing = true;
    }
    m_syncVisibility = other.m_syncVisibility;
    m_syncTransform = other.m_syncTransform;
    m_syncPriority = other.m_syncPriority;
    return *this;
}

CRefLodVisualNode::~CRefLodVisualNode()
{
    // The source must not keep a pointer to a destroyed observer. m_observing records whether
    // there is an attachment to undo.
    if (m_observing)
        m_source->Detach(this);
}

void CRefLodVisualNode::Observe()
{
    m_source->Attach(this);
    m_observing = true;
    m_flags = m_source->Flags();
}

void CRefLodVisualNode::SyncLodRenderables()
{
    CLodVisualNode* source = m_source.get();
    if (m_syncVisibility)
        SetVisible(source->IsVisible());
    SetTempNodeType(source->GetTempNodeType());
    SetLODCoarseBoundingBoxStrategyEnable(source->IsLODCoarseBoundingBoxStrategyEnable());
    SetApplyLowstValidLod(source->IsApplyLowstValidLod());
    // Named with its class because this class's own RemoveAll does nothing.
    CLodVisualNode::RemoveAll();
    std::vector<CRefPtr<CRenderable>> renderables;
    for (int level = LEVEL_0; level <= LEVEL_3; ++level) {
        const auto lodLevel = static_cast<EnLodLevel>(level);
        source->GetLodRenderables(lodLevel, renderables);
        for (const CRefPtr<CRenderable>& renderable : renderables)
            AddLodRenderable(lodLevel, new CRefRenderable(renderable.get()));
        // The rising order matters, as each threshold is limited by the one before. With an old
        // value of 100 at level 0, copying 200 to level 1 first would store 99.
        SetLevelSwitchThreshold(lodLevel, source->GetLevelSwitchThreshold(lodLevel));
    }
    SetTag(source->Tag());
}

void CRefLodVisualNode::SyncTransform()
{
    const CMatrix4<float>* transform = m_source->GetTransform();
    if (!transform)
        return;
    GetAnimable()->Sync(m_source->GetAnimable());
    DirtyTransform(true);
    // Set last because NotifyRelativeTransformChanged clears it, should the calls above lead
    // there.
    m_syncTransform = true;
}

void CRefLodVisualNode::NotifyRelativeTransformChanged()
{
    // A transform change on this node itself ends the following: Update ignores the source's
    // transform events from here on.
    m_syncTransform = false;
    CLodVisualNode::NotifyRelativeTransformChanged();
}

void CRefLodVisualNode::AddRenderable(CRenderable*)
{ }

void CRefLodVisualNode::RemoveRenderable(CRenderable*)
{ }

// The content is dictated by the source, so a caller cannot empty the mirror. Code in this class
// that must do so calls the base version.
void CRefLodVisualNode::RemoveAll()
{ }

void CRefLodVisualNode::AcceptVisitor(CNodeVisitor* visitor)
{
    visitor->Visit(this);
}

std::uint64_t CRefLodVisualNode::GetManageredMemBytes() const
{
    return CLodVisualNode::GetManageredMemBytes() + sizeof(CRefLodVisualNode) - sizeof(CLodVisualNode);
}

void CRefLodVisualNode::Update(unsigned int event, void* data)
{
    CLodVisualNode* source = m_source.get();
    switch (event) {
    case LNE_RENDERABLE_ADDED: {
        // The data behind the pointer depends on the event: an int with the level for added and
        // cleared, the renderable itself for removed.
        const auto level = static_cast<EnLodLevel>(*static_cast<int*>(data));
        std::vector<CRefPtr<CRenderable>> renderables;
        source->GetLodRenderables(level, renderables);
        // The source appends before it notifies, so the last entry is the new one.
        if (!renderables.empty())
            AddLodRenderable(level, new CRefRenderable(renderables.back().get()));
        break;
    }
    case LNE_LEVEL_CLEARED:
        ClearLodRenderables(static_cast<EnLodLevel>(*static_cast<int*>(data)));
        break;
    case LNE_ALL_REMOVED:
        CLodVisualNode::RemoveAll();
        break;
    case SNE_BOUNDING_BOX_DIRTY:
        DirtyBoundingBox();
        break;
    case SNE_VISIBILITY_CHANGED:
        if (m_syncVisibility)
            SetVisible(source->IsVisible());
        break;
    case SNE_TRANSFORM_CHANGED:
        if (m_syncTransform)
            SyncTransform();
        break;
    case LNE_RENDERABLE_REMOVED: {
        const auto* removed = static_cast<const CRenderable*>(data);
        // The event carries no level, so all levels are searched for the wrapper of the removed
        // renderable. The cast requires each entry to be a CRefRenderable.
        for (int level = LEVEL_0; level <= LEVEL_3; ++level) {
            if (!m_levels[level])
                continue;
            for (const CRefPtr<CRenderable>& mine : *m_levels[level]) {
                if (static_cast<CRefRenderable*>(mine.get())->GetSource(false) != removed)
                    continue;
                // The removal erases the entry that mine refers to, so a reference of its own is
                // needed. It also invalidates the loop, which is why the method returns at once.
                const CRefPtr<CRenderable> keep = mine;
                RemoveLodRenderable(static_cast<EnLodLevel>(level), keep.get());
                return;
            }
        }
        CSingleton<CLogManager>::GetInstance().Log(L"RefRenderable not found in RefLodVisualNode.",
                                                   LL_FAILED_OPERATION);
        break;
    }
    default:
        break;
    }
}

} // namespace kbe
