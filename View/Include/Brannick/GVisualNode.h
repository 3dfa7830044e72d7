#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GRenderableList.h>
#include <Brannick/GSceneNode.h>

#include <Orvell/CRefPtr.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace kbe {

class CCullVisitor;
class CLargeCoordsGlobalManager;
class CRenderable;
struct CLargeCoordsEvents;
class CVisibleObjectCollection;
struct CCellInstanceRun;

/// The scene node that owns renderables and hands them to the frame's render pool. During a
/// cull walk the visitor calls AddToRender on every visible visual node; the node chooses its
/// level of detail from its size on screen and queues one entry per drawable renderable in
/// the render group (EnRenderableGroupID) that its state set and level call for.
///
/// Holds a reference on each renderable; each renderable points back to it. Frame thread or
/// the host thread that edits the scene; AddToRender also runs on cull workers, each for the
/// nodes of its own octree cells: it writes the node's LOD level, the process-wide LOD
/// counters (atomic) and, with large-coordinate fixing, re-bases nodes one at a time.
class BRANNICK_API CVisualNode : public CSceneNode
{
public:
    /// The cull visitor's temporary-node modes read the types other than TNT_ORDINARY.
    using EnTempNodeType = std::uint32_t;
    static constexpr EnTempNodeType TNT_ORDINARY = 0;
    /// Drawn only by temporary-node walks, never combined or indexed for the first frame.
    static constexpr EnTempNodeType TNT_TEMPORARY = 1;
    /// How a node too small on screen is drawn when it may not be hidden.
    enum EnLodEvalMethod : std::int32_t
    {
        LEM_POINTS = 0,
        LEM_LINES = 1
    };

    // Levels of detail. The state set of a reduced level comes from the renderable
    // (CRenderable::GetRenderingStateSet).
    static constexpr std::uint16_t LOD_LEVEL_0 = 0;
    /// Drawn late, in the delay-draw group.
    static constexpr std::uint16_t LOD_LEVEL_DELAY = 0xFFFB;
    static constexpr std::uint16_t LOD_LEVEL_POINT = 0xFFFC;
    static constexpr std::uint16_t LOD_LEVEL_LINE = 0xFFFD;
    static constexpr std::uint16_t LOD_LEVEL_BOX = 0xFFFE;
    static constexpr std::uint16_t LOD_LEVEL_HIDE = 0xFFFF;
    static constexpr std::uint16_t LOD_LEVEL_MAX = 0xFFFF;
    /// A renderable of this priority or more is drawn as its box instead of being hidden.
    static constexpr int c_lodKeepPriority = 0x7FFFF82F;

    // Statistics of the LOD choice, only ever incremented; the host reads and resets them.
    static std::atomic<std::uint64_t> ms_LODBoxCnt;
    static std::atomic<std::uint64_t> ms_LODHideCnt;
    static std::atomic<std::uint64_t> ms_LODPointCnt;
    static std::atomic<std::uint64_t> ms_LODLineCnt;

    CVisualNode() = default;
    /// Copies the node's value (see CSceneNode's copy) and its renderable list: both nodes
    /// then hold each renderable, whose back pointer still names the node copied from. The
    /// copy is stored in no octree cell.
    CVisualNode(const CVisualNode& other);
    CVisualNode& operator=(const CVisualNode& other);

    /// Takes a reference on the renderable and points it back to this node; null is ignored.
    virtual void AddRenderable(CRenderable* renderable);
    /// Nothing for a renderable that is not in the list.
    virtual void RemoveRenderable(CRenderable* renderable);
    virtual void RemoveAll();
    virtual std::uint32_t GetRenderableCount() const { return static_cast<std::uint32_t>(m_renderables.size()); }
    /// Null past the end.
    virtual CRenderable* GetRenderable(std::uint32_t index) const;
    /// Queues the node's drawable renderables through the collection of the cull visitor
    /// that found the node visible, once per walk.
    virtual void AddToRender(CVisibleObjectCollection* collection);
    /// For a cull that files a wholly inside octree cell at once: appends to the run what
    /// AddToRender would file with the collection, when that is opaque instance batches
    /// alone, and answers true; false when the node queues anything else or more than its
    /// batches (the run is then not used). A plain visual node answers false.
    virtual bool AppendInstanceRun(CCellInstanceRun& run, const CVisibleObjectCollection& collection) const;

