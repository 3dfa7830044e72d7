#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CRefPtr.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace kbe {

class CCullVisitor;
class CRenderable;
class CStateSet;
struct QueuedRenderable;

/// The four detail levels of the LOD visual and batch nodes and how one is chosen from the
/// on-screen size of a node's box: the size reaches a level's threshold to draw it, and the
/// thresholds fall with the level. Shared by both node kinds; a plain value.
class BRANNICK_API CLodLevelChoice
{
public:
    /// The thresholds of levels 0 to 3, in pixels.
    using Thresholds = std::array<float, 4>;

    explicit CLodLevelChoice(const Thresholds& defaults) : m_defaults(defaults), m_thresholds(defaults) { }

    /// Ignored outside 0 to 3. Above LEVEL_0, a value not below the previous level's
    /// threshold becomes that threshold minus 1.
    void SetThreshold(int level, float pixels);
    float GetThreshold(int level) const { return m_thresholds[std::size_t(level)]; }
    void Reset() { m_thresholds = m_defaults; }

    /// The level for the size: 0 from threshold 0 up, 1 from threshold 1, 2 from threshold 2,
    /// else 3 (also for a size that is not a number). Below threshold 3 the node is too small.
    int Choose(float pixels) const;
    bool IsTooSmall(float pixels) const { return pixels < m_thresholds[3]; }

    /// Which renderables of the picked level a walk draws.
    enum EnPickedSet : std::int32_t
    {
        /// Every one: the full-detail fallback with LOD off or an empty box.
        PS_ALL = 0,
        /// Those with vertices: the level the size calls for.
        PS_WITH_VERTICES = 1,
        /// Those of the keep-visible priority: the node is too small; the node is hidden
        /// when none is drawn.
        PS_KEEP_ONLY = 2
    };
    struct CPick
    {
        /// -1 for none: with PS_ALL the node keeps its current level, with PS_KEEP_ONLY it is
        /// hidden.
        int level;
        EnPickedSet set;
    };
    /// The level a walk draws for the node's world box, given which levels hold something
    /// (bit n for level n); with applyLowestValid a level that holds nothing steps to finer
    /// ones until one does or LEVEL_0 is reached.
    CPick Pick(const CCullVisitor& visitor, const CBox3<float>& box, unsigned validLevels, bool applyLowestValid) const;
    /// The level whose renderables make the node's box: the coarsest that holds something
    /// with the coarse strategy, else the finest (LEVEL_0 when it holds something); -1 when
    /// none does.
    static int BoxLevel(unsigned validLevels, bool coarse);

private:
    Thresholds m_defaults;
    Thresholds m_thresholds;
};

/// A visual node that keeps its renderables in four levels of detail and queues the level
/// its size on screen calls for (LEVEL_0 the finest). Below the smallest threshold only the
/// coarsest level's renderables of the keep-visible priority are drawn. Renderables come and
/// go only through the level operations; the renderable list of the visual node stays empty.
/// Holds a reference on each renderable of each level. The scene's thread; AddToRender also on
/// a cull worker for the nodes of its cells.
class BRANNICK_API CLodVisualNode : public CVisualNode
{
public:
    /// Level 0 is the finest, 3 the coarsest.
    enum EnLodLevel : std::int32_t
    {
        LEVEL_0 = 0,
        LEVEL_1 = 1,
        LEVEL_2 = 2,
        LEVEL_3 = 3
    };
    static constexpr int LEVEL_COUNT = 4;

    /// What the node tells its observers besides the scene-node events.
    enum EnLodNodeEvent : unsigned int
    {
        /// Data: pointer to the level (int); the renderable is the level's last.
        LNE_RENDERABLE_ADDED = 0,
        /// Data: pointer to the level (int); sent before anything is released.
        LNE_LEVEL_CLEARED = 1,
        /// Data: null.
        LNE_ALL_REMOVED = 2,
        /// Data: the renderable, still held.
        LNE_RENDERABLE_REMOVED = 10
    };

    static constexpr CLodLevelChoice::Thresholds c_defaultThresholds{64, 32, 8, 2};

    /// With the coarse strategy the node's box is that of its coarsest level.
    explicit CLodVisualNode(bool coarseBoundingBoxStrategy = false);
    /// Copies the thresholds, the flags and the levels, each into lists of its own; the
    /// renderables are shared and still name the node copied from.
    CLodVisualNode(const CLodVisualNode& other);
    CLodVisualNode& operator=(const CLodVisualNode& other);

    /// A level outside 0 to 3 or a null renderable logs "parameter invalid." at LL_INVALID_ARGUMENT. The
    /// renderable keeps its own state set: a node state set reaches it only through
    /// SetNodeStateSet.
    void AddLodRenderable(EnLodLevel level, CRenderable* renderable);
    /// Nothing for a bad level or a renderable not in the level.
    void RemoveLodRenderable(EnLodLevel level, CRenderable* renderable);
    /// A level outside 0 to 3 logs "LOD level invalid." at LL_INVALID_ARGUMENT.
    void ClearLodRenderables(EnLodLevel level);
    /// Replaces the list by the level's renderables (none for a level that holds none). A
    /// level outside 0 to 3 logs "LOD level invalid." at LL_INVALID_ARGUMENT and leaves the
    /// list alone.
    void GetLodRenderables(EnLodLevel level, std::vector<CRefPtr<CRenderable>>& out) const;

