#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GCullVisitor.h>
#include <Brannick/GFirstFrameIndex.h>
#include <Brannick/GNodeVisitor.h>

#include <Brannick/GFrustum.h>
#include <Brannick/GQueuedRenderable.h>

#include <Orvell/CRefPtr.h>

#include <Quillon/CBox3.h>
#include <Quillon/CVec3.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

namespace kbe {

class CRenderable;
class CSceneNode;
class CTraverseVoxelVisitor;
class CVisualNode;

/// One cell of a voxel grid: its place and extent, the visual nodes that occupy it (each
/// entry holds a reference) and whether it can see the outside of the grid. A plain value.
class BRANNICK_API CVoxelCell
{
public:
    CVec3<float> centre;
    CVec3<float> size;
    int i = 0;
    int j = 0;
    int k = 0;
    /// Bits 0 to 9: the directions along which an occupied cell hides the outside.
    std::uint32_t blockedDirections = 0;
    /// The cell sees the outside: its nodes are boundary nodes.
    bool exposed = false;
    std::vector<CRefPtr<CVisualNode>> nodes;
    /// Offered to the visitor of a traversal before the nodes when set.
    CRefPtr<CVisualNode> cellNode;

    /// centre − size / 2 to centre + size / 2.
    CBox3<float> Box() const { return {MinPt(), MaxPt()}; }
    CVec3<float> MinPt() const { return centre - size / 2.0f; }
    CVec3<float> MaxPt() const { return centre + size / 2.0f; }
    int NodeCount() const { return static_cast<int>(nodes.size()); }
    void AddSceneNode(CVisualNode* node) { nodes.emplace_back(node); }
    /// Takes the first-frame mark (SNF_FIRST_FRAME_QUEUED) off every node, then releases the
    /// nodes and resets the cell. Answers false, leaving the rest of the cell as it is, as soon
    /// as it reads `run` false before a node.
    bool Clear(const std::atomic<bool>& run);
};

/// The first-frame index of a scene: a regular grid of n × n × n cells laid over the box of
/// its root scene node, with the visual nodes that occupy each cell, and the cells that can see
/// the outside along one of ten directions marked exposed. The nodes of exposed cells are the
/// boundary nodes, the ones that can be seen from outside the model.
///
/// The steps (split, fill, boundary marking) are run by Calculate on the rebuild thread, or
/// directly by a caller that owns the index. The long loops read the enable flag at every cell
/// and answer false as soon as it is cleared; the index is then rebuilt from the start. The
/// cells hold references on the nodes until Clear or destruction.
///
/// Memory grows with the cube of n (about 80 bytes per cell): Calculate sizes the grid by the
/// number of visual nodes under the root (eight cells per node, at most the granularity),
/// while a caller that runs the split itself gets the granularity it set.
class BRANNICK_API CVoxelIndex : public CFirstFrameIndex
{
public:
    static constexpr int c_defaultGranularity = 128;
    /// The grid Calculate makes has about this many cells per visual node.
    static constexpr int c_cellsPerNode = 8;

    CVoxelIndex();

    /// Cells per axis of a split; at most that many for Calculate.
    int GetGranularity() const { return m_granularity; }
    void SetGranularity(int granularity) { m_granularity = granularity; }
    /// Fill cells by a geometry test instead of by box overlap.
    bool IsPrecise() const { return m_precise; }
    void SetPrecise(bool precise) { m_precise = precise; }
    /// Whether the index marks the nodes it queues for the first frame (SNF_FIRST_FRAME_QUEUED,
    /// and the priority raises that go with it) and so takes the marks back when it clears.
    /// On by default. An index that only finds boundary nodes queues nothing: with it off, its
    /// Clear leaves the marks of the scene's own index alone.
    bool MarksQueuedNodes() const { return m_marksQueuedNodes; }
    void SetMarksQueuedNodes(bool on) { m_marksQueuedNodes = on; }

    /// Replaces the cells by a grid of granularity³ cells over the box. False, changing
    /// nothing, for an empty box; false for a granularity below 1, when the cells cannot be
    /// allocated, or when stopped by the enable flag.
    bool SplitCellsByBoundingBox(const CBox3<float>& box);
    /// Lists every visible visual node below the node in the cells it occupies. False for a
    /// node with an empty box, or when stopped.
    bool FillCellsWithSceneNode(CSceneNode* node);
    /// Marks the exposed cells. False without cells, or when stopped.
    bool BoundCalculate();
    /// The nodes of the exposed cells, each once.
    void CollectBoundNodes(std::set<CVisualNode*>& out) const;
    /// Coordinates 0 to n − 1 each; not checked.
    CVoxelCell& GetCell(int i, int j, int k);
    /// Offers the cell node and then the nodes of every exposed, occupied cell to the
    /// visitor's Visit(CVisualNode*), each node once per traversal: the node's frame stamp is
    /// set to the traversal's, so that the cull of the frame skips it once.
    void Traverse(CTraverseVoxelVisitor* visitor);

    /// Queues the renderables of the exposed cells' nodes, larger nodes first, and works out
    /// which fit the cache budget. False when stopped. A queue left empty is built all the
    /// same: failing would only rebuild the same empty queue again and again.
    bool BuildRenderQueue();
    /// Each queued entry takes its renderable's own state set (from the next
    /// ApplyQueueMarks); order and entries stay.
    bool UpdateRenderQueue();
    /// Queues the renderables of one node, unless it is overlay, temporary, kept from the
    /// first frame, or already queued by this build.
    void AddSceneNode(CVisualNode* node);
    /// Queues one entry of a visual node that lies in a scene and is drawn in the first frame.
    void AddQueuedRenderable(const QueuedRenderable& entry);

