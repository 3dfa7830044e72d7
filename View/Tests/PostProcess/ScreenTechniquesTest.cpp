// The outline, FXAA and colour-grading techniques over the recording backend: what each builds
// and wires on its chain, the outline's mode changes, its wire-frame copies and uniforms, and
// what keeps two chains apart.

#include "Support/TestStateSets.h"

#include <Brannick/GBufferManager.h>
#include <Brannick/GCamera.h>
#include <Brannick/GColorGradingTechnique.h>
#include <Brannick/GEffect.h>
#include <Brannick/GEffectManager.h>
#include <Brannick/GFXAATechnique.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GOutLineTechnique.h>
#include <Brannick/GPostProcessHelper.h>
#include <Brannick/GPostProcessManager.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderQuadPass.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GScene.h>
#include <Brannick/GShaderProgram.h>
#include <Brannick/GShaderUniform.h>
#include <Brannick/GTechnique.h>
#include <Brannick/GViewport.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CErrorException.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace kbe::test {
namespace {

using Mode = COutLineTechnique::EnSELECT_OUTLINE_MODE;

// The bytes are copied out instead of casting the pointer, which avoids any assumption about
// alignment. The uniform must hold at least one float.
float FloatOf(const CShaderUniform* uniform)
{
    float value = 0;
    std::memcpy(&value, uniform->GetData(), sizeof value);
    return value;
}

// This copies sixteen bytes, so the uniform must hold four floats. Returning an array lets a test
// compare a whole colour at once.
std::array<float, 4> FloatsOf(const CShaderUniform* uniform)
{
    std::array<float, 4> values{};
    std::memcpy(values.data(), uniform->GetData(), sizeof values);
    return values;
}

// The same form for a colour, so that a uniform and the colour it was set from can be compared
// with one EXPECT_EQ.
std::array<float, 4> FloatsOf(const CColor& colour)
{
    std::array<float, 4> values{};
    colour.MakeFloatArray(values.data());
    return values;
}

/// A chain with an output target and the main scene pass drawing into it, the way a host
/// sets one up.
class ScreenTechniques : public StateFixture
{
protected:
    ~ScreenTechniques() override
    {
        // The chains go first, while the camera, the device of the base fixture and the chosen
        // render system are still in place. The render system is a process-wide setting that one
        // test changes, so it is put back for the tests that follow.
        m_chains.clear();
        CRenderConfigManager::GetInstance()->SetRenderSystem(CRenderConfigManager::RS_OPENGL);
    }

    CRenderPassChain& NewChain()
    {
        // Each chain sits behind its own pointer, so a returned reference stays valid when the
        // vector grows. The two-chain test relies on this when it holds the first chain while
        // making the second.
        auto& chain = *m_chains.emplace_back(std::make_unique<CRenderPassChain>(&Device()));
        chain.SetOutputTarget(chain.CreateRenderTexture(
            L"kbe_main_window", CRenderTargetDesc(64, 64, PF_R8G8B8A8, DF_DEFAULT, false, 0, SF_DEFAULT), TEX_TYPE_2D,
            FrameBufferType(FBT_COLOUR | FBT_DEPTH), false));
        CRenderScenePass* main = chain.CreateRenderScenePass(L"kbe_main_pass", CRenderPass::RPG_FIRST);
        // As an output pass, the main pass has no fixed target. Preparing the passes decides where
        // it draws: into the output, or into the input of a technique that follows it.
        main->SetAsOutputPass(true);
        main->SetCamera(m_camera.get());
        return chain;
    }
    CRenderPassChain& Chain() { return m_chains.empty() ? NewChain() : *m_chains.front(); }
    static CPostProcessManager& Manager(CRenderPassChain& chain) { return *chain.GetPostProcessTechManager(); }

    static CEffect* Effect(const std::wstring& name, const CRenderPassChain& chain)
    {
        // The manager is shared by all chains, so the plain name is first turned into this chain's
        // own. An absent effect gives null.
        return dynamic_cast<CEffect*>(
            CEffectManager::GetInstance()->GetByName(CPostProcessHelper::ChainName(name, &chain)));
    }
    static CStateSet* StatesOf(const CRenderPass* pass)
    {
        // Null is the answer for a missing pass, for one that is not a quad pass and for a quad
        // without an effect, so callers can check the result once.
        const auto* quad = dynamic_cast<const CRenderQuadPass*>(pass);
        return quad && quad->GetEffect() ? quad->GetEffect()->GetTechnique(0)->GetStateSet() : nullptr;
    }
    static CTexture* TargetTexture(const CRenderPassChain& chain, const std::wstring& name)
    {
        // The cast lets targets without a texture and absent names end the same way, as null.
        auto* target = dynamic_cast<CTextureTarget*>(chain.GetRenderTarget(name));
        return target ? target->GetTexture() : nullptr;
    }

    /// A visual node with one renderable under the group.
    static CVisualNode* AddNode(CGroupNodeBase& group, bool visible, bool outline)
    {
        // The group takes the node in, and the returned pointer is borrowed from it. The
        // renderable has no vertex data, since the tests look at the structure of the scene and
        // not at what is drawn.
        auto* node = new CVisualNode;
        node->AddRenderable(new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION, 0, true));
        node->SetVisible(visible);
        node->SetOutLineEnable(outline);
        group.AddChild(node);
        return node;
    }

    CRefPtr<CCamera> m_camera = new CCamera;
    std::vector<std::unique_ptr<CRenderPassChain>> m_chains;
};

