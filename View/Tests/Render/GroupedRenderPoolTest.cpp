// The grouped render pool: batches over several Render calls, every visible renderable drawn
// once, groups chosen from the current state sets and the overlay flag, the cull visit
// types, rebuilding on a scene change, and renderables the host takes away between rebuilds.

#include "Support/LogCapture.h"
#include "Support/TestRenderQueue.h"
#include "Support/TestSceneNodes.h"
#include "Support/TestStateSets.h"

#include <Brannick/GCamera.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GGroupedRenderPool.h>
#include <Brannick/GRenderTargetManager.h>
#include <Brannick/GScene.h>
#include <Brannick/GVectorGraphics2D.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CErrorException.h>

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>
#include <vector>

namespace kbe::test {
namespace {

class GroupedPool : public StateFixture
{
protected:
    GroupedPool()
    {
        m_renderer->SetGraphicsDevice(&Device());
        // A camera in front of the row of nodes along +x, which it sees whole.
        m_camera->SetAllParamsd(CCamera::CT_PERSPECTIVE, {0.0, -50000.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}, 1.0,
                                1.0, 200000.0, 1.5, 1000.0);
        m_camera->Invalidate(true, true, false);
        m_pool->SetScene(m_scene.get());
        m_pool->SetCamera(m_camera.get());
        m_pool->SetRenderTarget(m_target.get());
    }

    /// A visual node of one renderable, labelled with its number, in the row along +x, added
    /// to the scene's root group without telling the scene.
    CVisualNode* AddNode(CStateSet* stateSet = nullptr)
    {
        CRefPtr<CVisualNode> node = new CMade<CVisualNode>;
        const float x = float(m_nodes.size()) * 10.0f - 10000.0f;
        auto* renderable = new CQueueTestRenderable(std::to_string(m_nodes.size()), &m_drawn);
        renderable->SetBox(CBox3<float>(CVec3<float>(x, 0, 0), CVec3<float>(x + 5, 5, 5)));
        renderable->SetStateSet(stateSet);
        node->AddRenderable(renderable);
        m_scene->GetRootNode()->AddChild(node.get());
        m_nodes.push_back(node.get());
        return node.get();
    }
    /// One frame: the renderer's answers until it finishes (at most 100 calls).
    std::vector<bool> Frame()
    {
        m_pool->Clear();
        m_pool->Prepare();
        m_renderer->Clear(m_pool.get());
        std::vector<bool> answers;
        do
            answers.push_back(m_renderer->Render(m_pool.get()));
        while (!answers.back() && answers.size() < 100);
        return answers;
    }
    /// Where each renderable was filed in the last batch, by label.
    std::vector<std::string> Group(unsigned int group) const
    {
        std::vector<std::string> labels;
        CRenderQueue* queue = m_pool->GetInnerQueue();
        for (int i = 0; i < queue->GetRenderableCount(group); ++i)
            labels.push_back(
                static_cast<CQueueTestRenderable*>(queue->GetRenderable(group, unsigned(i)).renderable)->Label());
        return labels;
    }

