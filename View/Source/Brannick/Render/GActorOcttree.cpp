/*
 * Keeps actors in a loose octree and hands them out in batches for drawing. Insert puts an actor
 * into the smallest cell that fits its size and centre, growing the root when needed. An iterator
 * walks the cells in the order of its mode and drops those outside the frustum, while the
 * traversal empties the opaque octree before the transparent one and carries surplus actors over
 * to the next Collect. Frustum, octant and octree must be set before an iterator's Reset, which
 * already pushes the root.
 */
#include <Brannick/GActorOcttree.h>

#include <Brannick/GRenderable.h>
#include <Brannick/GSceneNode.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CErrorException.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kbe {

namespace {

// Half a cell is added on each side, so the cell 0..8 becomes -4..12. An actor no larger than its
// cell, with its centre inside, cannot stick out further: size 8 centred at 8 spans 4..12.
CBox3<float> LooseBox(const CBox3<float>& box)
{
    const CVec3<float> half = box.GetHalfSize();
    return CBox3<float>(box.Min - half, box.Max + half);
}

// One axis is enough, so a negated call means that the value reaches the limit on all three.
bool AnyAxisBelow(const CVec3<float>& value, const CVec3<float>& limit)
{
    return value.x < limit.x || value.y < limit.y || value.z < limit.z;
}

} // namespace

// ---- Actor ----------------------------------------------------------------------------------

Actor::Actor(const CBox3<float>& box, const QueuedRenderable& entry)
    : m_entry(entry), m_box(box), m_renderableHold(entry.renderable), m_stateSetHold(entry.stateSet)
{
    // IsVisible and PassesFilter use the renderable without a test, so a null one must not get
    // past this point.
    if (!entry.renderable)
        KBE_THROW(L"An actor needs a renderable.");
}

bool Actor::IsVisible() const
{
    const CSceneNode* node = m_entry.renderable->GetSceneNode();
    // A renderable that hangs on no scene node counts as hidden.
    return node && node->IsVisible();
}

// ---- ActorOctreeNode ------------------------------------------------------------------------

ActorOctreeNode::ActorOctreeNode(ActorOctree* octree, ActorOctreeNode* parent, const CBox3<float>& box,
                                 std::uint32_t depth)
    : m_octree(octree), m_parent(parent), m_box(box), m_looseBox(LooseBox(box)), m_depth(depth)
{ }

ActorOctreeNode::~ActorOctreeNode() = default;

ActorOctreeNode* ActorOctreeNode::GetChild(int index) const
{
    // Null stands for both a node never split and an octant with nothing in it. The index must be
    // 0 to 7.
    return m_children ? (*m_children)[std::size_t(index)].get() : nullptr;
}

void ActorOctreeNode::UpdateContentBounds()
{
    // Stopping here is right because Insert marks the whole path from the changed node up to the
    // root, so a new actor is never hidden below a clean node.
    if (!m_contentDirty)
        return;
    CBox3<float> content;
    for (const std::unique_ptr<Actor>& actor : m_actors)
        content.Merge(actor->GetBoundingBox());
    if (m_children) {
        for (const std::unique_ptr<ActorOctreeNode>& child : *m_children) {
            if (child) {
                // The child must be brought up to date before its box is merged, or the parent
                // would store old bounds and be marked clean with them.
                child->UpdateContentBounds();
                content.Merge(child->m_contentBox);
            }
        }
    }
    m_contentBox = content;
    m_contentDirty = false;
}

// ---- ActorOctree ----------------------------------------------------------------------------

ActorOctree::ActorOctree(const CVec3<float>& minNodeSize, bool cube) : m_minNodeSize(minNodeSize), m_cube(cube)
{
    // Without a positive least size, cells around a point actor would be split forever.
    if (!(minNodeSize.x > 0.0f && minNodeSize.y > 0.0f && minNodeSize.z > 0.0f))
        KBE_THROW(L"An actor octree needs a minimum node size above 0 on every axis.");
}

ActorOctree::~ActorOctree() = default;

bool ActorOctree::IsStorable(const CBox3<float>& box)
{
    // No cell holds an infinite box: the root would double toward it for ever.
    const auto finite = [](const CVec3<float>& v) {
        return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
    };
    return box.IsValid() && finite(box.Min) && finite(box.Max);
}

std::unique_ptr<ActorOctreeNode> ActorOctree::CreateNode(ActorOctreeNode* parent, const CBox3<float>& box)
{
    const std::uint32_t depth = parent ? parent->m_depth + 1 : 0;
    // The recorded maximum only rises here and in RecomputeDepths.
    m_maxDepth = std::max(m_maxDepth, depth);
    ++m_nodeCount;
    return std::make_unique<ActorOctreeNode>(this, parent, box, depth);
}

