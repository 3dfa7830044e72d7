/*
 * Keeps an ordered list of counted references to child nodes and passes settings, visitors and
 * lookups down through it. CGroupNodeBase answers like a group that can hold nothing, and
 * CGroupNode supplies the real behaviour. Each change of the list also has to update the child's
 * parent, scene and spatial index, and the order matters because observers and reference counts
 * are involved. A copied group lists children whose parent is still another group, so Clear and
 * assignment go by the parent pointer, not by the list, when they decide whom to unlink.
 */
#include <Brannick/GGroupNode.h>

#include <Brannick/GNodeVisitor.h>
#include <Brannick/GSpatialIndex.h>

#include <Orvell/CErrorException.h>

#include <algorithm>
#include <utility>

namespace kbe {

namespace {

using ChildList = std::deque<CRefPtr<CSceneNode>>;

// Linear search by address; a child that is not held gives children.end().
ChildList::iterator Find(ChildList& children, const CSceneNode* child)
{
    return std::find_if(children.begin(), children.end(),
                        [child](const CRefPtr<CSceneNode>& held) { return held.get() == child; });
}

void UnlinkFromSpatialIndex(CSceneNode* child)
{
    CSpatialIndex* index = child->GetSpatialIndex();
    if (!index)
        return;
    index->RemoveChild(child);
    // A group's descendants carry the index pointer too, so it has to be cleared through the whole
    // subtree.
    if (auto* group = dynamic_cast<CGroupNode*>(child))
        group->SetSpatialIndexRecursively(nullptr);
    else
        child->SetSpatialIndex(nullptr);
}

// Unlinks a child the group lets go of. A copy's children stay the group's copied from:
// they are only released.
void LetGo(const CGroupNode* group, CSceneNode* child)
{
    if (child->GetParent() != group)
        return;
    child->SetParent(nullptr);
    child->SetScene(nullptr);
    UnlinkFromSpatialIndex(child);
}

} // namespace

// ---- CGroupNodeBase -----------------------------------------------------------------------

bool CGroupNodeBase::AddChild(CSceneNode*)
{
    // False tells the caller that the child was not taken and no reference is held.
    return false;
}

bool CGroupNodeBase::RemoveChild(CSceneNode*)
{
    return false;
}

void CGroupNodeBase::Clear()
{ }

std::uint32_t CGroupNodeBase::NumChildren() const
{
    return 0;
}

CSceneNode* CGroupNodeBase::GetChild(std::uint32_t) const
{
    return nullptr;
}

CSceneNode* CGroupNodeBase::GetChildRecursivelyById(std::int64_t) const
{
    return nullptr;
}

CSceneNode* CGroupNodeBase::GetChildRecursivelyByTagPointer(void*) const
{
    return nullptr;
}

// ---- CGroupNode ---------------------------------------------------------------------------

CGroupNode& CGroupNode::operator=(const CGroupNode& other)
{
    // Without this test the exchange below would move the list out and then assign it from itself,
    // losing the children.
    if (this == &other)
        return *this;
    CGroupNodeBase::operator=(other);
    // The old list keeps its references until the function returns, so LetGo works on live nodes.
    // With {A, B} replaced by {B, C}, only A is let go; C is listed here but keeps its present
    // parent.
    const ChildList former = std::exchange(m_children, other.m_children);
    for (const CRefPtr<CSceneNode>& child : former)
        if (Find(m_children, child.get()) == m_children.end())
            LetGo(this, child.get());
    return *this;
}

CGroupNode::~CGroupNode()
{
    // Children may outlive the group through other references, so their parent pointers must be
    // reset before it goes.
    Clear();
}

void CGroupNode::AcceptVisitor(CNodeVisitor* visitor)
{
    visitor->Visit(this);
}

void CGroupNode::Traverse(CNodeVisitor* visitor)
{
    // The size is read on every step and the child held while it is visited, so that a
    // visitor that removes children cannot make the walk read past the end or lose the
    // node it stands on.
    for (std::size_t i = 0; i < m_children.size(); ++i) {
        const CRefPtr<CSceneNode> child = m_children[i];
        child->AcceptVisitor(visitor);
    }
}

// The notify choice applies to this group alone; children are marked with false, whatever the
// caller passed.
void CGroupNode::DirtyTransform(bool notify)
{
    CGroupNodeBase::DirtyTransform(notify);
    for (const CRefPtr<CSceneNode>& child : m_children)
        child->DirtyTransform(false);
}

void CGroupNode::SetScene(CScene* scene)
{
    CGroupNodeBase::SetScene(scene);
    for (const CRefPtr<CSceneNode>& child : m_children)
        child->SetScene(scene);
}

void CGroupNode::SetVisible(bool visible)
{
    CGroupNodeBase::SetVisible(visible);
    for (const CRefPtr<CSceneNode>& child : m_children)
        child->SetVisible(visible);
}

void CGroupNode::SetPriority(int priority)
{
    for (const CRefPtr<CSceneNode>& child : m_children)
        child->SetPriority(priority);
}

// Built afresh on each call from all children, without the visibility and finiteness tests of
// ComputeBoundingBox, and m_box stays untouched.
CBox3<float> CGroupNode::GetAllBoundingBoxWithInvisible()
{
    CBox3<float> box;
    for (const CRefPtr<CSceneNode>& child : m_children)
        box.Merge(child->GetAllBoundingBoxWithInvisible());
    return box;
}

void CGroupNode::ComputeBoundingBox()
{
    // Starting from a reset box lets it shrink after a child is removed or hidden. If no child
    // qualifies, it stays reset.
    m_box.Reset();
    // One child with an infinite or NaN box would make the whole group's box useless, and
    // with it the scene's bounds and the near and far planes fitted to them.
    for (const CRefPtr<CSceneNode>& child : m_children)
        if (child->IsVisible() && child->GetBoundingBox().IsFinite())
            m_box.Merge(child->GetBoundingBox());
}

// Counts the group itself and one pointer per list entry, not the children's own memory, which a
// caller has to add by visiting them.
std::uint64_t CGroupNode::GetManageredMemBytes() const
{
    return CGroupNodeBase::GetManageredMemBytes() + (sizeof(CGroupNode) - sizeof(CGroupNodeBase)) +
        m_children.size() * sizeof(CSceneNode*);
}

bool CGroupNode::AddChild(CSceneNode* child)
{
    if (!child)
        return false;
    // The walk up to the root runs before anything is changed, so a refused child leaves both
    // groups as they were.
    for (const CSceneNode* node = this; node; node = node->GetParent())
        if (node == child)
            KBE_THROW(L"A group cannot take itself or one of its ancestors as a child");
    // Taking the reference first keeps the child alive when its former parent drops its own.
    // Adding A again to {A, B} gives {A, B, A}; RemoveChild then erases the first match, leaving
    // {B, A}, so A moves to the end.
    m_children.emplace_back(child);
    if (CGroupNodeBase* former = child->GetParent())
        former->RemoveChild(child);
    // Its absolute matrix and box depend on the parent, also for a node that had none.
    child->DirtyTransform(false);
    child->SetParent(this);
    child->SetScene(Scene());
    // A child that already has an index keeps it, and the pointer is set only if the index accepts
    // the child.
    if (m_spatialIndex && !child->GetSpatialIndex() && m_spatialIndex->AddChild(child))
        child->SetSpatialIndex(m_spatialIndex);
    DirtyBoundingBox();
    Notify(SNE_ADDED, child);
    return true;
}

bool CGroupNode::RemoveChild(CSceneNode* child)
{
    if (!child || Find(m_children, child) == m_children.end())
        return false;
    // Observers are told while the child still has its parent and scene.
    Notify(SNE_REMOVED, child);
    child->SetParent(nullptr);
    child->SetScene(nullptr);
    if (CSpatialIndex* index = child->GetSpatialIndex())
        if (index->RemoveChild(child))
            child->SetSpatialIndex(nullptr);
    // Observers may have changed the list meanwhile.
    const auto held = Find(m_children, child);
    // Erasing may drop the last reference, so the child is not used after this.
    if (held != m_children.end())
        m_children.erase(held);
    DirtyBoundingBox();
    return true;
}

void CGroupNode::Clear()
{
    ChildList children;
    // With the list swapped out, the group is already empty while its former children are
    // unlinked, and they are released before observers hear of it.
    children.swap(m_children);
    for (const CRefPtr<CSceneNode>& child : children)
        LetGo(this, child.get());
    children.clear();
    DirtyBoundingBox();
    Notify(SNE_ALL_REMOVED, nullptr);
}

CSceneNode* CGroupNode::GetChild(std::uint32_t index) const
{
    return index < m_children.size() ? m_children[index].get() : nullptr;
}

// Depth first, each child before its own descendants, so the first match in that order wins when
// ids repeat. The group's own tag is not tested.
CSceneNode* CGroupNode::GetChildRecursivelyById(std::int64_t id) const
{
    for (const CRefPtr<CSceneNode>& child : m_children) {
        if (child->Tag().GetObjID() == id)
            return child.get();
        if (child->IsGroupNode())
            if (CSceneNode* found = static_cast<CGroupNodeBase*>(child.get())->GetChildRecursivelyById(id))
                return found;
    }
    return nullptr;
}

// Searches in the same order as the lookup by id. A null pointer is not special: it matches the
// first tag that holds null.
CSceneNode* CGroupNode::GetChildRecursivelyByTagPointer(void* pointer) const
{
    for (const CRefPtr<CSceneNode>& child : m_children) {
        if (child->Tag().GetPointer() == pointer)
            return child.get();
        if (child->IsGroupNode())
            if (CSceneNode* found = static_cast<CGroupNodeBase*>(child.get())->GetChildRecursivelyByTagPointer(pointer))
                return found;
    }
    return nullptr;
}

// Sets pointers only and registers nothing with the index. Groups store it as well, so that a
// later AddChild at any depth can offer its child to the same index.
void CGroupNode::SetSpatialIndexRecursively(CSpatialIndex* index)
{
    m_spatialIndex = index;
    for (const CRefPtr<CSceneNode>& child : m_children) {
        if (auto* group = dynamic_cast<CGroupNode*>(child.get()))
            group->SetSpatialIndexRecursively(index);
        else
            child->SetSpatialIndex(index);
    }
}

void CGroupNode::SetTagRecursively(const GObjTag& tag)
{
    SetTag(tag);
    for (const CRefPtr<CSceneNode>& child : m_children) {
        if (auto* group = dynamic_cast<CGroupNode*>(child.get()))
            group->SetTagRecursively(tag);
        else
            child->SetTag(tag);
    }
}

} // namespace kbe
