/*
 * Makes one scene node out of a list of batch renderables: it creates them itself, passes its own
 * changes on to each, and answers culling and queries for all of them together. Batch casts
 * without a check, which relies on CreateBatchRenderable being the way in, since AddRenderable
 * throws. Changes of scene, group name and lifetime must reach the batches in a set order around
 * the node's own change, because they still need the old state to leave and the new one to join.
 */
#include <Brannick/GBatchNode.h>

#include "Scene/GCellInstanceRun.h"

#include <Brannick/GBatchRenderable.h>
#include <Brannick/GCullVisitor.h>
#include <Brannick/GInstanceBatch.h>
#include <Brannick/GNodeVisitor.h>
#include <Brannick/GResource.h>
#include <Brannick/GSceneQuery.h>

#include <Orvell/CErrorException.h>

namespace kbe {

namespace {

/// A query over the node's batches answers one record for the whole node, and only when a
/// batch was hit.
bool AddHitRecord(bool hit, RaySceneQueryResult& record, CBatchNode* node, std::vector<RaySceneQueryResult>& results)
{
    // With no hit the results stay as they were, and the half-filled record is dropped.
    if (!hit)
        return false;
    record.sceneNode = node;
    record.objectId = node->GetID();
    results.push_back(record);
    return true;
}

} // namespace

const wchar_t* const CBatchNode::c_defaultGroupName = L"DefaultGroup";

// The text is const, so nodes that share an object cannot rename one another; a rename points the
// node at a different object.
struct CBatchGroupName : CReferenced
{
    explicit CBatchGroupName(std::wstring name_) : name(std::move(name_)) { }

