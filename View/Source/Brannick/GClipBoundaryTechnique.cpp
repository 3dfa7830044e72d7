/*
 * Hands a fixed table of two named quad passes to the shared post-process helper, and keeps the
 * chain, camera and plane nodes it is constructed with. Creating and releasing resources have
 * empty bodies, so the release call in the destructor frees nothing.
 */
#include <Brannick/GClipBoundaryTechnique.h>

#include <Brannick/GPostProcessHelper.h>

namespace kbe {
namespace {

const CPostProcessHelper::CPassEntry c_passes[] = {
    {L"clipped_effect_pass1", CPostProcessHelper::PK_QUAD},
    {L"clipped_effect_pass3", CPostProcessHelper::PK_QUAD},
};

} // namespace

CClipBoundaryTechnique::CClipBoundaryTechnique(CRenderPassChain* chain, CCamera* camera,
                                               const std::vector<CRefPtr<CSceneNode>>& planeNodes)
    : m_chain(chain), m_camera(camera), m_planeNodes(planeNodes)
{ }

CClipBoundaryTechnique::~CClipBoundaryTechnique()
{
    ReleaseResources();
}

void CClipBoundaryTechnique::RegisterPasses(CRenderPassChain* chain)
{
    CPostProcessHelper::RegisterPasses(*chain, c_passes);
}

void CClipBoundaryTechnique::CreateResources()
{ }

void CClipBoundaryTechnique::ReleaseResources()
{ }

} // namespace kbe
