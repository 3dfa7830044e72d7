#include <Brannick/GSkyImposter.h>

namespace kbe {

void CSkyImposter::SetBackgroundColors(const CColor& bottomLeft, const CColor& bottomRight, const CColor& topRight,
                                       const CColor& topLeft)
{
    m_colors[0] = topLeft;
    m_colors[1] = bottomLeft;
    m_colors[2] = topRight;
    m_colors[3] = bottomRight;
}

void CSkyImposter::GetBackgroundColors(CColor& bottomLeft, CColor& bottomRight, CColor& topRight, CColor& topLeft) const
{
    topLeft = m_colors[0];
    bottomLeft = m_colors[1];
    topRight = m_colors[2];
    bottomRight = m_colors[3];
}

} // namespace kbe
