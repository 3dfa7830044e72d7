#include <Brannick/GLodVisualNode.h>

#include <Brannick/GNodeVisitor.h>

namespace kbe {

void CLodVisualNode::AcceptVisitor(CNodeVisitor* visitor)
{
    visitor->Visit(this);
}

void CRefLodVisualNode::AcceptVisitor(CNodeVisitor* visitor)
{
    visitor->Visit(this);
}

} // namespace kbe
