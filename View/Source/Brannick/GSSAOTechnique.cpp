/*
 * Registers the five passes of the technique on a chain through CPostProcessHelper.
 */
#include <Brannick/GSSAOTechnique.h>

#include <Brannick/GPostProcessHelper.h>

namespace kbe {
namespace {

// Four passes are of the quad kind; the input pass is the only one of kind PK_INPUT.
const CPostProcessHelper::CPassEntry c_passes[] = {
    {L"kbe_ImprovedSSAO_pass", CPostProcessHelper::PK_QUAD},
    {L"kbe_ImprovedSSAO_Blur_pass", CPostProcessHelper::PK_QUAD},
    {L"kbe_ImprovedSSAO_BlurPost_pass", CPostProcessHelper::PK_QUAD},
    {L"kbe_ImprovedSSAO_input_pass", CPostProcessHelper::PK_INPUT},
    {L"kbe_ImprovedSSAO_blend_pass", CPostProcessHelper::PK_QUAD},
};

} // namespace

CSSAOTechnique::CSSAOTechnique(CRenderPassChain* chain, CScene* scene, CCamera* camera)
    : m_chain(chain), m_scene(scene), m_camera(camera)
{ }

CSSAOTechnique::~CSSAOTechnique()
{
    ReleaseResources();
}

// Works on the chain passed in, not on m_chain.
void CSSAOTechnique::RegisterPasses(CRenderPassChain* chain)
{
    CPostProcessHelper::RegisterPasses(*chain, c_passes);
}

void CSSAOTechnique::CreateResources()
{ }

void CSSAOTechnique::ReleaseResources()
{ }

} // namespace kbe
