// Occlusion culling through the scene pass over the recording backend, whose queries answer
// as the test scripts them: the frames in which nodes and octree cells are queried, read back,
// hidden and drawn again; answers that never come; nodes and cells deleted while their query
// is in flight.

#include "Support/TestBackend.h"
#include "Support/TestCameras.h"
#include "Support/TestRenderQueue.h"
#include "Support/TestStateSets.h"

#include <Brannick/GCamera.h>
#include <Brannick/GOcclusionCullVisitor.h>
#include <Brannick/GOcttree.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GScene.h>
#include <Brannick/GVisualNode.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <numbers>
#include <string>
#include <vector>

namespace kbe::test {
namespace {

class OcclusionScenePass : public StateFixture
{
protected:
    OcclusionScenePass()
    {
        m_chain.SetOutputTarget(m_chain.CreateRenderWindow(L"win"));
        m_pass = m_chain.CreateRenderScenePass(L"kbe_main_pass", CRenderPass::RPG_FIRST);
        m_pass->SetAsOutputPass(true);
        // Near and far stay as set: a near plane fitted to the nodes would cut the cells' query
        // boxes, and cells so cut are never queried.
        m_pass->SetCamera(m_camera.get(), true);
        m_chain.PreparePasses(true);
        Scene()->GetRootOcttreeNode()->GetOctTree().EnableOcculCull();
    }

    CScene* Scene() { return m_pass->GetScene(); }
    CTestGraphicsDevice& TestDevice() { return static_cast<CTestGraphicsDevice&>(Device()); }

    CVisualNode* AddNode(const std::string& label, const CVec3<float>& at)
    {
        return static_cast<CVisualNode*>(AddQueueTestNode(*Scene(), label, at, &m_drawn)->GetSceneNode());
    }

    /// One whole frame; answers the labels drawn.
    std::vector<std::string> Frame()
    {
        m_drawn.clear();
        const int boxDraws = Log().Count("DrawOccluedItem");
        while (!m_pass->Draw(true)) { }
        m_pass->OnFrameEnd(true);
        m_boxesDrawn = Log().Count("DrawOccluedItem") > boxDraws;
        return Labels(m_drawn);
    }

    /// Whether the last frame queried the node on its own.
    bool Queried(const CSceneNode* node) const
    {
        const std::vector<unsigned int>& drawn = const_cast<OcclusionScenePass*>(this)->TestDevice().DrawnQueries();
        return m_boxesDrawn && node->GetQueryID() != 0 &&
            std::count(drawn.begin(), drawn.end(), node->GetQueryID()) == 1;
    }

