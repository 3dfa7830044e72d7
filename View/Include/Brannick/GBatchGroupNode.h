#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GNodeVisitor.h>
#include <Brannick/GRenderOperation.h>

#include <Orvell/CColor.h>
#include <Orvell/CRefPtr.h>
#include <Quillon/CVec2.h>
#include <Quillon/CVec3.h>

#include <vector>

namespace kbe {

class CCullVisitor;
class CVisualNode;

/// A group whose children are drawn through one merged renderable. The renderable belongs to
/// a private batch node that is never one of the group's children: a cull traversal merges
/// the children into it and culls the batch node in their place, while picking, boxes and
/// every other visit still see the children. Frame thread; the merge runs on the thread that
/// walks the cull, never on one of the multi-thread visitor's workers.
class BRANNICK_API CBatchGroupNode : public CGroupNode
{
public:
    /// Off, the group behaves as a plain group and its batch node is not drawn. An octree
    /// holds a merging group whole, by its box, and any other by its children: a change
    /// files the group there again.
    void EnableBatchMerge(bool enable);
    bool IsBatchMergeEnabled() const { return m_batchMergeEnabled; }
    /// Merging, the group moves in its octree with its box and is found in its cell, as a
    /// visual node is.
    bool IsSpatialIndexable() const override { return m_batchMergeEnabled; }
    CSceneNode* GetOctContainer() const override { return m_octContainer; }
    void SetOctContainer(CSceneNode* cell) override { m_octContainer = cell; }
    std::uint32_t GetOctSlot() const override { return m_octSlot; }
    void SetOctSlot(std::uint32_t slot) override { m_octSlot = slot; }
    /// The node holding the merged renderable (its renderable 0).
    CVisualNode* GetBatchNode() const { return m_batchNode.get(); }

    /// A cull visitor reaching a group with children, merging on, meets the batch node
    /// instead of the children; any other visitor walks the children. A cull worker leaves
    /// the merge to its walking thread: the batch node is handed back and merges the group
    /// when that thread queues it.
    void Traverse(CNodeVisitor* visitor) override;
    /// Brings the merged renderable up to date for this cull traversal.
    virtual void Merge(CCullVisitor* cull) = 0;

protected:
    /// The batch node's kind: a TNode that merges its group first when it is queued after a
    /// cull worker left the merge to the walking thread.
    template <class TNode>
    class CMergingNode;

    CBatchGroupNode();
    CBatchGroupNode(const CBatchGroupNode&) = delete;
    CBatchGroupNode& operator=(const CBatchGroupNode&) = delete;
    /// The batch node may outlive the group (GetBatchNode): it forgets the group.
    ~CBatchGroupNode() override;

    /// Makes the batch node, of the given kind; the derived constructors' first step.
    template <class TNode>
    TNode* MakeBatchNode();

    CRefPtr<CVisualNode> m_batchNode;
    bool m_batchMergeEnabled = true;

private:
    /// The batch node's way back to the group, cleared when the group goes.
    struct CGroupLink
    {
        CBatchGroupNode* group = nullptr;
    };

    CGroupLink* m_link = nullptr;
    CSceneNode* m_octContainer = nullptr;
    std::uint32_t m_octSlot = 0;
    /// Set by a cull worker, which hands the batch node back; the walking thread reads it
    /// once the worker is done.
    bool m_mergeDue = false;
};

/// Merges the vertices of the visual-node children whose renderables have its primitive type
/// and size (the point size for points, the line width for line lists; 0 for other types)
/// into one unlit renderable, rebuilt only after a change. Children that do not match are
/// culled on their own in every frame.
class BRANNICK_API CSimpleBatchGroupNode : public CBatchGroupNode
{
public:
    /// Collects the merged arrays and the nodes left to draw on their own.
    class BRANNICK_API CBuildViewDataVisitor : public CNodeVisitor
    {
    public:
        explicit CBuildViewDataVisitor(CSimpleBatchGroupNode* owner);
        ~CBuildViewDataVisitor() override;

        void Visit(CVisualNode* node) override;

        /// Empties the arrays, ready for a rebuild.
        void Reset() override;

        std::vector<CVec3f> m_positions;
        std::vector<CColor> m_colours;
        /// Each held once, however many of its renderables did not match; held so that a
        /// node removed below a nested group cannot be drawn after it is gone.
        std::vector<CRefPtr<CVisualNode>> m_unmerged;

    private:
        CSimpleBatchGroupNode* m_owner;
        // One renderable's arrays.
        std::vector<CVec3f> m_nodePositions;
        std::vector<CColor> m_nodeColours;
    };

    /// Point sizes and line widths above 1 are set on the merged state set; a large point
    /// also draws without the depth test.
    CSimpleBatchGroupNode(EnPrimitiveType type, float size);

    EnPrimitiveType GetPrimitiveType() const { return m_primitiveType; }
    float GetSize() const { return m_size; }
    /// The next cull traversal rebuilds (after a child's geometry or colour changed).
    void MarkStateChanged() { m_changed = true; }
    /// Adding, removing or moving a child dirties the box and so asks for a rebuild.
    void DirtyBoundingBox() override;
    void Merge(CCullVisitor* cull) override;

protected:
    ~CSimpleBatchGroupNode() override;

private:
    EnPrimitiveType m_primitiveType;
    float m_size;
    bool m_changed = true;
    CBuildViewDataVisitor m_buildVisitor;
};

/// Merges the quads of its marker children into one textured triangle list, rebuilt at every
/// cull traversal since markers keep their size on screen. All markers draw with the state
/// set of the first child's renderable.
class BRANNICK_API CMarkerBatchGroupNode : public CBatchGroupNode
{
public:
    class BRANNICK_API CBuildMarkerGroupDataVisitor : public CNodeVisitor
    {
    public:
        CBuildMarkerGroupDataVisitor();
        ~CBuildMarkerGroupDataVisitor() override;

        void Visit(CVectorGraphics2D* node) override;
        /// Empties the arrays, ready for a rebuild.
        void Reset() override;

        std::vector<CVec3f> m_positions;
        std::vector<CColor> m_colours;
        std::vector<CVec2f> m_textureCoords;

    private:
        // One marker's quad; kept so that the merge in every frame does not allocate.
        std::vector<CVec3f> m_corners;
        std::vector<CVec2f> m_cornerCoords;
    };

    /// The argument is not used.
    explicit CMarkerBatchGroupNode(int unused = 0);

    void Merge(CCullVisitor* cull) override;

protected:
    ~CMarkerBatchGroupNode() override;

private:
    CBuildMarkerGroupDataVisitor m_buildVisitor;
};

} // namespace kbe
