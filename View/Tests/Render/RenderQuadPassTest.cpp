// The quad pass over the recording backend: when it draws for each flag, what one quad asks
// of the device (target, viewport, matrices, states, the draw), the effect's technique for
// the pass's scheme, a blank effect, the two host callbacks, and the texel shift.

#include "Support/TestEffects.h"

#include <Brannick/GEffect.h>
#include <Brannick/GEffectManager.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderQuadPass.h>
#include <Brannick/GRenderTargetManager.h>
#include <Brannick/GTechnique.h>

#include <Orvell/CErrorException.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kbe::test {
namespace {

// Base for the pass tests. It holds one chain with a 40 x 20 window target and one quad pass
// drawing into it, so a test only has to set what it varies, call Draw and read the call log.
class QuadPass : public EffectFixture
{
protected:
    // The order matters: the chain makes both the target and the pass, and the log is cleared
    // last, so that a test's counts start at zero and hold nothing from the setup.
    QuadPass()
    {
        m_window = m_chain.CreateRenderWindow(L"win");
        m_window->SetRange(40, 20);
        m_pass = m_chain.CreateRenderQuadPass(L"quad", CRenderPass::RPG_THIRD);
        m_pass->SetRenderTarget(m_window);
        Log().Clear();
    }
    // Counts the draw calls logged since the last Log().Clear(), so a test with several draws has
    // to clear in between to count them singly.
    int Draws() { return Log().Count("DrawRenderOperation"); }

    CProcessEffects m_processEffects;
    // Takes the device of the base fixture, which is constructed before any member here, so the
    // address is already valid in this initializer.
    CRenderPassChain m_chain{&Device()};
    CWindowTarget* m_window = nullptr;
    CRenderQuadPass* m_pass = nullptr;
};

// Pins what a new pass looks like before anything but its target is set: its flag, its device, no
// buffers to clear, no effect, and its place in the chain by name and by group.
TEST_F(QuadPass, TheChainMakesItAsASecondSweepPassOfItsGroup)
{
    EXPECT_EQ(m_pass->GetFlag(), CRenderPass::RPF_SECOND_SWEEP);
    EXPECT_EQ(m_pass->GetGraphicsDevice(), &Device());
    EXPECT_EQ(m_pass->GetClearBuffers(), 0u);
    EXPECT_EQ(m_chain.GetRenderPass(L"quad"), m_pass);
    EXPECT_EQ((*m_chain.GetRenderPassGroupVector()[CRenderPass::RPG_THIRD])[0], m_pass);
    // A name is taken for the whole chain: asking for "quad" again throws although the group is a
    // different one.
    EXPECT_THROW(m_chain.CreateRenderQuadPass(L"quad", CRenderPass::RPG_FIRST), CErrorException);
    EXPECT_EQ(m_pass->GetEffect(), nullptr);
}

// One row of the table below: a flag and the active switch, with the number of quads expected from
// Draw(true) and from Draw(false).
struct FlagCase
{
    CRenderPass::EnRenderPassFlag flag;
    bool active;
    int drawsOnNewFrame;
    int drawsOnContinuation;
};

// Draw's argument says whether the call starts a new frame or continues one. Only
// RPF_NEW_FRAME_ONLY makes a difference between the two; an inactive pass draws in neither case.
TEST_F(QuadPass, AFlag3PassDrawsOnNewFramesOnlyOthersOnEveryCallWhileActive)
{
    const FlagCase cases[] = {
        {CRenderPass::RPF_NEW_FRAME_ONLY, true, 1, 0},
        {CRenderPass::RPF_SECOND_SWEEP, true, 1, 1},
        {CRenderPass::RPF_ORDINARY, true, 1, 1},
        {CRenderPass::RPF_SECOND_SWEEP, false, 0, 0},
    };
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.flag)) + (c.active ? " active" : " inactive"));
        m_pass->SetFlag(c.flag);
        m_pass->SetActiveRender(c.active);
        Log().Clear();
        // Draw answers true even when it skips the quad, so the result cannot tell whether
        // something was drawn; the log has to.
        EXPECT_TRUE(m_pass->Draw(true));
        EXPECT_EQ(Draws(), c.drawsOnNewFrame);
        // A skipped pass does not open its target either: the number of begun targets equals the
        // number of quads.
        EXPECT_EQ(Log().Count("BeginDrawToTarget"), c.drawsOnNewFrame);
        // Cleared between the two calls, or the second count would include the quad of the first.
        Log().Clear();
        EXPECT_TRUE(m_pass->Draw(false));
        EXPECT_EQ(Draws(), c.drawsOnContinuation);
    }
}

