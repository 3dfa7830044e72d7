// The multi-thread cull visitor: what it merges equals what the plain visitor queues (group
// by group, in any order), apart from the nodes stored in the cell itself, which it hands on
// untested; nodes that must be re-based are queued by the walking thread; the workers stop
// with the run flag and when the visitor goes.

#include "Support/QueueContents.h"
#include "Support/SceneGenerator.h"
#include "Support/TestRenderables.h"

#include <Brannick/GCamera.h>
#include <Brannick/GCameraHelper.h>
#include <Brannick/GCullVisitorMT.h>
#include <Brannick/GLargeCoordsGlobalManager.h>
#include <Brannick/GOcttree.h>
#include <Brannick/GRenderQueue.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CSingleton.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <set>
#include <thread>
#include <utility>

namespace kbe {
namespace {

using test::CGeneratedScene;
using test::CTestRenderable;

using Entry = test::QueueEntry;
using Groups = test::QueueGroups;
using test::QueueContents;

std::size_t Count(const Groups& groups)
{
    std::size_t count = 0;
    for (const auto& group : groups)
        count += group.size();
    return count;
}

Groups Cull(CCullVisitor& visitor, CSceneNode& root, CCamera& camera, CRenderQueue& queue)
{
    CFrustum frustum;
    CCameraHelper::GetFullFrustum(&camera, frustum);
    queue.Clear();
    visitor.SetEyePoint(camera.Position());
    visitor.SetFrustum(frustum);
    visitor.SetRenderQueue(&queue);
    visitor.SetLODEnable(true);
    visitor.SetLodSwitchThreshold(0, 2.0f);
    visitor.SetLodSwitchThreshold(3, 8.0f);
    visitor.SetViewportHeight(1000.0f);
    visitor.CalcCullParameters(&camera, {1000.0f, 1000.0f});
    visitor.BeginStatisticsOnce();
    root.AcceptVisitor(&visitor);
    CVisualNode::ApplyDeferredLargeCoordsEvents();
    return QueueContents(queue);
}

// The entries of the nodes stored in the octree's root cell that the plain visitor drops for
// lying outside the frustum, while the multi-thread visitor hands them on.
void AddStoredOutside(Groups& groups, COcttreeSceneNode& root, CCamera& camera)
{
    CFrustum frustum;
    CCameraHelper::GetFullFrustum(&camera, frustum);
    for (const auto& stored : root.GetOctTree().GetRootNode()->GetDataList()) {
        auto* node = static_cast<CVisualNode*>(stored.get());
        if (!node->IsVisible() || node->CheckBoxInFrustum(frustum))
            continue;
        for (std::uint32_t i = 0; i < node->GetRenderableCount(); ++i)
            groups[RENDER_QUEUE_OPAQUE].insert(
                {node->GetRenderable(i)->GetRenderingStateSet(0), node->GetRenderable(i)});
    }
}

struct SceneCase
{
    const char* name;
    std::function<CGeneratedScene()> make;
    bool allVisible;
};

TEST(CullVisitorMT, MergesWhatThePlainVisitorQueues)
{
    const SceneCase cases[] = {
        {"grid, a quarter visible", [] { return test::MakeGridScene({.nodeCount = 50000}); }, false},
        {"grid, all visible", [] { return test::MakeGridScene({.nodeCount = 50000}); }, true},
        {"random, a quarter visible", [] { return test::MakeRandomScene(50000, 5000.0f, 7); }, false},
        {"random, all visible", [] { return test::MakeRandomScene(50000, 5000.0f, 8); }, true},
    };
    CCullVisitor plain;
    CCullVisitorMT parallel;
    CRenderQueue plainQueue(-1);
    CRenderQueue parallelQueue(-1);
    for (const SceneCase& c : cases) {
        SCOPED_TRACE(c.name);
        CGeneratedScene scene = c.make();
        for (std::size_t i = 0; i < scene.nodes.size(); i += 17)
            scene.nodes[i]->SetVisible(false);
        const CRefPtr<CCamera> camera = new CCamera;
        if (c.allVisible)
            test::AimAtAll(*camera, scene);
        else
            test::AimAtQuarter(*camera, scene);
        Groups expected = Cull(plain, *scene.root, *camera, plainQueue);
        AddStoredOutside(expected, *scene.root, *camera);
        // Twice: the workers' queues from the first frame must not come back.
        for (int frame = 0; frame < 2; ++frame) {
            const Groups merged = Cull(parallel, *scene.root, *camera, parallelQueue);
            EXPECT_GT(Count(merged), 1000u);
            EXPECT_EQ(merged, expected);
        }
    }
}

// Boxes spread over the octree, so that its root has octants, and one flat node that the root
// cell keeps itself.
struct CStoredNodeScene
{
    CRefPtr<COcttreeSceneNode> root = new COcttreeSceneNode;
    CRefPtr<CVisualNode> flat = new CVisualNode;
    CRefPtr<CCamera> camera = new CCamera;

