/*
 * Registers the two tone-mapping passes, an input pass and then a quad pass, from one constant
 * table of names and kinds, on the chain passed to the call rather than the one stored at
 * construction.
 */
#include <Brannick/GToneMappingTechnique.h>

#include <Brannick/GPostProcessHelper.h>

namespace kbe {
namespace {

const CPostProcessHelper::CPassEntry c_passes[] = {
    {L"kbe_tonemapping_input_pass", CPostProcessHelper::PK_INPUT},
    {L"kbe_tonemapping_pass", CPostProcessHelper::PK_QUAD},
};

} // namespace

CToneMappingTechnique::CToneMappingTechnique(CRenderPassChain* chain) : m_chain(chain)
{ }

CToneMappingTechnique::~CToneMappingTechnique()
{
    ReleaseResources();
}

void CToneMappingTechnique::RegisterPasses(CRenderPassChain* chain)
{
    CPostProcessHelper::RegisterPasses(*chain, c_passes);
}

void CToneMappingTechnique::CreateResources()
{ }

void CToneMappingTechnique::ReleaseResources()
{ }

} // namespace kbe
