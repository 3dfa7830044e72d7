// The scene pass over the recording backend: what one Draw does in which order (listeners,
// clears, preparation, drawing), a draw split by the frame budget and continued, a scene in
// update, near and far fitted to the scene, the viewport's size, the pools, and wrong use.

#include "Support/TestCameras.h"
#include "Support/TestRenderPasses.h"
#include "Support/TestRenderQueue.h"
#include "Support/TestStateSets.h"

#include <Brannick/GCamera.h>
#include <Brannick/GCullVisitor.h>
#include <Brannick/GCameraHelper.h>
#include <Brannick/GGroupedRenderPool.h>
#include <Brannick/GOcttree.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderPoolRenderer.h>
#include <Brannick/GRenderQueue.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GScene.h>
#include <Brannick/GViewport.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CErrorException.h>

#include <gtest/gtest.h>

#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace kbe::test {
namespace {

/// Writes "pre:label" and "post:label" into a call log.
class CRecordingListener : public CRenderScenePass::CRenderPassListener
{
public:
    // The log is only referred to, so it has to live for as long as the listener is called.
    // Destroying a listener does not touch the log, which is why m_events may go before the chain
    // whose passes still hold listeners.
    CRecordingListener(CCallLog& log, std::string label) : m_log(log), m_label(std::move(label)) { }
    void PreRender(CRenderScenePass*) override { m_log.Add("pre:" + m_label); }
    void PostRender(CRenderScenePass*) override { m_log.Add("post:" + m_label); }

private:
    CCallLog& m_log;
    std::string m_label;
};

// Fixture with one camera and one scene pass that draws into a window of 40 by 20. The tests
// observe a draw through three records: Log() for the calls on the device, m_events for listeners
// where a test wants them apart from those calls, and m_drawn for the renderables drawn.
class ScenePass : public StateFixture
{
protected:
    ScenePass()
    {
        m_window = m_chain.CreateRenderWindow(L"win");
        // The tests rely on this size: 40 / 20 gives the aspect ratio of 2 and the viewport of
        // (0,0,40,20) that they check for.
        m_window->SetRange(40, 20);
        m_chain.SetOutputTarget(m_window);
        m_pass = m_chain.CreateRenderScenePass(L"kbe_main_pass", CRenderPass::RPG_FIRST);
        // No target is set on the pass itself. As the output pass it takes the chain's target, so
        // its viewport answers m_window.
        m_pass->SetAsOutputPass(true);
        m_pass->SetCamera(m_camera.get());
        m_chain.PreparePasses(true);
    }

    // The pass already has a scene once it is created; the fixture never sets one.
    CScene* Scene() { return m_pass->GetScene(); }
    /// The number the pass's last preparation handed down to its cull.
    std::uint32_t FrameNumber() const { return m_pass->GetCullVisitor()->GetFrameNumber(); }

    /// A node of one recording renderable of three vertices at the point.
    CQueueTestRenderable* AddNode(const std::string& label, const CVec3<float>& at)
    {
        // Every node writes to the same log, so m_drawn shows the order of drawing across all
        // nodes.
        return AddQueueTestNode(*Scene(), label, at, &m_drawn);
    }

    /// 120 nodes in front of the camera, each of whose draws takes one millisecond.
    void AddSlowNodes()
    {
        // The nodes form a grid of 12 columns and 10 rows in the plane y = 0, 50 units before the
        // camera. For example, 13 lands at (1, 0, 1) and 119 at (11, 0, 9). The number is also the
        // label.
        for (int i = 0; i < 120; ++i)
            AddNode(std::to_string(i), {float(i % 12), 0, float(i / 12)})->SetDrawMicroseconds(1000);
    }

    /// A budget that every check finds spent: the renderer then stops after each 50 entries.
    void SpendTheBudgetAtEveryCheck() { test::SpendTheBudgetAtEveryCheck(m_chain, Device()); }

