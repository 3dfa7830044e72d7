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
#include <vector>

namespace kbe {

class CCamera;
class CCullVisitor;
class CRenderPool;
class CVisualNode;

/// What a visual node's AddToRender receives from the cull visitor that found it visible:
/// the render pool to queue into, the visitor (for its level-of-detail measures) and the
/// camera values of the frame. A plain record owned by the visitor; the pointers are not
/// owned.
class BRANNICK_API CVisibleObjectCollection
{
public:
    /// Forwards to the render pool.
    void AddRenderable(unsigned int group, QueuedRenderable& entry);

    CRenderPool* renderPool = nullptr;
    CCullVisitor* cullVisitor = nullptr;
    CVec3<float> eyePoint;
    bool ortho = false;
    float cullDiameter2 = 0.0f;
    float cullDiameterDivDistance2 = 0.0f;
    /// The visitor's traversal number, written before each node is handed on.
    std::uint32_t traversalNumber = 0;
};

/// The frustum cull that every frame runs: it walks the octree and the groups below the node
/// that accepts it, drops what lies outside the camera frustum (testing octree cells by
/// their loose boxes), works out a level-of-detail context for the upper five octree levels,
/// and hands every visible visual node to its AddToRender.
///
/// Set up before each frame, in this order: SetEyePoint and SetFrustum (from
/// CCameraHelper::GetFullFrustum), SetGraphicsDevice, SetRenderQueue, SetTraversalNumber,
/// with LOD on SetViewportHeight and CalcCullParameters, and last BeginStatisticsOnce.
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

    virtual void SetEyePoint(const CVec3<float>& eye);
    virtual void SetFrustum(const CFrustum& frustum);
    virtual CFrustum GetFrustum();
    /// Not owned.
    virtual void SetRenderQueue(CRenderPool* pool);
    virtual CRenderPool* GetRenderQueue();
    virtual void SetViewportHeight(float height);

    CVec3<float> GetEyePoint() override { return m_eyePoint; }
    const CMatrix4<float>& GetViewProjectionMatrix() override { return m_viewProjection; }
    float GetViewportHeight() override { return m_viewportHeight; }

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
    /// Prepares the collection for a walk and clears the walk's counts.
    void BeginStatisticsOnce();

    /// The box's projected size in pixels; keeps the size per world unit (scaled by the eye
    /// distance for a perspective camera) for GetLodPixelSize.
    float UpdateLodSizeRatio(const CBox3<float>& box);
    /// The pixels of something of the size at the position, by the kept ratio.
    float GetLodPixelSize(const CVec3<float>& position, float size) const;
    /// The box's projected size in pixels; nothing kept.
    float GetSizeOnViewport(const CBox3<float>& box) const;
    float GetLodSizeRatio() const { return m_lodSizeRatio; }
    std::uint16_t GetLodLevelCtx() const { return m_lodLevelCtx; }
    bool IsInOctreeNode() const { return m_octreeDepth >= 0; }
    int GetOctreeDepth() const { return m_octreeDepth; }
    bool IsOrtho() const { return m_ortho; }
    float GetCullDiameter2() const { return m_cullDiameter2; }
    float GetCullDiameterDivDistance2() const { return m_cullDiameterDivDistance2; }
    /// Whether the cell or group being walked lies wholly inside the frustum.
    bool IsInside() const { return m_inside; }

    bool IsLODEnable() const { return m_lodEnabled; }
    void SetLODEnable(bool enable) { m_lodEnabled = enable; }
    /// When off, the delay level is drawn at full detail.
    bool IsLODLevelDelayEnable() const { return m_lodDelayEnabled; }
    void SetLODLevelDelayEnable(bool enable) { m_lodDelayEnabled = enable; }
    /// Kept for the host; the cull does not read it.
    float GetLODFactor() const { return m_lodFactor; }
    void SetLODFactor(float factor) { m_lodFactor = factor; }
    /// All 0 until the host sets them, so that no node is reduced before it does.
    float GetLodSwitchThreshold(int level) const;
    void SetLodSwitchThreshold(int level, float pixels);
    /// When off, groups are never tested.
    bool GetIsEnableCulling() const { return m_cullingEnabled; }
    void SetIsEnableCulling(bool enable) { m_cullingEnabled = enable; }

