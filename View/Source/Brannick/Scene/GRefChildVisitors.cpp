/*
 * Puts reference nodes that mirror given source nodes into a group, and takes them out again.
 * AcceptVisitor picks the overload by node kind: the adding visitor is sent to the source, the
 * removing one to a child of the mirroring group. Visual and group nodes are mirrored by classes
 * used directly here, while four special kinds go through a table of makers that must be filled
 * beforehand. Both visitors use TM_NONE, handle one node per call and leave the outcome in
 * m_result.
 */
#include <Brannick/GRefChildVisitors.h>

#include <Brannick/GAutoTransformNode.h>
#include <Brannick/GAxisLabel.h>
#include <Brannick/GLodVisualNode.h>
#include <Brannick/GRefNode.h>
#include <Brannick/GVectorGraphics2D.h>

#include <Orvell/CErrorException.h>
#include <Orvell/CLogManager.h>
#include <Orvell/CRefPtr.h>
#include <Orvell/CSingleton.h>

#include <array>
#include <string>

namespace kbe {

namespace {

std::array<CRefNodeMaker, RNK_COUNT>& Makers()
{
    // Built on first use, so makers can be registered during static initialisation whatever order
    // the source files are initialised in.
    static std::array<CRefNodeMaker, RNK_COUNT> makers;
    return makers;
}

} // namespace

void ThrowMissingRefSource()
{
    KBE_THROW(L"A reference node needs a source node");
}

// ---- CAddChildVisitor ---------------------------------------------------------------------

CAddChildVisitor::CAddChildVisitor(CGroupNode* target, bool syncVisibility, bool syncPriority)
    : CNodeVisitor(VT_NORMAL, TM_NONE), m_target(target), m_syncVisibility(syncVisibility), m_syncPriority(syncPriority)
{ }

void CAddChildVisitor::SetRefNodeMaker(EnRefNodeKind kind, const CRefNodeMaker& maker)
{
    // A kind outside the table is ignored, and registering a kind again replaces its earlier
    // maker.
    if (kind >= 0 && kind < RNK_COUNT)
        Makers()[std::size_t(kind)] = maker;
}

const CRefNodeMaker& CAddChildVisitor::GetRefNodeMaker(EnRefNodeKind kind)
{
    // Callers get a valid reference even for an unknown kind, and must test the maker's functions
    // before calling them.
    static const CRefNodeMaker none;
    return kind >= 0 && kind < RNK_COUNT ? Makers()[std::size_t(kind)] : none;
}

void CAddChildVisitor::Add(CSceneNode* reference)
{
    // Held here: the group takes its own reference, and a refused child must not leak.
    const CRefPtr<CSceneNode> held = reference;
    // The qualified call runs CGroupNode's own AddChild even if the target's class overrides it. A
    // null reference leaves m_result as it was.
    if (held)
        m_result = m_target->CGroupNode::AddChild(held.get());
}

void CAddChildVisitor::Make(EnRefNodeKind kind, CSceneNode* source, const wchar_t* kindName)
{
    const CRefNodeMaker& maker = GetRefNodeMaker(kind);
    // A kind without a maker is logged and skipped, which leaves m_result unchanged.
    if (!maker.make) {
        CSingleton<CLogManager>::GetInstance().Log(
            L"No reference node kind for #" + std::wstring(kindName) + L"# yet; the node is not mirrored.", LL_REPORT);
        return;
    }
    Add(maker.make(source, m_syncVisibility, m_syncPriority));
}

void CAddChildVisitor::Visit(CAutoTransformNode* node)
{
    Make(RNK_AUTO_TRANSFORM, node, L"CAutoTransformNode");
}

void CAddChildVisitor::Visit(CAxisLabel* node)
{
    Make(RNK_AXIS_LABEL, node, L"CAxisLabel");
}

void CAddChildVisitor::Visit(CVectorGraphics2D* node)
{
    Make(RNK_VECTOR_GRAPHICS_2D, node, L"CVectorGraphics2D");
}

void CAddChildVisitor::Visit(CLodVisualNode* node)
{
    Make(RNK_LOD_VISUAL, node, L"CLodVisualNode");
}

void CAddChildVisitor::Visit(CVisualNode* node)
{
    Add(new CRefVisualNode(node, m_syncVisibility, m_syncPriority));
}

void CAddChildVisitor::Visit(CGroupNode* node)
{
    Add(new CRefGroupNode(node, m_syncVisibility, m_syncPriority));
}

// Nodes that reach no more specific overload are not mirrored, and m_result stays as it was.
void CAddChildVisitor::Visit(CSceneNode*)
{ }

// ---- CRmvChildVisitor ---------------------------------------------------------------------

CRmvChildVisitor::CRmvChildVisitor(CGroupNode* target, CSceneNode* source)
    : CNodeVisitor(VT_NORMAL, TM_NONE), m_target(target), m_source(source)
{ }

// The child goes only if it mirrors exactly the wanted source. A null source never matches, not
// even a null m_source, and RemoveChild is not called on a mismatch.
void CRmvChildVisitor::RemoveIf(CSceneNode* child, const CSceneNode* source)
{
    m_result = source && source == m_source && m_target->CGroupNode::RemoveChild(child);
}

void CRmvChildVisitor::RemoveIfMade(EnRefNodeKind kind, CSceneNode* child)
{
    const CRefNodeMaker& maker = CAddChildVisitor::GetRefNodeMaker(kind);
    // Without a registered way to find the source, the child counts as no match and stays.
    RemoveIf(child, maker.sourceOf ? maker.sourceOf(child) : nullptr);
}

void CRmvChildVisitor::Visit(CAutoTransformNode* node)
{
    RemoveIfMade(RNK_AUTO_TRANSFORM, node);
}

void CRmvChildVisitor::Visit(CAxisLabel* node)
{
    RemoveIfMade(RNK_AXIS_LABEL, node);
}

void CRmvChildVisitor::Visit(CVectorGraphics2D* node)
{
    RemoveIfMade(RNK_VECTOR_GRAPHICS_2D, node);
}

void CRmvChildVisitor::Visit(CLodVisualNode* node)
{
    RemoveIfMade(RNK_LOD_VISUAL, node);
}

void CRmvChildVisitor::Visit(CRefVisualNode* node)
{
    RemoveIf(node, node->GetSource());
}

// A visual node that is not a reference was not made as a mirror, so it is left in the group.
void CRmvChildVisitor::Visit(CVisualNode*)
{
    m_result = false;
}

void CRmvChildVisitor::Visit(CRefGroupNode* node)
{
    RemoveIf(node, node->GetSource());
}

void CRmvChildVisitor::Visit(CGroupNode*)
{
    m_result = false;
}

void CRmvChildVisitor::Visit(CSceneNode*)
{ }

} // namespace kbe