void ActorOctree::CreateRoot(const CBox3<float>& box)
{
    if (!IsStorable(box))
        KBE_THROW(L"An actor octree's root needs a valid, finite box.");
    if (m_root)
        KBE_THROW(L"The actor octree has a root already.");
    CVec3<float> size = box.GetSize();
    // Raises thin axes to the minimum around the same centre. With a minimum of 1, a box of 10 by
    // 0 by 4 gives a root of 10 by 1 by 4, or 10 by 10 by 10 when cubes are asked for.
    for (int axis = 0; axis < 3; ++axis)
        size[axis] = std::max(size[axis], m_minNodeSize[axis]);
    if (m_cube) {
        const float side = std::max({size.x, size.y, size.z});
        size = CVec3<float>(side, side, side);
    }
    const CVec3<float> centre = box.GetCenter();
    m_root = CreateNode(nullptr, CBox3<float>(centre - size / 2.0f, centre + size / 2.0f));
}

bool ActorOctree::RootHolds(const CBox3<float>& box) const
{
    const CBox3<float>& cell = m_root->m_box;
    const CVec3<float> cellSize = cell.GetSize();
    const CVec3<float> size = box.GetSize();
    // The box itself may stick out, since only its centre and size matter. In the cell 0..8 the
    // box 5..10 is held, its centre being 7.5 and its size 5, and the loose box up to 12 covers
    // the rest.
    return cell.Contains(box.GetCenter()) && !AnyAxisBelow(cellSize, size);
}

void ActorOctree::GrowRoot(const CVec3<float>& toward)
{
    const CBox3<float>& cell = m_root->m_box;
    const CVec3<float> size = cell.GetSize();
    const CVec3<float> centre = cell.GetCenter();
    CBox3<float> grown = cell;
    int index = 0;
    for (int axis = 0; axis < 3; ++axis) {
        // Doubles the root on each axis toward the point. A set bit (4 for x, 2 for y, 1 for z)
        // says the old root becomes the upper half, the same convention as in Descend. From 0..8
        // on all axes toward (-3, 20, 5), x becomes -8..8, y and z become 0..16, and the old root
        // is child 4.
        if (centre[axis] > toward[axis]) {
            grown.Min[axis] -= size[axis];
            index |= 4 >> axis;
        } else {
            grown.Max[axis] += size[axis];
        }
    }
    std::unique_ptr<ActorOctreeNode> root = CreateNode(nullptr, grown);
    root->m_children = std::make_unique<ActorOctreeNode::Children>();
    // The new root takes over the count because Insert adds only the actor now being placed. It is
    // read before the move below, which leaves m_root null.
    root->m_actorCount = m_root->m_actorCount;
    m_root->m_parent = root.get();
    (*root->m_children)[std::size_t(index)] = std::move(m_root);
    m_root = std::move(root);
    // The old tree now hangs one level lower, so the depths stored in its nodes must follow.
    RecomputeDepths((*m_root->m_children)[std::size_t(index)].get());
}

void ActorOctree::RecomputeDepths(ActorOctreeNode* node)
{
    node->m_depth = node->m_parent ? node->m_parent->m_depth + 1 : 0;
    m_maxDepth = std::max(m_maxDepth, node->m_depth);
    if (node->m_children)
        for (const std::unique_ptr<ActorOctreeNode>& child : *node->m_children)
            if (child)
                RecomputeDepths(child.get());
}

ActorOctreeNode* ActorOctree::Descend(ActorOctreeNode* node, const CBox3<float>& box)
{
    const CVec3<float> size = box.GetSize();
    const CVec3<float> centre = box.GetCenter();
    for (;;) {
        const CVec3<float> half = node->m_box.GetHalfSize();
        // Stops when a child would be below the minimum size or smaller than the box. In a cell of
        // side 16 with minimum 1, a box of size 3 passes the halves 8 and 4, fails at 2 and stays
        // in the cell of side 4. The positive minimum is what ends the loop.
        if (AnyAxisBelow(half, m_minNodeSize) || AnyAxisBelow(half, size))
            return node;
        const CVec3<float> cellCentre = node->m_box.GetCenter();
        int index = 0;
        CBox3<float> cell = node->m_box;
        for (int axis = 0; axis < 3; ++axis) {
            // A centre exactly on the dividing plane goes to the lower half, so each box has just
            // one path down.
            if (centre[axis] > cellCentre[axis]) {
                index |= 4 >> axis;
                cell.Min[axis] = cellCentre[axis];
            } else {
                cell.Max[axis] = cellCentre[axis];
            }
        }
        if (!node->m_children)
            node->m_children = std::make_unique<ActorOctreeNode::Children>();
        std::unique_ptr<ActorOctreeNode>& child = (*node->m_children)[std::size_t(index)];
        // Cells are made only along the path taken, and the other octants stay null.
        if (!child)
            child = CreateNode(node, cell);
        node = child.get();
    }
}

