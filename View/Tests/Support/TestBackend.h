#pragma once

// The recording render-system backend: implements the backend contract without a GPU and
// logs every call that reaches it, so tests can assert what the engine asked for.

#include "Support/CallLog.h"
#include "Support/TestDeviceStates.h"
#include "Support/TestRenderTargets.h"
#include "Support/TestTextures.h"
#include "Support/TestVertexData.h"

#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GInstancePackageManager.h>
#include <Brannick/GRenderContext.h>
#include <Brannick/GRenderEngineCapabilities.h>
#include <Brannick/GRenderSource.h>
#include <Brannick/GRenderSystemManager.h>
#include <Brannick/GShaderProgramManager.h>
#include <Brannick/GVertexBufferBinding.h>

#include <map>
#include <memory>
#include <vector>

namespace kbe::test {

class CTestHardwareBufferManager;

class CTestGraphicsContext : public CGraphicsContext
{
public:
    CTestGraphicsContext(void* window, CCallLog& log) : CGraphicsContext(window, false), m_log(log) { }
    ~CTestGraphicsContext() override = default;

    void MakeCurrent() override { m_log.Add("MakeCurrent()"); }
    void SwapBuffers() override { m_log.Add("SwapBuffers()"); }

private:
    CCallLog& m_log;
};

/// Its capabilities record starts as a modest programmable GPU; tests change it freely.
class CTestResourceContext : public CResourceContext
{
public:
    CTestResourceContext();
    void MakeCurrent() override { }
    CRenderEngineCapabilities& Capabilities() { return *m_capabilities; }
};

/// Caches its states from the capabilities of the selected render system, as a backend must.
class CTestGraphicsDevice : public CTestStateRecordingDevice
{
public:
    CTestGraphicsDevice(void* window, CCallLog& log);
    ~CTestGraphicsDevice() override;

    void ClearFrameBuffer(unsigned int buffers, const CColor* colour, float depth, unsigned short stencil) override;
    void BlitFrameBuffer(unsigned int buffers, bool linearFilter, unsigned int sourceWidth, unsigned int sourceHeight,
                         unsigned int targetWidth, unsigned int targetHeight) override;
    /// Logs the operation, then counts it in the base statistics.
    void DrawRenderOperation(const CRenderOperation& operation) override;
    /// Logs the flag and copies the matrix.
    void ConvertProjectionMatrix(const CMatrix4f& in, CMatrix4f& out, bool forGpuProgram) override;

    CCallLog& Log() { return m_log; }

    // Occlusion queries answer as scripted: ids count up from 1; a query without a script is
    // done and visible; a query drawn again keeps its script.
    /// What a query answers: whether it is done (after how many polls) and occluded.
    struct QueryScript
    {
        bool occluded = false;
        /// The poll that first answers done; 0 for never.
        int doneAtPoll = 1;
    };
    unsigned int GenQueryID() override;
    /// The answer of the query from now on (the poll count starts again).
    void ScriptQuery(unsigned int queryId, bool occluded, int doneAtPoll = 1);
    bool isQueryDone(unsigned int queryId) override;
    bool isQueryOcclued(unsigned int queryId) override;
    /// Logs the counts and keeps the ids and vertices of the boxes drawn.
    void DrawOccluedItem(float* vertices, unsigned int* queryIds, int verticesPerItem, int itemCount) override;
    /// The ids drawn by the last DrawOccluedItem, and their vertices.
    const std::vector<unsigned int>& DrawnQueries() const { return m_drawnQueries; }
    const std::vector<float>& DrawnQueryVertices() const { return m_drawnQueryVertices; }
    int QueryPolls(unsigned int queryId) const;

protected:
    void PresentImpl(bool flag) override;

private:
    CCallLog& m_log;
    unsigned int m_nextQuery = 0;
    std::map<unsigned int, QueryScript> m_queryScripts;
    std::map<unsigned int, int> m_queryPolls;
    std::vector<unsigned int> m_drawnQueries;
    std::vector<float> m_drawnQueryVertices;
    std::unique_ptr<CTestGraphicsContext> m_context;
};

class CTestRenderSystemFactory : public CRenderSystemFactory
{
public:
    /// deletions, when given, counts how often a factory is destroyed.
    explicit CTestRenderSystemFactory(int* deletions = nullptr);
    ~CTestRenderSystemFactory() override;

