/*
 * Draws the rendered picture through a tone-mapping shader on a full quad. CreateResources sends
 * the input pass into an off-screen target, binds that target's texture and the two uniforms to an
 * effect, and gives the effect to the quad pass; ReleaseResources takes this apart again. The
 * setters work before or after creation, since the members keep the values and seed the uniforms.
 */
#include <Brannick/GToneMappingTechnique.h>

#include "GEmbeddedShaders.h"

#include <Brannick/GEffect.h>
#include <Brannick/GEffectManager.h>
#include <Brannick/GPostProcessHelper.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderQuadPass.h>
#include <Brannick/GShaderProgram.h>
#include <Brannick/GShaderUniform.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTechnique.h>
#include <Brannick/GTextureState.h>

#include <Orvell/CErrorException.h>

#include <string>

namespace kbe {
namespace {

using Helper = CPostProcessHelper;

// The order counts: CreateResources takes entry 0 as the pass that fills the target and entry 1 as
// the quad that reads it.
const Helper::CPassEntry c_passes[] = {
    {L"kbe_tonemapping_input_pass", Helper::PK_INPUT},
    {L"kbe_tonemapping_pass", Helper::PK_QUAD},
};

const wchar_t* const c_targetName = L"kbe_tonemapping_target";
const wchar_t* const c_effectName = L"kbe_tonemapping_effect";
// Joining the flags with | gives an integer, hence the cast back to the enum type.
constexpr FrameBufferType c_targetBuffers = FrameBufferType(FBT_COLOUR | FBT_DEPTH | FBT_STENCIL);

// Used for building and for removal alike, so both work with the same names.
Helper::CProgramRecipe Recipe()
{
    Helper::CProgramRecipe recipe;
    recipe.program = L"kbe_tonemapping_glsl";
    recipe.vertexShader = L"kbe_tonemapping_vs";
    recipe.vertexSource.text = glsl::quad_110_vs();
    recipe.fragmentShader = L"kbe_tonemapping_fs";
    recipe.fragmentSource.text = glsl::tonemapping_fs();
    return recipe;
}

} // namespace

CToneMappingTechnique::CToneMappingTechnique(CRenderPassChain* chain)
    : m_chain(chain), m_renderSystem(CRenderConfigManager::GetInstance()->GetRenderSystem())
{ }

CToneMappingTechnique::~CToneMappingTechnique()
{
    ReleaseResources();
}

void CToneMappingTechnique::RegisterPasses(CRenderPassChain* chain)
{
    Helper::RegisterPasses(*chain, c_passes);
}

void CToneMappingTechnique::CreateResources()
{
    CTextureTarget* target =
        Helper::CreateAutoResizeTexture(*m_chain, c_targetName, DF_DEPTH24_STENCIL8, c_targetBuffers, false);
    // From here on release has something to undo; a name the chain held stays its owner's.
    m_created = true;
    // The target may be null. The passes and the effect are still set up then, with a null texture
    // in the state.
    if (target)
        target->SetIsEnableMultiSamples(true);
    Helper::SwitchPassOn(*m_chain, c_passes[0], target, false);

    CEffect* effect = CEffectManager::GetInstance()->GetOrCreate(Helper::ChainName(c_effectName, m_chain));
    CStateSet* states = effect->CreateTechnique()->CreateStateSet();
    CTextureState* texture = states->CreateTextureState(target ? target->GetTexture() : nullptr, 0);
    texture->SetFilter(CTextureState::FM_LINEAR, CTextureState::FM_LINEAR);
    texture->SetWrap(CTextureState::WM_CLAMP_TO_EDGE);

    // The program's text is GLSL of render system 1; elsewhere the quad draws the picture as it is.
    CShaderProgram* program =
        m_renderSystem == CRenderConfigManager::RS_OPENGL ? Helper::BuildProgram(Recipe()) : nullptr;

    // Exposure and type set before this call are picked up here from the members.
    m_exposureUniform = new CShaderUniform("toneMappingExposure", m_exposure);
    m_typeUniform = new CShaderUniform("toneMappingType", int(m_type));
    states->AddUniform(CShader::ST_FRAGMENT, m_exposureUniform.get());
    states->AddUniform(CShader::ST_FRAGMENT, m_typeUniform.get());
    // A program that is missing or incomplete is left off, and the effect keeps only its texture.
    if (program && program->IsCompleted())
        states->SetShaderProgram(program);

    CRenderPass* pass = Helper::SwitchPassOn(*m_chain, c_passes[1], nullptr, true);
    pass->SetFlag(CRenderPass::RPF_REDRAW_AFTER_SECOND_SWEEP);
    if (auto* quad = dynamic_cast<CRenderQuadPass*>(pass))
        quad->SetEffect(effect);
    // Done last, when both passes are switched on and the quad has its effect.
    m_chain->ReorganizeRenderPassChain();
}

void CToneMappingTechnique::ReleaseResources()
{
    if (!m_created)
        return;
    // Cleared before the work, so a second call, such as the destructor's after an explicit
    // release, returns at once.
    m_created = false;
    m_chain->DestroyRenderTarget(c_targetName);
    // Mirrors CreateResources, which builds the program under this same condition.
    if (m_renderSystem == CRenderConfigManager::RS_OPENGL)
        Helper::RemoveProgram(Recipe());
    CEffectManager::GetInstance()->Remove(Helper::ChainName(c_effectName, m_chain));
    Helper::SwitchPassesOff(*m_chain, c_passes);
}

void CToneMappingTechnique::SetToneMappingType(EnToneMappingType type)
{
    // Checked before anything is stored, so a throw leaves the old curve in force. The test takes
    // this enumerator as the highest; a curve added after it needs a new bound here.
    if (type > TMT_OPTIMIZED_CINEON)
        KBE_THROW(L"CToneMappingTechnique::SetToneMappingType: no tone-mapping curve " +
                  std::to_wstring(std::uint32_t(type)));
    m_type = type;
    if (m_typeUniform)
        m_typeUniform->SetData(int(type));
}

void CToneMappingTechnique::SetExposure(float exposure)
{
    m_exposure = exposure;
    if (m_exposureUniform)
        m_exposureUniform->SetData(exposure);
}

} // namespace kbe
