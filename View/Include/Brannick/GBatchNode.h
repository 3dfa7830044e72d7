#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GVisualNode.h>

#include <string>

namespace kbe {

class CBatchRenderable;
struct CBatchGroupName;

/// The visual node that holds batch renderables. The host creates their batch renderables
/// through it and gives them geometry; the node then passes every scene-graph event on to
/// them (entering or leaving a scene, moves, visibility, selection, state sets, destruction).
/// Its group name chooses the collection of the packer into which its static batches go:
/// nodes of one group share packages. Frame thread.
class BRANNICK_API CBatchNode : public CVisualNode
{
public:
    static const wchar_t* const c_defaultGroupName;

    CBatchNode();
    explicit CBatchNode(const std::wstring& groupName);
    /// A copy would share batch renderables that know only one node.
    CBatchNode(const CBatchNode&) = delete;
    CBatchNode& operator=(const CBatchNode&) = delete;

    /// A new batch renderable in the node's list, shown or hidden as the node is.
    CBatchRenderable* CreateBatchRenderable();
    /// Throws "Invalid": only CreateBatchRenderable adds to a batch node.
    void AddRenderable(CRenderable* renderable) override;
    /// A batch renderable leaving the node first drops its implementation, while the node
    /// still finds the scene whose packer may hold its static batch.
    void RemoveRenderable(CRenderable* renderable) override;
    void RemoveAll() override;
    /// Deletes the implementations of every batch renderable; the renderables stay.
    void Destroy();

    /// A new name rebuilds every batch renderable (leaving the old group's packages) first.
    void SetGroupName(const std::wstring& name);
    const std::wstring& GetGroupName() const;

    /// Leaving for another scene detaches the batches without unpacking the first scene's
    /// packages; the node's own scene again changes nothing.
    void SetScene(CScene* scene) override;
    void DirtyTransform(bool notify) override;
    void SetNodeStateSet(CStateSet* stateSet) override;
    void SetVisible(bool visible) override;
    void SetSelectEnable(bool select);
    bool IsSelectEnable() const { return m_selectEnable; }
    void SetTempStateSetEnable(bool enable, CStateSet* stateSet);
    /// Whether any batch renderable has a temporary state set on.
    bool IsTempStateSetEnable() const;
    /// Null past the end or without one.
    CStateSet* GetTempStateSet(unsigned int index) const;

    void AddToRender(CVisibleObjectCollection* collection) override;
    /// True when every batch renderable with an implementation has an instance batch that
    /// the collection takes as instanced.
    bool AppendInstanceRun(CCellInstanceRun& run, const CVisibleObjectCollection& collection) const override;
    void AcceptVisitor(CNodeVisitor* visitor) override;

    // The renderable filter is not used.
    /// Renderables without vertices are skipped; all asks that every other one passes, and
    /// at least one.
    bool CheckInFrustum(const CRay3f& ray, const CFrustum& frustum, bool all, CRenderableFilter* filter) override;
    /// One record for the node, appended when any renderable was hit.
    bool CheckInFrustumEx(const CFrustum& frustum, std::vector<RaySceneQueryResult>& results, bool all,
                          CRenderableFilter* filter) override;
    bool CheckIntersectEX(const CRay3f& ray, std::vector<RaySceneQueryResult>& results, float tolerance,
                          float tolerancePerDistance, CRenderableFilter* filter) override;

    std::uint64_t GetManageredMemBytes() const override;

protected:
    /// Tells every batch renderable it is destroyed.
    ~CBatchNode() override;

    /// The batch renderable at the index; every entry of the list is one.
    CBatchRenderable* Batch(std::uint32_t index) const;

private:
    /// Shared by every node of the default name; a reference, not a shared_ptr's two words.
    CRefPtr<const CBatchGroupName> m_groupName;
    bool m_selectEnable = false;
};

} // namespace kbe