    CRenderPassChain m_chain{&Device()};
    CRefPtr<CCamera> m_camera =
        MakeCamera(CCamera::CT_PERSPECTIVE, {5, -500, 5}, {0, 1, 0}, {0, 0, 1}, 1, 1, 10000, std::numbers::pi / 3, 1);
    CRenderScenePass* m_pass = nullptr;
    CQueueTestRenderable::DrawLog m_drawn;
    bool m_boxesDrawn = false;
};

using Labels_t = std::vector<std::string>;

TEST_F(OcclusionScenePass, TheDefaultCullVisitorDoesOcclusionCulling)
{
    EXPECT_NE(dynamic_cast<COcclusionCullVisitor*>(m_pass->GetCullVisitor()), nullptr);
    // Multi-thread culling switched on and off again gives the occlusion visitor back.
    m_pass->SetMultiThreadCulling(true);
    EXPECT_EQ(dynamic_cast<COcclusionCullVisitor*>(m_pass->GetCullVisitor()), nullptr);
    m_pass->SetMultiThreadCulling(false);
    EXPECT_NE(dynamic_cast<COcclusionCullVisitor*>(m_pass->GetCullVisitor()), nullptr);
}

TEST_F(OcclusionScenePass, AnOccludedNodeIsHiddenThenItsCellQueriedThenDrawnAgainWhenTheCellShows)
{
    CVisualNode* front = AddNode("front", {0, 0, 0});
    CVisualNode* hidden = AddNode("hidden", {10, 0, 10});
    CSceneNode* cell = hidden->GetOctContainer();
    ASSERT_NE(cell, front->GetOctContainer());

    // Frame 1: nothing has been answered; everything is drawn and every node queried.
    EXPECT_EQ(Frame(), (Labels_t{"front", "hidden"}));
    EXPECT_TRUE(Queried(front));
    EXPECT_TRUE(Queried(hidden));
    EXPECT_EQ(Log().Count("isQueryOcclued"), 0) << "the first frame has no answers to read";

    // Frame 2: the hidden node's answer says occluded: it is queried but not drawn.
    TestDevice().ScriptQuery(hidden->GetQueryID(), true);
    EXPECT_EQ(Frame(), (Labels_t{"front"}));
    EXPECT_FALSE(hidden->IsCurVisible());
    EXPECT_TRUE(Queried(hidden));
    EXPECT_FALSE(cell->IsCurVisible()) << "the cell holds nothing visible any more";

    // Frame 3: the cell is queried instead of walked; its node is neither drawn nor queried.
    EXPECT_EQ(Frame(), (Labels_t{"front"}));
    EXPECT_TRUE(Queried(cell));
    EXPECT_FALSE(Queried(hidden));

    // The cell's answer says visible from now on, and so does the node's: the cells above
    // it show first, then the cell draws what it stores, then the node shows by its own
    // answer, a level per frame.
    TestDevice().ScriptQuery(hidden->GetQueryID(), false);
    int frames = 1;
    while (frames < 8 && Frame() != Labels_t{"front", "hidden"})
        ++frames;
    EXPECT_LT(frames, 8) << "the node came back";
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Frame(), (Labels_t{"front", "hidden"})) << "and stays";
    EXPECT_TRUE(cell->IsCurVisible());
}

TEST_F(OcclusionScenePass, QueryBoxesAreDrawnAfterTheSceneWithoutColourOrDepthWritesFromBothSides)
{
    AddNode("node", {0, 0, 0});
    Log().Clear();
    Frame();

    const std::vector<std::string>& calls = Log().Calls();
    const auto boxes = std::find_if(calls.begin(), calls.end(),
                                    [](const std::string& call) { return call.rfind("DrawOccluedItem", 0) == 0; });
    ASSERT_NE(boxes, calls.end());
    EXPECT_EQ(*boxes, "DrawOccluedItem(36,1)");
    const auto lastDraw = std::find_if(std::make_reverse_iterator(boxes), calls.rend(), [](const std::string& call) {
        return call.rfind("DrawRenderOperation", 0) == 0;
    });
    ASSERT_NE(lastDraw, calls.rend()) << "the scene is drawn first";
    const std::vector<std::string> between(lastDraw.base(), boxes);
    for (const char* state :
         {"SetColourBufferWriteEnabledImpl(0)", "SetDepthWriteEnabledImpl(0)", "SetFaceModeImpl(2)"})
        EXPECT_NE(std::find(between.begin(), between.end(), state), between.end()) << state;
}

TEST_F(OcclusionScenePass, AnAnswerThatNeverComesCountsAsVisibleAfterAThousandPolls)
{
    CVisualNode* node = AddNode("node", {0, 0, 0});
    Frame();
    TestDevice().ScriptQuery(node->GetQueryID(), true, 0);

    EXPECT_EQ(Frame(), (Labels_t{"node"}));
    EXPECT_EQ(TestDevice().QueryPolls(node->GetQueryID()), 1000);

    // Seen in both answers, the node is queried again on its turn.
    for (std::uint32_t i = 0; i < COcclusionCullVisitor::c_requeryFrames && !Queried(node); ++i)
        Frame();
    ASSERT_TRUE(Queried(node));
    TestDevice().ScriptQuery(node->GetQueryID(), true, 3);
    Frame();
    EXPECT_EQ(TestDevice().QueryPolls(node->GetQueryID()), 3) << "polling stops at the first done";
    EXPECT_FALSE(node->IsCurVisible());
}

// A query costs about as much as a draw: a node seen in both of its last answers is drawn
// every frame but queried once every c_requeryFrames frames, and a node found hidden then
// is queried at every frame after.
TEST_F(OcclusionScenePass, ANodeSeenInBothAnswersIsQueriedOnItsTurnOnly)
{
    // Beside a node that keeps their cell visible.
    AddNode("front", {18, 10, 10});
    CVisualNode* node = AddNode("node", {10, 10, 10});
    ASSERT_TRUE(Frame().size() == 2 && Queried(node)) << "the first frame draws and queries every node";
    std::vector<int> queried;
    for (int frame = 0; frame < 2 * int(COcclusionCullVisitor::c_requeryFrames); ++frame) {
        EXPECT_EQ(Frame().size(), 2u);
        if (Queried(node))
            queried.push_back(frame);
    }
    ASSERT_EQ(queried.size(), 2u);
    EXPECT_EQ(queried[1] - queried[0], int(COcclusionCullVisitor::c_requeryFrames));

    TestDevice().ScriptQuery(node->GetQueryID(), true);
    while (!Queried(node))
        Frame();
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(Frame(), Labels_t{"front"});
        EXPECT_TRUE(Queried(node)) << "hidden, it is queried at every frame";
    }
}

