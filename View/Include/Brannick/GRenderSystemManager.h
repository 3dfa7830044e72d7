#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GRenderConfigManager.h>

#include <map>
#include <memory>

namespace kbe {

class CGraphicsDevice;
class CHardwareBufferManager;
class CShaderProgramManager;
class CShaderProgramManagerImpler;
class CTextureManager;
class CRenderTargetManager;
class CVertexDeclarationMananger;
class CResourceContext;
class CRenderSourceManager;
class CInstancePackageManager;
class CVertexBufferBindingMananger;

/// What a render-system backend gives the engine. The getters are asked on every use and
/// must answer the same object each time; the backend owns what they answer.
class BRANNICK_API CRenderSystemFactory
{
public:
    CRenderSystemFactory() = default;
    CRenderSystemFactory(const CRenderSystemFactory&) = delete;
    CRenderSystemFactory& operator=(const CRenderSystemFactory&) = delete;
    virtual ~CRenderSystemFactory() = default;

    /// A new device over the window, or null; the caller owns it.
    virtual CGraphicsDevice* CreateGraphicsDevice(void* window) = 0;
    /// Never null.
    virtual CHardwareBufferManager* GetHardwareBufferManager() = 0;
    virtual CShaderProgramManager* GetShaderProgramManager() = 0;
    /// A new object on every call; the caller owns it.
    virtual CShaderProgramManagerImpler* CreateShaderProgramManagerImpler() = 0;
    virtual CTextureManager* GetTextureManager() = 0;
    virtual CRenderTargetManager* GetRenderTargetManager() = 0;
    virtual CVertexDeclarationMananger* GetVertexDeclarationManager() = 0;
    /// With its capabilities record filled.
    virtual CResourceContext* GetResourceContext() = 0;
    virtual CRenderSourceManager* GetRenderSourceManager() = 0;
    virtual CInstancePackageManager* GetInstancePackageManager() = 0;
    virtual CVertexBufferBindingMananger* GetVertexBufferBindingManager() = 0;

protected:
    /// Room for the backend's own objects; the engine never reads them.
    void* m_reserved[9] = {};
};

/// The registry of render-system backends by id. It owns every factory it holds. Created
/// and destroyed explicitly by the host, on the host's thread; it has no lock.
class BRANNICK_API CRenderSystemManager
{
public:
    using RenderSystem = CRenderConfigManager::RenderSystem;

    /// Creates the registry when none exists.
    static void CreateInstance();
    /// Destroys the registry, deleting every factory still registered, after the engine's
    /// registries of backend objects (the marker textures) have let go of them.
    static void DestroyInstance();
    /// The registry, or null.
    static CRenderSystemManager* GetInstance() { return ms_pRenderSystemManager; }

    /// Takes ownership and answers true, or answers false and changes nothing when the id
    /// is taken (the caller then still owns the factory).
    bool Register(RenderSystem id, CRenderSystemFactory* factory);
    /// Deletes the id's factory; false (and a line on standard output) when none is there.
    bool UnRegister(RenderSystem id);
    /// The id's factory; null (and a line on standard output) when the id is not registered.
    CRenderSystemFactory* GetRenderSystemFactory(RenderSystem id) const;
    /// The id's factory, or null without a word: for callers that only ask whether a render
    /// system is there, so that the missing-device line stays for a real attempt to use one.
    CRenderSystemFactory* FindRenderSystemFactory(RenderSystem id) const;
    /// The factory of the render system CRenderConfigManager has selected.
    CRenderSystemFactory* GetAutoRenderSystemFactory() const;

    /// The selected render system's factory; null without a registry or factory. The
    /// lookup every backend object goes through.
    static CRenderSystemFactory* GetSelectedFactory();

    CRenderSystemManager(const CRenderSystemManager&) = delete;
    CRenderSystemManager& operator=(const CRenderSystemManager&) = delete;

protected:
    CRenderSystemManager() = default;
    ~CRenderSystemManager();

    static CRenderSystemManager* ms_pRenderSystemManager;

private:
    std::map<RenderSystem, std::unique_ptr<CRenderSystemFactory>> m_factories;
};

} // namespace kbe
