#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GBatchNode.h>
#include <Brannick/GLodVisualNode.h>

#include <Orvell/CRefPtr.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kbe {

class CBatchRenderable;

/// A batch node that holds its batch renderables in four levels of detail and lets the level
/// its size on screen calls for queue itself, chosen as a LOD visual node chooses (with
/// thresholds 256, 64, 16 and 4 by default and the box of the coarsest level). The batching
/// itself is the batch renderables' under the node's group name. Owns its batch renderables;
/// the base lists stay empty. Frame thread; AddToRender also on cull workers.
class BRANNICK_API CLodBatchNode : public CBatchNode
{
public:
    using EnLodLevel = CLodVisualNode::EnLodLevel;
    static constexpr CLodLevelChoice::Thresholds c_defaultThresholds{256, 64, 16, 4};

    CLodBatchNode();

    /// A new batch renderable at the level, with the node's state set and visibility; null
    /// for a level outside 0 to 3. Event 0 with the level.
    CBatchRenderable* CreateBatchRenderable(EnLodLevel level);
    /// Tells every batch renderable it is destroyed and lets them go: the node holds no level
    /// afterwards.
    void Destroy();

    /// Ignored outside 0 to 3; as for the LOD visual node.
    void SetLevelSwitchThreshold(EnLodLevel level, float pixels);
    float GetLevelSwitchThreshold(EnLodLevel level) const;
    void ResetLevelSwitchThreshold();
    void SetApplyLowstValidLod(bool apply) { m_applyLowestValid = apply; }
    bool IsApplyLowstValidLod() const { return m_applyLowestValid; }
    void SetLODCoarseBoundingBoxStrategyEnable(bool enable) { m_coarseBox = enable; }
    bool IsLODCoarseBoundingBoxStrategyEnable() const { return m_coarseBox; }
    /// 0 to 3, or LOD_LEVEL_HIDE.
    EnLodLevel GetCurrentLodLevel() const { return static_cast<EnLodLevel>(GetLODLevel()); }

    /// Null for a bad level or index.
    CStateSet* GetTempStateSet(EnLodLevel level, unsigned int index) const;
    bool IsTempStateSetEnable() const;
    void SetTempStateSetEnable(bool enable, CStateSet* stateSet);
    // Hide the batch node's versions, which reach only its own (empty) list.
    void SetSelectEnable(bool select);
    /// The current name rebuilds nothing.
    void SetGroupName(const std::wstring& name);

    /// Throw "Invalid": batch renderables come only from CreateBatchRenderable.
    void AddRenderable(CRenderable* renderable) override;
    void RemoveRenderable(CRenderable* renderable) override;
    void SetNodeStateSet(CStateSet* stateSet) override;
    void SetVisible(bool visible) override;
    void DirtyTransform(bool notify) override;
    /// Another scene detaches the batches without unpacking and attaches them anew; the
    /// node's own scene again changes nothing, since packed batches may not attach twice.
    void SetScene(CScene* scene) override;
    void AddToRender(CVisibleObjectCollection* collection) override;
    /// False: the level is picked at each visit.
    bool AppendInstanceRun(CCellInstanceRun&, const CVisibleObjectCollection&) const override { return false; }
    void AcceptVisitor(CNodeVisitor* visitor) override;
    std::uint64_t GetManageredMemBytes() const override;

    // Hit tests over the batch renderables of all four levels, whatever the current one.
    bool CheckInFrustum(const CRay3f& ray, const CFrustum& frustum, bool all, CRenderableFilter* filter) override;
    bool CheckInFrustumEx(const CFrustum& frustum, std::vector<RaySceneQueryResult>& results, bool all,
                          CRenderableFilter* filter) override;
    bool CheckIntersectEX(const CRay3f& ray, std::vector<RaySceneQueryResult>& results, float tolerance,
                          float tolerancePerDistance, CRenderableFilter* filter) override;

protected:
    ~CLodBatchNode() override;

    void ComputeBoundingBox() override;

private:
    using Level = std::vector<CRefPtr<CBatchRenderable>>;

    template <class Visit>
    void ForEachBatch(Visit visit) const
    {
        for (const std::unique_ptr<Level>& list : m_levels)
            if (list)
                for (const CRefPtr<CBatchRenderable>& batch : *list)
                    visit(batch.get());
    }
    unsigned ValidLevels() const;

    std::unique_ptr<Level> m_levels[CLodVisualNode::LEVEL_COUNT];
    CLodLevelChoice m_choice{c_defaultThresholds};
    bool m_coarseBox = true;
    bool m_applyLowestValid = true;
};

} // namespace kbe
