/*
 * Lists three passes, one input pass and then two quad passes, and registers them through the
 * shared post-process helper on the chain given by the caller. The technique holds no resources:
 * its create, release and destructor bodies are empty.
 */
#include <Brannick/GFXAATechnique.h>

#include <Brannick/GPostProcessHelper.h>

namespace kbe {
namespace {

const CPostProcessHelper::CPassEntry c_passes[] = {
    {L"kbe_fxaa_input_pass", CPostProcessHelper::PK_INPUT},
    {L"kbe_computerLuma_pass", CPostProcessHelper::PK_QUAD},
    {L"kbe_fxaa_pass", CPostProcessHelper::PK_QUAD},
};

} // namespace

CFXAATechnique::CFXAATechnique(CRenderPassChain* chain) : m_chain(chain)
{ }

CFXAATechnique::~CFXAATechnique()
{ }

void CFXAATechnique::RegisterPasses(CRenderPassChain* chain)
{
    CPostProcessHelper::RegisterPasses(*chain, c_passes);
}

void CFXAATechnique::CreateResources()
{ }

void CFXAATechnique::ReleaseResources()
{ }

} // namespace kbe