    CTestClock m_clock;
    /// Outlives the chain, which deletes its lighting scheme.
    CCallLog m_schemeLog;
    CRenderPassChain m_chain{&Device()};
    CRefPtr<CCamera> m_camera =
        MakeCamera(CCamera::CT_PERSPECTIVE, {5, -50, 5}, {0, 1, 0}, {0, 0, 1}, 1, 1, 10000, std::numbers::pi / 3, 1);
    CWindowTarget* m_window = nullptr;
    CRenderScenePass* m_pass = nullptr;
    // Grows over all draws of a test unless the test clears it, so the sizes checked after a
    // second or third draw are running totals.
    CQueueTestRenderable::DrawLog m_drawn;
    // Kept apart from Log(), so that a test can compare the whole list of listener calls without
    // device calls in between.
    CCallLog m_events;
};

// ---- One draw -------------------------------------------------------------------------------

TEST_F(ScenePass, ADrawCullsTheSceneIntoItsQueueAndDrawsWhatTheCameraSees)
{
    // The camera stands at y = -50 and looks towards rising y. This node lies 50 units before it,
    // the next one 50 units behind it.
    AddNode("front", {0, 0, 0});
    AddNode("behind", {0, -100, 0});
    // Only a change of this number is checked, not by how much it grows. An unchanged number
    // elsewhere in these tests shows that a draw did not prepare.
    const std::uint32_t frame = FrameNumber();

    EXPECT_TRUE(m_pass->Draw(true));

    EXPECT_EQ(Labels(m_drawn), std::vector<std::string>{"front"});
    // The node behind the camera is missing from the pool itself, so it was sorted out while the
    // pool was filled and not first when drawing.
    EXPECT_EQ(m_pass->GetRenderPool()->GetRenderableCount(), 1);
    EXPECT_NE(FrameNumber(), frame) << "the preparation hands a new frame number down to its cull";
    EXPECT_TRUE(m_pass->GetBatchFinished());
}

TEST_F(ScenePass, ListenersFireAroundTheDrawTheSingleOneFirstThenTheListInOrder)
{
    // The listeners write into the device's own log here, which puts their calls and the clears
    // into one sequence.
    CCallLog& log = Log();
    m_pass->SetListener(new CRecordingListener(log, "single"));
    // Held by the test because the same listener is added twice and later passed to
    // RemoveListener.
    const CRefPtr<CRecordingListener> twice = new CRecordingListener(log, "twice");
    m_pass->AddListener(twice.get());
    m_pass->AddListener(new CRecordingListener(log, "other"));
    // A null listener is accepted and leaves no entry: the four calls expected below come from the
    // single listener and three list entries.
    m_pass->AddListener(nullptr);
    m_pass->AddListener(twice.get());
    m_pass->SetClearBufferPreRender(true);
    AddNode("node", {0, 0, 0});
    Log().Clear();

    m_pass->Draw(true);

    const std::vector<std::string> pre = {"pre:single", "pre:twice", "pre:other", "pre:twice"};
    const std::vector<std::string> post = {"post:single", "post:twice", "post:other", "post:twice"};
    const std::vector<std::string>& calls = log.Calls();
    // Four calls before and four after the draw make eight. With fewer, the iterators taken from
    // both ends below would run out of the list.
    ASSERT_GE(calls.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 4), pre);
    EXPECT_EQ(std::vector<std::string>(calls.end() - 4, calls.end()), post);
    EXPECT_EQ(log.Count("ClearFrameBuffer"), 2) << "the pre-render clear and the clear after preparing";
    EXPECT_EQ(m_drawn.size(), 1u);

    // The first of the two entries goes; an unknown listener changes nothing.
    m_pass->RemoveListener(twice.get());
    const CRefPtr<CRecordingListener> unknown = new CRecordingListener(log, "unknown");
    m_pass->RemoveListener(unknown.get());
    log.Clear();
    m_pass->Draw(true);
    // The list was twice, other, twice. Removing the first match leaves other, twice; removing the
    // last would have left twice, other. The single listener is not part of the list and stays.
    EXPECT_EQ(log.Matching("pre:"), (std::vector<std::string>{"pre:single", "pre:other", "pre:twice"}));
}

