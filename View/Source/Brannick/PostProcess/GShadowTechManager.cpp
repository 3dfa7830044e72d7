/*
 * Owns at most one shadow technique per light: lights of shadow type 1 get a PCF technique, and
 * switching a light destroys its old technique first, because Build throws while the old depth
 * pass exists.
 */
#include <Brannick/GShadowTechManager.h>

#include <Brannick/GLight.h>
#include <Brannick/GShadowTechniquePCF.h>

namespace kbe {

CShadowTechManager::CShadowTechManager(CRenderPassChain* chain) : m_chain(chain)
{ }

CShadowTechManager::~CShadowTechManager()
{
    DestroyAllShadowPasses();
}

void CShadowTechManager::BuildShadowPasses(CLight* light)
{
    if (!light || light->GetShadowType() != 1)
        return;
    // Stored only once Build has returned, so a Build that throws leaves no entry behind.
    auto technique = std::make_unique<CShadowTechniquePCF>(m_chain, light);
    technique->Build();
    m_techniques[light] = std::move(technique);
}

void CShadowTechManager::DestroyShadowPasses(CLight* light)
{
    const auto found = m_techniques.find(light);
    if (found == m_techniques.end())
        return;
    // Leaves the map before Destroy runs; this removal also lets the loop in
    // DestroyAllShadowPasses end.
    const std::unique_ptr<CShadowTechnique> technique = std::move(found->second);
    m_techniques.erase(found);
    technique->Destroy();
}

void CShadowTechManager::DestroyAllShadowPasses()
{
    while (!m_techniques.empty())
        DestroyShadowPasses(m_techniques.begin()->first);
}

CShadowTechnique* CShadowTechManager::GetShadowTechnique(CLight* light) const
{
    const auto found = m_techniques.find(light);
    return found == m_techniques.end() ? nullptr : found->second.get();
}

void CShadowTechManager::OnSwitchShadow(CLight* light)
{
    DestroyShadowPasses(light);
    BuildShadowPasses(light);
}

} // namespace kbe
