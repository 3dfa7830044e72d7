/*
 * Hands the axis label to the visitor under its own type.
 */
#include <Brannick/GAxisLabel.h>

#include <Brannick/GNodeVisitor.h>

namespace kbe {

void CAxisLabel::AcceptVisitor(CNodeVisitor* visitor)
{
    visitor->Visit(this);
}

} // namespace kbe