    /// What a build leaves to the frame thread, which draws what the index holds: the
    /// entries' state sets and effect touches, the first-frame marks and priority raises of
    /// a new queue, and taking back the raises of a cleared one. The iterator's Init runs it.
    void ApplyQueueMarks();
    /// The entries of the built queue.
    std::size_t GetQueuedRenderableCount();

    /// Releases the nodes (taking their first-frame marks off when it marks them) and the
    /// cells. False when stopped by the enable flag.
    bool Clear() override;
    /// Rebuilds the grid over the root scene node when its box changed (dirty bit 2), under
    /// the scene lock for the walks; the boundary marking runs without it.
    bool Calculate() override;

    /// The box the grid covers, the size of one cell, the cells per axis of the grid.
    const CBox3<float>& GetBox() const { return m_box; }
    const CVec3<float>& GetCellSize() const { return m_cellSize; }
    int GetCellsPerAxis() const { return m_cellsPerAxis; }
    std::size_t GetCellCount() const { return m_cells.size(); }

protected:
    /// Stops the rebuild thread, then clears everything.
    ~CVoxelIndex() override;

private:
    friend class CBuildingVoxelVisitor;
    friend class CVoxelIndexIterator;

    /// A queued renderable: held, so that it outlives its leaving the node, with the priority
    /// raise the cache budget gives it and the part of it the frame thread has applied.
    struct CQueueEntry
    {
        CRefPtr<CRenderable> held;
        int raise = 0;
        int applied = 0;
    };

    bool Split(const CBox3<float>& box, int cellsPerAxis);
    /// The grid size Calculate uses for the nodes below the root.
    int CellsPerAxisFor(CSceneNode* root) const;
    /// The fill step of one visible visual node.
    void AddToCells(CVisualNode* node);
    /// For every cell, the directions along which an occupied cell lies between it and the
    /// grid's edge; false when stopped.
    bool FindBlockedDirections(std::vector<std::uint16_t>& blocked) const;
    std::size_t CellIndex(int i, int j, int k) const
    {
        return (static_cast<std::size_t>(i) * m_cellsPerAxis + j) * m_cellsPerAxis + k;
    }

    int m_granularity = c_defaultGranularity;
    bool m_precise = false;
    bool m_marksQueuedNodes = true;
    CBox3<float> m_box;
    CVec3<float> m_cellSize;
    int m_cellsPerAxis = 0;
    std::vector<CVoxelCell> m_cells;
    std::uint32_t m_traversalStamp = 0;

    /// The queue a build fills and the nodes it has queued; the building thread's alone.
    std::vector<QueuedRenderable> m_building;
    std::vector<CQueueEntry> m_buildingEntries;
    std::set<CVisualNode*> m_buildingNodes;
    /// The built queue, read by the iterator, and what the frame thread has still to apply.
    std::mutex m_queueMutex;
    std::vector<QueuedRenderable> m_queue;
    std::vector<CQueueEntry> m_entries;
    bool m_marksPending = false;
    bool m_stateSetsPending = false;
    std::vector<CQueueEntry> m_takeBack;
};

/// Hands out the queued renderables of a voxel index for one camera: those in its frustum
/// that write or test depth, larger nodes first, until the index's triangle budget is used
/// up. Each node handed out carries the frame stamp of the iterator's Init, so that the cull
/// of the same frame skips it. Reference counted; frame thread.
class BRANNICK_API CVoxelIndexIterator : public CFirstFrameIterator
{
public:
    explicit CVoxelIndexIterator(CVoxelIndex* index = nullptr) { SetIndex(index); }

    /// Starts a new hand-out when the index is built, clean and holds entries.
    void Init(const CCamera* camera) override;
    void Rewind() override { m_position = 0; }
    void Clear() override { }
    QueuedRenderable* NextRenderable() override;
    /// The entries at the last successful Init.
    int GetRenderableCount() override { return m_count; }

private:
    CVoxelIndex* VoxelIndex() const;
    /// Whether the index can hand out entries now.
    bool IsReady(CVoxelIndex& index) const;

    int m_position = 0;
    int m_count = 0;
    CFrustum m_frustum;
    std::uint32_t m_frameStamp = 0;
    int m_trianglesLeft = 0;
};

/// The walk that fills a voxel index: every visible visual node below the node it starts at,
/// through groups and octree cells, goes to the cells it occupies. Reads the run flag before
/// every node and stops when it is false.
class BRANNICK_API CBuildingVoxelVisitor : public CNodeVisitor
{
public:
    explicit CBuildingVoxelVisitor(const std::atomic<bool>& run);

    /// Not owned.
    void SetVoxelIndex(CVoxelIndex* index) { m_index = index; }

    using CNodeVisitor::Visit;
    void Visit(COcttreeNode* cell) override;
    void Visit(COcttreeSceneNode* node) override;
    void Visit(CVisualNode* node) override;
    /// Children without a box are skipped.
    void Visit(CGroupNode* group) override;

protected:
    bool IsRunning() const { return m_run->load(std::memory_order_relaxed); }

private:
    CVoxelIndex* m_index = nullptr;
    const std::atomic<bool>* m_run;
};

/// The cull visitor that a voxel index's Traverse hands the boundary nodes to.
class BRANNICK_API CTraverseVoxelVisitor : public CCullVisitor
{ };

} // namespace kbe
