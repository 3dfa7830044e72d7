/*
 * Implements nodes that show another node's content at a second place in the scene. The shared
 * template holds the source, the sync options and the attachment to the source; the visual variant
 * wraps the source's renderables, and the group variant mirrors its children through
 * CAddChildVisitor. Constructors build that content first and then call FollowSource, which sets
 * the transform, attaches and copies the flags. Later changes in the source arrive through Update,
 * and the destructor detaches.
 */
#include <Brannick/GRefNode.h>

#include "Scene/GRefSourceEvents.h"

#include <Brannick/GNodeVisitor.h>
#include <Brannick/GRefChildVisitors.h>
#include <Brannick/GRenderable.h>

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <unordered_set>
#include <vector>

namespace kbe {

namespace {

/// The node that a reference node shows, or null.
CSceneNode* MirroredSource(CSceneNode* node)
{
    if (auto* group = dynamic_cast<CRefGroupNode*>(node))
        return group->GetSource();
    // The makers are asked in turn whatever the node's kind, so a sourceOf function must return
    // null for nodes that are not its own.
    for (int kind = 0; kind < RNK_COUNT; ++kind)
        if (const CRefNodeMaker& maker = CAddChildVisitor::GetRefNodeMaker(EnRefNodeKind(kind)); maker.sourceOf)
            if (CSceneNode* source = maker.sourceOf(node))
                return source;
    return nullptr;
}

/// Whether the target is reached from the node through children and the sources of
/// reference groups: mirroring the node in the target would then mirror the target again,
/// without end.
bool Reaches(CSceneNode* from, const CSceneNode* target)
{
    // An explicit stack replaces recursion, so deep scenes do not use up the call stack.
    std::vector<CSceneNode*> pending{from};
    std::unordered_set<const CSceneNode*> seen;
    while (!pending.empty()) {
        CSceneNode* node = pending.back();
        pending.pop_back();
        if (node == target)
            return true;
        // Null entries pushed below are dropped here. The seen set keeps shared subtrees from
        // being walked twice and ends the search if the links already form a loop.
        if (!node || !seen.insert(node).second)
            continue;
        // If group G mirrors A, and a node holding G is added to A, the search goes from that node
        // to G and reports the cycle. Following sources as well as children also finds loops that
        // run through another reference group.
        pending.push_back(MirroredSource(node));
        if (node->IsGroupNode()) {
            const auto* group = static_cast<const CGroupNodeBase*>(node);
            for (std::uint32_t i = 0; i < group->NumChildren(); ++i)
                pending.push_back(group->GetChild(i));
        }
    }
    return false;
}

/// The source's local matrix for a reference node that carries its own large-coordinate
/// offset: the source's offset comes off, the reference node's goes on.
CMatrix4<float> Rebased(const CMatrix4<float>& sourceLocal, const CVec3<double>& own, const CVec3<double>& source)
{
    // The subtraction is done in double before narrowing. Offsets of 16777217 and 16777216 give a
    // shift of 1; narrowed to float first, both would be 16777216 and the shift would vanish.
    const CVec3<float> shift(own - source);
    return shift == CVec3<float>() ? sourceLocal : CMatrix4<float>::MakeTranslation(shift) * sourceLocal;
}

} // namespace

// ---- TRefNode -----------------------------------------------------------------------------

template <class Base>
TRefNode<Base>::TRefNode(Base* source, bool syncVisibility, bool syncPriority)
    : m_source(CheckedRefSource(source)), m_options(RefNodeOptions(syncVisibility, syncPriority))
{ }

template <class Base>
TRefNode<Base>::TRefNode(const TRefNode& other) : Base(other), m_source(other.m_source), m_options(other.m_options)
{ }

template <class Base>
TRefNode<Base>& TRefNode<Base>::operator=(const TRefNode& other)
{
    if (this == &other)
        return *this;
    Base::operator=(other);
    // The old source has to drop this node before m_source is replaced, while it can still be
    // reached from here.
    m_source->Detach(this);
    m_source = other.m_source;
    m_options = other.m_options;
    return *this;
}

template <class Base>
TRefNode<Base>::~TRefNode()
{
    // Without this the source would keep a destroyed node among those attached to it.
    m_source->Detach(this);
}

template <class Base>
void TRefNode<Base>::FollowSource(const CMatrix4<float>* transform)
{
    this->SetTag(m_source->Tag());
    // A given matrix is used as it is and does not set the sync bit; without one, the source's
    // matrix is taken over and the bit is set.
    if (transform) {
        this->Animable().SetTransform(*transform);
        this->DirtyTransform(true);
    } else {
        SyncTransform();
    }
    m_source->Attach(this);
    // Copied last, so the source's flags replace whatever the steps above left in this node's own.
    this->m_flags = m_source->Flags();
}

template <class Base>
void TRefNode<Base>::SyncTransform()
{
    const CMatrix4<float>* local = m_source->GetTransform();
    // A source without a matrix leaves this node's transform and its sync bit untouched.
    if (!local)
        return;
    this->Animable().SetTransform(FromSourceTransform(*local));
    this->DirtyTransform(true);
    // Set after the transform is marked dirty: NotifyRelativeTransformChanged clears this bit, so
    // setting it earlier could lose it.
    m_options |= RNO_SYNC_TRANSFORM;
}

// A relative change of this node ends its agreement with the source's matrix, so the sync bit goes
// before the base class reacts.
template <class Base>
void TRefNode<Base>::NotifyRelativeTransformChanged()
{
    m_options &= ~std::uint32_t(RNO_SYNC_TRANSFORM);
    Base::NotifyRelativeTransformChanged();
}

template <class Base>
std::uint64_t TRefNode<Base>::GetManageredMemBytes() const
{
    // Adds just the bytes this template puts on top of its base; fields of classes derived from it
    // are not counted.
    return Base::GetManageredMemBytes() + (sizeof(TRefNode) - sizeof(Base));
}

// The template bodies live in this source file, so other files can link only against the
// instantiations listed here. A further base class needs its own line.
template class TRefNode<CVisualNode>;
template class TRefNode<CGroupNode>;

// ---- CRefVisualNode -----------------------------------------------------------------------

CRefVisualNode::CRefVisualNode(CVisualNode* source, bool syncVisibility, bool syncPriority)
    : CRefVisualNode(source, nullptr, syncVisibility, syncPriority)
{ }

// Passing the matrix by address lets one constructor serve both cases, with null meaning that the
// source's matrix is followed.
CRefVisualNode::CRefVisualNode(CVisualNode* source, const CMatrix4<float>& transform, bool syncVisibility,
                               bool syncPriority)
    : CRefVisualNode(source, &transform, syncVisibility, syncPriority)
{ }

CRefVisualNode::CRefVisualNode(CVisualNode* source, const CMatrix4<float>* transform, bool syncVisibility,
                               bool syncPriority)
    : TRefNode(source, syncVisibility, syncPriority)
{
    if (IsSyncVisibility())
        SetVisible(source->IsVisible());
    m_tempNodeType = source->GetTempNodeType();
    // Wrappers are added in the source's order, one for each renderable, through CVisualNode's own
    // AddRenderable.
    for (std::uint32_t i = 0; i < source->GetRenderableCount(); ++i)
        CVisualNode::AddRenderable(new CRefRenderable(source->GetRenderable(i)));
    m_lodEvalMethod = source->GetLodEvalMethod();
    FollowSource(transform);
}

void CRefVisualNode::AcceptVisitor(CNodeVisitor* visitor)
{
    visitor->Visit(this);
}

CMatrix4<float> CRefVisualNode::FromSourceTransform(const CMatrix4<float>& local) const
{
    // The source's matrix carries the source's re-basing, which this node's vertex data (the
    // source's) already undo; this node's own re-basing goes in its place.
    return Rebased(local, GetLargeCoordsOffset(), GetSource()->GetLargeCoordsOffset());
}

void CRefVisualNode::Update(unsigned int event, void* data)
{
    // The shared routine sorts out the events; the two callbacks supply the steps that need this
    // class, syncing the transform and giving up its own offset.
    FollowRefRenderableSource<CVisualNode>(
        *this, event, data, [this] { SyncTransform(); },
        [this](void*) {
            // The shared vertex data lost the source's offset: this node gives it up as well,
            // when it carries it (a node never re-based has nothing to give up).
            UndoOwnLargeCoords();
        });
}

// ---- CRefGroupNode ------------------------------------------------------------------------

CRefGroupNode::CRefGroupNode(CGroupNode* source, bool syncVisibility, bool syncPriority)
    : CRefGroupNode(source, nullptr, syncVisibility, syncPriority)
{ }

CRefGroupNode::CRefGroupNode(CGroupNode* source, const CMatrix4<float>& transform, bool syncVisibility,
                             bool syncPriority)
    : CRefGroupNode(source, &transform, syncVisibility, syncPriority)
{ }

CRefGroupNode::CRefGroupNode(CGroupNode* source, const CMatrix4<float>* transform, bool syncVisibility,
                             bool syncPriority)
    : TRefNode(source, syncVisibility, syncPriority)
{
    if (IsSyncVisibility())
        m_visible = source->IsVisible();
    // A new group reaches nothing yet: its mirror cannot run into itself.
    for (std::uint32_t i = 0; i < source->NumChildren(); ++i)
        MirrorChild(this, source->GetChild(i), false, IsSyncVisibility(), IsSyncPriority());
    // Comes after the children are mirrored, so the group attaches to its source with its content
    // already in place.
    FollowSource(transform);
}

void CRefGroupNode::AcceptVisitor(CNodeVisitor* visitor)
{
    visitor->Visit(this);
}

void CRefGroupNode::MirrorChild(CGroupNode* mirror, CSceneNode* child, bool checkCycle, bool syncVisibility,
                                bool syncPriority)
{
    if (!child)
        return;
    // The search starts at the child and looks for the mirror, and it runs before anything is
    // added, so a refused child leaves the group unchanged.
    if (checkCycle && Reaches(child, mirror)) {
        CSingleton<CLogManager>::GetInstance().Log(
            L"A reference group cannot mirror a node that holds or shows the reference group itself; the node is "
            L"not mirrored.",
            LL_FAILED_OPERATION);
        return;
    }
    // The visitor's result is not passed on, so callers do not learn from this method whether a
    // mirror was added.
    CAddChildVisitor visitor(mirror, syncVisibility, syncPriority);
    child->AcceptVisitor(&visitor);
}

void CRefGroupNode::UnmirrorChild(CGroupNode* mirror, CSceneNode* removed)
{
    for (std::uint32_t i = 0; i < mirror->NumChildren(); ++i) {
        // Held because the removal may release the group's reference to the child while the
        // child's AcceptVisitor is still running.
        const CRefPtr<CSceneNode> child = mirror->GetChild(i);
        CRmvChildVisitor visitor(mirror, removed);
        child->AcceptVisitor(&visitor);
        // With mirrors of A, B, C and B removed, the loop passes A, takes out the second child and
        // stops. If a source is mirrored twice, one call removes only the first mirror.
        if (visitor.GetResult())
            break;
    }
}

void CRefGroupNode::Update(unsigned int event, void* data)
{
    FollowRefGroupSource(*this, event, data, [this] { SyncTransform(); });
}

} // namespace kbe
