#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GCamera.h>
#include <Brannick/GScene.h>

#include <Orvell/CRefPtr.h>

namespace kbe {

class CRenderPassChain;

/// Screen-space ambient occlusion of the chain's scene, from the view-space positions and normals
/// of the G-buffer.
/// Built, owned and deleted by the chain's post-process manager, which registers the
/// passes when it is made; the passes belong to the chain. Frame thread only.
class BRANNICK_API CSSAOTechnique
{
public:
    CSSAOTechnique(CRenderPassChain* chain, CScene* scene, CCamera* camera);
    /// Releases the resources first.
    virtual ~CSSAOTechnique();
    CSSAOTechnique(const CSSAOTechnique&) = delete;
    CSSAOTechnique& operator=(const CSSAOTechnique&) = delete;

    /// Creates the technique's passes in the post-process group, switched off; throws the
    /// chain's duplicate-name CErrorException when one of them exists.
    static void RegisterPasses(CRenderPassChain* chain);

    /// Builds the targets, effects and programs and switches the passes on; for now it builds
    /// nothing and the passes stay off.
    virtual void CreateResources();

    CRenderPassChain* GetRenderPassChain() const { return m_chain; }
    CScene* GetScene() const { return m_scene.get(); }
    CCamera* GetCamera() const { return m_camera.get(); }

protected:
    /// Undoes CreateResources; the passes stay on the chain, off.
    virtual void ReleaseResources();

private:
    CRenderPassChain* m_chain;
    CRefPtr<CScene> m_scene;
    CRefPtr<CCamera> m_camera;
};

} // namespace kbe