    CStoredNodeScene()
    {
        for (int i = 0; i < 64; ++i) {
            CRefPtr<CVisualNode> node = new CVisualNode;
            const float x = float(i % 8) * 100.0f;
            const float y = float(i / 8) * 100.0f;
            node->AddRenderable(new CTestRenderable(CBox3<float>({x, y, 0.0f}, {x + 10.0f, y + 10.0f, 10.0f})));
            root->AddChild(node.get());
        }
        // No thickness: no octant takes it.
        flat->AddRenderable(new CTestRenderable(CBox3<float>({690.0f, 690.0f, 5.0f}, {700.0f, 700.0f, 5.0f})));
        root->AddChild(flat.get());
        // Sees only the low corner.
        camera->SetAllParamsd(CCamera::CT_PERSPECTIVE, {5.0, 5.0, 100.0}, {0.0, 0.0, -1.0}, {0.0, 1.0, 0.0}, 1.0, 1.0,
                              200.0, 0.5, 1000.0);
        camera->Invalidate(true, true, false);
    }

    bool Queued(const Groups& groups, const CVisualNode* node) const
    {
        for (const auto& group : groups)
            for (const Entry& entry : group)
                if (entry.second->GetSceneNode() == node)
                    return true;
        return false;
    }
};

TEST(CullVisitorMT, HandsOnTheCellsOwnNodesUntested)
{
    CStoredNodeScene scene;
    const COcttreeNode* cell = scene.root->GetOctTree().GetRootNode();
    ASSERT_NE(cell->NumChildren(), 0u);
    ASSERT_EQ(cell->GetDataList().size(), 1u);

    CCullVisitor plain;
    CCullVisitorMT parallel;
    CRenderQueue queue(-1);
    const Groups single = Cull(plain, *scene.root, *scene.camera, queue);
    const Groups merged = Cull(parallel, *scene.root, *scene.camera, queue);
    EXPECT_FALSE(scene.Queued(single, scene.flat.get()));
    EXPECT_TRUE(scene.Queued(merged, scene.flat.get()));
    // The octants are culled: only the node under the camera besides.
    EXPECT_EQ(Count(merged), 2u);
}

TEST(CullVisitorMT, ACellWithoutOctantsQueuesOnlyItsOwnNodes)
{
    CRefPtr<COcttreeSceneNode> root = new COcttreeSceneNode;
    CRefPtr<CVisualNode> node = new CVisualNode;
    // Flat: the root cell keeps it, and nothing makes octants.
    node->AddRenderable(new CTestRenderable(CBox3<float>({0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f})));
    node->AddRenderable(new CTestRenderable(CBox3<float>({0.0f, 0.0f, 0.0f}, {2.0f, 2.0f, 0.0f})));
    root->AddChild(node.get());
    ASSERT_EQ(root->GetOctTree().GetRootNode()->NumChildren(), 0u);

    const CRefPtr<CCamera> camera = new CCamera;
    camera->SetAllParamsd(CCamera::CT_PERSPECTIVE, {0.5, 0.5, 50.0}, {0.0, 0.0, -1.0}, {0.0, 1.0, 0.0}, 1.0, 1.0, 100.0,
                          1.0, 1000.0);
    camera->Invalidate(true, true, false);
    CCullVisitorMT parallel;
    CRenderQueue queue(-1);
    EXPECT_EQ(Count(Cull(parallel, *root, *camera, queue)), 2u);
    EXPECT_EQ(parallel.GetVisitedVisualNodesCount(), 1u);
}

TEST(CullVisitorMT, WorkersLeaveReBasingToTheWalkingThread)
{
    CLargeCoordsGlobalManager& registry = CSingleton<CLargeCoordsGlobalManager>::GetInstance();
    CGeneratedScene scene = test::MakeGridScene({.nodeCount = 4000});
    const CRefPtr<CCamera> camera = new CCamera;
    test::AimAtAll(*camera, scene);
    CCullVisitorMT parallel;
    CCullVisitor plain;
    CRenderQueue queue(-1);
    registry.EnableLargeCoordsFix(true);
    const Groups merged = Cull(parallel, *scene.root, *camera, queue);
    const Groups single = Cull(plain, *scene.root, *camera, queue);
    std::size_t rebased = 0;
    for (CVisualNode* node : scene.nodes)
        rebased += registry.GetLargeCoordsNodeInfo(node) ? 1 : 0;
    registry.EnableLargeCoordsFix(false);
    Cull(plain, *scene.root, *camera, queue);
    EXPECT_EQ(merged, single);
    EXPECT_EQ(rebased, scene.nodes.size());
}

TEST(CullVisitorMT, TheRunFlagEndsACullOnEveryThread)
{
    const CGeneratedScene scene = test::MakeGridScene({.nodeCount = 50000});
    const CRefPtr<CCamera> camera = new CCamera;
    test::AimAtAll(*camera, scene);
    std::atomic<bool> run{false};
    CRenderQueue queue(-1);
    {
        // A flag that reads false before the walk queues nothing.
        CCullVisitorMT stopped(run);
        EXPECT_EQ(Count(Cull(stopped, *scene.root, *camera, queue)), 0u);
    }
    run = true;
    auto visitor = std::make_unique<CCullVisitorMT>(run);
    std::thread walker([&] {
        for (int frame = 0; frame < 1000 && run.load(); ++frame)
            Cull(*visitor, *scene.root, *camera, queue);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    run = false;
    walker.join();
    // Its workers are waiting again: going now joins them at once.
    visitor.reset();
}

TEST(CullVisitorMT, MadeAndDestroyedBetweenFramesLeavesNoThread)
{
    for (int i = 0; i < 20; ++i)
        CCullVisitorMT visitor;
}

} // namespace
} // namespace kbe
