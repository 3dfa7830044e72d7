#pragma once

#include <Brannick/BrannickExport.h>

#include <map>
#include <memory>
#include <string>

namespace kbe {

class CParticleEmitter;
class CPrimitiveRenderable;
class CRenderPassChain;
struct ParticleEmitterProperty;

/// The process-wide registry of particle emitters by id, which hands every registered emitter
/// the frame's elapsed time. It does not own them: the visual nodes that draw them hold them,
/// and an emitter leaves the registry when it goes. Built on the first GetInstance and
/// destroyed when the library unloads. Frame thread only.
class BRANNICK_API CParticleManager
{
public:
    static CParticleManager* GetInstance();
    /// Forgets the instance and every registration (the emitters go on); the next GetInstance
    /// builds an empty one. For tests that need a fresh registry.
    static void DestroyInstance();

    CParticleManager(const CParticleManager&) = delete;
    CParticleManager& operator=(const CParticleManager&) = delete;

    /// A new GPU particle emitter on the chain, registered under the id; the host adds it to a
    /// visual node, which holds it. An id that is registered already is refused with a log
    /// line before anything is made, leaving its emitter as it is: null. Throws
    /// CErrorException as the emitter's constructor does.
    CPrimitiveRenderable* CreateParticleEmitter(const std::wstring& id, CRenderPassChain* chain,
                                                const ParticleEmitterProperty& property);
    /// The registered emitter, or null.
    CParticleEmitter* GetParticleEmitterByID(const std::wstring& id) const;
    /// Drops the registration only; an unknown id does nothing.
    void RemoveParticleEmitterByID(const std::wstring& id);
    void Clear();
    /// Hands the milliseconds to every registered emitter, in ascending id order.
    void Update(float elapsedMs);

private:
    friend class CParticleEmitter;

    CParticleManager() = default;

    /// What an emitter's destructor calls: its registration goes, when it is its own.
    static void Unregister(const CParticleEmitter* emitter);

    std::map<std::wstring, CParticleEmitter*> m_emitters;

    static std::unique_ptr<CParticleManager> m_pInstance;
};

} // namespace kbe
