/*
 * Maps render system ids to the factories that make their objects, and finds the factory the
 * configuration selects. Backends register a factory under an id; GetAutoRenderSystemFactory looks
 * up the configured id, and CResourceContext::GetInstance goes through it to the backend's
 * resource context. The manager must be created explicitly, and lookups through GetSelectedFactory
 * answer null before that and after it is destroyed.
 */
#include <Brannick/GRenderSystemManager.h>

#include <Brannick/GMarker.h>
#include <Brannick/GRenderContext.h>
#include <Brannick/GRenderEngineCapabilities.h>

#include <cstdio>

namespace kbe {

CRenderConfigManager* CRenderConfigManager::GetInstance()
{
    struct CInstance : CRenderConfigManager
    { };
    // Built on the first call, which the language makes thread-safe, and kept until the program
    // ends.
    static CInstance instance;
    return &instance;
}

CRenderSystemManager* CRenderSystemManager::ms_pRenderSystemManager = nullptr;

void CRenderSystemManager::CreateInstance()
{
    if (!ms_pRenderSystemManager)
        ms_pRenderSystemManager = new CRenderSystemManager;
}

void CRenderSystemManager::DestroyInstance()
{
    // Registries of backend objects let go of them while their backend still exists.
    CMarker::ReleaseRegistry();
    delete ms_pRenderSystemManager;
    // Cleared so that GetSelectedFactory answers null and CreateInstance can make a new manager.
    ms_pRenderSystemManager = nullptr;
}

CRenderSystemManager::~CRenderSystemManager() = default;

bool CRenderSystemManager::Register(RenderSystem id, CRenderSystemFactory* factory)
{
    // Nothing is made, and the factory stays the caller's, when the id is taken.
    return m_factories.try_emplace(id, factory).second;
}

bool CRenderSystemManager::UnRegister(RenderSystem id)
{
    const auto it = m_factories.find(id);
    if (it == m_factories.end()) {
        std::printf("The specific device hasn't be unloaded!\n");
        std::fflush(stdout);
        return false;
    }
    m_factories.erase(it);
    return true;
}

CRenderSystemFactory* CRenderSystemManager::GetRenderSystemFactory(RenderSystem id) const
{
    // A factory registered as null is there: only a missing id is reported.
    if (!m_factories.contains(id)) {
        std::printf("The specific device hasn't be loaded, please check your device setting!\n");
        std::fflush(stdout);
    }
    // The search itself is silent, so code that expects an id to be missing can call
    // FindRenderSystemFactory directly and print nothing.
    return FindRenderSystemFactory(id);
}

CRenderSystemFactory* CRenderSystemManager::FindRenderSystemFactory(RenderSystem id) const
{
    const auto it = m_factories.find(id);
    return it == m_factories.end() ? nullptr : it->second.get();
}

CRenderSystemFactory* CRenderSystemManager::GetAutoRenderSystemFactory() const
{
    return GetRenderSystemFactory(CRenderConfigManager::GetInstance()->GetRenderSystem());
}

CRenderSystemFactory* CRenderSystemManager::GetSelectedFactory()
{
    return ms_pRenderSystemManager ? ms_pRenderSystemManager->GetAutoRenderSystemFactory() : nullptr;
}

CResourceContext* CResourceContext::GetInstance()
{
    // Null both without a manager and without a factory for the configured id, so callers must
    // test the result.
    CRenderSystemFactory* factory = CRenderSystemManager::GetSelectedFactory();
    return factory ? factory->GetResourceContext() : nullptr;
}

CResourceContext::~CResourceContext() = default;

} // namespace kbe
