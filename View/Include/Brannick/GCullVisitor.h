#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GFrustum.h>
#include <Brannick/GNodeVisitor.h>
#include <Brannick/GQueuedRenderable.h>

#include <Quillon/CBox3.h>
#include <Quillon/CMatrix4.h>
#include <Quillon/CVec2.h>
#include <Quillon/CVec3.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace kbe {

class CCamera;
class CCullVisitor;
class CInstanceBatch;
class CInstancePackageSet;
class CRenderPool;
class CVisualNode;
struct CCellInstanceRun;

/// What a visual node's AddToRender receives from the cull visitor that found it visible:
/// the render pool to queue into, the visitor (for its level-of-detail measures) and the
/// camera values of the frame. A plain record owned by the visitor; the pointers are not
/// owned.
class BRANNICK_API CVisibleObjectCollection
{
public:
    /// Forwards to the render pool; off the frame thread the node's entries wait for
    /// CommitNode, their state sets touched (and so probed) first.
    void AddRenderable(unsigned int group, QueuedRenderable& entry);

    /// Set for a cull worker's walk: nodes then queue only what needs no frame-thread work
    /// and hand the others back. The list is not owned and lives as long as the walk.
    void SetHandBackList(std::vector<CVisualNode*>* handBack) { m_handBack = handBack; }
    bool IsOffFrameThread() const { return m_handBack != nullptr; }
    /// The node goes back to the walking thread; what it queued since the last commit is
    /// dropped.
    void HandBack(CVisualNode* node);
    /// Files what the node queued since the last commit.
    void CommitNode();

    /// Files an opaque instance batch for the frame's instanced draws: into instancePackages,
    /// or the instance package manager without one, at once on the walking thread and at
    /// CommitNode off it. A cull worker's collection keeps the committed ones for its walking
    /// thread instead (SetKeepInstanceBatches), which files them after the worker's walk, so
    /// that a package set is only ever used by one thread.
    void AddInstanceBatch(CInstanceBatch* batch);
    void SetKeepInstanceBatches(bool keep) { m_keepInstances = keep; }
    /// A cull worker's collection is the one that keeps its instance batches: what it hands
    /// back is queued by its walking thread within the same walk.
    bool IsCullWorker() const { return m_keepInstances; }
    /// What a cull worker's collection kept since this list was last emptied.
    std::vector<CInstanceBatch*>& KeptInstanceBatches() { return m_instances; }
    /// Files the batches as committed ones.
    void FileInstanceBatches(const std::vector<CInstanceBatch*>& batches);
    /// Files a cell's run as the visits of its nodes would have, on the walking thread: false,
    /// filing nothing, when a segment's state sets no longer let its batches be instanced or
    /// nothing takes instance batches.
    bool FileInstanceRun(const CCellInstanceRun& run);

    CRenderPool* renderPool = nullptr;
    /// The package set of the scene pass that culls; set on the frame thread before the walk.
    CInstancePackageSet* instancePackages = nullptr;
    CCullVisitor* cullVisitor = nullptr;
    CVec3<float> eyePoint;
    bool ortho = false;
    float cullDiameter2 = 0.0f;
    float cullDiameterDivDistance2 = 0.0f;
    /// The visitor's traversal number, written before each node is handed on.
    std::uint32_t traversalNumber = 0;
    /// The number of the frame preparation the walk belongs to (CCullVisitor::SetFrameNumber):
    /// what something many nodes queue, such as a static batch package, stamps itself with so
    /// that it is queued once.
    std::uint32_t frameNumber = 0;

private:
    struct Staged
    {
        unsigned int group;
        QueuedRenderable entry;
    };
    void FileInstanceBatch(CInstanceBatch* batch);

    std::vector<CVisualNode*>* m_handBack = nullptr;
    std::vector<Staged> m_staged;
    std::vector<CInstanceBatch*> m_stagedInstances;
    std::vector<CInstanceBatch*> m_instances;
    bool m_keepInstances = false;
};

