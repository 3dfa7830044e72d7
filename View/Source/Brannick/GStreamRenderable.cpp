/*
 * Sets all three primitive counts to zero, whatever the renderable holds.
 */
#include <Brannick/GStreamRenderable.h>

namespace kbe {

void CStreamRenderable::GetPrimitiveCount(unsigned int& triangles, unsigned int& lines, unsigned int& points) const
{
    triangles = 0;
    lines = 0;
    points = 0;
}

} // namespace kbe
