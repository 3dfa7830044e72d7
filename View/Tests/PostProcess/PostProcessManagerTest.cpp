// The post-process manager of a pass chain: the passes its seven techniques register, the
// techniques it creates, hands out and destroys, and the names that tell chains apart.

#include "Support/LogCapture.h"
#include "Support/TestStateSets.h"

#include <Brannick/GAutoChangeColorTechnique.h>
#include <Brannick/GBrannickHelper.h>
#include <Brannick/GCamera.h>
#include <Brannick/GClipBoundaryTechnique.h>
#include <Brannick/GColorGradingTechnique.h>
#include <Brannick/GFXAATechnique.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GOverlayElement.h>
#include <Brannick/GPostProcessHelper.h>
#include <Brannick/GPostProcessManager.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderQuadPass.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GSSAOTechnique.h>
#include <Brannick/GScene.h>
#include <Brannick/GShaderProgramManager.h>
#include <Brannick/GToneMappingTechnique.h>
#include <Brannick/GViewport.h>

#include <Orvell/CErrorException.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kbe::test {
namespace {

using Kind = CPostProcessHelper::EnPassKind;

// Keeps a single pass chain per test, built on first use, so the test that deals only with shader
// programs runs without one. As a member of the derived class the chain is destroyed before the
// base fixture's own members.
class PostProcessManager : public StateFixture
{
protected:
    // Builds the chain on the first call and returns the same one afterwards. After
    // m_chain.reset() another call would build a new, empty-handed chain, so references taken
    // earlier must not be used past that point.
    CRenderPassChain& Chain()
    {
        if (!m_chain)
            m_chain = std::make_unique<CRenderPassChain>(&Device());
        return *m_chain;
    }
    CPostProcessManager& Manager() { return *Chain().GetPostProcessTechManager(); }

