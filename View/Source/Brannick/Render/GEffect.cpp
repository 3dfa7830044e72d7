/*
 * Owns the techniques of an effect and chooses between them by active scheme and level of detail.
 * Compile collects the supported ones in a list and in a table by scheme and level, which
 * GetBestTechnique reads. Both hold plain pointers to the owned techniques, so they are emptied
 * before any technique is removed. Creating or removing one marks the effect, and the next Touch
 * or GenerateImpl compiles it again. Generating, loading, unloading and freeing reach the
 * supported techniques only.
 */
#include <Brannick/GEffect.h>

#include <Brannick/GEffectManager.h>

#include <Orvell/CErrorException.h>
#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <iterator>

namespace kbe {

namespace {

void Log(const std::wstring& message)
{
    CSingleton<CLogManager>::GetInstance().Log(message, LL_FAILED_OPERATION);
}

void CheckIndex(std::size_t index, std::size_t count)
{
    if (index >= count)
        KBE_THROW(L"Technique index " + std::to_wstring(index) + L" is out of range (" + std::to_wstring(count) +
                  L" techniques).");
}

} // namespace

CEffect::CEffect(CEffectManager* manager, const std::wstring& name, std::uint64_t handle)
    : CResource(manager, name, handle)
{ }

CEffect::~CEffect()
{
    RemoveAllTechniques();
    // Virtual calls made by Free still reach this class's overrides here, which they would not
    // from the base destructor. The supported list is already empty by now.
    CResource::Free();
}

CEffectManager* CEffect::GetEffectManager() const
{
    // Effects are made only by their manager (see the constructor).
    return static_cast<CEffectManager*>(GetResourceManager());
}

std::uint64_t CEffect::GetManageredMemBytes() const
{
    std::uint64_t bytes = sizeof(CTechnique*) * (m_techniques.capacity() + m_supportedTechniques.capacity()) +
        sizeof(BestTechniqueTable::value_type) * (m_bestTechniques.size() + 5);
    for (const std::unique_ptr<CTechnique>& technique : m_techniques)
        bytes += technique->GetManageredMemBytes();
    return bytes;
}

CTechnique* CEffect::CreateTechnique()
{
    // The table does not know the new technique until the next Compile. The returned pointer stays
    // good while the list grows, because the list holds owning pointers, not the techniques
    // themselves.
    m_techniques.emplace_back(new CTechnique(this));
    m_compileRequired = true;
    return m_techniques.back().get();
}

CTechnique* CEffect::GetTechnique(std::uint16_t index) const
{
    CheckIndex(index, m_techniques.size());
    return m_techniques[index].get();
}

CTechnique* CEffect::GetSupportedTechnique(std::uint16_t index) const
{
    CheckIndex(index, m_supportedTechniques.size());
    return m_supportedTechniques[index];
}

void CEffect::RemoveTechnique(std::uint16_t index)
{
    CheckIndex(index, m_techniques.size());
    // Until Compile runs again GetBestTechnique answers null, even for the techniques that remain.
    ForgetSupported();
    m_techniques.erase(m_techniques.begin() + index);
}

void CEffect::RemoveAllTechniques()
{
    ForgetSupported();
    m_techniques.clear();
}

void CEffect::ForgetSupported()
{
    m_supportedTechniques.clear();
    ClearBestTechniqueList();
    m_compileRequired = true;
}

CTechnique* CEffect::GetBestTechnique(std::uint16_t lodIndex, const CRenderable* renderable)
{
    if (m_supportedTechniques.empty())
        return nullptr;
    CEffectManager* manager = GetEffectManager();
    auto scheme = m_bestTechniques.find(manager->GetActiveSchemeIndex());
    if (scheme == m_bestTechniques.end()) {
        // A technique offered by a handler is returned as it is, without the level search below.
        if (CTechnique* offered = manager->HandleMissingTechniqueForActiveScheme(this, lodIndex, renderable))
            return offered;
        // A handler may have removed techniques of this effect.
        if (m_bestTechniques.empty())
            return nullptr;
        scheme = m_bestTechniques.begin();
    }
    const LodTechniqueMap& levels = scheme->second;
    // The exact level wins, then the nearest lower one, then the lowest there is. With levels 2
    // and 5, a request for 4 gives 2, 9 gives 5 and 0 gives 2. A scheme enters the table together
    // with its first technique, so there is an entry to fall back on.
    const auto above = levels.lower_bound(lodIndex);
    if (above != levels.end() && above->first == lodIndex)
        return above->second;
    return above != levels.begin() ? std::prev(above)->second : levels.begin()->second;
}

bool CEffect::IsTransparent() const
{
    for (const std::unique_ptr<CTechnique>& technique : m_techniques)
        if (technique->IsTransparent())
            return true;
    return false;
}

void CEffect::Compile()
{
    m_supportedTechniques.clear();
    ClearBestTechniqueList();
    m_unsupportedExplanation.clear();
    for (std::size_t i = 0; i < m_techniques.size(); ++i) {
        CTechnique* technique = m_techniques[i].get();
        const std::wstring errors = technique->Compile();
        if (technique->IsSupported()) {
            InsertSupportedTechnique(technique);
            continue;
        }
        Log(L"Material " + GetName() + L" CTechnique " + std::to_wstring(i) + L" is not supported. " + errors);
        m_unsupportedExplanation += errors;
    }
    // Cleared even when nothing is supported, so that Touch does not compile and log a blank
    // effect again each time.
    m_compileRequired = false;
    if (m_supportedTechniques.empty())
        Log(L"Effect " + GetName() + L" has no supportable Techniques and will be blank. Explanation: " +
            m_unsupportedExplanation);
}

void CEffect::InsertSupportedTechnique(CTechnique* technique)
{
    m_supportedTechniques.push_back(technique);
    // try_emplace keeps the entry already there: of two supported techniques with the same scheme
    // and level, the one created first is chosen, and the other stays only in the supported list.
    m_bestTechniques[technique->GetSchemeIndex()].try_emplace(technique->GetLodLevel(), technique);
}

void CEffect::Touch()
{
    if (m_compileRequired) {
        // Leaving here keeps the compile mark set, so a later Touch tries again.
        if (CTouchProbe::RefuseWork())
            return;
        Compile();
    }
    for (const std::unique_ptr<CTechnique>& technique : m_techniques)
        technique->Touch();
    CResource::Touch();
}

bool CEffect::GenerateImpl()
{
    // The loop below sees only compiled techniques; without this step a new effect would generate
    // nothing and still report success.
    if (m_compileRequired)
        Compile();
    for (CTechnique* technique : m_supportedTechniques)
        if (!technique->Generate())
            return false;
    return true;
}

bool CEffect::LoadImpl()
{
    for (CTechnique* technique : m_supportedTechniques)
        technique->Load();
    return true;
}

bool CEffect::UnloadImpl()
{
    for (CTechnique* technique : m_supportedTechniques)
        technique->Unload();
    return true;
}

bool CEffect::FreeImpl()
{
    // Stops at the first technique that fails, with those before it already freed.
    for (CTechnique* technique : m_supportedTechniques)
        if (!technique->Free())
            return false;
    return true;
}

} // namespace kbe
