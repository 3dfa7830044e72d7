// The render queue renderer: the frame budget on an injected clock (checks every 50 entries,
// the vertex budget and its one re-estimate, the time limit in whole milliseconds, the
// one-second ceiling, no budget at a minimum frame rate of 0), resuming where a call ran
// out, the group range, and how one entry is drawn (polygon mode, canvas).

#include "Support/TestRenderPool.h"
#include "Support/TestRenderQueue.h"
#include "Support/TestSceneNodes.h"
#include "Support/TestStateSets.h"

#include <Brannick/GCamera.h>
#include <Brannick/GRenderPoolRenderer.h>
#include <Brannick/GRenderQueue.h>
#include <Brannick/GSkybox.h>

#include <Orvell/CErrorException.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace kbe::test {
namespace {

class QueueRenderer : public StateFixture
{
protected:
    QueueRenderer()
    {
        m_renderer->SetGraphicsDevice(&Device());
        Device().StartStats();
        Device().BeginCurrentFrame();
    }

    /// Files count renderables in the group, labelled with the group and their number.
    void Fill(int count, std::uint32_t vertices = 0, std::int64_t microseconds = 0,
              unsigned int group = RENDER_QUEUE_OPAQUE)
    {
        for (int i = 0; i < count; ++i) {
            const int number = int(m_renderables.size());
            auto* renderable = new CQueueTestRenderable(std::to_string(group) + ":" + std::to_string(number), &m_drawn);
            m_renderables.emplace_back(renderable);
            renderable->SetDrawnVertices(vertices);
            renderable->SetDrawMicroseconds(microseconds);
            QueuedRenderable entry{nullptr, renderable};
            m_queue->AddRenderable(group, entry);
            m_filed.push_back(renderable->Label());
        }
    }
    /// 120 entries, of which a call at 10 frames a second draws the first 50 (100 ms).
    void DrawPartly()
    {
        Fill(120, 10, 2000);
        m_renderer->SetMinRenderFPS(10);
        m_renderer->SetMinRenderVertexCount(1);
        bool finished = true;
        ASSERT_EQ(Draw(finished), 50);
        ASSERT_FALSE(finished);
    }
    /// One call; answers how many entries it drew.
    int Draw(bool& finished)
    {
        const std::size_t before = m_drawn.size();
        finished = m_renderer->Render(m_queue.get());
        return int(m_drawn.size() - before);
    }

