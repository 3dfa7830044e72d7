#include <Brannick/GOcttree.h>

#include "Core/GSlottedList.h"
#include "Scene/GCellInstanceRun.h"

#include <Brannick/GNodeVisitor.h>
#include <Brannick/GVisualNode.h>

namespace kbe {

std::uint32_t COcttreeNode::ms_maxDepth = 6;
std::atomic<std::uint64_t> COcttreeNode::ms_destroyedCells{0};

namespace {

constexpr float c_tolerance = 1.1920929e-7f;
constexpr float c_rootSide = 3000.0f;
// What a cell keeps per stored node: the list entry (its place is the node's own field).
constexpr std::uint64_t c_storedNodeBytes = sizeof(CRefPtr<CSceneNode>);

// Where the root goes when the first node has no extent.
const CBox3<float> c_defaultRootBox({-1000.0f, -1000.0f, -1000.0f}, {1000.0f, 1000.0f, 1000.0f});

CVec3<float> Centre(const CBox3<float>& box)
{
    return (box.Min + box.Max) / 2.0f;
}

bool LiesIn(const CBox3<float>& inner, const CBox3<float>& outer)
{
    for (int i = 0; i < 3; ++i)
        if (!(inner.Min[i] + c_tolerance >= outer.Min[i] && outer.Max[i] >= inner.Max[i] - c_tolerance))
            return false;
    return true;
}

bool Overlaps(const CBox3<float>& query, const CBox3<float>& box)
{
    for (int i = 0; i < 3; ++i)
        if (!(query.Max[i] >= box.Min[i] - c_tolerance && box.Max[i] + c_tolerance >= query.Min[i]))
            return false;
    return true;
}

COcttreeNode* Container(const CSceneNode* node)
{
    return static_cast<COcttreeNode*>(node->GetOctContainer());
}

// Unlinks the groups below (and including) a node from one tree; visual nodes are the
// tree's own business.
void UnlinkGroups(CSceneNode* node, const CSpatialIndex* tree)
{
    if (!node->IsGroupNode())
        return;
    if (node->GetSpatialIndex() == tree)
        node->SetSpatialIndex(nullptr);
    const auto* group = static_cast<CGroupNodeBase*>(node);
    for (std::uint32_t i = 0; i < group->NumChildren(); ++i)
        if (CSceneNode* child = group->GetChild(i))
            UnlinkGroups(child, tree);
}

// A LOD node picks its children by each visitor's own measure as it is walked; a walk of its
// children made once, at filing, would keep only those in range then. A merging batch group
// draws its children through the renderable it merges when the cull reaches it, which a cull
// reaching the children through the cells never does. So the tree holds such groups whole, by
// the box of all they hold, and the cull reaches their children through them. They are the
// groups that say they are spatially indexable (a group is not, unless filed whole), which
// every node filed asks of each of its ancestors without a type test.
bool IsFiledWhole(const CSceneNode* node)
{
    return node->IsGroupNode() && node->IsSpatialIndexable();
}

// Whether the node lies below a node that the tree holds whole: it goes with that node,
// which follows the box it gives it.
bool IsBelowFiledWhole(const CSceneNode* node, const CSpatialIndex* tree)
{
    for (const CSceneNode* above = node->GetParent(); above; above = above->GetParent())
        if (IsFiledWhole(above) && above->GetSpatialIndex() == tree)
            return true;
    return false;
}

// Unlinks the nodes stored in a cell and below from the tree; the cells, which let go of
// them, are deleted next.
void UnlinkStored(const COcttreeNode& cell, const CSpatialIndex* tree)
{
    for (const CRefPtr<CSceneNode>& node : cell.GetDataList())
        if (node->GetSpatialIndex() == tree)
            node->SetSpatialIndex(nullptr);
    for (std::uint32_t i = 0; i < COcttreeNode::CHILDREN_NUMBER; ++i)
        if (const COcttreeNode* octant = cell.GetOctant(i))
            UnlinkStored(*octant, tree);
}

} // namespace

// ---- The walks that file and unfile a node with everything below it --------------------

class COcttree::CFindAndAddVisualNodeVisitor : public CNodeVisitor
{
public:
    CFindAndAddVisualNodeVisitor(COcttree& tree, bool checkLimit)
        : CNodeVisitor(TM_CHILDREN), m_tree(tree), m_checkLimit(checkLimit)
    { }