bool ActorOctree::Insert(std::unique_ptr<Actor> actor)
{
    const CBox3<float>& box = actor->GetBoundingBox();
    // On refusal the actor is destroyed with the parameter, so the caller must not keep a pointer
    // to it.
    if (!IsStorable(box))
        return false;
    if (!m_root)
        CreateRoot(box);
    // A distant box may need several turns: from 0..8, a centre at 30 leads to 0..16 and then
    // 0..32. The root has to exist first, because RootHolds reads it unchecked.
    while (!RootHolds(box))
        GrowRoot(box.GetCenter());
    ActorOctreeNode* node = Descend(m_root.get(), box);
    // Set before the move, after which the local pointer is empty.
    actor->m_owner = node;
    node->m_actors.push_back(std::move(actor));
    for (ActorOctreeNode* up = node; up; up = up->m_parent) {
        // The count covers the whole subtree, which lets Push skip a branch without actors by
        // looking at its top node only.
        ++up->m_actorCount;
        up->m_contentDirty = true;
    }
    return true;
}

// ---- ActorOctreeIterator --------------------------------------------------------------------

ActorOctreeIterator::ActorOctreeIterator(ActorOctree* octree, EnVisitMode mode) : m_octree(octree), m_mode(mode)
{
    ComputeChildOrder();
}

void ActorOctreeIterator::SetCameraOctant(int octant)
{
    // The child order is not renewed here. It follows at the next Reset or ComputeChildOrder.
    m_octant = std::clamp(octant, 0, 7);
}

void ActorOctreeIterator::ComputeChildOrder()
{
    // Nearest first: the octant itself, those across one face, across one edge, opposite.
    static constexpr std::array<int, 8> c_flips{0, 1, 2, 4, 3, 5, 6, 7};
    // Each set bit in a flip crosses the middle on one axis. For octant 5 the order is 5, 4, 7, 1,
    // 6, 0, 3, 2.
    for (std::size_t i = 0; i < 8; ++i)
        m_childOrder[i] = m_octant ^ c_flips[i];
    // A stack gives back the last entry first, so the camera's own octant must be pushed last to
    // come out first.
    if (m_mode == VM_DEPTH_FIRST)
        std::reverse(m_childOrder.begin(), m_childOrder.end());
}

float ActorOctreeIterator::ScreenArea(const CBox3<float>& box) const
{
    const float* m = m_screenMatrix.m;
    // The limits start inverted, at plus and minus infinity, so the first usable corner replaces
    // all four.
    float minX = std::numeric_limits<float>::infinity(), maxX = -minX, minY = minX, maxY = -minX;
    int behind = 0;
    for (int i = 0; i < 8; ++i) {
        const CVec3<float> p = box.GetCorner(i);
        // The matrix is stored by columns, so elements 3, 7, 11 and 15 form the row that yields w.
        const float w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
        // A corner on or behind the eye plane projects mirrored or to infinity: its
        // coordinates say nothing about the area.
        if (!(w > 0.0f)) {
            // The negated test above also sends a NaN w into this branch.
            ++behind;
            continue;
        }
        const float sx = (m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12]) / w;
        const float sy = (m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13]) / w;
        minX = std::min(minX, sx);
        maxX = std::max(maxX, sx);
        minY = std::min(minY, sy);
        maxY = std::max(maxY, sy);
    }
    // Wholly behind the eye nothing is on screen. A box reaching from the eye plane forward
    // is taken as covering the screen, as the cell the camera stands in does: such cells go
    // first, and no NaN reaches the heap's order.
    if (behind == 8)
        return 0.0f;
    if (behind > 0)
        return std::numeric_limits<float>::infinity();
    return (maxY - minY) * (maxX - minX);
}

bool ActorOctreeIterator::SmallerArea(const HeapNode& a, const HeapNode& b)
{
    // With less-than as the order, the standard heap functions keep the largest area on top.
    return a.area < b.area;
}

