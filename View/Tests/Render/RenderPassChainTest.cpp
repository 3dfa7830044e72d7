// The render pass chain: passes and targets by name, the frame's layout from the output back
// to the first pass, the two draw sweeps and the copy into input passes, resizing, the
// chain's events from cameras and scenes, lighting schemes, default scenes, and what stays
// safe when passes, targets, cameras, scenes and the chain itself go.

#include "Support/TestRenderPasses.h"
#include "Support/TestStateSets.h"

#include <Brannick/GBufferManager.h>
#include <Brannick/GCamera.h>
#include <Brannick/GPostProcessManager.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GScene.h>
#include <Brannick/GShadowTechManager.h>

#include <Orvell/CErrorException.h>
#include <Orvell/GStdStringTrans.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kbe::test {
namespace {

using Flag = CRenderPass::EnRenderPassFlag;
using Group = CRenderPass::EnRenderPassGroup;

// These four short names mark how a pass takes part in a frame. An ordinary pass is drawn in the
// first sweep, on each call until that sweep is over.
constexpr Flag c_ordinary = CRenderPass::RPF_ORDINARY;
// Drawn in the first sweep like an ordinary pass, then once more when a second-sweep pass laid out
// before it has finished drawing.
constexpr Flag c_redraw = CRenderPass::RPF_REDRAW_AFTER_SECOND_SWEEP;
// Held back until the first-sweep passes have finished; from then on these run in layout order,
// each waiting for the one before it.
constexpr Flag c_secondSweep = CRenderPass::RPF_SECOND_SWEEP;
// Not drawn itself. It marks a place in the layout: output passes laid out before it draw into its
// target instead of the chain's output.
constexpr Flag c_input = CRenderPass::RPF_INPUT;

// Only the size differs between the targets of these tests, so the formats and the remaining
// settings are fixed here.
CRenderTargetDesc Desc(unsigned int width, unsigned int height)
{
    return CRenderTargetDesc(width, height, PF_R8G8B8A8, DF_DEFAULT, false, 0, SF_DEFAULT);
}

/// Records the chain's events.
class CChainEvents : public IObserver
{
public:
    // One recorded notification. The data pointer is kept as it came, so tests can compare
    // addresses; nothing here owns or reads what it points to.
    struct Event
    {
        unsigned int code;
        void* data;
    };

    // Recording begins with the construction, so a test creates this after its setup to leave out
    // the events the setup raises.
    explicit CChainEvents(GSubject& chain) : m_chain(chain) { chain.Attach(this); }
    // Detaching goes through the stored reference, so the chain has to outlive this object. Tests
    // keep it as a local next to a chain that belongs to the fixture or was declared earlier.
    ~CChainEvents() override { m_chain.Detach(this); }

    void Update(unsigned int event, void* data) override { events.push_back({event, data}); }
    // The codes alone, in the order they arrived, for comparison with a whole expected sequence;
    // an unexpected extra event then fails as well.
    std::vector<unsigned int> Codes() const
    {
        std::vector<unsigned int> codes;
        for (const Event& event : events)
            codes.push_back(event.code);
        return codes;
    }

    std::vector<Event> events;

private:
    GSubject& m_chain;
};

// Common ground of the chain tests: one chain on the recording device, plus a log that the
// scripted passes write to. The device's own calls go to Log() instead, so pass calls and backend
// calls are checked separately.
class PassChain : public StateFixture
{
protected:
    CTestPassChain& Chain()
    {
        // The chain is made at its first use. A test that builds chains of its own and never calls
        // this has no second chain adding to the device's log.
        if (!m_chain)
            m_chain = std::make_unique<CTestPassChain>(&Device());
        return *m_chain;
    }
    CScriptedPass* Pass(const std::wstring& name, Group group = CRenderPass::RPG_FIRST, Flag flag = c_ordinary,
                        bool output = false)
    {
        // The pass belongs to the chain; the returned pointer dangles once the pass or the chain
        // is destroyed. Its draws, notifications and destruction are written to m_passLog.
        return Chain().Scripted(name, group, m_passLog, flag, output);
    }
    // The passes of the last layout, in drawing order. Passes created or disabled since then show
    // up here only after the next PreparePasses(true).
    std::vector<std::wstring> ActiveNames()
    {
        std::vector<std::wstring> names;
        for (const CRenderPass* pass : Chain().GetActivePasses())
            names.push_back(pass->GetPassName());
        return names;
    }
    // Gives access to the backend's target manager, whose refuse switch makes target creation
    // fail.
    CTestRenderTargetManager& Targets() { return m_backend.Factory().TargetManager(); }
    /// The main scene pass of the chain, showing the scene through the camera.
    CRenderScenePass* MainPass(CCamera* camera, CScene* scene)
    {
        CRenderScenePass* pass = Chain().CreateRenderScenePass(L"kbe_main_pass", CRenderPass::RPG_FIRST);
        pass->SetCamera(camera);
        pass->SetScene(scene);
        return pass;
    }

    // Declared before the chain, and so destroyed after it: passes still write their "~Pass"
    // entries while the chain goes.
    CCallLog m_passLog;
    std::unique_ptr<CTestPassChain> m_chain;
};

// ---- Layout ---------------------------------------------------------------------------------

struct PassSpec
{
    // Converts from a braced list, so a case can be written as {L"a", 0} and name only what
    // differs from an enabled, ordinary pass without output in the first group.
    PassSpec(std::wstring name, int group = 0, Flag flag = c_ordinary, bool output = false, bool enabled = true,
             std::wstring target = L"")
        : name(std::move(name)), group(group), flag(flag), output(output), enabled(enabled), target(std::move(target))
    { }

