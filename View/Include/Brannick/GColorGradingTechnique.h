#pragma once

#include <Brannick/BrannickExport.h>

namespace kbe {

class CRenderPassChain;

/// Grades the brightness, contrast and saturation of the chain's picture.
/// Built, owned and deleted by the chain's post-process manager, which registers the
/// passes when it is made; the passes belong to the chain. Frame thread only.
class BRANNICK_API CColorGradingTechnique
{
public:
    explicit CColorGradingTechnique(CRenderPassChain* chain);
    /// Releases the resources first.
    virtual ~CColorGradingTechnique();
    CColorGradingTechnique(const CColorGradingTechnique&) = delete;
    CColorGradingTechnique& operator=(const CColorGradingTechnique&) = delete;

    /// Creates the technique's passes in the post-process group, switched off; throws the
    /// chain's duplicate-name CErrorException when one of them exists.
    static void RegisterPasses(CRenderPassChain* chain);

    /// Builds the targets, effects and programs and switches the passes on; for now it builds
    /// nothing and the passes stay off.
    virtual void CreateResources();

    CRenderPassChain* GetRenderPassChain() const { return m_chain; }

protected:
    /// Undoes CreateResources; the passes stay on the chain, off.
    virtual void ReleaseResources();

private:
    CRenderPassChain* m_chain;
};

} // namespace kbe
