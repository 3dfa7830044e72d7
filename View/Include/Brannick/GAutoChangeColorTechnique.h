#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GCamera.h>
#include <Brannick/GSceneNode.h>

#include <Orvell/CRefPtr.h>

#include <Quillon/CMatrix4.h>
#include <Quillon/CVec3.h>
#include <Quillon/CVec4.h>

#include <array>
#include <vector>

namespace kbe {

class CRectangleOverlay;
class CRenderPassChain;
class CShaderProgram;
class CTextureTarget;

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

    /// Builds the cursor and input targets, the blend effect and program, switches the passes
    /// on and hides the cursor nodes from "kbe_main_pass" and "kbe_temp_node_pass". A second
    /// call without ReleaseResources throws the chain's duplicate-name CErrorException.
    virtual void CreateResources();

    /// Shows the cursor and input textures over "kbe_main_pass" (each once), or takes them off.
    /// Without that pass the views are dropped.
    void SetDebugShow(bool show);

    /// What the blend program draws at one pixel, colours in 0..1: the scene where no cursor
    /// is drawn (alpha 0), the cursor colour where it differs enough from the scene, otherwise
    /// the inverted scene, or black for a mid-grey cursor. Alpha is always 1.
    static CVec4<float> BlendedColor(const CVec3<float>& scene, const CVec3<float>& cursor, float cursorAlpha);
    /// Moves a world anchor whose depth lies outside the view volume of the view-projection
    /// halfway between the projection's near and far planes, along the view direction;
    /// false (the anchor unchanged) when it lies inside.
    static bool PullIntoDepthRange(const CMatrix4f& viewProjection, const CMatrix4f& projection,
                                   const CMatrix4f& viewInverse, CVec3<float>& anchor);

    CRenderPassChain* GetRenderPassChain() const { return m_chain; }
    CCamera* GetCamera() const { return m_camera.get(); }
    const std::vector<CRefPtr<CSceneNode>>& GetCursorNodes() const { return m_cursorNodes; }

protected:
    /// Undoes CreateResources; the passes stay on the chain, off.
    virtual void ReleaseResources();

    void DrawCursorPass();
    void BlendPass();

private:
    class MainPassListener;
    class DrawCursorCallback;

    /// Takes the listener off the passes it was added to.
    void RemoveListener();

    CRenderPassChain* m_chain;
    CRefPtr<CCamera> m_camera;
    CRefPtr<CTextureTarget> m_cursorTarget;
    CRefPtr<CTextureTarget> m_inputTarget;
    CRefPtr<CShaderProgram> m_blendProgram;
    /// Held, so that a node the host lets go stays valid.
    std::vector<CRefPtr<CSceneNode>> m_cursorNodes;
    std::array<CRefPtr<CRectangleOverlay>, 2> m_overlays;
    CRefPtr<MainPassListener> m_listener;
};

} // namespace kbe
