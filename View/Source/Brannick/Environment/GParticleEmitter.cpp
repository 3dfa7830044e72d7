/*
 * Keeps the settings and the particle pool that emitters share; the base class simulates nothing
 * itself, and its destructor takes the emitter out of the manager.
 */
#include <Brannick/GParticleEmitter.h>

#include <Brannick/GParticleManager.h>

namespace kbe {

CParticleEmitter::CParticleEmitter(const std::wstring& id, CRenderPassChain* chain)
    : CPrimitiveRenderable(PRA_POSITION, 1, true), m_id(id), m_chain(chain)
{ }

CParticleEmitter::~CParticleEmitter()
{
    CParticleManager::Unregister(this);
}

std::uint64_t CParticleEmitter::GetManageredMemBytes() const
{
    return 0;
}

void CParticleEmitter::Update(float)
{ }

void CParticleEmitter::SetUpParticles(const ParticleEmitterProperty& property)
{
    m_property = property;
    m_useTime = property.useTime;
    m_lifeMin = property.lifeMin;
    m_lifeMax = property.lifeMax;
    m_emitRate = property.emitRate;
    m_width = property.width;
    m_height = property.height;
    m_particleCount = property.width * property.height;
    // Milliseconds between two births, as the manager passes elapsed time in milliseconds: an
    // emitRate of 200 gives 5.
    m_emissionInterval = 1000.0f / float(property.emitRate);
    m_emissionRemainder = 0.0f;
    // Fresh records replace the old pool, so particles alive before this call are gone.
    m_particles.assign(std::size_t(m_particleCount), ParticleRecord());
    m_liveCount = 0;
}

} // namespace kbe
