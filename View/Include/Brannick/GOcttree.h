#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GFrustum.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GSpatialIndex.h>

#include <Orvell/CRefPtr.h>

#include <Quillon/CBox3.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace kbe {

struct CCellInstanceRun;

/// A cell of the loose octree: a cube that stores the nodes whose centre lies in it and
/// whose size is too large for its octants, and up to eight octants made when first needed.
/// A node stored here lies within the cell's loose box, the cell grown by half its side on
/// every side, which culling and queries test.
///
/// The cell holds a reference on each node it stores and owns its octants. Cells belong to
/// their tree (deleted with it, not through references). The stored nodes are kept in a
/// list (walked in the order they came, a node leaving swaps the last one into its place),
/// and each node keeps its cell and its place in the list (its oct container and slot), so
/// that filing and unfiling a node costs the same in a crowded cell as in an empty one.
class BRANNICK_API COcttreeNode : public CGroupNodeBase
{
public:
    using NodeList = std::vector<CRefPtr<CSceneNode>>;

    static constexpr std::uint32_t CHILDREN_NUMBER = 8;
    /// The deepest level below the root where nodes may go; shared by every octree and read
    /// by later insertions.
    static std::uint32_t ms_maxDepth;

    /// The cell's cube; depth 0 for a root, one below the parent otherwise.
    COcttreeNode(const CBox3<float>& box, COcttreeNode* parent);
    COcttreeNode(const COcttreeNode&) = delete;
    COcttreeNode& operator=(const COcttreeNode&) = delete;
    /// Clear(), then lets go of the nodes it stores (which then have no container).
    ~COcttreeNode() override;

    void AcceptVisitor(CNodeVisitor* visitor) override;
    /// Every existing octant accepts the visitor, 0 to 7.
    void Traverse(CNodeVisitor* visitor) override;
    /// Stores the node here or below, where it fits; always true.
    bool AddChild(CSceneNode* node) override;
    /// Finds the node by its present box, here or below.
    bool RemoveChild(CSceneNode* node) override;
    /// Deletes the octants, everything below them included.
    void Clear() override;
    /// 8 once octants exist (created or not), 0 before.
    std::uint32_t NumChildren() const override { return m_octants ? CHILDREN_NUMBER : 0; }
    /// Octant i; null when not created.
    CSceneNode* GetChild(std::uint32_t index) const override;
    void SetPriority(int priority) override;
    /// The parent cell.
    CSceneNode* GetOctContainer() const override;
    bool IsSpatialIndexable() const override { return false; }
    std::uint64_t GetManageredMemBytes() const override;

    /// Octant i of the box: bit 0 takes the upper half in x, bit 1 in y, bit 2 in z.
    static CBox3<float> CalcChildBoundingBox(const CBox3<float>& box, std::uint32_t index);
    /// How the query box holds the box, by the tree's comparisons with a tolerance of
    /// 1.1920929e-7: outside when they do not overlap, inside when the box lies in the query
    /// box, crossing otherwise.
    static EnContainPos ClassifyBox(const CBox3<float>& query, const CBox3<float>& box);

    const NodeList& GetDataList() const { return m_nodes; }
    std::uint32_t GetDepth() const { return m_depth; }
    void SetDepth(std::uint32_t depth) { m_depth = depth; }
    COcttreeNode* GetOctant(std::uint32_t index) const;
    /// The cell grown by half its side on every side.
    CBox3<float> GetLooseBox() const;

    /// Appends every node stored here and below.
    void GetNodes(NodeList& out) const;
    /// Appends the nodes stored here and below whose box overlaps the query box (an empty
    /// node box counts as overlapping), skipping cells whose loose box does not.
    void GetNodesFromBox(const CBox3<float>& query, NodeList& out) const;
    /// Sorts the nodes stored here and below into wholly inside and intersecting, skipping
    /// cells whose loose box is outside.
    void GetNodesFromFrustum(const CFrustum& frustum, NodeList& inside, NodeList& intersecting) const;

    /// Lets go of a node stored in this cell; whether it was here.
    bool EraseStored(CSceneNode* node);
    /// The instance batches its nodes file when it lies wholly inside the frustum, made
    /// empty on first ask and marked out of date whenever the cell stores or lets go of a
    /// node. The cull's walking thread only.
    CCellInstanceRun& InstanceRun();
    /// How many cells have been destroyed in the process so far: a cell pointer kept from
    /// an earlier count may no longer be read.
    static std::uint64_t GetDestroyedCellCount() { return ms_destroyedCells.load(std::memory_order_acquire); }

    /// A root one level up whose octant (chosen by the directions) is this cell, its other
    /// octants empty; the nodes that always live in the root move there. The caller owns it.
    COcttreeNode* Expand(bool towardNegativeX, bool towardNegativeY, bool towardNegativeZ);

protected:
    /// Flat, linear, point-like and empty nodes live in the root cell.
    static bool ShouldPlaceInRoot(CSceneNode* node);
    /// Depths below this cell from its own.
    void RecalcDepth();

private:
    /// Stores a node that is not to live in the root here or in the octant its box (the
    /// node's, read once) fits.
    void FileBelow(CSceneNode* node, const CBox3<float>& box);
    void Store(CSceneNode* node);
    /// Where the node is in m_nodes; m_nodes.size() when this cell does not store it.
    std::size_t SlotOf(const CSceneNode* node) const;
    /// Takes a node stored at the slot out of the list; its container link stays.
    void Unstore(std::size_t slot);
    COcttreeNode& Octant(std::uint32_t index);

