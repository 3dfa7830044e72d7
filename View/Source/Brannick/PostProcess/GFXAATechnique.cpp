/*
 * Smooths jagged edges with FXAA in three linked passes. The input pass draws into a texture, the
 * luma pass turns it into a second texture, and the last pass filters that one to the chain's
 * output. Shader sources depend on the render system, which is read once at construction so that
 * creation and release use matching recipes. CreateResources wires the passes front to back, and
 * ReleaseResources takes things down by the same names.
 */
#include <Brannick/GFXAATechnique.h>

#include "GEmbeddedShaders.h"

#include <Brannick/GPostProcessHelper.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderQuadPass.h>
#include <Brannick/GShaderUniform.h>
#include <Brannick/GStateSet.h>

namespace kbe {
namespace {

const CPostProcessHelper::CPassEntry c_passes[] = {
    {L"kbe_fxaa_input_pass", CPostProcessHelper::PK_INPUT},
    {L"kbe_computerLuma_pass", CPostProcessHelper::PK_QUAD},
    {L"kbe_fxaa_pass", CPostProcessHelper::PK_QUAD},
};
// The references rely on the table's order, which is also the order in which the image passes
// through.
const CPostProcessHelper::CPassEntry& c_inputPass = c_passes[0];
const CPostProcessHelper::CPassEntry& c_lumaPass = c_passes[1];
const CPostProcessHelper::CPassEntry& c_fxaaPass = c_passes[2];
const wchar_t* const c_inputTarget = L"kbe_fxaa_input_target";
const wchar_t* const c_lumaTarget = L"kbe_computerLuma_target";
const wchar_t* const c_lumaEffect = L"kbe_computerLuma_effect";
const wchar_t* const c_fxaaEffect = L"kbe_fxaa_effect";

// The vertex stage comes from a file and the fragment stage from text built in memory, so only the
// latter varies with the render system.
CPostProcessHelper::CProgramRecipe LumaRecipe(CRenderConfigManager::RenderSystem system)
{
    return {L"kbe_computerLuma_glsl",
            L"kbe_standard_quad_vs",
            {L"Shaders/Standard_quad_vs.glsl", {}},
            L"kbe_ssao_filter_fs",
            {{}, CFXAATechnique::LumaSource(system)},
            {}};
}

// Files exist for the OpenGL and the ANGLE-based systems; elsewhere the stages get no source.
CPostProcessHelper::CProgramRecipe FXAARecipe(CRenderConfigManager::RenderSystem system)
{
    CPostProcessHelper::CProgramRecipe recipe{
        L"kbe_fxaa_glsl", L"kbe_fxaa_vs", {}, L"kbe_fxaa_fs", {}, [](CShader& vertex, CShader& fragment) {
            // Both stages declare the reciprocal viewport size, and the automatic link supplies
            // it, so no code here has to follow a resize.
            vertex.AddAutoLinkUniform("ViewportSizeInv", CShaderUniform::ALST_VIEWPORT_SIZE_RECIPOCAL, 0);
            fragment.AddAutoLinkUniform("ViewportSizeInv", CShaderUniform::ALST_VIEWPORT_SIZE_RECIPOCAL, 0);
        }};
    if (system == CRenderConfigManager::RS_OPENGL) {
        recipe.vertexSource.file = L"Shaders/FXAA/fxaa_vs.glsl";
        recipe.fragmentSource.file = L"Shaders/FXAA/fxaa_high_quality_fs.glsl";
    } else if (system == CRenderConfigManager::RS_ANGLE) {
        recipe.vertexSource.file = L"Shaders/FXAA/fxaa_es_vs.glsl";
        recipe.fragmentSource.file = L"Shaders/FXAA/fxaa_es_fs.glsl";
    }
    return recipe;
}

// A quad pass of the entry switched on with the effect, drawn again after a G-buffer pass of
// the chain has drawn.
void SwitchQuadPassOn(CRenderPassChain& chain, const CPostProcessHelper::CPassEntry& entry, CRenderTarget* target,
                      bool output, CEffect* effect)
{
    // The flag is set on whatever pass comes back, but the effect is given only to a real quad
    // pass.
    CRenderPass* pass = CPostProcessHelper::SwitchPassOn(chain, entry, target, output);
    pass->SetFlag(CRenderPass::RPF_REDRAW_AFTER_SECOND_SWEEP);
    if (auto* quad = dynamic_cast<CRenderQuadPass*>(pass))
        quad->SetEffect(effect);
}

// Lets a target that could not be created pass through as a null texture.
CTexture* TextureOf(CTextureTarget* target)
{
    return target ? target->GetTexture() : nullptr;
}

} // namespace

CFXAATechnique::CFXAATechnique(CRenderPassChain* chain)
    : m_renderSystem(CRenderConfigManager::GetInstance()->GetRenderSystem()), m_chain(chain)
{ }

CFXAATechnique::~CFXAATechnique()
{
    ReleaseResources();
}

void CFXAATechnique::RegisterPasses(CRenderPassChain* chain)
{
    CPostProcessHelper::RegisterPasses(*chain, c_passes);
}

// GLSL ES has no default float precision in fragment shaders, so the ANGLE text gets a precision
// line in front. Other systems get the shader text unchanged.
std::string CFXAATechnique::LumaSource(CRenderConfigManager::RenderSystem system)
{
    const std::string desktop(glsl::computerLuma_fs());
    return system == CRenderConfigManager::RS_ANGLE ? "precision mediump float;\n" + desktop : desktop;
}

// Each step needs the target made by the step before: the luma effect reads the input target and
// the FXAA effect reads the luma target.
void CFXAATechnique::CreateResources()
{
    const auto buffers = FrameBufferType(FBT_COLOUR | FBT_DEPTH | FBT_STENCIL);
    CTextureTarget* input =
        CPostProcessHelper::CreateAutoResizeTexture(*m_chain, c_inputTarget, DF_DEPTH24_STENCIL8, buffers, false);
    CPostProcessHelper::SwitchPassOn(*m_chain, c_inputPass, input, false);

    // CreateQuadEffect fills this pointer with the state set of the effect it makes. It is used
    // for both effects, so the luma program must be set before the second call redirects it.
    CStateSet* states = nullptr;
    CEffect* luma = CPostProcessHelper::CreateQuadEffect(*m_chain, c_lumaEffect, {TextureOf(input)},
                                                         CTextureState::FM_LINEAR, states);
    states->SetShaderProgram(CPostProcessHelper::BuildProgram(LumaRecipe(m_renderSystem)));
    // Asks for no stencil buffer, unlike the input target, since it only receives a full-screen
    // quad.
    CTextureTarget* lumaTarget = CPostProcessHelper::CreateAutoResizeTexture(
        *m_chain, c_lumaTarget, DF_DEFAULT, FrameBufferType(FBT_COLOUR | FBT_DEPTH), false);
    SwitchQuadPassOn(*m_chain, c_lumaPass, lumaTarget, false, luma);

    CEffect* fxaa = CPostProcessHelper::CreateQuadEffect(*m_chain, c_fxaaEffect, {TextureOf(lumaTarget)},
                                                         CTextureState::FM_LINEAR, states);
    states->SetShaderProgram(CPostProcessHelper::BuildProgram(FXAARecipe(m_renderSystem)));
    // A null target with the output flag set makes this the pass that delivers the image.
    SwitchQuadPassOn(*m_chain, c_fxaaPass, nullptr, true, fxaa);
    m_chain->ReorganizeRenderPassChain();
}

// Effects and programs are removed in the reverse of the order they were made, after both targets.
// The destructor calls this as well.
void CFXAATechnique::ReleaseResources()
{
    m_chain->DestroyRenderTarget(c_inputTarget);
    m_chain->DestroyRenderTarget(c_lumaTarget);
    CPostProcessHelper::RemoveProgram(FXAARecipe(m_renderSystem));
    CPostProcessHelper::RemoveProgram(LumaRecipe(m_renderSystem));
    CPostProcessHelper::RemoveEffect(*m_chain, c_fxaaEffect);
    CPostProcessHelper::RemoveEffect(*m_chain, c_lumaEffect);
    // The input pass goes through the helper, while the two quad passes are checked by type below
    // before they are disabled.
    CPostProcessHelper::SwitchPassOff(*m_chain, c_inputPass);
    // A pass of the quad names that is not a quad pass is the host's: left as it is.
    for (const CPostProcessHelper::CPassEntry* entry : {&c_lumaPass, &c_fxaaPass})
        if (auto* quad = dynamic_cast<CRenderQuadPass*>(m_chain->GetRenderPass(entry->name)))
            quad->SetRenderPassEnabled(false);
}

} // namespace kbe