/// The frustum cull that every frame runs: it walks the octree and the groups below the node
/// that accepts it, drops what lies outside the camera frustum (testing octree cells by
/// their loose boxes), works out a level-of-detail context for the upper five octree levels,
/// and hands every visible visual node to its AddToRender.
///
/// Set up before each frame, in this order: SetEyePoint and SetFrustum (from
/// CCameraHelper::GetFullFrustum), SetGraphicsDevice, SetRenderQueue, SetTraversalNumber,
/// SetFrameNumber, with LOD on SetViewportHeight and CalcCullParameters, and last
/// BeginStatisticsOnce.
///
/// The walk stops as soon as it reads false in its run flag, which the owner keeps and may
/// write from any thread; a visitor made without one reads a process-wide flag that is always
/// true. However it ends, a walk leaves the visitor outside every octree cell (depth -1) with
/// the inside state it began with.
///
/// Belongs to the thread that runs its walk; nothing on the walk allocates or locks.
class BRANNICK_API CCullVisitor : public CNodeVisitor
{
public:
    /// Which visible nodes are handed on, by their temporary-node type (see Visit).
    enum EnCullVisitType : std::int32_t
    {
        CVT_ALL = 0,
        CVT_ORDINARY = 1,
        CVT_TEMPORARY = 2
    };
    /// The level-of-detail switch thresholds, in pixels.
    enum EnAutoLodLevel : std::int32_t
    {
        ALL_THRESHOLD_0 = 0,
        ALL_THRESHOLD_1 = 1,
        ALL_THRESHOLD_2 = 2,
        ALL_THRESHOLD_3 = 3
    };

    /// Reads the process-wide flag, which is never written.
    CCullVisitor();
    /// Reads the caller's flag; it must outlive the visitor.
    explicit CCullVisitor(const std::atomic<bool>& runFlag);
    /// Copies every field: the copy shares the run flag and has its own temporary-node list.
    CCullVisitor(const CCullVisitor& other);
    /// Takes the other's walk state and switches (traversal mode and type, device, traversal
    /// number, render queue, viewport height, inside state, the LOD switches and factor, the
    /// culling switch, the cull visit type and counters, the temporary-node flags, the LOD
    /// size ratio, context and octree depth), not its camera values, frustum, thresholds,
    /// collection or temporary nodes. Each visitor keeps reading its own run flag: the other's
    /// is neither taken nor written.
    CCullVisitor& operator=(const CCullVisitor& other);
    ~CCullVisitor() override;
    /// Assignment and the other's camera values, frustum and thresholds besides: what a
    /// visitor needs to continue the other's walk below the point it has reached.
    void TakeOverCullState(const CCullVisitor& other);

    virtual void SetEyePoint(const CVec3<float>& eye);
    virtual void SetFrustum(const CFrustum& frustum);
    virtual CFrustum GetFrustum();
    /// Not owned.
    virtual void SetRenderQueue(CRenderPool* pool);
    virtual CRenderPool* GetRenderQueue();
    virtual void SetViewportHeight(float height);

    CVec3<float> GetEyePoint() override { return m_view.eyePoint; }
    const CMatrix4<float>& GetViewProjectionMatrix() override { return m_view.viewProjection; }
    float GetViewportHeight() override { return m_walk.viewportHeight; }
    /// The distance from the eye point, scaled by the LOD factor when asked: what distance
    /// ranges of LOD nodes compare.
    float GetDistanceToEyePoint(const CVec3<float>& point, bool useLodScale) override;
    float GetDistanceToViewPoint(const CVec3<float>& point, bool useLodScale) override;

    using CNodeVisitor::Visit;
    /// Skips the cell and everything below it when its loose box is outside the frustum;
    /// hands on the visible nodes it stores (tested one by one unless the cell lies wholly
    /// inside), then walks its octants.
    void Visit(COcttreeNode* cell) override;
    /// Walks a visible group; a group wholly inside spares the cells below it their tests.
    /// A group is never skipped for its box.
    void Visit(CGroupNode* group) override;
    /// Hands a visible node on, as its frame stamp and temporary-node type allow.
    void Visit(CVisualNode* node) override;

