#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GFrustum.h>
#include <Brannick/GQueuedRenderable.h>

#include <Orvell/CRefPtr.h>

#include <Quillon/CBox3.h>
#include <Quillon/CMatrix4.h>
#include <Quillon/CVec3.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace kbe {

class ActorOctree;
class ActorOctreeNode;
class CRenderable;
class CScene;
class CStateSet;

/// Anything an octree can store: it has a box.
template <class T>
class OctableObject
{
public:
    virtual ~OctableObject() = default;
    virtual const CBox3<T>& GetBoundingBox() const = 0;
};

/// One renderable of the scene as the grouped render pool keeps it between rebuilds: the
/// entry to draw and the box of its node at the time of the build.
///
/// The actor holds a reference to the renderable and to the state set, so that neither is
/// freed under it when the host takes the renderable off its node or gives it another state
/// set before the pool rebuilds; a renderable taken off its node has no node and counts as
/// invisible. Owned by its octree node. Frame thread.
class BRANNICK_API Actor : public OctableObject<float>
{
public:
    /// Throws CErrorException for an entry without a renderable.
    Actor(const CBox3<float>& box, const QueuedRenderable& entry);

    const CBox3<float>& GetBoundingBox() const override { return m_box; }
    /// Whether the renderable's node is visible; false for a renderable without a node.
    bool IsVisible() const;

    /// The state set (may be null) and the renderable of the time of the build.
    const QueuedRenderable& GetEntry() const { return m_entry; }
    /// The node that stores the actor; null until stored.
    ActorOctreeNode* GetOwnerNode() const { return m_owner; }

private:
    friend class ActorOctree;

    ActorOctreeNode* m_owner = nullptr;
    QueuedRenderable m_entry;
    CBox3<float> m_box;
    CRefPtr<CRenderable> m_renderableHold;
    CRefPtr<CStateSet> m_stateSetHold;
};

/// One cell of a loose actor octree: its actors and up to eight children, child i holding
/// the upper half in x when bit 4 of i is set, in y for bit 2, in z for bit 1. The loose box,
/// twice the cell's size around the same centre, bounds every actor stored in or below it.
/// Owns its children and its actors. Frame thread.
class BRANNICK_API ActorOctreeNode
{
public:
    /// The octree and the parent (null for a root) outlive the node. Depth and box as
    /// ActorOctree::CreateNode gives them.
    ActorOctreeNode(ActorOctree* octree, ActorOctreeNode* parent, const CBox3<float>& box, std::uint32_t depth);
    ActorOctreeNode(const ActorOctreeNode&) = delete;
    ActorOctreeNode& operator=(const ActorOctreeNode&) = delete;
    ~ActorOctreeNode();

    ActorOctree* GetOctree() const { return m_octree; }
    ActorOctreeNode* GetParent() const { return m_parent; }
    bool HasChildren() const { return m_children != nullptr; }
    /// Null where no child was made; i from 0 to 7.
    ActorOctreeNode* GetChild(int index) const;
    const CBox3<float>& GetBox() const { return m_box; }
    const CBox3<float>& GetLooseBox() const { return m_looseBox; }
    /// Around every actor in and below the node, as of the last UpdateContentBounds.
    const CBox3<float>& GetContentBox() const { return m_contentBox; }
    /// Recomputes the content box of this node and of its children where actors were
    /// stored since the last update.
    void UpdateContentBounds();
    const std::vector<std::unique_ptr<Actor>>& GetActors() const { return m_actors; }
    /// Actors in this node and below it.
    std::uint32_t GetActorCount() const { return m_actorCount; }
    std::uint32_t GetDepth() const { return m_depth; }

private:
    friend class ActorOctree;

    using Children = std::array<std::unique_ptr<ActorOctreeNode>, 8>;

    ActorOctree* m_octree;
    ActorOctreeNode* m_parent;
    /// Made on first use: most nodes are leaves.
    std::unique_ptr<Children> m_children;
    CBox3<float> m_box;
    CBox3<float> m_looseBox;
    CBox3<float> m_contentBox;
    bool m_contentDirty = true;
    std::vector<std::unique_ptr<Actor>> m_actors;
    std::uint32_t m_actorCount = 0;
    std::uint32_t m_depth;
};

