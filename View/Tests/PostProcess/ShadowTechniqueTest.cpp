// Shadows of a pass chain over the recording backend: which lights get a PCF technique and
// when it goes, what the technique adds to the chain, the depth pass's redraw decisions and
// light camera, and the copies the caster and receiver handlers make of materials.

#include "Support/TestEffects.h"

#include <Brannick/GCamera.h>
#include <Brannick/GEffect.h>
#include <Brannick/GLight.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GRenderTargetManager.h>
#include <Brannick/GScene.h>
#include <Brannick/GShaderProgram.h>
#include <Brannick/GShaderProgramManager.h>
#include <Brannick/GShaderUniform.h>
#include <Brannick/GShadowTechManager.h>
#include <Brannick/GShadowTechniquePCF.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTechnique.h>
#include <Brannick/GTextureState.h>
#include <Brannick/GViewport.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CErrorException.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

namespace kbe::test {
namespace {

using PCF = CShadowTechniquePCF;

// Each test works on one render pass chain with a default scene and, unless it asks otherwise, a
// main pass for the receivers. Passes, techniques and state sets are looked up anew by name, light
// or scheme, because a change of a light's shadow type builds or drops them within the setter
// call. State sets come out as copies made on demand: asking a renderable under a chain's caster
// or receiver scheme lets that chain's handler answer.
class ShadowTechnique : public EffectFixture
{
protected:
    ShadowTechnique() { NewChain(); }
    // The chain goes first, while the effects its handlers added techniques to still exist. The
    // active scheme belongs to a singleton that outlives the fixture, so it is put back here for
    // the next test, also when a lookup threw between its two scheme switches.
    ~ShadowTechnique() override
    {
        m_chain.reset();
        CEffectManager::GetInstance()->SetActiveScheme(CEffectManager::DEFAULT_SCHEME_NAME);
    }

    // When a chain is already held, the new one is constructed before the assignment destroys the
    // old one, so the two exist side by side for a moment and cannot share an address.
    void NewChain(bool withMainPass = true)
    {
        m_chain = std::make_unique<CRenderPassChain>(&Device());
        if (withMainPass)
            m_chain->CreateRenderScenePass(L"kbe_main_pass", CRenderPass::RPG_FIRST);
    }
    CRenderPassChain& Chain() { return *m_chain; }
    CShadowTechManager& Manager() { return *m_chain->GetShadowTechManager(); }
    CScene& Scene() { return *m_chain->GetDefaultScene(); }
    // Gives null both when the chain has no pass of that name and when the pass is of another
    // class, so a null result serves as the check that the depth pass is gone.
    CRenderScenePass* Pass(const std::wstring& name)
    {
        return dynamic_cast<CRenderScenePass*>(m_chain->GetRenderPass(name));
    }
    /// A light of the chain's scene with shadow type 1, so with a technique.
    CLight* ShadowLight(const std::wstring& name = L"sun")
    {
        CLight* light = Scene().CreateLight(name);
        light->SetType(CLight::LT_DIRECTIONAL);
        // The technique is built inside this call, so the light type has to be set before it.
        light->SetShadowType(1);
        return light;
    }
    // Null when the manager holds nothing for the light, since a dynamic_cast of null stays null.
    // The pointer is borrowed: it must be fetched again after a switch, which replaces the
    // technique.
    PCF* Technique(CLight* light) { return dynamic_cast<PCF*>(Manager().GetShadowTechnique(light)); }

    /// A material with a default technique whose state set the function prepares.
    CEffect* Material(const std::wstring& name, const std::function<void(CStateSet&)>& prepare = {})
    {
        CEffect* effect = m_processEffects.Get(name);
        CTechnique* technique = AddDrawable(effect, CEffectManager::DEFAULT_SCHEME_NAME, 0);
        // The default argument is an empty function, and calling one would throw
        // std::bad_function_call. Preparation happens before a caster or receiver copy is asked
        // for, so the copies see the finished state set.
        if (prepare)
            prepare(*technique->GetStateSet());
        return effect;
    }
    /// A renderable of the effect under a visual node (kept by the test).
    CRefPtr<CPrimitiveRenderable> Renderable(CEffect* effect, bool caster = true, bool receiver = true)
    {
        CRefPtr<CPrimitiveRenderable> renderable = new CPrimitiveRenderable;
        renderable->SetPrimitiveType(OT_TRIANGLE_LIST);
        renderable->SetEffect(effect);
        CRefPtr<CVisualNode> node = new CVisualNode;
        // The caster and receiver choices sit on the node, not on the effect, so two renderables
        // can share one effect and still need different answers from the handlers.
        node->SetShadowCaster(caster);
        node->SetShadowReceiver(receiver);
        node->AddRenderable(renderable.get());
        m_nodes.push_back(node);
        return renderable;
    }
    /// The state set the renderable draws with under the scheme.
    static CStateSet* StateSetUnder(const std::wstring& scheme, CRenderable& renderable)
    {
        // The lookup depends on the globally active scheme, so it is switched for just this one
        // call. Leaving it switched would make later lookups, and other chains, draw under this
        // chain's scheme.
        CEffectManager::GetInstance()->SetActiveScheme(scheme);
        CStateSet* states = renderable.GetRenderingStateSet(0);
        CEffectManager::GetInstance()->SetActiveScheme(CEffectManager::DEFAULT_SCHEME_NAME);
        return states;
    }
    // The scheme name is derived from the chain pointer, so this needs a living chain. After a
    // reset, use StateSetUnder with a name saved beforehand.
    CStateSet* Receiver(CRenderable& renderable)
    {
        return StateSetUnder(PCF::ReceiverScheme(m_chain.get()), renderable);
    }
    CStateSet* Caster(CRenderable& renderable) { return StateSetUnder(PCF::CasterScheme(m_chain.get()), renderable); }