    CGraphicsDevice* CreateGraphicsDevice(void* window) override;
    /// Made at the first call, once the factory is registered, so that it reads this
    /// factory's capabilities and the chunk pool of the time.
    CHardwareBufferManager* GetHardwareBufferManager() override;
    /// Made on first request: register every factory it should take implementations from
    /// before (see TestShaders.h).
    CShaderProgramManager* GetShaderProgramManager() override;
    CShaderProgramManagerImpler* CreateShaderProgramManagerImpler() override;
    CTextureManager* GetTextureManager() override { return &m_textureManager; }
    CRenderTargetManager* GetRenderTargetManager() override { return &m_targetManager; }
    CVertexDeclarationMananger* GetVertexDeclarationManager() override { return &m_declarationManager; }
    CResourceContext* GetResourceContext() override { return &m_resourceContext; }
    CRenderSourceManager* GetRenderSourceManager() override { return &m_renderSourceManager; }
    CInstancePackageManager* GetInstancePackageManager() override { return &m_instancePackageManager; }
    CVertexBufferBindingMananger* GetVertexBufferBindingManager() override { return &m_bindingManager; }

    CCallLog& Log() { return m_log; }
    CTestResourceContext& ResourceContext() { return m_resourceContext; }
    CTestTextureManager& TextureManager() { return m_textureManager; }
    CTestRenderTargetManager& TargetManager() { return m_targetManager; }
    CTestVertexDeclarationManager& DeclarationManager() { return m_declarationManager; }
    /// What reached the recording shaders, programs and their makers.
    CCallLog& ShaderLog() { return *m_shaderLog; }
    CTestHardwareBufferManager& BufferManager();

private:
    int* m_deletions;
    CCallLog m_log;
    CTestResourceContext m_resourceContext;
    CTestTextureManager m_textureManager{m_log};
    // After the texture manager: the targets take their textures out of it when they go.
    CTestRenderTargetManager m_targetManager{m_log};
    std::shared_ptr<CCallLog> m_shaderLog = std::make_shared<CCallLog>();
    std::unique_ptr<CShaderProgramManager> m_shaderProgramManager;
    std::unique_ptr<CTestHardwareBufferManager> m_bufferManager;
    CTestVertexDeclarationManager m_declarationManager{m_log};
    // After the buffer manager: the bindings release their buffers before it goes.
    CVertexBufferBindingMananger m_bindingManager;
    // Last: its sources let go of their bindings and buffers while the managers still count them.
    CRenderSourceManager m_renderSourceManager;
    // Destroyed first: its packages hold sources, bindings and buffers.
    CInstancePackageManager m_instancePackageManager;
};

/// Registers a fresh recording backend under an id and selects it for its lifetime; the
/// registry is created when missing and destroyed afterwards, and render system 1 is
/// selected again.
class CTestBackend
{
public:
    explicit CTestBackend(CRenderConfigManager::RenderSystem id = CRenderConfigManager::RS_OPENGL);
    ~CTestBackend();
    CTestBackend(const CTestBackend&) = delete;
    CTestBackend& operator=(const CTestBackend&) = delete;

    CTestRenderSystemFactory& Factory() { return *m_factory; }
    CCallLog& Log() { return m_factory->Log(); }
    CRenderEngineCapabilities& Capabilities() { return m_factory->ResourceContext().Capabilities(); }
    CTestHardwareBufferManager& BufferManager() { return m_factory->BufferManager(); }

private:
    CTestRenderSystemFactory* m_factory; // owned by the registry
};

} // namespace kbe::test
