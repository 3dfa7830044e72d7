#pragma once

#include <BrannickGL/BrannickGLExport.h>

#include <Brannick/GRenderSystemManager.h>

#include <memory>

namespace kbe {

class CGLResourceContext;

/// The OpenGL render system. The host creates one and hands it to
/// CRenderSystemManager::Register (usually as render system 1), which then owns it.
/// Construction opens the process's EGL display and the resource context, whose objects
/// every device's context shares, and fills the capabilities record; host thread only.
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
    CHardwareBufferManager* GetHardwareBufferManager() override { return nullptr; }
    CShaderProgramManager* GetShaderProgramManager() override { return nullptr; }
    CShaderProgramManagerImpler* CreateShaderProgramManagerImpler() override { return nullptr; }
    CTextureManager* GetTextureManager() override { return nullptr; }
    CRenderTargetManager* GetRenderTargetManager() override { return nullptr; }
    CVertexDeclarationMananger* GetVertexDeclarationManager() override { return nullptr; }
    CResourceContext* GetResourceContext() override;
    CRenderSourceManager* GetRenderSourceManager() override { return nullptr; }
    CInstancePackageManager* GetInstancePackageManager() override { return nullptr; }
    CVertexBufferBindingMananger* GetVertexBufferBindingManager() override { return nullptr; }

private:
    std::unique_ptr<CGLResourceContext> m_resourceContext;
};

} // namespace kbe
