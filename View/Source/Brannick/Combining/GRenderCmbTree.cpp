/*
 * Turns the outcome of combining into a scene subtree. Requests gather in three sets: nodes that
 * cannot be combined, renderables left unpacked, and packages. BuildRenderCmbTree then hangs them
 * under one root, with packages below a node of their own. Emptying the requests leaves the built
 * tree standing, while Clear drops both.
 */
#include <Brannick/GRenderCmbTree.h>

#include <Brannick/GNodeVisitor.h>
#include <Brannick/GRenderCmbPackage.h>
#include <Brannick/GVisualNode.h>

#include <algorithm>

namespace kbe {

// ---- Root node ----------------------------------------------------------------------------------

bool CRenderCmbNode::AddChild(CSceneNode* child)
{
    if (!child)
        return false;
    m_childSet.insert(child);
    return true;
}

bool CRenderCmbNode::RemoveChild(CSceneNode* child)
{
    const auto found = m_childSet.find(child);
    if (!child || found == m_childSet.end())
        return false;
    m_childSet.erase(found);
    return true;
}

void CRenderCmbNode::Clear()
{
    m_childSet.clear();
}

void CRenderCmbNode::Traverse(CNodeVisitor* visitor)
{
    for (const CRefPtr<CSceneNode>& child : m_childSet)
        child->AcceptVisitor(visitor);
}

// Merges the boxes of visible children only. A box whose maximum lies below its minimum on an axis
// is left out: a flat one from 2 to 2 counts, one from 1 to 0 does not. With nothing to merge, the
// result is a default box.
void CRenderCmbNode::ComputeBoundingBox()
{
    CBox3<float> box;
    for (const CRefPtr<CSceneNode>& child : m_childSet) {
        if (!child->IsVisible())
            continue;
        const CBox3<float>& part = child->GetBoundingBox();
        bool valid = true;
        for (int axis = 0; axis < 3; ++axis)
            valid = valid && double(part.Max[axis]) + 1e-12 >= double(part.Min[axis]);
        if (valid)
            box.Merge(part);
    }
    m_box = box;
}

// ---- Tree ---------------------------------------------------------------------------------------

CRenderCmbTree::CRenderCmbTree() : m_root(new CRenderCmbNode)
{ }

CRenderCmbTree::~CRenderCmbTree() = default;

void CRenderCmbTree::UnRequestUnsupportNode(CSceneNode* node)
{
    const auto found = m_unsupportedRequests.find(node);
    if (found != m_unsupportedRequests.end())
        m_unsupportedRequests.erase(found);
}

bool CRenderCmbTree::AddRenderCmbPackage(CRenderCmbPackage* package)
{
    // Made on first use, even when the package turns out to be null. Clear resets it together with
    // the root's children, so the next build attaches a new one.
    if (!m_packageNode) {
        m_packageNode = new CRenderCmbOctTreeSceneNode;
        m_root->AddChild(m_packageNode.get());
    }
    if (!package)
        return false;
    // Placed once: a package requested again while its node is in the tree keeps that node.
    if (CSceneNode* placed = package->GetSceneNode(); placed && placed->GetParent() == m_packageNode.get())
        return true;
    const CRefPtr<CVisualNode> node = new CVisualNode;
    node->AddRenderable(package);
    return m_packageNode->AddChild(node.get());
}

bool CRenderCmbTree::RemoveRenderCmbPackage(CRenderCmbPackage* package)
{
    if (!package || !m_packageNode || !package->GetSceneNode())
        return false;
    return m_packageNode->RemoveChild(package->GetSceneNode());
}

void CRenderCmbTree::AddNodeSet(const CRenderCmbNodeSet& nodes)
{
    for (const CRefPtr<CSceneNode>& node : nodes)
        m_root->AddChild(node.get());
}

// Several renderables can share a node; the root's child set holds it once. AddChild refuses a
// null node, so a renderable without one is skipped.
void CRenderCmbTree::AddRenderableSet(const std::set<CRenderable*>& renderables)
{
    for (CRenderable* renderable : renderables)
        m_root->AddChild(renderable->GetSceneNode());
}

void CRenderCmbTree::BuildRenderCmbTree()
{
    AddNodeSet(m_unsupportedRequests);
    AddRenderableSet(m_unpackRequests);
    // The loop runs over a copy, so a change to the request set while packages are placed cannot
    // invalidate it.
    const std::set<CRenderCmbPackage*> packages = m_packageRequests;
    for (CRenderCmbPackage* package : packages) {
        // A package that is not drawn packed is replaced by the nodes of its members.
        if (package->IsUnPackRendering()) {
            std::set<CRenderable*> members;
            package->GetRenderCmbSet(members);
            AddRenderableSet(members);
        } else {
            AddRenderCmbPackage(package);
        }
    }
}

void CRenderCmbTree::EmptyContainer()
{
    m_unsupportedRequests.clear();
    m_unpackRequests.clear();
    m_packageRequests.clear();
}

// Only addresses are compared, so the renderable is not read while it is being destroyed.
void CRenderCmbTree::ForgetRenderable(CRenderable* renderable)
{
    m_unpackRequests.erase(renderable);
    // Called from the renderable's destructor, where its kind is no longer known.
    const auto package = std::find_if(m_packageRequests.begin(), m_packageRequests.end(),
                                      [renderable](CRenderCmbPackage* held) { return held == renderable; });
    if (package != m_packageRequests.end())
        m_packageRequests.erase(package);
}

void CRenderCmbTree::Clear()
{
    EmptyContainer();
    m_root->Clear();
    m_packageNode.reset();
}

} // namespace kbe
