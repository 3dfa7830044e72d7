#include <Brannick/GRenderable.h>

#include <Brannick/GLargeCoordsGlobalManager.h>

namespace kbe {

CRenderable::CRenderable() = default;

CRenderable::~CRenderable()
{
    CSingleton<CLargeCoordsGlobalManager>::GetInstance().RemoveNodeOrRend(this);
}

} // namespace kbe
