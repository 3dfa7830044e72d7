#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GCullVisitor.h>
#include <Brannick/GNodeVisitor.h>

#include <Orvell/CRefPtr.h>

#include <Quillon/CBox3.h>
#include <Quillon/CMathPlane.h>

#include <atomic>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace kbe {

class CSceneNode;

/// The node an occlusion query was queued for, read back on a later frame. A node the scene
/// holds by reference is held here too, so that one deleted while its query is in flight
/// lives on until its answer has been read; an octree cell, which its tree deletes outright,
/// is not held: it may be read only while no cell has been destroyed since it was queued.
/// The record of a query of several nodes has no node of its own: it names its members in
/// the map (COccluMap::Members).
struct BRANNICK_API OccluItem
{
    OccluItem() = default;
    /// Queued for the node, which is held unless it is an octree cell.
    explicit OccluItem(CSceneNode* queued);

    /// Null once the node may no longer be read, and for a query of several nodes.
    CSceneNode* Node() const;
    bool IsGroup() const { return memberCount != 0; }

    CSceneNode* node = nullptr;
    /// False when queued.
    bool answered = false;
    CRefPtr<CSceneNode> hold;
    /// COcttreeNode::GetDestroyedCellCount() when a cell was queued.
    std::uint64_t destroyedCells = 0;
    /// Where a group's members start in the map's member list, and how many there are.
    std::uint32_t firstMember = 0;
    std::uint32_t memberCount = 0;
};

/// The queued queries of one walk by query id: inserting under an id already there replaces
/// its record. Records are appended while the walk runs and put in key order only when they
/// are read, so that queuing allocates nothing once the storage has grown to a frame's needs.
/// A query may stand for several nodes (a group), whose one answer holds for all of them.
class BRANNICK_API COccluMap
{
public:
    using Entry = std::pair<std::uint32_t, OccluItem>;

    void Insert(std::uint32_t queryId, OccluItem item);
    /// Adds a member of the next query of several nodes.
    void AddMember(CSceneNode* node);
    /// The record of a query of the last `members` members added.
    void InsertGroup(std::uint32_t queryId, std::uint32_t members);
    /// Forgets the last `count` members added, of a query that was not made.
    void DropMembers(std::uint32_t count);
    /// The members of a group's record (none for a record of one node).
    std::span<OccluItem> Members(const OccluItem& group);
    /// One record per id, in key order.
    std::vector<Entry>& Ordered();
    /// Frees every record.
    void clear()
    {
        m_entries.clear();
        m_members.clear();
    }
    /// The records, one per id.
    std::size_t size();
    bool empty() const { return m_entries.empty(); }

private:
    std::vector<Entry> m_entries;
    std::vector<OccluItem> m_members;
    bool m_ordered = true;
};

/// The frustum cull with hardware occlusion queries. For every octree cell and every visual
/// node an octree cell holds, the node keeps the answers of its last two queries; a cell
/// hidden in the last answer is only queried again, a cell that has just become visible
/// draws what it stores by the stored nodes' own answers and queries the level below it, and
/// a cell visible in both answers is walked. Octree-held visual nodes are drawn by their last
/// answer. A query costs the device about as much as a draw, so each is made where it can
/// pay: a hidden node is queried every frame, together with the hidden nodes the walk meets
/// next (up to c_groupSize under one query, since one answer that they are all still hidden
/// is what a still view gives); a node that has just shown is queried on its own as it is
/// drawn; a node seen in both answers only every c_requeryFrames walks, in turns spread by its
/// query id. Each queried box (36 vertices, grown by 1 % of its size on every side) lies in one
/// vertex array with its query id in a second array at the same index, the boxes of one
/// query one after the other (a query of hidden nodes joins the arrays when it is full or
/// the walk of the octree ends), for the scene pass to draw after the frame and to read back
/// before the next walk.
///
/// While occlusion is off the visitor is a plain CCullVisitor. Belongs to the thread that
/// runs its walk.
class BRANNICK_API COcclusionCullVisitor : public CCullVisitor
{
public:
    static constexpr int c_verticesPerBox = 36;
    static constexpr int c_floatsPerBox = c_verticesPerBox * 3;
    static constexpr int c_initialBoxCapacity = 1024;
    /// Every how many walks of the octree a node seen in both of its last answers is queried
    /// again.
    static constexpr std::uint32_t c_requeryFrames = 32;
    /// The most hidden nodes one query tests together.
    static constexpr int c_groupSize = 32;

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
    /// Also drops a query of hidden nodes not yet in the arrays.
    void SetCurBoxIndex(int index);
    /// The node of every queued query; the reader frees the records it has read.
    COccluMap& GetOccluMap() { return m_queries; }

    bool IsFirstFrame() const { return m_firstFrame; }
    void SetFirstFrameState(bool first) { m_firstFrame = first; }
    bool IsNeedOccluCull() const { return m_needOccluCull; }
    void SetNeedOccluCull(bool need) { m_needOccluCull = need; }
    void SetOccluCullEnable(bool enable) { m_occlusionEnabled = enable; }
    /// Starts over, as when occlusion culling is switched on: the queued records are
    /// forgotten, the next frame is a first frame, and every octree cell and node below the
    /// root counts as visible (a node as just shown, to be queried at once), so that answers
    /// kept from an earlier view hide nothing.
    void ResetVisibility(CSceneNode* root);
    bool IsOccluCullEnable() const { return m_occlusionEnabled; }

protected:
    /// Whether to walk the cell.
    bool OccluVisit(COcttreeNode* cell);
    /// Draws the node by its last answer and queues its query when one is due. Always false:
    /// an octree-held node is never walked further.
    bool OccluVisit(CVisualNode* node);
    /// Draws what the cell stores and queries it and the cell's octants instead of walking
    /// them; a stored visual node is drawn and queried as OccluVisit does, so that nodes the
    /// last answers found hidden stay out while the cell's larger box shows.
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
    /// Queues the node's own query of the box.
    void QueueQuery(CSceneNode* node, const CBox3<float>& box);
    /// Adds the hidden node's box to the query of hidden nodes being filled, or starts one
    /// under the node's id.
    void QueueHidden(CVisualNode* node, const CBox3<float>& box);
    /// Moves the boxes of the query of hidden nodes being filled into the arrays.
    void FlushHidden();
    /// Makes room for `count` more boxes in the arrays.
    void ReserveBoxes(int count);
    /// Whether the walk queries a node seen in both of its last answers.
    bool IsRequeryTurn(const CSceneNode& node) const;
    /// Whether the near plane cuts the query box of the box (without planes: whether the box
    /// holds the eye).
    bool SeenFromInside(const CBox3<float>& box);

    std::vector<float> m_vertices;
    std::vector<unsigned int> m_queryIds;
    int m_boxCapacity = c_initialBoxCapacity;
    int m_boxIndex = 0;
    COccluMap m_queries;
    /// The query of hidden nodes being filled: its id and its boxes.
    std::uint32_t m_groupId = 0;
    int m_groupCount = 0;
    std::vector<float> m_groupVertices;
    /// How deep the walk is in octree cells: the walk of an octree ends at 0.
    int m_cellDepth = 0;
    /// The walks of an octree so far, which give the nodes seen twice their turns.
    std::uint32_t m_walks = 0;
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