void ActorOctreeIterator::Push(ActorOctreeNode* node, EnContainPos test)
{
    if (!node || node->GetActorCount() < 1)
        return;
    EnContainPos state = CP_INSIDE;
    // The test argument is the parent's result. A parent wholly inside spares its children the
    // frustum test, and without a frustum each node counts as inside.
    if (m_frustum && test == CP_INTERSECT) {
        state = m_frustum->ContainsBoundingBox(node->GetLooseBox());
        if (state == CP_OUTSIDE)
            return;
    }
    switch (m_mode) {
    case VM_DEPTH_FIRST:
        m_stack.push_back({node, state});
        break;
    case VM_BREADTH_FIRST:
        m_queue.push_back({node, state});
        break;
    case VM_LARGEST_SCREEN_AREA:
        // The area is computed once, with the matrix set at this moment. A later matrix does not
        // reorder nodes already in the heap.
        m_heap.push_back({node, ScreenArea(node->GetLooseBox()), state});
        std::push_heap(m_heap.begin(), m_heap.end(), SmallerArea);
        break;
    }
}

ActorOctreeNode* ActorOctreeIterator::Next()
{
    QueuedNode next{};
    switch (m_mode) {
    case VM_DEPTH_FIRST:
        if (m_stack.empty())
            return nullptr;
        next = m_stack.back();
        m_stack.pop_back();
        break;
    case VM_BREADTH_FIRST:
        if (m_queue.empty())
            return nullptr;
        next = m_queue.front();
        m_queue.pop_front();
        break;
    case VM_LARGEST_SCREEN_AREA:
        if (m_heap.empty())
            return nullptr;
        // This moves the largest entry to the back of the vector, where it must be read before it
        // is removed.
        std::pop_heap(m_heap.begin(), m_heap.end(), SmallerArea);
        next = {m_heap.back().node, m_heap.back().state};
        m_heap.pop_back();
        break;
    }
    // Children are queued before the node is returned, so the walk goes on even if the caller
    // skips this node. They inherit its frustum result.
    if (next.node->HasChildren())
        for (const int child : m_childOrder)
            Push(next.node->GetChild(child), next.state);
    return next.node;
}

bool ActorOctreeIterator::HasNodes() const
{
    switch (m_mode) {
    case VM_DEPTH_FIRST:
        return !m_stack.empty();
    case VM_BREADTH_FIRST:
        return !m_queue.empty();
    case VM_LARGEST_SCREEN_AREA:
        return !m_heap.empty();
    }
    return false;
}

void ActorOctreeIterator::Clear()
{
    // All three: after a change of mode the old container would otherwise keep its nodes.
    m_stack.clear();
    m_queue.clear();
    m_heap.clear();
}

void ActorOctreeIterator::Reset()
{
    // Octant or mode may have changed since the last walk, and the order must be right before Next
    // pushes children.
    ComputeChildOrder();
    Clear();
    // The root has no parent result, so CP_INTERSECT is passed to force its own frustum test. Push
    // ignores a null root.
    if (m_octree)
        Push(m_octree->GetRoot(), CP_INTERSECT);
}

// ---- ActorOctreeTraversal -------------------------------------------------------------------

ActorOctreeTraversal::ActorOctreeTraversal(CScene* scene, ActorOctree* opaque, ActorOctree* transparent)
    : m_opaque(opaque), m_transparent(transparent), m_scene(scene), m_hasOctrees(opaque || transparent),
      m_opaqueIterator(opaque, ActorOctreeIterator::VM_LARGEST_SCREEN_AREA),
      m_transparentIterator(transparent, ActorOctreeIterator::VM_DEPTH_FIRST)
{
    ResetIterator(m_opaqueIterator, opaque);
    ResetIterator(m_transparentIterator, transparent);
}

void ActorOctreeTraversal::ResetIterator(ActorOctreeIterator& iterator, ActorOctree* octree)
{
    // Without an octree the iterator is emptied too: it may still hold nodes of the last one.
    iterator.SetFrustum(m_frustum);
    iterator.SetOctree(octree);
    iterator.Reset();
}

void ActorOctreeTraversal::Reset(CScene* scene, ActorOctree* opaque, ActorOctree* transparent, const CFrustum* frustum,
                                 int octant)
{
    m_scene = scene;
    m_opaque = opaque;
    m_transparent = transparent;
    m_frustum = frustum;
    m_hasOctrees = opaque || transparent;
    // The octants come before the iterator resets, which work out the child order from them.
    m_opaqueIterator.SetCameraOctant(octant);
    m_transparentIterator.SetCameraOctant(octant);
    ResetIterator(m_opaqueIterator, opaque);
    ResetIterator(m_transparentIterator, transparent);
    m_secondOctree = false;
    m_finished = false;
}