// ---- Outline -----------------------------------------------------------------------------------

/// What the outline technique has made of its chain, as comparable values. A pass that is
/// off keeps whatever output setting it had: only those of passes that are on count.
struct COutLineState
{
    // StateOf fills these by position, so the order of the fields is part of its code: a field
    // moved here has to move there and in the table of expected states too.
    bool outLineOn, outLineOutput, inputOn, blendOn, blendOutput, mainActive;
    std::string outLineDraws, mainDraws;
    std::array<std::uint32_t, 4> gbuffer;
    bool outLineTarget, inputTarget, outLineEffect, blendEffect;
    std::size_t copies;

    bool operator==(const COutLineState&) const = default;
};

// With this operator a failed comparison prints the state in words; otherwise the test library
// would show raw bytes. The flags appear as 0 and 1 in the order of the fields.
std::ostream& operator<<(std::ostream& out, const COutLineState& s)
{
    return out << "outline " << s.outLineOn << s.outLineOutput << " draws " << s.outLineDraws << ", input " << s.inputOn
               << ", blend " << s.blendOn << s.blendOutput << ", main " << s.mainActive << " draws " << s.mainDraws
               << ", gbuffer " << s.gbuffer[0] << s.gbuffer[1] << s.gbuffer[2] << s.gbuffer[3] << ", targets "
               << s.outLineTarget << s.inputTarget << ", effects " << s.outLineEffect << s.blendEffect << ", copies "
               << s.copies;
}

class OutLineTechnique : public ScreenTechniques
{
protected:
    /// A chain whose scene holds one qualifying node, one hidden and one without outline.
    CRenderPassChain& OutlinedChain()
    {
        // One of the three nodes passes both conditions, so a wire-frame collection must find
        // exactly one. A count of 2 would point to a condition that was not looked at.
        CRenderPassChain& chain = NewChain();
        CGroupNode& root = *chain.GetDefaultScene()->GetRootNode();
        AddNode(root, true, true);
        AddNode(root, false, true);
        AddNode(root, true, false);
        return chain;
    }

    static COutLineState StateOf(CRenderPassChain& chain)
    {
        // Targets and active flags are settled while the passes are prepared. Read before this
        // call, they would show the state from before the last mode change.
        chain.PreparePasses(true);
        const CRenderPass* outLine = chain.GetRenderPass(L"kbe_outLine_pass");
        const CRenderPass* input = chain.GetRenderPass(L"kbe_outLine_input_pass");
        const CRenderPass* blend = chain.GetRenderPass(L"kbe_outLine_blend_pass");
        const CRenderPass* main = chain.GetRenderPass(L"kbe_main_pass");
        const auto where = [&](const CRenderPass* pass) -> std::string {
            // A null target is sorted out first. The outline targets may be absent, and their
            // lookup then gives null too, so a pass with no target would otherwise be reported as
            // drawing into one of them.
            const CRenderTarget* target = pass->GetRenderTarget();
            if (!target)
                return "nothing";
            if (target == chain.GetOutputTarget())
                return "output";
            return target == chain.GetRenderTarget(L"kbe_outLine_target")      ? "outline"
                : target == chain.GetRenderTarget(L"kbe_outLine_input_target") ? "input"
                                                                               : "other";
        };
        const CBufferManager& gbuffer = *chain.GetGBufferManager();
        const COutLineTechnique& technique = *Manager(chain).GetOutLineTechnique();
        // The values follow the order of the struct. The output setting is read only for a pass
        // that is on, as a leftover setting would make a mode reached by switching differ from one
        // built fresh. The empty braces hold the place of the four G-buffer counts, which the loop
        // below fills in.
        COutLineState state{outLine->IsRenderPassEnabled(),
                            outLine->IsRenderPassEnabled() && outLine->GetIsOutputPass(),
                            input->IsRenderPassEnabled(),
                            blend->IsRenderPassEnabled(),
                            blend->IsRenderPassEnabled() && blend->GetIsOutputPass(),
                            main->GetActiveRender(),
                            outLine->IsRenderPassEnabled() ? where(outLine) : "-",
                            where(main),
                            {},
                            chain.GetRenderTarget(L"kbe_outLine_target") != nullptr,
                            chain.GetRenderTarget(L"kbe_outLine_input_target") != nullptr,
                            Effect(L"kbe_outLine_effect", chain) != nullptr,
                            Effect(L"kbe_outLine_blend_effect", chain) != nullptr,
                            technique.GetWireFrameVisitor().GetReferenceNodes().size()};
        for (std::uint32_t i = 0; i < 4; ++i)
            state.gbuffer[i] = gbuffer.GetGBufferCount(CBufferManager::EnColorAttachmentType(i));
        return state;
    }
};

