// The G-buffer manager of a pass chain: its target and pass, the reference counts of the
// attachments with the symbols they define, the techniques its handler gives materials, and
// what keeps two chains apart.

#include "Support/TestEffects.h"
#include "Support/TestRenderPasses.h"

#include <Brannick/GBufferManager.h>
#include <Brannick/GCamera.h>
#include <Brannick/GEffect.h>
#include <Brannick/GPostProcessHelper.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderOperation.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GShaderProgram.h>
#include <Brannick/GShaderUniform.h>
#include <Brannick/GTechnique.h>
#include <Brannick/GTextureState.h>

#include <Orvell/CErrorException.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kbe::test {
namespace {

using Attachment = CBufferManager::EnColorAttachmentType;

class GBufferManager : public EffectFixture
{
protected:
    // The chains go first, while the effects their handlers added techniques to are still alive.
    // The active scheme lives in a singleton that outlasts the test, so it is put back for the
    // next one.
    ~GBufferManager() override
    {
        m_chains.clear();
        CEffectManager::GetInstance()->SetActiveScheme(CEffectManager::DEFAULT_SCHEME_NAME);
    }

    // The vector holds pointers, so a reference to an earlier chain stays valid when a later call
    // makes the vector grow.
    CRenderPassChain& NewChain()
    {
        m_chains.push_back(std::make_unique<CRenderPassChain>(&Device()));
        return *m_chains.back();
    }
    // Makes a chain on first use and afterwards answers the oldest one. It dereferences the front
    // entry, so it must not be called once a test has reset that entry.
    CRenderPassChain& Chain() { return m_chains.empty() ? NewChain() : *m_chains.front(); }
    CBufferManager& Manager() { return *Chain().GetGBufferManager(); }

    /// The value the fragment stage defines for the symbol, or -1.
    static float Define(const CBufferManager& manager, const std::wstring& symbol)
    {
        // Symbols are wide strings but the define map is keyed by UTF-8. A count of 0 is a real
        // define, so a missing symbol needs a value that no count can have, hence -1.
        const CShader* fragment = manager.GetHandler()->GetProgram()->GetFragmentShader();
        const auto found = fragment->GetPreprocessDefines().find(Utf8(symbol));
        return found == fragment->GetPreprocessDefines().end() ? -1.0f : found->second;
    }

    /// A material with a default technique whose state set the function prepares.
    CEffect* Material(const std::wstring& name, const std::function<void(CStateSet&)>& prepare = {})
    {
        // The preparation runs before the effect is first asked for under a G-buffer scheme, so
        // the handler's copy is taken from the finished state set.
        CEffect* effect = m_processEffects.Get(name);
        CTechnique* technique = AddDrawable(effect, CEffectManager::DEFAULT_SCHEME_NAME, 0);
        if (prepare)
            prepare(*technique->GetStateSet());
        return effect;
    }

    /// The state set the renderable draws with in the manager's G-buffer pass.
    static CStateSet* GBufferStateSet(const CBufferManager& manager, CRenderable& renderable)
    {
        // The lookup follows the globally active scheme, and for a scheme the effect lacks it
        // reaches the manager's handler. Default is restored at once, because later lookups in the
        // same test expect the plain material.
        CEffectManager::GetInstance()->SetActiveScheme(manager.GetSchemeName());
        CStateSet* states = renderable.GetRenderingStateSet(0);
        CEffectManager::GetInstance()->SetActiveScheme(CEffectManager::DEFAULT_SCHEME_NAME);
        return states;
    }

    // The optional own state set sits on the renderable and not on the effect, which lets a test
    // give one renderable line polygons without touching the shared material.
    static CRefPtr<CPrimitiveRenderable> Renderable(CEffect* effect, EnPrimitiveType type = OT_TRIANGLE_LIST,
                                                    CStateSet* own = nullptr)
    {
        CRefPtr<CPrimitiveRenderable> renderable = new CPrimitiveRenderable;
        renderable->SetPrimitiveType(type);
        renderable->SetEffect(effect);
        if (own)
            renderable->SetStateSet(own);
        return renderable;
    }

