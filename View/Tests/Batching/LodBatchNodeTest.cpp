// LOD batch nodes: batch renderables made level by level, the box of the coarsest level,
// picks over every level whatever the current one, the scene events passed on (the same
// scene again leaves packed batches as they are) and nothing queued once destroyed.

#include "Support/TestBackend.h"
#include "Support/TestLodVisitor.h"
#include "Support/TestRenderPool.h"

#include <Brannick/GBatchPacker.h>
#include <Brannick/GBatchRenderable.h>
#include <Brannick/GFrustum.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GLodBatchNode.h>
#include <Brannick/GScene.h>
#include <Brannick/GSceneQuery.h>

#include <Orvell/CErrorException.h>

#include <gtest/gtest.h>

#include <vector>

namespace kbe {
namespace {

class LodBatchNode : public ::testing::Test
{
protected:
    LodBatchNode() : m_scene(new CScene), m_node(new CLodBatchNode) { }

    /// A triangle at height z, shifted by x, at the level.
    CBatchRenderable* AddTriangle(CLodVisualNode::EnLodLevel level, float x, float size = 1)
    {
        CBatchRenderable* batch = m_node->CreateBatchRenderable(level);
        const std::vector<CVec3<float>> corners{{x, 0, 0}, {x + size, 0, 0}, {x, size, 0}};
        batch->SetPrimitiveType(OT_TRIANGLE_LIST);
        batch->SetPrimitiveData(corners.data(), 3, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
        return batch;
    }

    test::CTestBackend m_backend;
    CRefPtr<CScene> m_scene;
    CRefPtr<CLodBatchNode> m_node;
};

TEST_F(LodBatchNode, TheBoxIsThatOfTheCoarsestLevelAndFollowsNewBatches)
{
    m_scene->AttachObject(m_node.get());
    AddTriangle(CLodVisualNode::LEVEL_0, 0, 4);
    m_scene->PackBatchPackage();
    EXPECT_EQ(m_node->GetBoundingBox().Max, CVec3<float>(4, 4, 0));
    AddTriangle(CLodVisualNode::LEVEL_3, 10);
    m_scene->PackBatchPackage();
    EXPECT_EQ(m_node->GetBoundingBox().Min, CVec3<float>(10, 0, 0));
    EXPECT_EQ(m_node->GetBoundingBox().Max, CVec3<float>(11, 1, 0));
}

TEST_F(LodBatchNode, BadLevelsAndForeignRenderablesAreRefused)
{
    EXPECT_EQ(m_node->CreateBatchRenderable(static_cast<CLodVisualNode::EnLodLevel>(4)), nullptr);
    EXPECT_EQ(m_node->GetTempStateSet(static_cast<CLodVisualNode::EnLodLevel>(4), 0), nullptr);
    EXPECT_EQ(m_node->GetTempStateSet(CLodVisualNode::LEVEL_0, 0), nullptr);
    EXPECT_THROW(m_node->AddRenderable(nullptr), CErrorException);
    EXPECT_THROW(m_node->RemoveRenderable(nullptr), CErrorException);
    m_node->SetLevelSwitchThreshold(CLodVisualNode::LEVEL_2, 100);
    EXPECT_EQ(m_node->GetLevelSwitchThreshold(CLodVisualNode::LEVEL_2), 63.0f);
}

TEST_F(LodBatchNode, PicksTestEveryLevelWhateverTheCurrentOne)
{
    m_scene->AttachObject(m_node.get());
    AddTriangle(CLodVisualNode::LEVEL_1, 50);
    AddTriangle(CLodVisualNode::LEVEL_2, 0);
    m_scene->PackBatchPackage();
    CFrustum around;
    around.SetByBox(CBox3<float>({-5, -5, -5}, {5, 5, 5}), {0, 0, -1});
    const CRay3f ray({0.25f, 0.25f, 10}, {0.25f, 0.25f, -10});
    EXPECT_FALSE(m_node->CheckInFrustum(ray, around, true, nullptr)) << "level 1 lies outside";
    EXPECT_TRUE(m_node->CheckInFrustum(ray, around, false, nullptr));

    CRefPtr<CLodBatchNode> coarse = new CLodBatchNode;
    m_scene->AttachObject(coarse.get());
    CBatchRenderable* only = coarse->CreateBatchRenderable(CLodVisualNode::LEVEL_3);
    const std::vector<CVec3<float>> corners{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    only->SetPrimitiveType(OT_TRIANGLE_LIST);
    only->SetPrimitiveData(corners.data(), 3, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    m_scene->PackBatchPackage();
    EXPECT_EQ(coarse->GetCurrentLodLevel(), CLodVisualNode::LEVEL_0);
    EXPECT_TRUE(coarse->CheckInFrustum(ray, around, false, nullptr));
    std::vector<RaySceneQueryResult> results;
    EXPECT_TRUE(coarse->CheckIntersectEX(ray, results, 0, 0, nullptr));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].sceneNode, coarse.get());
}

// Attaching the node again, or moving it within the scene, must not attach a packed batch
// twice (the static batch refuses that event).
TEST_F(LodBatchNode, TheSameSceneAgainLeavesPackedBatchesAsTheyAre)
{
    m_scene->AttachObject(m_node.get());
    CBatchRenderable* batch = AddTriangle(CLodVisualNode::LEVEL_0, 0);
    m_scene->PackBatchPackage();
    CBatchImplement* implement = batch->GetBatchImplement();
    ASSERT_NE(implement, nullptr);
    EXPECT_NO_THROW(m_node->SetScene(m_scene.get()));
    CRefPtr<CGroupNode> group = new CGroupNode;
    m_scene->GetRootNode()->AddChild(group.get());
    EXPECT_NO_THROW(group->AddChild(m_node.get()));
    m_scene->PackBatchPackage();
    EXPECT_EQ(batch->GetBatchImplement(), implement);
}

TEST_F(LodBatchNode, NothingIsQueuedOnceDestroyed)
{
    m_scene->AttachObject(m_node.get());
    // The node lets its batch renderables go: the test keeps this one to look at it.
    const CRefPtr<CBatchRenderable> batch = AddTriangle(CLodVisualNode::LEVEL_0, 0);
    m_scene->PackBatchPackage();
    m_node->Destroy();
    EXPECT_EQ(batch->GetBatchImplement(), nullptr);
    EXPECT_EQ(batch->GetSceneNode(), nullptr);
    test::CTestRenderPool pool;
    test::CLodVisitor visitor(pool);
    visitor.SetLODEnable(false);
    m_node->SetLODLevel(2);
    visitor.Submit(*m_node);
    EXPECT_EQ(pool.Count(), 0u);
    EXPECT_EQ(m_node->GetLODLevel(), 2);
}

} // namespace
} // namespace kbe
