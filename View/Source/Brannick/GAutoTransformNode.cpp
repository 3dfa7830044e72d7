/*
 * Hands the node to any visitor, switching level of detail off during a cull visit and restoring
 * the earlier setting afterwards.
 */
#include <Brannick/GAutoTransformNode.h>

#include <Brannick/GCullVisitor.h>

namespace kbe {

void CAutoTransformNode::AcceptVisitor(CNodeVisitor* visitor)
{
    if (visitor->GetVisitorType() != CNodeVisitor::VT_CULL) {
        visitor->Visit(this);
        return;
    }
    auto* cull = static_cast<CCullVisitor*>(visitor);
    const bool lod = cull->IsLODEnable();
    cull->SetLODEnable(false);
    visitor->Visit(this);
    cull->SetLODEnable(lod);
}

} // namespace kbe