    std::unique_ptr<CRenderPassChain> m_chain;
};

// Tells a pass's kind from its dynamic type, trying the input pass first. Anything that is neither
// an input nor a quad pass counts as a scene pass, and so does null, which is why a pass that may
// be missing is checked before it is handed in.
Kind KindOf(const CRenderPass* pass)
{
    if (dynamic_cast<const CInputRenderPass*>(pass))
        return CPostProcessHelper::PK_INPUT;
    return dynamic_cast<const CRenderQuadPass*>(pass) ? CPostProcessHelper::PK_QUAD : CPostProcessHelper::PK_SCENE;
}

TEST_F(PostProcessManager, RegistersTheTwentyTechniquePassesOffInGroupTwoInTableOrder)
{
    // Position matters as much as content: entry i is compared with the i-th pass of the group, so
    // a new technique pass needs its row at the place where it is registered.
    const std::vector<std::pair<std::wstring, Kind>> expected = {
        {L"kbe_fxaa_input_pass", CPostProcessHelper::PK_INPUT},
        {L"kbe_computerLuma_pass", CPostProcessHelper::PK_QUAD},
        {L"kbe_fxaa_pass", CPostProcessHelper::PK_QUAD},
        {L"clipped_effect_pass1", CPostProcessHelper::PK_QUAD},
        {L"clipped_effect_pass3", CPostProcessHelper::PK_QUAD},
        {L"kbe_outLine_pass", CPostProcessHelper::PK_QUAD},
        {L"kbe_outLine_input_pass", CPostProcessHelper::PK_INPUT},
        {L"kbe_outLine_blend_pass", CPostProcessHelper::PK_QUAD},
        {L"kbe_ImprovedSSAO_pass", CPostProcessHelper::PK_QUAD},
        {L"kbe_ImprovedSSAO_Blur_pass", CPostProcessHelper::PK_QUAD},
        {L"kbe_ImprovedSSAO_BlurPost_pass", CPostProcessHelper::PK_QUAD},
        {L"kbe_ImprovedSSAO_input_pass", CPostProcessHelper::PK_INPUT},
        {L"kbe_ImprovedSSAO_blend_pass", CPostProcessHelper::PK_QUAD},
        {L"kbe_colorgrading_input_pass", CPostProcessHelper::PK_INPUT},
        {L"kbe_colorgrading_pass", CPostProcessHelper::PK_QUAD},
        {L"kbe_auto_change_cursor_color_cursor_pass", CPostProcessHelper::PK_QUAD},
        {L"kbe_auto_change_cursor_color_input_pass", CPostProcessHelper::PK_INPUT},
        {L"kbe_auto_change_cursor_color_blend_pass", CPostProcessHelper::PK_QUAD},
        {L"kbe_tonemapping_input_pass", CPostProcessHelper::PK_INPUT},
        {L"kbe_tonemapping_pass", CPostProcessHelper::PK_QUAD}};
    // The returned reference is not needed; asking for the manager makes sure the passes are
    // registered before the group is read.
    Manager();
    const std::vector<CRenderPass*>& passes = Chain().GetRenderPassGroupVector()[2]->GetRenderPasses();
    // Has to stop the test on a mismatch, since the loop indexes the expected table by the group's
    // size.
    ASSERT_EQ(passes.size(), expected.size());
    for (std::size_t i = 0; i < passes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(passes[i]->GetPassName(), expected[i].first);
        EXPECT_EQ(KindOf(passes[i]), expected[i].second);
        EXPECT_FALSE(passes[i]->IsRenderPassEnabled());
    }
    // The remaining groups stay empty, so the hosts' own passes there are not mixed with technique
    // passes.
    for (std::size_t group : {0, 1, 3})
        EXPECT_EQ(Chain().GetRenderPassGroupVector()[group]->GetRenderPassCount(), 0);
    // Nothing is drawn while every technique pass is off.
    Chain().PreparePasses(true);
    EXPECT_TRUE(Chain().GetActivePasses().empty());

    // The passes are registered once per chain: a second registration meets their names.
    EXPECT_THROW(CPostProcessManager second(&Chain()), CErrorException);
}

TEST_F(PostProcessManager, CreatesHandsOutAndDestroysEachTechnique)
{
    // Two scenes and two cameras, so that a second request with other arguments shows whether they
    // are taken over or ignored.
    CRefPtr<CScene> sceneA = new CScene, sceneB = new CScene;
    CRefPtr<CCamera> cameraA = new CCamera, cameraB = new CCamera;
    CPostProcessManager& manager = Manager();

    EXPECT_EQ(manager.GetSSAOTechnique(), nullptr);
    CSSAOTechnique* ssao = manager.CreateOrGetSSAOTechnique(sceneA.get(), cameraA.get());
    ASSERT_NE(ssao, nullptr);
    // While a technique exists, a further request returns it and drops the arguments: scene A and
    // camera A stay in place.
    EXPECT_EQ(manager.CreateOrGetSSAOTechnique(sceneB.get(), cameraB.get()), ssao);
    EXPECT_EQ(ssao->GetScene(), sceneA.get());
    EXPECT_EQ(ssao->GetCamera(), cameraA.get());
    EXPECT_EQ(manager.GetSSAOTechnique(), ssao);
    manager.DestroySSAOTechnique();
    EXPECT_EQ(manager.GetSSAOTechnique(), nullptr);
    // Destroying a technique that is already gone has no effect.
    manager.DestroySSAOTechnique();
    // The passes stay, off; a new technique finds them again.
    ASSERT_NE(Chain().GetRenderPass(L"kbe_ImprovedSSAO_pass"), nullptr);
    EXPECT_FALSE(Chain().GetRenderPass(L"kbe_ImprovedSSAO_pass")->IsRenderPassEnabled());
    // Once the old technique is destroyed the arguments count again, and the new one takes scene
    // B.
    EXPECT_EQ(manager.CreateOrGetSSAOTechnique(sceneB.get(), cameraB.get())->GetScene(), sceneB.get());

    COutLineTechnique* outLine =
        manager.CreateOrGetOutLineTechnique(cameraA.get(), COutLineTechnique::SOM_OUTLINE_ONLY);
    EXPECT_EQ(outLine->GetMode(), COutLineTechnique::SOM_OUTLINE_ONLY);
    EXPECT_EQ(manager.CreateOrGetOutLineTechnique(cameraB.get(), COutLineTechnique::SOM_WIRE_FRAME), outLine);
    // The outline technique differs from the others here: a repeated request does change its mode,
    // while the camera from the first request is kept.
    EXPECT_EQ(outLine->GetMode(), COutLineTechnique::SOM_WIRE_FRAME);
    EXPECT_EQ(outLine->GetCamera(), cameraA.get());

    const std::vector<CRefPtr<CSceneNode>> planes = {new CGroupNode};
    CClipBoundaryTechnique* clip = manager.CreateOrGetClipBoundaryTechnique(cameraA.get(), planes);
    EXPECT_EQ(manager.CreateOrGetClipBoundaryTechnique(cameraB.get(), {}), clip);
    // The empty list of the second request did not replace the first one's single plane node.
    EXPECT_EQ(clip->GetPlaneNodes().size(), 1u);

    // The cursor technique holds its nodes: the host's own list and references may go.
    CAutoChangeColorTechnique* cursor = nullptr;
    {
        CRefPtr<CGroupNode> node = new CGroupNode;
        // A list of raw pointers that owns nothing; when the block ends, the list and the node's
        // only outside reference are both gone, and the node lives on through the technique alone.
        const std::vector<CSceneNode*> cursorNodes = {node.get()};
        cursor = manager.CreateOrGetAutoChangeColorTechnique(cameraA.get(), cursorNodes);
    }
    ASSERT_EQ(cursor->GetCursorNodes().size(), 1u);
    // The technique and its cursor-drawing callback hold it.
    EXPECT_EQ(cursor->GetCursorNodes()[0]->GetRefCount(), 2);

    CFXAATechnique* fxaa = manager.CreateOrGetFXAATechnique();
    EXPECT_EQ(manager.CreateOrGetFXAATechnique(), fxaa);
    // The technique works on the chain whose manager made it.
    EXPECT_EQ(fxaa->GetRenderPassChain(), &Chain());
    CColorGradingTechnique* grading = manager.CreateOrGetColorGradingTechnique();
    EXPECT_EQ(manager.GetColorGradingTechnique(), grading);
    CToneMappingTechnique* toneMapping = manager.CreateOrGetToneMappingTechnique();
    EXPECT_EQ(manager.CreateOrGetToneMappingTechnique(), toneMapping);

    manager.DestroyFXAATechnique();
    EXPECT_EQ(manager.GetFXAATechnique(), nullptr);
    // Called twice to cover the repeated case. With FXAA gone as well, the ambient occlusion,
    // outline, clip boundary, cursor and colour grading techniques are the ones left alive for the
    // chain's destruction.
    manager.DestroyToneMappingTechnique();
    manager.DestroyToneMappingTechnique();
    // The chain goes with five techniques alive: they go first, while passes and targets
    // are still there.
    m_chain.reset();
}

TEST(PostProcessNames, TheChainSuffixIsTheAddressInSixteenUpperCaseHexDigits)
{
    // A made-up address serves, as the suffix is formed from the pointer's value and the object is
    // not touched. Six significant digits must be padded with ten zeros.
    const auto* chain = reinterpret_cast<const CRenderPassChain*>(std::uintptr_t(0x1a2b3c));
    EXPECT_EQ(CPostProcessHelper::ChainSuffix(chain), L"00000000001A2B3C");
    // Uses all sixteen digits, so a suffix cut to 32 bits, which would end up with just 76543210
    // of it, fails here.
    const auto* other = reinterpret_cast<const CRenderPassChain*>(std::uintptr_t(0xfedcba9876543210u));
    EXPECT_EQ(CPostProcessHelper::ChainSuffix(other), L"FEDCBA9876543210");
}

// Walks one pass and one texture target through the helpers that techniques share: register, find
// again, recreate after destruction, resize, switch on and switch off. The steps build on each
// other, since the target made in the middle becomes the chain's output later.
TEST_F(PostProcessManager, HelpersFindPassesAgainAndMakeFollowingTargets)
{
    const CPostProcessHelper::CPassEntry entry{L"kbe_test_input_pass", CPostProcessHelper::PK_INPUT};
    CRenderPass* registered = CPostProcessHelper::RegisterPass(Chain(), entry);
    EXPECT_FALSE(registered->IsRenderPassEnabled());
    EXPECT_EQ(CPostProcessHelper::GetOrCreatePass(Chain(), entry), registered);
    Chain().DestroyRenderPass(entry.name);
    // With the name gone from the chain the helper makes a new pass. It is judged by kind and
    // position, not by comparing pointers, because a new object may well get the old address.
    CRenderPass* again = CPostProcessHelper::GetOrCreatePass(Chain(), entry);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(KindOf(again), CPostProcessHelper::PK_INPUT);
    // A recreated pass goes to the end of group 2, behind the passes already there.
    EXPECT_EQ(Chain().GetRenderPassGroupVector()[2]->GetRenderPasses().back(), again);

    CTextureTarget* target = CPostProcessHelper::CreateAutoResizeTexture(Chain(), L"kbe_test_target", DF_DEFAULT,
                                                                         FrameBufferType(FBT_COLOUR | FBT_DEPTH), true);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->GetWidth(), 32u);
    // The default format resolves to eight bits for each of the four channels.
    EXPECT_EQ(target->GetRenderTargetDesc().format, PF_R8G8B8A8);
    EXPECT_TRUE(target->GetIsEnableMultiSamples());
    // Stops here if there is no callback, as the next statement calls through the pointer. Calling
    // it by hand with 200 × 100 stands for a host resize and must change the target itself.
    ASSERT_NE(target->GetResizeCallback(), nullptr);
    (*target->GetResizeCallback())(target, 200, 100);
    EXPECT_EQ(target->GetWidth(), 200u);
    EXPECT_EQ(target->GetHeight(), 100u);
    // Switched on, an output pass takes the target the chain wires it to; switched off, it
    // leaves the layout. A name the chain does not hold is passed over.
    const CPostProcessHelper::CPassEntry passes[] = {{L"kbe_test_quad_pass", CPostProcessHelper::PK_QUAD},
                                                     {L"kbe_test_missing_pass", CPostProcessHelper::PK_QUAD}};
    // Set before the pass is switched on, so the wiring has a target to hand over.
    Chain().SetOutputTarget(target);
    CRenderPass* quad = CPostProcessHelper::SwitchPassOn(Chain(), passes[0], nullptr, true);
    EXPECT_TRUE(quad->IsRenderPassEnabled());
    EXPECT_TRUE(quad->GetIsOutputPass());
    // The target is assigned while the chain lays out its passes, so it can be read only after
    // this call.
    Chain().PreparePasses(true);
    EXPECT_EQ(quad->GetRenderTarget(), target);
    EXPECT_EQ(Chain().GetActivePasses().back(), quad);
    CPostProcessHelper::SwitchPassesOff(Chain(), passes);
    EXPECT_FALSE(quad->IsRenderPassEnabled());
    // The unknown name in the list neither failed nor caused a pass to be created.
    EXPECT_EQ(Chain().GetRenderPass(passes[1].name), nullptr);
    Chain().PreparePasses(true);
    // Switching off takes effect in the layout once the passes are prepared again, hence the call
    // before the count.
    EXPECT_EQ(std::count(Chain().GetActivePasses().begin(), Chain().GetActivePasses().end(), quad), 0);
    EXPECT_EQ(CPostProcessHelper::ChainName(L"kbe_x_effect", &Chain()),
              L"kbe_x_effect" + CPostProcessHelper::ChainSuffix(&Chain()));
    // kbe_test_target exists already; a second target under the same name is refused with an
    // exception, not shared as passes and programs are.
    EXPECT_THROW(
        CPostProcessHelper::CreateAutoResizeTexture(Chain(), L"kbe_test_target", DF_DEFAULT, FBT_COLOUR, false),
        CErrorException);
}