/// A loose octree of actors. It only grows: an actor is stored in the deepest cell whose
/// half is still at least the minimum node size and the actor's size, and an actor outside
/// the root makes the root double toward it until it holds the actor; nothing is moved or
/// removed until the owner builds a new octree. Node count and maximum depth never decrease.
/// Owns its nodes. Frame thread.
class BRANNICK_API ActorOctree
{
public:
    /// Cells are never split below the minimum node size; with the cube flag roots are cubes.
    /// Throws CErrorException for a minimum node size that is not above 0 on every axis.
    explicit ActorOctree(const CVec3<float>& minNodeSize = CVec3<float>(1.0f, 1.0f, 1.0f), bool cube = true);
    ActorOctree(const ActorOctree&) = delete;
    ActorOctree& operator=(const ActorOctree&) = delete;
    virtual ~ActorOctree();

    /// A new node of this octree with that cell, one deeper than its parent (0 without one);
    /// counted in the node count and the maximum depth.
    virtual std::unique_ptr<ActorOctreeNode> CreateNode(ActorOctreeNode* parent, const CBox3<float>& box);
    /// Whether an actor or a root may have the box: valid and finite.
    static bool IsStorable(const CBox3<float>& box);
    /// Makes the root for the box: around its centre, at least the minimum node size wide on
    /// every axis, and a cube when the cube flag is set. Throws CErrorException for a box that
    /// is not storable or when the octree has a root already.
    void CreateRoot(const CBox3<float>& box);
    /// Stores the actor, which the octree then owns; false, and the actor is deleted, when its
    /// box is not storable.
    bool Insert(std::unique_ptr<Actor> actor);

    ActorOctreeNode* GetRoot() const { return m_root.get(); }
    const CVec3<float>& GetMinNodeSize() const { return m_minNodeSize; }
    bool IsCube() const { return m_cube; }
    std::uint32_t GetNodeCount() const { return m_nodeCount; }
    std::uint32_t GetMaxDepth() const { return m_maxDepth; }

private:
    /// Whether the root's cell takes in the centre of the box and is at least as large.
    bool RootHolds(const CBox3<float>& box) const;
    /// Doubles the root toward the point; the old root becomes a child of the new one.
    void GrowRoot(const CVec3<float>& toward);
    /// Gives the node and everything below it the depth below its parent.
    void RecomputeDepths(ActorOctreeNode* node);
    /// The deepest cell below the node for the box, made on the way.
    ActorOctreeNode* Descend(ActorOctreeNode* node, const CBox3<float>& box);

    std::unique_ptr<ActorOctreeNode> m_root;
    CVec3<float> m_minNodeSize;
    bool m_cube;
    std::uint32_t m_nodeCount = 0;
    std::uint32_t m_maxDepth = 0;
};

/// Walks one actor octree, handing out one node at a time and queueing its children in the
/// camera's octant order: depth first, breadth first, or the largest cell on screen first.
/// With a frustum, a node whose loose box is outside it is not visited, and below a node
/// fully inside it nothing is tested again. The octree, its nodes and the frustum must
/// outlive the walk. Frame thread.
class BRANNICK_API ActorOctreeIterator
{
public:
    enum EnVisitMode : std::int32_t
    {
        /// A stack.
        VM_DEPTH_FIRST = 0,
        /// A queue.
        VM_BREADTH_FIRST = 1,
        /// A heap ordered by the screen area of the nodes' loose boxes.
        VM_LARGEST_SCREEN_AREA = 2
    };

    explicit ActorOctreeIterator(ActorOctree* octree = nullptr, EnVisitMode mode = VM_BREADTH_FIRST);

    void SetOctree(ActorOctree* octree) { m_octree = octree; }
    ActorOctree* GetOctree() const { return m_octree; }
    /// The octant of the camera seen from the scene's centre (bit 4 x, 2 y, 1 z), clamped into
    /// 0 to 7. Takes effect at the next ComputeChildOrder.
    void SetCameraOctant(int octant);
    int GetCameraOctant() const { return m_octant; }
    /// Takes effect at the next ComputeChildOrder; the nodes already queued are dropped at
    /// the next Clear.
    void SetVisitMode(EnVisitMode mode) { m_mode = mode; }
    EnVisitMode GetVisitMode() const { return m_mode; }
    /// From world to screen pixels, for the screen-area order.
    void SetScreenMatrix(const CMatrix4<float>& matrix) { m_screenMatrix = matrix; }
    const CMatrix4<float>& GetScreenMatrix() const { return m_screenMatrix; }
    /// Null: no culling.
    void SetFrustum(const CFrustum* frustum) { m_frustum = frustum; }

