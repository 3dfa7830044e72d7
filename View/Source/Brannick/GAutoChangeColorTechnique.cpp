/*
 * Registers the three passes of the cursor colour effect and keeps the chain, camera and cursor
 * nodes it is given.
 */
#include <Brannick/GAutoChangeColorTechnique.h>

#include <Brannick/GPostProcessHelper.h>

namespace kbe {
namespace {

// The only input pass stands between two quad passes.
const CPostProcessHelper::CPassEntry c_passes[] = {
    {L"kbe_auto_change_cursor_color_cursor_pass", CPostProcessHelper::PK_QUAD},
    {L"kbe_auto_change_cursor_color_input_pass", CPostProcessHelper::PK_INPUT},
    {L"kbe_auto_change_cursor_color_blend_pass", CPostProcessHelper::PK_QUAD},
};

} // namespace

CAutoChangeColorTechnique::CAutoChangeColorTechnique(CRenderPassChain* chain, CCamera* camera,
                                                     const std::vector<CSceneNode*>& cursorNodes)
    : m_chain(chain), m_camera(camera), m_cursorNodes(cursorNodes.begin(), cursorNodes.end())
{ }

CAutoChangeColorTechnique::~CAutoChangeColorTechnique()
{
    // Called from a destructor, this runs this class's own version, even if a derived class
    // overrides it.
    ReleaseResources();
}

void CAutoChangeColorTechnique::RegisterPasses(CRenderPassChain* chain)
{
    CPostProcessHelper::RegisterPasses(*chain, c_passes);
}

void CAutoChangeColorTechnique::CreateResources()
{ }

void CAutoChangeColorTechnique::ReleaseResources()
{ }

} // namespace kbe
