/*
 * Keeps batches of geometry in up to four detail levels and queues those of one level per cull.
 * CreateBatchRenderable fills the levels; AddToRender has m_choice pick a level from the node's
 * box and the mask of existing levels. State such as visibility, state set, transform and scene
 * goes both to the batches and to the base class, in an order that matters where a batch depends
 * on the old or the new value. The hit tests look at every level, whichever was queued last.
 */
#include <Brannick/GLodBatchNode.h>

#include <Brannick/GBatchHelper.h>
#include <Brannick/GBatchRenderable.h>
#include <Brannick/GCullVisitor.h>
#include <Brannick/GNodeVisitor.h>
#include <Brannick/GSceneQuery.h>

#include <Orvell/CErrorException.h>

#include <limits>

namespace kbe {

namespace {

bool IsLevel(int level)
{
    return level >= CLodVisualNode::LEVEL_0 && level <= CLodVisualNode::LEVEL_3;
}

} // namespace

CLodBatchNode::CLodBatchNode() = default;

CLodBatchNode::~CLodBatchNode()
{
    Destroy();
}

// The level list holds the reference that keeps the batch alive; the caller gets a plain pointer,
// or null for a level outside LEVEL_0 to LEVEL_3. The batch takes over the node's state set and
// visibility here because the setters below reach only batches that already exist.
CBatchRenderable* CLodBatchNode::CreateBatchRenderable(EnLodLevel level)
{
    if (!IsLevel(level))
        return nullptr;
    if (!m_levels[level])
        m_levels[level] = std::make_unique<Level>();
    auto* batch = new CBatchRenderable();
    m_levels[level]->emplace_back(batch);
    batch->SetSceneNode(this);
    if (CStateSet* stateSet = CVisualNode::GetNodeStateSet())
        batch->SetStateSet(stateSet);
    batch->SetVisible(IsVisible());
    // The level's geometry joins the node's box once it has some.
    DirtyBoundingBox();
    int data = level;
    Notify(CLodVisualNode::LNE_RENDERABLE_ADDED, &data);
    return batch;
}

void CLodBatchNode::Destroy()
{
    for (std::unique_ptr<Level>& list : m_levels) {
        // Moving the list out empties the member first, so code reached from OnDestroy finds the
        // level gone, and a second Destroy, as from the destructor, has nothing left to do.
        const std::unique_ptr<Level> gone = std::move(list);
        if (gone)
            for (const CRefPtr<CBatchRenderable>& batch : *gone) {
                batch->OnDestroy();
                batch->SetSceneNode(nullptr);
            }
    }
}

void CLodBatchNode::SetLevelSwitchThreshold(EnLodLevel level, float pixels)
{
    m_choice.SetThreshold(level, pixels);
}

float CLodBatchNode::GetLevelSwitchThreshold(EnLodLevel level) const
{
    // NaN marks a bad level. It compares unequal even to itself, so a caller has to test for it
    // with isnan.
    return IsLevel(level) ? m_choice.GetThreshold(level) : std::numeric_limits<float>::quiet_NaN();
}

void CLodBatchNode::ResetLevelSwitchThreshold()
{
    m_choice.Reset();
}

CStateSet* CLodBatchNode::GetTempStateSet(EnLodLevel level, unsigned int index) const
{
    if (!IsLevel(level) || !m_levels[level] || index >= m_levels[level]->size())
        return nullptr;
    return (*m_levels[level])[index]->GetTempStateSet();
}

bool CLodBatchNode::IsTempStateSetEnable() const
{
    bool enabled = false;
    ForEachBatch([&](CBatchRenderable* batch) { enabled = enabled || batch->IsTempStateSetEnable(); });
    return enabled;
}

void CLodBatchNode::SetTempStateSetEnable(bool enable, CStateSet* stateSet)
{
    ForEachBatch([&](CBatchRenderable* batch) { batch->SetTempStateSetEnable(enable, stateSet); });
}

void CLodBatchNode::SetSelectEnable(bool select)
{
    ForEachBatch([&](CBatchRenderable* batch) { batch->SetSelectEnable(select); });
    CBatchNode::SetSelectEnable(select);
}

void CLodBatchNode::SetGroupName(const std::wstring& name)
{
    if (name == GetGroupName())
        return;
    // The implementations leave the old group's packer while the old name still finds it.
    ForEachBatch([](CBatchRenderable* batch) { batch->Rebuild(); });
    CBatchNode::SetGroupName(name);
}

void CLodBatchNode::AddRenderable(CRenderable*)
{
    KBE_THROW(L"Invalid");
}

void CLodBatchNode::RemoveRenderable(CRenderable*)
{
    KBE_THROW(L"Invalid");
}

void CLodBatchNode::SetNodeStateSet(CStateSet* stateSet)
{
    // Keeps the set alive for the whole call, while batches and base swap their references one
    // after another.
    const CRefPtr<CStateSet> held(stateSet);
    ForEachBatch([&](CBatchRenderable* batch) { batch->SetStateSet(stateSet); });
    CBatchNode::SetNodeStateSet(stateSet);
}

void CLodBatchNode::SetVisible(bool visible)
{
    ForEachBatch([&](CBatchRenderable* batch) { batch->SetVisible(visible); });
    CBatchNode::SetVisible(visible);
}

void CLodBatchNode::DirtyTransform(bool notify)
{
    CBatchNode::DirtyTransform(notify);
    ForEachBatch([](CBatchRenderable* batch) { batch->OnTransform(); });
}

void CLodBatchNode::SetScene(CScene* scene)
{
    const bool changed = scene != Scene();
    // Batches detach while Scene() still returns the old scene and attach once it returns the new
    // one. A null scene only detaches, a first scene only attaches, and setting the same scene
    // again does neither.
    if (changed && Scene())
        ForEachBatch([](CBatchRenderable* batch) { batch->OnDetachNoUnpack(); });
    CBatchNode::SetScene(scene);
    if (changed && scene)
        ForEachBatch([](CBatchRenderable* batch) { batch->OnAttach(); });
}

unsigned CLodBatchNode::ValidLevels() const
{
    // Bit n stands for level n: lists at levels 0 and 2 give 1 + 4 = 5. A list counts even if its
    // batches have no vertices yet.
    unsigned valid = 0;
    for (int level = 0; level < CLodVisualNode::LEVEL_COUNT; ++level)
        if (m_levels[level])
            valid |= 1u << level;
    return valid;
}

void CLodBatchNode::AddToRender(CVisibleObjectCollection* collection)
{
    const CLodLevelChoice::CPick pick =
        m_choice.Pick(*collection->cullVisitor, GetBoundingBox(), ValidLevels(), m_applyLowestValid);
    // No usable level: the LOD level recorded by an earlier cull stays as it is.
    if (pick.level < 0 && pick.set == CLodLevelChoice::PS_ALL)
        return;
    std::size_t added = 0;
    if (const Level* list = pick.level >= 0 ? m_levels[pick.level].get() : nullptr) {
        for (const CRefPtr<CBatchRenderable>& batch : *list) {
            // The condition says what to skip. Under PS_KEEP_ONLY that is a batch below the
            // keep-visible priority, under PS_WITH_VERTICES one without vertices; PS_ALL skips
            // nothing.
            if (pick.set == CLodLevelChoice::PS_KEEP_ONLY
                    ? batch->Priority() < c_priorityKeepVisible
                    : pick.set == CLodLevelChoice::PS_WITH_VERTICES && batch->GetVertexCount() == 0)
                continue;
            batch->AddToRender(collection);
            ++added;
        }
    }
    // Covers a pick of -1 under PS_KEEP_ONLY too, since nothing is added then, so -1 is never cast
    // to the unsigned LOD level.
    const bool hidden = pick.set == CLodLevelChoice::PS_KEEP_ONLY && added == 0;
    SetLODLevel(hidden ? LOD_LEVEL_HIDE : std::uint16_t(pick.level));
    // As for every batch node, a cull worker files what the node queued at once.
    if (collection->IsOffFrameThread())
        collection->CommitNode();
}

void CLodBatchNode::AcceptVisitor(CNodeVisitor* visitor)
{
    visitor->Visit(this);
}

std::uint64_t CLodBatchNode::GetManageredMemBytes() const
{
    return CBatchNode::GetManageredMemBytes() + sizeof(CLodBatchNode) - sizeof(CBatchNode);
}

void CLodBatchNode::ComputeBoundingBox()
{
    // The box comes from a single level, the coarsest or finest that exists according to
    // m_coarseBox, and not from the union of all levels.
    const int source = CLodLevelChoice::BoxLevel(ValidLevels(), m_coarseBox);
    CBox3<float> box;
    if (source >= 0)
        for (const CRefPtr<CBatchRenderable>& batch : *m_levels[source])
            box.Merge(batch->ComputeBoundingBoxImpl());
    m_box = box;
    TransformBoundingBox(GetAbsoluteTransform(nullptr));
}

// With all set, one batch outside fails the node; otherwise one batch inside is enough. Batches
// without vertices are passed over so that they cannot fail an all test, and a node with nothing
// but such batches returns false.
bool CLodBatchNode::CheckInFrustum(const CRay3f& ray, const CFrustum& frustum, bool all, CRenderableFilter*)
{
    bool any = false;
    for (const std::unique_ptr<Level>& list : m_levels) {
        if (!list)
            continue;
        for (const CRefPtr<CBatchRenderable>& batch : *list) {
            if (batch->GetVertexCount() == 0)
                continue;
            const bool inside = batch->CheckInFrustumImpl(ray, frustum, all);
            if (all && !inside)
                return false;
            if (!all && inside) {
                any = true;
                break;
            }
            any = any || inside;
        }
    }
    return any;
}

bool CLodBatchNode::CheckInFrustumEx(const CFrustum& frustum, std::vector<RaySceneQueryResult>& results, bool all,
                                     CRenderableFilter*)
{
    // The batches share one record, so the node adds at most one result however many of them are
    // hit, and a failed test leaves results untouched.
    RaySceneQueryResult record;
    bool hit = false;
    for (const std::unique_ptr<Level>& list : m_levels) {
        if (!list)
            continue;
        for (const CRefPtr<CBatchRenderable>& batch : *list) {
            const bool inside = batch->CheckInFrustumImplEx(frustum, record, all);
            if (all && !inside)
                return false;
            hit = hit || inside;
        }
    }
    if (!hit)
        return false;
    record.sceneNode = this;
    record.objectId = GetID();
    results.push_back(record);
    return true;
}

bool CLodBatchNode::CheckIntersectEX(const CRay3f& ray, std::vector<RaySceneQueryResult>& results, float tolerance,
                                     float tolerancePerDistance, CRenderableFilter*)
{
    RaySceneQueryResult record;
    bool hit = false;
    for (const std::unique_ptr<Level>& list : m_levels) {
        if (!list)
            continue;
        for (const CRefPtr<CBatchRenderable>& batch : *list) {
            if (batch->CheckIntersectImplEX(ray, record, tolerance, tolerancePerDistance)) {
                hit = true;
                break;
            }
        }
    }
    if (!hit)
        return false;
    record.sceneNode = this;
    record.objectId = GetID();
    results.push_back(record);
    return true;
}

} // namespace kbe
