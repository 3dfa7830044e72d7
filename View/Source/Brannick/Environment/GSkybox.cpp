#include <Brannick/GSkybox.h>

namespace kbe {

bool CSkybox::LoadImages(const std::wstring* images)
{
    m_name = images[0];
    for (int i = 1; i < 6; ++i)
        m_name += L"?" + images[i];
    return false;
}

} // namespace kbe