    std::wstring name;
    // A plain int rather than the enum, so that a case can name a group that does not exist, such
    // as 7.
    int group;
    Flag flag;
    bool output;
    bool enabled;
    /// The pass's own target before the layout (input passes: the one they redirect to).
    std::wstring target;
};

// One row of the layout table: the passes in creation order, then what the layout must make of
// them.
struct LayoutCase
{
    const char* name;
    std::vector<PassSpec> passes;
    // The names expected in drawing order. Disabled passes and passes outside the four groups must
    // not appear.
    std::vector<std::wstring> active;
    /// Each pass's target after the layout; passes not named keep none.
    std::map<std::wstring, std::wstring> targets;
};

class PassLayout : public PassChain, public ::testing::WithParamInterface<LayoutCase>
{ };

TEST_P(PassLayout, GoesFromTheOutputBackToTheFirstPass)
{
    const LayoutCase& c = GetParam();
    CTestPassChain& chain = Chain();
    // The targets come before the passes because a target is looked up at the moment it is set by
    // name; a name not yet known would leave the pass with none.
    for (const wchar_t* name : {L"out", L"t1", L"t2"})
        chain.CreateOffscreenBufferTarget(name, Desc(64, 32));
    chain.SetOutputTarget(L"out");
    for (const PassSpec& spec : c.passes) {
        CRenderPass* pass = Pass(spec.name, Group(spec.group), spec.flag, spec.output);
        pass->SetRenderPassEnabled(spec.enabled);
        // An empty name means the case gives the pass no target, so the setter is not called at
        // all.
        if (!spec.target.empty())
            pass->SetRenderTarget(spec.target);
    }

    chain.PreparePasses(true);

    EXPECT_EQ(ActiveNames(), c.active);
    // Goes through the specs rather than the active passes, so the targets of passes left out of
    // the layout are checked too.
    for (const PassSpec& spec : c.passes) {
        const auto expected = c.targets.find(spec.name);
        const CRenderTarget* target = chain.GetRenderPass(spec.name)->GetRenderTarget();
        // A pass without a target reads as an empty name, and so does a pass the case does not
        // list. A target that turns up where none was expected therefore fails as well.
        EXPECT_EQ(target ? target->GetName() : L"", expected == c.targets.end() ? L"" : expected->second)
            << "target of " << GStdStringTrans::UnicodeToUtf8(spec.name);
    }
}

// The wiring is easiest to follow from the back. In
// EachOutputPassDrawsIntoTheFirstInputPassAfterIt, c gets "out"; i2 then makes t2 the current
// target, so b gets t2 while the disabled pass between is passed over; i1 makes t1 current, so a
// gets t1. Passes that are not output passes keep what they had. The case names become part of the
// test names, so they must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Chains, PassLayout,
    ::testing::Values(
        LayoutCase{"GroupOrderBeatsCreationOrder",
                   {{L"late", 2, c_ordinary, true}, {L"early", 0, c_ordinary, true}, {L"middle", 1}},
                   {L"early", L"middle", L"late"},
                   {{L"late", L"out"}, {L"early", L"out"}}},
        LayoutCase{"CreationOrderWithinAGroup", {{L"b", 1}, {L"a", 1}, {L"c", 1}}, {L"b", L"a", L"c"}, {}},
        LayoutCase{"AGroupOutsideTheFourIsNeverLaidOut",
                   {{L"lost", 7, c_ordinary, true}, {L"kept", 3, c_ordinary, true}},
                   {L"kept"},
                   {{L"kept", L"out"}}},
        LayoutCase{
            "DisabledPassesAreLeftOut", {{L"a", 0}, {L"off", 0, c_ordinary, true, false}, {L"c", 2}}, {L"a", L"c"}, {}},
        LayoutCase{"OutputPassesBeforeAnInputPassDrawIntoItsTarget",
                   {{L"a", 0, c_ordinary, true}, {L"in", 0, c_input, false, true, L"t1"}, {L"b", 0, c_ordinary, true}},
                   {L"a", L"in", L"b"},
                   {{L"a", L"t1"}, {L"in", L"t1"}, {L"b", L"out"}}},
        LayoutCase{"EachOutputPassDrawsIntoTheFirstInputPassAfterIt",
                   {{L"a", 0, c_ordinary, true},
                    {L"i1", 1, c_input, false, true, L"t1"},
                    {L"b", 1, c_secondSweep, true},
                    {L"skipped", 1, c_ordinary, true, false},
                    {L"i2", 2, c_input, false, true, L"t2"},
                    {L"c", 3, c_ordinary, true}},
                   {L"a", L"i1", L"b", L"i2", L"c"},
                   {{L"a", L"t1"}, {L"i1", L"t1"}, {L"b", L"t2"}, {L"i2", L"t2"}, {L"c", L"out"}}},
        LayoutCase{"ADisabledInputPassRedirectsNothing",
                   {{L"a", 0, c_ordinary, true}, {L"in", 0, c_input, false, false, L"t1"}, {L"b", 1, c_ordinary, true}},
                   {L"a", L"b"},
                   {{L"a", L"out"}, {L"in", L"t1"}, {L"b", L"out"}}},
        LayoutCase{"APassThatIsNoOutputKeepsItsTarget",
                   {{L"own", 0, c_ordinary, false, true, L"t2"}, {L"in", 0, c_input, false, true, L"t1"}},
                   {L"own", L"in"},
                   {{L"own", L"t2"}, {L"in", L"t1"}}},
        LayoutCase{"ADisabledOutputPassIsNotWired",
                   {{L"off", 0, c_ordinary, true, false}, {L"in", 0, c_input, false, true, L"t1"}},
                   {L"in"},
                   {{L"in", L"t1"}}}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

TEST_F(PassChain, PreparingWithoutRebuildChangesNothing)
{
    CScriptedPass* a = Pass(L"a");
    Pass(L"b");
    Chain().PreparePasses(true);
    // Both changes, this one and the new pass c, would alter the layout: a full rebuild would give
    // b and c.
    a->SetRenderPassEnabled(false);
    Pass(L"c");

    // With false the list of the last layout stays in use, so a is still in it although disabled,
    // and c is not.
    Chain().PreparePasses(false);

    EXPECT_EQ(ActiveNames(), (std::vector<std::wstring>{L"a", L"b"}));
}

TEST_F(PassChain, ReorganizingRewiresTargetsWithoutLayingOut)
{
    CRenderTarget* t1 = Chain().CreateOffscreenBufferTarget(L"t1", Desc(8, 8));
    CRenderTarget* t2 = Chain().CreateOffscreenBufferTarget(L"t2", Desc(8, 8));
    CScriptedPass* a = Pass(L"a", CRenderPass::RPG_FIRST, c_ordinary, true);
    CScriptedPass* in = Pass(L"in", CRenderPass::RPG_FIRST, c_input);
    in->SetRenderTarget(t1);
    Chain().PreparePasses(true);
    ASSERT_EQ(a->GetRenderTarget(), t1);

    // Changing the input pass's target does not reach a by itself; a still points at t1 until the
    // chain is wired again.
    in->SetRenderTarget(t2);
    Pass(L"late");
    // Runs only the wiring, over the passes already laid out. That is why a moves to t2 while
    // "late", created since the layout, stays out.
    Chain().ReorganizeRenderPassChain();

    EXPECT_EQ(a->GetRenderTarget(), t2);
    EXPECT_EQ(ActiveNames(), (std::vector<std::wstring>{L"a", L"in"}));
}

TEST_F(PassChain, TargetsInUseFollowTheOutputSizeThroughTheirCallbacks)
{
    CTestPassChain& chain = Chain();
    CRenderTarget* out = chain.CreateOffscreenBufferTarget(L"out", Desc(200, 100));
    CRenderTarget* half = chain.CreateOffscreenBufferTarget(L"half", Desc(8, 8));
    CRenderTarget* unused = chain.CreateOffscreenBufferTarget(L"unused", Desc(8, 8));
    // The factors apply to the output size, so an output of 200 x 100 asks for 100 x 50.
    half->SetAutoResize(true, 0.5f, 0.5f);
    unused->SetAutoResize(true, 0.5f, 0.5f);
    chain.SetOutputTarget(out);
    Pass(L"scene", CRenderPass::RPG_FIRST, c_ordinary, true);
    Pass(L"in", CRenderPass::RPG_FIRST, c_input)->SetRenderTarget(half);
    // Comes after the input pass and so takes the output target; "scene" before it is redirected
    // into "half". No pass holds "unused", which keeps its 8 x 8 although it has the same factors.
    Pass(L"post", CRenderPass::RPG_THIRD, c_ordinary, true);

    chain.PreparePasses(true);

    EXPECT_EQ(chain.GetOutputWidth(), 200);
    EXPECT_EQ(chain.GetOutputHeight(), 100);
    EXPECT_EQ(half->GetWidth(), 100u);
    EXPECT_EQ(half->GetHeight(), 50u);
    EXPECT_EQ(unused->GetWidth(), 8u);
    // Three passes, three calls. They carry the output size, 200 x 100, also for "scene", whose
    // own target is only 100 x 50.
    EXPECT_EQ(m_passLog.Count("UpdateVerticesOffset"), 3);
    EXPECT_EQ(m_passLog.Count("UpdateVerticesOffset(scene,200,100)"), 1);
}

TEST_F(PassChain, WithoutAnOutputSizeTargetsKeepTheirsUntilTheHostGivesOne)
{
    // Halves the window size and records the window sizes it is asked for.
    struct CHalving : CRenderTarget::CResizeCallback
    {
        void ComputeTargetSize(int windowWidth, int windowHeight, int* width, int* height) override
        {
            // Kept for the test, which has to know not just the resulting size but how often, and
            // with which sizes, the callback was asked.
            asked.push_back({windowWidth, windowHeight});
            *width = windowWidth / 2;
            *height = windowHeight / 2;
        }
        std::vector<std::pair<int, int>> asked;
    };
    CRenderTarget* half = Chain().CreateOffscreenBufferTarget(L"half", Desc(8, 6));
    // The test holds its own reference, so the record can be read whatever the target does with
    // the callback.
    CRefPtr<CHalving> callback = new CHalving();
    half->SetResizeCallback(callback.get());
    Pass(L"a")->SetRenderTarget(half);

    // The unknown size -1 x -1 is the size a new callback has last seen: nothing changes.
    Chain().PreparePasses(true);
    EXPECT_TRUE(callback->asked.empty());
    EXPECT_EQ(half->GetWidth(), 8u);
    EXPECT_EQ(half->GetHeight(), 6u);
    EXPECT_TRUE(half->IsValid());

    // Passes hear of the new size at once, but the target is resized only by the next layout,
    // which gives 40 / 2 = 20 by 20 / 2 = 10.
    Chain().SetOutputSize(40, 20);
    EXPECT_EQ(m_passLog.Count("UpdateVerticesOffset(a,40,20)"), 1);
    Chain().PreparePasses(true);
    EXPECT_EQ(half->GetWidth(), 20u);
    EXPECT_EQ(half->GetHeight(), 10u);

    // Every layout hands the callback the output size, the unknown one too.
    Chain().SetOutputSize(-1, -1);
    Chain().PreparePasses(true);
    // Exactly two entries: the first layout asked nothing, the second asked with 40 x 20 and the
    // third with -1 x -1. The size that results from the last one is not checked.
    EXPECT_EQ(callback->asked, (std::vector<std::pair<int, int>>{{40, 20}, {-1, -1}}));
}

// ---- Drawing --------------------------------------------------------------------------------

TEST_F(PassChain, AChainWithoutPassesFinishesEveryCall)
{
    // Event code 1 reports a finished frame and carries the chain as its data. With no pass to
    // wait for, each call raises it, whether it starts a frame or continues one.
    CChainEvents events(Chain());
    Chain().PreparePasses(true);
    Chain().DrawPasses(true);
    Chain().DrawPasses(false);
    EXPECT_EQ(events.Codes(), (std::vector<unsigned int>{1, 1}));
    EXPECT_EQ(events.events[0].data, &Chain());
}

// One frame drawn call by call: what each DrawPasses call draws and whether it finishes.
struct DrawStep
{
    std::vector<std::string> draws;
    bool finished;
};

// Plays one frame through a series of calls. Both logs are emptied before each call, so a step
// compares only what its own call did. An unfinished call must raise no event at all, a finished
// one exactly the frame-finished event.
void ExpectFrame(CCallLog& log, CRenderPassChain& chain, const std::vector<DrawStep>& steps)
{
    CChainEvents events(chain);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        log.Clear();
        events.events.clear();
        // Only the first call starts the frame; the later ones continue it. The passes receive
        // this as the number in "Draw(a,1)" or "Draw(a,0)".
        chain.DrawPasses(i == 0);
        EXPECT_EQ(log.Calls(), steps[i].draws) << "call " << i;
        EXPECT_EQ(events.Codes(), steps[i].finished ? std::vector<unsigned int>{1} : std::vector<unsigned int>{})
            << "call " << i;
    }
}

TEST_F(PassChain, AFirstSweepPassOutOfTimeHoldsTheFrameButNotTheOtherPasses)
{
    // The script lists what successive draws answer; once it is used up, a draw answers that it is
    // done. So a is unfinished twice and done at the third call.
    Pass(L"a")->Script({false, false});
    Pass(L"b");
    Pass(L"in", CRenderPass::RPG_FIRST, c_input);
    Pass(L"q", CRenderPass::RPG_SECOND, c_secondSweep);
    Chain().PreparePasses(true);

    // b is done at once but is still drawn again with a on each call. q has to wait for the whole
    // first sweep, so it first draws in the third call, and gets 1 there because its own sweep
    // begins with that call.
    ExpectFrame(m_passLog, Chain(),
                {{{"Draw(a,1)", "Draw(b,1)"}, false},
                 {{"Draw(a,0)", "Draw(b,0)"}, false},
                 {{"Draw(a,0)", "Draw(b,0)", "Draw(q,1)"}, true}});
}

TEST_F(PassChain, ASecondSweepPassGoesOnWithFalseAndItsFollowersWaitForIt)
{
    Pass(L"a");
    // The first sweep finishes in each call here, so q is reached each time and it is q that holds
    // the frame open for two calls.
    Pass(L"q", CRenderPass::RPG_FIRST, c_secondSweep)->Script({false, false, true});
    Pass(L"r", CRenderPass::RPG_FIRST, c_redraw);
    Pass(L"q2", CRenderPass::RPG_SECOND, c_secondSweep);
    Chain().PreparePasses(true);

    // The second sweep begins in the first call, so what it draws later gets 0. That includes q2,
    // although the third call is the first to draw it: the flag tells whether the sweep starts,
    // not whether the pass is new. r is drawn a second time only once q is done.
    ExpectFrame(m_passLog, Chain(),
                {{{"Draw(a,1)", "Draw(r,1)", "Draw(q,1)"}, false},
                 {{"Draw(a,0)", "Draw(r,0)", "Draw(q,0)"}, false},
                 {{"Draw(a,0)", "Draw(r,0)", "Draw(q,0)", "Draw(r,0)", "Draw(q2,0)"}, true}});

    // The next frame starts its second sweep afresh.
    Chain().PreparePasses(true);
    ExpectFrame(m_passLog, Chain(), {{{"Draw(a,1)", "Draw(r,1)", "Draw(q,1)", "Draw(r,1)", "Draw(q2,1)"}, true}});
}

TEST_F(PassChain, RedrawPassesAfterASecondSweepPassThatDrewAreDrawnAgain)
{
    // Has the same flag as r1 but lies before q, so what q draws cannot concern it and it is drawn
    // once.
    Pass(L"r0", CRenderPass::RPG_FIRST, c_redraw);
    Pass(L"q", CRenderPass::RPG_FIRST, c_secondSweep);
    Pass(L"a");
    Pass(L"r1", CRenderPass::RPG_FIRST, c_redraw);
    Chain().PreparePasses(true);

    // a was created after q, yet it is drawn before it, because the sweep counts before the layout
    // order. Being ordinary, it is not repeated after q; only r1 is.
    ExpectFrame(m_passLog, Chain(), {{{"Draw(r0,1)", "Draw(a,1)", "Draw(r1,1)", "Draw(q,1)", "Draw(r1,1)"}, true}});
}

TEST_F(PassChain, TheLastOutputIsCopiedIntoAnInputPassAfterASecondSweepPass)
{
    // The targets differ in size so that source and destination can be told apart in the logged
    // copy. Wired from the back, overlay draws into out, post into t2 and scene into t1.
    CTestPassChain& chain = Chain();
    chain.SetOutputTarget(chain.CreateOffscreenBufferTarget(L"out", Desc(64, 32)));
    CRenderTarget* t1 = chain.CreateOffscreenBufferTarget(L"t1", Desc(64, 32));
    CRenderTarget* t2 = chain.CreateOffscreenBufferTarget(L"t2", Desc(32, 16));
    CScriptedPass* scene = Pass(L"scene", CRenderPass::RPG_FIRST, c_ordinary, true);
    Pass(L"i1", CRenderPass::RPG_FIRST, c_input)->SetRenderTarget(t1);
    Pass(L"post", CRenderPass::RPG_SECOND, c_secondSweep, true);
    Pass(L"i2", CRenderPass::RPG_SECOND, c_input)->SetRenderTarget(t2);
    Pass(L"overlay", CRenderPass::RPG_THIRD, c_ordinary, true);
    chain.PreparePasses(true);
    ASSERT_EQ(scene->GetRenderTarget(), t1);

    Log().Clear();
    chain.DrawPasses(true);
    std::vector<std::string> copy;
    // Keeps the calls that begin or end the use of a target and the copy itself; state changes
    // between them are left out because their number does not matter here.
    for (const std::string& call : Log().Calls())
        if (call.find("Target(") != std::string::npos || call.rfind("Blit", 0) == 0)
            copy.push_back(call);
    // One copy, from scene's t1 into i2's t2; i1 gets none, as no second-sweep pass comes before
    // it. The last four numbers are the source size, 64 x 32, and the destination size, 32 x 16.
    // Reading and drawing are both begun before the copy and ended after it, in reverse order.
    EXPECT_EQ(
        copy,
        (std::vector<std::string>{"BeginReadFromTarget(t1,0)", "BeginDrawToTarget(t2,0)",
                                  "BlitFrameBuffer(7,0,64,32,32,16)", "EndDrawToTarget(t2)", "EndReadFromTarget(t1)"}));

    // Nothing to copy from while the output pass before draws nothing.
    scene->SetActiveRender(false);
    Log().Clear();
    chain.DrawPasses(true);
    EXPECT_EQ(Log().Count("BlitFrameBuffer"), 0);
}

TEST_F(PassChain, InputAndSecondSweepPassesAreNotDrawnInTheFirstSweep)
{
    Pass(L"in", CRenderPass::RPG_FIRST, c_input);
    Pass(L"q", CRenderPass::RPG_FIRST, c_secondSweep)->Script({false});
    Chain().PreparePasses(true);
    // There is nothing to draw in the first sweep, so the second begins in the same call with 1.
    // The input pass appears in neither call.
    ExpectFrame(m_passLog, Chain(), {{{"Draw(q,1)"}, false}, {{"Draw(q,0)"}, true}});
}

TEST_F(PassChain, OnlyThePostOverlayPassRendersUntilAllRenderAgain)
{
    CScriptedPass* scene = Pass(L"kbe_main_pass");
    CScriptedPass* overlay = Pass(L"kbe_post_overlay_pass", CRenderPass::RPG_THIRD);
    // Lies outside the four groups, so a switch that went group by group would pass it over. Both
    // calls below must reach it.
    CScriptedPass* lost = Pass(L"lost", Group(9));

    Chain().SetOnlyRenderOverlays();
    EXPECT_FALSE(scene->GetActiveRender());
    EXPECT_TRUE(overlay->GetActiveRender());
    EXPECT_FALSE(lost->GetActiveRender());

    Chain().RenderAllPasses();
    EXPECT_TRUE(scene->GetActiveRender());
    EXPECT_TRUE(lost->GetActiveRender());
}

// ---- Names ----------------------------------------------------------------------------------

TEST_F(PassChain, ADuplicateNameThrowsAndCreatesNothing)
{
    CTestPassChain& chain = Chain();
    Pass(L"pass");
    chain.CreateRenderWindow(L"window");
    // Passes and targets each have names of their own, but within the targets the kind does not
    // matter: a texture or a multiple target cannot take a window's name either.
    const std::vector<std::pair<const char*, std::function<void()>>> creators = {
        {"scene pass", [&] { chain.CreateRenderScenePass(L"pass", CRenderPass::RPG_FIRST); }},
        {"input pass", [&] { chain.CreateInputPass(L"pass", CRenderPass::RPG_SECOND); }},
        {"window", [&] { chain.CreateRenderWindow(L"window"); }},
        {"texture", [&] { chain.CreateRenderTexture(L"window", Desc(8, 8), TEX_TYPE_2D, FBT_COLOUR, false); }},
        {"multiple", [&] { chain.CreateMultiRenderTarget(L"window", Desc(8, 8), true); }},
    };
    // The number of backend calls so far. It must be the same afterwards, so the name has to be
    // checked before anything is asked of the device.
    const std::size_t calls = Log().Calls().size();
    for (const auto& [what, create] : creators) {
        // Caught by hand instead of with a macro because the message is compared too, and so a
        // failure can say which creator it was.
        try {
            create();
            ADD_FAILURE() << what << " did not throw";
        } catch (const CErrorException& error) {
            EXPECT_EQ(error.GetErrorMessage(), L"已经存在同名的对象") << what;
        }
    }
    EXPECT_EQ(Log().Calls().size(), calls);
    // The refused input pass was meant for the second group. An empty group shows that it was not
    // added there before the name was found taken.
    EXPECT_EQ(chain.GetRenderPassGroupVector()[1]->GetRenderPassCount(), 0);
    // The first pass is still the one under the name: an input pass in its place would carry the
    // input flag.
    EXPECT_EQ(chain.GetRenderPass(L"pass")->GetFlag(), c_ordinary);
}

TEST_F(PassChain, AnOffscreenTargetOfAnExistingNameIsAnsweredNotCreated)
{
    CTestPassChain& chain = Chain();
    COffscreenBufferTarget* buffer = chain.CreateOffscreenBufferTarget(L"buffer", Desc(8, 8));
    chain.CreateRenderWindow(L"window");
    Log().Clear();

    // Unlike the other creators, this one does not throw for a name in use. It hands back the
    // existing buffer, and the new description does not lead to a new one.
    EXPECT_EQ(chain.CreateOffscreenBufferTarget(L"buffer", Desc(16, 16)), buffer);
    // The name belongs to a window, which cannot be handed out as an offscreen buffer, so the
    // answer is null and the window stays as it is.
    EXPECT_EQ(chain.CreateOffscreenBufferTarget(L"window", Desc(16, 16)), nullptr);
    EXPECT_EQ(Log().Count("Create"), 0);
    EXPECT_EQ(chain.GetRenderTarget(L"window")->GetType(), CRenderTarget::TARGET_WINDOW);
}

TEST_F(PassChain, PassesAndTargetsAreFoundByName)
{
    CTestPassChain& chain = Chain();
    CRenderScenePass* scene = chain.CreateRenderScenePass(L"kbe_main_pass", CRenderPass::RPG_FIRST);
    CRenderPass* input = chain.CreateInputPass(L"in", CRenderPass::RPG_THIRD);
    CWindowTarget* window = chain.CreateRenderWindow(L"window");

    EXPECT_EQ(chain.GetRenderPass(L"kbe_main_pass"), scene);
    EXPECT_TRUE(chain.HasRenderPass(L"in"));
    EXPECT_FALSE(chain.HasRenderPass(L"none"));
    EXPECT_EQ(chain.GetRenderPass(L"none"), nullptr);
    EXPECT_EQ(input->GetFlag(), c_input);
    EXPECT_EQ(scene->GetGraphicsDevice(), &Device());
    EXPECT_EQ(scene->GetClearBuffers(), 7u);
    // Groups are stored by their number, so the third group is at index 2.
    EXPECT_EQ(chain.GetRenderPassGroupVector()[2]->operator[](0), input);
    EXPECT_EQ(chain.GetRenderTarget(L"window"), window);
    EXPECT_EQ(window->GetName(), L"window");
    EXPECT_EQ(chain.GetRenderTarget(L"none"), nullptr);

    input->SetRenderTarget(L"window");
    EXPECT_EQ(input->GetRenderTarget(), window);
    // An unknown name clears the target rather than leaving the old one in place. The chain's
    // output target follows the same rule below.
    input->SetRenderTarget(L"none");
    EXPECT_EQ(input->GetRenderTarget(), nullptr);
    chain.SetOutputTarget(L"window");
    EXPECT_EQ(chain.GetOutputTarget(), window);
    chain.SetOutputTarget(L"none");
    EXPECT_EQ(chain.GetOutputTarget(), nullptr);
}

TEST_F(PassChain, TextureNamesAreUniquePerChain)
{
    CTestPassChain& first = Chain();
    CTestPassChain second(&Device());
    // Lets the logged arguments of the two chains differ, which shows that each texture is created
    // with its own chain's setting.
    second.SetFBORenderTextureEnable(false);
    first.CreateRenderTexture(L"tex", Desc(8, 8), TEX_TYPE_2D, FBT_DEPTH, true);
    second.CreateRenderTexture(L"tex", Desc(8, 8), TEX_TYPE_2D, FBT_COLOUR, false);
    first.CreateMultiRenderTarget(L"mrt", Desc(8, 8), true);
    first.CreateMultiRenderTarget(L"plain", Desc(8, 8), false);

    const std::vector<std::string> textures = Log().Matching("CreateTextureTargetImpl");
    ASSERT_EQ(textures.size(), 2u);
    // Cuts the logged call at its first comma, which leaves the call and the texture name. The
    // rest is compared separately, since the generated end of the name is not known in advance.
    const std::string firstName = textures[0].substr(0, textures[0].find(','));
    const std::string secondName = textures[1].substr(0, textures[1].find(','));
    EXPECT_EQ(firstName.rfind("CreateTextureTargetImpl(tex", 0), 0u) << firstName;
    // Both chains asked for "tex" on one device, so the names given to the backend have to differ.
    // The target itself still goes by the plain name within its chain.
    EXPECT_NE(firstName, secondName);
    EXPECT_EQ(textures[0].substr(firstName.size()), ",1,1,2,1)");
    EXPECT_EQ(textures[1].substr(secondName.size()), ",0,1,1,0)");
    EXPECT_EQ(first.GetRenderTarget(L"tex")->GetName(), L"tex");

    const std::vector<std::string> multi = Log().Matching("CreateMultiTargetImpl");
    ASSERT_EQ(multi.size(), 2u);
    // Takes the name between the bracket and the first comma. The prefix has 22 characters, so a
    // comma at position 26 gives a name of 26 - 22 = 4 characters.
    const std::string key = multi[0].substr(std::string("CreateMultiTargetImpl(").size(),
                                            multi[0].find(',') - std::string("CreateMultiTargetImpl(").size());
    EXPECT_EQ(key.rfind("mrt", 0), 0u);
    // The depth texture's name is built from the unique name, so it is unique too. Without depth,
    // as for "plain", the second name is empty.
    EXPECT_EQ(multi[0], "CreateMultiTargetImpl(" + key + "," + key + "_depth)");
    EXPECT_EQ(multi[1].substr(multi[1].find(',')), ",)");
}

TEST_F(PassChain, ATargetTheBackendDoesNotMakeIsNotKept)
{
    Targets().refuse = true;
    EXPECT_EQ(Chain().CreateRenderWindow(L"window"), nullptr);
    EXPECT_EQ(Chain().CreateOffscreenBufferTarget(L"buffer", Desc(8, 8)), nullptr);
    EXPECT_FALSE(Chain().HasRenderTarget(L"window"));
    EXPECT_FALSE(Chain().HasRenderTarget(L"buffer"));
    Targets().refuse = false;
    // A name that had been kept for the refused window would make this call throw as a duplicate.
    EXPECT_NE(Chain().CreateRenderWindow(L"window"), nullptr);
}

// ---- Destroying -------------------------------------------------------------------------------

TEST_F(PassChain, ADestroyedPassLeavesItsGroupAndTheFrame)
{
    Pass(L"a");
    Pass(L"b");
    Pass(L"c");
    Chain().PreparePasses(true);

    // The pass is deleted at once, not at the next layout. The unknown name in the next call is
    // ignored, so the log holds a single entry.
    Chain().DestroyRenderPass(L"b");
    Chain().DestroyRenderPass(L"none");
    EXPECT_EQ(m_passLog.Calls(), (std::vector<std::string>{"~Pass(b)"}));
    EXPECT_FALSE(Chain().HasRenderPass(L"b"));
    EXPECT_EQ(Chain().GetRenderPassGroupVector()[0]->GetRenderPassCount(), 2);

    m_passLog.Clear();
    // No layout in between: the list of active passes must have dropped b already, or this would
    // draw a deleted pass.
    Chain().DrawPasses(true);
    EXPECT_EQ(m_passLog.Calls(), (std::vector<std::string>{"Draw(a,1)", "Draw(c,1)"}));
}

TEST_F(PassChain, DestroyingAllPassesAlsoDeletesThoseInNoGroup)
{
    Pass(L"a");
    // The group number -1 matches none of the four groups, so only the chain's table of names
    // leads to this pass.
    Pass(L"lost", Group(-1));
    Chain().PreparePasses(true);

    Chain().DestroyAllRenderPass();

    EXPECT_EQ(m_passLog.Count("~Pass"), 2);
    EXPECT_TRUE(Chain().GetActivePasses().empty());
    EXPECT_FALSE(Chain().HasRenderPass(L"lost"));
    // The frame must still run on the emptied list without a new layout.
    Chain().DrawPasses(true);
}

TEST_F(PassChain, ADestroyedTargetIsHeldByNoPassAndIsNoLongerTheOutput)
{
    CTestPassChain& chain = Chain();
    CRenderTarget* out = chain.CreateOffscreenBufferTarget(L"out", Desc(8, 8));
    chain.SetOutputTarget(out);
    // Gets the target from the layout, as an output pass, while b is given it by hand. Destroying
    // the target has to clear both, and the chain's own output as well.
    CScriptedPass* a = Pass(L"a", CRenderPass::RPG_FIRST, c_ordinary, true);
    CScriptedPass* b = Pass(L"b");
    b->SetRenderTarget(out);
    chain.PreparePasses(true);
    Log().Clear();

    chain.DestroyRenderTarget(L"out");
    chain.DestroyRenderTarget(L"none");

    EXPECT_EQ(Log().Calls(), (std::vector<std::string>{"~RenderTarget(out)"}));
    EXPECT_EQ(a->GetRenderTarget(), nullptr);
    EXPECT_EQ(b->GetRenderTarget(), nullptr);
    EXPECT_EQ(chain.GetOutputTarget(), nullptr);
    EXPECT_FALSE(chain.HasRenderTarget(L"out"));
    // With the output gone, laying out and drawing still have to run through, leaving the output
    // pass without a target.
    chain.PreparePasses(true);
    chain.DrawPasses(true);
}

TEST_F(PassChain, InactiveTargetsAreThoseNoPassHolds)
{
    CTestPassChain& chain = Chain();
    CRenderTarget* held = chain.CreateOffscreenBufferTarget(L"held", Desc(8, 8));
    CRenderTarget* disabledHolds = chain.CreateOffscreenBufferTarget(L"disabled", Desc(8, 8));
    CRenderTarget* out = chain.CreateOffscreenBufferTarget(L"out", Desc(8, 8));
    chain.CreateOffscreenBufferTarget(L"free", Desc(8, 8));
    Pass(L"a")->SetRenderTarget(held);
    CScriptedPass* off = Pass(L"off");
    off->SetRenderTarget(disabledHolds);
    // Being disabled does not release the target: the pass may be enabled again and still points
    // at it.
    off->SetRenderPassEnabled(false);
    chain.SetOutputTarget(out);
    Log().Clear();

    chain.DestroyAllInactiveTargets();

    // Being the chain's output does not protect a target. No pass holds "out", so it goes too, and
    // the chain forgets it as its output.
    EXPECT_EQ(Log().Calls(), (std::vector<std::string>{"~RenderTarget(free)", "~RenderTarget(out)"}));
    EXPECT_TRUE(chain.HasRenderTarget(L"held"));
    EXPECT_TRUE(chain.HasRenderTarget(L"disabled"));
    EXPECT_EQ(chain.GetOutputTarget(), nullptr);
}

TEST_F(PassChain, TheChainGoesInItsOrder)
{
    // Outlives the chain in the block below, whose destructor is what fills it.
    CCallLog log;
    {
        CTestPassChain chain(&Device());
        chain.SetLightingScheme(new CRecordingLightingScheme(log));
        chain.Scripted(L"a", CRenderPass::RPG_FIRST, log);
        chain.CreateOffscreenBufferTarget(L"t", Desc(8, 8));
        // Both logs are emptied as the last step of the block, so what they hold afterwards comes
        // from the destructor alone.
        Log().Clear();
        log.Clear();
    }
    // The scheme goes before the passes. The target is written to the device's log instead, so its
    // place relative to these two is not checked.
    EXPECT_EQ(log.Calls(), (std::vector<std::string>{"~Scheme", "~Pass(a)"}));
    EXPECT_EQ(Log().Calls(), (std::vector<std::string>{"~RenderTarget(t)"}));
}

// ---- Events -----------------------------------------------------------------------------------

TEST_F(PassChain, CameraAndSceneEventsBecomeChainEvents)
{
    CTestPassChain& chain = Chain();
    CRefPtr<CCamera> camera = new CCamera();
    CRefPtr<CScene> scene = new CScene();
    MainPass(camera.get(), scene.get());
    // Only its address matters: an animation step passes on the data it was raised with, where the
    // other events carry the chain.
    int step = 0;

    struct Case
    {
        const char* what;
        std::function<void()> raise;
        std::vector<unsigned int> codes;
        void* data;
    };
    // The codes seen here are 0 for a needed redraw, 1 for a finished frame, 2 for an animation
    // step, 3 for a temporary change and 4 for a cursor change. The default scene reaches the
    // chain although no pass shows it. A shadow switch and an event number the chain does not know
    // raise nothing.
    const std::vector<Case> cases = {
        {"a camera change", [&] { camera->SetFieldOfView(0.5f); }, {0}, &chain},
        {"a dirty camera", [&] { camera->SetDirty(); }, {0}, &chain},
        {"a camera animation step", [&] { camera->Notify(CCamera::CE_ANIMATION_STEP, &step); }, {2}, &step},
        {"a dirty scene", [&] { scene->Notify(SE_DIRTY); }, {0}, &chain},
        {"a temporary change", [&] { scene->Notify(SE_TEMP_DIRTY); }, {3}, &chain},
        {"a cursor change", [&] { scene->Notify(SE_CURSOR_DIRTY); }, {4}, &chain},
        {"a default scene change", [&] { chain.GetDefaultScene()->Notify(SE_DIRTY); }, {0}, &chain},
        {"a shadow switch", [&] { scene->Notify(SE_SHADOW_SWITCHED, nullptr); }, {}, nullptr},
        {"another scene event", [&] { scene->Notify(7); }, {}, nullptr},
        {"a redraw request", [&] { chain.NotifyRequestRedraw(); }, {0}, &chain},
        {"a finished frame", [&] { chain.NotifyFrameFinished(); }, {1}, &chain},
        {"a temporary change of the host", [&] { chain.NotifyTempDirty(); }, {3}, &chain},
        {"a cursor change of the host", [&] { chain.NotityCursorDirty(); }, {4}, &chain},
    };
    for (const Case& c : cases) {
        // A new recorder for each case, so that no event is carried over to the next.
        CChainEvents events(chain);
        c.raise();
        EXPECT_EQ(events.Codes(), c.codes) << c.what;
        if (!events.events.empty()) {
            EXPECT_EQ(events.events[0].data, c.data) << c.what;
        }
    }
}

TEST_F(PassChain, CamerasAndScenesAPassLetGoNoLongerReachTheChain)
{
    CTestPassChain& chain = Chain();
    CRefPtr<CCamera> oldCamera = new CCamera();
    CRefPtr<CScene> oldScene = new CScene();
    CRenderScenePass* pass = MainPass(oldCamera.get(), oldScene.get());
    // The test keeps references to the old camera and scene, so they live on and could still
    // notify the chain if they were not let go.
    pass->SetCamera(new CCamera());
    pass->SetScene(new CScene());

    CChainEvents events(chain);
    oldCamera->SetFieldOfView(0.5f);
    oldScene->Notify(SE_DIRTY);
    EXPECT_TRUE(events.events.empty());
    EXPECT_EQ(oldCamera->GetObserverCount(), 0u);
    EXPECT_EQ(oldScene->GetObserverCount(), 0u);

    // Shows that the silence above comes from letting go of the old camera: the new one is heard.
    pass->GetCamera()->SetFieldOfView(0.5f);
    EXPECT_EQ(events.Codes(), (std::vector<unsigned int>{0}));
}

TEST_F(PassChain, AScenePassesShareStaysWatchedUntilTheLastLetsGo)
{
    CTestPassChain& chain = Chain();
    CRenderScenePass* first = chain.CreateRenderScenePass(L"first", CRenderPass::RPG_FIRST);
    CRenderScenePass* second = chain.CreateRenderScenePass(L"second", CRenderPass::RPG_FIRST);
    CRefPtr<CScene> shared = new CScene();
    first->SetScene(shared.get());
    second->SetScene(shared.get());
    // Two passes but one observer: the chain's scene observer attaches once and counts the uses,
    // so a change in the scene is not reported twice.
    EXPECT_EQ(shared->GetObserverCount(), 1u);

    // One use is left, so the observer has to stay attached. Destroying the second pass ends the
    // last use, without any call to SetScene.
    first->SetScene(chain.GetDefaultScene());
    EXPECT_TRUE(shared->Exist(chain.GetSceneObserver()));
    chain.DestroyRenderPass(L"second");
    EXPECT_FALSE(shared->Exist(chain.GetSceneObserver()));
    EXPECT_TRUE(chain.GetDefaultScene()->Exist(chain.GetSceneObserver()));
}

TEST_F(PassChain, CamerasAndScenesThatOutliveTheChainReachNothing)
{
    // Held outside the block, so these three are still alive when the chain is gone.
    CRefPtr<CCamera> camera = new CCamera();
    CRefPtr<CScene> scene = new CScene();
    CRefPtr<CScene> defaultScene = new CScene();
    {
        CTestPassChain chain(&Device());
        chain.SetDefaultScene(defaultScene.get());
        CRenderScenePass* pass = chain.CreateRenderScenePass(L"kbe_main_pass", CRenderPass::RPG_FIRST);
        pass->SetCamera(camera.get());
        pass->SetScene(scene.get());
        chain.CreateRenderScenePass(L"other", CRenderPass::RPG_SECOND)->SetCamera(camera.get());
        // Two passes share the camera, yet it is observed once; the chain's end must undo that
        // single attachment.
        ASSERT_EQ(camera->GetObserverCount(), 1u);
    }
    EXPECT_EQ(camera->GetObserverCount(), 0u);
    EXPECT_EQ(scene->GetObserverCount(), 0u);
    EXPECT_EQ(defaultScene->GetObserverCount(), 0u);
    // An observer left behind would now be called after its destruction. Raising the events shows
    // that none is.
    camera->SetFieldOfView(0.5f);
    scene->Notify(SE_DIRTY);
}

TEST_F(PassChain, ScenesDyingWithTheChainNotifyNothingOnTheirWay)
{
    CTestPassChain chain(&Device());
    CRenderScenePass* pass = chain.CreateRenderScenePass(L"kbe_main_pass", CRenderPass::RPG_FIRST);
    // A plain pointer: the test holds no reference, so the scene dies during the chain's
    // destruction and not after it.
    CScene* scene = new CScene();
    pass->SetScene(scene);
    // A shadow-casting light tells its scene when it goes: after the chain's shadow manager.
    scene->CreateLight(L"sun")->SetShadowType(1);
    // What the test is about happens after this line, when the chain is destroyed at the end of
    // the scope; it passes if that runs through.
    EXPECT_EQ(scene->GetRefCount(), 2);
}

// ---- Lighting schemes and default scenes ----------------------------------------------------------

TEST_F(PassChain, ALightingSchemeIsSetUpOnTheScenesOfItsPassesAndDeletedWhenReplaced)
{
    CTestPassChain& chain = Chain();
    CCallLog schemes;
    CRenderScenePass* scenePass = chain.CreateRenderScenePass(L"kbe_main_pass", CRenderPass::RPG_FIRST);
    Pass(L"plain", CRenderPass::RPG_SECOND);
    // The log writes a scene as the text of its address, so the expected entries are built the
    // same way.
    const std::string defaultScene = ArgText(static_cast<const void*>(chain.GetDefaultScene()));

    auto* first = new CRecordingLightingScheme(schemes);
    chain.SetLightingScheme(first);
    // A new scene pass shows the default scene, so that is where the scheme is set up. The pass
    // without a scene is only told of the scheme.
    EXPECT_EQ(schemes.Calls(), (std::vector<std::string>{"Setup(" + defaultScene + ")"}));
    EXPECT_EQ(m_passLog.Calls(), (std::vector<std::string>{"SetLightingScheme(plain)"}));
    EXPECT_EQ(chain.GetLightingScheme(), first);

    schemes.Clear();
    // Setting the current scheme again must do nothing. Handled as a replacement, it would delete
    // the very object it is about to use.
    chain.SetLightingScheme(first);
    EXPECT_TRUE(schemes.Calls().empty());

    CRefPtr<CScene> scene = new CScene();
    // A scene that comes in later is set up with the current scheme as well, without the scheme
    // being set again.
    scenePass->SetScene(scene.get());
    EXPECT_EQ(schemes.Calls(),
              (std::vector<std::string>{"Setup(" + ArgText(static_cast<const void*>(scene.get())) + ")"}));

    schemes.Clear();
    chain.SetLightingScheme(new CRecordingLightingScheme(schemes));
    // The old scheme goes before the new one is set up, so the two do not act on the scene at the
    // same time.
    EXPECT_EQ(schemes.Calls(),
              (std::vector<std::string>{"~Scheme", "Setup(" + ArgText(static_cast<const void*>(scene.get())) + ")"}));

    schemes.Clear();
    chain.SetLightingScheme(nullptr);
    EXPECT_EQ(schemes.Calls(), (std::vector<std::string>{"~Scheme"}));
    EXPECT_EQ(chain.GetLightingScheme(), nullptr);
}

TEST_F(PassChain, PassesThatUseTheDefaultSceneFollowIt)
{
    CTestPassChain& chain = Chain();
    CScene* first = chain.GetDefaultScene();
    // Asked again, the chain answers the same scene instead of making another.
    EXPECT_EQ(chain.GetDefaultScene(), first);
    EXPECT_TRUE(first->Exist(chain.GetSceneObserver()));
    CRenderScenePass* following = chain.CreateRenderScenePass(L"following", CRenderPass::RPG_FIRST);
    CRenderScenePass* own = chain.CreateRenderScenePass(L"own", CRenderPass::RPG_FIRST);
    CRefPtr<CScene> ownScene = new CScene();
    own->SetScene(ownScene.get());
    following->SetUseDefaultScene(true);
    EXPECT_EQ(following->GetScene(), first);

    CRefPtr<CScene> second = new CScene();
    chain.SetDefaultScene(second.get());

    EXPECT_EQ(following->GetScene(), second.get());
    EXPECT_EQ(own->GetScene(), ownScene.get());
    EXPECT_TRUE(second->Exist(chain.GetSceneObserver()));
    // The scene is counted twice, once as the chain's default and once for the pass that follows
    // it.
    EXPECT_EQ(chain.GetSceneObserver()->GetWatchCount(second.get()), 2);

    // Only one of the two uses ends, so the scene is still watched. The pass with a scene of its
    // own is not touched.
    chain.SetDefaultScene(nullptr);
    EXPECT_EQ(chain.GetSceneObserver()->GetWatchCount(second.get()), 1);
    EXPECT_EQ(own->GetScene(), ownScene.get());
}

// ---- Settings ---------------------------------------------------------------------------------------

TEST_F(PassChain, MultisamplingFollowsOnTheTargetsOfEnabledInputPasses)
{
    CTestPassChain& chain = Chain();
    CRenderTarget* enabled = chain.CreateOffscreenBufferTarget(L"enabled", Desc(8, 8));
    CRenderTarget* disabled = chain.CreateOffscreenBufferTarget(L"disabled", Desc(8, 8));
    CRenderTarget* ordinary = chain.CreateOffscreenBufferTarget(L"ordinary", Desc(8, 8));
    // All three start switched on, so a target that the chain switches off can be told from those
    // it leaves alone.
    for (CRenderTarget* target : {enabled, disabled, ordinary})
        target->SetIsEnableMultiSamples(true);
    chain.CreateInputPass(L"in", CRenderPass::RPG_FIRST)->SetRenderTarget(enabled);
    CRenderPass* off = chain.CreateInputPass(L"off", CRenderPass::RPG_FIRST);
    off->SetRenderTarget(disabled);
    off->SetRenderPassEnabled(false);
    Pass(L"a")->SetRenderTarget(ordinary);
    // An input pass without a target: the switch has to pass over it.
    chain.CreateInputPass(L"none", CRenderPass::RPG_FIRST);

    chain.SetMultiSamplesEnable(true);
    // The chain's setting is already on, so setting it on again is no change and must not
    // overwrite what was set on the target by hand.
    enabled->SetIsEnableMultiSamples(false);
    chain.SetMultiSamplesEnable(true);
    EXPECT_FALSE(enabled->GetIsEnableMultiSamples());

    // A real change reaches targets held by enabled input passes. The disabled input pass and the
    // ordinary pass keep theirs switched on.
    chain.SetMultiSamplesEnable(false);
    EXPECT_FALSE(chain.GetMultiSamplesEnable());
    EXPECT_FALSE(enabled->GetIsEnableMultiSamples());
    EXPECT_TRUE(disabled->GetIsEnableMultiSamples());
    EXPECT_TRUE(ordinary->GetIsEnableMultiSamples());
    chain.SetMultiSamplesEnable(true);
    // The target was off before, so this is where the chain's setting is seen to arrive.
    EXPECT_TRUE(enabled->GetIsEnableMultiSamples());
}

TEST_F(PassChain, DirtyReachesEveryPassCleanOnlyTheChain)
{
    CScriptedPass* a = Pass(L"a");
    CScriptedPass* b = Pass(L"b", CRenderPass::RPG_FOURTH);
    // The passes and the chain are cleaned one by one, since cleaning the chain leaves the passes
    // as they are.
    a->ClearDirty();
    b->ClearDirty();
    Chain().ClearDirty();
    EXPECT_FALSE(Chain().IsDirty());

    Chain().SetDirty();
    EXPECT_TRUE(Chain().IsDirty());
    EXPECT_TRUE(a->IsDirty());
    EXPECT_TRUE(b->IsDirty());
    Chain().ClearDirty();
    // Each pass keeps its own mark until it is cleared itself; a clean chain does not mean clean
    // passes.
    EXPECT_TRUE(a->IsDirty());
}

TEST_F(PassChain, StartValuesAndManagers)
{
    CTestPassChain& chain = Chain();
    EXPECT_EQ(chain.GetMinFramePerSecond(), 0u);
    EXPECT_EQ(chain.GetMinRenderVertexCount(), 0u);
    // Stands for an output size not known yet, until a layout reads it from the output target or
    // the host sets it.
    EXPECT_EQ(chain.GetOutputWidth(), -1);
    EXPECT_EQ(chain.GetGroupedRenderingfirstDrawNum(), 10000);
    EXPECT_TRUE(chain.GetMultiSamplesEnable());
    EXPECT_TRUE(chain.GetFBORenderTextureEnable());
    ASSERT_EQ(chain.GetRenderPassGroupVector().size(), 4u);
    // A group's index equals its number, which other tests rely on when they look into a group
    // directly.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(chain.GetRenderPassGroupVector()[std::size_t(i)]->GetGroupName(), Group(i));
    EXPECT_EQ(chain.GetShadowTechManager()->GetRenderPassChain(), &chain);

    CPostProcessManager* postProcess = chain.GetPostProcessTechManager();
    // Asking twice gives the same manager; the same holds for the buffer manager below.
    EXPECT_EQ(chain.GetPostProcessTechManager(), postProcess);
    EXPECT_EQ(postProcess->GetRenderPassChain(), &chain);
    CBufferManager* gBuffer = chain.GetGBufferManager();
    EXPECT_EQ(chain.GetGBufferManager(), gBuffer);

    chain.IncreaseTraversalNumber();
    EXPECT_EQ(chain.GetTraversalNumber(), 1u);
}

TEST(RenderPassGroup, FindsAndRemovesPasses)
{
    CRenderPassGroup group(CRenderPass::RPG_THIRD);
    // The passes are locals and have no device: the group only lists passes and does not delete
    // them.
    CRenderPass a(nullptr, L"a", CRenderPass::RPG_THIRD), b(nullptr, L"b", CRenderPass::RPG_THIRD);
    group.AddRenderPass(&a);
    group.AddRenderPass(&b);
    // The same pass may be listed twice. The list is now a, b, a; removing a takes out the first
    // entry only and leaves b, a.
    group.AddRenderPass(&a);
    group.RemoveRenderPass(&a);
    EXPECT_EQ(group.GetRenderPassCount(), 2);
    EXPECT_EQ(group[0], &b);
    EXPECT_EQ(group[1], &a);
    // An index past the end or below zero answers null instead of reaching outside the list.
    EXPECT_EQ(group[2], nullptr);
    EXPECT_EQ(group[-1], nullptr);
    group.RemoveAllRenderPass();
    EXPECT_EQ(group.GetRenderPassCount(), 0);
    // The pass is still usable after the group has dropped it.
    EXPECT_EQ(a.GetEffectScheme(), L"default");
    // The base pass draws nothing and answers that it is done, so it cannot hold a frame open.
    EXPECT_TRUE(a.Draw(true));
}

} // namespace
} // namespace kbe::test