    CVisibleObjectCollection& GetVisibleObjectCollection() { return m_collection; }
    EnCullVisitType GetCullVisitorType() const { return m_cullVisitType; }
    void SetCullVisitorType(EnCullVisitType type) { m_cullVisitType = type; }
    std::uint32_t GetTempNodesCount() const { return m_tempNodeCount; }
    std::uint32_t GetVisitedRenderablesCount() const { return m_visitedRenderables; }
    std::uint32_t GetVisitedVisualNodesCount() const { return m_visitedVisualNodes; }
    /// The nodes a temporary-node provider set aside; not owned. Emptied only by
    /// ClearTempNodeList.
    std::vector<CVisualNode*>& GetTempNodeList() { return m_tempNodes; }
    void ClearTempNodeList() { m_tempNodes.clear(); }
    // Stored for the host; the walk reads only the provider flag.
    bool IsTempNodesAvailable() const { return m_tempNodesAvailable; }
    void SetTempNodesAvailable(bool available) { m_tempNodesAvailable = available; }
    bool IsTempNodeConsumer() const { return m_tempNodeConsumer; }
    void SetTempNodeConsumer(bool consumer) { m_tempNodeConsumer = consumer; }
    bool IsTempNodeProvider() const { return m_tempNodeProvider; }
    void SetTempNodeProvider(bool provider) { m_tempNodeProvider = provider; }

protected:
    /// Hands the node on: AddToRender with the collection, and the node and its renderables
    /// counted as visited.
    virtual void VisitVisualNodeImpl(CVisualNode* node);
    virtual void SetViewProjectionMatrix(const CMatrix4<float>& viewProjection);

    /// With LOD on and above depth 5, the LOD context of a cell of that depth and box; in
    /// every case the walk enters an octree level.
    void UpdateOctreeNodeLodLevel(int depth, const CBox3<float>& box);
    /// The walk leaves an octree level.
    void DecreaseOctreeNodeLodLevel() { --m_octreeDepth; }
    bool IsRunning() const { return m_runFlag->load(std::memory_order_relaxed); }

private:
    std::uint16_t ComputeLodLevel(const CBox3<float>& box);
    /// The screen positions of the box centre and of the centre moved by the diagonal along
    /// the right direction, and the diagonal's length.
    float ProjectedSize(const CBox3<float>& box, float& diagonal) const;

    CVec3<float> m_rightDirection;
    CMatrix4<float> m_viewProjectionWindow;
    float m_lodSizeRatio = 0.0f;
    std::uint16_t m_lodLevelCtx = 0;
    int m_octreeDepth = -1;
    const std::atomic<bool>* m_runFlag;
    float m_viewportHeight = 1.0f;
    CVec3<float> m_eyePoint;
    CRenderPool* m_renderQueue = nullptr;
    CFrustum m_frustum;
    CMatrix4<float> m_viewProjection;
    bool m_lodEnabled = false;
    bool m_lodDelayEnabled = true;
    float m_lodFactor = 1.0f;
    std::array<float, 4> m_lodThresholds{};
    float m_cullDiameter2 = 0.0f;
    float m_cullDiameterDivDistance2 = 0.0f;
    bool m_ortho = false;
    bool m_inside = false;
    bool m_cullingEnabled = true;
    CVisibleObjectCollection m_collection;
    EnCullVisitType m_cullVisitType = CVT_ALL;
    std::uint32_t m_tempNodeCount = 0;
    std::uint32_t m_visitedRenderables = 0;
    std::uint32_t m_visitedVisualNodes = 0;
    std::vector<CVisualNode*> m_tempNodes;
    bool m_tempNodesAvailable = false;
    bool m_tempNodeConsumer = false;
    bool m_tempNodeProvider = false;
};

} // namespace kbe
