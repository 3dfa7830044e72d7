/*
 * Adds screen-space ambient occlusion to a render pass chain. CreateResources builds the path in
 * data order: the G-buffer supplies position and normal textures, a quad pass turns them into
 * occlusion with a random kernel and a small noise texture, two passes blur it along one axis
 * each, and a last pass blends it with the input image. A listener on the G-buffer pass decides,
 * before that pass renders, whether the occlusion and blur passes run again or keep their last
 * result. Most shader settings are written to uniforms that CreateResources makes.
 * ReleaseResources undoes the set-up and uses the listener pointer to tell whether there is any.
 */
#include <Brannick/GSSAOTechnique.h>

#include "GEmbeddedShaders.h"

#include <Brannick/GBufferManager.h>
#include <Brannick/GEffect.h>
#include <Brannick/GEffectManager.h>
#include <Brannick/GImage.h>
#include <Brannick/GPostProcessHelper.h>
#include <Brannick/GRenderContext.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderQuadPass.h>
#include <Brannick/GShaderProgram.h>
#include <Brannick/GShaderProgramManager.h>
#include <Brannick/GShaderUniform.h>
#include <Brannick/GSimpleShapeElements.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTechnique.h>
#include <Brannick/GTexture.h>
#include <Brannick/GTextureState.h>

#include <algorithm>
#include <random>
#include <string_view>
#include <utility>

