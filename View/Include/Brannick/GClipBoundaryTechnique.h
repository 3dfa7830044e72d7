#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GCamera.h>
#include <Brannick/GSceneNode.h>

#include <Orvell/CColor.h>
#include <Orvell/CRefPtr.h>

#include <array>
#include <vector>

namespace kbe {

class CRectangleOverlay;
class CRenderPassChain;
class CShaderUniform;
class CTexture;
class CTextureTarget;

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

    /// Has the G-buffer keep the scene's depth, then switches the plane pass (the listed
    /// nodes drawn where they meet that depth) and the blend pass on. A second call without
    /// ReleaseResources throws the chain's duplicate-name CErrorException.
    void CreateResources();

    /// The colour of the next frames' boundary (blue at first).
    void SetBoundaryColor(const CColor& colour);
    /// Shows the clip-boundary and plane textures over "kbe_main_pass" (each once), or takes
    /// them off. Without that pass the views are dropped.
    void SetDebugShow(bool show);

    CRenderPassChain* GetRenderPassChain() const { return m_chain; }
    CCamera* GetCamera() const { return m_camera.get(); }
    const std::vector<CRefPtr<CSceneNode>>& GetPlaneNodes() const { return m_planeNodes; }

protected:
    /// Undoes CreateResources; the passes stay on the chain, off.
    virtual void ReleaseResources();

    void SceneDepthPass();
    void ClipPlanePass();
    void BlendPass();

private:
    class SceneDepthPassListener;
    class DrawClipPlanesCallback;

    CRenderPassChain* m_chain;
    CRefPtr<CCamera> m_camera;
    CRefPtr<CTexture> m_clipBoundaryTexture;
    CRefPtr<CTextureTarget> m_planeTarget;
    CRefPtr<CShaderUniform> m_boundaryColor;
    std::vector<CRefPtr<CSceneNode>> m_planeNodes;
    std::array<CRefPtr<CRectangleOverlay>, 2> m_overlays;
    /// Held so that release takes it off the G-buffer pass again.
    CRefPtr<SceneDepthPassListener> m_listener;
    /// The G-buffer pass's first render group before the technique moved it.
    int m_previousBeginGroup = 0;
    bool m_created = false;
};

} // namespace kbe
