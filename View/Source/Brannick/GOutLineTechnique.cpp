/*
 * Registers a quad pass, an input pass and a second quad pass through the shared post-process
 * helper, and stores the chain, camera and outline mode. Switching the mode replaces only the
 * stored value; it neither registers passes again nor touches resources, whose methods are empty.
 */
#include <Brannick/GOutLineTechnique.h>

#include <Brannick/GPostProcessHelper.h>

namespace kbe {
namespace {

const CPostProcessHelper::CPassEntry c_passes[] = {
    {L"kbe_outLine_pass", CPostProcessHelper::PK_QUAD},
    {L"kbe_outLine_input_pass", CPostProcessHelper::PK_INPUT},
    {L"kbe_outLine_blend_pass", CPostProcessHelper::PK_QUAD},
};

} // namespace

COutLineTechnique::COutLineTechnique(CRenderPassChain* chain, CCamera* camera, EnSELECT_OUTLINE_MODE mode)
    : m_chain(chain), m_camera(camera), m_mode(mode)
{ }

COutLineTechnique::~COutLineTechnique()
{
    ReleaseResources();
}

void COutLineTechnique::RegisterPasses(CRenderPassChain* chain)
{
    CPostProcessHelper::RegisterPasses(*chain, c_passes);
}

void COutLineTechnique::CreateResources()
{ }

void COutLineTechnique::ReleaseResources()
{ }

void COutLineTechnique::SwitchMode(EnSELECT_OUTLINE_MODE mode)
{
    m_mode = mode;
}

} // namespace kbe