// With no effect set, the pass still draws its quad, but applies no state set, so the device's
// current state stays in force for it.
TEST_F(QuadPass, WithoutEffectTheQuadCoversTheTargetWithTheDevicesState)
{
    EXPECT_TRUE(m_pass->Draw(true));

    const std::vector<std::string> calls = Log().Calls();
    ASSERT_FALSE(calls.empty());
    // The target brackets everything else: it is begun before the viewport is set and ended after
    // the draw.
    EXPECT_EQ(calls.front(), "BeginDrawToTarget(win,-1)");
    EXPECT_EQ(calls.back(), "EndDrawToTarget(win)");
    // The viewport is the full range the fixture gave the window, 40 x 20 from the origin.
    EXPECT_EQ(Log().Count("SetViewportImpl(0,0,40,20)"), 1);
    EXPECT_EQ(Log().Count("SetShaderProgramImpl"), 0) << "no state set is applied";
    ASSERT_EQ(Log().Count("DrawRenderOperation"), 1);
    // The first 22 characters are the name of the call and its first argument; the arguments after
    // it are left unchecked.
    EXPECT_EQ(Log().Matching("DrawRenderOperation")[0].substr(0, 22), "DrawRenderOperation(6,");
    EXPECT_FALSE(m_pass->IsDirty());

    std::vector<CVec3<float>> positions;
    std::vector<CVec2<float>> texcoords;
    std::vector<CColor> colours;
    m_pass->GetQuadRenderable()->GetVertexArray(positions);
    m_pass->GetQuadRenderable()->GetTextureArray(0, texcoords);
    m_pass->GetQuadRenderable()->GetColorArray(colours);
    // The corners go top left, bottom left, top right, bottom right. The texture coordinates below
    // follow the same order, each being (x + 1) / 2 and (y + 1) / 2 of its corner: (-1, 1) gives
    // (0, 1), and (1, -1) gives (1, 0).
    EXPECT_EQ(positions, (std::vector<CVec3<float>>{{-1, 1, 0}, {-1, -1, 0}, {1, 1, 0}, {1, -1, 0}}));
    EXPECT_EQ(texcoords, (std::vector<CVec2<float>>{{0, 1}, {0, 0}, {1, 1}, {1, 0}}));
    EXPECT_EQ(colours, std::vector<CColor>(4, CColor::White));
}

/// The recording device with texel offsets of the test's choosing, which keeps the matrices
/// and the depth and lighting switches every draw found.
class CCapturingDevice : public CTestGraphicsDevice
{
public:
    // The three matrices in force at one draw, copied because the pass puts the old ones back
    // before Draw returns.
    struct CDraw
    {
        CMatrix4f world, view, projection;
    };

    // Writes into the log it is given, so draws on this device are counted by the fixture's Log()
    // too. With the default offsets of 0 the quad is not moved.
    CCapturingDevice(CCallLog& log, float horizontal = 0, float vertical = 0)
        : CTestGraphicsDevice(nullptr, log), m_horizontal(horizontal), m_vertical(vertical)
    { }
    float GetHorizontalTexelOffset() override { return m_horizontal; }
    float GetVerticalTexelOffset() override { return m_vertical; }
    void DrawRenderOperation(const CRenderOperation& operation) override
    {
        // Reads the matrices before passing the call on, while the device still has what the pass
        // set for this quad.
        draws.push_back({GetWorldMatrix(), GetViewMatrix(), GetProjectionMatrix()});
        CTestGraphicsDevice::DrawRenderOperation(operation);
    }