TEST_F(ScenePass, ASceneInUpdateMakesEveryDrawAnswerAtOnce)
{
    m_pass->AddListener(new CRecordingListener(m_events, "listener"));
    AddNode("node", {0, 0, 0});
    const std::uint32_t frame = FrameNumber();
    // Updates nest: two begins and one end leave one update open, so the scene still counts as
    // being in update for the draws below.
    Scene()->BeginUpdate();
    Scene()->BeginUpdate();
    Scene()->EndUpdate();
    Log().Clear();

    // True means that nothing is left to continue, so a caller looping until a draw is finished
    // does not hang on a scene in update.
    EXPECT_TRUE(m_pass->Draw(true));
    EXPECT_TRUE(m_pass->Draw(false));

    EXPECT_TRUE(Log().Calls().empty());
    EXPECT_TRUE(m_events.Calls().empty());
    EXPECT_TRUE(m_drawn.empty());
    // The draw returned before its preparation, so no new frame number reached the cull.
    EXPECT_EQ(FrameNumber(), frame);

    // This end matches the first begin and closes the update. The next new frame draws the node
    // and calls the listener as usual.
    Scene()->EndUpdate();
    EXPECT_TRUE(m_pass->Draw(true));
    EXPECT_EQ(m_drawn.size(), 1u);
    EXPECT_EQ(m_events.Calls(), (std::vector<std::string>{"pre:listener", "post:listener"}));
}

TEST_F(ScenePass, ADrawWithFalseAfterAFinishedDrawAnswersTrueAndDoesNothing)
{
    AddNode("node", {0, 0, 0});
    ASSERT_TRUE(m_pass->Draw(true));
    // Added only after the finished draw, so an entry in m_events could come only from the draw
    // with false.
    m_pass->AddListener(new CRecordingListener(m_events, "listener"));
    Log().Clear();

    EXPECT_TRUE(m_pass->Draw(false));

    EXPECT_TRUE(m_events.Calls().empty());
    EXPECT_TRUE(Log().Calls().empty());
    // Still the one entry of the first draw.
    EXPECT_EQ(m_drawn.size(), 1u);
}

TEST_F(ScenePass, WithoutActiveRenderTheListenersFireThePreRenderClearHappensAndNothingIsDrawn)
{
    m_pass->SetActiveRender(false);
    m_pass->SetClearBufferPreRender(true);
    m_pass->AddListener(new CRecordingListener(m_events, "listener"));
    AddNode("node", {0, 0, 0});
    const std::uint32_t frame = FrameNumber();
    Log().Clear();

    EXPECT_TRUE(m_pass->Draw(true));

    EXPECT_EQ(m_events.Calls(), (std::vector<std::string>{"pre:listener", "post:listener"}));
    // Of the two clears of a full draw only the one before rendering is left. The other belongs to
    // the preparation, which an inactive pass skips, as the unchanged frame number shows.
    EXPECT_EQ(Log().Count("ClearFrameBuffer"), 1);
    EXPECT_TRUE(m_drawn.empty());
    EXPECT_EQ(FrameNumber(), frame);
}

// ---- A draw split by the frame budget --------------------------------------------------------

