#pragma once

#include <BrannickGL/BrannickGLExport.h>

#include <Brannick/GRenderSystemManager.h>

#include <memory>

namespace kbe {

class CGLHardwareBufferManager;
class CGLRenderTargetManager;
class CGLResourceContext;
class CGLTextureManager;

/// The OpenGL render system. The host creates one and hands it to
/// CRenderSystemManager::Register (usually as render system 1), which then owns it.
/// Construction opens the process's EGL display and the resource context, whose objects
/// every device's context shares, and fills the capabilities record; host thread only.
/// The managers it answers make their buffers, textures, shaders and programs in the
/// resource context's share group.
class BRANNICKGL_API CGLRenderSystemFactory : public CRenderSystemFactory
{
public:
    /// Throws CErrorException naming what is missing when EGL's surfaceless platform or an
    /// OpenGL 4.5 compatibility-profile context is not available.
    CGLRenderSystemFactory();
    ~CGLRenderSystemFactory() override;

    /// A new device drawing into the off-screen window the pointer describes (a
    /// CGLWindowDesc*). Throws CErrorException for a null window or a size of 0 or beyond
    /// the driver's maximum render-buffer size.
    CGraphicsDevice* CreateGraphicsDevice(void* window) override;
    /// Made at the first call, once the factory is registered and selected, since it reads
    /// the dedicated memory of the selected render system and the chunk pool of the time.
    CHardwareBufferManager* GetHardwareBufferManager() override;
    /// Made at the first call: it takes its implementers from the factories registered as
    /// render systems 1, 2 and 4 at that moment.
    CShaderProgramManager* GetShaderProgramManager() override;
    /// A new maker of GLSL stages and programs (shader language 1) on every call; the
    /// caller owns it.
    CShaderProgramManagerImpler* CreateShaderProgramManagerImpler() override;
    CTextureManager* GetTextureManager() override;
    /// Made at the first call. Its targets' textures come from the factory's texture
    /// manager.
    CRenderTargetManager* GetRenderTargetManager() override;
    /// The engine's own declarations: the device reads their elements at every draw.
    CVertexDeclarationMananger* GetVertexDeclarationManager() override;
    CResourceContext* GetResourceContext() override;
    CRenderSourceManager* GetRenderSourceManager() override { return m_renderSourceManager.get(); }
    CInstancePackageManager* GetInstancePackageManager() override { return m_instancePackageManager.get(); }
    CVertexBufferBindingMananger* GetVertexBufferBindingManager() override;

private:
    // Declared first, destroyed last: what the managers hold releases its objects in it.
    std::unique_ptr<CGLResourceContext> m_resourceContext;
    std::unique_ptr<CGLTextureManager> m_textureManager;
    std::unique_ptr<CGLHardwareBufferManager> m_bufferManager;
    std::unique_ptr<CShaderProgramManager> m_shaderProgramManager;
    std::unique_ptr<CVertexDeclarationMananger> m_declarationManager;
    // After the buffer manager: the bindings let go of their buffers while it still counts them.
    std::unique_ptr<CVertexBufferBindingMananger> m_bindingManager;
    // Destroyed first: its targets take their textures out of the texture manager.
    std::unique_ptr<CGLRenderTargetManager> m_targetManager;
    // Destroyed before the buffer and binding managers: its sources let go of their buffers.
    std::unique_ptr<CRenderSourceManager> m_renderSourceManager;
    // Destroyed before everything else: its packages hold sources, bindings and buffers.
    std::unique_ptr<CInstancePackageManager> m_instancePackageManager;
};

} // namespace kbe