    CTestClock m_clock;
    CRefPtr<CRenderQueue> m_queue = new CRenderQueue(0);
    CRefPtr<CRenderQueueRenderer> m_renderer = new CRenderQueueRenderer();
    std::vector<CRefPtr<CRenderable>> m_renderables;
    CQueueTestRenderable::DrawLog m_drawn;
    std::vector<std::string> m_filed;
};

// ---- The budget -------------------------------------------------------------------------------

struct BudgetCase
{
    const char* name;
    int fps;
    int vertexBudget;
    std::uint32_t verticesPerDraw;
    std::int64_t microsecondsPerDraw;
    int entries;
    /// Entries drawn by each call; the last call finishes.
    std::vector<int> drawsPerCall;
    int budgetAfter;
};

class FrameBudget : public QueueRenderer, public ::testing::WithParamInterface<BudgetCase>
{ };

TEST_P(FrameBudget, DrawsWhatTheBudgetAllowsAndResumes)
{
    const BudgetCase& c = GetParam();
    Fill(c.entries, c.verticesPerDraw, c.microsecondsPerDraw);
    m_renderer->SetMinRenderFPS(c.fps);
    m_renderer->SetMinRenderVertexCount(c.vertexBudget);

    for (std::size_t i = 0; i < c.drawsPerCall.size(); ++i) {
        bool finished = false;
        EXPECT_EQ(Draw(finished), c.drawsPerCall[i]) << "call " << i;
        EXPECT_EQ(finished, i + 1 == c.drawsPerCall.size()) << "call " << i;
    }
    EXPECT_EQ(m_renderer->GetMinRenderVertexCount(), c.budgetAfter);
    // Every entry once, in order, however many calls it took.
    EXPECT_EQ(Labels(m_drawn), m_filed);
}

INSTANTIATE_TEST_SUITE_P(
    Budgets, FrameBudget,
    ::testing::Values(
        // Half a second per entry changes nothing without a minimum frame rate.
        BudgetCase{"WithoutAMinimumFrameRateAllInOneCall", 0, 0, 100000, 500000, 230, {230}, 0},
        // 6 frames a second: 166 ms, so 166000 us; 50 entries of 3330 us (166500 us) reach it,
        // where 1000000 / 6 us would not.
        BudgetCase{"TheTimeLimitIsWholeMillisecondsOfTheFrameRate", 6, 1, 10, 3330, 120, {50, 50, 20}, 1},
        // Above 1000 frames a second the whole milliseconds come to 0, which the device would
        // read as its 30 ms default: the limit stays at 1 ms, so 50 entries of 100 us spend it.
        BudgetCase{"AboveAThousandFramesASecondTheLimitIsOneMillisecond", 2000, 1, 10, 100, 120, {50, 50, 20}, 1},
        // Below the vertex budget only the one-second ceiling stops a call, not the 33 ms.
        BudgetCase{
            "BelowTheVertexBudgetOnlyTheOneSecondCeiling", 30, 1000000000, 10, 10000, 150, {100, 50}, 1000000000},
        // Without a budget it starts from 100000: over it after 50 entries, out of time after
        // 100 (100 ms of 100); the last 50 entries drew 200000 vertices in 50 ms, so a frame
        // holds 100 / 50 x 400000 = 800000, the budget of the later calls.
        BudgetCase{"TheFirstTimeOutEstimatesAMissingBudget", 10, 0, 4000, 1000, 400, {100, 200, 100}, 800000},
        // A budget of the host's stays, time-outs or not.
        BudgetCase{"ASetBudgetIsNotEstimated", 10, 1000, 4000, 1000, 150, {100, 50}, 1000},
        // The clock is asked every 50 entries only: 49 entries never stop.
        BudgetCase{"FewerThanFiftyEntriesAreNeverStopped", 1000, 1, 10, 1000000, 49, {49}, 1}),
    [](const ::testing::TestParamInfo<BudgetCase>& info) { return std::string(info.param.name); });

TEST_F(QueueRenderer, AnIntervalOfZeroAtTheTimeOutEstimatesNothing)
{
    // 50 entries below the budget take 500 ms against the one-second ceiling; the next 50 take
    // no time, reach the budget, and find the frame's 100 ms used up within no interval.
    Fill(50, 1000, 10000);
    Fill(150, 2000, 0);
    m_renderer->SetMinRenderFPS(10);

    bool finished = true;
    EXPECT_EQ(Draw(finished), 100);
    EXPECT_FALSE(finished);
    EXPECT_EQ(m_renderer->GetMinRenderVertexCount(), 0);
}

TEST_F(QueueRenderer, AnEstimateBeyondTheLargestBudgetIsTheLargest)
{
    // 2500000 vertices in the first 50 entries, which take 999 of the 1000 us; the time-out
    // comes 1 us later: 1000 / 1 x 2500000 does not fit a budget.
    Fill(1, 50000, 999);
    Fill(49, 50000, 0);
    Fill(1, 0, 1);
    Fill(49, 0, 0);
    m_renderer->SetMinRenderFPS(1000);

    bool finished = true;
    EXPECT_EQ(Draw(finished), 100);
    EXPECT_FALSE(finished);
    EXPECT_EQ(m_renderer->GetMinRenderVertexCount(), std::numeric_limits<std::int32_t>::max());
}

// ---- Cursor and groups --------------------------------------------------------------------------

TEST_F(QueueRenderer, GroupsAreDrawnInAscendingOrder)
{
    Fill(1, 0, 0, RENDER_QUEUE_OVERLAY);
    Fill(2, 0, 0, RENDER_QUEUE_SKY);
    Fill(1, 0, 0, RENDER_QUEUE_TRANSPARENT);
    Fill(1, 0, 0, RENDER_QUEUE_OPAQUE);
    CRefPtr<CCamera> camera = new CCamera();
    m_queue->Sort(camera.get());

    bool finished = false;
    EXPECT_EQ(Draw(finished), 5);
    EXPECT_TRUE(finished);
    EXPECT_EQ(Labels(m_drawn), (std::vector<std::string>{"0:1", "0:2", "3:4", "8:3", "9:0"}));
}

TEST_F(QueueRenderer, TheGroupRangeLimitsWhatIsHandedOut)
{
    Fill(1, 0, 0, RENDER_QUEUE_SKY);
    Fill(1, 0, 0, RENDER_QUEUE_OPAQUE);
    Fill(1, 0, 0, RENDER_QUEUE_DELAYDRAW);
    Fill(1, 0, 0, RENDER_QUEUE_OVERLAY);
    m_renderer->SetBeginRenderGroupId(RENDER_QUEUE_BACKGROUND);
    m_renderer->SetEndRenderGroupId(RENDER_QUEUE_OPAQUE);
    m_renderer->Clear(m_queue.get());

    bool finished = false;
    Draw(finished);
    EXPECT_TRUE(finished);
    EXPECT_EQ(Labels(m_drawn), (std::vector<std::string>{"3:1"}));
    // Finishing goes back to the begin group for the next frame.
    Draw(finished);
    EXPECT_EQ(Labels(m_drawn), (std::vector<std::string>{"3:1", "3:1"}));
}

TEST_F(QueueRenderer, AnEmptyPoolFinishesWithoutMovingTheCursor)
{
    DrawPartly();

    CRefPtr<CRenderQueue> empty = new CRenderQueue(0);
    EXPECT_TRUE(m_renderer->Render(empty.get()));

    m_renderer->SetMinRenderFPS(0);
    bool finished = false;
    EXPECT_EQ(Draw(finished), 70);
    EXPECT_EQ(Labels(m_drawn), m_filed);
}

TEST_F(QueueRenderer, ClearingZeroesTheBudgetAndStartsOver)
{
    DrawPartly();

    m_renderer->Clear(m_queue.get());
    EXPECT_EQ(m_renderer->GetMinRenderFPS(), 0);
    EXPECT_EQ(m_renderer->GetMinRenderVertexCount(), 0);
    m_drawn.clear();
    bool finished = false;
    EXPECT_EQ(Draw(finished), 120);
    EXPECT_EQ(Labels(m_drawn), m_filed);
}

TEST_F(QueueRenderer, ACursorBeyondARefilledGroupMovesOn)
{
    DrawPartly();

    m_queue->Clear();
    m_filed.clear();
    Fill(3);
    Fill(1, 0, 0, RENDER_QUEUE_OVERLAY);
    m_drawn.clear();
    bool finished = false;
    EXPECT_EQ(Draw(finished), 1);
    EXPECT_TRUE(finished);
    EXPECT_EQ(Labels(m_drawn), (std::vector<std::string>{"9:123"}));
}

TEST_F(QueueRenderer, TheQueueHandsOutThroughTheRenderersCursor)
{
    Fill(2);
    CRefPtr<CRenderQueue> empty = new CRenderQueue(0);
    EXPECT_EQ(empty->RetrieveRenderable(m_renderer.get()), nullptr);

    const auto label = [](QueuedRenderable* entry) {
        return static_cast<CQueueTestRenderable*>(entry->renderable)->Label();
    };
    EXPECT_EQ(label(m_queue->RetrieveRenderable(m_renderer.get())), "3:0");
    EXPECT_EQ(label(m_renderer->RetrieveRenderable(m_queue.get())), "3:1");
    EXPECT_EQ(m_queue->RetrieveRenderable(m_renderer.get()), nullptr);
    EXPECT_TRUE(m_renderer->IsFinished());
}

TEST_F(QueueRenderer, OnlyRenderQueuesAreDrawn)
{
    CRefPtr<CTestRenderPool> other = new CTestRenderPool();
    EXPECT_THROW(m_renderer->Render(other.get()), CErrorException);
}

// ---- One entry -------------------------------------------------------------------------------------

struct PolygonCase
{
    bool overrideable;
    int stateSetMode;
    int rendererMode;
    bool overridden;
};

class PolygonModeOverride : public QueueRenderer, public ::testing::WithParamInterface<PolygonCase>
{ };

TEST_P(PolygonModeOverride, OnlyForOverridableStateSetsOfAGreaterMode)
{
    const PolygonCase& c = GetParam();
    CStateSet set;
    set.SetPolygonMode(EnPolygonMode(c.stateSetMode));
    set.SetPolygonModeOverrideable(c.overrideable);
    CRefPtr<CQueueTestRenderable> renderable = new CQueueTestRenderable("a");
    QueuedRenderable entry{&set, renderable.get()};
    m_queue->AddRenderable(RENDER_QUEUE_OPAQUE, entry);
    m_renderer->SetPolygonMode(EnPolygonMode(c.rendererMode));
    Log().Clear();

    m_renderer->Render(m_queue.get());

    std::vector<std::string> modes = Log().Matching("SetPolygonModeImpl");
    std::vector<std::string> expected;
    if (c.stateSetMode != 2)
        expected.push_back(test::Call("SetPolygonModeImpl", c.stateSetMode));
    if (c.overridden)
        expected.push_back(test::Call("SetPolygonModeImpl", c.rendererMode));
    EXPECT_EQ(modes, expected);
}

INSTANTIATE_TEST_SUITE_P(Modes, PolygonModeOverride,
                         ::testing::Values(PolygonCase{true, 2, 2, false}, PolygonCase{true, 2, 1, true},
                                           PolygonCase{true, 1, 0, true}, PolygonCase{false, 2, 0, false},
                                           PolygonCase{true, 0, 1, false}));

TEST_F(QueueRenderer, CanvasNodesAreDrawnInCanvasMode)
{
    Device().SetViewport(0, 0, 200, 100);
    CRefPtr<CTestSceneNode> canvasNode = new CTestSceneNode();
    canvasNode->AddFlag(SNF_CANVAS);
    Fill(2);
    static_cast<CQueueTestRenderable*>(m_renderables[0].get())->SetSceneNode(canvasNode.get());
    std::vector<float> scales;
    for (const CRefPtr<CRenderable>& renderable : m_renderables)
        static_cast<CQueueTestRenderable*>(renderable.get())->OnDraw([&](CGraphicsDevice& device) {
            scales.push_back(device.GetProjectionMatrix().m[0]);
        });

    m_renderer->Render(m_queue.get());

    ASSERT_EQ(scales.size(), 2u);
    EXPECT_FLOAT_EQ(scales[0], 2.0f / 200.0f);
    EXPECT_FLOAT_EQ(scales[1], 1.0f);
    EXPECT_EQ(Device().GetProjectionMatrix(), CMatrix4f());
    EXPECT_TRUE(m_renderer->BeginCanvas(canvasNode.get()));
    m_renderer->EndCanvas();
    EXPECT_FALSE(m_renderer->BeginCanvas(nullptr));
}

TEST_F(QueueRenderer, TheContextReachesTheAutoLinker)
{
    CRefPtr<CCamera> camera = new CCamera();
    m_renderer->SetCurrentCamera(camera.get());
    EXPECT_EQ(m_renderer->GetAutoLinker()->GetCurrentCamera(), camera.get());
    CRefPtr<CSkybox> skybox = new CSkybox();
    m_renderer->SetEnvironment(skybox.get());
    EXPECT_EQ(m_renderer->GetAutoLinker()->GetSkybox(), skybox.get());
    EXPECT_EQ(m_renderer->GetGraphicsDevice(), &Device());
    EXPECT_EQ(m_renderer->GetPolygonMode(), PM_FILL);
    EXPECT_EQ(m_renderer->GetBeginRenderGroupId(), 0);
    EXPECT_EQ(m_renderer->GetEndRenderGroupId(), 9);
}

} // namespace
} // namespace kbe::test
