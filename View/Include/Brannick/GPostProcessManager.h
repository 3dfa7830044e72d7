#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GOutLineTechnique.h>

#include <Orvell/CRefPtr.h>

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

    CFXAATechnique* GetFXAATechnique() const { return m_fxaa; }
    CClipBoundaryTechnique* GetClipBoundaryTechnique() const { return m_clipBoundary; }
    COutLineTechnique* GetOutLineTechnique() const { return m_outLine; }
    CSSAOTechnique* GetSSAOTechnique() const { return m_ssao; }
    CColorGradingTechnique* GetColorGradingTechnique() const { return m_colorGrading; }
    CAutoChangeColorTechnique* GetAutoChangeColorTechnique() const { return m_autoChangeColor; }

protected:
    /// The seven registrations of the constructor, in its order; on a chain that holds the
    /// passes already it throws at the first.
    void InitialPostEffects();

private:
    CRenderPassChain* m_chain;
    CFXAATechnique* m_fxaa = nullptr;
    CClipBoundaryTechnique* m_clipBoundary = nullptr;
    COutLineTechnique* m_outLine = nullptr;
    CSSAOTechnique* m_ssao = nullptr;
    CColorGradingTechnique* m_colorGrading = nullptr;
    CAutoChangeColorTechnique* m_autoChangeColor = nullptr;
    CToneMappingTechnique* m_toneMapping = nullptr;
};

} // namespace kbe