namespace kbe {
namespace {

using Helper = CPostProcessHelper;

// Indices into c_passes. The values here and the order of that table must change together, because
// passes are picked by these numbers: c_passes[P_BLEND] is the fifth entry.
enum EnPass : std::size_t
{
    P_SSAO = 0,
    P_BLUR = 1,
    P_BLUR_POST = 2,
    P_INPUT = 3,
    P_BLEND = 4
};

// The same table registers the passes, switches them on and off and gives the listener the names
// it looks up, so a pass renamed here is renamed for all of them.
const Helper::CPassEntry c_passes[] = {
    {L"kbe_ImprovedSSAO_pass", Helper::PK_QUAD},          {L"kbe_ImprovedSSAO_Blur_pass", Helper::PK_QUAD},
    {L"kbe_ImprovedSSAO_BlurPost_pass", Helper::PK_QUAD}, {L"kbe_ImprovedSSAO_input_pass", Helper::PK_INPUT},
    {L"kbe_ImprovedSSAO_blend_pass", Helper::PK_QUAD},
};

// Creation, SetSSAOViewPortSize and ReleaseResources find the targets by these names, so they must
// share the constants.
const wchar_t* const c_ssaoTarget = L"kbe_ImprovedSSAO_target";
const wchar_t* const c_blurTarget = L"kbe_ImprovedSSAO_Blur_target";
const wchar_t* const c_blurPostTarget = L"kbe_ImprovedSSAO_BlurPost_target";
const wchar_t* const c_inputTarget = L"kbe_ImprovedSSAO_input_target";
const wchar_t* const c_gBufferTarget = L"kbe_Improved_GBuffer_mrt";

// Base names only: MakeEffect and ReleaseResources both pass them through Helper::ChainName, so
// the effect removed is the one that was created.
const wchar_t* const c_ssaoEffect = L"kbe_Normal_Oriented_Hemisphere_SSAO_effect";
const wchar_t* const c_blurEffect = L"kbe_ImprovedSSAO_Blur_effect";
const wchar_t* const c_blurPostEffect = L"kbe_ImprovedSSAO_BlurPost_effect";
const wchar_t* const c_blendEffect = L"kbe_ImprovedSSAO_blend_effect";

constexpr FrameBufferType c_targetBuffers = FrameBufferType(FBT_COLOUR | FBT_DEPTH);
constexpr std::size_t c_noiseSize = 4;
constexpr float c_minLength = 1.1920929e-7f;

// Describes a program that draws a quad. The vertex source is the shared quad shader and both
// stage names grow from one prefix, so kbe_ImprovedSSAO_blend gives kbe_ImprovedSSAO_blend_vs and
// kbe_ImprovedSSAO_blend_fs.
Helper::CProgramRecipe QuadRecipe(const std::wstring& program, const std::wstring& stagePrefix,
                                  std::string_view fragment)
{
    Helper::CProgramRecipe recipe;
    recipe.program = program;
    recipe.vertexShader = stagePrefix + L"_vs";
    recipe.vertexSource.text = glsl::quad_330_vs();
    recipe.fragmentShader = stagePrefix + L"_fs";
    recipe.fragmentSource.text = fragment;
    return recipe;
}

// The occlusion program reads the technique's camera: one per chain.
Helper::CProgramRecipe SSAORecipe(const CRenderPassChain* chain)
{
    const std::wstring suffix = Helper::ChainSuffix(chain);
    Helper::CProgramRecipe recipe;
    recipe.program = L"kbe_Normal_Oriented_Hemisphere_SSAO_glsl" + suffix;
    recipe.vertexShader = L"kbe_ImprovedSSAO_vs" + suffix;
    recipe.vertexSource.text = glsl::quad_330_vs();
    recipe.fragmentShader = L"kbe_ImprovedSSAO_fs" + suffix;
    recipe.fragmentSource.text = glsl::ImprovedSSAO_fs();
    // SetSSAOAutoLinkSourceCamera looks up the name "projection" again, so a change here must be
    // made there too or the camera is no longer linked.
    recipe.configure = [](CShader&, CShader& fragment) {
        fragment.AddAutoLinkUniform("ViewportSize", CShaderUniform::ALST_VIEWPORT_SIZE);
        fragment.AddAutoLinkUniform("projection", CShaderUniform::ALST_PROJECT_MATRIX);
    };
    return recipe;
}

// One blur source for both halves; the axis it blurs along is defined per program.
Helper::CProgramRecipe BlurRecipe(const std::wstring& program, const std::wstring& stagePrefix, float axisX,
                                  float axisY)
{
    Helper::CProgramRecipe recipe = QuadRecipe(program, stagePrefix, glsl::ImprovedSSAO_Blur_fs());
    // The axis is captured by value because the lambda leaves this function inside the recipe and
    // outlives the parameters.
    recipe.configure = [axisX, axisY](CShader&, CShader& fragment) {
        fragment.AddPreprocessDefine(L"BLUR_AXIS_X", axisX);
        fragment.AddPreprocessDefine(L"BLUR_AXIS_Y", axisY);
    };
    return recipe;
}

// The first half, with axis (0, 1). It needs program and stage names of its own, since the second
// half has the same source but other defines.
Helper::CProgramRecipe BlurRecipe()
{
    return BlurRecipe(L"kbe_ImprovedSSAO_Blur_glsl", L"kbe_ImprovedSSAO_Blur", 0.0f, 1.0f);
}

// The second half, with axis (1, 0), which runs on the output of the first.
Helper::CProgramRecipe BlurPostRecipe()
{
    return BlurRecipe(L"kbe_ImprovedSSAO_BlurPost_glsl", L"kbe_ImprovedSSAO_BlurPost", 1.0f, 0.0f);
}

Helper::CProgramRecipe BlendRecipe()
{
    return QuadRecipe(L"kbe_ImprovedSSAO_blend_glsl", L"kbe_ImprovedSSAO_blend", glsl::ImprovedSSAO_blend_fs());
}

/// The noise bytes, then the kernel, of one generator.
class CKernelGenerator
{
public:
    // Makes sixteen RGB texels, 48 bytes, with random red and green and zero blue. This takes 32
    // draws, which fixes the point in the sequence where Kernel starts if it is called next.
    std::vector<std::uint8_t> Noise()
    {
        std::vector<std::uint8_t> texels;
        texels.reserve(c_noiseSize * c_noiseSize * 3);
        for (std::size_t i = 0; i < c_noiseSize * c_noiseSize; ++i) {
            texels.push_back(std::uint8_t(m_generator() & 0xFF));
            texels.push_back(std::uint8_t(m_generator() & 0xFF));
            texels.push_back(0);
        }
        return texels;
    }

