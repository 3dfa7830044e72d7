/*
 * Fetches the buffer manager of the selected render system. A missing factory and a missing
 * manager both end in the same exception, so callers get a reference and need no null check of
 * their own.
 */
#include <Brannick/GHardwareBufferManager.h>

#include <Brannick/GRenderSystemManager.h>

#include <Orvell/CErrorException.h>

namespace kbe {

CHardwareBufferManager& CHardwareBufferManager::GetInstance()
{
    CRenderSystemFactory* factory = CRenderSystemManager::GetSelectedFactory();
    CHardwareBufferManager* manager = factory ? factory->GetHardwareBufferManager() : nullptr;
    if (!manager)
        KBE_THROW(L"No hardware-buffer manager: no render-system backend is registered for the selected render system.");
    return *manager;
}

CHardwareBufferManager::CHardwareBufferManager() = default;

CHardwareBufferManager::~CHardwareBufferManager() = default;

} // namespace kbe
