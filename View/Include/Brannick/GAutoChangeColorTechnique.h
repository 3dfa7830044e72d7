#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GCamera.h>
#include <Brannick/GSceneNode.h>

#include <Orvell/CRefPtr.h>

#include <vector>

namespace kbe {

class CRenderPassChain;

/// Draws cursor nodes in a colour that keeps its contrast with the scene behind them.
/// Built, owned and deleted by the chain's post-process manager, which registers the
/// passes when it is made; the passes belong to the chain. Frame thread only.
class BRANNICK_API CAutoChangeColorTechnique
{
public:
    CAutoChangeColorTechnique(CRenderPassChain* chain, CCamera* camera, const std::vector<CSceneNode*>& cursorNodes);
    /// Releases the resources first.
    virtual ~CAutoChangeColorTechnique();
    CAutoChangeColorTechnique(const CAutoChangeColorTechnique&) = delete;
    CAutoChangeColorTechnique& operator=(const CAutoChangeColorTechnique&) = delete;

    /// Creates the technique's passes in the post-process group, switched off; throws the
    /// chain's duplicate-name CErrorException when one of them exists.
    static void RegisterPasses(CRenderPassChain* chain);

    /// Builds the targets, effects and programs and switches the passes on; for now it builds
    /// nothing and the passes stay off.
    virtual void CreateResources();

    CRenderPassChain* GetRenderPassChain() const { return m_chain; }
    CCamera* GetCamera() const { return m_camera.get(); }
    const std::vector<CRefPtr<CSceneNode>>& GetCursorNodes() const { return m_cursorNodes; }

protected:
    /// Undoes CreateResources; the passes stay on the chain, off.
    virtual void ReleaseResources();

private:
    CRenderPassChain* m_chain;
    CRefPtr<CCamera> m_camera;
    /// Held, so that a node the host lets go stays valid.
    std::vector<CRefPtr<CSceneNode>> m_cursorNodes;
};

} // namespace kbe