TEST_F(ScenePass, AnUnfinishedDrawGoesOnWithFalseWithoutPreparingOrFittingAgain)
{
    // The scheme's Apply count serves as a second sign of preparation, next to the frame number.
    m_chain.SetLightingScheme(new CRecordingLightingScheme(m_schemeLog));
    m_pass->SetClearBufferPreRender(true);
    m_pass->AddListener(new CRecordingListener(m_events, "listener"));
    AddSlowNodes();
    SpendTheBudgetAtEveryCheck();
    Log().Clear();

    // False tells the caller that entries are left and that it should go on with Draw(false). With
    // the budget spent at every check, the 120 nodes take three calls: 50, 50 and 20.
    EXPECT_FALSE(m_pass->Draw(true));
    EXPECT_EQ(m_drawn.size(), 50u);
    // The first call clears before rendering and again after preparing. The continuing calls below
    // do not prepare and so clear once each.
    EXPECT_EQ(Log().Count("ClearFrameBuffer"), 2);
    EXPECT_EQ(m_schemeLog.Count("Apply"), 1);

    // Near and far as the host leaves them are kept by the continuing draws.
    m_camera->SetNearFarDist(3.0f, 4000.0f, false);
    const std::uint32_t frame = FrameNumber();
    Log().Clear();
    // m_drawn is not cleared with the other logs, so the next sizes include the first 50 entries.
    m_events.Clear();
    EXPECT_FALSE(m_pass->Draw(false));
    EXPECT_EQ(m_drawn.size(), 100u);
    EXPECT_TRUE(m_pass->Draw(false));
    EXPECT_EQ(m_drawn.size(), 120u);

    // The listeners fire around each call and not once per frame, so a frame split into three
    // calls notifies them three times.
    EXPECT_EQ(m_events.Calls(),
              (std::vector<std::string>{"pre:listener", "post:listener", "pre:listener", "post:listener"}));
    EXPECT_EQ(Log().Count("ClearFrameBuffer"), 2) << "only the pre-render clear, once per call";
    EXPECT_EQ(FrameNumber(), frame);
    EXPECT_EQ(m_schemeLog.Count("Apply"), 1);
    EXPECT_FLOAT_EQ(m_camera->Near(), 3.0f);
    EXPECT_FLOAT_EQ(m_camera->Far(), 4000.0f);
    // Every node once, in the order of the queue.
    for (std::size_t i = 0; i < m_drawn.size(); ++i)
        for (std::size_t j = i + 1; j < m_drawn.size(); ++j)
            ASSERT_NE(m_drawn[i], m_drawn[j]);

    // The next frame prepares again and starts from the first entry.
    EXPECT_FALSE(m_pass->Draw(true));
    // Entry 120 is the first one of the new frame, since the previous frame filled 0 to 119. It
    // matches entry 0 because the queue starts over.
    EXPECT_EQ(m_drawn[120], m_drawn[0]);
    EXPECT_NE(FrameNumber(), frame);
}

/// Says when it goes.
class CWatchedRenderable : public CQueueTestRenderable
{
public:
    // The flag is only referred to and written by the destructor, so it has to outlive the
    // renderable.
    CWatchedRenderable(bool& gone, DrawLog* log) : CQueueTestRenderable("watched", log), m_gone(gone) { }
    ~CWatchedRenderable() override { m_gone = true; }

private:
    bool& m_gone;
};

