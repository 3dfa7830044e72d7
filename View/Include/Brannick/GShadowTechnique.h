#pragma once

#include <Brannick/BrannickExport.h>

namespace kbe {

class CLight;
class CRenderPassChain;

/// What one shadow-casting light adds to a pass chain: built once right after it is made,
/// destroyed right before it is deleted, both by the chain's CShadowTechManager. Chain and
/// light are borrowed; the manager deletes the technique before either goes.
class BRANNICK_API CShadowTechnique
{
public:
    CShadowTechnique(CRenderPassChain* chain, CLight* light) : m_chain(chain), m_light(light) { }
    CShadowTechnique(const CShadowTechnique&) = delete;
    CShadowTechnique& operator=(const CShadowTechnique&) = delete;
    virtual ~CShadowTechnique() = default;

    /// Adds the technique's passes, targets and schemes to the chain. Throws
    /// CErrorException, leaving the chain as it was, when the chain cannot take them.
    virtual void Build() = 0;
    /// Takes out again what Build added (targets may stay for the next technique).
    virtual void Destroy() = 0;

    CRenderPassChain* GetRenderPassChain() const { return m_chain; }
    CLight* GetLight() const { return m_light; }

protected:
    CRenderPassChain* m_chain;
    CLight* m_light;
};

} // namespace kbe