    const std::wstring name;
};

namespace {

/// The group name of a node: the default one, which every node that keeps it shares (a
/// model may hold millions of batch nodes), or one of its own.
CRefPtr<const CBatchGroupName> GroupName(const std::wstring& name)
{
    // Names are compared by text, so a node given the default name explicitly also ends up with
    // the shared object.
    static const CRefPtr<const CBatchGroupName> s_default = new CBatchGroupName(CBatchNode::c_defaultGroupName);
    return name == s_default->name ? s_default : new CBatchGroupName(name);
}

} // namespace

CBatchNode::CBatchNode() : CBatchNode(c_defaultGroupName)
{ }

CBatchNode::CBatchNode(const std::wstring& groupName) : m_groupName(GroupName(groupName))
{ }

const std::wstring& CBatchNode::GetGroupName() const
{
    return m_groupName->name;
}

CBatchNode::~CBatchNode()
{
    // The batches must hear of the end while they are still in the node's list, before the base
    // destructors run.
    Destroy();
}

CBatchRenderable* CBatchNode::Batch(std::uint32_t index) const
{
    return static_cast<CBatchRenderable*>(GetRenderable(index));
}

CBatchRenderable* CBatchNode::CreateBatchRenderable()
{
    auto* batch = new CBatchRenderable();
    // The base version is called by name because the node's own AddRenderable throws.
    CVisualNode::AddRenderable(batch);
    // SetVisible reaches only batches that already exist, so a new one has to take over the node's
    // current state here.
    batch->SetVisible(IsVisible());
    return batch;
}

void CBatchNode::AddRenderable(CRenderable*)
{
    KBE_THROW(L"Invalid");
}

void CBatchNode::RemoveRenderable(CRenderable* renderable)
{
    // OnDestroy comes before the removal, while the node still holds the batch.
    for (std::uint32_t i = 0; i < GetRenderableCount(); ++i)
        if (GetRenderable(i) == renderable)
            Batch(i)->OnDestroy();
    CVisualNode::RemoveRenderable(renderable);
}

void CBatchNode::RemoveAll()
{
    Destroy();
    CVisualNode::RemoveAll();
}

void CBatchNode::Destroy()
{
    for (std::uint32_t i = 0; i < GetRenderableCount(); ++i)
        Batch(i)->OnDestroy();
}

void CBatchNode::SetGroupName(const std::wstring& name)
{
    if (name == m_groupName->name)
        return;
    // The implementations leave the old group's packer while the old name still finds it.
    for (std::uint32_t i = 0; i < GetRenderableCount(); ++i)
        Batch(i)->Rebuild();
    m_groupName = GroupName(name);
}

void CBatchNode::SetScene(CScene* scene)
{
    // Setting the same scene again goes to the base alone, which spares the batches a needless
    // detach and attach.
    if (scene == Scene())
        return CSceneNode::SetScene(scene);
    // Batches detach while Scene() still answers the old scene and attach once it answers the new
    // one. A null scene only detaches them.
    if (Scene())
        for (std::uint32_t i = 0; i < GetRenderableCount(); ++i)
            Batch(i)->OnDetachNoUnpack();
    CSceneNode::SetScene(scene);
    if (scene)
        for (std::uint32_t i = 0; i < GetRenderableCount(); ++i)
            Batch(i)->OnAttach();
}

void CBatchNode::DirtyTransform(bool notify)
{
    // The base goes first, so a batch that asks for the node's transform in OnTransform does not
    // get the one from before the change.
    CSceneNode::DirtyTransform(notify);
    for (std::uint32_t i = 0; i < GetRenderableCount(); ++i)
        Batch(i)->OnTransform();
}

void CBatchNode::SetNodeStateSet(CStateSet* stateSet)
{
    // This reference keeps the state set alive until every batch has received it, even if the
    // calls below drop the others.
    const CRefPtr<CStateSet> held(stateSet);
    CSceneNode::SetNodeStateSet(stateSet);
    for (std::uint32_t i = 0; i < GetRenderableCount(); ++i)
        Batch(i)->SetStateSet(stateSet);
}

void CBatchNode::SetVisible(bool visible)
{
    for (std::uint32_t i = 0; i < GetRenderableCount(); ++i)
        Batch(i)->SetVisible(visible);
    CSceneNode::SetVisible(visible);
}

void CBatchNode::SetSelectEnable(bool select)
{
    for (std::uint32_t i = 0; i < GetRenderableCount(); ++i)
        Batch(i)->SetSelectEnable(select);
    m_selectEnable = select;
}

void CBatchNode::SetTempStateSetEnable(bool enable, CStateSet* stateSet)
{
    for (std::uint32_t i = 0; i < GetRenderableCount(); ++i)
        Batch(i)->SetTempStateSetEnable(enable, stateSet);
}

bool CBatchNode::IsTempStateSetEnable() const
{
    for (std::uint32_t i = 0; i < GetRenderableCount(); ++i)
        if (Batch(i)->IsTempStateSetEnable())
            return true;
    return false;
}

CStateSet* CBatchNode::GetTempStateSet(unsigned int index) const
{
    return index < GetRenderableCount() ? Batch(index)->GetTempStateSet() : nullptr;
}

void CBatchNode::AddToRender(CVisibleObjectCollection* collection)
{
    // The probe has to exist before the batches queue themselves, as it reports whether a resource
    // was missed since then.
    const CTouchProbe probe;
    for (std::uint32_t i = 0; i < GetRenderableCount(); ++i)
        GetRenderable(i)->AddToRender(collection);
    // A cull worker files the node's entries once all are queued, or hands the node back
    // when a resource needs the walking thread.
    if (!collection->IsOffFrameThread())
        return;
    if (probe.Missed())
        collection->HandBack(this);
    else
        collection->CommitNode();
}

// Appends one entry for each batch that has an implementation. When a later batch turns out not to
// be instanced the answer is false, but entries already appended for earlier ones stay in the run.
// A node without implementations answers true and adds nothing.
bool CBatchNode::AppendInstanceRun(CCellInstanceRun& run, const CVisibleObjectCollection& collection) const
{
    for (std::uint32_t i = 0; i < GetRenderableCount(); ++i) {
        const CBatchRenderable* renderable = Batch(i);
        CBatchImplement* implement = renderable->GetBatchImplement();
        if (!implement)
            continue;
        if (implement->GetBatchType() != BT_INSTANCE)
            return false;
        auto* batch = static_cast<CInstanceBatch*>(implement);
        const CRefPtr<CRenderSource>& source = batch->GetSource();
        if (!source || !batch->IsInstanced(collection))
            return false;
        run.Append(batch, renderable->GetStateSet(), batch->GetInstanceStateSet(), batch->PrimitiveType(),
                   source.get());
    }
    return true;
}

void CBatchNode::AcceptVisitor(CNodeVisitor* visitor)
{
    visitor->Visit(this);
}

bool CBatchNode::CheckInFrustum(const CRay3f& ray, const CFrustum& frustum, bool all, CRenderableFilter*)
{
    // With all set, every batch that has vertices must pass; otherwise one is enough. Empty
    // batches have no say, so a node holding only empty ones answers false in both modes.
    bool any = false;
    for (std::uint32_t i = 0; i < GetRenderableCount(); ++i) {
        CBatchRenderable* batch = Batch(i);
        if (batch->GetVertexCount() == 0)
            continue;
        const bool inside = batch->CheckInFrustumImpl(ray, frustum, all);
        if (all && !inside)
            return false;
        if (!all && inside)
            return true;
        any = any || inside;
    }
    return any;
}

bool CBatchNode::CheckInFrustumEx(const CFrustum& frustum, std::vector<RaySceneQueryResult>& results, bool all,
                                  CRenderableFilter*)
{
    RaySceneQueryResult record;
    bool hit = false;
    for (std::uint32_t i = 0; i < GetRenderableCount(); ++i) {
        // Without all, the loop goes on after a hit, so each later batch can still write to the
        // shared record.
        const bool inside = Batch(i)->CheckInFrustumImplEx(frustum, record, all);
        if (all && !inside)
            return false;
        hit = hit || inside;
    }
    return AddHitRecord(hit, record, this, results);
}

bool CBatchNode::CheckIntersectEX(const CRay3f& ray, std::vector<RaySceneQueryResult>& results, float tolerance,
                                  float tolerancePerDistance, CRenderableFilter*)
{
    RaySceneQueryResult record;
    bool hit = false;
    // The batch is asked before hit is looked at, so an earlier hit does not short-circuit the
    // rest. They share one record, which lets a later batch compare with the distance reached so
    // far.
    for (std::uint32_t i = 0; i < GetRenderableCount(); ++i)
        hit = Batch(i)->CheckIntersectImplEX(ray, record, tolerance, tolerancePerDistance) || hit;
    return AddHitRecord(hit, record, this, results);
}

std::uint64_t CBatchNode::GetManageredMemBytes() const
{
    // The base count covers its own object size, so only the bytes this class adds to it are
    // counted here.
    return CVisualNode::GetManageredMemBytes() + sizeof(CBatchNode) - sizeof(CVisualNode);
}

} // namespace kbe
