// What the scene pass draws of LOD group nodes and of objects promoted by the space-priority
// optimiser: a LOD node in distance mode switches children as the camera moves, and with a
// frame budget that splits the frame the promoted objects are drawn in its first slice.

#include "Support/LogCapture.h"
#include "Support/TestCameras.h"
#include "Support/TestRenderPasses.h"
#include "Support/TestRenderQueue.h"
#include "Support/TestStateSets.h"

#include <Brannick/GCamera.h>
#include <Brannick/GCullVisitor.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GLodNode.h>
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

class LodAndPriorityScenePass : public StateFixture
{
protected:
    LodAndPriorityScenePass()
    {
        m_window = m_chain.CreateRenderWindow(L"win");
        m_window->SetRange(40, 20);
        m_chain.SetOutputTarget(m_window);
        m_pass = m_chain.CreateRenderScenePass(L"kbe_main_pass", CRenderPass::RPG_FIRST);
        m_pass->SetAsOutputPass(true);
        LookFrom(-50);
        m_chain.PreparePasses(true);
    }

    CScene* Scene() { return m_pass->GetScene(); }
    /// A camera on the y axis looking along +y.
    void LookFrom(double y)
    {
        m_camera = MakeCamera(CCamera::CT_PERSPECTIVE, {0.5, y, 0.5}, {0, 1, 0}, {0, 0, 1}, 1, 1, 10000,
                              std::numbers::pi / 3, 1);
        m_pass->SetCamera(m_camera.get());
    }
    /// A visual node of one recording renderable of the box, whose draw takes a millisecond.
    CRefPtr<CVisualNode> Node(const std::string& label, const CBox3<float>& box)
    {
        auto* renderable = new CQueueTestRenderable(label, &m_drawn);
        renderable->SetBox(box);
        renderable->SetDrawnVertices(3);
        renderable->SetDrawMicroseconds(1000);
        CRefPtr<CVisualNode> node = new CVisualNode;
        node->AddRenderable(renderable);
        return node;
    }
    std::vector<std::string> DrawnLabels()
    {
        m_drawn.clear();
        m_pass->Draw(true);
        return Labels(m_drawn);
    }

    CTestClock m_clock;
    CRenderPassChain m_chain{&Device()};
    CRefPtr<CCamera> m_camera;
    CWindowTarget* m_window = nullptr;
    CRenderScenePass* m_pass = nullptr;
    CQueueTestRenderable::DrawLog m_drawn;
};

TEST_F(LodAndPriorityScenePass, ALodNodeSwitchesChildrenAsTheCameraMoves)
{
    // The window is 20 pixels high: the unit box measures about 0.6 pixels from 50 away and
    // 0.06 from 500. The cull visitor's own LOD stays off.
    const struct
    {
        CLodNode::EnRangeMode mode;
        std::pair<float, float> detailed, coarse;
    } modes[] = {{CLodNode::RANGE_MODE_DISTANCE, {0, 100}, {100, 1000}},
                 {CLodNode::RANGE_MODE_SCREEN_SIZE, {0.2f, 1e9f}, {0.01f, 0.2f}}};
    const CBox3<float> box({0, 0, 0}, {1, 1, 1});
    // Held by a plain group or filed in the octree, culled on the frame thread or by workers,
    // the node picks by the camera of the frame.
    CGroupNode* const holders[] = {Scene()->GetRootNode(), Scene()->GetRootOcttreeNode()};
    for (const auto& m : modes)
        for (CGroupNode* holder : holders)
            for (const bool workers : {false, true}) {
                SCOPED_TRACE(::testing::Message()
                             << m.mode << (holder == holders[0] ? " group" : " octree") << (workers ? " workers" : ""));
                m_pass->SetMultiThreadCulling(workers);
                const CRefPtr<CLodNode> lod = new CLodNode;
                lod->SetRangeMode(m.mode);
                lod->AddChild(Node("detailed", box).get(), m.detailed.first, m.detailed.second);
                lod->AddChild(Node("coarse", box).get(), m.coarse.first, m.coarse.second);
                holder->AddChild(lod.get());

                const struct
                {
                    double y;
                    std::vector<std::string> drawn;
                } cases[] = {{-50, {"detailed"}}, {-500, {"coarse"}}, {-99, {"detailed"}}, {-5000, {}}};
                for (const auto& c : cases) {
                    LookFrom(c.y);
                    EXPECT_EQ(DrawnLabels(), c.drawn) << "from " << c.y;
                }
                EXPECT_FALSE(m_pass->GetCullVisitor()->IsLODEnable());
                holder->RemoveChild(lod.get());
                EXPECT_EQ(DrawnLabels(), std::vector<std::string>{}) << "removed";
            }
}

TEST_F(LodAndPriorityScenePass, WithATightFrameBudgetThePromotedObjectsAreDrawnInTheFirstSlice)
{
    // 120 objects of one octree cell of depth 3 (the root's side is 3000, the cell's 375).
    const CVec3<float> centre(0.5f, 400, 0.5f);
    std::vector<CRefPtr<CVisualNode>> nodes;
    for (int i = 0; i < 120; ++i) {
        const float size = 100 + 0.7f * float(i);
        const CVec3<float> half(size, size, size);
        nodes.push_back(Node(std::to_string(i), {centre - half, centre + half}));
        Scene()->GetRootOcttreeNode()->AddChild(nodes.back().get());
    }
    const COcttreeNode* cell = Scene()->GetRootOcttreeNode()->GetOctTree().GetRootNode();
    for (int depth = 0; depth < 3 && cell; ++depth) {
        const COcttreeNode* next = nullptr;
        for (std::uint32_t i = 0; i < COcttreeNode::CHILDREN_NUMBER; ++i)
            next = next ? next : cell->GetOctant(i);
        cell = next;
    }
    ASSERT_TRUE(cell);
    ASSERT_EQ(cell->GetDepth(), 3u);
    ASSERT_EQ(cell->GetDataList().size(), 120u);

    SpendTheBudgetAtEveryCheck(m_chain, Device());
    std::vector<std::string> largest;
    for (int i = 108; i < 120; ++i)
        largest.push_back(std::to_string(i));

    {
        const CLogCapture statistics;
        Scene()->OptimizeSpacePriority();
    }
    const std::vector<std::string> first = DrawnLabels();
    ASSERT_EQ(first.size(), 50u);
    std::vector<std::string> promoted(first.begin(), first.begin() + 12);
    std::ranges::sort(promoted);
    std::ranges::sort(largest);
    EXPECT_EQ(promoted, largest);
}

} // namespace
} // namespace kbe::test
