#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GCullVisitor.h>
#include <Brannick/GNodeVisitor.h>

#include <Orvell/CRefPtr.h>

#include <Quillon/CBox3.h>
#include <Quillon/CMathPlane.h>

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

namespace kbe {

class CSceneNode;

/// The node an occlusion query was queued for, read back on a later frame. A node the scene
/// holds by reference is held here too, so that one deleted while its query is in flight
/// lives on until its answer has been read; an octree cell, which its tree deletes outright,
/// is not held: it may be read only while no cell has been destroyed since it was queued.
struct BRANNICK_API OccluItem
{
    OccluItem() = default;
    /// Queued for the node, which is held unless it is an octree cell.
    explicit OccluItem(CSceneNode* queued);

    /// Null once the node may no longer be read.
    CSceneNode* Node() const;

    CSceneNode* node = nullptr;
    /// False when queued.
    bool answered = false;
    CRefPtr<CSceneNode> hold;
    /// COcttreeNode::GetDestroyedCellCount() when a cell was queued.
    std::uint64_t destroyedCells = 0;
};

/// The queued queries of one walk by query id: inserting under an id already there replaces
/// its record. Records are appended while the walk runs and put in key order only when they
/// are read, so that queuing allocates nothing once the storage has grown to a frame's needs.
class BRANNICK_API COccluMap
{
public:
    using Entry = std::pair<std::uint32_t, OccluItem>;

    void Insert(std::uint32_t queryId, OccluItem item);
    /// One record per id, in key order.
    std::vector<Entry>& Ordered();
    /// Frees every record.
    void clear() { m_entries.clear(); }
    /// The records, one per id.
    std::size_t size();
    bool empty() const { return m_entries.empty(); }

private:
    std::vector<Entry> m_entries;
    bool m_ordered = true;
};

/// The frustum cull with hardware occlusion queries. For every octree cell and every visual
/// node an octree cell holds, the node keeps the answers of its last two queries; a cell
/// hidden in the last answer is only queried again, a cell that has just become visible
/// draws what it stores and queries the level below it, and a cell visible in both answers
/// is walked. Octree-held visual nodes are drawn by their last answer and queried every
/// frame. Each query is a box (36 vertices, grown by 1 % of its size on every side) in one
/// vertex array with its query id in a second array at the same index, for the scene pass to
/// draw after the frame and to read back before the next walk.
///
/// While occlusion is off the visitor is a plain CCullVisitor. Belongs to the thread that
/// runs its walk.
class BRANNICK_API COcclusionCullVisitor : public CCullVisitor
{
public:
    static constexpr int c_verticesPerBox = 36;
    static constexpr int c_floatsPerBox = c_verticesPerBox * 3;
    static constexpr int c_initialBoxCapacity = 1024;

    COcclusionCullVisitor();
    /// Reads the caller's flag; it must outlive the visitor.
    explicit COcclusionCullVisitor(const std::atomic<bool>& runFlag);
    COcclusionCullVisitor(const COcclusionCullVisitor&) = delete;
    COcclusionCullVisitor& operator=(const COcclusionCullVisitor&) = delete;
    ~COcclusionCullVisitor() override;

    using CCullVisitor::Visit;
    void Visit(COcttreeNode* cell) override;
    void Visit(CVisualNode* node) override;
    /// Only while occlusion culling is off: on, each node is queried.
    bool MayFileCellRuns() const override { return !m_occlusionEnabled; }
    /// Also keeps the frustum's near plane, the one the eye lies behind (set the eye first).
    void SetFrustum(const CFrustum& frustum) override;

    /// c_floatsPerBox floats per queued box.
    float* GetOccluedVertexArray() { return m_vertices.data(); }
    unsigned int* GetQueryIDArray() { return m_queryIds.data(); }
    /// The boxes both arrays have room for.
    int GetOccluedBoxSize() const { return m_boxCapacity; }
    /// The boxes queued since the index was last set.
    int GetCurBoxIndex() const { return m_boxIndex; }
    void SetCurBoxIndex(int index) { m_boxIndex = index; }
    /// The node of every queued query; the reader frees the records it has read.
    COccluMap& GetOccluMap() { return m_queries; }

    bool IsFirstFrame() const { return m_firstFrame; }
    void SetFirstFrameState(bool first) { m_firstFrame = first; }
    bool IsNeedOccluCull() const { return m_needOccluCull; }
    void SetNeedOccluCull(bool need) { m_needOccluCull = need; }
    void SetOccluCullEnable(bool enable) { m_occlusionEnabled = enable; }
    /// Starts over, as when occlusion culling is switched on: the queued records are
    /// forgotten, the next frame is a first frame, and every octree cell and node below the
    /// root counts as visible, so that answers kept from an earlier view hide nothing.
    void ResetVisibility(CSceneNode* root);
    bool IsOccluCullEnable() const { return m_occlusionEnabled; }

protected:
    /// Whether to walk the cell.
    bool OccluVisit(COcttreeNode* cell);
    /// Always false: an octree-held node is never walked further.
    bool OccluVisit(CVisualNode* node);
    /// Draws what the cell stores and queries it and the cell's octants instead of walking
    /// them.
    void HeavyObserveSubTree(COcttreeNode* cell);
    /// Doubles the capacity of both arrays, keeping what is queued.
    void ExtendVertexArray();

private:
    /// Gives the node a query id from the device when it has none; false when it still has
    /// none (no device, or a device without queries).
    bool EnsureQueryID(CSceneNode* node);
    /// Queues a query of the box under the node's query id; a box seen from inside is not
    /// queried and the node counts as visible.
    void QueueBox(CSceneNode* node, const CBox3<float>& box);
    /// Whether the near plane cuts the query box of the box (without planes: whether the box
    /// holds the eye).
    bool SeenFromInside(const CBox3<float>& box);

    std::vector<float> m_vertices;
    std::vector<unsigned int> m_queryIds;
    int m_boxCapacity = c_initialBoxCapacity;
    int m_boxIndex = 0;
    COccluMap m_queries;
    bool m_firstFrame = true;
    bool m_needOccluCull = true;
    bool m_occlusionEnabled = false;
    CMathPlane<double> m_nearPlane;
    bool m_hasNearPlane = false;
};

/// The scene pass's walk after an occluded frame: carries the visibility of the visual nodes
/// up to their octree cells. A cell stays visible while something it stores or one of its
/// octants is visible, judged before its octants are visited; any other cell turns hidden
/// and is not walked further. Does nothing in the visitor's first frame. Made on the stack
/// by the pass, frame thread.
class BRANNICK_API COccluUpVisitor : public CNodeVisitor
{
public:
    explicit COccluUpVisitor(bool firstFrame) : CNodeVisitor(TM_CHILDREN), m_firstFrame(firstFrame) { }

    using CNodeVisitor::Visit;
    void Visit(COcttreeNode* cell) override;
    void Visit(CGroupNode* group) override;

private:
    bool m_firstFrame;
};

} // namespace kbe