// Hidden nodes the walk meets one after the other are queried together: one answer that
// they are still hidden holds for all of them; once the answer says visible, each is drawn
// and queried on its own.
TEST_F(OcclusionScenePass, HiddenNodesShareOneQueryAndAllShowWhenItSaysVisible)
{
    // In the nodes' cell, which stays visible with it.
    CVisualNode* front = AddNode("front", {18, 10, 10});
    std::vector<CVisualNode*> nodes;
    for (int i = 0; i < 3; ++i)
        nodes.push_back(AddNode("node" + std::to_string(i), {10 + 2 * float(i), 10, 10}));
    for (const CVisualNode* node : nodes)
        ASSERT_EQ(node->GetOctContainer(), front->GetOctContainer());
    Frame();
    for (CVisualNode* node : nodes)
        TestDevice().ScriptQuery(node->GetQueryID(), true);
    EXPECT_EQ(Frame(), (Labels_t{"front"}));

    // One query under the first hidden node's id, its three boxes one after the other.
    const std::vector<unsigned int>& drawn = TestDevice().DrawnQueries();
    const unsigned int shared = nodes[0]->GetQueryID();
    const auto first = std::find(drawn.begin(), drawn.end(), shared);
    ASSERT_GE(std::distance(first, drawn.end()), 3);
    EXPECT_TRUE(std::all_of(first, first + 3, [shared](unsigned int id) { return id == shared; }));
    EXPECT_FALSE(Queried(nodes[1]) || Queried(nodes[2]));
    Log().Clear();
    EXPECT_EQ(Frame(), (Labels_t{"front"})) << "still hidden";
    EXPECT_EQ(Log().Count("isQueryOcclued(" + std::to_string(shared) + ")"), 1);
    EXPECT_EQ(Log().Count("isQueryOcclued(" + std::to_string(nodes[1]->GetQueryID()) + ")"), 0);

    for (CVisualNode* node : nodes)
        TestDevice().ScriptQuery(node->GetQueryID(), false);
    std::vector<std::string> labels = Frame();
    std::sort(labels.begin(), labels.end());
    EXPECT_EQ(labels, (Labels_t{"front", "node0", "node1", "node2"}));
    for (CVisualNode* node : nodes)
        EXPECT_TRUE(Queried(node)) << "each on its own";
}

TEST_F(OcclusionScenePass, ANodeDeletedWhileItsQueryIsInFlightLivesUntilTheAnswerIsRead)
{
    CRefPtr<CVisualNode> node = AddNode("gone", {0, 0, 0});
    AddNode("stays", {10, 0, 10});
    Frame();
    const unsigned int query = node->GetQueryID();
    Scene()->GetRootOcttreeNode()->RemoveChild(node.get());
    ASSERT_EQ(node->GetOctContainer(), nullptr);
    EXPECT_EQ(node->GetRefCount(), 2) << "the query's record holds the node";

    TestDevice().ScriptQuery(query, true);
    EXPECT_EQ(Frame(), (Labels_t{"stays"}));
    EXPECT_EQ(node->GetRefCount(), 1) << "the record let go once the answer was read";
    EXPECT_FALSE(node->IsCurVisible());
}

TEST_F(OcclusionScenePass, TheAnswerOfACellDestroyedWhileItsQueryIsInFlightIsNotRead)
{
    AddNode("front", {0, 0, 0});
    CVisualNode* hidden = AddNode("hidden", {10, 0, 10});
    Frame();
    TestDevice().ScriptQuery(hidden->GetQueryID(), true);
    Frame();
    Frame();
    const unsigned int cellQuery = hidden->GetOctContainer()->GetQueryID();
    ASSERT_NE(cellQuery, 0u);
    ASSERT_TRUE(Queried(hidden->GetOctContainer()));

    // Rebuilding the tree destroys every cell, the queried one included.
    Scene()->GetRootOcttreeNode()->RebuildTree();
    Log().Clear();
    Frame();

    EXPECT_EQ(Log().Count("isQueryOcclued(" + std::to_string(cellQuery) + ")"), 0);
}

TEST_F(OcclusionScenePass, SwitchedOnAgainOcclusionStartsOverWithEverythingVisible)
{
    CVisualNode* node = AddNode("node", {0, 0, 0});
    const int sceneReferences = node->GetRefCount();
    Frame();
    TestDevice().ScriptQuery(node->GetQueryID(), true);
    ASSERT_EQ(Frame(), Labels_t{});
    COcttree& tree = Scene()->GetRootOcttreeNode()->GetOctTree();
    tree.DisableOcculCull();
    EXPECT_EQ(Frame(), Labels_t{"node"});
    EXPECT_EQ(node->GetRefCount(), sceneReferences) << "the records went when occlusion went off";

    // The old answer belongs to another view: the first frame draws everything again.
    tree.EnableOcculCull();
    EXPECT_EQ(Frame(), Labels_t{"node"});
    EXPECT_EQ(Frame(), Labels_t{}) << "then the new answers count";
}

TEST_F(OcclusionScenePass, WithOcclusionOffNothingIsQueried)
{
    Scene()->GetRootOcttreeNode()->GetOctTree().DisableOcculCull();
    AddNode("node", {0, 0, 0});
    Frame();
    Frame();
    EXPECT_EQ(Log().Count("GenQueryID"), 0);
    EXPECT_EQ(Log().Count("DrawOccluedItem"), 0);
}

} // namespace
} // namespace kbe::test
