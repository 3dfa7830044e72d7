/*
 * Creates effects by name on demand, numbers material schemes and finds a substitute when an
 * effect has no technique for the active scheme. Scheme numbers come from a map and a vector that
 * grow together, one leading from name to index and the other back. Handlers are held in lists
 * keyed by scheme name. A missing technique is offered first to the active scheme's list and then
 * to a shared list that is asked whatever scheme is active; the first handler to return a
 * technique ends the search.
 */
#include <Brannick/GEffectManager.h>

#include <Orvell/CErrorException.h>

#include <algorithm>

namespace kbe {

namespace {
// A literal rather than DEFAULT_SCHEME_NAME: the instance may be built before this file's
// statics are.
constexpr const wchar_t* c_defaultScheme = L"default";
const std::wstring c_everyScheme;
} // namespace

const std::wstring CEffectManager::DEFAULT_SCHEME_NAME = c_defaultScheme;

CEffectManager* CEffectManager::GetInstance()
{
    static CEffectManager instance;
    return &instance;
}

CEffectManager::CEffectManager() : m_activeSchemeName(c_defaultScheme)
{
    GetSchemeIndex(m_activeSchemeName);
}

CEffectManager::~CEffectManager() = default;

std::uint64_t CEffectManager::GetManageredMainMemBytes() const
{
    KBE_THROW(L"Not implemented.");
}

std::uint64_t CEffectManager::GetManageredGPUMemBytes() const
{
    KBE_THROW(L"Not implemented.");
}

void CEffectManager::DumpMemoryInfo() const
{
    KBE_THROW(L"Not implemented.");
}

std::uint64_t CEffectManager::DumpMemoryInfo(std::wostream&) const
{
    KBE_THROW(L"Not implemented.");
}

CResource* CEffectManager::CreateImpl(const std::wstring& name, std::uint64_t handle)
{
    return new CEffect(this, name, handle);
}

void CEffectManager::UnloadImpl(CResource* resource)
{
    resource->Unload();
}

CEffect* CEffectManager::GetOrCreate(const std::wstring& name)
{
    // Both casts rely on CreateImpl, which makes CEffect objects and nothing else.
    if (CResource* existing = GetByName(name))
        return static_cast<CEffect*>(existing);
    return static_cast<CEffect*>(Create(name));
}

void CEffectManager::AddHandler(CSchemeNotFoundHandler* handler, const std::wstring& schemeName)
{
    // A null handler is ignored. One added twice stands in the list twice and can be asked twice.
    if (handler)
        m_handlers[schemeName].emplace_back(handler);
}

void CEffectManager::RemoveHandler(CSchemeNotFoundHandler* handler, const std::wstring& schemeName)
{
    HandlerList& handlers = m_handlers[schemeName];
    // Takes out every occurrence of the handler, so one call undoes repeated additions.
    handlers.erase(std::remove(handlers.begin(), handlers.end(), handler), handlers.end());
}

void CEffectManager::RemoveHandlers(std::wstring schemeName)
{
    // The list is emptied but stays in the map, so the reference AskHandlers holds remains valid
    // when a handler calls this from its callback; the loop there then ends.
    m_handlers[schemeName].clear();
}

void CEffectManager::SetActiveScheme(const std::wstring& name)
{
    if (name == m_activeSchemeName)
        return;
    // A name not seen before is registered here, so any scheme can be made active without a
    // separate step.
    m_activeSchemeIndex = GetSchemeIndex(name);
    m_activeSchemeName = name;
}

CTechnique* CEffectManager::HandleMissingTechniqueForActiveScheme(CEffect* effect, std::uint16_t lodIndex,
                                                                  const CRenderable* renderable)
{
    if (CTechnique* offered = AskHandlers(m_activeSchemeName, effect, lodIndex, renderable))
        return offered;
    return AskHandlers(c_everyScheme, effect, lodIndex, renderable);
}

CTechnique* CEffectManager::AskHandlers(const std::wstring& listName, CEffect* effect, std::uint16_t lodIndex,
                                        const CRenderable* renderable)
{
    const auto list = m_handlers.find(listName);
    if (list == m_handlers.end())
        return nullptr;
    // By index, each handler held while it runs: a handler may remove itself or others.
    const HandlerList& handlers = list->second;
    for (std::size_t i = 0; i < handlers.size(); ++i) {
        const CRefPtr<CSchemeNotFoundHandler> handler = handlers[i];
        // The active scheme's name is passed, not listName, so handlers of the shared list also
        // learn which scheme lacks the technique.
        if (CTechnique* offered = handler->OnSchemeNotFound(m_activeSchemeName, effect, lodIndex, renderable))
            return offered;
    }
    return nullptr;
}

std::uint16_t CEffectManager::GetSchemeIndex(const std::wstring& name)
{
    // The next index is the vector's size before the push: with two names known, a third gets 2
    // and lands at position 2. A known name keeps the index it has.
    const auto [entry, added] = m_schemeIndices.try_emplace(name, std::uint16_t(m_schemeNames.size()));
    if (added)
        m_schemeNames.push_back(name);
    return entry->second;
}

const std::wstring& CEffectManager::GetSchemeName(std::uint16_t index) const
{
    if (index >= m_schemeNames.size())
        KBE_THROW(L"No material scheme has the index " + std::to_wstring(index) + L".");
    return m_schemeNames[index];
}

} // namespace kbe
