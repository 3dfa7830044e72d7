#pragma once

#include <Brannick/BrannickExport.h>

namespace kbe {

class CLight;
class CRenderPassChain;
class CShadowTechnique;

/// The pass chain's keeper of shadow techniques, one per shadow-casting light of its scene.
/// Made and deleted by the chain. The chain calls it when a light of its scene switches its
/// shadow (OnSwitchShadow) and before it replaces its lighting scheme (DestroyShadowPasses
/// for every light that has a technique). Until the shadow techniques exist no light has
/// one, so these calls have nothing to build or destroy. Frame thread only.
class BRANNICK_API CShadowTechManager
{
public:
    explicit CShadowTechManager(CRenderPassChain* chain) : m_chain(chain) { }
    CShadowTechManager(const CShadowTechManager&) = delete;
    CShadowTechManager& operator=(const CShadowTechManager&) = delete;

    CRenderPassChain* GetRenderPassChain() const { return m_chain; }
    /// The light's technique, or null when it has none.
    CShadowTechnique* GetShadowTechnique(CLight*) const { return nullptr; }
    /// Removes the light's technique and the passes it added, when it has one.
    void DestroyShadowPasses(CLight*) { }
    /// Rebuilds the light's technique after its shadow type changed or the light goes.
    void OnSwitchShadow(CLight*) { }

private:
    CRenderPassChain* m_chain;
};

} // namespace kbe
