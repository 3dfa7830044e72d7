/*
 * Maps each scene to its combine manager through counted references, so a manager stays alive
 * while it is registered.
 */
#include <Brannick/GRenderCmbGlobalManage.h>

#include <Brannick/GRenderCmbManage.h>

namespace kbe {

CRenderCmbGlobalManage::CRenderCmbGlobalManage() = default;

CRenderCmbGlobalManage::~CRenderCmbGlobalManage() = default;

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
    // The first manager registered for a scene wins; a later offer for the same scene changes
    // nothing.
    m_managers.try_emplace(scene, offered);
}

void CRenderCmbGlobalManage::RemoveRenderCmbManage(CScene* scene)
{
    const auto found = m_managers.find(scene);
    if (found == m_managers.end())
        return;
    // Cleared before the erase, because erasing drops the map's reference and could leave
    // m_current pointing at a destroyed manager.
    if (found->second.get() == m_current)
        m_current = nullptr;
    m_managers.erase(found);
}

} // namespace kbe