// What each mode makes of the chain, reached fresh and through every other mode.
TEST_F(OutLineTechnique, EveryModeChangeEndsAsTheModeBuiltFresh)
{
    // The position in this array is the mode's number, because the result is looked up with the
    // last mode of the path. A new or reordered mode needs its row in the matching place.
    const std::array<COutLineState, 3> expected = {{
        // outline only: the outline pass draws the picture into the output, the scene nothing
        {true, true, false, false, false, false, "output", "output", {1, 1, 1, 1}, true, false, true, false, 0},
        // over the scene: the scene into the input target, the outline into its own, blended
        {true, false, true, true, true, true, "outline", "input", {1, 1, 1, 1}, true, true, true, true, 0},
        // wire frame: no screen pass, one copy of the one visible outlined node
        {false, false, false, false, false, true, "-", "output", {0, 0, 0, 0}, false, false, false, false, 1},
    }};
    const std::vector<std::vector<Mode>> paths = {
        {COutLineTechnique::SOM_OUTLINE_ONLY},
        {COutLineTechnique::SOM_OUTLINE_OVER_SCENE},
        {COutLineTechnique::SOM_WIRE_FRAME},
    };
    // Three single modes, nine pairs and three longer walks make 15 paths. The pairs include each
    // mode followed by itself, and the longer walks go through a mode and back, where parts left
    // over from the first visit would show.
    std::vector<std::vector<Mode>> all = paths;
    for (int from = 0; from < 3; ++from)
        for (int to = 0; to < 3; ++to)
            all.push_back({Mode(from), Mode(to)});
    all.push_back({COutLineTechnique::SOM_OUTLINE_ONLY, COutLineTechnique::SOM_WIRE_FRAME,
                   COutLineTechnique::SOM_OUTLINE_OVER_SCENE});
    all.push_back({COutLineTechnique::SOM_OUTLINE_OVER_SCENE, COutLineTechnique::SOM_OUTLINE_ONLY,
                   COutLineTechnique::SOM_OUTLINE_OVER_SCENE});
    all.push_back(
        {COutLineTechnique::SOM_WIRE_FRAME, COutLineTechnique::SOM_OUTLINE_ONLY, COutLineTechnique::SOM_WIRE_FRAME});
    for (const std::vector<Mode>& path : all) {
        std::string name;
        for (Mode mode : path)
            name += std::to_string(int(mode));
        SCOPED_TRACE("modes " + name);
        // Each path gets a new chain, so nothing from the path before can help or disturb it. The
        // earlier chains stay alive in the fixture, which also shows that they do not get in the
        // way.
        CRenderPassChain& chain = OutlinedChain();
        // The technique starts in the first mode, and the loop then asks for that mode again, so
        // each path also covers a switch that must change nothing.
        COutLineTechnique* technique = Manager(chain).CreateOrGetOutLineTechnique(m_camera.get(), path[0]);
        for (Mode mode : path)
            technique->SwitchMode(mode);
        EXPECT_EQ(technique->GetOutLineMode(), path.back());
        EXPECT_EQ(StateOf(chain), expected[std::size_t(path.back())]);
        // Destroyed, it gives back what it held and switches its passes off.
        Manager(chain).DestroyOutLineTechnique();
        // The chain has to be prepared once more, for only then does the main pass find its way
        // back to the output.
        chain.PreparePasses(true);
        for (const wchar_t* pass : {L"kbe_outLine_pass", L"kbe_outLine_input_pass", L"kbe_outLine_blend_pass"})
            EXPECT_FALSE(chain.GetRenderPass(pass)->IsRenderPassEnabled());
        EXPECT_TRUE(chain.GetRenderPass(L"kbe_main_pass")->GetActiveRender());
        EXPECT_EQ(chain.GetRenderPass(L"kbe_main_pass")->GetRenderTarget(), chain.GetOutputTarget());
        for (std::uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(chain.GetGBufferManager()->GetGBufferCount(CBufferManager::EnColorAttachmentType(i)), 0u);
        // In wire-frame mode the root holds a fourth child, the copy. Three means that just the
        // nodes of the test are left.
        EXPECT_EQ(chain.GetDefaultScene()->GetRootNode()->NumChildren(), 3u) << "no copy is left behind";
    }
}

// Between the two screen modes the outline target, effect and program stay; the same mode
// again, or a mode that does not exist, changes nothing at all.
TEST_F(OutLineTechnique, ScreenModesKeepTheOutlinePartsAndOtherModesChangeNothing)
{
    CRenderPassChain& chain = OutlinedChain();
    COutLineTechnique* technique =
        Manager(chain).CreateOrGetOutLineTechnique(m_camera.get(), COutLineTechnique::SOM_OUTLINE_ONLY);
    // These addresses are compared after the switches. A part that was destroyed and built anew
    // under the same name would pass a lookup by name, but not a comparison of pointers.
    CRenderTarget* target = chain.GetRenderTarget(L"kbe_outLine_target");
    CEffect* effect = Effect(L"kbe_outLine_effect", chain);
    CShaderProgram* program = StatesOf(chain.GetRenderPass(L"kbe_outLine_pass"))->GetShaderProgram();
    ASSERT_NE(program, nullptr);
    technique->SwitchMode(COutLineTechnique::SOM_OUTLINE_OVER_SCENE);
    technique->SwitchMode(COutLineTechnique::SOM_OUTLINE_ONLY);
    EXPECT_EQ(chain.GetRenderTarget(L"kbe_outLine_target"), target);
    EXPECT_EQ(Effect(L"kbe_outLine_effect", chain), effect);
    // Building the outline effect again on top of the kept one would add a second technique to it.
    EXPECT_EQ(effect->GetNumTechniques(), 1u);
    EXPECT_EQ(StatesOf(chain.GetRenderPass(L"kbe_outLine_pass"))->GetShaderProgram(), program);

    const COutLineState before = StateOf(chain);
    // Asking for the technique again in its current mode must hand back the one that exists,
    // without building anything.
    EXPECT_EQ(Manager(chain).CreateOrGetOutLineTechnique(m_camera.get(), COutLineTechnique::SOM_OUTLINE_ONLY),
              technique);
    // The value 7 lies outside the three modes. It must be turned down before the old mode is
    // taken apart, or the chain would be left with no mode at all.
    technique->SwitchMode(static_cast<Mode>(7));
    EXPECT_EQ(technique->GetOutLineMode(), COutLineTechnique::SOM_OUTLINE_ONLY);
    EXPECT_EQ(StateOf(chain), before);
    EXPECT_EQ(chain.GetRenderTarget(L"kbe_outLine_target"), target);
}

// The outline's G-buffer attachments are counted references: another holder keeps its own
// through every mode change and the technique's end.
TEST_F(OutLineTechnique, TheGBufferKeepsOtherHoldersAttachments)
{
    CRenderPassChain& chain = OutlinedChain();
    CBufferManager& gbuffer = *chain.GetGBufferManager();
    // This stands for another user of the G-buffer that holds the normals on its own account.
    gbuffer.AddGBuffer(CBufferManager::CAT_NORMAL);
    COutLineTechnique* technique =
        Manager(chain).CreateOrGetOutLineTechnique(m_camera.get(), COutLineTechnique::SOM_WIRE_FRAME);
    EXPECT_EQ(gbuffer.GetGBufferCount(CBufferManager::CAT_NORMAL), 1u);
    technique->SwitchMode(COutLineTechnique::SOM_OUTLINE_ONLY);
    // One reference from the other holder and one from the outline make 2. The next switch,
    // between the two screen modes, keeps it at 2; a 3 would mean that the outline had taken its
    // reference twice and could not give both back.
    EXPECT_EQ(gbuffer.GetGBufferCount(CBufferManager::CAT_NORMAL), 2u);
    technique->SwitchMode(COutLineTechnique::SOM_OUTLINE_OVER_SCENE);
    EXPECT_EQ(gbuffer.GetGBufferCount(CBufferManager::CAT_NORMAL), 2u);
    technique->SwitchMode(COutLineTechnique::SOM_WIRE_FRAME);
    EXPECT_EQ(gbuffer.GetGBufferCount(CBufferManager::CAT_NORMAL), 1u);
    Manager(chain).DestroyOutLineTechnique();
    // The technique ends in wire-frame mode, where it had already let its reference go. Letting go
    // a second time would bring the count to 0 and take the normals from the other holder.
    EXPECT_EQ(gbuffer.GetGBufferCount(CBufferManager::CAT_NORMAL), 1u);
    // The pass has to stay on as long as one attachment is in use, even though the technique that
    // used it last is gone.
    EXPECT_TRUE(gbuffer.GetGBufferPass()->IsRenderPassEnabled());
}

TEST_F(OutLineTechnique, UniformsStartAtTheDefaultsAndFollowTheSetters)
{
    CRenderPassChain& chain = OutlinedChain();
    COutLineTechnique* technique =
        Manager(chain).CreateOrGetOutLineTechnique(m_camera.get(), COutLineTechnique::SOM_OUTLINE_ONLY);
    const auto& uniforms = technique->GetUniforms();
    // The order of the names is the order of the uniforms, and the numbers used below depend on
    // it: 2 is the face colour, 3 the angle, 4 the tolerance.
    const char* names[] = {"OutLineColor", "BackGroundColor", "ModelFaceColor", "CriticalAngle", "Tolerance"};
    for (std::size_t i = 0; i < uniforms.size(); ++i)
        EXPECT_EQ(uniforms[i]->GetName(), names[i]);
    EXPECT_EQ(technique->GetOutLineColor(), CColor::Black);
    EXPECT_EQ(FloatsOf(uniforms[0].get()), FloatsOf(CColor::Black));
    const float background[4] = {0.7529f, 0.8784f, 0.8588f, 0.0f};
    // The expected colour goes through the same conversion from floats, so that a loss of
    // precision on the way falls on both sides alike.
    EXPECT_EQ(technique->GetBackGroundColor(), CColor::MakeFromFloatArray(background));
    EXPECT_EQ(technique->GetModelFaceColor(), technique->GetBackGroundColor());
    EXPECT_EQ(FloatsOf(uniforms[2].get()), FloatsOf(technique->GetBackGroundColor()));
    EXPECT_EQ(technique->GetWireFrameColor(), CColor::Black);
    EXPECT_EQ(technique->GetCriticalAngle(), 88.0f);
    // The getter speaks in degrees, while the uniform holds the cosine, so that the shader can
    // compare it with a dot product directly: cos 88° = 0.0348995.
    EXPECT_NEAR(FloatOf(uniforms[3].get()), 0.0348995f, 1e-6f);
    EXPECT_EQ(FloatOf(uniforms[4].get()), 160.0f);

    // The outline state set holds these very uniforms for the fragment stage.
    const CStateSet* states = StatesOf(chain.GetRenderPass(L"kbe_outLine_pass"));
    ASSERT_NE(states, nullptr);
    // The addresses are compared, not the values. Since the state set holds the same objects, a
    // setter reaches the shader without passing anything on; copies would agree here and then fall
    // behind.
    for (const CRefPtr<CShaderUniform>& uniform : uniforms) {
        const auto& held = states->GetUniforms(CShader::ST_FRAGMENT);
        const auto found = held.find(uniform->GetName());
        ASSERT_NE(found, held.end()) << uniform->GetName();
        EXPECT_EQ(found->second.get(), uniform.get());
    }

    struct AngleCase
    {
        float degrees, cosine;
    };
    // The cosine of 95° is about -0.087 and is raised to 0, while the getter still answers 95. The
    // other angles show the plain conversion: 0° gives 1 and 60° gives 0.5.
    for (const AngleCase& c : {AngleCase{95, 0}, AngleCase{0, 1}, AngleCase{60, 0.5f}, AngleCase{90, 0}}) {
        technique->SetCriticalAngle(c.degrees);
        EXPECT_EQ(technique->GetCriticalAngle(), c.degrees);
        EXPECT_NEAR(FloatOf(uniforms[3].get()), c.cosine, 1e-6f) << c.degrees;
        // Computed in float, the cosine of 90° can come out slightly below zero, which the
        // tolerance above would let through. This check does not.
        EXPECT_GE(FloatOf(uniforms[3].get()), 0.0f);
    }
    technique->SetTolerance(40);
    EXPECT_EQ(FloatOf(uniforms[4].get()), 40.0f);
    technique->SetOutLineColor(CColor::Red);
    technique->SetBackGroundColor(CColor::Blue);
    // Up to here the face colour equals the background. With different values for the two, a
    // setter that wrote into the wrong uniform would show.
    technique->SetModelFaceColor(CColor(10, 20, 30, 40));
    EXPECT_EQ(FloatsOf(uniforms[0].get()), FloatsOf(CColor::Red));
    EXPECT_EQ(FloatsOf(uniforms[1].get()), FloatsOf(CColor::Blue));
    EXPECT_EQ(FloatsOf(uniforms[2].get()), FloatsOf(CColor(10, 20, 30, 40)));
    EXPECT_EQ(technique->GetModelFaceColor(), CColor(10, 20, 30, 40));
}

// The copies: only of visible, outlined nodes, beside their sources, drawn as lines in the
// wire colour; collected again, one per node; and a moved source leaves no copy behind.
TEST_F(OutLineTechnique, WireFrameCopiesFollowTheSceneAndLeaveNoGhosts)
{
    CRenderPassChain& chain = NewChain();
    CGroupNode& root = *chain.GetDefaultScene()->GetRootNode();
    // Each group gets one node that qualifies and one that does not: the left one a hidden node,
    // the right one a node without outline. Two copies are therefore expected, one in each group.
    CRefPtr<CGroupNode> left = new CGroupNode, right = new CGroupNode;
    root.AddChild(left.get());
    root.AddChild(right.get());
    CRefPtr<CVisualNode> moving = AddNode(*left, true, true);
    AddNode(*left, false, true);
    AddNode(*right, true, false);
    AddNode(*right, true, true);
    // Taken before the technique exists, so that the same count at the end proves that the copies
    // have given up their source.
    const int movingRefs = moving->GetRefCount();

    COutLineTechnique* technique =
        Manager(chain).CreateOrGetOutLineTechnique(m_camera.get(), COutLineTechnique::SOM_WIRE_FRAME);
    const WireFrameNodeVisitor& visitor = technique->GetWireFrameVisitor();
    ASSERT_EQ(visitor.GetReferenceNodes().size(), 2u);
    // Two nodes of the test and one copy. The copy goes under the parent of its source, where the
    // same transforms apply to both.
    EXPECT_EQ(left->NumChildren(), 3u);
    EXPECT_EQ(right->NumChildren(), 3u);
    // The left group was added first, so the first copy belongs to its visible node.
    const CRefVisualNode* copy = visitor.GetReferenceNodes()[0].get();
    EXPECT_EQ(copy->GetSource(), moving.get());
    EXPECT_EQ(copy->GetParent(), left.get());
    // The copies share the visitor's state set. This is why the change of colour further down
    // reaches a copy that already exists, without collecting again.
    EXPECT_EQ(copy->GetNodeStateSet(), visitor.GetStateSet());
    EXPECT_EQ(copy->GetNodeEffect(), visitor.GetEffect());
    EXPECT_EQ(copy->GetTempNodeType(), CVisualNode::TNT_TEMPORARY);
    // A copy lies exactly over its source. If it took part in shadows, the source would be counted
    // twice.
    EXPECT_FALSE(copy->IsShadowCaster());
    EXPECT_FALSE(copy->IsShadowReceiver());
    const CStateSet& lines = *visitor.GetStateSet();
    // Lines on both faces and without lighting: the wire shows in its plain colour, whichever way
    // a triangle is turned.
    EXPECT_EQ(lines.GetPolygonMode(), PM_LINES);
    EXPECT_EQ(lines.GetFaceMode(), FM_FRONT_AND_BACK);
    EXPECT_FALSE(lines.GetLightingEnabled());
    EXPECT_EQ(lines.GetDiffuse(), CColor::Black);
    technique->SetWireFrameColor(CColor::Red);
    EXPECT_EQ(copy->GetNodeStateSet()->GetDiffuse(), CColor::Red);

    // Collecting again must first take the old copies away and must not treat a copy as a source.
    // Otherwise the groups would grow with each call.
    technique->UpdateWireFrameData();
    EXPECT_EQ(visitor.GetReferenceNodes().size(), 2u);
    EXPECT_EQ(left->NumChildren(), 3u);
    EXPECT_EQ(right->NumChildren(), 3u);

    // The source moves to the other group: the old copy leaves the group it was put in.
    left->RemoveChild(moving.get());
    // The test's own reference keeps the node alive between leaving one group and joining the
    // other.
    right->AddChild(moving.get());
    technique->UpdateWireFrameData();
    // The left group is down to its hidden node. The right one has its two nodes, the one that
    // moved in and two copies, 5 in all. To get there, each copy must be taken from the group it
    // was put into, not from the one its source is in now.
    EXPECT_EQ(left->NumChildren(), 1u) << "a ghost copy stayed with the old group";
    EXPECT_EQ(right->NumChildren(), 5u);

    // Copied before the technique goes, because the effect and its name go with it.
    const std::wstring wireEffect = visitor.GetEffect()->GetName();
    Manager(chain).DestroyOutLineTechnique();
    EXPECT_EQ(right->NumChildren(), 3u);
    // Before and after, the node is held by the test and by one group, so the move leaves the
    // count unchanged.
    EXPECT_EQ(moving->GetRefCount(), movingRefs) << "nothing holds the source any longer";
    EXPECT_EQ(CEffectManager::GetInstance()->GetByName(wireEffect), nullptr) << "the wire effect is let go";
}

TEST_F(OutLineTechnique, DebugViewsShowTheThreeTexturesOnce)
{
    CRenderPassChain& chain = OutlinedChain();
    COutLineTechnique* technique =
        Manager(chain).CreateOrGetOutLineTechnique(m_camera.get(), COutLineTechnique::SOM_OUTLINE_ONLY);
    // This is a reference to the viewport's own list, so every check below sees its current
    // content. It outlives the technique because the main pass belongs to the chain.
    const auto& overlays =
        dynamic_cast<CRenderScenePass*>(chain.GetRenderPass(L"kbe_main_pass"))->GetViewport()->GetOverlayElementList();
    // Hiding before anything was shown must do nothing.
    technique->SetDebugShow(false);
    EXPECT_TRUE(overlays.empty());
    technique->SetDebugShow(true);
    // The second call finds the views in place and adds none; otherwise the list would hold 6.
    technique->SetDebugShow(true);
    EXPECT_EQ(overlays.size(), 3u);
    technique->SetDebugShow(false);
    EXPECT_TRUE(overlays.empty());
    technique->SetDebugShow(true);
    // Released with the technique.
    Manager(chain).DestroyOutLineTechnique();
    EXPECT_TRUE(overlays.empty());

    // Without a main scene pass nothing is shown.
    CRenderPassChain bare(&Device());
    // This chain has neither an output target nor a main pass. The calls have nothing to attach
    // the views to, and the test is that they come back without an error.
    COutLineTechnique* alone =
        Manager(bare).CreateOrGetOutLineTechnique(m_camera.get(), COutLineTechnique::SOM_OUTLINE_OVER_SCENE);
    alone->SetDebugShow(true);
    alone->SetDebugShow(false);
}

// ---- FXAA --------------------------------------------------------------------------------------

TEST_F(ScreenTechniques, FXAAWiresTheSceneThroughLumaIntoTheOutputOrTheNextInput)
{
    CRenderPassChain& chain = Chain();
    Manager(chain).CreateOrGetFXAATechnique();
    // The passes get their targets here. The picture then runs from the main pass into the FXAA
    // input, from there through luma into its own target, and through the last quad into the
    // output.
    chain.PreparePasses(true);
    const CRenderPass* main = chain.GetRenderPass(L"kbe_main_pass");
    const CRenderPass* luma = chain.GetRenderPass(L"kbe_computerLuma_pass");
    const CRenderPass* fxaa = chain.GetRenderPass(L"kbe_fxaa_pass");
    EXPECT_EQ(main->GetRenderTarget(), chain.GetRenderTarget(L"kbe_fxaa_input_target"));
    EXPECT_EQ(luma->GetRenderTarget(), chain.GetRenderTarget(L"kbe_computerLuma_target"));
    EXPECT_EQ(fxaa->GetRenderTarget(), chain.GetOutputTarget());
    // Both quads work on the finished scene picture, so they have to run after the sweep in which
    // quad passes draw by default.
    EXPECT_EQ(luma->GetFlag(), CRenderPass::RPF_REDRAW_AFTER_SECOND_SWEEP);
    EXPECT_EQ(fxaa->GetFlag(), CRenderPass::RPF_REDRAW_AFTER_SECOND_SWEEP);
    // Each quad reads the picture before it, through the chain's own effect.
    EXPECT_EQ(dynamic_cast<const CRenderQuadPass*>(luma)->GetEffect(), Effect(L"kbe_computerLuma_effect", chain));
    EXPECT_EQ(StatesOf(luma)->GetTextureState(0)->GetTexture(), TargetTexture(chain, L"kbe_fxaa_input_target"));
    EXPECT_EQ(StatesOf(fxaa)->GetTextureState(0)->GetTexture(), TargetTexture(chain, L"kbe_computerLuma_target"));
    EXPECT_EQ(StatesOf(fxaa)->GetShaderProgram()->GetName(), L"kbe_fxaa_glsl");
    // The compiled shader must carry the very text that LumaSource returns for this render system.
    EXPECT_EQ(StatesOf(luma)->GetShaderProgram()->GetFragmentShader()->GetOrignalShaderStr(),
              CFXAATechnique::LumaSource(CRenderConfigManager::RS_OPENGL));

    // A technique after it takes FXAA's picture as its input.
    Manager(chain).CreateOrGetColorGradingTechnique();
    // Preparing again links the passes anew: with grading behind it, FXAA gives up the output and
    // draws into the grading input instead.
    chain.PreparePasses(true);
    EXPECT_EQ(fxaa->GetRenderTarget(), chain.GetRenderTarget(L"kbe_colorgrading_target"));
    EXPECT_EQ(chain.GetRenderPass(L"kbe_colorgrading_pass")->GetRenderTarget(), chain.GetOutputTarget());

    // Released, twice: everything goes, the scene draws into the grading input again.
    Manager(chain).GetFXAATechnique()->ReleaseResources();
    // The second release finds nothing left and must accept that; the DestroyFXAATechnique at the
    // end comes upon an already released technique as well.
    Manager(chain).GetFXAATechnique()->ReleaseResources();
    for (const wchar_t* target : {L"kbe_fxaa_input_target", L"kbe_computerLuma_target"})
        EXPECT_EQ(chain.GetRenderTarget(target), nullptr);
    EXPECT_EQ(Effect(L"kbe_fxaa_effect", chain), nullptr);
    EXPECT_EQ(Effect(L"kbe_computerLuma_effect", chain), nullptr);
    chain.PreparePasses(true);
    // With FXAA out of the way, the main pass is linked to the next technique in line and not
    // straight to the output.
    EXPECT_EQ(main->GetRenderTarget(), chain.GetRenderTarget(L"kbe_colorgrading_target"));
    Manager(chain).DestroyFXAATechnique();
}

TEST_F(ScreenTechniques, FXAALeavesAHostPassOfAQuadNameAlone)
{
    CRenderPassChain& chain = Chain();
    CFXAATechnique* fxaa = Manager(chain).CreateOrGetFXAATechnique();
    // The manager has already built the resources, so a second build without a release in between
    // is an error and not a silent rebuild.
    EXPECT_THROW(fxaa->CreateResources(), CErrorException);
    fxaa->ReleaseResources();
    // The name is freed and then taken by a pass of another type, as a host might do after the
    // release.
    chain.DestroyRenderPass(L"kbe_computerLuma_pass");
    CRenderPass* host = chain.CreateInputPass(L"kbe_computerLuma_pass", CRenderPass::RPG_THIRD);
    // The release looks for its passes by name. It has to notice that this one is not its quad, or
    // it would switch off a pass of the host.
    fxaa->ReleaseResources();
    EXPECT_TRUE(host->IsRenderPassEnabled());
}

TEST(FXAALuma, TheEmbeddedSystemGetsAPrecisionLine)
{
    const std::string desktop = CFXAATechnique::LumaSource(CRenderConfigManager::RS_OPENGL);
    // A search from the end that may start only at position 0 succeeds just when the text begins
    // with these words, so no precision line stands before them.
    EXPECT_EQ(desktop.rfind("uniform sampler2D SceneMapTexture;", 0), 0u);
    // Fragment shaders in OpenGL ES have no default precision for floats and need this line before
    // the first use. The rest of the source is the same, so the expected text is the desktop one
    // with the line in front.
    EXPECT_EQ(CFXAATechnique::LumaSource(CRenderConfigManager::RS_ANGLE), "precision mediump float;\n" + desktop);
    EXPECT_EQ(CFXAATechnique::LumaSource(CRenderConfigManager::RS_DIRECTX11), desktop);
}

// ---- Colour grading ----------------------------------------------------------------------------

/// The technique with its release open to the test.
class COpenGrading : public CColorGradingTechnique
{
public:
    using CColorGradingTechnique::CColorGradingTechnique;
    using CColorGradingTechnique::ReleaseResources;
};

TEST_F(ScreenTechniques, ColourGradingHoldsItsValuesInUniformsAcrossARelease)
{
    CRenderPassChain& chain = Chain();
    Manager(chain);
    // This technique is made by the test and not by the manager, so the test decides when it
    // builds and releases.
    COpenGrading grading(&chain);
    // The values can be read before anything is built, while the uniforms do not exist yet. The
    // getters must therefore not depend on them.
    EXPECT_EQ(grading.GetBrightness(), 0.12f);
    EXPECT_EQ(grading.GetContrast(), 1.2f);
    EXPECT_EQ(grading.GetSaturation(), 1.5f);
    EXPECT_EQ(grading.GetContrastUniform(), nullptr);
    grading.CreateResources();
    const CRenderPass* pass = chain.GetRenderPass(L"kbe_colorgrading_pass");
    CStateSet* states = StatesOf(pass);
    ASSERT_NE(states, nullptr);
    // A reference to the map of the state set, so the later change of contrast can be read through
    // it without another lookup.
    const auto& held = states->GetUniforms(CShader::ST_FRAGMENT);
    ASSERT_EQ(held.size(), 3u);
    // The state set and the technique share one uniform object, which is what lets a setter take
    // effect without a rebuild.
    EXPECT_EQ(held.at("brightness").get(), grading.GetBrightnessUniform());
    EXPECT_EQ(FloatOf(held.at("brightness").get()), 0.12f);
    EXPECT_EQ(FloatOf(held.at("contrast").get()), 1.2f);
    EXPECT_EQ(FloatOf(held.at("saturation").get()), 1.5f);
    ASSERT_NE(states->GetShaderProgram(), nullptr);
    EXPECT_TRUE(states->GetShaderProgram()->IsCompleted());
    EXPECT_EQ(pass->GetFlag(), CRenderPass::RPF_REDRAW_AFTER_SECOND_SWEEP);
    EXPECT_TRUE(pass->GetIsOutputPass());
    EXPECT_TRUE(chain.GetRenderTarget(L"kbe_colorgrading_target")->GetIsEnableMultiSamples());
    EXPECT_EQ(states->GetTextureState(0)->GetTexture(), TargetTexture(chain, L"kbe_colorgrading_target"));

    grading.SetContrast(2.0f);
    EXPECT_EQ(grading.GetContrast(), 2.0f);
    EXPECT_EQ(FloatOf(held.at("contrast").get()), 2.0f);

    grading.ReleaseResources();
    EXPECT_EQ(chain.GetRenderTarget(L"kbe_colorgrading_target"), nullptr);
    EXPECT_EQ(Effect(L"kbe_colorgrading_effect", chain), nullptr);
    EXPECT_FALSE(chain.GetRenderPass(L"kbe_colorgrading_pass")->IsRenderPassEnabled());
    // The passes stay on the chain, switched off. That is why the pointer to the grading pass can
    // be used again after the next build.
    EXPECT_FALSE(chain.GetRenderPass(L"kbe_colorgrading_input_pass")->IsRenderPassEnabled());
    // These values are set between a release and the next build. They must not be lost, although
    // the chain has no grading effect to show them.
    grading.SetBrightness(-0.3f);
    grading.SetSaturation(0.25f);
    // The uniform outlives the release and still takes new values; the next build reads the
    // numbers to start from and puts a new uniform in its place.
    const CShaderUniform* old = grading.GetBrightnessUniform();
    EXPECT_EQ(FloatOf(old), -0.3f);
    grading.CreateResources();
    EXPECT_NE(grading.GetBrightnessUniform(), old);
    const auto& again = StatesOf(pass)->GetUniforms(CShader::ST_FRAGMENT);
    EXPECT_EQ(FloatOf(again.at("brightness").get()), -0.3f);
    // Contrast was set before the release and the other two after it. All three have to arrive in
    // the new uniforms, and none may fall back to its default, such as 1.2 for contrast.
    EXPECT_EQ(FloatOf(again.at("contrast").get()), 2.0f);
    EXPECT_EQ(FloatOf(again.at("saturation").get()), 0.25f);
    EXPECT_THROW(grading.CreateResources(), CErrorException);
}

TEST_F(ScreenTechniques, ColourGradingOnTheEmbeddedSystemDrawsWithoutAProgram)
{
    // The device comes from the OpenGL system's backend; the technique asks at its making.
    CRenderPassChain& chain = Chain();
    // The order matters: the chain and its device are made under OpenGL, and the switch comes
    // before the technique, which asks for the render system when it is made.
    CRenderConfigManager::GetInstance()->SetRenderSystem(CRenderConfigManager::RS_ANGLE);
    Manager(chain).CreateOrGetColorGradingTechnique();
    const CStateSet* states = StatesOf(chain.GetRenderPass(L"kbe_colorgrading_pass"));
    // The missing program is not a failed build: the state set is there and holds its three
    // uniforms, so the setters work as usual.
    ASSERT_NE(states, nullptr);
    EXPECT_EQ(states->GetShaderProgram(), nullptr);
    EXPECT_EQ(states->GetUniforms(CShader::ST_FRAGMENT).size(), 3u);
    Manager(chain).DestroyColorGradingTechnique();
}

// Every technique names its effects after its chain: two chains read their own pictures, and
// one chain's release leaves the other's effects as they were.
TEST_F(ScreenTechniques, TwoChainsKeepTheirOwnEffects)
{
    // Both references stay valid together because the fixture holds each chain by pointer.
    CRenderPassChain& first = NewChain();
    CRenderPassChain& second = NewChain();
    for (CRenderPassChain* chain : {&first, &second}) {
        Manager(*chain).CreateOrGetFXAATechnique();
        Manager(*chain).CreateOrGetColorGradingTechnique();
        Manager(*chain).CreateOrGetOutLineTechnique(m_camera.get(), COutLineTechnique::SOM_OUTLINE_OVER_SCENE);
    }
    // Which target each quad reads at texture unit 0. The pass and target names are the same on
    // both chains; the textures behind them are not.
    const std::vector<std::pair<const wchar_t*, const wchar_t*>> reads = {
        {L"kbe_computerLuma_pass", L"kbe_fxaa_input_target"},
        {L"kbe_fxaa_pass", L"kbe_computerLuma_target"},
        {L"kbe_colorgrading_pass", L"kbe_colorgrading_target"},
        {L"kbe_outLine_blend_pass", L"kbe_outLine_target"},
    };
    for (CRenderPassChain* chain : {&first, &second})
        for (const auto& [pass, target] : reads) {
            const CStateSet* states = StatesOf(chain->GetRenderPass(pass));
            ASSERT_NE(states, nullptr);
            // Effects with one shared name would make both chains read the texture that was wired
            // last, and the check would fail for one of them.
            EXPECT_EQ(states->GetTextureState(0)->GetTexture(), TargetTexture(*chain, target));
        }
    // Remembered before the first chain lets go, so that a replacement under the same name would
    // be noticed.
    CEffect* grading = Effect(L"kbe_colorgrading_effect", second);
    Manager(first).DestroyColorGradingTechnique();
    Manager(first).DestroyFXAATechnique();
    Manager(first).DestroyOutLineTechnique();
    EXPECT_EQ(Effect(L"kbe_colorgrading_effect", second), grading);
    // One technique means that the second chain's setup neither added to the effect of the first
    // nor lost its own when that one was released.
    EXPECT_EQ(grading->GetNumTechniques(), 1u);
    for (const wchar_t* effect :
         {L"kbe_fxaa_effect", L"kbe_computerLuma_effect", L"kbe_outLine_effect", L"kbe_outLine_blend_effect"})
        EXPECT_NE(Effect(effect, second), nullptr);
}

} // namespace
} // namespace kbe::test
