#pragma once

#include <Brannick/BrannickExport.h>

#include <map>
#include <memory>

namespace kbe {

class CLight;
class CRenderPassChain;
class CShadowTechnique;

/// The pass chain's keeper of shadow techniques, one per shadow-casting light of its scene.
/// Made and deleted by the chain. The chain calls it when a light of its scene switches its
/// shadow (OnSwitchShadow), before it replaces its lighting scheme (DestroyShadowPasses for
/// every light that has a technique) and when it changes its default scene (every technique
/// goes, so none keeps a light of the old scene). Frame thread only.
class BRANNICK_API CShadowTechManager
{
public:
    explicit CShadowTechManager(CRenderPassChain* chain);
    CShadowTechManager(const CShadowTechManager&) = delete;
    CShadowTechManager& operator=(const CShadowTechManager&) = delete;
    /// Destroys every technique before deleting it, so that no handler or scheme of this
    /// chain outlives it (a later chain at the same address would find them).
    ~CShadowTechManager();

    CRenderPassChain* GetRenderPassChain() const { return m_chain; }

    /// Builds a PCF technique for a light of shadow type 1; other lights are left alone.
    /// A failing build throws CErrorException and leaves no technique for the light.
    void BuildShadowPasses(CLight* light);
    /// Removes the light's technique and the passes it added, when it has one.
    void DestroyShadowPasses(CLight* light);
    /// DestroyShadowPasses for every light that has a technique.
    void DestroyAllShadowPasses();
    /// The light's technique, or null when it has none.
    CShadowTechnique* GetShadowTechnique(CLight* light) const;
    /// True while some light has a technique.
    bool HasShadow() const { return !m_techniques.empty(); }
    /// Rebuilds the light's technique after its shadow type changed or the light goes.
    void OnSwitchShadow(CLight* light);

    /// The chain-wide permission to redraw shadow maps; true on a new manager.
    void SetRenderShadowFlag(bool flag) { m_renderShadow = flag; }
    bool GetRenderShadowFlag() const { return m_renderShadow; }

private:
    CRenderPassChain* m_chain;
    std::map<CLight*, std::unique_ptr<CShadowTechnique>> m_techniques;
    bool m_renderShadow = true;
};

} // namespace kbe
