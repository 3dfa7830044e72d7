// Large-coordinate fixing of visual nodes: re-basing a node's vertex data on a translation
// carried by its local matrix, and undoing it.

#include <Brannick/GVisualNode.h>

#include <Brannick/GLargeCoordsGlobalManager.h>
#include <Brannick/GRenderable.h>

#include <Orvell/CSingleton.h>

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace kbe {

/// Nodes whose re-basing was undone, with the offset undone: their observers are told once
/// no re-basing lock is held and no walk runs, since observers re-base and re-file in turn.
struct CLargeCoordsEvents
{
    struct Entry
    {
        CRefPtr<CVisualNode> node;
        CVec3<float> offset;
    };
    std::vector<Entry> entries;
};

namespace {

CLargeCoordsGlobalManager& Registry()
{
    return CSingleton<CLargeCoordsGlobalManager>::GetInstance();
}

// Re-basing a reference node re-bases its source, which another cull worker may be walking:
// every re-basing runs under this lock, held exclusively; the per-node checks of the walk
// share it.
std::shared_mutex& RebaseMutex()
{
    static std::shared_mutex mutex;
    return mutex;
}

// What walks undid, waiting for ApplyDeferredLargeCoordsEvents. Never destroyed: a node
// still waiting at exit must not be released after the registry is gone.
std::mutex& DeferredMutex()
{
    static std::mutex mutex;
    return mutex;
}

CLargeCoordsEvents& Deferred()
{
    static auto* events = new CLargeCoordsEvents;
    return *events;
}

bool IsRebased(const CLargeCoordsNodeInfo& record, const CRenderable* renderable)
{
    return std::find(record.rebased.begin(), record.rebased.end(), renderable) != record.rebased.end();
}

/// The translation before the node's present local matrix (the translation alone without one).
CMatrix4<float> Translated(const CSceneNode& node, const CVec3<float>& translation)
{
    const CMatrix4<float> shift = CMatrix4<float>::MakeTranslation(translation);
    const CMatrix4<float>* local = node.GetTransform();
    return local ? shift * *local : shift;
}

/// Moves the renderable's positions back by the offset they lost.
void MoveBack(CRenderable& renderable, const CVec3<double>& offset)
{
    CVec3<double> back = -offset;
    bool given = true;
    renderable.FixVertexLargeCoords(back, given);
}

void Send(CLargeCoordsEvents& events)
{
    for (CLargeCoordsEvents::Entry& entry : events.entries) {
        CVisualNode* node = entry.node.get();
        node->Notify(SNE_LARGE_COORDS_UNDONE, &entry.offset);
        // The matrix has changed already; now the box, combining and observers hear of it.
        // Event 5 goes out directly: this is no transform change of the node's own, which
        // would end a reference node's following of its source.
        node->DirtyTransform(false);
        node->Notify(SNE_TRANSFORM_CHANGED, node);
    }
    events.entries.clear();
}

} // namespace

void CVisualNode::FixLargeCoords()
{
    CLargeCoordsGlobalManager& registry = Registry();
    if (!registry.IsLargeCoordsFixEnable())
        return;
    const std::unique_lock lock(RebaseMutex());
    FixLocked(registry);
}

void CVisualNode::RemoveFixLargeCoords()
{
    CLargeCoordsGlobalManager& registry = Registry();
    CLargeCoordsEvents events;
    {
        const std::unique_lock lock(RebaseMutex());
        UndoLocked(registry, !registry.IsLargeCoordsFixEnable(), events);
    }
    Send(events);
}

void CVisualNode::UndoOwnLargeCoords()
{
    CLargeCoordsEvents events;
    {
        const std::unique_lock lock(RebaseMutex());
        UndoLocked(Registry(), false, events);
    }
    Send(events);
}

CVec3<double> CVisualNode::GetLargeCoordsOffset() const
{
    const CLargeCoordsGlobalManager& registry = Registry();
    if (!registry.HasLargeCoordsNodeInfo())
        return {};
    const std::shared_lock lock(RebaseMutex());
    const CLargeCoordsNodeInfo* record = registry.GetLargeCoordsNodeInfo(const_cast<CVisualNode*>(this));
    return record && record->fixed ? record->offset : CVec3<double>();
}

void CVisualNode::ApplyDeferredLargeCoordsEvents()
{
    CLargeCoordsEvents events;
    {
        const std::lock_guard lock(DeferredMutex());
        events.entries.swap(Deferred().entries);
    }
    Send(events);
}

bool CVisualNode::IsRebaseDue() const
{
    const CLargeCoordsGlobalManager& registry = Registry();
    const bool enabled = registry.IsLargeCoordsFixEnable();
    if (!enabled && !registry.HasLargeCoordsNodeInfo())
        return false;
    const std::shared_lock check(RebaseMutex());
    const CLargeCoordsNodeInfo* record = registry.GetLargeCoordsNodeInfo(const_cast<CVisualNode*>(this));
    // While on: a node never fixed, or with renderables added since. While off: a fixed node.
    return enabled ? !record || record->rebased.size() != m_renderables.size() : record && record->fixed;
}

void CVisualNode::RebaseForDrawing()
{
    if (!IsRebaseDue())
        return;
    CLargeCoordsGlobalManager& registry = Registry();
    const bool enabled = registry.IsLargeCoordsFixEnable();
    if (enabled) {
        const std::unique_lock lock(RebaseMutex());
        FixLocked(registry);
        return;
    }
    CLargeCoordsEvents events;
    {
        const std::unique_lock lock(RebaseMutex());
        UndoLocked(registry, true, events);
    }
    const std::lock_guard lock(DeferredMutex());
    std::move(events.entries.begin(), events.entries.end(), std::back_inserter(Deferred().entries));
}

void CVisualNode::ForgetRebased(const CRenderable* renderable)
{
    CLargeCoordsGlobalManager& registry = Registry();
    if (!registry.HasLargeCoordsNodeInfo())
        return;
    const std::unique_lock lock(RebaseMutex());
    CLargeCoordsNodeInfo* record = registry.GetLargeCoordsNodeInfo(this);
    if (!record)
        return;
    if (renderable)
        std::erase(record->rebased, renderable);
    else
        record->rebased.clear();
}

void CVisualNode::FixLocked(CLargeCoordsGlobalManager& registry)
{
    CLargeCoordsNodeInfo* record = registry.GetLargeCoordsNodeInfo(this);
    const bool created = !record;
    if (created)
        record = registry.AddLargeCoordsNodeInfo(this);
    const CVec3<double> before = record->offset;
    bool found = record->fixed;
    for (const CRefPtr<CRenderable>& held : m_renderables) {
        CRenderable* renderable = held.get();
        if (IsRebased(*record, renderable))
            continue;
        record->rebased.push_back(renderable);
        if (!renderable->IsRefRenderable()) {
            renderable->FixVertexLargeCoords(record->offset, found);
            record->fixed = record->fixed || found;
            continue;
        }
        if (found)
            continue;
        // A reference renderable draws its source's vertices: the source is re-based first,
        // and this node shares its offset.
        CRenderable* source = static_cast<CRefRenderable*>(renderable)->GetSource(true);
        const CLargeCoordsNodeInfo* shared = nullptr;
        if (CSceneNode* sourceNode = source ? source->GetSceneNode() : nullptr) {
            if (auto* visual = dynamic_cast<CVisualNode*>(sourceNode))
                visual->FixLocked(registry);
            shared = registry.GetLargeCoordsNodeInfo(sourceNode);
        } else if (source) {
            source->FixLargeCoords();
            shared = registry.GetLargeCoordsNodeInfo(source);
        }
        if (!shared || !shared->fixed)
            continue;
        record->offset = shared->offset;
        record->fixed = found = true;
    }
    const CVec3<float> shift(record->offset - before);
    if (!created && shift == CVec3<float>())
        return;
    // Through the animable: the world positions do not change, so nobody is told.
    Animable().SetTransform(Translated(*this, shift));
    RenderCmbUnpack(RCNE_VISIBILITY);
}

void CVisualNode::UndoLocked(CLargeCoordsGlobalManager& registry, bool sources, CLargeCoordsEvents& events)
{
    CLargeCoordsNodeInfo* record = registry.GetLargeCoordsNodeInfo(this);
    if (!record || !record->fixed)
        return;
    const CVec3<double> offset = record->offset;
    const std::vector<const CRenderable*> rebased = std::move(record->rebased);
    registry.RemoveLargeCoordsNodeInfo(this);
    for (const CRefPtr<CRenderable>& held : m_renderables) {
        CRenderable* renderable = held.get();
        if (std::find(rebased.begin(), rebased.end(), renderable) == rebased.end())
            continue;
        if (!renderable->IsRefRenderable()) {
            MoveBack(*renderable, offset);
            continue;
        }
        CRenderable* source = sources ? static_cast<CRefRenderable*>(renderable)->GetSource(true) : nullptr;
        if (!source)
            continue;
        if (CSceneNode* sourceNode = source->GetSceneNode()) {
            if (auto* visual = dynamic_cast<CVisualNode*>(sourceNode))
                visual->UndoLocked(registry, sources, events);
        } else if (const CLargeCoordsNodeInfo* own = registry.GetLargeCoordsNodeInfo(source); own && own->fixed) {
            MoveBack(*source, own->offset);
            registry.RemoveLargeCoordsNodeInfo(source);
        }
    }
    const CVec3<float> offsetF(offset);
    Animable().SetTransform(Translated(*this, -offsetF));
    RenderCmbUnpack(RCNE_TRANSFORM);
    events.entries.push_back({this, offsetF});
}

} // namespace kbe