    /// The camera's octant first, then those sharing a face with it, then an edge, then the
    /// opposite one; reversed for the depth-first walk, whose stack hands them out reversed.
    void ComputeChildOrder();
    const std::array<int, 8>& GetChildOrder() const { return m_childOrder; }
    /// The area on screen of the box's eight corners after the screen matrix: 0 for a box
    /// wholly behind the eye, infinite for one reaching from behind the eye plane into view.
    float ScreenArea(const CBox3<float>& box) const;

    /// Queues the node unless it has no actor or, when test is CP_INTERSECT and there is a
    /// frustum, its loose box is outside the frustum.
    void Push(ActorOctreeNode* node, EnContainPos test);
    /// The next node, its children queued; null when none is left.
    ActorOctreeNode* Next();
    /// Whether nodes are left.
    bool HasNodes() const;
    void Clear();
    /// Child order again, nothing queued but the root.
    void Reset();

private:
    struct QueuedNode
    {
        ActorOctreeNode* node;
        EnContainPos state;
    };
    struct HeapNode
    {
        ActorOctreeNode* node;
        float area;
        EnContainPos state;
    };

    /// The heap's order: the largest area on top.
    static bool SmallerArea(const HeapNode& a, const HeapNode& b);

    ActorOctree* m_octree;
    int m_octant = 0;
    EnVisitMode m_mode;
    CMatrix4<float> m_screenMatrix;
    const CFrustum* m_frustum = nullptr;
    std::array<int, 8> m_childOrder{};
    std::vector<HeapNode> m_heap;
    std::vector<QueuedNode> m_stack;
    std::deque<QueuedNode> m_queue;
};

/// One frame's walk over the two actor octrees of a grouped render pool: the opaque octree
/// first (largest cells on screen first, or breadth first), then the transparent one (depth
/// first), handed out in batches by Collect. The actors of a node that did not fit into a
/// batch wait for the next one. The octrees, the scene and the frustum must outlive it, and
/// the octrees must not grow during a walk. Frame thread.
class BRANNICK_API ActorOctreeTraversal
{
public:
    ActorOctreeTraversal(CScene* scene, ActorOctree* opaque, ActorOctree* transparent);

    /// Starts a walk over these octrees (either may be null) with the frustum (null: no
    /// culling) from the camera's octant (clamped into 0 to 7).
    void Reset(CScene* scene, ActorOctree* opaque, ActorOctree* transparent, const CFrustum* frustum, int octant);
    /// True: the opaque octree is walked largest screen area first; false: breadth first.
    void SetPriorityMode(bool priority);
    void SetScreenMatrix(const CMatrix4<float>& matrix);
    /// The walk starts again from the roots; pending actors are dropped.
    void Restart();
    bool IsFinished() const;
    /// Replaces out by the next batch of at most maxCount visible actors and answers its size.
    /// Filtered, only actors of temporary nodes (TNT_TEMPORARY) and of overlay nodes are handed out,
    /// and every pending one that passes (a batch may then exceed maxCount).
    std::size_t Collect(std::size_t maxCount, std::vector<Actor*>& out, bool filtered);

    CScene* GetScene() const { return m_scene; }

    /// Whether the actor's node is a temporary node (TNT_TEMPORARY) or an overlay node.
    static bool PassesFilter(const Actor* actor);

private:
    /// Gives the iterator the octree and starts its walk; without an octree it holds nothing.
    void ResetIterator(ActorOctreeIterator& iterator, ActorOctree* octree);
    /// The next node of the opaque walk, then of the transparent one.
    ActorOctreeNode* NextNode();

    ActorOctree* m_opaque;
    ActorOctree* m_transparent;
    CScene* m_scene;
    bool m_hasOctrees;
    const CFrustum* m_frustum = nullptr;
    ActorOctreeIterator m_opaqueIterator;
    ActorOctreeIterator m_transparentIterator;
    bool m_secondOctree = false;
    std::deque<Actor*> m_pending;
    bool m_finished = false;
};

} // namespace kbe