    void AcceptVisitor(CNodeVisitor* visitor) override;
    /// Flag SNF_OVERLAY or SNF_CANVAS.
    bool IsOverlayNode() const override;
    /// Every renderable takes the state set; the one in force before is kept as the old one.
    void SetNodeStateSet(CStateSet* stateSet) override;
    /// The first renderable's state set; null without renderables.
    CStateSet* GetNodeStateSet() const override;
    /// A new default state set for every renderable when they have none; null without
    /// renderables (nothing would hold the set).
    CStateSet* GetOrCreateNodeStateSet() override;
    void SetNodeEffect(CEffect* effect) override;
    CEffect* GetNodeEffect() const override;
    /// Every renderable's, then SNE_PRIORITY_SET.
    void SetPriority(int priority) override;
    /// Passed to every renderable as the matching renderable edit.
    void RenderCmbUnpack(EnRenderCmbNodeEditType type) override;
    CSceneNode* GetOctContainer() const override { return m_octContainer; }
    void SetOctContainer(CSceneNode* cell) override { m_octContainer = cell; }
    std::uint64_t GetManageredMemBytes() const override;

    // Exact hit tests: the renderables' own (those GetRenderable hands out, so that a node
    // showing another node's renderables picks them too), in the node's local space (the ray
    // test in world space), with hits reported in world space.
    bool CheckInFrustum(const CRay3f& ray, const CFrustum& frustum, bool whole, CRenderableFilter* filter) override;
    bool CheckInFrustumEx(const CFrustum& frustum, std::vector<RaySceneQueryResult>& results, bool whole,
                          CRenderableFilter* filter) override;
    bool CheckIntersect(const CRay3f& ray, float& distance, float tolerance, float tolerancePerDistance) override;
    bool CheckIntersectEX(const CRay3f& ray, std::vector<RaySceneQueryResult>& results, float tolerance,
                          float tolerancePerDistance, CRenderableFilter* filter) override;

    EnTempNodeType GetTempNodeType() const { return m_tempNodeType; }
    void SetTempNodeType(EnTempNodeType type);
    /// The level the last AddToRender with LOD on chose (or the host set); it outlives walks
    /// with LOD off.
    std::uint16_t GetLODLevel() const { return m_lodLevel; }
    void SetLODLevel(std::uint16_t level) { m_lodLevel = level; }
    std::uint16_t RenderCmbId() const { return m_renderCmbId; }
    void SetRenderCmbId(std::uint16_t id) { m_renderCmbId = id; }
    EnLodEvalMethod GetLodEvalMethod() const { return m_lodEvalMethod; }
    void SetLodEvalMethod(EnLodEvalMethod method) { m_lodEvalMethod = method; }
    bool IsShadowCaster() const { return m_shadowCaster; }
    void SetShadowCaster(bool caster) { m_shadowCaster = caster; }
    bool IsShadowReceiver() const { return m_shadowReceiver; }
    void SetShadowReceiver(bool receiver) { m_shadowReceiver = receiver; }
    bool IsOutLineEnable() const { return m_outline; }
    void SetOutLineEnable(bool outline) { m_outline = outline; }

    /// Whether the first renderable is drawn from a combine package.
    bool IsOnNodeCmbState() const;
    /// True when the filter or the renderable is null or the filter does not leave it out.
    static bool IsRenderablePickable(CRenderable* renderable, CRenderableFilter* filter);

