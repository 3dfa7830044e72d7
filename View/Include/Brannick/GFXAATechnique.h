#pragma once

#include <Brannick/BrannickExport.h>

namespace kbe {

class CRenderPassChain;

/// Anti-aliases the chain's picture: an input pass, a luma quad pass and the FXAA quad pass, which
/// draws into the next input target or the chain's output.
/// Built, owned and deleted by the chain's post-process manager, which registers the
/// passes when it is made; the passes belong to the chain. Frame thread only.
class BRANNICK_API CFXAATechnique
{
public:
    explicit CFXAATechnique(CRenderPassChain* chain);
    ~CFXAATechnique();
    CFXAATechnique(const CFXAATechnique&) = delete;
    CFXAATechnique& operator=(const CFXAATechnique&) = delete;

    /// Creates the technique's passes in the post-process group, switched off; throws the
    /// chain's duplicate-name CErrorException when one of them exists.
    static void RegisterPasses(CRenderPassChain* chain);

    /// Builds the targets, effects and programs and switches the passes on; for now it builds
    /// nothing and the passes stay off.
    void CreateResources();
    /// Undoes CreateResources; the passes stay on the chain, off.
    void ReleaseResources();

    CRenderPassChain* GetRenderPassChain() const { return m_chain; }

private:
    CRenderPassChain* m_chain;
};

} // namespace kbe
