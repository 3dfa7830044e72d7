#include <Brannick/GGraphicsDevice.h>

#include "Core/GDeviceStateCache.h"

#include <Brannick/GRenderContext.h>
#include <Brannick/GRenderSystemManager.h>

namespace kbe {

CGraphicsDevice* CGraphicsDevice::CreateGraphicsDevice(void* window)
{
    CRenderSystemFactory* factory = CRenderSystemManager::GetSelectedFactory();
    return factory ? factory->CreateGraphicsDevice(window) : nullptr;
}

CGraphicsDevice::CGraphicsDevice() : m_cache(std::make_unique<CDeviceStateCache>())
{
    // Every draw under a transform pushes the world matrix: the stacks grow once, not per draw.
    constexpr std::size_t c_stackDepth = 8;
    m_projectionStack.reserve(c_stackDepth);
    m_viewStack.reserve(c_stackDepth);
    m_worldStack.reserve(c_stackDepth);
}

CGraphicsDevice::~CGraphicsDevice() = default;

void CGraphicsDevice::Present(bool flag)
{
    PresentImpl(flag);
    if (m_pContext)
        m_pContext->SwapBuffers();
}

} // namespace kbe