    std::vector<CDraw> draws;

private:
    float m_horizontal, m_vertical;
};

// Looks at the matrices at two moments: during the draw they must be identity, so that the corners
// of -1 and 1 reach the screen edges, and after it the caller's own must be back.
TEST_F(QuadPass, TheQuadIsDrawnWithIdentityMatricesThatAreRestoredAfterwards)
{
    // Declared before the chain that points to it, so the chain is destroyed first.
    CCapturingDevice device(Log());
    CRenderPassChain chain(&device);
    CRenderQuadPass* pass = chain.CreateRenderQuadPass(L"quad", CRenderPass::RPG_THIRD);
    pass->SetRenderTarget(m_window);
    // Three different matrices, none of them identity, so that a missed reset, a missed restore or
    // two of them swapped would show.
    const CMatrix4f world = CMatrix4f::MakeTranslation({1, 2, 3}), view = CMatrix4f::MakeTranslation({4, 5, 6}),
                    projection = CMatrix4f::MakeScale({2, 2, 2});
    device.SetWorldMatrix(world);
    device.SetViewMatrix(view);
    device.SetProjectionMatrix(projection);
    // Depth test on, writes off and lighting on are the opposite of what the quad asks for, so
    // each switch below is a real change of state.
    device.SetDepthBuffer(true, false, FTF_ALWAYS_PASS);
    device.SetLightingEnabled(true);
    Log().Clear();

    pass->Draw(true);

    // Asserted rather than expected, since the next lines index the first draw.
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].world, CMatrix4f());
    EXPECT_EQ(device.draws[0].view, CMatrix4f());
    EXPECT_EQ(device.draws[0].projection, CMatrix4f());
    EXPECT_EQ(device.GetWorldMatrix(), world);
    EXPECT_EQ(device.GetViewMatrix(), view);
    EXPECT_EQ(device.GetProjectionMatrix(), projection);
    // Depth test off, writes on, comparison 3; lighting off.
    EXPECT_EQ(Log().Count("SetDepthTestEnabledImpl(0)"), 1);
    EXPECT_EQ(Log().Count("SetDepthWriteEnabledImpl(1)"), 1);
    EXPECT_EQ(Log().Count("SetDepthTestFunctionImpl(3)"), 1);
    EXPECT_EQ(Log().Count("SetLightingEnabledImpl(0)"), 1);
}

TEST_F(QuadPass, TheTexcoordCallbackRewritesTheCoordinatesThatAreDrawn)
{
    struct CShift : CRenderQuadPass::CSetTexcoordCallback
    {
        void operator()(CRenderQuadPass*, CVec2<float>* texcoords) override
        {
            // Overwrites only the first corner, top left, which was (0, 1).
            texcoords[0] = CVec2<float>(0.25f, 0.75f);
            // Counts the calls, to show that the callback runs once for each quad and no more
            // after it is removed.
            calls++;
        }
        int calls = 0;
    };
    // The reference held here keeps the callback alive for the whole test, whatever the pass does
    // with the pointer it gets.
    const CRefPtr<CShift> shift = new CShift;
    m_pass->SetComputeTexcoordCallback(shift.get());

    m_pass->Draw(true);

    EXPECT_EQ(shift->calls, 1);
    std::vector<CVec2<float>> texcoords;
    m_pass->GetQuadRenderable()->GetTextureArray(0, texcoords);
    EXPECT_EQ(texcoords[0], CVec2<float>(0.25f, 0.75f));
    EXPECT_EQ(m_pass->GetTexcoords()[0], CVec2<float>(0.25f, 0.75f)) << "rewritten in place";

    // A null callback switches the rewriting off: the next draw leaves the count at 1.
    m_pass->SetComputeTexcoordCallback(nullptr);
    m_pass->Draw(true);
    EXPECT_EQ(shift->calls, 1);
}