// Nodes the frame thread takes out of the scene between the draws of a split frame are drawn
// to its end, and go only once it is finished; outside a frame they go at once. A frame ended
// unfinished draws no more.
TEST_F(ScenePass, WhatIsLetGoOfBetweenTheDrawsOfAFrameLivesUntilItsEnd)
{
    // Adds a watched node without keeping a reference to it. The scene's tree is then what keeps
    // it alive, and the returned pointer must not be used after the node has been removed outside
    // a frame.
    const auto addWatched = [&](bool& gone) {
        auto* renderable = new CWatchedRenderable(gone, &m_drawn);
        renderable->SetBox({{0, 0, 0}, {1, 1, 1}});
        renderable->SetDrawnVertices(3);
        auto* node = new CVisualNode;
        node->AddRenderable(renderable);
        Scene()->GetRootOcttreeNode()->AddChild(node);
        return node;
    };
    AddSlowNodes();
    bool gone = false;
    // With the 120 slow nodes this makes 121, drawn in calls of 50, 50 and 21.
    addWatched(gone);
    SpendTheBudgetAtEveryCheck();
    EXPECT_FALSE(m_pass->Draw(true));
    ASSERT_EQ(m_drawn.size(), 50u);
    {
        // The block limits the lock to the removal, so it is released before the pass draws again.
        const CScene::CLocker lock(Scene());
        COcttreeSceneNode* octree = Scene()->GetRootOcttreeNode();
        // Takes out the first child until none is left, because the indices of the others move up
        // with each removal.
        while (octree->NumChildren() > 0)
            octree->RemoveChild(octree->GetChild(0));
    }
    EXPECT_FALSE(gone) << "the frame still draws it";
    EXPECT_FALSE(m_pass->Draw(false));
    EXPECT_FALSE(gone);
    EXPECT_TRUE(m_pass->Draw(false));
    EXPECT_EQ(m_drawn.size(), 121u) << "every node drawn to the frame's end";
    // The last draw finishes the frame, and what the frame still held is released within that
    // call. The flag is therefore already set when Draw returns.
    EXPECT_TRUE(gone) << "and gone with the frame";

    bool goneAtOnce = false;
    // The frame before is finished, so nothing but the tree holds this node and the removal
    // destroys it.
    Scene()->GetRootOcttreeNode()->RemoveChild(addWatched(goneAtOnce));
    EXPECT_TRUE(goneAtOnce) << "outside a frame";

    AddSlowNodes();
    m_drawn.clear();
    EXPECT_FALSE(m_pass->Draw(true));
    // Ends the frame after 50 of its 120 entries. The following Draw(false) finds no frame to
    // continue and answers true without drawing.
    m_pass->OnFrameEnd(true);
    EXPECT_TRUE(m_pass->Draw(false));
    EXPECT_EQ(m_drawn.size(), 50u) << "the ended frame draws no more";
    // The answer of Draw and this flag differ here: there is nothing left to continue, yet the
    // last batch was not drawn to its end.
    EXPECT_FALSE(m_pass->GetBatchFinished());
}

TEST_F(ScenePass, APassWithoutFrameBudgetDrawsEverythingInOneCall)
{
    // Same nodes and same spent budget as in the split draws above, where a call stops after 50
    // entries; the flag alone makes it run through all 120.
    m_pass->SetFlag(CRenderPass::RPF_NO_FRAME_BUDGET);
    AddSlowNodes();
    SpendTheBudgetAtEveryCheck();

    EXPECT_TRUE(m_pass->Draw(true));
    EXPECT_EQ(m_drawn.size(), 120u);
}

TEST_F(ScenePass, TheTemporaryNodePassFitsNearAndFarOnEveryDraw)
{
    CRenderScenePass* temp = m_chain.CreateRenderScenePass(L"kbe_temp_node_pass", CRenderPass::RPG_SECOND);
    temp->SetCamera(m_camera.get());
    temp->SetRenderTarget(m_window);
    AddSlowNodes();
    SpendTheBudgetAtEveryCheck();
    // The frame has to be unfinished here. After a finished one, Draw(false) would do nothing and
    // the far distance set below would stay.
    ASSERT_FALSE(temp->Draw(true));
    const float fittedFar = m_camera->Far();

    m_camera->SetNearFarDist(3.0f, 4000.0f, false);
    temp->Draw(false);

    // The continuing draw replaced the 4000 with the fitted distance again. The main pass keeps
    // the host's values in the same situation.
    EXPECT_FLOAT_EQ(m_camera->Far(), fittedFar);
}

// ---- Camera and viewport ----------------------------------------------------------------------

struct FitCase
{
    const char* name;
    // Left empty, the case runs with the scene's work area reset, and the fit uses the safe
    // bounding box.
    std::optional<CBox3<float>> workArea;
    // Handed to SetCamera. When true, the pass leaves the camera's near and far as they are.
    bool updatedOutside;
    /// Fixed near and far of the camera, when it has them.
    std::optional<std::pair<float, float>> fixed;
};