// A program is shared by name: built once from the recipe, answered as it is afterwards, and
// removed with its stages.
TEST_F(PostProcessManager, ProgramsAreBuiltFromTheirRecipeOnce)
{
    // Counts the runs of the recipe's callback, which is how the test tells a real build from a
    // lookup by name.
    int configured = 0;
    CPostProcessHelper::CProgramRecipe recipe;
    recipe.program = L"kbe_test_glsl";
    recipe.vertexShader = L"kbe_test_vs";
    recipe.vertexSource.text = "void main() {}";
    recipe.fragmentShader = L"kbe_test_fs";
    recipe.fragmentSource.text = "void main() {}";
    // Receives both stages during the build, which is the moment to add defines. The lambda refers
    // to the local counter, so the recipe must not be used after this test's scope.
    recipe.configure = [&](CShader& vertex, CShader& fragment) {
        ++configured;
        vertex.AddPreprocessDefine(L"iTest", 2);
        EXPECT_EQ(fragment.GetName(), L"kbe_test_fs");
    };
    CShaderProgram* program = CPostProcessHelper::BuildProgram(recipe);
    ASSERT_NE(program, nullptr);
    EXPECT_TRUE(program->IsCompleted());
    EXPECT_TRUE(program->GetGLSLAutoAttributeLocationEnabled());
    // The define is set as the integer 2 under a wide name and read back as the float 2.0 under a
    // narrow one.
    EXPECT_EQ(program->GetVertexShader()->GetPreprocessDefines().at("iTest"), 2.0f);
    EXPECT_EQ(CPostProcessHelper::BuildProgram(recipe), program);
    // Still one: the second call returned the finished program without configuring it again.
    EXPECT_EQ(configured, 1);

    CPostProcessHelper::RemoveProgram(recipe);
    CShaderProgramManager* programs = CShaderProgramManager::GetInstance();
    // This lookup creates what it cannot find. A program that had survived the removal would come
    // back completed, so an incomplete one proves that the old one is gone; the vertex stage is
    // probed the same way.
    CShaderProgram* again = programs->GetOrCreate(recipe.program, SL_AUTO);
    EXPECT_FALSE(again->IsCompleted());
    EXPECT_FALSE(programs->GetOrCreateShader(recipe.vertexShader, CShader::ST_VERTEX, SL_AUTO)->IsCompleted());
    // Takes away the blank program that the lookup itself has just created.
    programs->UnloadAndRemove(recipe.program, true, SL_AUTO);

    // A file that cannot be read is logged by its stage; the program is answered all the same.
    CLogCapture log;
    // New names for program and vertex stage force a fresh build, since a known name would be
    // answered with what is already there.
    recipe.program = L"kbe_test_file_glsl";
    recipe.vertexShader = L"kbe_test_file_vs";
    // The inline text from above is still set; the logged failure shows that a named file is tried
    // all the same. The path is relative, and the message carries it with the resources folder in
    // front.
    recipe.vertexSource.file = L"Shaders/NoSuchFolder/none_vs.glsl";
    CShaderProgram* incomplete = CPostProcessHelper::BuildProgram(recipe);
    ASSERT_NE(incomplete, nullptr);
    EXPECT_FALSE(incomplete->IsCompleted());
    EXPECT_TRUE(log.Contains(L"Open File Failed: " + CBrannickHelper::GetResourcesPath() + recipe.vertexSource.file,
                             LL_FAILED_OPERATION));
    // An incomplete program stays registered under its name until it is removed, just like a
    // finished one.
    CPostProcessHelper::RemoveProgram(recipe);
}

