/*
 * Supplies the default handling for a walk over the scene graph. Most typed Visit overloads pass
 * the node on as a broader type until the CSceneNode overload calls Traverse, which moves on by
 * the traversal mode. An override therefore also catches the narrower types that forward to it: a
 * CText3DNode arrives as a CVisualNode, then as a CSceneNode. Octree cells leave this chain, since
 * they hand the visitor to their stored nodes first.
 */
#include <Brannick/GNodeVisitor.h>

#include <Brannick/GAutoTransformNode.h>
#include <Brannick/GAxisLabel.h>
#include <Brannick/GBatchNode.h>
#include <Brannick/GLodBatchNode.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GLodVisualNode.h>
#include <Brannick/GOcttree.h>
#include <Brannick/GRefNode.h>
#include <Brannick/GText3DNode.h>
#include <Brannick/GVectorGraphics2D.h>
#include <Brannick/GVectorText2D.h>
#include <Brannick/GVisualNode.h>

#include <vector>

namespace kbe {

CNodeVisitor::CNodeVisitor(EnTraversalMode mode) : CNodeVisitor(VT_NORMAL, mode)
{ }

CNodeVisitor::CNodeVisitor(EnVisitorType type, EnTraversalMode mode) : m_visitorType(type), m_traversalMode(mode)
{ }

CNodeVisitor::~CNodeVisitor() = default;

void CNodeVisitor::Reset()
{ }

CVec3<float> CNodeVisitor::GetEyePoint()
{
    return {};
}

CVec3<float> CNodeVisitor::GetViewPoint()
{
    return GetEyePoint();
}

float CNodeVisitor::GetDistanceToEyePoint(const CVec3<float>&, bool)
{
    return 0.0f;
}

float CNodeVisitor::GetDistanceToViewPoint(const CVec3<float>&, bool)
{
    return 0.0f;
}

const CMatrix4<float>& CNodeVisitor::GetViewProjectionMatrix()
{
    // Static because the caller gets a reference, which must outlive this call.
    static const CMatrix4<float> identity;
    return identity;
}

float CNodeVisitor::GetViewportHeight()
{
    return 1.0f;
}

void CNodeVisitor::Visit(CText3DNode* node)
{
    // The cast picks the broader overload; without it this call would choose itself and recurse
    // without end.
    Visit(static_cast<CVisualNode*>(node));
}

void CNodeVisitor::Visit(CVectorText2D* node)
{
    Visit(static_cast<CVectorGraphics2D*>(node));
}

void CNodeVisitor::Visit(CAutoTransformNode* node)
{
    Visit(static_cast<CGroupNode*>(node));
}

void CNodeVisitor::Visit(COcttreeNode* cell)
{
    if (!cell)
        return;
    // A visit may re-file nodes of this very cell (a changed box leaves and re-enters the
    // octree), so the walk goes over the nodes as they were when it reached the cell.
    const COcttreeNode::NodeList stored = cell->GetDataList();
    // The copied references also keep a node alive if its visit takes it out of the cell.
    for (const CRefPtr<CSceneNode>& node : stored)
        node->AcceptVisitor(this);
    // The mode governs only this step: under TM_NONE the stored nodes are still visited, but the
    // octants are not.
    Traverse(cell);
}

void CNodeVisitor::Visit(COcttreeSceneNode* node)
{
    // The walk still enters the octree, because COcttreeSceneNode's own Traverse goes to the root
    // cell instead of the child list.
    Visit(static_cast<CGroupNode*>(node));
}

void CNodeVisitor::Visit(CAxisLabel* node)
{
    Visit(static_cast<CVisualNode*>(node));
}

void CNodeVisitor::Visit(CVectorGraphics2D* node)
{
    Visit(static_cast<CVisualNode*>(node));
}

void CNodeVisitor::Visit(CRefLodVisualNode* node)
{
    Visit(static_cast<CLodVisualNode*>(node));
}

void CNodeVisitor::Visit(CLodVisualNode* node)
{
    Visit(static_cast<CVisualNode*>(node));
}

void CNodeVisitor::Visit(CLodBatchNode* node)
{
    Visit(static_cast<CVisualNode*>(node));
}

void CNodeVisitor::Visit(CBatchNode* node)
{
    Visit(static_cast<CVisualNode*>(node));
}

void CNodeVisitor::Visit(CRefVisualNode* node)
{
    Visit(static_cast<CVisualNode*>(node));
}

void CNodeVisitor::Visit(CVisualNode* node)
{
    Visit(static_cast<CSceneNode*>(node));
}

void CNodeVisitor::Visit(CRefGroupNode* node)
{
    Visit(static_cast<CGroupNode*>(node));
}

void CNodeVisitor::Visit(CGroupNode* node)
{
    Visit(static_cast<CSceneNode*>(node));
}

void CNodeVisitor::Visit(CSceneNode* node)
{
    Traverse(node);
}

void CNodeVisitor::Traverse(CSceneNode* node)
{
    switch (m_traversalMode) {
    case TM_NONE:
        // Returns before the node is touched; the other modes need a non-null node.
        return;
    case TM_PARENTS:
        node->Ascend(this);
        return;
    case TM_CHILDREN:
        break;
    }
    node->Traverse(this);
}

} // namespace kbe