TEST_F(ScenePass, NearAndFarFitTheWorkAreaOrElseTheSafeBoundingBox)
{
    AddNode("node", {0, 0, 0});
    AddNode("far node", {0, 800, 0});
    // Beyond the nodes: a work area joins the scene's box.
    const CBox3<float> workArea({-5, -5, -5}, {5, 3000, 5});
    const FitCase cases[] = {
        {"the work area", workArea, false, {}},
        {"no work area: the safe bounding box", {}, false, {}},
        {"a camera updated outside the pass", workArea, true, {}},
        {"fixed near, a fixed far nearer than the fitted one", {}, false, std::pair(0.5f, 10.0f)},
        {"fixed near and far beyond the fitted far", workArea, false, std::pair(0.5f, 90000.0f)},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one scene, so the work area of the case before has to go first.
        Scene()->ResetWorkArea();
        if (c.workArea)
            Scene()->SetWorkArea(*c.workArea);
        // Each case gets a new camera with near 7 and far 77, so a distance left alone can be told
        // from a fitted one.
        const CRefPtr<CCamera> camera =
            MakeCamera(CCamera::CT_PERSPECTIVE, {0, -50, 0}, {0, 1, 0}, {0, 0, 1}, 1, 7, 77, std::numbers::pi / 3, 1);
        camera->SetFixedNearFar(bool(c.fixed));
        if (c.fixed)
            camera->SetNearFarConst(c.fixed->first, c.fixed->second);
        m_pass->SetCamera(camera.get(), c.updatedOutside);

        m_pass->Draw(true);

        if (c.updatedOutside) {
            EXPECT_FLOAT_EQ(camera->Near(), 7.0f);
            EXPECT_FLOAT_EQ(camera->Far(), 77.0f);
            continue;
        }
        // The area is read back from the scene and not taken from the case, because the scene
        // joins it with its own box.
        const CBox3<float> box = c.workArea ? Scene()->GetWorkArea() : Scene()->GetSafeBoundingBox();
        float nearDist = 0, farDist = 0;
        CCameraHelper::CalcNearFarDist(camera.get(), box, nearDist, farDist);
        // The new camera takes the ratio of the window, 40 / 20, in the same draw.
        EXPECT_FLOAT_EQ(camera->AspectRatio(), 2.0f);
        if (c.fixed) {
            EXPECT_FLOAT_EQ(camera->Near(), c.fixed->first);
            // A fixed near is kept as it is, but a fixed far is only a lower bound: 10 gives way
            // to the larger fitted distance, while 90000 exceeds it and stays.
            EXPECT_FLOAT_EQ(camera->Far(), std::max(farDist, c.fixed->second));
        } else {
            EXPECT_FLOAT_EQ(camera->Near(), nearDist);
            EXPECT_FLOAT_EQ(camera->Far(), farDist);
        }
    }
}

TEST_F(ScenePass, AResizeUpdatesTheAspectRatioAndMarksTheViewportDirtyForThatFrameOnly)
{
    // No real width equals this start value, so the first draw counts as a resize although the
    // window has not changed.
    EXPECT_EQ(m_pass->GetLastViewportWidth(), INT_MAX);
    m_pass->Draw(true);
    EXPECT_TRUE(m_pass->GetViewport()->IsDirty());
    EXPECT_FLOAT_EQ(m_pass->GetAspectRatio(), 2.0f);
    EXPECT_EQ(Log().Count("SetViewportImpl(0,0,40,20)"), 1);

    m_pass->Draw(true);
    // The size is the same as in the draw before, so the mark is taken back. Whoever depends on it
    // has to look during the frame of the resize.
    EXPECT_FALSE(m_pass->GetViewport()->IsDirty());

    m_window->SetRange(30, 60);
    m_pass->Draw(true);
    EXPECT_TRUE(m_pass->GetViewport()->IsDirty());
    // 30 / 60 gives 0.5, and the draw passes the ratio on to the camera as well.
    EXPECT_FLOAT_EQ(m_pass->GetAspectRatio(), 0.5f);
    EXPECT_FLOAT_EQ(m_camera->AspectRatio(), 0.5f);
    EXPECT_EQ(m_pass->GetLastViewportWidth(), 30);
    EXPECT_EQ(m_pass->GetLastViewportHeight(), 60);
}