    // ---- Large coordinates (see CLargeCoordsGlobalManager) -------------------------------
    /// With fixing on, re-bases the node so that its vertex data holds small numbers: its
    /// renderables' positions lose an offset (chosen by the first renderable with positions,
    /// or shared with the source of a reference renderable, whose node is re-based first) and
    /// the local matrix gains the translation by it, so world positions stay. No event. Once
    /// fixed, a further call re-bases only renderables added since, with the same offset.
    void FixLargeCoords();
    /// Undoes FixLargeCoords: the renderables it re-based get the offset back, the local
    /// matrix loses it (SNE_TRANSFORM_CHANGED), reference nodes that share the offset hear
    /// SNE_LARGE_COORDS_UNDONE, and the record goes, so the node is fixed again while fixing is on. The sources of
    /// reference renderables are undone too only while fixing is off: while it is on, other nodes still draw them
    /// re-based.
    void RemoveFixLargeCoords();
    /// The offset the node is drawn with: that of its fixed record, else zero.
    CVec3<double> GetLargeCoordsOffset() const;
    /// Sends what re-basing undid during cull walks (SNE_LARGE_COORDS_UNDONE, then the transform
    /// change with its box update and SNE_TRANSFORM_CHANGED), which a walk must not see. The scene pass calls it after
    /// each walk; frame thread.
    static void ApplyDeferredLargeCoordsEvents();

protected:
    /// Leaves the large-coordinate registry, then RemoveAll().
    ~CVisualNode() override;

    /// The renderables' local boxes, moved to world space by the absolute transform. A
    /// canvas node keeps the box it has.
    void ComputeBoundingBox() override;

    /// The level of detail for the node's size on screen, measured with the visitor.
    std::uint16_t SelectLODLevel(CCullVisitor* visitor);
    /// The render group of a renderable with its rendering state set; RENDER_QUEUE_HIDE
    /// drops it.
    int SelectRenderGroup(const CRenderable* renderable, const CStateSet* stateSet, bool lodEnabled) const;

    /// The ray and frustum moved into the node's local space.
    CRay3f GetLocalSpaceRay(const CRay3f& ray);
    CFrustum GetLocalSpaceFrustum(const CFrustum& frustum);
    /// Moves the record's hit into world space, names the node in it and appends it.
    void AppendRaySceneQueryResult(const CRay3f& ray, RaySceneQueryResult& result,
                                   std::vector<RaySceneQueryResult>& results);

    // The small fields first: they fill the tail of the scene node's fields.
    bool m_shadowCaster = true;
    bool m_shadowReceiver = true;
    bool m_outline = false;
    std::uint16_t m_lodLevel = LOD_LEVEL_0;
    std::uint16_t m_renderCmbId = 0;
    EnTempNodeType m_tempNodeType = TNT_ORDINARY;
    EnLodEvalMethod m_lodEvalMethod = LEM_POINTS;
    CRenderableList m_renderables;
    /// Not counted; set by the octree.
    CSceneNode* m_octContainer = nullptr;

    /// Undoes the node's own re-basing after its source's was undone (what a reference node
    /// does on SNE_LARGE_COORDS_UNDONE); the sources of its renderables stay as they are.
    void UndoOwnLargeCoords();

private:
    // Re-bases the nodes it hands out as a cull would.
    friend class CVoxelIndexIterator;

    /// The node's absolute matrix for its hit tests: its own or its parent chain's; null
    /// without one.
    const CMatrix4<float>* HitTestTransform();

    /// Whether RebaseForDrawing has anything to do; only reads the registry, under its lock.
    bool IsRebaseDue() const;
    /// Step 1 of AddToRender: fixes the node while fixing is on, undoes its fix while off.
    void RebaseForDrawing();
    /// The renderables' entries for the level of detail the visitor selects.
    void QueueRenderables(CVisibleObjectCollection* collection);
    /// The renderable no longer belongs to the node's re-basing (null: none does).
    void ForgetRebased(const CRenderable* renderable);
    // Under the re-basing lock, held exclusively.
    void FixLocked(CLargeCoordsGlobalManager& registry);
    void UndoLocked(CLargeCoordsGlobalManager& registry, bool sources, CLargeCoordsEvents& events);
};

} // namespace kbe