    std::unique_ptr<std::array<std::unique_ptr<COcttreeNode>, CHILDREN_NUMBER>> m_octants;
    NodeList m_nodes;
    std::unique_ptr<CCellInstanceRun> m_instanceRun;
    std::uint32_t m_depth;
    static std::atomic<std::uint64_t> ms_destroyedCells;
};

/// The loose octree of a scene's visual nodes: a root cell that grows (doubling) to take any
/// node within the coordinate limit, cells made as nodes need them, and box and frustum
/// queries. Adding a group files every visual node below it; a LOD node it files whole, by the
/// box of all its levels, so that each walk that reaches it picks its level there.
///
/// A node is linked to the tree (its spatial-index field names the tree) exactly while the
/// tree holds it: stored in a cell, or kept aside while its box is beyond the coordinate
/// limit, so that it is filed as soon as its box returns within it. The tree holds a
/// reference on each node it holds and owns its cells. Not copyable. Frame thread, or a host
/// thread under the scene lock.
class BRANNICK_API COcttree : public CSpatialIndex
{
public:
    COcttree();
    /// A tree with its root for the box (see InitRootNode).
    explicit COcttree(const CBox3<float>& box);
    COcttree(const COcttree&) = delete;
    COcttree& operator=(const COcttree&) = delete;
    /// Clear().
    ~COcttree() override;

    /// The root: a cube of side 3000 around the box's centre. Nothing when a root exists or
    /// the box is empty.
    void InitRootNode(const CBox3<float>& box);
    /// Files the node, or every visual node below a group, growing the root to take it.
    /// False for null, for a node below a LOD node the tree holds (it goes with that node),
    /// and for a node beyond the coordinate limit: it is kept aside, not indexed, until its
    /// box changes.
    bool AddChild(CSceneNode* node) override;
    /// Lets go of the node, or of every visual node below a group, and unlinks them. False
    /// without a root or for null; true otherwise, also when nothing was found.
    bool RemoveChild(CSceneNode* node) override;
    /// Deletes every cell and lets go of every node (which are unlinked); no root remains.
    void Clear();
    COcttreeNode* GetRootNode() const { return m_root.get(); }
    /// Nothing without a root.
    void GetNodesFromBox(const CBox3<float>& query, COcttreeNode::NodeList& out) const;
    void GetNodesFromFrustum(const CFrustum* frustum, COcttreeNode::NodeList& inside,
                             COcttreeNode::NodeList& intersecting) const;
    std::uint64_t GetManageredMemBytes() const override;

    /// Read by the scene pass into the occlusion cull visitor.
    void EnableOcculCull() { m_occlusionCulling = true; }
    void DisableOcculCull() { m_occlusionCulling = false; }
    bool IsOcculCullEnabled() const { return m_occlusionCulling; }

    static std::uint32_t GetMaxDepth() { return COcttreeNode::ms_maxDepth; }
    static void SetMaxDepth(std::uint32_t depth) { COcttreeNode::ms_maxDepth = depth; }

private:
    class CFindAndAddVisualNodeVisitor;
    class CFindAndRemoveVisualNodeVisitor;

    /// Files one visual node, or a LOD node whole, in the cells (making or growing the root
    /// as needed), or, when the limit is to be checked and its box is beyond it, keeps it
    /// aside; links it either way.
    void InsertVisualNode(CSceneNode* node, bool checkLimit);
    /// Lets go of one visual node, or a LOD node held whole, and unlinks it.
    void EraseVisualNode(CSceneNode* node);
    /// Makes the root (around the box, or around the origin for an empty box) when there is
    /// none, then doubles it until it holds the box.
    void MakeRootHold(const CBox3<float>& box);

    std::unique_ptr<COcttreeNode> m_root;
    /// Linked nodes whose box is beyond the coordinate limit.
    std::unordered_map<const CSceneNode*, CRefPtr<CSceneNode>> m_beyondLimit;
    bool m_occlusionCulling = false;
};

/// A group that owns a loose octree and is its own spatial index: every child added to it is
/// filed in the octree, and walks reach the children's visual nodes through the octree's
/// cells, not through the children. It is the root octree node of a scene.
class BRANNICK_API COcttreeSceneNode : public CGroupNode
{
public:
    COcttreeSceneNode();
    COcttreeSceneNode(const COcttreeSceneNode&) = delete;
    COcttreeSceneNode& operator=(const COcttreeSceneNode&) = delete;

    void AcceptVisitor(CNodeVisitor* visitor) override;
    /// The root cell accepts the visitor, when there is one.
    void Traverse(CNodeVisitor* visitor) override;
    /// Event 3 with the node, and the box recomputed on its next read; the node heads the
    /// graph, so nothing goes further up.
    void DirtyBoundingBox() override;
    std::uint64_t GetManageredMemBytes() const override;

    COcttree& GetOctTree() { return m_octree; }
    const COcttree& GetOctTree() const { return m_octree; }
    /// Files the children again in a new root fitted to their box; nothing while the octree
    /// has no root.
    void RebuildTree();

protected:
    /// The children leave the octree before it goes.
    ~COcttreeSceneNode() override;

private:
    COcttree m_octree;
};

} // namespace kbe