    // Declared ahead of the chains, since members are destroyed in reverse order and a dying chain
    // takes its techniques out of these effects.
    CProcessEffects m_processEffects;
    std::vector<std::unique_ptr<CRenderPassChain>> m_chains;
};

TEST_F(GBufferManager, MakesItsTargetAndPassOff)
{
    CBufferManager& manager = Manager();
    CMultiTarget* target = manager.GetMultiTarget();
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(Chain().GetRenderTarget(L"kbe_Improved_GBuffer_mrt"), target);
    // Without a target "kbe_main_window" the attachments start at 32 × 32.
    EXPECT_EQ(target->GetWidth(), 32u);
    EXPECT_EQ(target->GetHeight(), 32u);
    // The multi-target has no format of its own; the formats belong to the attachment textures
    // checked below.
    EXPECT_EQ(target->GetRenderTargetDesc().format, PF_UNKNOWN);
    EXPECT_FALSE(target->GetIsEnableMultiSamples());
    EXPECT_NE(target->GetResizeCallback(), nullptr);
    ASSERT_EQ(target->GetColorBufferCount(), CBufferManager::c_attachmentCount);
    for (std::uint32_t i = 0; i < CBufferManager::c_attachmentCount; ++i) {
        const CRefPtr<CTexture> texture = manager.GetGBufferTexture(Attachment(i));
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->GetFormat(), PF_FLOAT32_RGBA);
    }
    // Attachments are numbered from 0, with 4 the highest one the counting test uses. An index
    // past the end answers null instead of reading beyond the textures.
    EXPECT_EQ(manager.GetGBufferTexture(static_cast<Attachment>(5)), nullptr);

    CRenderScenePass* pass = manager.GetGBufferPass();
    ASSERT_NE(pass, nullptr);
    // The pass stands at the head of the chain's second group. It exists from the start but stays
    // disabled until an attachment is counted.
    EXPECT_EQ(Chain().GetRenderPassGroupVector()[1]->GetRenderPasses().front(), pass);
    EXPECT_FALSE(pass->IsRenderPassEnabled());
    EXPECT_EQ(pass->GetFlag(), CRenderPass::RPF_SECOND_SWEEP);
    EXPECT_EQ(pass->GetClearBuffers(), 3u);
    EXPECT_EQ(pass->GetClearColor(), CColor::White);
    EXPECT_TRUE(pass->GetUseDefaultScene());
    EXPECT_EQ(pass->GetRenderTarget(), target);
    // The suffix makes the scheme name differ from chain to chain, which keeps one handler from
    // answering for another chain's pass.
    EXPECT_EQ(pass->GetEffectScheme(), L"kbe_Improved_GBuffer_scheme" + CPostProcessHelper::ChainSuffix(&Chain()));

    CRefPtr<CCamera> camera = new CCamera;
    manager.SetCamera(camera.get());
    EXPECT_EQ(pass->GetCamera(), camera.get());
}

TEST_F(GBufferManager, TakesTheMainWindowsSize)
{
    CRenderPassChain& chain = NewChain();
    CWindowTarget* window = chain.CreateRenderWindow(L"kbe_main_window");
    ASSERT_NE(window, nullptr);
    // The window is sized before the first call that asks for the manager, because the attachments
    // take their starting size when the manager is made.
    window->SetRange(300, 200);
    EXPECT_EQ(chain.GetGBufferManager()->GetMultiTarget()->GetWidth(), 300u);
    EXPECT_EQ(chain.GetGBufferManager()->GetHeight(), 200u);
}

