#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GOutLineTechnique.h>

#include <Orvell/CRefPtr.h>

#include <memory>
#include <vector>

namespace kbe {

class CAutoChangeColorTechnique;
class CCamera;
class CClipBoundaryTechnique;
class CColorGradingTechnique;
class CFXAATechnique;
class CRenderPassChain;
class CSSAOTechnique;
class CScene;
class CSceneNode;
class CToneMappingTechnique;

/// The registry of the seven screen-space techniques that can run on one pass chain. Made
/// by the chain on its first request (CRenderPassChain::GetPostProcessTechManager) and
/// deleted with it, before the chain's passes and targets go.
///
/// Construction registers the passes of all seven techniques on the chain, switched off, in
/// one fixed order (FXAA, clip boundary, outline, ambient occlusion, colour grading, cursor
/// colour change, tone mapping), so their order within a frame is settled before any of them
/// exists. The host then creates, fetches and destroys each technique here: the manager owns
/// them (plain pointers, no reference counts); a technique switches its passes on while it
/// exists, and the passes stay on the chain, off, after it goes. Frame thread only.
class BRANNICK_API CPostProcessManager
{
public:
    /// Registers the passes; throws the chain's duplicate-name CErrorException when the chain
    /// holds a pass of one of their names already.
    explicit CPostProcessManager(CRenderPassChain* chain);
    CPostProcessManager(const CPostProcessManager&) = delete;
    CPostProcessManager& operator=(const CPostProcessManager&) = delete;
    /// Destroys the techniques in the order outline, FXAA, colour grading, clip boundary,
    /// cursor colour change, ambient occlusion, tone mapping.
    ~CPostProcessManager();

    CRenderPassChain* GetRenderPassChain() const { return m_chain; }

    // Each create-or-get builds its technique with the chain and the arguments and runs its
    // CreateResources on the first call; later calls answer the same technique and ignore
    // the arguments (the outline technique switches to the mode on every call).

    CFXAATechnique* CreateOrGetFXAATechnique();
    CClipBoundaryTechnique* CreateOrGetClipBoundaryTechnique(CCamera* camera,
                                                             const std::vector<CRefPtr<CSceneNode>>& planeNodes);
    COutLineTechnique* CreateOrGetOutLineTechnique(CCamera* camera, COutLineTechnique::EnSELECT_OUTLINE_MODE mode);
    CSSAOTechnique* CreateOrGetSSAOTechnique(CScene* scene, CCamera* camera);
    CColorGradingTechnique* CreateOrGetColorGradingTechnique();
    CAutoChangeColorTechnique* CreateOrGetAutoChangeColorTechnique(CCamera* camera,
                                                                   const std::vector<CSceneNode*>& cursorNodes);
    CToneMappingTechnique* CreateOrGetToneMappingTechnique();

    // Each destroys its technique when there is one.

    void DestroyFXAATechnique();
    void DestroyClipBoundaryTechnique();
    void DestroyOutLineTechnique();
    void DestroySSAOTechnique();
    void DestroyColorGradingTechnique();
    void DestroyAutoChangeColorTechnique();
    void DestroyToneMappingTechnique();

    // The techniques that exist, or null. The host keeps the tone-mapping technique that
    // CreateOrGetToneMappingTechnique answered; there is no getter for it.

    CFXAATechnique* GetFXAATechnique() const { return m_fxaa.get(); }
    CClipBoundaryTechnique* GetClipBoundaryTechnique() const { return m_clipBoundary.get(); }
    COutLineTechnique* GetOutLineTechnique() const { return m_outLine.get(); }
    CSSAOTechnique* GetSSAOTechnique() const { return m_ssao.get(); }
    CColorGradingTechnique* GetColorGradingTechnique() const { return m_colorGrading.get(); }
    CAutoChangeColorTechnique* GetAutoChangeColorTechnique() const { return m_autoChangeColor.get(); }

protected:
    /// The seven registrations of the constructor, in its order; on a chain that holds the
    /// passes already it throws at the first.
    void InitialPostEffects();

private:
    CRenderPassChain* m_chain;
    std::unique_ptr<CFXAATechnique> m_fxaa;
    std::unique_ptr<CClipBoundaryTechnique> m_clipBoundary;
    std::unique_ptr<COutLineTechnique> m_outLine;
    std::unique_ptr<CSSAOTechnique> m_ssao;
    std::unique_ptr<CColorGradingTechnique> m_colorGrading;
    std::unique_ptr<CAutoChangeColorTechnique> m_autoChangeColor;
    std::unique_ptr<CToneMappingTechnique> m_toneMapping;
};

} // namespace kbe
