/*
 * Double dispatch for two node types, each handing itself to its visitor overload.
 */
#include <Brannick/GVectorGraphics2D.h>

#include <Brannick/GNodeVisitor.h>

namespace kbe {

void CVectorGraphics2D::AcceptVisitor(CNodeVisitor* visitor)
{
    visitor->Visit(this);
}

void CVectorText2D::AcceptVisitor(CNodeVisitor* visitor)
{
    visitor->Visit(this);
}

} // namespace kbe
