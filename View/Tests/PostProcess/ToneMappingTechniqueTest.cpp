// The tone-mapping technique over the recording backend: its curves on the CPU, the target,
// passes, effect and program it builds, its settings, and its release.

#include "Support/TestStateSets.h"
#include "Support/ToneCurves.h"

#include <Brannick/GEffect.h>
#include <Brannick/GEffectManager.h>
#include <Brannick/GPostProcessHelper.h>
#include <Brannick/GPostProcessManager.h>
#include <Brannick/GRenderConfigManager.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderQuadPass.h>
#include <Brannick/GShaderProgram.h>
#include <Brannick/GShaderUniform.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTechnique.h>
#include <Brannick/GTextureState.h>
#include <Brannick/GToneMappingTechnique.h>

#include <Orvell/CErrorException.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kbe::test {
namespace {

using Technique = CToneMappingTechnique;

TEST(ToneCurves, CurvesMeetTheirKnownPoints)
{
    // Each row holds a type, an input and the output expected at exposure 1. Types 2 and 3 must
    // give 0.001 for a zero input, not 0, while type 4 must give exactly 0 at 0.004 and below; the
    // 0.002 row catches a curve that dips or rises between those two points.
    const struct
    {
        int type;
        float input;
        float output;
    } cases[] = {
        {0, 0.3f, 0.3f},   {1, 0.3f, 0.3f},   {2, 1.0f, 0.5f},   {2, 0.0f, 0.001f}, {3, 5.0f, 1.0f},
        {3, 0.0f, 0.001f}, {4, 0.004f, 0.0f}, {4, 0.002f, 0.0f}, {4, 0.0f, 0.0f},
    };
    // One expectation serves the whole table, so the type and input are streamed into the message
    // to show which row failed.
    for (const auto& c : cases)
        EXPECT_NEAR(ToneCurve(c.type, c.input, 1.0f), c.output, 1e-6f) << c.type << " at " << c.input;
    EXPECT_NEAR(ToneCurve(1, 0.3f, 2.0f), 0.6f, 1e-6f);
    // Exposure scales the input before the curve is applied: 0.5 * 2 = 1.0, and the table above
    // maps 1.0 to 0.5 for type 2. The type 1 line cannot show this order, because 0.3 * 2 = 0.6
    // either way.
    EXPECT_NEAR(ToneCurve(2, 0.5f, 2.0f), 0.5f, 1e-6f);
}

// Gives each test a fresh chain on the fixture's device. The base is constructed before m_chain
// and destroyed after it, so the chain is released while the fixture's own state still exists.
class ToneMappingTechnique : public StateFixture
{
protected:
    ToneMappingTechnique() : m_chain(std::make_unique<CRenderPassChain>(&Device())) { }

    Technique* Create() { return m_chain->GetPostProcessTechManager()->CreateOrGetToneMappingTechnique(); }
    void Destroy() { m_chain->GetPostProcessTechManager()->DestroyToneMappingTechnique(); }
    // Looks the pass up by name on each call, so it stays usable after Destroy and a second
    // Create. The result is null if the chain has no such pass or it is of another type.
    CRenderQuadPass* QuadPass() const
    {
        return dynamic_cast<CRenderQuadPass*>(m_chain->GetRenderPass(L"kbe_tonemapping_pass"));
    }
    // Walks from the quad pass through its effect and first technique without checking any step
    // for null, so call it only while the technique is created.
    CStateSet* States() const { return QuadPass()->GetEffect()->GetTechnique(0)->GetStateSet(); }
    // Reads the value the fragment shader would be given, not the technique's own copy. The data
    // is untyped and the cast is unchecked, so T must match the uniform's real type: int for
    // toneMappingType, float for toneMappingExposure.
    template <class T>
    T Uniform(const std::string& name) const
    {
        return *static_cast<const T*>(States()->GetUniforms(CShader::ST_FRAGMENT).at(name)->GetData());
    }

    std::unique_ptr<CRenderPassChain> m_chain;
};

TEST_F(ToneMappingTechnique, BuildsItsTargetPassesEffectAndProgram)
{
    Technique* toneMapping = Create();
    EXPECT_EQ(toneMapping->GetToneMappingType(), Technique::TMT_NONE);
    EXPECT_EQ(toneMapping->GetExposure(), 1.0f);

    auto* target = dynamic_cast<CTextureTarget*>(m_chain->GetRenderTarget(L"kbe_tonemapping_target"));
    // Stops the test here on a null target, since the checks below dereference it.
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->GetWidth(), 32u);
    EXPECT_TRUE(target->GetIsEnableMultiSamples());
    EXPECT_NE(target->GetResizeCallback(), nullptr);
    CRenderPass* input = m_chain->GetRenderPass(L"kbe_tonemapping_input_pass");
    EXPECT_TRUE(input->IsRenderPassEnabled());
    // Half of the link between the passes: the input pass draws into this target, and the quad
    // pass must sample the texture of the same one, as checked on its texture state below.
    EXPECT_EQ(input->GetRenderTarget(), target);

