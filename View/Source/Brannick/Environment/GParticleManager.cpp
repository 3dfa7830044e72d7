/*
 * Keeps the emitters by id and passes each frame's elapsed time on to them. The map holds plain
 * pointers: creating an emitter enters it, its destructor leaves through Unregister, and removing
 * or clearing entries deletes no emitter.
 */
#include <Brannick/GParticleManager.h>

#include <Brannick/GParticleEmitter.h>

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

namespace kbe {

std::unique_ptr<CParticleManager> CParticleManager::m_pInstance;

CParticleManager* CParticleManager::GetInstance()
{
    if (!m_pInstance)
        m_pInstance.reset(new CParticleManager);
    return m_pInstance.get();
}

void CParticleManager::DestroyInstance()
{
    m_pInstance.reset();
}

CPrimitiveRenderable* CParticleManager::CreateParticleEmitter(const std::wstring& id, CRenderPassChain* chain,
                                                              const ParticleEmitterProperty& property)
{
    // A second emitter of the id would take the names of the first one's passes and targets.
    if (m_emitters.count(id) != 0) {
        CSingleton<CLogManager>::GetInstance().Log(L"The particle emitter " + id + L" is not made: 已经存在同名的对象",
                                                   LL_INVALID_ARGUMENT);
        return nullptr;
    }
    CGpuParticleEmitter* emitter = new CGpuParticleEmitter(property, id, chain);
    m_emitters[id] = emitter;
    return emitter;
}

CParticleEmitter* CParticleManager::GetParticleEmitterByID(const std::wstring& id) const
{
    const auto found = m_emitters.find(id);
    return found == m_emitters.end() ? nullptr : found->second;
}

void CParticleManager::RemoveParticleEmitterByID(const std::wstring& id)
{
    m_emitters.erase(id);
}

void CParticleManager::Clear()
{
    m_emitters.clear();
}

void CParticleManager::Update(float elapsedMs)
{
    // An emitter must not be destroyed inside its own Update: Unregister would erase the map node
    // on which this loop stands.
    for (const auto& [id, emitter] : m_emitters)
        emitter->Update(elapsedMs);
}

void CParticleManager::Unregister(const CParticleEmitter* emitter)
{
    // Reads the pointer instead of calling GetInstance, so that an emitter outliving the manager
    // does not create a new one.
    if (!m_pInstance)
        return;
    std::map<std::wstring, CParticleEmitter*>& emitters = m_pInstance->m_emitters;
    const auto found = emitters.find(emitter->GetID());
    // The id may meanwhile belong to a newer emitter, whose entry must stay.
    if (found != emitters.end() && found->second == emitter)
        emitters.erase(found);
}

} // namespace kbe