    // Returns null for a uniform the state set lacks, so that absence can be checked too. The
    // pointer is borrowed from the state set, and comparing it with a handler's uniform tells
    // whether the object itself is shared, not merely its value.
    static CShaderUniform* Uniform(const CStateSet& states, CShader::EnShaderType stage, const std::string& name)
    {
        const auto& uniforms = states.GetUniforms(stage);
        const auto found = uniforms.find(name);
        return found == uniforms.end() ? nullptr : found->second.get();
    }
    // The data is reinterpreted without a check, so the caller must know that the uniform holds
    // floats; bool and int uniforms are cast at their place of use.
    static float FloatOf(const CShaderUniform& uniform) { return *static_cast<const float*>(uniform.GetData()); }
    static const float* FloatsOf(const CShaderUniform& uniform) { return static_cast<const float*>(uniform.GetData()); }

    // Members are destroyed in reverse order, so the effects, declared first, outlive the nodes
    // and the chain. The chain takes its techniques out of the effects as it goes and needs them
    // alive for that.
    CProcessEffects m_processEffects;
    std::vector<CRefPtr<CVisualNode>> m_nodes;
    std::unique_ptr<CRenderPassChain> m_chain;
};

// ---- Manager -------------------------------------------------------------------------------

TEST_F(ShadowTechnique, OnlyShadowTypeOneGetsATechniqueAndItFollowsTheType)
{
    EXPECT_TRUE(Manager().GetRenderShadowFlag()) << "a new manager";
    CLight* light = Scene().CreateLight(L"lamp");
    // The values lie on both sides of 1. The build is also called directly, which shows that the
    // manager itself turns these types down, quietly and without throwing, and not just the
    // setter.
    for (const int type : {0, 2, -1, 7}) {
        light->SetShadowType(type);
        Manager().BuildShadowPasses(light);
        EXPECT_EQ(Manager().GetShadowTechnique(light), nullptr) << type;
        EXPECT_FALSE(Manager().HasShadow()) << type;
    }
    light->SetShadowType(1);
    // No build call stands between the setter and this lookup: setting the type to 1 is enough.
    PCF* technique = Technique(light);
    ASSERT_NE(technique, nullptr);
    EXPECT_EQ(technique->GetLight(), light);
    EXPECT_TRUE(Manager().HasShadow());
    EXPECT_FALSE(Manager().GetRenderShadowFlag()) << "cleared by the build";

    // A rebuild replaces the technique; the map never holds two.
    Manager().OnSwitchShadow(light);
    // Looked up again because the earlier pointer belongs to the replaced technique. The type is
    // still 1, so the switch ends with a technique and a depth pass in place.
    EXPECT_NE(Technique(light), nullptr);
    EXPECT_NE(Pass(L"kbe_shadowmap_depth_pass"), nullptr);

    light->SetShadowType(0);
    EXPECT_EQ(Manager().GetShadowTechnique(light), nullptr);
    EXPECT_FALSE(Manager().HasShadow());
    EXPECT_EQ(Pass(L"kbe_shadowmap_depth_pass"), nullptr);
    // The main pass must return to the default scheme, or it would go on asking for receiver
    // copies that have no handler behind them.
    EXPECT_EQ(Pass(L"kbe_main_pass")->GetEffectScheme(), CEffectManager::DEFAULT_SCHEME_NAME);
    EXPECT_NE(Chain().GetRenderTarget(L"kbe_shadowmap_target"), nullptr) << "the target stays";
}

TEST_F(ShadowTechnique, BuildAddsTheTargetDepthPassAndSchemes)
{
    CLight* light = ShadowLight();
    PCF* technique = Technique(light);
    ASSERT_NE(technique, nullptr);
    auto* target = dynamic_cast<CTextureTarget*>(Chain().GetRenderTarget(L"kbe_shadowmap_target"));
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(technique->GetShadowMapTarget(), target);
    EXPECT_EQ(target->GetWidth(), 1024u);
    EXPECT_EQ(target->GetHeight(), 1024u);
    EXPECT_EQ(target->GetBufferType(), FBT_DEPTH);

    CRenderScenePass* depth = Pass(L"kbe_shadowmap_depth_pass");
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->GetClearBuffers(), 3u);
    EXPECT_EQ(depth->GetClearColor(), CColor::White);
    EXPECT_EQ(depth->GetCamera(), technique->GetLightCamera());
    EXPECT_TRUE(depth->GetUseDefaultScene());
    EXPECT_EQ(depth->GetRenderTarget(), target);
    EXPECT_EQ(depth->GetEffectScheme(), PCF::CasterScheme(&Chain()));
    EXPECT_EQ(Pass(L"kbe_main_pass")->GetEffectScheme(), PCF::ReceiverScheme(&Chain()));
    // The main pass was created first, in the fixture, so appending the depth pass would put it
    // second. The build has to insert it at the front of the group.
    for (const std::unique_ptr<CRenderPassGroup>& group : Chain().GetRenderPassGroupVector())
        if (group->GetGroupName() == CRenderPass::RPG_FIRST) {
            EXPECT_EQ(group->GetRenderPasses().front(), depth) << "drawn before the main pass reads it";
        }
    // The suffix keeps the schemes of two chains apart. Effects are shared between chains, and
    // equal names would let one chain draw with copies bound to the other's shadow map.
    EXPECT_EQ(PCF::CasterScheme(&Chain()), L"kbe_shadowmap_caster_scheme" + CPostProcessHelper::ChainSuffix(&Chain()));
    EXPECT_EQ(PCF::ReceiverScheme(&Chain()),
              L"kbe_shadowmap_pcf_receiver_scheme" + CPostProcessHelper::ChainSuffix(&Chain()));
}

TEST_F(ShadowTechnique, ASecondLightIsRefusedWithoutEscapingTheSetterAndGetsTheShadowLater)
{
    CLight* sun = ShadowLight(L"sun");
    CLight* moon = Scene().CreateLight(L"moon");
    // The setter swallows the failure of the build and leaves a log entry saying that an object of
    // the same name already exists. BuildShadowPasses, called directly below, lets the same
    // failure out as an exception.
    EXPECT_NO_THROW(moon->SetShadowType(1));
    EXPECT_EQ(Manager().GetShadowTechnique(moon), nullptr);
    EXPECT_TRUE(m_engineLog.Contains(L"已经存在同名的对象"));
    EXPECT_THROW(Manager().BuildShadowPasses(moon), CErrorException);
    // The refused build must not tear down what it collided with: the technique of the first light
    // and the receiver scheme on the main pass both survive it.
    EXPECT_NE(Technique(sun), nullptr) << "the first light keeps its shadow";
    EXPECT_EQ(Pass(L"kbe_main_pass")->GetEffectScheme(), PCF::ReceiverScheme(&Chain()));

    // Taken before the sun lets go, so that the comparison below tells a reused target from a
    // newly created one.
    CRenderTarget* target = Chain().GetRenderTarget(L"kbe_shadowmap_target");
    sun->SetShadowType(0);
    // The moon kept shadow type 1 through its refusal, so once the sun has freed the names a plain
    // build succeeds.
    Manager().BuildShadowPasses(moon);
    ASSERT_NE(Technique(moon), nullptr);
    EXPECT_EQ(Technique(moon)->GetShadowMapTarget(), target) << "the target is reused";
    EXPECT_EQ(Pass(L"kbe_shadowmap_depth_pass")->GetEffectScheme(), PCF::CasterScheme(&Chain()));
}

TEST_F(ShadowTechnique, AChainWithoutAMainPassCarriesNoShadow)
{
    NewChain(false);
    CLight* light = Scene().CreateLight(L"sun");
    EXPECT_NO_THROW(light->SetShadowType(1));
    EXPECT_EQ(Manager().GetShadowTechnique(light), nullptr);
    // The failed build has to undo its own steps or check for the main pass first. A leftover
    // depth pass would collide with the later build by name.
    EXPECT_EQ(Pass(L"kbe_shadowmap_depth_pass"), nullptr) << "nothing is left behind";
    EXPECT_THROW(Manager().BuildShadowPasses(light), CErrorException);

    // Once the host adds the pass, the next switch builds.
    Chain().CreateRenderScenePass(L"kbe_main_pass", CRenderPass::RPG_FIRST);
    // The light already has type 1 from the refused attempt, so the switch is triggered directly
    // instead of through the setter.
    Manager().OnSwitchShadow(light);
    EXPECT_NE(Manager().GetShadowTechnique(light), nullptr);
}

TEST_F(ShadowTechnique, LightsThatGoTakeTheirTechniques)
{
    CLight* sun = ShadowLight(L"sun");
    ASSERT_NE(Technique(sun), nullptr);
    // The light pointer must not be used after this, so the checks go through the manager and the
    // chain.
    Scene().DestroyLight(L"sun");
    EXPECT_FALSE(Manager().HasShadow());
    EXPECT_EQ(Pass(L"kbe_shadowmap_depth_pass"), nullptr);

    // A new default scene: the old scene's light keeps no technique (it would dangle).
    ShadowLight(L"lamp");
    ASSERT_TRUE(Manager().HasShadow());
    CRefPtr<CScene> other = new CScene;
    // The lamp is not destroyed by name here; exchanging the scene alone has to drop its technique
    // and reset the main pass.
    Chain().SetDefaultScene(other.get());
    EXPECT_FALSE(Manager().HasShadow());
    EXPECT_EQ(Pass(L"kbe_main_pass")->GetEffectScheme(), CEffectManager::DEFAULT_SCHEME_NAME);
}

TEST_F(ShadowTechnique, ADestroyedChainLeavesNoReceiverTechniquesInEffects)
{
    CEffect* material = Material(L"shadow_material");
    const CRefPtr<CPrimitiveRenderable> renderable = Renderable(material);
    // The count with just the material's own technique, to which it must return once the chain is
    // gone.
    const std::uint16_t before = material->GetNumTechniques();
    CLight* light = ShadowLight();
    // These two lookups have a purpose beyond their checks: they make the handlers add receiver
    // and caster techniques to the material, which the chain must later remove.
    ASSERT_NE(Receiver(*renderable), nullptr);
    ASSERT_NE(Caster(*renderable), nullptr);
    EXPECT_GT(material->GetNumTechniques(), before);
    (void)light;
    // Saved now because the name can't be derived once the chain is destroyed.
    const std::wstring receiver = PCF::ReceiverScheme(&Chain());
    m_chain.reset();
    EXPECT_EQ(material->GetNumTechniques(), before);
    // A chain born at the same address would ask for the same scheme: nobody answers it now.
    EXPECT_EQ(StateSetUnder(receiver, *renderable), material->GetTechnique(0)->GetStateSet());
    // Gives the fixture a chain again, since its accessors dereference m_chain without a check.
    NewChain();
}

// ---- Update listener -----------------------------------------------------------------------

TEST_F(ShadowTechnique, TheMapIsRedrawnExactlyWhenTheLightIsDirtyWithOrWithoutAFrameBudget)
{
    CLight* light = ShadowLight();
    CRenderScenePass* depth = Pass(L"kbe_shadowmap_depth_pass");
    ASSERT_NE(depth, nullptr);
    // The light and the pass carry over from one budget to the next, while the listener is new
    // each time. Both budgets, 6 and 0, must give the same redraw decisions.
    for (const unsigned int budget : {6u, 0u}) {
        Chain().SetMinFramePerSecond(budget);
        PCF::CShadowMapUpdateListener listener(light);
        light->SetShadowDirty(true);
        // PreRender is called by hand in place of a rendered frame. For a dirty light it turns the
        // pass on, clears the dirty mark and raises the manager's flag that the build had cleared.
        listener.PreRender(depth);
        EXPECT_TRUE(depth->GetActiveRender()) << budget;
        EXPECT_FALSE(light->IsShadowDirty()) << budget;
        EXPECT_TRUE(Manager().GetRenderShadowFlag()) << budget;
        for (int frame = 0; frame < 3; ++frame) {
            listener.PreRender(depth);
            EXPECT_FALSE(depth->GetActiveRender()) << budget << " frame " << frame;
            // Turning the drawing off is not enough: if the clear still ran, the receivers would
            // read an empty map until the next redraw.
            EXPECT_FALSE(depth->IsClearBufferPreRender()) << "the kept map is never cleared";
        }
        // Two changes before one frame cost one redraw, as dirtiness is a flag and not a count.
        // The first call also guarantees a real change in the second round, where the light still
        // points along {1, 0, -1} from the round before.
        light->SetDirection({0, 0, -1});
        light->SetDirection({1, 0, -1});
        listener.PreRender(depth);
        EXPECT_TRUE(depth->GetActiveRender()) << "a changed direction redraws once";
        listener.PreRender(depth);
        EXPECT_FALSE(depth->GetActiveRender());
    }
}

TEST_F(ShadowTechnique, TheLightCameraLooksAlongTheLightAndFitsTheScene)
{
    CLight* light = ShadowLight();
    CRenderScenePass* depth = Pass(L"kbe_shadowmap_depth_pass");
    CCamera* camera = Technique(light)->GetLightCamera();
    Scene().AttachObject(new CVisualNode);
    // The length of 2 is deliberate in effect: the camera has to follow a direction that is not
    // normalised.
    light->SetDirection({0, 0, -2});
    PCF::CShadowMapUpdateListener listener(light);
    listener.PreRender(depth);
    EXPECT_TRUE(camera->IsOrtho());
    const CVec3<float> direction = camera->Direction().Normalized();
    EXPECT_NEAR(direction.z, -1.0f, 1e-6f);
    EXPECT_NEAR(camera->UpDirection().Dot(direction), 0.0f, 1e-6f);

    // Along the camera's right vector the up vector cannot follow: the previous one stays.
    const CVec3<float> right = Cross(camera->Direction(), camera->UpDirection()).Normalized();
    // Copied by value before the next PreRender moves the camera. The old up vector is
    // perpendicular to the right vector by the cross product, so it stays valid for the new
    // direction.
    const CVec3<float> up = camera->UpDirection();
    light->SetDirection(right);
    listener.PreRender(depth);
    EXPECT_NEAR(camera->Direction().Normalized().Dot(right), 1.0f, 1e-6f);
    EXPECT_NEAR(camera->UpDirection().Dot(up), 1.0f, 1e-5f);

    // A point light: perspective from its position.
    light->SetType(CLight::LT_POINT);
    light->SetPosition({1, 2, 3});
    light->SetDirection({0, 1, 0});
    // The same camera and listener go on after the light changes type, so the orthographic setting
    // from before must be actively switched off.
    listener.PreRender(depth);
    EXPECT_FALSE(camera->IsOrtho());
    EXPECT_EQ(camera->Position(), CVec3<float>(1, 2, 3));
}

// ---- Caster copies -------------------------------------------------------------------------

TEST_F(ShadowTechnique, CastersWriteDepthOnlyTranslucentAndNonCastingNodesNothing)
{
    ShadowLight();
    // The alpha limit lies between 204 and 205: 204 / 255 is exactly 0.8 and no longer writes
    // depth, while 205 / 255, about 0.804, does. In the last row an opaque material is held back
    // by its node alone.
    const struct
    {
        std::uint8_t alpha;
        bool caster;
        bool depthWrite;
    } cases[] = {{255, true, true}, {205, true, true}, {204, true, false}, {0, true, false}, {255, false, false}};
    int n = 0;
    for (const auto& c : cases) {
        CEffect* material = Material(L"caster" + std::to_wstring(n++),
                                     [&](CStateSet& states) { states.SetDiffuse(CColor(10, 20, 30, c.alpha)); });
        const CRefPtr<CPrimitiveRenderable> renderable = Renderable(material, c.caster);
        CStateSet* states = Caster(*renderable);
        ASSERT_NE(states, nullptr);
        // Holds in all rows. A material that casts nothing still gets a state set, but one that
        // writes neither colour nor depth.
        EXPECT_FALSE(states->GetColorWriteEnabled()) << int(c.alpha);
        EXPECT_EQ(states->GetDepthWriteEnabled(), c.depthWrite) << int(c.alpha) << " caster " << c.caster;
    }
    // One effect shared by a casting and a non-casting node: each gets its own answer.
    CEffect* shared = Material(L"caster_shared");
    const CRefPtr<CPrimitiveRenderable> casting = Renderable(shared, true);
    const CRefPtr<CPrimitiveRenderable> hidden = Renderable(shared, false);
    // The order hidden, casting, hidden matters: the third lookup shows that the answer made for
    // the casting node has not replaced the one for the hidden node, as a single cached copy per
    // effect would.
    EXPECT_FALSE(Caster(*hidden)->GetDepthWriteEnabled());
    EXPECT_TRUE(Caster(*casting)->GetDepthWriteEnabled());
    EXPECT_FALSE(Caster(*hidden)->GetDepthWriteEnabled());
}

// ---- Receiver copies -----------------------------------------------------------------------

TEST_F(ShadowTechnique, ReceiversGetAProgramAndTheMapAfterTheirTextures)
{
    PCF* technique = Technique(ShadowLight());
    CShadowTechniquePCF::CShadowmapHandler* handler = technique->GetReceiverHandler();
    // Without these checks a missing program would compare equal to a missing program in the loop
    // below.
    ASSERT_NE(handler->GetPlainProgram(), nullptr);
    ASSERT_NE(handler->GetNormalMapProgram(), nullptr);
    CTexture* map = technique->GetShadowMapTarget()->GetTexture();
    CTexture* base = Texture(L"base");
    CTexture* normal = Texture(L"normal");

    enum Program
    {
        PLAIN,
        NORMAL_MAP,
        OWN
    };
    // mapUnit is the unit expected to hold the shadow map, and so also the number of material
    // textures kept below it. Without an own program the textures count up to the first empty
    // state: {base, nullptr} keeps one, {nullptr, normal} none. Three textures fit neither
    // built-in program, so all are dropped and the map goes to unit 0. With an own program the
    // same three stay and the map takes unit 3.
    const struct
    {
        const char* what;
        std::vector<CTexture*> textures; // null: a state without a texture
        bool ownProgram;
        Program program;
        std::size_t mapUnit;
    } cases[] = {
        {"no texture", {}, false, PLAIN, 0},
        {"base texture", {base}, false, PLAIN, 1},
        {"empty state", {nullptr}, false, PLAIN, 0},
        {"base and normal map", {base, normal}, false, NORMAL_MAP, 2},
        {"second state empty", {base, nullptr}, false, PLAIN, 1},
        {"first state empty", {nullptr, normal}, false, PLAIN, 0},
        {"three states", {base, normal, base}, false, PLAIN, 0},
        {"own program", {base, normal, base}, true, OWN, 3},
    };
    const CRefPtr<CShaderProgram> own = SupportedProgram(L"own_receiver_program");
    int n = 0;
    for (const auto& c : cases) {
        CEffect* material = Material(L"receiver" + std::to_wstring(n++), [&](CStateSet& states) {
            for (CTexture* texture : c.textures) {
                // Created for a null entry as well, which gives a unit that exists but holds no
                // texture.
                CTextureState* state = states.CreateTextureState();
                if (texture)
                    state->SetTexture(texture);
            }
            if (c.ownProgram)
                states.SetShaderProgram(own.get());
        });
        const CRefPtr<CPrimitiveRenderable> renderable = Renderable(material);
        CStateSet* states = Receiver(*renderable);
        ASSERT_NE(states, nullptr) << c.what;
        const CShaderProgram* expected = c.program == PLAIN ? handler->GetPlainProgram()
            : c.program == NORMAL_MAP                       ? handler->GetNormalMapProgram()
                                                            : own.get();
        EXPECT_EQ(states->GetShaderProgram(), expected) << c.what;
        // Must stop the test on failure, because the next line indexes the unit of the map. For
        // "base and normal map" it expects 2 + 1 = 3 states.
        ASSERT_EQ(states->GetTextureStates().size(), c.mapUnit + 1) << c.what;
        const CTextureState* mapState = states->GetTextureState(c.mapUnit);
        EXPECT_EQ(mapState->GetTexture(), map) << c.what;
        // Lookups beyond the map's edge then return the white border, the same colour the depth
        // pass clears to, instead of repeating the texels at the edge.
        EXPECT_EQ(mapState->GetWrap(CTextureState::WP_FIRST), CTextureState::WM_CLAMP_TO_BORDER);
        EXPECT_EQ(mapState->GetWrap(CTextureState::WP_SECOND), CTextureState::WM_CLAMP_TO_BORDER);
        EXPECT_EQ(mapState->GetTextureBorderColour(), CColor(255, 255, 255, 255));
        EXPECT_EQ(mapState->GetFilter(CTextureState::FP_MIN), CTextureState::FM_NEAREST);
        EXPECT_EQ(mapState->GetFilter(CTextureState::FP_MAG), CTextureState::FM_NEAREST);
        for (std::size_t unit = 0; unit < c.mapUnit; ++unit)
            EXPECT_NE(states->GetTextureState(unit)->GetTexture(), nullptr) << c.what;

        // The shared uniform objects and a flag of the copy's own.
        EXPECT_EQ(Uniform(*states, CShader::ST_FRAGMENT, "shadowBias"), handler->GetBiasUniform());
        EXPECT_EQ(Uniform(*states, CShader::ST_FRAGMENT, "shadowStrength"), handler->GetStrengthUniform());
        EXPECT_EQ(Uniform(*states, CShader::ST_FRAGMENT, "shadowMapSize"), handler->GetMapSizeUniform());
        EXPECT_EQ(Uniform(*states, CShader::ST_FRAGMENT, "shadowMapSizeInv"), handler->GetMapSizeInvUniform());
        EXPECT_EQ(Uniform(*states, CShader::ST_FRAGMENT, "PoissonSamplers"), handler->GetPoissonUniform());
        EXPECT_EQ(Uniform(*states, CShader::ST_VERTEX, "IsOpenTwoSideLight"), handler->GetTwoSideUniform());
        const CShaderUniform* enable = Uniform(*states, CShader::ST_FRAGMENT, "enableShadow");
        ASSERT_NE(enable, nullptr);
        EXPECT_TRUE(*static_cast<const bool*>(enable->GetData()));
    }
}

TEST_F(ShadowTechnique, NonReceiversDrawAsTheirDefaultAndAFullMaterialGoesWithoutTheMap)
{
    ShadowLight();
    CEffect* material = Material(L"not_receiving", [&](CStateSet& states) {
        states.SetDiffuse(CColor(1, 2, 3, 255));
        states.CreateTextureState()->SetTexture(Texture(L"base"));
    });
    const CRefPtr<CPrimitiveRenderable> renderable = Renderable(material, true, false);
    // A node that doesn't receive still gets an answer under the receiver scheme, one that matches
    // the material's own states and carries no shadow uniforms.
    CStateSet* states = Receiver(*renderable);
    ASSERT_NE(states, nullptr);
    const CStateSet* original = material->GetTechnique(0)->GetStateSet();
    EXPECT_EQ(states->GetShaderProgram(), original->GetShaderProgram());
    EXPECT_EQ(states->GetTextureStates().size(), 1u);
    EXPECT_EQ(states->GetDiffuse(), CColor(1, 2, 3, 255));
    EXPECT_EQ(Uniform(*states, CShader::ST_FRAGMENT, "shadowBias"), nullptr);

    // A material of its own program using every unit: no unit is left for the map.
    const CRefPtr<CShaderProgram> own = SupportedProgram(L"own_full_program");
    CEffect* full = Material(L"full_material", [&](CStateSet& states) {
        // Filled until the set refuses another unit.
        for (int unit = 0; unit < 64; ++unit) {
            try {
                states.CreateTextureState()->SetTexture(Texture(L"base"));
            } catch (const CErrorException&) {
                break;
            }
        }
        // The own program is essential to this case. Without one, the surplus textures would be
        // dropped, as in the "three states" row, and a unit would be free for the map.
        states.SetShaderProgram(own.get());
    });
    const CRefPtr<CPrimitiveRenderable> fullRenderable = Renderable(full);
    CStateSet* fullStates = nullptr;
    // Adding a unit to a full set throws, as the filling loop relies on, so the handler has to
    // deal with that itself and not let it out into the drawing.
    EXPECT_NO_THROW(fullStates = Receiver(*fullRenderable));
    ASSERT_NE(fullStates, nullptr);
    EXPECT_EQ(fullStates->GetTextureStates().size(), full->GetTechnique(0)->GetStateSet()->GetTextureStates().size());
    const CShaderUniform* enable = Uniform(*fullStates, CShader::ST_FRAGMENT, "enableShadow");
    ASSERT_NE(enable, nullptr);
    // The flag turns false because no map is bound, which tells the material's program not to use
    // one.
    EXPECT_FALSE(*static_cast<const bool*>(enable->GetData()));
}

TEST_F(ShadowTechnique, SettingsReachEveryReceiverAlsoAfterARebuild)
{
    CLight* light = ShadowLight();
    CEffect* material = Material(L"settings_material");
    const CRefPtr<CPrimitiveRenderable> renderable = Renderable(material);
    // Makes the first handler leave a copy in the material before the rebuild. If that copy still
    // answered afterwards, the new technique's setters would not reach it.
    ASSERT_NE(Receiver(*renderable), nullptr);

    // The rebuilt technique's handler makes new receivers, so its setters reach them.
    Manager().OnSwitchShadow(light);
    PCF* technique = Technique(light);
    CStateSet* states = Receiver(*renderable);
    ASSERT_NE(states, nullptr);
    EXPECT_FLOAT_EQ(technique->GetShadowStrength(), 1.0f);
    technique->SetShadowStrength(0.5f);
    // The state set was fetched before the setter ran and is not fetched again, so the new value
    // can only have arrived through the shared uniform object.
    EXPECT_FLOAT_EQ(FloatOf(*Uniform(*states, CShader::ST_FRAGMENT, "shadowStrength")), 0.5f);
    technique->SetIsOpenTwoSideLighting(true);
    EXPECT_TRUE(technique->GetIsOpenTwoSideLighting());
    // The setter takes a bool, but the uniform stores an int, so it is read as one.
    EXPECT_EQ(*static_cast<const int*>(Uniform(*states, CShader::ST_VERTEX, "IsOpenTwoSideLight")->GetData()), 1);

    technique->SetResolution({2048, 512});
    EXPECT_EQ(technique->GetResolution(), CVec2<int>(2048, 512));
    EXPECT_EQ(technique->GetShadowMapTarget()->GetWidth(), 2048u);
    EXPECT_EQ(technique->GetShadowMapTarget()->GetHeight(), 512u);
    const float* size = FloatsOf(*Uniform(*states, CShader::ST_FRAGMENT, "shadowMapSize"));
    EXPECT_FLOAT_EQ(size[0], 2048.0f);
    EXPECT_FLOAT_EQ(size[1], 512.0f);
    const float* inverse = FloatsOf(*Uniform(*states, CShader::ST_FRAGMENT, "shadowMapSizeInv"));
    EXPECT_FLOAT_EQ(inverse[0], 1.0f / 2048.0f);
    EXPECT_FLOAT_EQ(inverse[1], 1.0f / 512.0f);
    // One bad side rejects the whole pair. A width of 0 would also leave no finite value for the
    // inverse size, 1 / 0.
    technique->SetResolution({0, 512});
    EXPECT_EQ(technique->GetResolution(), CVec2<int>(2048, 512)) << "refused";

    // Bias: the receivers apply at most 0.01, so more is clamped; a negative one is refused.
    const struct
    {
        float value;
        float stored;
        bool logged;
    } biases[] = {{0.005f, 0.005f, false}, {0.05f, 0.01f, true}, {-1.0f, 0.01f, true}, {NAN, 0.01f, true}};
    for (const auto& b : biases) {
        // Emptied for each row, since entries from the rows before would make a quiet setter look
        // as if it had logged.
        m_engineLog.Clear();
        technique->SetShadowBias(b.value);
        EXPECT_FLOAT_EQ(technique->GetShadowBias(), b.stored) << b.value;
        EXPECT_FLOAT_EQ(FloatOf(*Uniform(*states, CShader::ST_FRAGMENT, "shadowBias")), b.stored) << b.value;
        EXPECT_EQ(!m_engineLog.Entries().empty(), b.logged) << b.value;
    }

    const float* poisson = FloatsOf(*Uniform(*states, CShader::ST_FRAGMENT, "PoissonSamplers"));
    EXPECT_FLOAT_EQ(poisson[0], -0.978698f);
    EXPECT_FLOAT_EQ(poisson[49], -0.657338f);
}

TEST_F(ShadowTechnique, TheDebugViewIsShownOnceAndGoesWithTheTechnique)
{
    CLight* light = ShadowLight();
    PCF* technique = Technique(light);
    CViewport* viewport = Pass(L"kbe_main_pass")->GetViewport();
    // Counted relative to the start, so the check doesn't depend on what else the viewport shows.
    const std::size_t before = viewport->GetOverlayElementList().size();
    technique->SetDebugShadowMap(true);
    technique->SetDebugShadowMap(true);
    EXPECT_TRUE(technique->IsDebugShadowMap());
    EXPECT_EQ(viewport->GetOverlayElementList().size(), before + 1);
    // The technique pointer is dead after this. The viewport belongs to the main pass, which
    // stays, so it can still be asked.
    light->SetShadowType(0);
    EXPECT_EQ(viewport->GetOverlayElementList().size(), before);
}

TEST_F(ShadowTechnique, ReceiverProgramsAreTheChainsOwn)
{
    CLight* light = ShadowLight();
    // The counted reference keeps the program alive to the end of the test, so its address can't
    // be reused by a new program and the pointer comparisons stay meaningful.
    CRefPtr<CShaderProgram> first = Technique(light)->GetReceiverHandler()->GetPlainProgram();
    std::unique_ptr<CRenderPassChain> other = std::make_unique<CRenderPassChain>(&Device());
    // Pass and light carry the same names as in the first chain, so a difference between the
    // programs can come from nothing but the chain.
    other->CreateRenderScenePass(L"kbe_main_pass", CRenderPass::RPG_FIRST);
    CLight* otherLight = other->GetDefaultScene()->CreateLight(L"sun");
    otherLight->SetShadowType(1);
    auto* otherTechnique = dynamic_cast<PCF*>(other->GetShadowTechManager()->GetShadowTechnique(otherLight));
    ASSERT_NE(otherTechnique, nullptr);
    EXPECT_NE(otherTechnique->GetReceiverHandler()->GetPlainProgram(), first.get());
    other.reset();
    CShaderProgramManager* programs = CShaderProgramManager::GetInstance();
    ASSERT_NE(programs, nullptr);
    // Had the other chain's destruction removed the entry, this call would create a new program
    // under the name and return a different pointer.
    EXPECT_EQ(programs->GetOrCreate(first->GetName(), SL_AUTO), first.get())
        << "the other chain's going leaves this chain's program";
}

} // namespace
} // namespace kbe::test