    /// The camera values of the LOD measures: right direction, window matrix (viewport in
    /// pixels), projection kind and cull diameters.
    void CalcCullParameters(CCamera* camera, const CVec2<float>& viewportSize);
    /// A number no frame preparation had before, for the walks of a new one: whoever prepares
    /// a frame (a scene pass, a layer element) takes one and hands it down with
    /// SetFrameNumber. Never 0. Any thread.
    static std::uint32_t NewFrameNumber();
    /// The frame preparation the next walks belong to; a visitor that takes over another's
    /// cull state takes its number too.
    void SetFrameNumber(std::uint32_t frame) { m_view.frameNumber = frame; }
    std::uint32_t GetFrameNumber() const { return m_view.frameNumber; }
    /// Prepares the collection for a walk and clears the walk's counts.
    void BeginStatisticsOnce();

    /// The box's projected size in pixels; keeps the size per world unit (scaled by the eye
    /// distance for a perspective camera) for GetLodPixelSize.
    float UpdateLodSizeRatio(const CBox3<float>& box);
    /// The pixels of something of the size at the position, by the kept ratio.
    float GetLodPixelSize(const CVec3<float>& position, float size) const;
    /// The box's projected size in pixels; nothing kept.
    float GetSizeOnViewport(const CBox3<float>& box) const;
    float GetLodSizeRatio() const { return m_walk.lodSizeRatio; }
    std::uint16_t GetLodLevelCtx() const { return m_walk.lodLevelCtx; }
    bool IsInOctreeNode() const { return m_walk.octreeDepth >= 0; }
    int GetOctreeDepth() const { return m_walk.octreeDepth; }
    bool IsOrtho() const { return m_view.ortho; }
    float GetCullDiameter2() const { return m_view.cullDiameter2; }
    float GetCullDiameterDivDistance2() const { return m_view.cullDiameterDivDistance2; }
    /// Whether the cell or group being walked lies wholly inside the frustum.
    bool IsInside() const { return m_walk.inside; }

    bool IsLODEnable() const { return m_walk.lodEnabled; }
    void SetLODEnable(bool enable) { m_walk.lodEnabled = enable; }
    /// When off, the delay level is drawn at full detail.
    bool IsLODLevelDelayEnable() const { return m_walk.lodDelayEnabled; }
    void SetLODLevelDelayEnable(bool enable) { m_walk.lodDelayEnabled = enable; }
    /// Scales the distances asked for with the LOD scale; 1 unless the host sets it.
    float GetLODFactor() const { return m_walk.lodFactor; }
    void SetLODFactor(float factor) { m_walk.lodFactor = factor; }
    /// All 0 until the host sets them, so that no node is reduced before it does.
    float GetLodSwitchThreshold(int level) const;
    void SetLodSwitchThreshold(int level, float pixels);
    /// When off, groups are never tested.
    bool GetIsEnableCulling() const { return m_walk.cullingEnabled; }
    void SetIsEnableCulling(bool enable) { m_walk.cullingEnabled = enable; }

    CVisibleObjectCollection& GetVisibleObjectCollection() { return m_collection; }
    EnCullVisitType GetCullVisitorType() const { return m_walk.cullVisitType; }
    void SetCullVisitorType(EnCullVisitType type) { m_walk.cullVisitType = type; }
    std::uint32_t GetTempNodesCount() const { return m_walk.tempNodeCount; }
    std::uint32_t GetVisitedRenderablesCount() const { return m_walk.visitedRenderables; }
    std::uint32_t GetVisitedVisualNodesCount() const { return m_walk.visitedVisualNodes; }
    /// The nodes a temporary-node provider set aside; not owned. Emptied only by
    /// ClearTempNodeList.
    std::vector<CVisualNode*>& GetTempNodeList() { return m_tempNodes; }
    void ClearTempNodeList() { m_tempNodes.clear(); }
    // Stored for the host; the walk reads only the provider flag.
    bool IsTempNodesAvailable() const { return m_walk.tempNodesAvailable; }
    void SetTempNodesAvailable(bool available) { m_walk.tempNodesAvailable = available; }
    bool IsTempNodeConsumer() const { return m_walk.tempNodeConsumer; }
    void SetTempNodeConsumer(bool consumer) { m_walk.tempNodeConsumer = consumer; }
    bool IsTempNodeProvider() const { return m_walk.tempNodeProvider; }
    void SetTempNodeProvider(bool provider) { m_walk.tempNodeProvider = provider; }

protected:
    /// Hands the node on: AddToRender with the collection, and the node and its renderables
    /// counted as visited.
    virtual void VisitVisualNodeImpl(CVisualNode* node);
    virtual void SetViewProjectionMatrix(const CMatrix4<float>& viewProjection);