TEST_F(ScenePass, TheViewportAnswersItsPassesCameraAndFollowsItsTarget)
{
    EXPECT_EQ(m_pass->GetViewport()->GetCamera(), m_camera.get());
    EXPECT_EQ(m_pass->GetViewport()->GetRenderTarget(), m_window);
    // A viewport that belongs to no pass answers null instead of failing.
    EXPECT_EQ(CViewport(nullptr, 0, 0, 1, 1).GetCamera(), nullptr);
}

// ---- Pools, state, wrong use --------------------------------------------------------------------

TEST_F(ScenePass, APoolSetByTheHostIsFilledFromTheNextNewFrameOn)
{
    AddNode("node", {0, 0, 0});
    CRenderPool* first = m_pass->GetRenderPool();
    ASSERT_NE(dynamic_cast<CRenderQueue*>(first), nullptr);
    EXPECT_EQ(m_pass->GetRenderPoolID(), RENDER_POOL_QUEUE);
    ASSERT_NE(dynamic_cast<CRenderQueueRenderer*>(m_pass->GetRenderPoolRenderer()), nullptr);
    // The pass counts its own object and adds what its pool and its renderer report.
    EXPECT_EQ(m_pass->GetManageredMemBytes(),
              sizeof(CRenderScenePass) + first->GetManageredMemBytes() +
                  m_pass->GetRenderPoolRenderer()->GetManageredMemBytes());

    // The test keeps its own reference so that it can look into the pool after handing it to the
    // pass.
    const CRefPtr<CRenderQueue> own = new CRenderQueue(0);
    m_pass->SetRenderPool(own.get());
    m_pass->Draw(true);

    EXPECT_EQ(m_pass->GetRenderPool(), own.get());
    EXPECT_EQ(own->GetRenderableCount(), 1);
    EXPECT_EQ(m_drawn.size(), 1u);
}

TEST_F(ScenePass, GroupedRenderingDrawsThroughTheGroupedPoolUntilSwitchedOff)
{
    AddNode("a", {0, 0, 0});
    AddNode("b", {4, 0, 0});
    m_chain.SetIsUseGroupedRendering(true);
    m_chain.SetGroupedRenderingfirstDrawNum(1);

    // One actor a batch: every call draws one and the frame takes a call per node.
    bool finished = m_pass->Draw(true);
    // The limit of 10 calls keeps a pass that never finishes from hanging the test; the assertion
    // after the loop then reports it. Two nodes with one per call need two calls.
    for (int calls = 0; !finished && calls < 10; ++calls)
        finished = m_pass->Draw(false);

    ASSERT_TRUE(finished);
    EXPECT_EQ(m_pass->GetRenderPoolID(), RENDER_POOL_GROUPED);
    auto* grouped = dynamic_cast<CGroupedRenderPool*>(m_pass->GetRenderPool());
    ASSERT_NE(grouped, nullptr);
    EXPECT_EQ(grouped->GetBatchSize(), 1u);
    EXPECT_EQ(grouped->GetScene(), Scene());
    EXPECT_EQ(grouped->GetCamera(), m_camera.get());
    EXPECT_EQ(m_drawn.size(), 2u);

    // A new batch size makes a new pool, drawn from the next frame on.
    m_chain.SetGroupedRenderingfirstDrawNum(5);
    m_pass->Draw(true);
    EXPECT_NE(m_pass->GetRenderPool(), grouped);
    EXPECT_EQ(dynamic_cast<CGroupedRenderPool*>(m_pass->GetRenderPool())->GetBatchSize(), 5u);
    m_drawn.clear();
    // A batch of five holds both nodes, so one call finishes the frame.
    EXPECT_TRUE(m_pass->Draw(true));
    EXPECT_EQ(m_drawn.size(), 2u);

    m_chain.SetIsUseGroupedRendering(false);
    m_drawn.clear();
    EXPECT_TRUE(m_pass->Draw(true));
    EXPECT_EQ(m_pass->GetRenderPoolID(), RENDER_POOL_QUEUE);
    EXPECT_EQ(m_drawn.size(), 2u);
}

