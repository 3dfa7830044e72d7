/*
 * Creates a device through the factory of the selected render system, giving null when none is
 * selected. Presenting runs the backend's own step first and then swaps the context's buffers, if
 * there is a context.
 */
#include <Brannick/GGraphicsDevice.h>

#include "Brannick/GDeviceStateCache.h"

#include <Brannick/GRenderContext.h>
#include <Brannick/GRenderSystemManager.h>

namespace kbe {

CGraphicsDevice* CGraphicsDevice::CreateGraphicsDevice(void* window)
{
    CRenderSystemFactory* factory = CRenderSystemManager::GetSelectedFactory();
    return factory ? factory->CreateGraphicsDevice(window) : nullptr;
}

CGraphicsDevice::CGraphicsDevice() : m_cache(std::make_unique<CDeviceStateCache>())
{ }

CGraphicsDevice::~CGraphicsDevice() = default;

void CGraphicsDevice::Present(bool flag)
{
    PresentImpl(flag);
    if (m_pContext)
        m_pContext->SwapBuffers();
}

} // namespace kbe