// The counts against the pass rule and the symbols, step by step.
TEST_F(GBufferManager, CountsHoldThePassOnAndDefineTheSymbols)
{
    struct Step
    {
        bool add;
        std::uint32_t attachment;
        bool passOn;
        std::uint32_t count; // of the attachment afterwards
    };
    // The rows share one manager and build on each other. Attachment 1 goes 1, 2, 1, 0, yet the
    // pass stays on at 0 because attachment 4 still holds it. Adding 7 changes no count, which the
    // last row confirms: removing 4 turns the pass off, so nothing was left over from 7.
    const Step steps[] = {
        {false, 3, false, 0}, // never below 0
        {true, 0, true, 1},   {false, 0, false, 0}, {true, 1, true, 1},  {true, 1, true, 2},
        {false, 1, true, 1},  {true, 4, true, 1},   {false, 1, true, 0}, {true, 7, true, 0}, // beyond: no count
        {false, 4, false, 0},
    };
    CBufferManager& manager = Manager();
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << (step.add ? "add " : "remove ") << step.attachment);
        const Attachment attachment = static_cast<Attachment>(step.attachment);
        step.add ? manager.AddGBuffer(attachment) : manager.RemoveGBuffer(attachment);
        EXPECT_EQ(manager.GetGBufferPass()->IsRenderPassEnabled(), step.passOn);
        EXPECT_EQ(manager.GetGBufferCount(attachment), step.count);
        // The symbol table has one entry per attachment, so the row with index 7 must not index
        // it.
        if (step.attachment < CBufferManager::c_attachmentCount) {
            // The symbol carries the count itself and not a flag: after the second add of
            // attachment 1 it is 2.
            EXPECT_EQ(Define(manager, CBufferManager::c_attachmentSymbols[step.attachment]), float(step.count));
            EXPECT_EQ(manager.GetHandler()->GetAttachmentCount(step.attachment), step.count);
        }
    }
}

TEST_F(GBufferManager, ReassemblingUnloadsTheProgramWhichLoadsWithTheNewSymbols)
{
    CBufferManager& manager = Manager();
    CShaderProgram* program = manager.GetHandler()->GetProgram();
    ASSERT_NE(program, nullptr);
    // These are the clip values before any call sets them: room for six planes and no volumes.
    EXPECT_EQ(Define(manager, L"iClipPlaneCount"), 6.0f);
    EXPECT_EQ(Define(manager, L"iClipPlaneVolumeCount"), 0.0f);
    // Touching loads the program and thereby compiles the shader text, which the checks below
    // read. The state is asserted first, since unloading can be observed only on a loaded program.
    program->Touch();
    ASSERT_EQ(program->GetState(), CResource::STATE_LOADED);
    const auto* fragment = dynamic_cast<CTestShader*>(program->GetFragmentShader());
    ASSERT_NE(fragment, nullptr);
    // The closing line break in the search text ties the match to the whole value, so a longer
    // number starting with the same digit would not pass.
    EXPECT_NE(fragment->CompiledText().find("#define iNormalTexture 0\n"), std::string::npos);
    // Searching backwards from position 0 is a starts-with test. GLSL wants the version directive
    // ahead of everything but comments and white space, so the defines have to be inserted after
    // it.
    EXPECT_EQ(fragment->CompiledText().rfind("#version 330\n", 0), 0u);

    manager.AddGBuffer(CBufferManager::CAT_NORMAL);
    // The loaded program still holds text compiled with count 0. Reassembling drops it, and the
    // next touch compiles again with the new define, through the same shader object the test
    // already points to.
    manager.DynamiclyAssimbleShaders();
    EXPECT_NE(program->GetState(), CResource::STATE_LOADED);
    program->Touch();
    EXPECT_NE(fragment->CompiledText().find("#define iNormalTexture 1\n"), std::string::npos);

    // Here no separate reassembly follows: setting the clip parameters updates both defines and
    // unloads the program by itself.
    manager.SetClipVolumeParameters(8, 2);
    EXPECT_EQ(manager.GetHandler()->GetClipPlaneCount(), 8u);
    EXPECT_EQ(Define(manager, L"iClipPlaneCount"), 8.0f);
    EXPECT_EQ(Define(manager, L"iClipPlaneVolumeCount"), 2.0f);
    EXPECT_NE(program->GetState(), CResource::STATE_LOADED);

    // Two-sided lighting travels as a uniform, not as a define. The vertex shader's map holds the
    // very object the handler writes to, so a change reaches the shader without a new compile.
    manager.SetIsOpenTwoSideLighting(true);
    EXPECT_EQ(*static_cast<const int*>(manager.GetHandler()->GetTwoSideUniform()->GetData()), 1);
    const CShader::UniformMap& uniforms = program->GetVertexShader()->GetUniforms();
    ASSERT_EQ(uniforms.count("IsOpenTwoSideLight"), 1u);
    EXPECT_EQ(uniforms.at("IsOpenTwoSideLight").get(), manager.GetHandler()->GetTwoSideUniform());
}

