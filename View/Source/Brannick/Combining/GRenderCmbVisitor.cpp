#include <Brannick/GRenderCmbVisitor.h>

#include <Brannick/GAutoTransformNode.h>
#include <Brannick/GAxisLabel.h>
#include <Brannick/GBatchNode.h>
#include <Brannick/GLodBatchNode.h>
#include <Brannick/GLodNode.h>
#include <Brannick/GLodVisualNode.h>
#include <Brannick/GRenderCmbGlobalManage.h>
#include <Brannick/GRenderCmbManage.h>
#include <Brannick/GRenderCmbTree.h>
#include <Brannick/GRenderable.h>
#include <Brannick/GVectorGraphics2D.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CSingleton.h>

#include <vector>

namespace kbe {

namespace {

CRenderCmbManage* ManagerOf(const CSceneNode* node)
{
    return CSingleton<CRenderCmbGlobalManage>::GetInstance().FindRenderCmbManage(node->Scene());
}

/// Collects every node below the start that reaches the visual-node visit, hidden ones too.
class CGetVisualNodeVisitor : public CNodeVisitor
{
public:
    CGetVisualNodeVisitor() : CNodeVisitor(TM_CHILDREN) { }
    void Visit(CVisualNode* node) override { nodes.push_back(node); }
    std::vector<CVisualNode*> nodes;
};

} // namespace

CRenderCmbVisitor::CRenderCmbVisitor() : CNodeVisitor(TM_CHILDREN)
{ }

void CRenderCmbVisitor::RequestUnsupported(CSceneNode* node)
{
    if (CRenderCmbManage* manager = ManagerOf(node))
        manager->GetRenderCmbTree()->RequestUnsupportNode(node);
}

void CRenderCmbVisitor::Visit(CGroupNode* group)
{
    if (!group || !group->IsVisible())
        return;
    // A LOD group picks its children by the eye's distance as it is walked, and this walk has
    // no eye: what it found in range here would be drawn at every distance, the rest never.
    if (dynamic_cast<CLodNode*>(group))
        RequestUnsupported(group);
    else
        Traverse(group);
}

void CRenderCmbVisitor::Visit(CVisualNode* node)
{
    CRenderCmbManage* manager = ManagerOf(node);
    if (!manager)
        return;
    if (!node->IsVisible() || node->GetTempNodeType() == CVisualNode::TNT_TEMPORARY ||
        node->HasFlag(SNF_NOT_RENDER_COMBINED)) {
        manager->GetRenderCmbTree()->RequestUnsupportNode(node);
        return;
    }
    for (std::uint32_t i = 0; i < node->GetRenderableCount(); ++i)
        if (CRenderable* renderable = node->GetRenderable(i); renderable && !renderable->GetRenderCmbLinker())
            manager->RequestRenderable(renderable);
}

void CRenderCmbVisitor::Visit(CAutoTransformNode* node)
{
    CGetVisualNodeVisitor collect;
    node->AcceptVisitor(&collect);
    for (CVisualNode* found : collect.nodes)
        RequestUnsupported(found);
}

void CRenderCmbVisitor::Visit(CAxisLabel* node)
{
    RequestUnsupported(node);
}

void CRenderCmbVisitor::Visit(CLodVisualNode* node)
{
    RequestUnsupported(node);
}

void CRenderCmbVisitor::Visit(CLodBatchNode* node)
{
    RequestUnsupported(node);
}

void CRenderCmbVisitor::Visit(CVectorGraphics2D* node)
{
    RequestUnsupported(node);
}

} // namespace kbe
