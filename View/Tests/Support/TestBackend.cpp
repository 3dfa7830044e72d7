/*
 * Stands in for a graphics backend without a GPU and records what the engine asks of it.
 * CTestBackend registers a factory and selects it; the factory makes devices and one buffer
 * manager, handing both the same call log so that their entries form one sequence. The devices
 * answer occlusion queries from scripts set by the test. Destruction empties the shared managers
 * before the render system manager goes.
 */
#include "Support/TestBackend.h"

#include "Support/TestBuffers.h"

#include <Brannick/GRenderOperation.h>
#include <Brannick/GStateSetManager.h>
#include <Brannick/GTextGeometryManager.h>
#include <Brannick/GTextStateSetManager.h>
#include <Brannick/GVertexIndexData.h>

#include <Orvell/CColor.h>

#include <stdexcept>

namespace kbe::test {

// No driver is asked, so the capabilities are the same on every machine.
CTestResourceContext::CTestResourceContext()
{
    m_capabilities = std::make_unique<CRenderEngineCapabilities>();
    CRenderEngineCapabilities& caps = *m_capabilities;
    caps.SetVendor(GPU_UNKNOWN);
    caps.SetDeviceName("Recording test device");
    caps.SetNumTextureUnits(16);
    caps.SetMaxTextureSize(4096);
    caps.SetMaxRenderBufferSize(4096);
    caps.SetNumMultiRenderTargets(4);
    caps.SetStencilBufferBitDepth(8);
    caps.SetShadingLanguageVersion(4, 50);
    caps.SetDedicatedVRAMKB(256 * 1024);
    // As the OpenGL backend: a stage that names no profile runs on the render system's language.
    caps.AddShaderProfile("");
    for (EnCapabilities c : {CAP_HW_STENCIL, CAP_HW_VERTEX_INDEX_BUFFERS, CAP_VERTEX_PROGRAMS, CAP_FRAGMENT_PROGRAMS,
                             CAP_GEOMETRY_PROGRAMS, CAP_USER_CLIP_PLANES, CAP_HW_RENDER_TO_TEXTURE,
                             CAP_NON_POWER_OF_TWO_TEXTURES, CAP_HW_OCCLUSION_QUERY, CAP_FIXED_FUNCTION})
        caps.SetCapability(c);
}

CTestGraphicsDevice::CTestGraphicsDevice(void* window, CCallLog& log)
    : CTestStateRecordingDevice(log), m_log(log), m_context(std::make_unique<CTestGraphicsContext>(window, log))
{
    // The raw pointer refers to the context that m_context owns. It is set, and the creation
    // logged, before InitCacheStates, so whatever that call records comes after the creation
    // entry.
    m_pContext = m_context.get();
    m_log.Add(Call("CreateGraphicsDevice", window));
    InitCacheStates();
}

CTestGraphicsDevice::~CTestGraphicsDevice()
{
    m_log.Add("~GraphicsDevice()");
}

void CTestGraphicsDevice::ClearFrameBuffer(unsigned int buffers, const CColor* colour, float depth,
                                           unsigned short stencil)
{
    m_log.Add(Call("ClearFrameBuffer", buffers, colour ? std::to_string(colour->ToInteger()) : std::string("null"),
                   depth, unsigned(stencil)));
}

void CTestGraphicsDevice::BlitFrameBuffer(unsigned int buffers, bool linearFilter, unsigned int sourceWidth,
                                          unsigned int sourceHeight, unsigned int targetWidth,
                                          unsigned int targetHeight)
{
    m_log.Add(Call("BlitFrameBuffer", buffers, linearFilter, sourceWidth, sourceHeight, targetWidth, targetHeight));
}

void CTestGraphicsDevice::DrawRenderOperation(const CRenderOperation& operation)
{
    const CVertexBufferData* vertices = operation.vertexData;
    // Index data left in an operation that does not use indexes is logged as 0, 0.
    const CIndexBufferData* indices = operation.useIndexes ? operation.indexData : nullptr;
    m_log.Add(Call("DrawRenderOperation", int(operation.primitiveType), vertices ? vertices->GetVertexStartIndex() : 0u,
                   vertices ? vertices->GetVertexCount() : 0u, indices ? indices->GetStartIndex() : 0u,
                   indices ? indices->GetIndexCount() : 0u, operation.instanceCount));
    // Called after logging, so that the entry for the draw comes before any that the base class
    // causes.
    CGraphicsDevice::DrawRenderOperation(operation);
}

void CTestGraphicsDevice::ConvertProjectionMatrix(const CMatrix4f& in, CMatrix4f& out, bool forGpuProgram)
{
    m_log.Add(Call("ConvertProjectionMatrix", forGpuProgram));
    out = in;
}

unsigned int CTestGraphicsDevice::GenQueryID()
{
    m_log.Add("GenQueryID()");
    return ++m_nextQuery;
}

// Forgetting the earlier polls makes the count start again, so an id can be scripted anew between
// frames.
void CTestGraphicsDevice::ScriptQuery(unsigned int queryId, bool occluded, int doneAtPoll)
{
    m_queryScripts[queryId] = {occluded, doneAtPoll};
    m_queryPolls.erase(queryId);
}

// With doneAtPoll 3, the first two polls answer false and the third and later ones true. Zero or
// less means never done; an id without a script is done at its first poll. Polls are counted but
// not logged.
bool CTestGraphicsDevice::isQueryDone(unsigned int queryId)
{
    const int poll = ++m_queryPolls[queryId];
    const auto script = m_queryScripts.find(queryId);
    const int doneAt = script == m_queryScripts.end() ? 1 : script->second.doneAtPoll;
    return doneAt > 0 && poll >= doneAt;
}

// Answers from the script whether or not the query is done; an id without a script counts as
// visible.
bool CTestGraphicsDevice::isQueryOcclued(unsigned int queryId)
{
    m_log.Add(Call("isQueryOcclued", queryId));
    const auto script = m_queryScripts.find(queryId);
    return script != m_queryScripts.end() && script->second.occluded;
}

int CTestGraphicsDevice::QueryPolls(unsigned int queryId) const
{
    const auto polls = m_queryPolls.find(queryId);
    return polls == m_queryPolls.end() ? 0 : polls->second;
}

void CTestGraphicsDevice::DrawOccluedItem(float* vertices, unsigned int* queryIds, int verticesPerItem, int itemCount)
{
    m_log.Add(Call("DrawOccluedItem", verticesPerItem, itemCount));
    // Copied so that a test can look at them after the call. Each vertex has three floats: 2 items
    // of 36 vertices make 216.
    m_drawnQueries.assign(queryIds, queryIds + itemCount);
    m_drawnQueryVertices.assign(vertices, vertices + std::size_t(itemCount) * std::size_t(verticesPerItem) * 3);
}

void CTestGraphicsDevice::PresentImpl(bool flag)
{
    m_log.Add(Call("PresentImpl", flag));
}

// The counter may be null; otherwise it must outlive the factory, whose destructor adds one to it.
CTestRenderSystemFactory::CTestRenderSystemFactory(int* deletions) : m_deletions(deletions)
{ }

CTestRenderSystemFactory::~CTestRenderSystemFactory()
{
    if (m_deletions)
        ++*m_deletions;
}

CGraphicsDevice* CTestRenderSystemFactory::CreateGraphicsDevice(void* window)
{
    return new CTestGraphicsDevice(window, m_log);
}

CHardwareBufferManager* CTestRenderSystemFactory::GetHardwareBufferManager()
{
    return &BufferManager();
}

// Made on first use and then kept, so every caller gets the same manager.
CTestHardwareBufferManager& CTestRenderSystemFactory::BufferManager()
{
    if (!m_bufferManager)
        m_bufferManager = std::make_unique<CTestHardwareBufferManager>(m_log);
    return *m_bufferManager;
}

CTestBackend::CTestBackend(CRenderConfigManager::RenderSystem id) : m_factory(new CTestRenderSystemFactory)
{
    CRenderSystemManager::CreateInstance();
    if (!CRenderSystemManager::GetInstance()->Register(id, m_factory)) {
        // The destructor does not run when a constructor throws, so a refused factory must be
        // deleted here.
        delete m_factory;
        throw std::logic_error("render system id already registered");
    }
    CRenderConfigManager::GetInstance()->SetRenderSystem(id);
}

CTestBackend::~CTestBackend()
{
    // A host's teardown: shared state sets let go of the backend's objects first.
    CSingleton<CStateSetManager>::GetInstance().ClearAll();
    // Asking for the existing instance avoids creating a manager just to empty it.
    if (CTextStateSetManager* textStateSets = CTextStateSetManager::GetExistingInstance())
        textStateSets->RemoveAll();
    if (CTextGeometryManager* textGeometry = CTextGeometryManager::GetExistingInstance())
        textGeometry->RemoveAll();
    CRenderSystemManager::DestroyInstance();
    // Sets OpenGL whatever was selected before this backend.
    CRenderConfigManager::GetInstance()->SetRenderSystem(CRenderConfigManager::RS_OPENGL);
}

} // namespace kbe::test
