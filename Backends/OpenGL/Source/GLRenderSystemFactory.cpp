/*
 * Builds the OpenGL render system around one resource context and hands out its managers and
 * devices. The resource context, the texture manager and the engine's plain managers exist from
 * construction on, while the buffer, shader program and render target managers are made at their
 * first request and kept. The OpenGL managers receive the same resource context, so what they
 * create can be shared with the devices' contexts.
 */
#include <BrannickGL/GLRenderSystemFactory.h>

#include "GLGraphicsDevice.h"
#include "GLHardwareBufferManager.h"
#include "GLRenderTargetManager.h"
#include "GLResourceContext.h"
#include "GLShaderProgramManager.h"
#include "GLTexture.h"

#include <Brannick/GInstancePackageManager.h>
#include <Brannick/GRenderEngineCapabilities.h>
#include <Brannick/GRenderSource.h>
#include <Brannick/GShaderProgramManager.h>
#include <Brannick/GVertexBufferBinding.h>
#include <Brannick/GVertexDeclaration.h>

#include <Orvell/CErrorException.h>

#include <algorithm>

namespace kbe {

// The texture manager's initializer reads m_resourceContext. Members are initialised in the order
// of their declaration, so the resource context must stay declared ahead of it.
CGLRenderSystemFactory::CGLRenderSystemFactory()
    : m_resourceContext(std::make_unique<CGLResourceContext>(CGLDisplay::Acquire())),
      m_textureManager(std::make_unique<CGLTextureManager>(m_resourceContext->Context())),
      m_declarationManager(std::make_unique<CVertexDeclarationMananger>()),
      m_bindingManager(std::make_unique<CVertexBufferBindingMananger>()),
      m_renderSourceManager(std::make_unique<CRenderSourceManager>()),
      m_instancePackageManager(std::make_unique<CInstancePackageManager>())
{ }

CGLRenderSystemFactory::~CGLRenderSystemFactory() = default;

CGraphicsDevice* CGLRenderSystemFactory::CreateGraphicsDevice(void* window)
{
    if (!window)
        KBE_THROW(L"CGLRenderSystemFactory::CreateGraphicsDevice: the window is null; pass a CGLWindowDesc.");
    // The untyped pointer is taken as a CGLWindowDesc without a check; the caller must pass
    // exactly that type.
    const CGLWindowDesc& desc = *static_cast<const CGLWindowDesc*>(window);
    const CRenderEngineCapabilities& capabilities = *m_resourceContext->GetRenderCapabilities();
    const unsigned int maxSize = capabilities.GetMaxRenderBufferSize();
    if (desc.width == 0 || desc.height == 0 || desc.width > maxSize || desc.height > maxSize)
        KBE_THROW(L"CGLRenderSystemFactory::CreateGraphicsDevice: the window size " + std::to_wstring(desc.width) +
                  L" x " + std::to_wstring(desc.height) + L" is not between 1 and " + std::to_wstring(maxSize) +
                  L" on each side.");
    // A request above the limit is lowered instead of refused: 16 samples with a maximum of 8 give
    // 8.
    const unsigned int samples = std::min<unsigned int>(desc.samples, capabilities.GetNumMaxSamples());
    // The factory keeps no pointer to the device.
    return new CGLGraphicsDevice(window, desc, samples, *m_resourceContext->Context());
}

CHardwareBufferManager* CGLRenderSystemFactory::GetHardwareBufferManager()
{
    // Later calls return the same manager, so the memory records gather in one place.
    if (!m_bufferManager)
        m_bufferManager = std::make_unique<CGLHardwareBufferManager>(m_resourceContext->Context());
    return m_bufferManager.get();
}

CShaderProgramManager* CGLRenderSystemFactory::GetShaderProgramManager()
{
    if (!m_shaderProgramManager)
        m_shaderProgramManager = std::make_unique<CShaderProgramManager>();
    return m_shaderProgramManager.get();
}

// Unlike the getters, each call makes a new object and the factory does not keep it.
CShaderProgramManagerImpler* CGLRenderSystemFactory::CreateShaderProgramManagerImpler()
{
    return new CGLShaderProgramManagerImpler(m_resourceContext->Context());
}

CRenderTargetManager* CGLRenderSystemFactory::GetRenderTargetManager()
{
    // The manager works with the factory's own texture manager and gets the sample limit of the
    // resource context, which caps the samples of its targets.
    if (!m_targetManager)
        m_targetManager = std::make_unique<CGLRenderTargetManager>(
            m_resourceContext->Context(), *m_textureManager,
            GLsizei(m_resourceContext->GetRenderCapabilities()->GetNumMaxSamples()));
    return m_targetManager.get();
}

CTextureManager* CGLRenderSystemFactory::GetTextureManager()
{
    return m_textureManager.get();
}

CVertexDeclarationMananger* CGLRenderSystemFactory::GetVertexDeclarationManager()
{
    return m_declarationManager.get();
}

CVertexBufferBindingMananger* CGLRenderSystemFactory::GetVertexBufferBindingManager()
{
    return m_bindingManager.get();
}

CResourceContext* CGLRenderSystemFactory::GetResourceContext()
{
    return m_resourceContext.get();
}

} // namespace kbe