// What each kind of material and renderable draws with in the G-buffer pass.
TEST_F(GBufferManager, TheHandlerCopiesTheDefaultStateSetOrBlocks)
{
    CBufferManager& manager = Manager();
    CTexture* texture = Texture(L"gbuffer_material_texture");
    CRefPtr<CStateSet> lines = new CStateSet;
    lines->SetPolygonMode(PM_LINES);
    // The own state set may be null, meaning the material's states apply. The texture count is not
    // looked at for blocking cases.
    struct Case
    {
        const wchar_t* name;
        std::function<void(CStateSet&)> material;
        EnPrimitiveType type;
        CStateSet* own;
        bool blocking;
        std::size_t textureStates;
    };
    // A copy keeps a texture state only when the material has exactly one with a texture in it: an
    // empty state and a pair both end at 0. Line lists and line polygon mode are blocked, while a
    // line strip still gets the copy.
    const Case cases[] = {
        {L"untextured", {}, OT_TRIANGLE_LIST, nullptr, false, 0},
        {L"textured", [&](CStateSet& s) { s.CreateTextureState(texture, 0); }, OT_TRIANGLE_LIST, nullptr, false, 1},
        {L"empty texture state", [](CStateSet& s) { s.CreateTextureState(); }, OT_TRIANGLE_LIST, nullptr, false, 0},
        {L"two textures",
         [&](CStateSet& s) {
             s.CreateTextureState(texture, 0);
             s.CreateTextureState(texture, 1);
         },
         OT_TRIANGLE_LIST, nullptr, false, 0},
        {L"line list", {}, OT_LINE_LIST, nullptr, true, 0},
        {L"line strip", {}, OT_LINE_STRIP, nullptr, false, 0},
        {L"polygons as lines", {}, OT_TRIANGLE_LIST, lines.get(), true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.name));
        // The case name goes into the effect name, so no case meets a technique that an earlier
        // one left behind.
        CEffect* effect = Material(std::wstring(L"gbuffer_") + c.name, c.material);
        CRefPtr<CPrimitiveRenderable> renderable = Renderable(effect, c.type, c.own);
        CStateSet* states = GBufferStateSet(manager, *renderable);
        ASSERT_NE(states, nullptr);
        if (c.blocking) {
            EXPECT_EQ(states, manager.GetHandler()->GetBlockingStateSet());
            // Blocking does not skip the draw. It draws with colour and depth writes off, so the
            // geometry leaves nothing in the G-buffer.
            EXPECT_FALSE(states->GetColorWriteEnabled());
            EXPECT_FALSE(states->GetDepthWriteEnabled());
            continue;
        }
        EXPECT_EQ(states->GetShaderProgram(), manager.GetHandler()->GetProgram());
        EXPECT_EQ(states->GetTextureStates().size(), c.textureStates);
        // Being the handler's latest clone proves that this lookup made a new copy and did not
        // hand out one from an earlier case.
        EXPECT_EQ(states, manager.GetHandler()->GetLastClone());
        // The material itself is left as it was.
        EXPECT_EQ(CDefaultSchemeCloneHandler::GetDefaultStateSet(effect)->GetShaderProgram(), nullptr);
    }
}

// One effect drawn by a mesh and a line list: each keeps its own answer, in either order and
// however often it is asked, and the effect gains one technique per answer.
TEST_F(GBufferManager, TheAnswerFollowsTheRenderableNotTheFirstOneThatAsked)
{
    CBufferManager& manager = Manager();
    CEffect* effect = Material(L"gbuffer_shared");
    CRefPtr<CPrimitiveRenderable> lines = Renderable(effect, OT_LINE_LIST);
    CRefPtr<CPrimitiveRenderable> mesh = Renderable(effect);
    CStateSet* blocking = manager.GetHandler()->GetBlockingStateSet();
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(GBufferStateSet(manager, *lines), blocking);
        CStateSet* meshStates = GBufferStateSet(manager, *mesh);
        EXPECT_NE(meshStates, blocking);
        EXPECT_EQ(meshStates->GetShaderProgram(), manager.GetHandler()->GetProgram());
    }
    // Three is the default technique, the blocking one and the copy. Six lookups went through the
    // handler's scheme, so a lookup that added a technique each time would give seven.
    EXPECT_EQ(effect->GetNumTechniques(), 3);
    // Drawn under "default" the renderables keep the material.
    EXPECT_EQ(mesh->GetRenderingStateSet(0), CDefaultSchemeCloneHandler::GetDefaultStateSet(effect));
}

