#include <Brannick/GGraphicsDevice.h>

#include <Brannick/GRenderContext.h>
#include <Brannick/GRenderSystemManager.h>

namespace kbe {

CGraphicsDevice* CGraphicsDevice::CreateGraphicsDevice(void* window)
{
    CRenderSystemFactory* factory = CRenderSystemManager::GetSelectedFactory();
    return factory ? factory->CreateGraphicsDevice(window) : nullptr;
}

CGraphicsDevice::CGraphicsDevice()
{
    // Every draw under a transform pushes the world matrix: the stacks grow once, not per draw.
    constexpr std::size_t kStackDepth = 8;
    m_projectionStack.reserve(kStackDepth);
    m_viewStack.reserve(kStackDepth);
    m_worldStack.reserve(kStackDepth);
}

CGraphicsDevice::~CGraphicsDevice() = default;

void CGraphicsDevice::Present(bool flag)
{
    PresentImpl(flag);
    if (m_pContext)
        m_pContext->SwapBuffers();
}

} // namespace kbe
