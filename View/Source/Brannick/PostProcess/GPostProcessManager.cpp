/*
 * Owns at most one instance of each post-processing technique on a render pass chain. All passes
 * are registered at construction, while a technique and its resources are made on first request
 * and kept until its destroy method or the manager's destructor runs. Later requests return the
 * same object, so their arguments count only where a method applies them again.
 */
#include <Brannick/GPostProcessManager.h>

#include <Brannick/GAutoChangeColorTechnique.h>
#include <Brannick/GClipBoundaryTechnique.h>
#include <Brannick/GColorGradingTechnique.h>
#include <Brannick/GFXAATechnique.h>
#include <Brannick/GSSAOTechnique.h>
#include <Brannick/GToneMappingTechnique.h>

#include <memory>
#include <utility>

namespace kbe {
namespace {

// Builds the technique on first use and lets it make its resources.
template <class Technique, class... Args>
Technique* CreateOrGet(std::unique_ptr<Technique>& slot, Args&&... args)
{
    // The slot is filled only after CreateResources returns: if that throws, the slot stays empty
    // and the next request starts afresh. For a filled slot the arguments are ignored.
    if (!slot) {
        auto technique = std::make_unique<Technique>(std::forward<Args>(args)...);
        technique->CreateResources();
        slot = std::move(technique);
    }
    return slot.get();
}

} // namespace

CPostProcessManager::CPostProcessManager(CRenderPassChain* chain) : m_chain(chain)
{
    InitialPostEffects();
}

// Releasing a technique works on the chain, so the chain must still be alive here.
CPostProcessManager::~CPostProcessManager()
{
    DestroyOutLineTechnique();
    DestroyFXAATechnique();
    DestroyColorGradingTechnique();
    DestroyClipBoundaryTechnique();
    DestroyAutoChangeColorTechnique();
    DestroySSAOTechnique();
    DestroyToneMappingTechnique();
}

// Runs before any technique exists, so the passes are already in the chain when the first one is
// requested.
void CPostProcessManager::InitialPostEffects()
{
    CFXAATechnique::RegisterPasses(m_chain);
    CClipBoundaryTechnique::RegisterPasses(m_chain);
    COutLineTechnique::RegisterPasses(m_chain);
    CSSAOTechnique::RegisterPasses(m_chain);
    CColorGradingTechnique::RegisterPasses(m_chain);
    CAutoChangeColorTechnique::RegisterPasses(m_chain);
    CToneMappingTechnique::RegisterPasses(m_chain);
}

CFXAATechnique* CPostProcessManager::CreateOrGetFXAATechnique()
{
    return CreateOrGet(m_fxaa, m_chain);
}

// The camera and plane nodes are used only when the technique is built; to change them, destroy it
// first.
CClipBoundaryTechnique*
CPostProcessManager::CreateOrGetClipBoundaryTechnique(CCamera* camera,
                                                      const std::vector<CRefPtr<CSceneNode>>& planeNodes)
{
    return CreateOrGet(m_clipBoundary, m_chain, camera, planeNodes);
}

// Unlike the other arguments, mode counts on every call. A new technique already has it, so
// SwitchMode returns at once; an existing one is converted, for example from outline to wire
// frame. A different camera is ignored.
COutLineTechnique* CPostProcessManager::CreateOrGetOutLineTechnique(CCamera* camera,
                                                                    COutLineTechnique::EnSELECT_OUTLINE_MODE mode)
{
    COutLineTechnique* technique = CreateOrGet(m_outLine, m_chain, camera, mode);
    technique->SwitchMode(mode);
    return technique;
}

CSSAOTechnique* CPostProcessManager::CreateOrGetSSAOTechnique(CScene* scene, CCamera* camera)
{
    return CreateOrGet(m_ssao, m_chain, scene, camera);
}

CColorGradingTechnique* CPostProcessManager::CreateOrGetColorGradingTechnique()
{
    return CreateOrGet(m_colorGrading, m_chain);
}

// A later call with other cursor nodes still returns the technique built with the first ones.
CAutoChangeColorTechnique*
CPostProcessManager::CreateOrGetAutoChangeColorTechnique(CCamera* camera, const std::vector<CSceneNode*>& cursorNodes)
{
    return CreateOrGet(m_autoChangeColor, m_chain, camera, cursorNodes);
}

CToneMappingTechnique* CPostProcessManager::CreateOrGetToneMappingTechnique()
{
    return CreateOrGet(m_toneMapping, m_chain);
}

void CPostProcessManager::DestroyFXAATechnique()
{
    // FXAA has no destructor of its own that releases: the manager does it.
    if (m_fxaa)
        m_fxaa->ReleaseResources();
    m_fxaa.reset();
}

void CPostProcessManager::DestroyClipBoundaryTechnique()
{
    m_clipBoundary.reset();
}

// The technique's destructor gives back its resources, so resetting the slot is enough. The next
// request builds a new one with its default colours.
void CPostProcessManager::DestroyOutLineTechnique()
{
    m_outLine.reset();
}

void CPostProcessManager::DestroySSAOTechnique()
{
    m_ssao.reset();
}

void CPostProcessManager::DestroyColorGradingTechnique()
{
    m_colorGrading.reset();
}

void CPostProcessManager::DestroyAutoChangeColorTechnique()
{
    m_autoChangeColor.reset();
}

void CPostProcessManager::DestroyToneMappingTechnique()
{
    m_toneMapping.reset();
}

} // namespace kbe
