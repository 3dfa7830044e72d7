/*
 * Double dispatch: the visitor's overload for this node type is called.
 */
#include <Brannick/GText3DNode.h>

#include <Brannick/GNodeVisitor.h>

namespace kbe {

void CText3DNode::AcceptVisitor(CNodeVisitor* visitor)
{
    visitor->Visit(this);
}

} // namespace kbe