    void Visit(CGroupNode* group) override
    {
        if (IsFiledWhole(group)) {
            m_tree.InsertVisualNode(group, m_checkLimit);
            return;
        }
        group->SetSpatialIndex(&m_tree);
        Traverse(group);
    }
    void Visit(CVisualNode* node) override { m_tree.InsertVisualNode(node, m_checkLimit); }

private:
    COcttree& m_tree;
    bool m_checkLimit;
};

class COcttree::CFindAndRemoveVisualNodeVisitor : public CNodeVisitor
{
public:
    explicit CFindAndRemoveVisualNodeVisitor(COcttree& tree) : CNodeVisitor(TM_CHILDREN), m_tree(tree) { }

    void Visit(CGroupNode* group) override
    {
        if (IsFiledWhole(group)) {
            Erase(group);
            return;
        }
        group->SetSpatialIndex(nullptr);
        Traverse(group);
    }
    void Visit(CVisualNode* node) override { Erase(node); }

private:
    void Erase(CSceneNode* node)
    {
        if (node->GetSpatialIndex() == &m_tree)
            m_tree.EraseVisualNode(node);
    }

    COcttree& m_tree;
};

// ---- COcttreeNode -------------------------------------------------------------------------

COcttreeNode::COcttreeNode(const CBox3<float>& box, COcttreeNode* parent) : m_depth(parent ? parent->m_depth + 1 : 0)
{
    m_box = box;
    m_boxDirty = false;
    SetParent(parent);
}

COcttreeNode::~COcttreeNode()
{
    ms_destroyedCells.fetch_add(1, std::memory_order_acq_rel);
    Clear();
    for (const CRefPtr<CSceneNode>& node : m_nodes)
        node->SetOctContainer(nullptr);
}

void COcttreeNode::AcceptVisitor(CNodeVisitor* visitor)
{
    visitor->Visit(this);
}

void COcttreeNode::Traverse(CNodeVisitor* visitor)
{
    if (!m_octants)
        return;
    for (const std::unique_ptr<COcttreeNode>& octant : *m_octants)
        if (octant)
            octant->AcceptVisitor(visitor);
}

bool COcttreeNode::ShouldPlaceInRoot(CSceneNode* node)
{
    const CBox3<float>& box = node->GetBoundingBox();
    if (!box.IsValid())
        return true;
    const CVec3<float> extent = box.Max - box.Min;
    return extent.x < c_tolerance || extent.y < c_tolerance || extent.z < c_tolerance;
}

bool COcttreeNode::AddChild(CSceneNode* node)
{
    if (ShouldPlaceInRoot(node)) {
        Store(node);
        return true;
    }
    FileBelow(node, node->GetBoundingBox());
    return true;
}

void COcttreeNode::FileBelow(CSceneNode* node, const CBox3<float>& box)
{
    const CVec3<float> extent = box.Max - box.Min;
    const CVec3<float> half = (m_box.Max - m_box.Min) / 2.0f;
    const bool fits = extent.x <= half.x && extent.y <= half.y && extent.z <= half.z;
    if (m_depth >= ms_maxDepth || !fits) {
        Store(node);
        return;
    }
    const CVec3<float> centre = Centre(box);
    const CVec3<float> middle = Centre(m_box);
    const std::uint32_t index =
        (centre.x > middle.x ? 1u : 0u) + (centre.y > middle.y ? 2u : 0u) + (centre.z > middle.z ? 4u : 0u);
    Octant(index).FileBelow(node, box);
}

bool COcttreeNode::RemoveChild(CSceneNode* node)
{
    if (!node)
        return false;
    if (ShouldPlaceInRoot(node))
        return EraseStored(node);
    if (!LiesIn(node->GetBoundingBox(), GetLooseBox()))
        return false;
    if (EraseStored(node))
        return true;
    if (m_octants)
        for (const std::unique_ptr<COcttreeNode>& octant : *m_octants)
            if (octant && octant->RemoveChild(node))
                return true;
    return false;
}

bool COcttreeNode::EraseStored(CSceneNode* node)
{
    const std::size_t slot = SlotOf(node);
    if (slot == m_nodes.size())
        return false;
    // The list's reference may be the last one: the node is told first.
    node->SetSpatialIndex(nullptr);
    node->SetOctContainer(nullptr);
    Unstore(slot);
    return true;
}

std::size_t COcttreeNode::SlotOf(const CSceneNode* node) const
{
    // A node's slot is only read while it names this cell.
    if (node->GetOctContainer() != this)
        return m_nodes.size();
    return CheckedSlot(m_nodes, node, node->GetOctSlot());
}

void COcttreeNode::Unstore(std::size_t slot)
{
    if (m_instanceRun)
        m_instanceRun->epoch = 0;
    EraseAtSlot(m_nodes, slot, [](CSceneNode& moved, std::size_t at) { moved.SetOctSlot(std::uint32_t(at)); });
}

void COcttreeNode::Store(CSceneNode* node)
{
    if (SlotOf(node) == m_nodes.size()) {
        node->SetOctSlot(std::uint32_t(m_nodes.size()));
        m_nodes.emplace_back(node);
        if (m_instanceRun)
            m_instanceRun->epoch = 0;
    }
    node->SetOctContainer(this);
}

COcttreeNode& COcttreeNode::Octant(std::uint32_t index)
{
    if (!m_octants)
        m_octants = std::make_unique<std::array<std::unique_ptr<COcttreeNode>, CHILDREN_NUMBER>>();
    std::unique_ptr<COcttreeNode>& octant = (*m_octants)[index];
    if (!octant)
        octant = std::make_unique<COcttreeNode>(CalcChildBoundingBox(m_box, index), this);
    return *octant;
}

void COcttreeNode::Clear()
{
    m_octants.reset();
}

CSceneNode* COcttreeNode::GetChild(std::uint32_t index) const
{
    return GetOctant(index);
}

COcttreeNode* COcttreeNode::GetOctant(std::uint32_t index) const
{
    return m_octants && index < CHILDREN_NUMBER ? (*m_octants)[index].get() : nullptr;
}

void COcttreeNode::SetPriority(int priority)
{
    if (!m_octants)
        return;
    for (const std::unique_ptr<COcttreeNode>& octant : *m_octants)
        if (octant)
            octant->SetPriority(priority);
}

CSceneNode* COcttreeNode::GetOctContainer() const
{
    return GetParent();
}

std::uint64_t COcttreeNode::GetManageredMemBytes() const
{
    std::uint64_t bytes = CGroupNodeBase::GetManageredMemBytes() + (sizeof(COcttreeNode) - sizeof(CGroupNodeBase));
    if (m_octants)
        bytes += CHILDREN_NUMBER * sizeof(COcttreeNode);
    if (m_instanceRun)
        bytes += sizeof(CCellInstanceRun) + m_instanceRun->batches.capacity() * sizeof(CInstanceBatch*) +
            m_instanceRun->segments.capacity() * sizeof(CCellInstanceRun::CSegment);
    return bytes + c_storedNodeBytes * (m_nodes.size() + 1);
}

CCellInstanceRun& COcttreeNode::InstanceRun()
{
    if (!m_instanceRun)
        m_instanceRun = std::make_unique<CCellInstanceRun>();
    return *m_instanceRun;
}

CBox3<float> COcttreeNode::CalcChildBoundingBox(const CBox3<float>& box, std::uint32_t index)
{
    const CVec3<float> half = (box.Max - box.Min) / 2.0f;
    const CVec3<float> minimum(box.Min.x + (index & 1 ? half.x : 0.0f), box.Min.y + (index & 2 ? half.y : 0.0f),
                               box.Min.z + (index & 4 ? half.z : 0.0f));
    return {minimum, minimum + half};
}

CBox3<float> COcttreeNode::GetLooseBox() const
{
    const CVec3<float> half = (m_box.Max - m_box.Min) / 2.0f;
    return {m_box.Min - half, m_box.Max + half};
}

void COcttreeNode::GetNodes(NodeList& out) const
{
    out.insert(out.end(), m_nodes.begin(), m_nodes.end());
    if (m_octants)
        for (const std::unique_ptr<COcttreeNode>& octant : *m_octants)
            if (octant)
                octant->GetNodes(out);
}

EnContainPos COcttreeNode::ClassifyBox(const CBox3<float>& query, const CBox3<float>& box)
{
    if (!Overlaps(query, box))
        return CP_OUTSIDE;
    return LiesIn(box, query) ? CP_INSIDE : CP_INTERSECT;
}

void COcttreeNode::GetNodesFromBox(const CBox3<float>& query, NodeList& out) const
{
    if (!Overlaps(query, GetLooseBox()))
        return;
    for (const CRefPtr<CSceneNode>& node : m_nodes) {
        const CBox3<float>& box = node->GetBoundingBox();
        if (!box.IsValid() || Overlaps(query, box))
            out.push_back(node);
    }
    if (m_octants)
        for (const std::unique_ptr<COcttreeNode>& octant : *m_octants)
            if (octant)
                octant->GetNodesFromBox(query, out);
}

void COcttreeNode::GetNodesFromFrustum(const CFrustum& frustum, NodeList& inside, NodeList& intersecting) const
{
    switch (frustum.ContainsBoundingBox(GetLooseBox())) {
    case CP_OUTSIDE:
        return;
    case CP_INSIDE:
        GetNodes(inside);
        return;
    case CP_INTERSECT:
        break;
    }
    for (const CRefPtr<CSceneNode>& node : m_nodes) {
        switch (frustum.ContainsBoundingBox(node->GetBoundingBox())) {
        case CP_INSIDE:
            inside.push_back(node);
            break;
        case CP_INTERSECT:
            intersecting.push_back(node);
            break;
        case CP_OUTSIDE:
            break;
        }
    }
    if (m_octants)
        for (const std::unique_ptr<COcttreeNode>& octant : *m_octants)
            if (octant)
                octant->GetNodesFromFrustum(frustum, inside, intersecting);
}

COcttreeNode* COcttreeNode::Expand(bool towardNegativeX, bool towardNegativeY, bool towardNegativeZ)
{
    const float side = m_box.Max.x - m_box.Min.x;
    const CVec3<float> centre = Centre(m_box);
    const CVec3<float> newCentre(centre.x + (towardNegativeX ? -side : side) / 2.0f,
                                 centre.y + (towardNegativeY ? -side : side) / 2.0f,
                                 centre.z + (towardNegativeZ ? -side : side) / 2.0f);
    const CVec3<float> reach(side, side, side);
    auto* root =
        new COcttreeNode(CBox3<float>(newCentre - reach, newCentre + reach), static_cast<COcttreeNode*>(GetParent()));
    const std::uint32_t self = (towardNegativeX ? 1u : 0u) + (towardNegativeY ? 2u : 0u) + (towardNegativeZ ? 4u : 0u);
    for (std::uint32_t i = 0; i < CHILDREN_NUMBER; ++i)
        if (i != self)
            root->Octant(i);
    for (std::size_t i = 0; i < m_nodes.size();) {
        const CRefPtr<CSceneNode> node = m_nodes[i];
        if (!ShouldPlaceInRoot(node.get())) {
            ++i;
            continue;
        }
        Unstore(i);
        root->AddChild(node.get());
    }
    SetParent(root);
    m_depth = 1;
    RecalcDepth();
    (*root->m_octants)[self].reset(this);
    return root;
}

void COcttreeNode::RecalcDepth()
{
    if (!m_octants)
        return;
    for (const std::unique_ptr<COcttreeNode>& octant : *m_octants)
        if (octant) {
            octant->m_depth = m_depth + 1;
            octant->RecalcDepth();
        }
}

// ---- COcttree -----------------------------------------------------------------------------

COcttree::COcttree() = default;

COcttree::COcttree(const CBox3<float>& box)
{
    InitRootNode(box);
}

COcttree::~COcttree()
{
    Clear();
}

void COcttree::InitRootNode(const CBox3<float>& box)
{
    if (m_root || !box.IsValid())
        return;
    const CVec3<float> centre = Centre(box);
    const CVec3<float> reach(c_rootSide / 2.0f, c_rootSide / 2.0f, c_rootSide / 2.0f);
    m_root = std::make_unique<COcttreeNode>(CBox3<float>(centre - reach, centre + reach), nullptr);
}

void COcttree::MakeRootHold(const CBox3<float>& box)
{
    if (!m_root)
        InitRootNode(box.IsValid() ? box : c_defaultRootBox);
    if (!box.IsValid())
        return;
    while (!LiesIn(box, m_root->GetBoundingBox())) {
        const CVec3<float> rootCentre = Centre(m_root->GetBoundingBox());
        const CVec3<float> boxCentre = Centre(box);
        COcttreeNode* former = m_root.release();
        m_root.reset(
            former->Expand(rootCentre.x > boxCentre.x, rootCentre.y > boxCentre.y, rootCentre.z > boxCentre.z));
    }
}

bool COcttree::AddChild(CSceneNode* node)
{
    if (!node || IsBelowFiledWhole(node, this))
        return false;
    const CBox3<float> box = node->GetAllBoundingBoxWithInvisible();
    const bool beyondLimit = box.IsValid() && node->IsBoxExceedsLimitation();
    if (!beyondLimit)
        MakeRootHold(box);
    // Beyond the limit as a whole, the node's visual nodes are taken one by one: those
    // within it are filed, the others kept aside until their boxes come back.
    CFindAndAddVisualNodeVisitor visitor(*this, beyondLimit);
    node->AcceptVisitor(&visitor);
    return !beyondLimit;
}

void COcttree::InsertVisualNode(CSceneNode* node, bool checkLimit)
{
    // A node the tree holds already is filed again, never twice; the tree's reference is the
    // one that may keep it alive meanwhile.
    const CRefPtr<CSceneNode> held = node->GetSpatialIndex() == this ? node : nullptr;
    if (held)
        EraseVisualNode(node);
    node->SetSpatialIndex(this);
    const CBox3<float>& box = node->GetBoundingBox();
    if (checkLimit && box.IsValid() && CSceneNode::ExceedsCoordinateLimit(box)) {
        m_beyondLimit.try_emplace(node, node);
        return;
    }
    MakeRootHold(box);
    m_root->AddChild(node);
}

bool COcttree::RemoveChild(CSceneNode* node)
{
    if (!node)
        return false;
    // The group that owns the tree leaving (mostly with its scene) takes every node the tree
    // holds with it: they are let go of in one sweep, not found and unfiled one by one.
    if (const auto* owner = dynamic_cast<const COcttreeSceneNode*>(node); owner && &owner->GetOctTree() == this) {
        const bool rooted = m_root != nullptr;
        node->SetSpatialIndex(nullptr);
        Clear();
        return rooted;
    }
    CFindAndRemoveVisualNodeVisitor visitor(*this);
    node->AcceptVisitor(&visitor);
    return m_root != nullptr;
}

void COcttree::EraseVisualNode(CSceneNode* node)
{
    node->SetSpatialIndex(nullptr);
    // The cell that stores the node knows it whatever its box has become meanwhile.
    if (COcttreeNode* cell = Container(node))
        cell->EraseStored(node);
    else if (m_root)
        m_root->RemoveChild(node);
    m_beyondLimit.erase(node);
}

void COcttree::Clear()
{
    if (m_root)
        UnlinkStored(*m_root, this);
    for (const auto& aside : m_beyondLimit)
        if (aside.second->GetSpatialIndex() == this)
            aside.second->SetSpatialIndex(nullptr);
    m_beyondLimit.clear();
    m_root.reset();
}

void COcttree::GetNodesFromBox(const CBox3<float>& query, COcttreeNode::NodeList& out) const
{
    if (m_root)
        m_root->GetNodesFromBox(query, out);
}

void COcttree::GetNodesFromFrustum(const CFrustum* frustum, COcttreeNode::NodeList& inside,
                                   COcttreeNode::NodeList& intersecting) const
{
    if (m_root && frustum)
        m_root->GetNodesFromFrustum(*frustum, inside, intersecting);
}

std::uint64_t COcttree::GetManageredMemBytes() const
{
    return sizeof(COcttree) + (m_root ? m_root->GetManageredMemBytes() : 0);
}

// ---- COcttreeSceneNode --------------------------------------------------------------------

COcttreeSceneNode::COcttreeSceneNode()
{
    m_spatialIndex = &m_octree;
}

COcttreeSceneNode::~COcttreeSceneNode()
{
    for (const CRefPtr<CSceneNode>& child : m_children)
        UnlinkGroups(child.get(), &m_octree);
    m_octree.Clear();
}

void COcttreeSceneNode::AcceptVisitor(CNodeVisitor* visitor)
{
    visitor->Visit(this);
}

void COcttreeSceneNode::Traverse(CNodeVisitor* visitor)
{
    if (COcttreeNode* root = m_octree.GetRootNode())
        root->AcceptVisitor(visitor);
}

void COcttreeSceneNode::DirtyBoundingBox()
{
    Notify(SNE_BOUNDING_BOX_DIRTY, this);
    m_boxDirty = true;
}

std::uint64_t COcttreeSceneNode::GetManageredMemBytes() const
{
    return CGroupNode::GetManageredMemBytes() + m_octree.GetManageredMemBytes();
}

void COcttreeSceneNode::RebuildTree()
{
    if (!m_octree.GetRootNode())
        return;
    DirtyTransform(false);
    const CBox3<float> box = GetBoundingBox();
    m_octree.Clear();
    m_octree.InitRootNode(box);
    for (const CRefPtr<CSceneNode>& child : m_children)
        m_octree.AddChild(child.get());
}

} // namespace kbe
