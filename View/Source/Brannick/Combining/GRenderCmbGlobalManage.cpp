/*
 * Maps each scene to the manager that combines its renderables, holding a reference to that
 * manager while the entry lasts. Lookups return a bare pointer, so callers depend on the map's
 * reference. Removal takes an entry out before clearing its manager, and the full Clear also frees
 * the scratch buffers of the linkers and packages.
 */
#include <Brannick/GRenderCmbGlobalManage.h>

#include <Brannick/GRenderCmbLinker.h>
#include <Brannick/GRenderCmbPackage.h>
#include <Brannick/GRenderCmbManage.h>
#include <Brannick/GStreamRenderCmbCollection.h>

namespace kbe {

CRenderCmbGlobalManage::CRenderCmbGlobalManage() = default;

CRenderCmbGlobalManage::~CRenderCmbGlobalManage()
{
    Clear();
}

CRenderCmbManage* CRenderCmbGlobalManage::FindRenderCmbManage(CScene* scene) const
{
    if (!scene || m_managers.empty())
        return nullptr;
    const auto found = m_managers.find(scene);
    return found == m_managers.end() ? nullptr : found->second.get();
}

void CRenderCmbGlobalManage::AddRenderCmbManage(CScene* scene, CRenderCmbManage* manager)
{
    if (!scene || !manager)
        return;
    const CRefPtr<CRenderCmbManage> offered = manager;
    // A scene that already has a manager keeps it, as try_emplace leaves existing entries alone.
    m_managers.try_emplace(scene, offered);
}

void CRenderCmbGlobalManage::RemoveRenderCmbManage(CScene* scene)
{
    const auto found = m_managers.find(scene);
    if (found == m_managers.end())
        return;
    if (found->second.get() == m_current)
        m_current = nullptr;
    // This copy keeps the manager alive past the erase.
    const CRefPtr<CRenderCmbManage> manager = found->second;
    m_managers.erase(found);
    manager->Clear();
}

void CRenderCmbGlobalManage::Clear()
{
    m_globalEnabled = false;
    m_current = nullptr;
    // With the map swapped out first, a lookup made while a manager clears finds nothing.
    std::unordered_map<CScene*, CRefPtr<CRenderCmbManage>> managers;
    managers.swap(m_managers);
    for (const auto& [scene, manager] : managers)
        manager->Clear();
    managers.clear();
    CRenderCmbLinker::FreeScratchData();
    CStreamRenderCmbLinker::FreeStreamScratchData();
    CCpsMultiIndexRenderCmbPackage::FreeScratchData();
    FreeStreamStateSets();
}

void CRenderCmbGlobalManage::ForgetRenderable(CRenderable* renderable)
{
    for (const auto& [scene, manager] : m_managers)
        manager->ForgetRenderable(renderable);
}

} // namespace kbe