    void SetLevelSwitchThreshold(EnLodLevel level, float pixels);
    float GetLevelSwitchThreshold(EnLodLevel level) const;
    void ResetLevelSwitchThreshold();
    void SetApplyLowstValidLod(bool apply) { m_applyLowestValid = apply; }
    bool IsApplyLowstValidLod() const { return m_applyLowestValid; }
    void SetLODCoarseBoundingBoxStrategyEnable(bool enable) { m_coarseBox = enable; }
    bool IsLODCoarseBoundingBoxStrategyEnable() const { return m_coarseBox; }
    /// The level the last render pass chose: 0 to 3, or LOD_LEVEL_HIDE.
    EnLodLevel GetCurrentLodLevel() const { return static_cast<EnLodLevel>(GetLODLevel()); }

    /// Throw CErrorException: renderables enter and leave through the level operations.
    void AddRenderable(CRenderable* renderable) override;
    void RemoveRenderable(CRenderable* renderable) override;
    /// Empties every level, then LNE_ALL_REMOVED.
    void RemoveAll() override;
    void AddToRender(CVisibleObjectCollection* collection) override;

    void SetNodeStateSet(CStateSet* stateSet) override;
    /// Those of the first renderable of LEVEL_0; null when it has none.
    CStateSet* GetNodeStateSet() const override;
    void SetNodeEffect(CEffect* effect) override;
    CEffect* GetNodeEffect() const override;
    /// Every renderable's; the node stores nothing.
    void SetPriority(int priority) override;
    void AcceptVisitor(CNodeVisitor* visitor) override;
    std::uint64_t GetManageredMemBytes() const override;

    // Hit tests over the current level's renderables only, in the node's local space with
    // hits reported in world space; false while the node is hidden.
    bool CheckInFrustum(const CRay3f& ray, const CFrustum& frustum, bool all, CRenderableFilter* filter) override;
    bool CheckInFrustumEx(const CFrustum& frustum, std::vector<RaySceneQueryResult>& results, bool all,
                          CRenderableFilter* filter) override;
    /// The distance, in and out, is in world units.
    bool CheckIntersect(const CRay3f& ray, float& distance, float tolerance, float tolerancePerDistance) override;
    bool CheckIntersectEX(const CRay3f& ray, std::vector<RaySceneQueryResult>& results, float tolerance,
                          float tolerancePerDistance, CRenderableFilter* filter) override;

protected:
    ~CLodVisualNode() override;

    void ComputeBoundingBox() override;

    /// The coarsest level that holds a renderable; -1 without any.
    int GetLowestValidLodIndex() const;
    /// Bit n set while level n holds a renderable.
    unsigned ValidLevels() const;
    /// Empties every level without telling anyone.
    void RemoveAllImpl();
    /// Queues the entry when it has a renderable, in RENDER_QUEUE_TRANSPARENT when its state set is transparent.
    static void AddQueuedRenderable(CVisibleObjectCollection* collection, int group, QueuedRenderable& entry);

    using Level = std::vector<CRefPtr<CRenderable>>;
    /// A level's list exists only while the level holds a renderable.
    std::unique_ptr<Level> m_levels[LEVEL_COUNT];

private:
    /// The current level's list; null while hidden or when it holds nothing.
    const Level* CurrentLevel() const;
    /// Queues the level the visitor's size measure calls for and records it.
    void QueueLevel(CVisibleObjectCollection* collection);
    /// Answers how many of the level's renderables were queued.
    std::size_t QueueRenderables(CVisibleObjectCollection* collection, const CLodLevelChoice::CPick& pick, int group);

    CLodLevelChoice m_choice{c_defaultThresholds};
    bool m_coarseBox;
    bool m_applyLowestValid = true;
};

/// Another instance of a LOD visual node: a reference renderable of each of the source's
/// renderables at the same level, the source's thresholds and options, and every later level
/// change of the source. It follows the source's moves until its own transform is set, and
/// its visibility when asked to. Observes the source from construction to destruction; the
/// scene's thread.
class BRANNICK_API CRefLodVisualNode : public CLodVisualNode
{
public:
    /// Placed by the matrix; follows no move of the source. The source must not be null.
    CRefLodVisualNode(CLodVisualNode* source, const CMatrix4<float>& transform, bool syncVisibility, bool syncPriority);
    /// Placed where the source is, following its moves.
    CRefLodVisualNode(CLodVisualNode* source, bool syncVisibility, bool syncPriority);
    /// The copy mirrors the same source with the same flags but hears nothing of it.
    CRefLodVisualNode(const CRefLodVisualNode& other);
    CRefLodVisualNode& operator=(const CRefLodVisualNode& other);

    CLodVisualNode* GetSource() const { return m_source.get(); }
    bool IsSyncVisibility() const { return m_syncVisibility; }
    bool IsSyncTransform() const { return m_syncTransform; }
    bool IsSyncPriority() const { return m_syncPriority; }

    /// Do nothing: an instance changes only through its source.
    void AddRenderable(CRenderable* renderable) override;
    void RemoveRenderable(CRenderable* renderable) override;
    void RemoveAll() override;

    void AcceptVisitor(CNodeVisitor* visitor) override;
    std::uint64_t GetManageredMemBytes() const override;
    /// The source's notifications.
    void Update(unsigned int event, void* data) override;

protected:
    ~CRefLodVisualNode() override;

    /// The instance's own transform changed: it follows the source no longer.
    void NotifyRelativeTransformChanged() override;

private:
    void SyncLodRenderables();
    void SyncTransform();
    /// Observes the source and takes its flags.
    void Observe();

    CRefPtr<CLodVisualNode> m_source;
    bool m_syncVisibility;
    bool m_syncTransform = true;
    bool m_syncPriority;
    /// Whether this node is among the source's observers.
    bool m_observing = false;
};

} // namespace kbe