// The custom callback takes the place of the whole quad, and with it goes the texcoord callback,
// though both are set. The target is still begun and ended around it.
TEST_F(QuadPass, ACustomDrawCallbackReplacesTheQuadTexcoordCallbackIncluded)
{
    struct CCustom : CRenderQuadPass::CCustomDrawCallback
    {
        void operator()(CRenderQuadPass* pass) override { passes.push_back(pass); }
        std::vector<CRenderQuadPass*> passes;
    };
    struct CTexcoords : CRenderQuadPass::CSetTexcoordCallback
    {
        void operator()(CRenderQuadPass*, CVec2<float>*) override { calls++; }
        int calls = 0;
    };
    const CRefPtr<CCustom> custom = new CCustom;
    const CRefPtr<CTexcoords> texcoords = new CTexcoords;
    m_pass->SetCustomDrawCallback(custom.get());
    m_pass->SetComputeTexcoordCallback(texcoords.get());

    EXPECT_TRUE(m_pass->Draw(true));

    // Called exactly once, with the pass itself as argument.
    EXPECT_EQ(custom->passes, std::vector<CRenderQuadPass*>{m_pass});
    EXPECT_EQ(texcoords->calls, 0);
    EXPECT_EQ(Draws(), 0);
    // The complete log: not even a viewport is set, so a custom callback that needs one has to set
    // it.
    EXPECT_EQ(Log().Calls(), (std::vector<std::string>{"BeginDrawToTarget(win,-1)", "EndDrawToTarget(win)"}));
    EXPECT_FALSE(m_pass->IsDirty());
}

TEST_F(QuadPass, WithoutATargetNothingIsDrawn)
{
    // Takes away the window the fixture had set. Draw then still answers true, but leaves the
    // device alone entirely.
    m_pass->SetRenderTarget(static_cast<CRenderTarget*>(nullptr));
    EXPECT_TRUE(m_pass->Draw(true));
    EXPECT_TRUE(Log().Calls().empty());
}

// Two techniques differ in scheme, and only the night one has a shader program. Which of them was
// used shows in the quad's state set and in the number of programs set.
TEST_F(QuadPass, TheEffectDrawsWithItsBestTechniqueForThePassesScheme)
{
    CEffect* effect = m_processEffects.Get(L"quad_effect");
    CTechnique* plain = AddDrawable(effect, L"default", 0);
    CTechnique* night = AddDrawable(effect, L"night", 0);
    const CRefPtr<CTestShaderProgram> program = SupportedProgram(L"night_program");
    night->GetStateSet()->SetShaderProgram(program.get());
    m_pass->SetEffect(effect);
    EXPECT_EQ(m_pass->GetEffect(), effect);
    // A null effect is refused and the earlier one stays, as the draws below still use it.
    EXPECT_THROW(m_pass->SetEffect(nullptr), CErrorException);

    m_pass->SetEffectScheme(L"night");
    EXPECT_TRUE(m_pass->Draw(true));
    EXPECT_EQ(m_pass->GetQuadRenderable()->GetStateSet(), night->GetStateSet());
    EXPECT_EQ(Log().Count("SetShaderProgramImpl"), 1);
    EXPECT_EQ(Draws(), 1);
    // Drawing makes the pass's scheme the active one of the effect manager, and it remains so
    // after Draw returns.
    EXPECT_EQ(CEffectManager::GetInstance()->GetActiveScheme(), L"night");

    // A changed scheme takes effect at the next draw, without setting the effect again.
    m_pass->SetEffectScheme(L"default");
    m_pass->Draw(true);
    EXPECT_EQ(m_pass->GetQuadRenderable()->GetStateSet(), plain->GetStateSet());
}