    CTestClock m_clock;
    CRefPtr<CScene> m_scene = new CScene;
    CRefPtr<CCamera> m_camera = new CCamera;
    CRefPtr<CRenderTarget> m_target =
        new COffscreenBufferTarget(CRenderTargetDesc(800, 600, PF_R8G8B8A8, DF_DEFAULT, false, 0, SF_DEFAULT));
    CRefPtr<CGroupedRenderPool> m_pool = new CGroupedRenderPool(1000);
    CRefPtr<CGroupedRenderPoolRenderer> m_renderer = new CGroupedRenderPoolRenderer;
    std::vector<CVisualNode*> m_nodes;
    CQueueTestRenderable::DrawLog m_drawn;
};

TEST_F(GroupedPool, DrawsEveryVisibleRenderableOnceOverOneCallPerBatch)
{
    for (int i = 0; i < 2500; ++i)
        AddNode();
    m_nodes[7]->SetVisible(false);

    EXPECT_EQ(Frame(), (std::vector<bool>{false, false, true}));
    const std::vector<std::string> drawn = Labels(m_drawn);
    EXPECT_EQ(drawn.size(), 2499u);
    std::set<std::string> unique(drawn.begin(), drawn.end());
    EXPECT_EQ(unique.size(), drawn.size());
    EXPECT_EQ(unique.count("7"), 0u);

    // The next frame walks the same octrees again.
    m_drawn.clear();
    EXPECT_EQ(Frame(), (std::vector<bool>{false, false, true}));
    EXPECT_EQ(m_drawn.size(), 2499u);
}

TEST_F(GroupedPool, FilesByTheCurrentStateSetAndTheOverlayFlag)
{
    CRefPtr<CStateSet> blended = new CStateSet;
    blended->SetSceneBlending(SBF_ONE_MINUS_DEST_COLOUR, SBF_ONE_MINUS_SOURCE_ALPHA);
    ASSERT_TRUE(blended->IsTransparent());
    AddNode();
    AddNode(blended.get());
    AddNode(blended.get())->AddFlag(SNF_OVERLAY);
    m_pool->Prepare();
    m_pool->FillRenderQueue();

    EXPECT_EQ(Group(RENDER_QUEUE_OPAQUE), std::vector<std::string>{"0"});
    EXPECT_EQ(Group(RENDER_QUEUE_TRANSPARENT), std::vector<std::string>{"1"});
    EXPECT_EQ(Group(RENDER_QUEUE_OVERLAY), std::vector<std::string>{"2"});
}

// A 2D figure is placed for the frame's view when its batch is filed, and left out when its
// pixels lie beside the view although its anchor is in it.
TEST_F(GroupedPool, Places2DFiguresForTheViewAndCullsThemInTheirOwnSpace)
{
    CGraphicsDevice& device = Device();
    device.SetViewport(0, 0, 800, 600);
    device.SetViewMatrix(m_camera->GetViewMatrix());
    device.SetProjectionMatrix(m_camera->GetProjectionMatrix());
    m_pool->SetGraphicsDevice(&device);
    const std::vector<CVec3<float>> triangle{{0, 0, 0}, {10, 0, 0}, {0, 10, 0}};
    const std::vector<CColor> colours(3, CColor::White);
    const CRefPtr<CVectorGraphics2D> seen =
        new CVectorGraphics2D(triangle, colours, {0, 0, 0}, {}, false, {}, 0, {1, 1});
    const CRefPtr<CVectorGraphics2D> beside =
        new CVectorGraphics2D(triangle, colours, {0, 0, 0}, {}, false, {100000, 0}, 0, {1, 1});
    m_scene->GetRootNode()->AddChild(seen.get());
    m_scene->GetRootNode()->AddChild(beside.get());
    AddNode();
    m_pool->Prepare();
    m_pool->FillRenderQueue();

    CRenderQueue* queue = m_pool->GetInnerQueue();
    ASSERT_EQ(queue->GetRenderableCount(RENDER_QUEUE_OVERLAY), 1);
    EXPECT_EQ(queue->GetRenderable(RENDER_QUEUE_OVERLAY, 0).renderable, seen->GetOnlyRenderable());
    // Ten pixels at the anchor's depth of 50,000.
    const float pixel = 2.0f * 50000.0f / (m_camera->GetProjectionMatrix().m[5] * 600.0f);
    const CVec3<float> right = seen->GetAbsoluteTransform(nullptr)->TransformPoint({10, 0, 0});
    EXPECT_NEAR(right.x, 10 * pixel, 1e-3f * pixel);
}

struct CullTypeCase
{
    CCullVisitor::EnCullVisitType type;
    std::set<std::string> drawn;
};

class GroupedPoolCullType : public GroupedPool, public ::testing::WithParamInterface<CullTypeCase>
{ };

TEST_P(GroupedPoolCullType, DrawsTheNodesOfItsKind)
{
    AddNode();
    AddNode()->SetTempNodeType(1);
    AddNode()->AddFlag(SNF_OVERLAY);
    AddNode()->SetTempNodeType(2);
    m_pool->SetCullVisitType(GetParam().type);
    EXPECT_EQ(Frame().back(), true);
    const std::vector<std::string> drawn = Labels(m_drawn);
    EXPECT_EQ(std::set<std::string>(drawn.begin(), drawn.end()), GetParam().drawn);
}

INSTANTIATE_TEST_SUITE_P(Types, GroupedPoolCullType,
                         ::testing::Values(CullTypeCase{CCullVisitor::CVT_ALL, {"0", "1", "2", "3"}},
                                           CullTypeCase{CCullVisitor::CVT_ORDINARY, {"0", "3"}},
                                           CullTypeCase{CCullVisitor::CVT_TEMPORARY, {"1", "2"}}));

TEST_F(GroupedPool, LeftOutBatchesDoNotEndTheFrameEarly)
{
    m_pool = new CGroupedRenderPool(2);
    m_pool->SetScene(m_scene.get());
    m_pool->SetCamera(m_camera.get());
    m_pool->SetRenderTarget(m_target.get());
    m_pool->SetCullVisitType(CCullVisitor::CVT_ORDINARY);
    // The first batch holds only overlay nodes, which this type leaves out.
    AddNode()->AddFlag(SNF_OVERLAY);
    AddNode()->AddFlag(SNF_OVERLAY);
    AddNode();
    EXPECT_EQ(Frame().back(), true);
    EXPECT_EQ(Labels(m_drawn), std::vector<std::string>{"2"});
}

TEST_F(GroupedPool, RebuildsWhenTheSceneChanges)
{
    AddNode();
    Frame();
    EXPECT_FALSE(m_pool->IsRebuildNeeded());
    AddNode();
    // Not yet told: the octrees stay.
    m_drawn.clear();
    Frame();
    EXPECT_EQ(m_drawn.size(), 1u);

    // Attaching an object tells it.
    CRefPtr<CVisualNode> attached = new CMade<CVisualNode>;
    auto* renderable = new CQueueTestRenderable("attached", &m_drawn);
    renderable->SetBox(CBox3<float>(CVec3<float>(0, 0, 0), CVec3<float>(1, 1, 1)));
    attached->AddRenderable(renderable);
    m_scene->AttachObject(attached.get());
    EXPECT_TRUE(m_pool->IsRebuildNeeded());
    m_drawn.clear();
    Frame();
    EXPECT_EQ(m_drawn.size(), 3u);
}

TEST_F(GroupedPool, RenderablesTakenAwayBeforeARebuildAreNotDrawnNorFreed)
{
    CVisualNode* kept = AddNode();
    CVisualNode* emptied = AddNode();
    CVisualNode* removed = AddNode();
    Frame();
    // The host lets go of two renderables and of a whole node; ASan would report a use of
    // freed memory if the octrees still pointed to them unheld.
    emptied->RemoveAll();
    m_scene->GetRootNode()->RemoveChild(removed);
    m_nodes.clear();
    m_drawn.clear();
    EXPECT_EQ(Frame().back(), true);
    ASSERT_EQ(m_drawn.size(), 1u);
    EXPECT_EQ(m_drawn[0], kept->GetRenderable(0));
}

TEST_F(GroupedPool, SceneWithoutABoxGetsOctreesWithoutRoots)
{
    m_pool->Prepare();
    ASSERT_NE(m_pool->GetOpaqueOctree(), nullptr);
    EXPECT_EQ(m_pool->GetOpaqueOctree()->GetRoot(), nullptr);
    EXPECT_EQ(m_pool->GetTransparentOctree()->GetRoot(), nullptr);
    EXPECT_TRUE(m_pool->IsEmpty());
    EXPECT_TRUE(m_renderer->Render(m_pool.get()));
}

TEST_F(GroupedPool, ANodeWithoutAFiniteBoxIsLeftOutAndTheRestDrawn)
{
    AddNode();
    const float inf = std::numeric_limits<float>::infinity();
    CVisualNode* endless = AddNode();
    static_cast<CQueueTestRenderable*>(endless->GetRenderable(0))
        ->SetBox(CBox3<float>(CVec3<float>(0, 0, 0), CVec3<float>(inf, 5, 5)));
    endless->DirtyBoundingBox();
    EXPECT_EQ(Frame().back(), true);
    EXPECT_EQ(Labels(m_drawn), std::vector<std::string>{"0"});
}

TEST_F(GroupedPool, BackgroundsFiledDuringPreparationAreDrawnWithTheFirstBatch)
{
    AddNode();
    CRefPtr<CQueueTestRenderable> sky = new CQueueTestRenderable("sky", &m_drawn);
    CLogCapture log;
    m_pool->Clear();
    m_pool->Prepare();
    QueuedRenderable entry{nullptr, sky.get()};
    m_pool->AddRenderable(RENDER_QUEUE_SKY, entry);
    m_renderer->Clear(m_pool.get());
    EXPECT_TRUE(m_renderer->Render(m_pool.get()));
    EXPECT_EQ(Labels(m_drawn), (std::vector<std::string>{"sky", "0"}));
    EXPECT_EQ(log.Count(L"Add background", LL_FAILED_OPERATION), 1);
    EXPECT_EQ(log.Count(L"CGroupedRenderPool::Clear()", LL_FAILED_OPERATION), 1);
    EXPECT_EQ(log.Count(L"CGroupedRenderPool::FillRenderQueue", LL_FAILED_OPERATION), 1);
}

TEST_F(GroupedPool, RefusesBadUse)
{
    EXPECT_THROW(CRefPtr<CGroupedRenderPool>(new CGroupedRenderPool(0)), CErrorException);
    CRefPtr<CGroupedRenderPool> pool = new CGroupedRenderPool(10);
    EXPECT_THROW(pool->Prepare(), CErrorException);
    CRefPtr<CRenderQueue> queue = new CRenderQueue(0);
    EXPECT_THROW(m_renderer->Render(queue.get()), CErrorException);
}

} // namespace
} // namespace kbe::test