void ActorOctreeTraversal::SetPriorityMode(bool priority)
{
    // Each mode has its own container, so this should be followed by Reset or Restart. In the
    // middle of a walk the waiting nodes would stay in the container of the old mode.
    m_opaqueIterator.SetVisitMode(priority ? ActorOctreeIterator::VM_LARGEST_SCREEN_AREA
                                           : ActorOctreeIterator::VM_BREADTH_FIRST);
    m_opaqueIterator.ComputeChildOrder();
}

void ActorOctreeTraversal::SetScreenMatrix(const CMatrix4<float>& matrix)
{
    m_opaqueIterator.SetScreenMatrix(matrix);
    m_transparentIterator.SetScreenMatrix(matrix);
}

void ActorOctreeTraversal::Restart()
{
    // Surplus actors of the broken-off walk would otherwise appear twice, once from here and once
    // from their node.
    m_pending.clear();
    if (m_hasOctrees) {
        ResetIterator(m_opaqueIterator, m_opaque);
        ResetIterator(m_transparentIterator, m_transparent);
        m_secondOctree = false;
    } else {
        m_finished = false;
    }
}

bool ActorOctreeTraversal::IsFinished() const
{
    if (!m_pending.empty())
        return false;
    if (!m_hasOctrees)
        return m_finished;
    // Opaque nodes count only until the switch to the second octree. A false result promises no
    // further actor: the remaining nodes may hold only hidden ones, and Collect then returns 0.
    return !(!m_secondOctree && m_opaqueIterator.HasNodes()) && !m_transparentIterator.HasNodes();
}

bool ActorOctreeTraversal::PassesFilter(const Actor* actor)
{
    const auto* node = dynamic_cast<const CVisualNode*>(actor->GetEntry().renderable->GetSceneNode());
    return node && (node->GetTempNodeType() == CVisualNode::TNT_TEMPORARY || node->IsOverlayNode());
}

ActorOctreeNode* ActorOctreeTraversal::NextNode()
{
    if (!m_secondOctree) {
        if (ActorOctreeNode* node = m_opaqueIterator.Next())
            return node;
        // Once set, the opaque iterator is not asked again until Reset or Restart clears the flag.
        m_secondOctree = true;
    }
    return m_transparentIterator.Next();
}

std::size_t ActorOctreeTraversal::Collect(std::size_t maxCount, std::vector<Actor*>& out, bool filtered)
{
    out.clear();
    if (filtered) {
        // Surplus actors are queued without being filtered, so the filter is applied now. Those
        // that fail it are dropped as the queue is emptied.
        for (Actor* actor : m_pending)
            if (PassesFilter(actor))
                out.push_back(actor);
        m_pending.clear();
    } else {
        out.reserve(maxCount);
        while (!m_pending.empty() && out.size() < maxCount) {
            out.push_back(m_pending.front());
            m_pending.pop_front();
        }
        // A full batch ends here without touching the octrees, so no node is taken whose actors
        // could not be returned.
        if (out.size() == maxCount)
            return out.size();
    }
    if (!m_hasOctrees) {
        m_finished = true;
        return out.size();
    }
    while (out.size() < maxCount) {
        ActorOctreeNode* node = NextNode();
        if (!node)
            break;
        // Inner nodes often hold no actors of their own. Their children have already been queued
        // by Next.
        if (node->GetActors().empty())
            continue;
        bool intersecting = false;
        if (m_frustum) {
            // The content box wraps the actors actually present below this node and can be tighter
            // than the loose box tested in Push. If it is outside, only this node's actors are
            // skipped here; its children get their own tests.
            node->UpdateContentBounds();
            const EnContainPos state = m_frustum->ContainsBoundingBox(node->GetContentBox());
            if (state == CP_OUTSIDE)
                continue;
            intersecting = state == CP_INTERSECT;
        }
        for (const std::unique_ptr<Actor>& held : node->GetActors()) {
            Actor* actor = held.get();
            if (!actor->IsVisible())
                continue;
            // Single actors are tested only when the content box crosses the frustum's edge. If it
            // is wholly inside, so are they.
            if (intersecting && m_frustum->ContainsBoundingBox(actor->GetBoundingBox()) == CP_OUTSIDE)
                continue;
            // The iterator will not return this node again, so its surplus must be kept. With a
            // limit of 4 and nodes of 3 and 5 visible actors, the first call returns 3 + 1 and
            // queues 4, which the next unfiltered call returns without visiting a node.
            if (out.size() >= maxCount)
                m_pending.push_back(actor);
            else if (!filtered || PassesFilter(actor))
                out.push_back(actor);
        }
    }
    return out.size();
}

} // namespace kbe
