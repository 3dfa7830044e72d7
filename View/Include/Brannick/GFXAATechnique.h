#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GRenderConfigManager.h>

#include <string>

namespace kbe {

class CRenderPassChain;

/// Anti-aliases the chain's picture: an input pass catches what the passes before it draw, a
/// luma quad pass puts the colour's luma in alpha, and the FXAA quad pass draws the smoothed
/// picture into the next input target or the chain's output.
/// Built, owned and deleted by the chain's post-process manager, which registers the
/// passes when it is made; the passes belong to the chain, the targets, effects and
/// programs to the chain and the managers under their names. Frame thread only.
class BRANNICK_API CFXAATechnique
{
public:
    explicit CFXAATechnique(CRenderPassChain* chain);
    /// Releases the resources.
    ~CFXAATechnique();
    CFXAATechnique(const CFXAATechnique&) = delete;
    CFXAATechnique& operator=(const CFXAATechnique&) = delete;

    /// Creates the technique's passes in the post-process group, switched off; throws the
    /// chain's duplicate-name CErrorException when one of them exists.
    static void RegisterPasses(CRenderPassChain* chain);

    /// Builds the targets, effects and programs, switches the passes on and rewires the
    /// chain. Throws the chain's duplicate-name CErrorException when the targets exist still
    /// (a second call without a release).
    void CreateResources();
    /// Undoes CreateResources; the passes stay on the chain, off. A second call does nothing.
    void ReleaseResources();

    CRenderPassChain* GetRenderPassChain() const { return m_chain; }

    /// The luma fragment stage's source for the render system: the colour with its Rec. 601
    /// luma in alpha.
    static std::string LumaSource(CRenderConfigManager::RenderSystem system);

private:
    CRenderConfigManager::RenderSystem m_renderSystem;
    CRenderPassChain* m_chain;
};

} // namespace kbe
