/*
 * Both batch node classes hand themselves to the visitor under their own type.
 */
#include <Brannick/GBatchNode.h>

#include <Brannick/GNodeVisitor.h>

namespace kbe {

void CBatchNode::AcceptVisitor(CNodeVisitor* visitor)
{
    visitor->Visit(this);
}

void CLodBatchNode::AcceptVisitor(CNodeVisitor* visitor)
{
    visitor->Visit(this);
}

} // namespace kbe
