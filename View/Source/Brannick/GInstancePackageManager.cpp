/*
 * Returns the instance package manager of the selected render system's factory, or null when no
 * factory is selected.
 */
#include <Brannick/GInstancePackageManager.h>

#include <Brannick/GRenderSystemManager.h>

namespace kbe {

CInstancePackageManager* CInstancePackageManager::GetInstance()
{
    CRenderSystemFactory* factory = CRenderSystemManager::GetSelectedFactory();
    return factory ? factory->GetInstancePackageManager() : nullptr;
}

} // namespace kbe