TEST_F(PostProcessManager, DebugViewsHangOverTheMainScenePass)
{
    CRefPtr<COverlayElement> view = new COverlayElement(CLayerElement::MM_PIXELS);
    // Without a main scene pass there is nothing to hang the view on, which is reported as false
    // and not as an error.
    EXPECT_FALSE(CPostProcessHelper::AddMainPassOverlay(Chain(), view.get()));
    CRenderScenePass* main = Chain().CreateRenderScenePass(L"kbe_main_pass", CRenderPass::RPG_FIRST);
    EXPECT_FALSE(CPostProcessHelper::AddMainPassOverlay(Chain(), nullptr));
    EXPECT_TRUE(CPostProcessHelper::AddMainPassOverlay(Chain(), view.get()));
    // Adding the same view again succeeds but leaves a single entry, so callers may repeat the
    // call freely.
    EXPECT_TRUE(CPostProcessHelper::AddMainPassOverlay(Chain(), view.get()));
    EXPECT_EQ(main->GetViewport()->GetOverlayElementList().size(), 1u);
    // One reference is the test's own and one the viewport's; a second entry or a leaked reference
    // would raise the count.
    EXPECT_EQ(view->GetRefCount(), 2);
    CPostProcessHelper::RemoveMainPassOverlay(Chain(), view.get());
    EXPECT_TRUE(main->GetViewport()->GetOverlayElementList().empty());
    // Removal gives the viewport's reference back, leaving the test as the sole owner.
    EXPECT_EQ(view->GetRefCount(), 1);
}

} // namespace
} // namespace kbe::test
