/*
 * Each node passes itself to the visitor, so its own type selects the Visit overload.
 */
#include <Brannick/GRefNode.h>

#include <Brannick/GNodeVisitor.h>

namespace kbe {

void CRefVisualNode::AcceptVisitor(CNodeVisitor* visitor)
{
    visitor->Visit(this);
}

void CRefGroupNode::AcceptVisitor(CNodeVisitor* visitor)
{
    visitor->Visit(this);
}

} // namespace kbe