    /// With LOD on and above depth 5, the LOD context of a cell of that depth and box; in
    /// every case the walk enters an octree level.
    void UpdateOctreeNodeLodLevel(int depth, const CBox3<float>& box);
    /// The walk leaves an octree level.
    void DecreaseOctreeNodeLodLevel() { --m_walk.octreeDepth; }
    bool IsRunning() const { return m_runFlag->load(std::memory_order_relaxed); }
    const std::atomic<bool>& GetRunFlag() const { return *m_runFlag; }

    /// What a walk carries from a cell into its octants.
    struct CellContext
    {
        int octreeDepth;
        float lodSizeRatio;
        std::uint16_t lodLevelCtx;
        bool inside;
    };
    CellContext GetCellContext() const;
    void SetCellContext(const CellContext& context);
    /// The plain cell visit up to its octants: false, with nothing entered, for a cell that
    /// is empty or outside the frustum. Otherwise the walk is inside the cell until LeaveCell
    /// with the inside state it answers.
    bool EnterCell(COcttreeNode* cell, bool& insideOnEntry);
    void LeaveCell(bool insideOnEntry);
    /// Hands on the visible nodes stored in the cell itself, in the cell's order, each tested
    /// against the frustum when asked. A cell not tested node by node whose nodes file only
    /// instance batches files them as the cell's kept run instead (see CCellInstanceRun).
    void VisitCellNodes(COcttreeNode* cell, bool testEach);
    /// Whether VisitCellNodes may file a cell's run instead of handing its nodes on: a
    /// visitor that hands nodes on otherwise than Visit(CVisualNode*) and VisitVisualNodeImpl
    /// of this class answers false.
    virtual bool MayFileCellRuns() const { return true; }

private:
    /// Files the cell's run, made anew when out of date: false when its nodes file
    /// otherwise, or the run cannot be filed now.
    bool FileCellRun(COcttreeNode* cell);
    std::uint16_t ComputeLodLevel(const CBox3<float>& box);
    /// The screen positions of the box centre and of the centre moved by the diagonal along
    /// the right direction, and the diagonal's length.
    float ProjectedSize(const CBox3<float>& box, float& diagonal) const;

    /// The walk's state and switches: what assignment takes from another visitor.
    struct WalkState
    {
        CRenderPool* renderQueue = nullptr;
        float viewportHeight = 1.0f;
        float lodFactor = 1.0f;
        float lodSizeRatio = 0.0f;
        int octreeDepth = -1;
        EnCullVisitType cullVisitType = CVT_ALL;
        std::uint32_t tempNodeCount = 0;
        std::uint32_t visitedRenderables = 0;
        std::uint32_t visitedVisualNodes = 0;
        std::uint16_t lodLevelCtx = 0;
        bool inside = false;
        bool lodEnabled = false;
        bool lodDelayEnabled = true;
        bool cullingEnabled = true;
        bool tempNodesAvailable = false;
        bool tempNodeConsumer = false;
        bool tempNodeProvider = false;
    };
    static_assert(std::is_trivially_copyable_v<WalkState>);
    /// The camera values, frustum and thresholds of the LOD measures: copied, never assigned.
    struct ViewValues
    {
        CVec3<float> rightDirection;
        CMatrix4<float> viewProjectionWindow;
        CVec3<float> eyePoint;
        CFrustum frustum;
        CMatrix4<float> viewProjection;
        std::array<float, 4> lodThresholds{};
        float cullDiameter2 = 0.0f;
        float cullDiameterDivDistance2 = 0.0f;
        std::uint32_t frameNumber = 0;
        bool ortho = false;
    };

    const std::atomic<bool>* m_runFlag;
    WalkState m_walk;
    ViewValues m_view;
    CVisibleObjectCollection m_collection;
    std::vector<CVisualNode*> m_tempNodes;
};

} // namespace kbe
