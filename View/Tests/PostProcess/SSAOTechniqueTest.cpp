// The ambient-occlusion technique over the recording backend: its noise and kernel, the
// targets, passes, effects and programs it builds, the rule by which the occlusion passes run
// or keep their last result, and what its release gives back to the chain.

#include "Support/TestCameras.h"
#include "Support/TestStateSets.h"

#include <Brannick/GBufferManager.h>
#include <Brannick/GCamera.h>
#include <Brannick/GEffect.h>
#include <Brannick/GEffectManager.h>
#include <Brannick/GPostProcessHelper.h>
#include <Brannick/GRenderEngineCapabilities.h>
#include <Brannick/GPostProcessManager.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderQuadPass.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GSSAOTechnique.h>
#include <Brannick/GScene.h>
#include <Brannick/GShaderProgram.h>
#include <Brannick/GShaderUniform.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTechnique.h>
#include <Brannick/GTexture.h>
#include <Brannick/GTextureState.h>
#include <Brannick/GViewport.h>

#include <Orvell/CErrorException.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cwchar>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace kbe::test {
namespace {

// The passes that may be skipped when nothing has changed. The blend pass is left out because it
// has to draw in each frame, from a new occlusion result or from the kept one.
const wchar_t* const c_aoPasses[] = {L"kbe_ImprovedSSAO_pass", L"kbe_ImprovedSSAO_Blur_pass",
                                     L"kbe_ImprovedSSAO_BlurPost_pass"};

// Each test gets a chain of its own, while the technique is made and destroyed through that
// chain's manager. The pointer from Create is therefore borrowed and must not be used after
// Destroy.
class SSAOTechnique : public StateFixture
{
protected:
    SSAOTechnique()
    {
        m_chain = std::make_unique<CRenderPassChain>(&Device());
        m_camera = MakeCamera(CCamera::CT_PERSPECTIVE, {0, 0, 5}, {0, 0, -1}, {0, 1, 0}, 1, 1, 100, 1.0, 1);
        // The sides are chosen for a whole-number diagonal, sqrt(4 + 16 + 16) = 6, which is the 6
        // in the sampling radius of 6 / 20 expected further down.
        m_scene->SetSafeBoxSize({2, 4, 4});
    }
    // The effect manager is one instance for the whole process. Without this reset, a scheme left
    // active by one test would carry over into the next.
    ~SSAOTechnique() override { CEffectManager::GetInstance()->SetActiveScheme(CEffectManager::DEFAULT_SCHEME_NAME); }

    CSSAOTechnique* Create()
    {
        return m_chain->GetPostProcessTechManager()->CreateOrGetSSAOTechnique(m_scene.get(), m_camera.get());
    }
    void Destroy() { m_chain->GetPostProcessTechManager()->DestroySSAOTechnique(); }
    CRenderPass* Pass(const std::wstring& name) const { return m_chain->GetRenderPass(name); }
    CStateSet* EffectStates(const std::wstring& pass) const
    {
        // The name must belong to an existing quad pass, because the result of the cast is used at
        // once. A quad pass without an effect gives null.
        CEffect* effect = dynamic_cast<CRenderQuadPass*>(Pass(pass))->GetEffect();
        return effect ? effect->GetTechnique(0)->GetStateSet() : nullptr;
    }
    void DrawFrame()
    {
        // Preparing comes before drawing, as in a real frame. The tests read the chain's settings
        // and the passes' active flags after both steps.
        m_chain->PreparePasses(true);
        m_chain->DrawPasses(true);
    }