TEST_F(QuadPass, ABlankEffectDrawsNothingAndLeavesTheMatricesAsTheyWere)
{
    // Nothing is added to this effect, so it offers no technique to draw with.
    CEffect* blank = m_processEffects.Get(L"blank_effect");
    m_pass->SetEffect(blank);
    const CMatrix4f world = CMatrix4f::MakeTranslation({1, 2, 3});
    Device().SetWorldMatrix(world);
    Log().Clear();

    EXPECT_TRUE(m_pass->Draw(true));

    // No quad, yet the world matrix is unchanged and the target is properly ended, so skipping the
    // draw does not leave the pass halfway.
    EXPECT_EQ(Draws(), 0);
    EXPECT_EQ(Device().GetWorldMatrix(), world);
    EXPECT_EQ(Log().Calls().back(), "EndDrawToTarget(win)");
}

TEST_F(QuadPass, TheTexelOffsetsMoveTheQuadByHalfATexelOfTheOutput)
{
    CCapturingDevice device(Log(), 0.5f, 0.5f);
    m_pass->UpdateVerticesOffset(&device, 800, 600);
    // The range from -1 to 1 is 2 units wide, so one texel of 800 is 1/400 and half of it 0.5 /
    // 400 = 0.00125; for 600 rows it is 0.5 / 300, about 0.00167. Both are added, moving the top
    // left corner to about (-0.99875, 1.00167).
    const float h = 0.5f / 400.0f, v = 0.5f / 300.0f;
    const std::array<CVec3<float>, 4> shifted = {CVec3<float>(h - 1, v + 1, 0), CVec3<float>(h - 1, v - 1, 0),
                                                 CVec3<float>(h + 1, v + 1, 0), CVec3<float>(h + 1, v - 1, 0)};
    EXPECT_EQ(m_pass->GetVertices(), shifted);

    // The chain's size before it knows one, and a size without pixels, move nothing.
    for (const auto& [width, height] : {std::pair(-1, -1), std::pair(0, 600), std::pair(800, 0)}) {
        // Such a size is ignored before anything is divided by it, so the vertices computed for
        // 800 x 600 stay.
        m_pass->UpdateVerticesOffset(&device, width, height);
        EXPECT_EQ(m_pass->GetVertices(), shifted) << width << " x " << height;
    }

    // The drawn quad is the shifted one.
    m_pass->Draw(true);
    // This draw runs on the fixture's device, whose offsets are 0, and the shift is still there:
    // Draw uses the stored vertices and does not compute them again.
    std::vector<CVec3<float>> positions;
    m_pass->GetQuadRenderable()->GetVertexArray(positions);
    EXPECT_EQ(positions, std::vector<CVec3<float>>(shifted.begin(), shifted.end()));

    // Offsets of 0, the default, give the unit square back.
    m_pass->UpdateVerticesOffset(&Device(), 800, 600);
    // Back to exactly (1, -1, 0), so each update starts from the unit square and does not add to
    // the last shift.
    EXPECT_EQ(m_pass->GetVertices()[3], CVec3<float>(1, -1, 0));
}

TEST_F(QuadPass, TheChainTellsItTheOutputSize)
{
    CCapturingDevice device(Log(), 0.5f, 0.5f);
    CRenderPassChain chain(&device);
    CRenderQuadPass* pass = chain.CreateRenderQuadPass(L"quad", CRenderPass::RPG_THIRD);
    // Enough to move the vertices of a pass that already exists; neither a target nor a draw is
    // needed. Half a texel of 100 x 50 is 0.01 and 0.02, which puts the first corner at (-0.99,
    // 1.02).
    chain.SetOutputSize(100, 50);
    EXPECT_FLOAT_EQ(pass->GetVertices()[0].x, 0.5f / 50.0f - 1.0f);
    EXPECT_FLOAT_EQ(pass->GetVertices()[0].y, 0.5f / 25.0f + 1.0f);
}

} // namespace
} // namespace kbe::test