/// A grouped renderer that counts its Render calls.
class CCountingGroupedRenderer : public CGroupedRenderPoolRenderer
{
public:
    bool Render(CRenderPool* pool) override
    {
        ++renders;
        return CGroupedRenderPoolRenderer::Render(pool);
    }
    int renders = 0;
};

TEST_F(ScenePass, ARenewedGroupedPoolAndItsRendererTakeOverTogetherAtTheNextNewFrame)
{
    AddNode("a", {0, 0, 0});
    AddNode("b", {4, 0, 0});
    m_chain.SetIsUseGroupedRendering(true);
    // Both nodes fit into a batch of two, so each draw in this test finishes in one call and the
    // next Draw(true) begins a new frame.
    m_chain.SetGroupedRenderingfirstDrawNum(2);
    ASSERT_TRUE(m_pass->Draw(true));

    // The frame that changes the batch size still draws with the pool and renderer it began
    // with; the next one with the new pair, which the host can reach.
    m_chain.SetGroupedRenderingfirstDrawNum(5);
    ASSERT_TRUE(m_pass->Draw(true));
    // Already the new renderer, although the frame just drawn used the old one. It gets its device
    // only when it first draws, so a null device shows that it has not been used yet.
    CRenderPoolRenderer* renewed = m_pass->GetRenderPoolRenderer();
    EXPECT_EQ(renewed->GetGraphicsDevice(), nullptr) << "not yet drawn with";
    m_drawn.clear();
    ASSERT_TRUE(m_pass->Draw(true));
    EXPECT_EQ(m_pass->GetRenderPoolRenderer(), renewed);
    EXPECT_EQ(renewed->GetGraphicsDevice(), &Device()) << "the renderer handed out is the one drawing";
    EXPECT_EQ(m_drawn.size(), 2u);

    // A renderer the host sets draws from the next new frame on.
    const CRefPtr<CCountingGroupedRenderer> own = new CCountingGroupedRenderer;
    m_pass->SetRenderPoolRenderer(own.get());
    m_drawn.clear();
    ASSERT_TRUE(m_pass->Draw(true));
    // Exactly one call, since the batch size is five by now and both nodes fit into it.
    EXPECT_EQ(own->renders, 1);
    EXPECT_EQ(m_drawn.size(), 2u);
}

TEST_F(ScenePass, ADrawClearsThePassesTheCamerasAndTheScenesDirtyFlags)
{
    // The flags are set on all three objects because one draw of the pass has to reset its own as
    // well as those of its camera and its scene.
    m_pass->SetDirty();
    m_camera->SetDirty();
    Scene()->SetDirty();

    m_pass->Draw(true);

    EXPECT_FALSE(m_pass->IsDirty());
    EXPECT_FALSE(m_camera->IsDirty());
    EXPECT_FALSE(Scene()->IsDirty());
}

TEST_F(ScenePass, WrongUseThrows)
{
    EXPECT_THROW(m_pass->SetCamera(nullptr), CErrorException);
    EXPECT_THROW(m_pass->SetScene(nullptr), CErrorException);
    // The refused null leaves the camera set before in place.
    EXPECT_EQ(m_pass->GetCamera(), m_camera.get());

    CRenderScenePass* other = m_chain.CreateRenderScenePass(L"no camera", CRenderPass::RPG_FIRST);
    EXPECT_THROW(other->Draw(true), CErrorException);
    // An inactive pass returns before it needs a camera, so the same pass that has just thrown now
    // answers true.
    other->SetActiveRender(false);
    EXPECT_TRUE(other->Draw(true));
}

} // namespace
} // namespace kbe::test