    std::unique_ptr<CRenderPassChain> m_chain;
    CRefPtr<CCamera> m_camera;
    CRefPtr<CScene> m_scene = new CScene;
};

template <class T>
T Value(const CShaderUniform& uniform)
{
    // The uniform's bytes are read as T without a check, so T must be the type the uniform stores:
    // int for kernelSize, float for radius. The value is a copy, and a later change needs a new
    // call.
    return *static_cast<const T*>(uniform.GetData());
}

// The generator starts from its standard seed every time: noise then kernel, from one stream.
TEST(SSAOKernel, NoiseAndKernelComeFromOneGeneratorAtItsStandardSeed)
{
    const std::vector<std::uint8_t> noise = CSSAOTechnique::MakeNoise();
    // 16 texels of three bytes each make 48.
    ASSERT_EQ(noise.size(), 48u);
    // A default-constructed mt19937 has a seed fixed by the standard, so this generator can replay
    // the technique's stream number by number.
    std::mt19937 reference;
    for (std::size_t i = 0; i < 16; ++i) {
        // Each texel takes two draws, the first byte before the second, and keeps the low eight
        // bits of each. The third byte is zero and takes no draw; a draw spent on it would shift
        // every number after it.
        EXPECT_EQ(noise[i * 3], reference() & 0xFF);
        EXPECT_EQ(noise[i * 3 + 1], reference() & 0xFF);
        EXPECT_EQ(noise[i * 3 + 2], 0);
    }
    const std::vector<CVec3<float>> kernel = CSSAOTechnique::MakeKernel();
    ASSERT_EQ(kernel.size(), 64u);
    // A second call gives the same kernel, so MakeKernel does not go on from where an earlier call
    // stopped. It also has to pass over the 32 noise draws by itself: the reference generator has
    // made 16 · 2 draws by now, and the first kernel vector starts at the 33rd.
    EXPECT_EQ(CSSAOTechnique::MakeKernel(), kernel);
    // The first vector from the stream as the steps give it.
    const float u1 = float(reference()) / 4294967296.0f, u2 = float(reference()) / 4294967296.0f,
                u3 = float(reference()) / 4294967296.0f, u4 = float(reference()) / 4294967296.0f;
    // Dividing by 2^32 brings a draw into the range 0 to 1. The draws go in reverse order, the
    // third into x and the first into z. Only x and y are stretched to -1 to 1; z stays at or
    // above zero, which keeps the vector in the upper hemisphere. The fourth draw shortens the
    // unit vector, and 0.1 is the scale of index 0.
    const CVec3<float> first = CVec3<float>(2 * u3 - 1, 2 * u2 - 1, u1).Normalized() * u4 * 0.1f;
    EXPECT_NEAR(kernel[0].x, first.x, 1e-6f);
    EXPECT_NEAR(kernel[0].y, first.y, 1e-6f);
    EXPECT_NEAR(kernel[0].z, first.z, 1e-6f);
    for (std::size_t i = 0; i < kernel.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(kernel[i].z, 0.0f);
        const float t = float(i) / 64.0f;
        // The longest allowed vector grows with the square of the index, so the samples crowd near
        // the centre: 0.1 at index 0, 0.1 + 0.9 · 0.25 = 0.325 at index 32 and about 0.972 at
        // index 63. The last 1e-6 allows for float rounding.
        EXPECT_LE(kernel[i].Length(), 0.1f + 0.9f * t * t + 1e-6f);
    }
}

TEST_F(SSAOTechnique, BuildsItsTargetsPassesEffectsAndPrograms)
{
    CSSAOTechnique* ssao = Create();
    const std::wstring suffix = CPostProcessHelper::ChainSuffix(m_chain.get());

    // Four targets of 32 × 32 without a window, following the output; the input multisampled.
    // The blend pass is an output pass and has no target of its own.
    for (const wchar_t* name : {L"kbe_ImprovedSSAO_target", L"kbe_ImprovedSSAO_Blur_target",
                                L"kbe_ImprovedSSAO_BlurPost_target", L"kbe_ImprovedSSAO_input_target"}) {
        // The trace wants a narrow string. Copying the wide characters one by one is enough here
        // because the names are plain ASCII.
        SCOPED_TRACE(std::string(name, name + std::wcslen(name)));
        CRenderTarget* target = m_chain->GetRenderTarget(name);
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(target->GetWidth(), 32u);
        EXPECT_EQ(target->GetRenderTargetDesc().format, PF_R8G8B8A8);
        EXPECT_NE(target->GetResizeCallback(), nullptr);
        // The name is wrapped in a wstring so that the text is compared; two wide literals would
        // compare as pointers.
        EXPECT_EQ(target->GetIsEnableMultiSamples(), std::wstring(name) == L"kbe_ImprovedSSAO_input_target");
    }
    EXPECT_EQ(m_chain->GetRenderTarget(L"kbe_ImprovedSSAO_blend_target"), nullptr);

    // A null target stands for a pass that draws into the output, and a null effect for one that
    // draws no quad.
    const struct
    {
        const wchar_t* pass;
        const wchar_t* target;
        bool output;
        const wchar_t* effect;
    } passes[] = {
        {L"kbe_ImprovedSSAO_pass", L"kbe_ImprovedSSAO_target", false, L"kbe_Normal_Oriented_Hemisphere_SSAO_effect"},
        {L"kbe_ImprovedSSAO_Blur_pass", L"kbe_ImprovedSSAO_Blur_target", false, L"kbe_ImprovedSSAO_Blur_effect"},
        {L"kbe_ImprovedSSAO_BlurPost_pass", L"kbe_ImprovedSSAO_BlurPost_target", false,
         L"kbe_ImprovedSSAO_BlurPost_effect"},
        {L"kbe_ImprovedSSAO_input_pass", L"kbe_ImprovedSSAO_input_target", false, nullptr},
        {L"kbe_ImprovedSSAO_blend_pass", nullptr, true, L"kbe_ImprovedSSAO_blend_effect"},
    };
    for (const auto& p : passes) {
        SCOPED_TRACE(std::string(p.pass, p.pass + std::wcslen(p.pass)));
        CRenderPass* pass = Pass(p.pass);
        ASSERT_NE(pass, nullptr);
        EXPECT_TRUE(pass->IsRenderPassEnabled());
        EXPECT_EQ(pass->GetIsOutputPass(), p.output);
        EXPECT_EQ(pass->GetRenderTarget(), p.target ? m_chain->GetRenderTarget(p.target) : nullptr);
        // The input pass has no effect, and the checks below cast to a quad pass, so it leaves the
        // loop body here.
        if (!p.effect)
            continue;
        // The quad passes keep their default flag: they draw in the second sweep after the
        // G-buffer pass.
        EXPECT_EQ(pass->GetFlag(), CRenderPass::RPF_SECOND_SWEEP);
        CEffect* effect = dynamic_cast<CRenderQuadPass*>(pass)->GetEffect();
        ASSERT_NE(effect, nullptr);
        // Effects are kept in a manager shared by the whole process, so their names need the
        // chain's suffix. Passes and targets are looked up on the chain itself and go without one.
        EXPECT_EQ(effect->GetName(), p.effect + suffix);
    }

    // Texture units: G-buffer position, normal and noise; nearest filtering; only the noise
    // repeats.
    CBufferManager* gBuffer = m_chain->GetGBufferManager();
    CStateSet* ao = EffectStates(L"kbe_ImprovedSSAO_pass");
    // The position in this array is the texture unit, and the same index picks the wrap mode
    // below: unit 2 is the noise.
    const CTexture* textures[] = {gBuffer->GetGBufferTexture(CBufferManager::CAT_POSITION).get(),
                                  gBuffer->GetGBufferTexture(CBufferManager::CAT_NORMAL).get(),
                                  ssao->GetNoiseTexture()};
    ASSERT_EQ(ao->GetTextureStates().size(), 3u);
    for (std::size_t unit = 0; unit < 3; ++unit) {
        SCOPED_TRACE(unit);
        const CTextureState* state = ao->GetTextureState(unit);
        EXPECT_EQ(state->GetTexture(), textures[unit]);
        // Without this check, a missing G-buffer texture would pass the comparison above, null
        // against null.
        EXPECT_NE(state->GetTexture(), nullptr);
        EXPECT_EQ(state->GetFilter(CTextureState::FP_MIN), CTextureState::FM_NEAREST);
        EXPECT_EQ(state->GetFilter(CTextureState::FP_MAG), CTextureState::FM_NEAREST);
        EXPECT_EQ(state->GetWrap(CTextureState::WP_FIRST),
                  unit == 2 ? CTextureState::WM_REPEAT : CTextureState::WM_CLAMP_TO_EDGE);
    }
    const CShader::UniformMap& uniforms = ao->GetUniforms(CShader::ST_FRAGMENT);
    EXPECT_EQ(Value<int>(*uniforms.at("kernelSize")), 64);
    EXPECT_EQ(Value<float>(*uniforms.at("IntensityRatio")), 1.5f);
    // 6 / 20 has no exact float form, so this comparison allows a few units in the last place; 64
    // and 1.5 are exact and are compared directly.
    EXPECT_FLOAT_EQ(Value<float>(*uniforms.at("radius")), 6.0f / 20.0f);
    EXPECT_EQ(uniforms.at("samples")->GetArraySize(), 64u);
    const std::vector<CVec3<float>> kernel = CSSAOTechnique::MakeKernel();
    // The last of the 64 vectors shows that the array was stored in full and in order.
    EXPECT_EQ(static_cast<const CVec3<float>*>(uniforms.at("samples")->GetData())[63], kernel[63]);

    // The occlusion program is the chain's own and reads this camera's projection.
    ASSERT_NE(ao->GetShaderProgram(), nullptr);
    EXPECT_EQ(ao->GetShaderProgram(), ssao->GetSSAOProgram());
    EXPECT_EQ(ao->GetShaderProgram()->GetName(), L"kbe_Normal_Oriented_Hemisphere_SSAO_glsl" + suffix);
    // These are the uniforms of the linked program, not of the state set above. Projection and
    // viewport size have no fixed value here; they are taken from a source, and for the projection
    // that source is a particular camera. That is why this program carries the chain's suffix,
    // while the blur and blend programs go by plain names.
    const CShader::UniformMap& linked = ao->GetShaderProgram()->GetFragmentShader()->GetUniforms();
    EXPECT_EQ(linked.at("projection")->GetAutoLinkSourceType(), CShaderUniform::ALST_PROJECT_MATRIX);
    EXPECT_EQ(linked.at("projection")->GetAutoLinkSourceCamera(), m_camera.get());
    EXPECT_EQ(linked.at("ViewportSize")->GetAutoLinkSourceType(), CShaderUniform::ALST_VIEWPORT_SIZE);
    EXPECT_EQ(EffectStates(L"kbe_ImprovedSSAO_Blur_pass")->GetShaderProgram()->GetName(),
              L"kbe_ImprovedSSAO_Blur_glsl");
    // The second blur step must read what the first one wrote. If it read the raw occlusion
    // target, the first step would have no effect on the picture.
    EXPECT_EQ(EffectStates(L"kbe_ImprovedSSAO_BlurPost_pass")->GetTextureState(std::size_t(0))->GetTexture(),
              dynamic_cast<CTextureTarget*>(m_chain->GetRenderTarget(L"kbe_ImprovedSSAO_Blur_target"))->GetTexture());
    CStateSet* blend = EffectStates(L"kbe_ImprovedSSAO_blend_pass");
    EXPECT_EQ(blend->GetShaderProgram()->GetName(), L"kbe_ImprovedSSAO_blend_glsl");
    EXPECT_EQ(blend->GetTextureStates().size(), 2u);
    EXPECT_EQ(blend->GetUniforms(CShader::ST_FRAGMENT).count("SceneTotalTileSize"), 1u);

    // The G-buffer: positions and normals held once, its pass on with the camera and the
    // technique's listener.
    EXPECT_EQ(gBuffer->GetGBufferCount(CBufferManager::CAT_POSITION), 1u);
    EXPECT_EQ(gBuffer->GetGBufferCount(CBufferManager::CAT_NORMAL), 1u);
    EXPECT_EQ(gBuffer->GetGBufferCount(CBufferManager::CAT_COLOR), 0u);
    EXPECT_TRUE(gBuffer->GetGBufferPass()->IsRenderPassEnabled());
    EXPECT_EQ(gBuffer->GetGBufferPass()->GetCamera(), m_camera.get());
    EXPECT_EQ(gBuffer->GetGBufferPass()->GetListener(), ssao->GetListener());
}

TEST_F(SSAOTechnique, KernelSizeStaysWithinTheSamplesTheProgramHolds)
{
    CSSAOTechnique* ssao = Create();
    // The reference is taken once, before the calls. The new values show up through it, so the
    // setter writes into the existing uniform and does not put another in its place.
    const CShaderUniform& uniform =
        *EffectStates(L"kbe_ImprovedSSAO_pass")->GetUniforms(CShader::ST_FRAGMENT).at("kernelSize");
    // The size is held between 1 and 64, the length of the samples array. 0 and -3 are raised to
    // 1, 65 and 1000 drop to 64, and the limits themselves pass unchanged. Above 64 the shader's
    // loop would read past the array.
    const struct
    {
        int asked;
        int kept;
    } cases[] = {{16, 16}, {1, 1}, {64, 64}, {0, 1}, {-3, 1}, {65, 64}, {1000, 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        ssao->SetKernelSize(c.asked);
        EXPECT_EQ(ssao->GetKernelSize(), c.kept);
        EXPECT_EQ(Value<int>(uniform), c.kept);
    }
}

// Frame by frame: a new scene is SSAO-dirty; a clean, finished G-buffer pass lets the blend
// reuse the last occlusion; a host's mark or a dirty pass runs the occlusion again.
TEST_F(SSAOTechnique, OcclusionPassesRunOnlyAfterAChange)
{
    Create();
    // The scene is taken from the G-buffer pass, since its mark is the one the technique looks at.
    CScene* scene = m_chain->GetGBufferManager()->GetGBufferPass()->GetScene();
    // The rows are one sequence, not separate cases: each frame starts from the state the frame
    // before it left. A row put elsewhere could expect something else.
    const struct
    {
        const char* step;
        std::function<void()> before;
        bool runs;
    } frames[] = {
        {"a new scene", [] {}, true},
        {"nothing changed", [] {}, false},
        {"nothing changed again", [] {}, false},
        {"the host marks the scene", [&] { scene->SetSSAODirty(true); }, true},
        {"after the mark", [] {}, false},
        {"the G-buffer pass is dirty", [&] { m_chain->GetGBufferManager()->GetGBufferPass()->SetDirty(); }, true},
    };
    for (const auto& frame : frames) {
        SCOPED_TRACE(frame.step);
        frame.before();
        DrawFrame();
        for (const wchar_t* name : c_aoPasses)
            EXPECT_EQ(Pass(name)->GetActiveRender(), frame.runs);
        EXPECT_TRUE(Pass(L"kbe_ImprovedSSAO_blend_pass")->GetActiveRender());
        // Drawing has to clear the mark. Left set, it would make the occlusion passes run in every
        // later frame, and the rows without a change would fail.
        EXPECT_FALSE(scene->GetSSAODirty());
    }
}

// The chain's frame settings: the technique's values reach the chain while it lives, the
// host's own survive the frames when the technique sets none, and its release gives the chain
// back what it had.
TEST_F(SSAOTechnique, ReleaseGivesTheChainItsFrameSettingsBack)
{
    m_chain->SetMinFramePerSecond(6);
    m_chain->SetMinRenderVertexCount(1000);
    CSSAOTechnique* ssao = Create();
    // As long as the technique has no value of its own, its getters answer with the chain's.
    EXPECT_EQ(ssao->GetMinFramePerSecond(), 6);
    EXPECT_EQ(ssao->GetMinRenderVertexCount(), 1000);
    // The host changes its value from 6 to 9 while the technique lives. The frame must not write
    // the 6 from the time of creation back over it.
    m_chain->SetMinFramePerSecond(9);
    DrawFrame();
    EXPECT_EQ(m_chain->GetMinFramePerSecond(), 9u);

    // The technique's own getter shows the new value at once; the chain is checked after the next
    // frame has been drawn.
    ssao->SetMinFramePerSecond(20);
    ssao->SetMinRenderVertexCount(50);
    EXPECT_EQ(ssao->GetMinFramePerSecond(), 20);
    DrawFrame();
    EXPECT_EQ(m_chain->GetMinFramePerSecond(), 20u);
    EXPECT_EQ(m_chain->GetMinRenderVertexCount(), 50u);

    Destroy();
    // The release gives back 9, which the chain held when the technique's 20 replaced it, and not
    // the 6 it had when the technique was made.
    EXPECT_EQ(m_chain->GetMinFramePerSecond(), 9u);
    EXPECT_EQ(m_chain->GetMinRenderVertexCount(), 1000u);
    CRenderScenePass* gBufferPass = m_chain->GetGBufferManager()->GetGBufferPass();
    EXPECT_EQ(gBufferPass->GetListener(), nullptr);
    EXPECT_FALSE(gBufferPass->IsRenderPassEnabled());
    // One more frame after the release shows that nothing is left behind that would still write 20
    // into the chain.
    m_chain->SetMinFramePerSecond(3);
    DrawFrame();
    EXPECT_EQ(m_chain->GetMinFramePerSecond(), 3u);

    // A host change while the technique lives is the host's: release leaves it.
    ssao = Create();
    ssao->SetMinFramePerSecond(20);
    DrawFrame();
    // At the release the chain holds 12 and not the 20 the technique wrote, which shows that
    // someone else set it. Giving back the earlier 3 would undo the host's change.
    m_chain->SetMinFramePerSecond(12);
    Destroy();
    EXPECT_EQ(m_chain->GetMinFramePerSecond(), 12u);
}

TEST_F(SSAOTechnique, ReleaseTakesEverythingAwayAndCreateFindsThePassesAgain)
{
    CSSAOTechnique* ssao = Create();
    const std::wstring suffix = CPostProcessHelper::ChainSuffix(m_chain.get());
    CRenderPass* aoPass = Pass(L"kbe_ImprovedSSAO_pass");
    ASSERT_NE(ssao->GetNoiseTexture(), nullptr);
    // The name is copied now, because the texture is gone by the time the manager is asked for it.
    const std::wstring noise = ssao->GetNoiseTexture()->GetName();
    Destroy();

    for (const wchar_t* name : {L"kbe_ImprovedSSAO_target", L"kbe_ImprovedSSAO_Blur_target",
                                L"kbe_ImprovedSSAO_BlurPost_target", L"kbe_ImprovedSSAO_input_target"})
        EXPECT_EQ(m_chain->GetRenderTarget(name), nullptr);
    // The release treats passes and targets differently: the targets leave the chain, while the
    // passes stay on it, switched off, for the next Create to find.
    for (const wchar_t* name :
         {L"kbe_ImprovedSSAO_pass", L"kbe_ImprovedSSAO_Blur_pass", L"kbe_ImprovedSSAO_BlurPost_pass",
          L"kbe_ImprovedSSAO_input_pass", L"kbe_ImprovedSSAO_blend_pass"})
        EXPECT_FALSE(Pass(name)->IsRenderPassEnabled());
    // Effects and textures live in process-wide managers, so looking at the chain alone would not
    // show one that was left over.
    EXPECT_EQ(CEffectManager::GetInstance()->GetByName(L"kbe_ImprovedSSAO_blend_effect" + suffix), nullptr);
    EXPECT_EQ(CTextureManager::GetInstance()->GetByName(noise), nullptr);
    CBufferManager* gBuffer = m_chain->GetGBufferManager();
    EXPECT_EQ(gBuffer->GetGBufferCount(CBufferManager::CAT_POSITION), 0u);
    EXPECT_EQ(gBuffer->GetGBufferCount(CBufferManager::CAT_NORMAL), 0u);

    ssao = Create();
    // The same pass object comes back, switched on again. Its effect must have exactly one
    // technique; a second one would mean that the new parts were added to an old effect.
    EXPECT_EQ(Pass(L"kbe_ImprovedSSAO_pass"), aoPass);
    EXPECT_TRUE(aoPass->IsRenderPassEnabled());
    EXPECT_NE(ssao->GetNoiseTexture(), nullptr);
    EXPECT_EQ(dynamic_cast<CRenderQuadPass*>(aoPass)->GetEffect()->GetNumTechniques(), 1);
}

// A target name the chain holds already: creation throws, and the host's target stays.
TEST_F(SSAOTechnique, AHostTargetOfATechniqueNameStaysTheHosts)
{
    // The name taken is that of the blur target, one of several the technique needs, so the clash
    // can come when part of the work is done.
    CTextureTarget* host = CPostProcessHelper::CreateAutoResizeTexture(*m_chain, L"kbe_ImprovedSSAO_Blur_target",
                                                                       DF_DEFAULT, FBT_COLOUR, false);
    EXPECT_THROW(Create(), CErrorException);
    EXPECT_EQ(m_chain->GetPostProcessTechManager()->GetSSAOTechnique(), nullptr);
    EXPECT_EQ(m_chain->GetRenderTarget(L"kbe_ImprovedSSAO_Blur_target"), host);
    // A failed creation must leave no trace: the occlusion target is not on the chain, the
    // G-buffer counts are back at zero and the manager holds no technique.
    EXPECT_EQ(m_chain->GetRenderTarget(L"kbe_ImprovedSSAO_target"), nullptr);
    EXPECT_EQ(m_chain->GetGBufferManager()->GetGBufferCount(CBufferManager::CAT_POSITION), 0u);
}

TEST_F(SSAOTechnique, ViewportSizeFixesOrFreesTheOcclusionTargets)
{
    CSSAOTechnique* ssao = Create();
    // The fractions are cut off, not rounded: rounding would turn 800.7 into 801. With a fixed
    // size the targets also lose their resize callback, or the next change of the output would
    // overwrite that size.
    ssao->SetSSAOViewPortSize(false, {800.7f, 600.2f});
    for (const wchar_t* name : {L"kbe_Improved_GBuffer_mrt", L"kbe_ImprovedSSAO_target",
                                L"kbe_ImprovedSSAO_Blur_target", L"kbe_ImprovedSSAO_BlurPost_target"}) {
        SCOPED_TRACE(std::string(name, name + std::wcslen(name)));
        CRenderTarget* target = m_chain->GetRenderTarget(name);
        EXPECT_EQ(target->GetWidth(), 800u);
        EXPECT_EQ(target->GetHeight(), 600u);
        EXPECT_EQ(target->GetResizeCallback(), nullptr);
    }
    // The input target holds the scene's picture and must keep following the output, whatever size
    // the occlusion is computed at.
    EXPECT_NE(m_chain->GetRenderTarget(L"kbe_ImprovedSSAO_input_target")->GetResizeCallback(), nullptr);
    // With automatic sizing on, the size passed in is ignored. The callback comes back, but the
    // width stays at 800 because no resize has happened yet.
    ssao->SetSSAOViewPortSize(true, {1, 1});
    EXPECT_NE(m_chain->GetRenderTarget(L"kbe_ImprovedSSAO_target")->GetResizeCallback(), nullptr);
    EXPECT_EQ(m_chain->GetRenderTarget(L"kbe_ImprovedSSAO_target")->GetWidth(), 800u);
}

TEST_F(SSAOTechnique, RunsOnDriversFromVersionThreeThree)
{
    // From major version 4 on, the minor number does not matter. Below that, 3.3 alone is
    // accepted: it is the last OpenGL 3 version, so 3.4 names no real driver and is refused along
    // with 3.2.
    const struct
    {
        int major;
        int minor;
        bool supported;
    } cases[] = {{4, 0, true}, {4, 6, true}, {5, 0, true}, {3, 3, true}, {3, 2, false}, {3, 4, false}, {2, 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.major << "." << c.minor);
        DriverVersion version;
        version.major = c.major;
        version.minor = c.minor;
        m_backend.Capabilities().SetDriverVersion(version);
        EXPECT_EQ(CSSAOTechnique::IsSupportedOnCurrentDevice(), c.supported);
    }
}

// Settings that belong to the G-buffer go there.
TEST_F(SSAOTechnique, GBufferSettingsReachTheGBuffer)
{
    CSSAOTechnique* ssao = Create();
    CBufferManager::CGBufferHandler* handler = m_chain->GetGBufferManager()->GetHandler();
    ssao->SetClipVolumeParameters(4, 2);
    EXPECT_EQ(handler->GetClipPlaneCount(), 4u);
    EXPECT_EQ(handler->GetClipVolumeCount(), 2u);
    ssao->SetSSAOIsOpenTwoSideLighting(true);
    // The flag is stored as an int in the uniform, so true has to arrive as 1.
    EXPECT_EQ(Value<int>(*handler->GetTwoSideUniform()), 1);
    // The fixture's camera was linked at creation; afterwards the projection must come from this
    // one, without the program being built again.
    CRefPtr<CCamera> other = new CCamera;
    ssao->SetSSAOAutoLinkSourceCamera(other.get());
    EXPECT_EQ(ssao->GetSSAOProgram()->GetFragmentShader()->GetUniforms().at("projection")->GetAutoLinkSourceCamera(),
              other.get());
}

TEST_F(SSAOTechnique, DebugViewsShowOverTheMainPassOnly)
{
    CSSAOTechnique* ssao = Create();
    // There is no main pass on the chain yet, so there is no viewport to hang the views on. Both
    // calls have to do nothing and must not leave the technique believing that its views are
    // shown.
    ssao->SetDebugShow(true);
    ssao->SetDebugShow(false);
    CRenderScenePass* main = m_chain->CreateRenderScenePass(L"kbe_main_pass", CRenderPass::RPG_FIRST);
    ssao->SetDebugShow(true);
    // Asking twice must not add a second set: the list stays at 4 and one call to hide empties it.
    ssao->SetDebugShow(true);
    EXPECT_EQ(main->GetViewport()->GetOverlayElementList().size(), 4u);
    ssao->SetDebugShow(false);
    EXPECT_TRUE(main->GetViewport()->GetOverlayElementList().empty());
    ssao->SetDebugShow(true);
    // Release hides them.
    Destroy();
    EXPECT_TRUE(main->GetViewport()->GetOverlayElementList().empty());
}

} // namespace
} // namespace kbe::test
