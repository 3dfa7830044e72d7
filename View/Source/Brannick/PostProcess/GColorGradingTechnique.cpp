/*
 * Applies brightness, contrast and saturation to the finished scene image in one full-screen pass.
 * The input pass is directed into a texture, and the grading pass draws that texture to the
 * chain's output with a program fed by three uniforms. The setters store each value and also write
 * it to its uniform once that exists, so they work before and after CreateResources.
 */
#include <Brannick/GColorGradingTechnique.h>

#include <Brannick/GPostProcessHelper.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderQuadPass.h>
#include <Brannick/GShaderProgram.h>
#include <Brannick/GShaderUniform.h>
#include <Brannick/GStateSet.h>

namespace kbe {
namespace {

const CPostProcessHelper::CPassEntry c_passes[] = {
    {L"kbe_colorgrading_input_pass", CPostProcessHelper::PK_INPUT},
    {L"kbe_colorgrading_pass", CPostProcessHelper::PK_QUAD},
};
// Both references depend on the order of the table above.
const CPostProcessHelper::CPassEntry& c_inputPass = c_passes[0];
const CPostProcessHelper::CPassEntry& c_gradingPass = c_passes[1];
const wchar_t* const c_target = L"kbe_colorgrading_target";
const wchar_t* const c_effect = L"kbe_colorgrading_effect";

// The shader files exist for the OpenGL system only; elsewhere the stages get no source and
// the grading pass draws without a program.
CPostProcessHelper::CProgramRecipe Recipe(CRenderConfigManager::RenderSystem system)
{
    CPostProcessHelper::CProgramRecipe recipe{
        L"kbe_colorgrading_glsl", L"kbe_colorgrading_vs", {}, L"kbe_colorgrading_fs", {}, {}};
    if (system == CRenderConfigManager::RS_OPENGL) {
        recipe.vertexSource.file = L"Shaders/ColorGradingTechnique/ColorGrading_vs.glsl";
        recipe.fragmentSource.file = L"Shaders/ColorGradingTechnique/ColorGrading_fs.glsl";
    }
    return recipe;
}

} // namespace

// The render system is read once and kept, so the recipe used for removal matches the one used for
// building.
CColorGradingTechnique::CColorGradingTechnique(CRenderPassChain* chain)
    : m_chain(chain), m_renderSystem(CRenderConfigManager::GetInstance()->GetRenderSystem())
{ }

CColorGradingTechnique::~CColorGradingTechnique()
{
    ReleaseResources();
}

void CColorGradingTechnique::RegisterPasses(CRenderPassChain* chain)
{
    CPostProcessHelper::RegisterPasses(*chain, c_passes);
}

// Builds the path from back to front: the target, the input pass that fills it, the effect that
// reads it, and last the grading pass that draws the effect.
void CColorGradingTechnique::CreateResources()
{
    CTextureTarget* target = CPostProcessHelper::CreateAutoResizeTexture(
        *m_chain, c_target, DF_DEPTH24_STENCIL8, FrameBufferType(FBT_COLOUR | FBT_DEPTH | FBT_STENCIL), false);
    // Target creation can yield null; the effect is then created with a null texture.
    if (target)
        target->SetIsEnableMultiSamples(true);
    CPostProcessHelper::SwitchPassOn(*m_chain, c_inputPass, target, false);

    CStateSet* states = nullptr;
    CEffect* effect = CPostProcessHelper::CreateQuadEffect(
        *m_chain, c_effect, {target ? target->GetTexture() : nullptr}, CTextureState::FM_LINEAR, states);
    CShaderProgram* program = CPostProcessHelper::BuildProgram(Recipe(m_renderSystem));
    // The uniforms start from the stored members, so values set earlier, or before a release and a
    // new creation, are kept.
    m_brightnessUniform = new CShaderUniform("brightness", m_brightness);
    m_contrastUniform = new CShaderUniform("contrast", m_contrast);
    m_saturationUniform = new CShaderUniform("saturation", m_saturation);
    states->AddUniform(CShader::ST_FRAGMENT, m_brightnessUniform.get());
    states->AddUniform(CShader::ST_FRAGMENT, m_contrastUniform.get());
    states->AddUniform(CShader::ST_FRAGMENT, m_saturationUniform.get());
    // An incomplete program is not set, and the quad is then drawn without the three adjustments.
    if (program && program->IsCompleted())
        states->SetShaderProgram(program);

    CRenderPass* pass = CPostProcessHelper::SwitchPassOn(*m_chain, c_gradingPass, nullptr, true);
    // Asks for another draw after the second sweep, the one the G-buffer pass is flagged for.
    pass->SetFlag(CRenderPass::RPF_REDRAW_AFTER_SECOND_SWEEP);
    if (auto* quad = dynamic_cast<CRenderQuadPass*>(pass))
        quad->SetEffect(effect);
    // Follows the switching of both passes, so the chain is put in order with the two of them
    // active.
    m_chain->ReorganizeRenderPassChain();
}

// Finds the target, program, effect and passes by name. The stored values stay, ready for another
// CreateResources.
void CColorGradingTechnique::ReleaseResources()
{
    m_chain->DestroyRenderTarget(c_target);
    CPostProcessHelper::RemoveProgram(Recipe(m_renderSystem));
    CPostProcessHelper::RemoveEffect(*m_chain, c_effect);
    CPostProcessHelper::SwitchPassesOff(*m_chain, c_passes);
}

// Does not clamp the value. The uniform is null until CreateResources has run, and the stored
// number is used then.
void CColorGradingTechnique::SetBrightness(float brightness)
{
    m_brightness = brightness;
    if (m_brightnessUniform)
        m_brightnessUniform->SetData(brightness);
}

void CColorGradingTechnique::SetContrast(float contrast)
{
    m_contrast = contrast;
    if (m_contrastUniform)
        m_contrastUniform->SetData(contrast);
}

void CColorGradingTechnique::SetSaturation(float saturation)
{
    m_saturation = saturation;
    if (m_saturationUniform)
        m_saturationUniform->SetData(saturation);
}

} // namespace kbe