    CRenderQuadPass* quad = QuadPass();
    EXPECT_TRUE(quad->IsRenderPassEnabled());
    EXPECT_TRUE(quad->GetIsOutputPass());
    EXPECT_EQ(quad->GetFlag(), CRenderPass::RPF_REDRAW_AFTER_SECOND_SWEEP);
    // The effect name ends in a suffix derived from the chain, which keeps effects of different
    // chains apart in the shared effect manager.
    EXPECT_EQ(quad->GetEffect()->GetName(), L"kbe_tonemapping_effect" + CPostProcessHelper::ChainSuffix(m_chain.get()));
    ASSERT_EQ(States()->GetTextureStates().size(), 1u);
    const CTextureState* texture = States()->GetTextureState(std::size_t(0));
    EXPECT_EQ(texture->GetTexture(), target->GetTexture());
    EXPECT_EQ(texture->GetFilter(CTextureState::FP_MAG), CTextureState::FM_LINEAR);
    EXPECT_EQ(texture->GetWrap(CTextureState::WP_FIRST), CTextureState::WM_CLAMP_TO_EDGE);
    ASSERT_NE(States()->GetShaderProgram(), nullptr);
    EXPECT_EQ(States()->GetShaderProgram()->GetName(), L"kbe_tonemapping_glsl");
    EXPECT_EQ(Uniform<int>("toneMappingType"), 0);
    EXPECT_EQ(Uniform<float>("toneMappingExposure"), 1.0f);

    toneMapping->SetToneMappingType(Technique::TMT_UNCHARTED2);
    toneMapping->SetExposure(2.0f);
    EXPECT_EQ(toneMapping->GetToneMappingType(), Technique::TMT_UNCHARTED2);
    EXPECT_EQ(toneMapping->GetExposure(), 2.0f);
    // The setters must reach the state set that already exists, without creating the technique
    // again. The enum value arrives in the shader as the integer 3.
    EXPECT_EQ(Uniform<int>("toneMappingType"), 3);
    EXPECT_EQ(Uniform<float>("toneMappingExposure"), 2.0f);
    // A value that names no curve is refused; the type stays.
    EXPECT_THROW(toneMapping->SetToneMappingType(static_cast<Technique::EnToneMappingType>(5)), CErrorException);
    // Both the getter and the uniform are checked after the refusal, because a setter that stored
    // either value before validating would leave the two out of step.
    EXPECT_EQ(toneMapping->GetToneMappingType(), Technique::TMT_UNCHARTED2);
    EXPECT_EQ(Uniform<int>("toneMappingType"), 3);
}

TEST_F(ToneMappingTechnique, DestroyAndCreateAgainMakeEverythingAnew)
{
    Create();
    Destroy();
    EXPECT_EQ(m_chain->GetRenderTarget(L"kbe_tonemapping_target"), nullptr);
    // Destroy removes the target and the effect but leaves both passes in the chain, only
    // disabled, so looking them up here still succeeds.
    EXPECT_FALSE(QuadPass()->IsRenderPassEnabled());
    EXPECT_FALSE(m_chain->GetRenderPass(L"kbe_tonemapping_input_pass")->IsRenderPassEnabled());
    EXPECT_EQ(CEffectManager::GetInstance()->GetByName(L"kbe_tonemapping_effect" +
                                                       CPostProcessHelper::ChainSuffix(m_chain.get())),
              nullptr);

    Create();
    EXPECT_NE(m_chain->GetRenderTarget(L"kbe_tonemapping_target"), nullptr);
    // A count of 2 would mean that the second Create had added its technique to an effect left
    // over from the first.
    EXPECT_EQ(QuadPass()->GetEffect()->GetNumTechniques(), 1);
    EXPECT_TRUE(QuadPass()->IsRenderPassEnabled());
}

// Two chains: each samples its own target through its own effect, and a release on one
// leaves the other's effect.
TEST_F(ToneMappingTechnique, TwoChainsKeepTheirOwnEffects)
{
    // The fixture's chain is the first of the two and the local one is the second; both use the
    // same device.
    Create();
    CRenderPassChain other(&Device());
    other.GetPostProcessTechManager()->CreateOrGetToneMappingTechnique();
    auto* otherQuad = dynamic_cast<CRenderQuadPass*>(other.GetRenderPass(L"kbe_tonemapping_pass"));
    EXPECT_NE(otherQuad->GetEffect(), QuadPass()->GetEffect());
    // Comparing textures as well as effects catches a second effect that was built separately but
    // still samples the first chain's target.
    EXPECT_EQ(otherQuad->GetEffect()->GetTechnique(0)->GetStateSet()->GetTextureState(std::size_t(0))->GetTexture(),
              dynamic_cast<CTextureTarget*>(other.GetRenderTarget(L"kbe_tonemapping_target"))->GetTexture());
    Destroy();
    // Destroy acted on the fixture's chain only, so the manager must still find the other chain's
    // effect under its own name.
    EXPECT_NE(CEffectManager::GetInstance()->GetByName(otherQuad->GetEffect()->GetName()), nullptr);
}

// The program's text is for render system 1: elsewhere the state set draws without one.
TEST(ToneMappingOtherSystems, StateSetsDrawWithoutTheProgram)
{
    // Sets up its own backend instead of using the fixture, because the render system is chosen
    // here. Destruction runs in reverse order: the chain goes before the device it points to, and
    // the device before the backend.
    CTestBackend backend(CRenderConfigManager::RS_DIRECTX11);
    const std::unique_ptr<CGraphicsDevice> device(CGraphicsDevice::CreateGraphicsDevice(nullptr));
    CRenderPassChain chain(device.get());
    chain.GetPostProcessTechManager()->CreateOrGetToneMappingTechnique();
    CStateSet* states = dynamic_cast<CRenderQuadPass*>(chain.GetRenderPass(L"kbe_tonemapping_pass"))
                            ->GetEffect()
                            ->GetTechnique(0)
                            ->GetStateSet();
    EXPECT_EQ(states->GetShaderProgram(), nullptr);
    // The texture state is still built, so only the program is left out on this render system.
    EXPECT_EQ(states->GetTextureStates().size(), 1u);
}

} // namespace
} // namespace kbe::test