    // Builds sample vectors in the half space where z is not negative: x and y run from -1 to 1, z
    // from 0 to 1, and the normalised vector is shortened by a fourth draw. The last factor keeps
    // early samples near the origin and lets later ones reach further: it is 0.1 at i = 0 and,
    // halfway through with t = 0.5, 0.1 + 0.9 * 0.25 = 0.325.
    std::vector<CVec3<float>> Kernel()
    {
        std::vector<CVec3<float>> kernel;
        kernel.reserve(CSSAOTechnique::c_maxKernelSize);
        for (int i = 0; i < CSSAOTechnique::c_maxKernelSize; ++i) {
            // The draws go into variables first because C++ does not fix the order in which
            // arguments are evaluated; drawing inside the constructor call could swap the
            // components between compilers.
            const float u1 = Next(), u2 = Next(), u3 = Next();
            CVec3<float> s(2.0f * u3 - 1.0f, 2.0f * u2 - 1.0f, u1);
            const float length = s.Length();
            // A vector of almost no length stays as it is, since dividing by zero would put
            // invalid numbers into the kernel.
            if (length >= c_minLength)
                s = s / length;
            s = s * Next();
            const float t = float(i) / float(CSSAOTechnique::c_maxKernelSize);
            kernel.push_back(s * (0.1f + 0.9f * t * t));
        }
        return kernel;
    }

private:
    // Divides by 2 to the power 32. The largest draws round up when they become float, so the
    // result can be exactly 1 and not just close to it.
    float Next() { return float(m_generator()) / 4294967296.0f; }

