#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GCamera.h>
#include <Brannick/GSceneNode.h>

#include <Orvell/CRefPtr.h>

#include <vector>

namespace kbe {

class CRenderPassChain;

/// Draws, in a colour of its own, the boundary where the clip planes cut the chain's scene.
/// Built, owned and deleted by the chain's post-process manager, which registers the
/// passes when it is made; the passes belong to the chain. Frame thread only.
class BRANNICK_API CClipBoundaryTechnique
{
public:
    CClipBoundaryTechnique(CRenderPassChain* chain, CCamera* camera,
                           const std::vector<CRefPtr<CSceneNode>>& planeNodes);
    /// Releases the resources first.
    virtual ~CClipBoundaryTechnique();
    CClipBoundaryTechnique(const CClipBoundaryTechnique&) = delete;
    CClipBoundaryTechnique& operator=(const CClipBoundaryTechnique&) = delete;

    /// Creates the technique's passes in the post-process group, switched off; throws the
    /// chain's duplicate-name CErrorException when one of them exists.
    static void RegisterPasses(CRenderPassChain* chain);

    /// Builds the targets, effects and programs and switches the passes on; for now it builds
    /// nothing and the passes stay off.
    void CreateResources();

    CRenderPassChain* GetRenderPassChain() const { return m_chain; }
    CCamera* GetCamera() const { return m_camera.get(); }
    const std::vector<CRefPtr<CSceneNode>>& GetPlaneNodes() const { return m_planeNodes; }

protected:
    /// Undoes CreateResources; the passes stay on the chain, off.
    virtual void ReleaseResources();

private:
    CRenderPassChain* m_chain;
    CRefPtr<CCamera> m_camera;
    std::vector<CRefPtr<CSceneNode>> m_planeNodes;
};

} // namespace kbe
