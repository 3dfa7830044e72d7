/*
 * Registers one input pass and one quad pass through the shared post-process helper, on the chain
 * passed to the call rather than the stored one. Neither resource method does any work, so
 * construction only records the chain.
 */
#include <Brannick/GColorGradingTechnique.h>

#include <Brannick/GPostProcessHelper.h>

namespace kbe {
namespace {

const CPostProcessHelper::CPassEntry c_passes[] = {
    {L"kbe_colorgrading_input_pass", CPostProcessHelper::PK_INPUT},
    {L"kbe_colorgrading_pass", CPostProcessHelper::PK_QUAD},
};

} // namespace

CColorGradingTechnique::CColorGradingTechnique(CRenderPassChain* chain) : m_chain(chain)
{ }

CColorGradingTechnique::~CColorGradingTechnique()
{
    ReleaseResources();
}

void CColorGradingTechnique::RegisterPasses(CRenderPassChain* chain)
{
    CPostProcessHelper::RegisterPasses(*chain, c_passes);
}

void CColorGradingTechnique::CreateResources()
{ }

void CColorGradingTechnique::ReleaseResources()
{ }

} // namespace kbe