// Asked directly, for an effect that has nothing it could draw with and no renderable.
TEST_F(GBufferManager, AnEffectWithoutDefaultStateSetGetsTheProgramOnDefaultStates)
{
    CBufferManager& manager = Manager();
    CEffect* effect = m_processEffects.Get(L"gbuffer_without_states");
    // The technique is created without a state set, so there is nothing to copy and the handler
    // has to start from default states.
    effect->CreateTechnique();
    effect->Touch();
    CTechnique* technique = manager.GetHandler()->OnSchemeNotFound(manager.GetSchemeName(), effect, 0, nullptr);
    ASSERT_NE(technique, nullptr);
    ASSERT_NE(technique->GetStateSet(), nullptr);
    EXPECT_EQ(technique->GetStateSet()->GetShaderProgram(), manager.GetHandler()->GetProgram());
    // A null effect has no place to put a technique, so the answer is null.
    EXPECT_EQ(manager.GetHandler()->OnSchemeNotFound(manager.GetSchemeName(), nullptr, 0, nullptr), nullptr);
}

// Each chain has its scheme, handler and program: one chain's counts never reach the other's
// program, and a chain that goes takes its techniques out of the effects.
TEST_F(GBufferManager, TwoChainsShareNothing)
{
    CBufferManager& first = *NewChain().GetGBufferManager();
    CBufferManager& second = *NewChain().GetGBufferManager();
    EXPECT_NE(first.GetSchemeName(), second.GetSchemeName());
    ASSERT_NE(first.GetHandler()->GetProgram(), second.GetHandler()->GetProgram());
    first.AddGBuffer(CBufferManager::CAT_POSITION);
    EXPECT_EQ(Define(first, L"iPosTexture"), 1.0f);
    EXPECT_EQ(Define(second, L"iPosTexture"), 0.0f);
    EXPECT_FALSE(second.GetGBufferPass()->IsRenderPassEnabled());

    CEffect* effect = Material(L"gbuffer_two_chains");
    CRefPtr<CPrimitiveRenderable> mesh = Renderable(effect);
    CStateSet* firstStates = GBufferStateSet(first, *mesh);
    CStateSet* secondStates = GBufferStateSet(second, *mesh);
    EXPECT_EQ(firstStates->GetShaderProgram(), first.GetHandler()->GetProgram());
    EXPECT_EQ(secondStates->GetShaderProgram(), second.GetHandler()->GetProgram());
    // The default technique plus one for each of the two chains.
    EXPECT_EQ(effect->GetNumTechniques(), 3);

    // The name is copied out now because the program goes with its chain, and the reference to the
    // first manager dangles after the reset.
    const std::wstring firstProgram = first.GetHandler()->GetProgram()->GetName();
    // Resetting the pointer destroys the chain but leaves an empty slot in the vector. The effect
    // drops from three techniques to two, the default and the second chain's.
    m_chains.front().reset();
    EXPECT_EQ(effect->GetNumTechniques(), 2);
    CShaderProgramManager* programs = CShaderProgramManager::GetInstance();
    // The program is gone from the registry: asking again makes an empty one.
    EXPECT_FALSE(programs->GetOrCreate(firstProgram, SL_AUTO)->IsCompleted());
    // The lookup above registered an empty program in a singleton, so it is removed again and does
    // not stay for later tests.
    programs->UnloadAndRemove(firstProgram, true, SL_AUTO);
    // The same pointer as before shows that the second chain's technique survived and was not
    // built anew.
    EXPECT_EQ(GBufferStateSet(second, *mesh), secondStates);
}

TEST_F(GBufferManager, AHostTargetOfTheNameIsRefused)
{
    // The host's texture takes the name first. Asking for the manager then throws, so the G-buffer
    // does not end up drawing into an 8 × 8 target that belongs to someone else.
    CRenderPassChain& chain = NewChain();
    chain.CreateRenderTexture(L"kbe_Improved_GBuffer_mrt",
                              CRenderTargetDesc(8, 8, PF_R8G8B8A8, DF_DEFAULT, false, 0, SF_DEFAULT), TEX_TYPE_2D,
                              FBT_COLOUR, false);
    EXPECT_THROW(chain.GetGBufferManager(), CErrorException);
}

} // namespace
} // namespace kbe::test