    // Default-constructed, so each new generator repeats the same sequence. That is why MakeNoise
    // and MakeKernel return the same data that SSAOPass uses.
    std::mt19937 m_generator;
};

// Nearest filtering makes a sample return one stored texel. Averaging positions or normals across
// the edge of an object would give values that belong to no surface.
CTextureState* AddTexture(CStateSet& states, CTexture* texture, CTextureState::EnWrapMode wrap)
{
    CTextureState* state = states.CreateTextureState(texture, 0);
    state->SetFilter(CTextureState::FM_NEAREST, CTextureState::FM_NEAREST);
    state->SetWrap(wrap);
    return state;
}

/// The state set of a new technique of the chain's effect of that name.
CStateSet* MakeEffect(const std::wstring& name, const CRenderPassChain* chain, CEffect*& effect)
{
    // The caller gets the effect through the reference parameter; it stays registered under its
    // chain name until ReleaseResources removes it.
    effect = CEffectManager::GetInstance()->GetOrCreate(Helper::ChainName(name, chain));
    return effect->CreateTechnique()->CreateStateSet();
}

// Accepts whatever SwitchPassOn returns: the cast gives null for a null pass as well as for a pass
// of another kind, and both are skipped.
void SetQuadEffect(CRenderPass* pass, CEffect* effect)
{
    if (auto* quad = dynamic_cast<CRenderQuadPass*>(pass))
        quad->SetEffect(effect);
}

CTexture* TextureOf(const CTextureTarget* target)
{
    return target ? target->GetTexture() : nullptr;
}

} // namespace

// ---- Listener ------------------------------------------------------------------------------

void CSSAOTechnique::CSSAOUpdateListener::PreRender(CRenderScenePass* pass)
{
    CRenderPassChain* chain = pass->Owner();
    // The chain's own limit is saved once, before it is first overwritten. Saving it on each call
    // would record the value written here, and Restore could not bring the original back.
    if (m_fps) {
        if (!m_savedFps)
            m_savedFps = chain->GetMinFramePerSecond();
        chain->SetMinFramePerSecond(*m_fps);
    }
    if (m_vertexCount) {
        if (!m_savedVertexCount)
            m_savedVertexCount = chain->GetMinRenderVertexCount();
        chain->SetMinRenderVertexCount(*m_vertexCount);
    }
    CScene* scene = pass->GetScene();
    if (!scene)
        return;
    // A changed pass, or one whose batch is not finished, makes the occlusion stale, so it is
    // computed again on each call until the batch is done.
    if (pass->IsDirty() || !pass->GetBatchFinished())
        scene->SetSSAODirty(true);
    // Read before the flag is cleared below. When it is false the three passes are inactive and
    // the blend goes on using the last blurred result; the input and blend passes are not touched
    // here.
    const bool update = scene->GetSSAODirty();
    for (const std::size_t i : {P_SSAO, P_BLUR, P_BLUR_POST})
        if (CRenderPass* aoPass = chain->GetRenderPass(c_passes[i].name))
            aoPass->SetActiveRender(update);
    if (update)
        scene->SetSSAODirty(false);
}

// Puts a saved limit back only if the chain still holds the value PreRender wrote, so a later
// change by someone else survives. With 30 saved and 10 written, a chain that reads 10 returns to
// 30, while one that reads 20 stays at 20. Clearing the four values makes a second call do
// nothing.
void CSSAOTechnique::CSSAOUpdateListener::Restore(CRenderPassChain& chain)
{
    if (m_savedFps && m_fps && chain.GetMinFramePerSecond() == *m_fps)
        chain.SetMinFramePerSecond(*m_savedFps);
    if (m_savedVertexCount && m_vertexCount && chain.GetMinRenderVertexCount() == *m_vertexCount)
        chain.SetMinRenderVertexCount(*m_savedVertexCount);
    m_fps.reset();
    m_vertexCount.reset();
    m_savedFps.reset();
    m_savedVertexCount.reset();
}

// ---- Technique -----------------------------------------------------------------------------

CSSAOTechnique::CSSAOTechnique(CRenderPassChain* chain, CScene* scene, CCamera* camera)
    : m_chain(chain), m_scene(scene), m_camera(camera), m_minFramePerSecond(int(chain->GetMinFramePerSecond())),
      m_minRenderVertexCount(int(chain->GetMinRenderVertexCount()))
{
    if (const CRenderTarget* window = chain->GetRenderTarget(L"kbe_main_window")) {
        m_width = window->GetWidth();
        m_height = window->GetHeight();
    }
}

// Adds nothing if ReleaseResources has already been called or CreateResources never was.
CSSAOTechnique::~CSSAOTechnique()
{
    ReleaseResources();
}

void CSSAOTechnique::RegisterPasses(CRenderPassChain* chain)
{
    Helper::RegisterPasses(*chain, c_passes);
}

// Accepts 3.3 and anything from 4.0 up, but not 3.2. Without a resource context or its
// capabilities the answer is false, so ask once the context exists.
bool CSSAOTechnique::IsSupportedOnCurrentDevice()
{
    const CResourceContext* context = CResourceContext::GetInstance();
    const CRenderEngineCapabilities* capabilities = context ? context->GetRenderCapabilities() : nullptr;
    if (!capabilities)
        return false;
    const DriverVersion& version = capabilities->GetDriverVersion();
    return version.major >= 4 || (version.major == 3 && version.minor == 3);
}

std::vector<std::uint8_t> CSSAOTechnique::MakeNoise()
{
    return CKernelGenerator().Noise();
}

// The noise is drawn and thrown away to move the generator on by 32 draws, because SSAOPass takes
// its kernel after the noise from the same generator.
std::vector<CVec3<float>> CSSAOTechnique::MakeKernel()
{
    CKernelGenerator generator;
    generator.Noise();
    return generator.Kernel();
}

// The order is fixed, because later steps bind textures that earlier ones store in members:
// m_position and m_normal, then m_ssaoTarget, then m_blurPostTarget and m_inputTarget.
void CSSAOTechnique::CreateResources()
{
    GBufferPass();
    SSAOPass();
    GuassBlurPass();
    BlendPass();
}

void CSSAOTechnique::GBufferPass()
{
    CBufferManager* gBuffer = m_chain->GetGBufferManager();
    gBuffer->AddGBuffer(CBufferManager::CAT_POSITION);
    gBuffer->AddGBuffer(CBufferManager::CAT_NORMAL);
    // Both attachments are requested first so that one assembly covers them, and their textures
    // are fetched only afterwards.
    gBuffer->DynamiclyAssimbleShaders();
    gBuffer->SetCamera(m_camera.get());
    m_position = gBuffer->GetGBufferTexture(CBufferManager::CAT_POSITION);
    m_normal = gBuffer->GetGBufferTexture(CBufferManager::CAT_NORMAL);

    // Created even when there is no G-buffer pass to attach it to, because ReleaseResources
    // returns early on a null listener and would leave everything else in place.
    m_listener = new CSSAOUpdateListener;
    if (CRenderScenePass* pass = gBuffer->GetGBufferPass())
        pass->SetListener(m_listener.get());
}

void CSSAOTechnique::SSAOPass()
{
    m_ssaoTarget = Helper::CreateAutoResizeTexture(*m_chain, c_ssaoTarget, DF_DEFAULT, c_targetBuffers, false);
    CRenderPass* pass = Helper::SwitchPassOn(*m_chain, c_passes[P_SSAO], m_ssaoTarget.get(), false);

    // Also supplies the samples uniform further down. The noise must be drawn first, or neither
    // result would match MakeNoise and MakeKernel.
    CKernelGenerator generator;
    const std::vector<std::uint8_t> noise = generator.Noise();
    CImage* image = new CImage;
    image->SetData(noise.data(), c_noiseSize, c_noiseSize, 1, PF_R8G8B8, 0);
    // With no texture manager to hand the image to, a temporary reference takes hold of it and
    // frees it at the end of the branch.
    if (CTextureManager* textures = CTextureManager::GetInstance())
        m_noise = textures->GetOrCreateByImage(image, TU_RENDERTARGET);
    else
        CRefPtr<CImage> released(image);

    CEffect* effect = nullptr;
    CStateSet* states = MakeEffect(c_ssaoEffect, m_chain, effect);
    // Position and normal are clamped so that samples beyond the screen edge do not wrap round to
    // the opposite side, while the 4 by 4 noise repeats to cover the whole target.
    AddTexture(*states, m_position.get(), CTextureState::WM_CLAMP_TO_EDGE);
    AddTexture(*states, m_normal.get(), CTextureState::WM_CLAMP_TO_EDGE);
    AddTexture(*states, m_noise.get(), CTextureState::WM_REPEAT);

    m_ssaoProgram = Helper::BuildProgram(SSAORecipe(m_chain));

    m_kernelSizeUniform = new CShaderUniform("kernelSize", m_kernelSize);
    m_intensityUniform = new CShaderUniform("IntensityRatio", m_intensityRatio);
    // The starting radius is a twentieth of the diagonal of the scene's box: a box of 30 by 40 by
    // 0 has a diagonal of 50 and gives 2.5. The chain's default scene is used if the technique has
    // none.
    const CBox3<float> box = (m_scene ? m_scene.get() : m_chain->GetDefaultScene())->GetSafeBoundingBox();
    m_radiusUniform = new CShaderUniform("radius", (box.Max - box.Min).Length() / 20.0f);
    states->AddUniform(CShader::ST_FRAGMENT, m_kernelSizeUniform.get());
    states->AddUniform(CShader::ST_FRAGMENT, m_intensityUniform.get());
    states->AddUniform(CShader::ST_FRAGMENT, new CShaderUniform("samples", generator.Kernel()));
    states->AddUniform(CShader::ST_FRAGMENT, m_radiusUniform.get());

    // Has to follow BuildProgram, since the call returns at once while m_ssaoProgram is null.
    SetSSAOAutoLinkSourceCamera(m_camera.get());
    states->SetShaderProgram(m_ssaoProgram.get());
    SetQuadEffect(pass, effect);
}

void CSSAOTechnique::GuassBlurPass()
{
    // The table holds the addresses of the members, not their present values. On a first build
    // m_blurTarget is still empty at this point; the first turn of the loop fills it, in time for
    // the second turn to read it as input.
    const struct
    {
        const wchar_t* effect;
        const wchar_t* target;
        EnPass pass;
        CRefPtr<CTextureTarget>* input;
        CRefPtr<CTextureTarget>* output;
        CRefPtr<CShaderProgram>* program;
        Helper::CProgramRecipe recipe;
    } halves[] = {
        {c_blurEffect, c_blurTarget, P_BLUR, &m_ssaoTarget, &m_blurTarget, &m_blurProgram, BlurRecipe()},
        {c_blurPostEffect, c_blurPostTarget, P_BLUR_POST, &m_blurTarget, &m_blurPostTarget, &m_blurPostProgram,
         BlurPostRecipe()},
    };
    for (const auto& half : halves) {
        CEffect* effect = nullptr;
        CStateSet* states = MakeEffect(half.effect, m_chain, effect);
        AddTexture(*states, TextureOf(half.input->get()), CTextureState::WM_CLAMP_TO_EDGE);
        *half.program = Helper::BuildProgram(half.recipe);
        states->SetShaderProgram(half.program->get());
        *half.output = Helper::CreateAutoResizeTexture(*m_chain, half.target, DF_DEFAULT, c_targetBuffers, false);
        SetQuadEffect(Helper::SwitchPassOn(*m_chain, c_passes[half.pass], half.output->get(), false), effect);
    }

    // The input pass draws into this target, and BlendPass binds it as its first texture, ahead of
    // the blurred occlusion.
    m_inputTarget = Helper::CreateAutoResizeTexture(*m_chain, c_inputTarget, DF_DEFAULT, c_targetBuffers, true);
    Helper::SwitchPassOn(*m_chain, c_passes[P_INPUT], m_inputTarget.get(), false);
}

// Unlike the passes before it, the blend pass is given no texture target. Tile offset and size
// start from the stored members, so values set before CreateResources still count.
void CSSAOTechnique::BlendPass()
{
    m_tileOffsetUniform = new CShaderUniform("SceneTileOffset", m_tileOffset);
    m_tileSizeUniform = new CShaderUniform("SceneTotalTileSize", m_tileSize);
    CEffect* effect = nullptr;
    CStateSet* states = MakeEffect(c_blendEffect, m_chain, effect);
    AddTexture(*states, TextureOf(m_inputTarget.get()), CTextureState::WM_CLAMP_TO_EDGE);
    AddTexture(*states, TextureOf(m_blurPostTarget.get()), CTextureState::WM_CLAMP_TO_EDGE);
    states->AddUniform(CShader::ST_FRAGMENT, m_tileOffsetUniform.get());
    states->AddUniform(CShader::ST_FRAGMENT, m_tileSizeUniform.get());
    m_blendProgram = Helper::BuildProgram(BlendRecipe());
    states->SetShaderProgram(m_blendProgram.get());
    SetQuadEffect(Helper::SwitchPassOn(*m_chain, c_passes[P_BLEND], nullptr, true), effect);
}

// Can be called at any time: a null listener means that nothing was built or that it has already
// been released.
void CSSAOTechnique::ReleaseResources()
{
    if (!m_listener)
        return;
    // The overlays go first, while the textures they show still exist.
    SetDebugShow(false);
    // Only the targets this technique made: a creation that met a name the chain held
    // leaves that target to its owner.
    const std::pair<const wchar_t*, CRefPtr<CTextureTarget>*> targets[] = {{c_ssaoTarget, &m_ssaoTarget},
                                                                           {c_inputTarget, &m_inputTarget},
                                                                           {c_blurTarget, &m_blurTarget},
                                                                           {c_blurPostTarget, &m_blurPostTarget}};
    for (const auto& [name, target] : targets)
        if (*target) {
            m_chain->DestroyRenderTarget(name);
            target->reset();
        }

    m_ssaoProgram.reset();
    m_blurProgram.reset();
    m_blurPostProgram.reset();
    m_blendProgram.reset();
    // The recipes are rebuilt only for their names, which come out the same as at creation,
    // including the chain suffix of the occlusion program. The members above let go of the
    // programs before this removal.
    for (const Helper::CProgramRecipe& recipe : {SSAORecipe(m_chain), BlurRecipe(), BlurPostRecipe(), BlendRecipe()})
        Helper::RemoveProgram(recipe);
    for (const wchar_t* effect : {c_ssaoEffect, c_blurEffect, c_blurPostEffect, c_blendEffect})
        CEffectManager::GetInstance()->Remove(Helper::ChainName(effect, m_chain));
    // The manager removes the texture by pointer, so m_noise must be reset after that and not
    // before.
    if (m_noise) {
        if (CTextureManager* textures = CTextureManager::GetInstance())
            textures->Remove(m_noise.get());
        m_noise.reset();
    }
    Helper::SwitchPassesOff(*m_chain, c_passes);

    CBufferManager* gBuffer = m_chain->GetGBufferManager();
    // Someone else may have set another listener on the pass in the meantime; only this
    // technique's own one is detached.
    if (CRenderScenePass* pass = gBuffer->GetGBufferPass(); pass && pass->GetListener() == m_listener.get())
        pass->SetListener(nullptr);
    m_listener->Restore(*m_chain);
    m_listener.reset();
    // The counterpart of GBufferPass: both attachments are given up, then the shaders are
    // assembled once for the two changes.
    gBuffer->RemoveGBuffer(CBufferManager::CAT_POSITION);
    gBuffer->RemoveGBuffer(CBufferManager::CAT_NORMAL);
    gBuffer->DynamiclyAssimbleShaders();
    m_position.reset();
    m_normal.reset();
}

// ---- Settings ------------------------------------------------------------------------------

void CSSAOTechnique::SetKernelSize(int size)
{
    // The samples uniform holds c_maxKernelSize vectors, so a larger count would read past them; 0
    // becomes 1. The stored value is what SSAOPass starts the uniform with.
    m_kernelSize = std::clamp(size, 1, c_maxKernelSize);
    if (m_kernelSizeUniform)
        m_kernelSizeUniform->SetData(m_kernelSize);
}

// The radius is not stored. A call before SSAOPass has no effect, and SSAOPass starts again from
// the size of the scene.
void CSSAOTechnique::SetRadius(float radius)
{
    if (m_radiusUniform)
        m_radiusUniform->SetData(radius);
}

void CSSAOTechnique::SetIntensityRatio(float ratio)
{
    m_intensityRatio = ratio;
    if (m_intensityUniform)
        m_intensityUniform->SetData(ratio);
}

void CSSAOTechnique::SetSceneTileOffset(const CVec2<float>& offset)
{
    m_tileOffset = offset;
    if (m_tileOffsetUniform)
        m_tileOffsetUniform->SetData(offset);
}

void CSSAOTechnique::SetSceneTotalTileSize(const CVec2<float>& size)
{
    m_tileSize = size;
    if (m_tileSizeUniform)
        m_tileSizeUniform->SetData(size);
}

// The member keeps the number as given, but the listener gets 0 for a negative one, since -1 would
// become a huge unsigned limit. The chain itself changes at the listener's next PreRender.
void CSSAOTechnique::SetMinFramePerSecond(int fps)
{
    m_minFramePerSecond = fps;
    if (m_listener)
        m_listener->SetMinFramePerSecond(unsigned(std::max(fps, 0)));
}

void CSSAOTechnique::SetMinRenderVertexCount(int count)
{
    m_minRenderVertexCount = count;
    if (m_listener)
        m_listener->SetMinRenderVertexCount(unsigned(std::max(count, 0)));
}

// Changes only the camera behind the occlusion program's projection; m_camera and the camera of
// the G-buffer stay as they are.
void CSSAOTechnique::SetSSAOAutoLinkSourceCamera(CCamera* camera)
{
    if (!m_ssaoProgram || !m_ssaoProgram->GetFragmentShader())
        return;
    const CShader::UniformMap& uniforms = m_ssaoProgram->GetFragmentShader()->GetUniforms();
    if (const auto found = uniforms.find("projection"); found != uniforms.end())
        found->second->SetAutoLinkSourceCamera(camera);
}

void CSSAOTechnique::SetSSAOIsOpenTwoSideLighting(bool on)
{
    m_chain->GetGBufferManager()->SetIsOpenTwoSideLighting(on);
}

// The G-buffer manager takes the values at once, while the lighting program, looked up by name,
// takes them only if it is already completed.
void CSSAOTechnique::SetClipVolumeParameters(unsigned int planeCount, unsigned int volumeCount)
{
    m_chain->GetGBufferManager()->SetClipVolumeParameters(planeCount, volumeCount);
    CShaderProgramManager* programs = CShaderProgramManager::GetInstance();
    CShaderProgram* phong = programs ? programs->GetOrCreate(L"ClipVolumePhongLighting", SL_AUTO) : nullptr;
    if (phong && phong->IsCompleted())
        phong->SetClipVolumeParameters(planeCount, volumeCount);
}

// Covers the G-buffer, occlusion and blur targets, skipping those the chain lacks; the input
// target is not among them. The size counts only without autoResize, where negatives become 0 and
// fractions are cut off: (800.7, -3) gives 800 by 0.
void CSSAOTechnique::SetSSAOViewPortSize(bool autoResize, const CVec2<float>& size)
{
    for (const wchar_t* name : {c_gBufferTarget, c_ssaoTarget, c_blurTarget, c_blurPostTarget}) {
        CRenderTarget* target = m_chain->GetRenderTarget(name);
        if (!target)
            continue;
        if (!autoResize)
            target->SetRange(unsigned(std::max(size.x, 0.0f)), unsigned(std::max(size.y, 0.0f)));
        target->SetAutoResize(autoResize, 1.0f, 1.0f);
    }
}

// Position and normal go on the right, raw and blurred occlusion on the left, the second of each
// pair at offset 266 instead of 5. Before CreateResources the textures are passed as null.
void CSSAOTechnique::SetDebugShow(bool show)
{
    const Helper::CDebugView views[] = {
        {m_position.get(), CLayerElement::HA_RIGHT, {5, 5}},
        {m_normal.get(), CLayerElement::HA_RIGHT, {5, 266}},
        {TextureOf(m_ssaoTarget.get()), CLayerElement::HA_LEFT, {5, 5}},
        {TextureOf(m_blurPostTarget.get()), CLayerElement::HA_LEFT, {5, 266}},
    };
    Helper::ShowDebugViews(*m_chain, m_debugOverlays, views, show, Helper::MP_EMPTY_VIEW);
}

} // namespace kbe
