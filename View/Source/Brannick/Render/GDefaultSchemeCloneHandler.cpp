/*
 * Supplies a technique for a scheme an effect lacks, by building a state set for one of several
 * numbered variants of that scheme. OnSchemeNotFound picks the variant, returns the effect's
 * existing technique for it if there is one, and otherwise makes one from the default scheme's
 * state set. The scheme indices, kept per manager and name, also tell the handler's own techniques
 * from the effect's. RemoveTechniques uses them, with the list of changed effects, to take its
 * techniques out again.
 */
#include <Brannick/GDefaultSchemeCloneHandler.h>

#include <Brannick/GEffect.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTechnique.h>

#include <algorithm>

namespace kbe {

CDefaultSchemeCloneHandler::~CDefaultSchemeCloneHandler() = default;

const CDefaultSchemeCloneHandler::CSchemeVariants&
CDefaultSchemeCloneHandler::VariantsOf(CEffectManager* manager, const std::wstring& schemeName)
{
    for (const CSchemeVariants& known : m_schemes)
        if (known.manager == manager && known.scheme == schemeName)
            return known;
    CSchemeVariants variants{manager, schemeName, {}};
    // With two variants, a scheme named Glow yields the indices of Glow#0 and Glow#1, so a
    // variant's number is also its position in the list.
    for (unsigned int i = 0; i < m_variantCount; ++i)
        variants.indices.push_back(manager->GetSchemeIndex(schemeName + L"#" + std::to_wstring(i)));
    m_schemes.push_back(std::move(variants));
    return m_schemes.back();
}

bool CDefaultSchemeCloneHandler::IsOwnScheme(const CEffectManager* manager, std::uint16_t index) const
{
    for (const CSchemeVariants& known : m_schemes)
        if (known.manager == manager &&
            std::find(known.indices.begin(), known.indices.end(), index) != known.indices.end())
            return true;
    return false;
}

CStateSet* CDefaultSchemeCloneHandler::GetDefaultStateSet(CEffect* effect)
{
    CEffectManager* manager = effect->GetEffectManager();
    const std::wstring saved = manager->GetActiveScheme();
    // GetBestTechnique looks under the manager's active scheme, so the default scheme is switched
    // in for this one call and the saved name is put back afterwards.
    manager->SetActiveScheme(CEffectManager::DEFAULT_SCHEME_NAME);
    CTechnique* technique = effect->GetBestTechnique(0, nullptr);
    manager->SetActiveScheme(saved);
    return technique ? technique->GetStateSet() : nullptr;
}

CTechnique* CDefaultSchemeCloneHandler::OnSchemeNotFound(const std::wstring& schemeName, CEffect* effect, std::uint16_t,
                                                         const CRenderable* renderable)
{
    if (!effect || m_variantCount == 0)
        return nullptr;
    CEffectManager* manager = effect->GetEffectManager();
    const CSchemeVariants& variants = VariantsOf(manager, schemeName);
    // An answer beyond the last variant takes the last: with three variants, 7 becomes 2. A count
    // of zero has already returned, so the subtraction cannot wrap.
    const unsigned int variant = std::min(ChooseVariant(renderable), m_variantCount - 1);
    const std::uint16_t index = variants.indices[variant];
    for (std::uint16_t i = 0; i < effect->GetNumTechniques(); ++i)
        if (CTechnique* technique = effect->GetTechnique(i); technique->GetSchemeIndex() == index)
            return technique;

    // A material that draws only under other schemes falls back to one of them; one of this
    // handler's own copies is no material to copy.
    CStateSet* defaults = GetDefaultStateSet(effect);
    if (defaults)
        for (std::uint16_t i = 0; i < effect->GetNumTechniques(); ++i)
            if (CTechnique* technique = effect->GetTechnique(i);
                technique->GetStateSet() == defaults && IsOwnScheme(manager, technique->GetSchemeIndex()))
                defaults = nullptr;
    const CRefPtr<CStateSet> states = MakeStateSet(variant, defaults);
    if (!states)
        return nullptr;
    CTechnique* technique = effect->CreateTechnique();
    // Filed under the variant's scheme, not the requested one; the next call that chooses this
    // variant finds it in the search above instead of making another.
    technique->SetSchemeName(manager->GetSchemeName(index));
    technique->AddStateSet(states.get());
    if (std::none_of(m_effects.begin(), m_effects.end(), [&](const CRefPtr<CEffect>& e) { return e.get() == effect; }))
        m_effects.emplace_back(effect);
    return technique;
}

void CDefaultSchemeCloneHandler::RemoveTechniques()
{
    // Counting down keeps the indices still to be visited unchanged when a technique is removed.
    for (const CRefPtr<CEffect>& effect : m_effects)
        for (std::uint16_t i = effect->GetNumTechniques(); i-- > 0;)
            if (IsOwnScheme(effect->GetEffectManager(), effect->GetTechnique(i)->GetSchemeIndex()))
                effect->RemoveTechnique(i);
    m_effects.clear();
}

} // namespace kbe
