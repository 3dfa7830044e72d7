// Batch nodes: their group name, the batch renderables only they make, the scene events they
// pass on (a move to another scene detaches without unpacking, the same scene again changes
// nothing) and their picks over batch renderables.

#include "Support/TestBackend.h"

#include <Brannick/GBatchNode.h>
#include <Brannick/GBatchPacker.h>
#include <Brannick/GBatchRenderable.h>
#include <Brannick/GFrustum.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GOcttree.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GScene.h>
#include <Brannick/GSceneQuery.h>
#include <Brannick/GStaticBatch.h>

#include <Orvell/CErrorException.h>

#include <gtest/gtest.h>

#include <vector>

namespace kbe {
namespace {

using test::CTestBackend;

// Takes a batch node through attaching, moving between scenes, renaming its group, picking and
// destroying. AddTriangle gives the node geometry, PackBatchPackage runs the scene's pending work
// and thereby gives the renderable its implementation, and Waiting shows what the scene's packer
// holds. A test that inspects an implementation must therefore attach the node, add geometry and
// pack, in that order or with the first two swapped.
const std::vector<CVec3<float>> c_triangle{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};

class BatchNode : public ::testing::Test
{
protected:
    BatchNode() : m_scene(new CScene), m_node(new CBatchNode) { }

    // The returned pointer carries no reference; the batch lives in the node, which the fixture
    // holds.
    CBatchRenderable* AddTriangle()
    {
        CBatchRenderable* batch = m_node->CreateBatchRenderable();
        batch->SetPrimitiveType(OT_TRIANGLE_LIST);
        batch->SetPrimitiveData(c_triangle.data(), 3, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
        return batch;
    }

    /// The batches waiting in the scene's packer (taken back in again afterwards).
    static std::vector<BatchPackRequest> Waiting(CScene& scene)
    {
        std::vector<BatchPackRequest> waiting;
        // A scene may have no packer yet, which counts as nothing waiting.
        if (CPackerBase* packer = scene.GetBatchProcessor().GetPacker()) {
            packer->TakeBatches(waiting);
            // Taking the batches empties the packer. Without handing them back, the look itself
            // would lose the requests for a later pack.
            for (const auto& [group, batch] : waiting)
                packer->RequestPack(group, batch);
        }
        return waiting;
    }

    // Declared first, so it is built before the scene and the node and destroyed after them.
    CTestBackend m_backend;
    CRefPtr<CScene> m_scene;
    CRefPtr<CBatchNode> m_node;
};

TEST_F(BatchNode, NodesWithoutANameShareTheDefaultGroup)
{
    EXPECT_EQ(m_node->GetGroupName(), L"DefaultGroup");
    EXPECT_EQ(CRefPtr<CBatchNode>(new CBatchNode(L"pipes"))->GetGroupName(), L"pipes");
}

TEST_F(BatchNode, OnlyItsOwnBatchRenderablesJoinIt)
{
    CRefPtr<CRenderable> plain = new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION, 0, true);
    try {
        m_node->AddRenderable(plain.get());
        FAIL() << "a plain renderable joined a batch node";
    } catch (const CErrorException& error) {
        EXPECT_EQ(error.GetErrorMessage(), L"Invalid");
    }
    // The refused renderable must leave no trace, so the exception has to come without the node
    // having kept it.
    EXPECT_EQ(m_node->GetRenderableCount(), 0u);
    CBatchRenderable* batch = m_node->CreateBatchRenderable();
    EXPECT_EQ(m_node->GetRenderable(0), batch);
    EXPECT_EQ(batch->GetSceneNode(), m_node.get());
}

TEST_F(BatchNode, ANewGroupNameRebuildsTheBatchesAndTheSameNameNothing)
{
    m_scene->AttachObject(m_node.get());
    CBatchRenderable* batch = AddTriangle();
    m_scene->PackBatchPackage();
    CBatchImplement* implement = batch->GetBatchImplement();
    m_node->SetGroupName(L"DefaultGroup");
    EXPECT_EQ(batch->GetBatchImplement(), implement);

    m_node->SetGroupName(L"pipes");
    EXPECT_EQ(batch->GetBatchImplement(), nullptr);
    // The rename drops the implementation together with its place in the packer. The renderable
    // gets a new one at the next pack, and until then nothing waits here.
    EXPECT_TRUE(Waiting(*m_scene).empty());
    m_scene->PackBatchPackage();
    // The collections by group name belong to the normal packer, hence the cast; the null check
    // guards the calls below.
    const auto* packer = dynamic_cast<const CNormalPacker*>(m_scene->GetBatchProcessor().GetPacker());
    ASSERT_NE(packer, nullptr);
    // Asserted first because at() throws for a group that is not there.
    ASSERT_EQ(packer->GetCollections().count(L"pipes"), 1u);
    EXPECT_EQ(packer->GetCollections().at(L"pipes")->GetPackageCount(), 1u);
    EXPECT_EQ(static_cast<CStaticBatch*>(batch->GetBatchImplement())->GetState(), SBS_PACKED);
}

TEST_F(BatchNode, AMoveToAnotherSceneDetachesWithoutUnpackingAndAttachesThere)
{
    m_scene->AttachObject(m_node.get());
    CBatchRenderable* batch = AddTriangle();
    m_scene->PackBatchPackage();
    // The renderable is the sole user of its source, which yields a static batch; the cast relies
    // on that.
    auto* implement = static_cast<CStaticBatch*>(batch->GetBatchImplement());

    CRefPtr<CScene> other = new CScene;
    other->AttachObject(m_node.get());
    EXPECT_EQ(batch->GetBatchImplement(), implement);
    EXPECT_TRUE(Waiting(*m_scene).empty());
    // The kept implementation now waits in the new scene's packer, while the renderable is also
    // queued with that scene's processor, so both kinds of request are pending after the move.
    const std::vector<BatchPackRequest> waiting = Waiting(*other);
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0].second, implement);
    EXPECT_TRUE(other->GetBatchProcessor().IsBatchProcessRequested(batch));
}

// Re-parenting within the scene, or attaching the node again, must not attach a batch twice.
TEST_F(BatchNode, TheSameSceneAgainLeavesTheBatchesAsTheyAre)
{
    m_scene->AttachObject(m_node.get());
    CBatchRenderable* batch = AddTriangle();
    m_scene->PackBatchPackage();
    CBatchImplement* implement = batch->GetBatchImplement();

    // Three routes bring the node a scene it already has: setting it directly, attaching again,
    // and moving below a group under the root. None of them may drop the implementation.
    m_node->SetScene(m_scene.get());
    m_scene->AttachObject(m_node.get());
    CRefPtr<CGroupNode> group = new CGroupNode;
    m_scene->GetRootNode()->AddChild(group.get());
    group->AddChild(m_node.get());
    EXPECT_EQ(batch->GetBatchImplement(), implement);
    // A second entry here would mean that the batch was attached twice.
    EXPECT_EQ(Waiting(*m_scene).size(), 1u);
    m_scene->PackBatchPackage();
    EXPECT_EQ(batch->GetBatchImplement(), implement);
}

// Empty when it was filed, the node sits in the octree's root cell; its geometry, given after,
// must move it to the cell of its box, also once it is packed.
TEST_F(BatchNode, GeometryGivenAfterAttachingFilesTheNodeByItsBox)
{
    COcttreeSceneNode* octree = m_scene->GetRootOcttreeNode();
    m_node->SetPosition({100, 100, 100});
    octree->AddChild(m_node.get());
    const COcttreeNode* root = octree->GetOctTree().GetRootNode();
    ASSERT_EQ(m_node->GetOctContainer(), root);

    // Unlike c_triangle this one has extent on all three axes. At position 100 its box runs from
    // 100 to 101, so 100.5 is the centre that the cell must contain.
    const std::vector<CVec3<float>> solid{{0, 0, 0}, {1, 0, 0}, {0, 1, 1}};
    CBatchRenderable* batch = m_node->CreateBatchRenderable();
    batch->SetPrimitiveType(OT_TRIANGLE_LIST);
    batch->SetPrimitiveData(solid.data(), 3, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    // The first pass checks the cell right after the geometry was given and then packs; the second
    // pass checks it again after that pack.
    for (const char* step : {"given", "packed"}) {
        auto* cell = static_cast<COcttreeNode*>(m_node->GetOctContainer());
        ASSERT_NE(cell, nullptr) << step;
        EXPECT_EQ(cell->GetDepth(), COcttree::GetMaxDepth()) << step;
        EXPECT_TRUE(cell->GetBoundingBox().Contains(CVec3<float>(100.5f, 100.5f, 100.5f))) << step;
        m_scene->PackBatchPackage();
    }
    // The node must have left the root cell, not merely been filed a second time in a deeper one.
    EXPECT_EQ(root->GetDataList().size(), 0u);
}

TEST_F(BatchNode, DestroyingDropsTheImplementationsAndWithdrawsTheRequests)
{
    m_scene->AttachObject(m_node.get());
    CBatchRenderable* batch = AddTriangle();
    m_scene->PackBatchPackage();
    m_node->Destroy();
    EXPECT_EQ(batch->GetBatchImplement(), nullptr);
    // The renderable stays in the node after Destroy, which is also why batch can still be read
    // above.
    EXPECT_EQ(m_node->GetRenderableCount(), 1u);
    EXPECT_TRUE(Waiting(*m_scene).empty());
}

TEST_F(BatchNode, FrustumPicksSkipEmptyRenderablesAndOneRecordStandsForTheNode)
{
    m_scene->AttachObject(m_node.get());
    // This renderable stays without geometry to the end of the test. The later check with all set
    // must pass in spite of it.
    m_node->CreateBatchRenderable();
    CFrustum around;
    around.SetByBox(CBox3<float>({-10, -10, -10}, {10, 10, 10}), {0, 0, -1});
    const CRay3f ray({0.25f, 0.25f, 10}, {0.25f, 0.25f, -10});
    // With nothing but an empty renderable the node is not picked, even when all is asked for:
    // having no geometry does not count as being contained.
    for (const bool all : {false, true})
        EXPECT_FALSE(m_node->CheckInFrustum(ray, around, all, nullptr));

    AddTriangle();
    // The second triangle lies exactly on the first, so the ray meets both at z = 0, 10 units from
    // its start, yet one record must come out.
    AddTriangle();
    m_scene->PackBatchPackage();
    for (const bool all : {false, true})
        EXPECT_TRUE(m_node->CheckInFrustum(ray, around, all, nullptr));
    std::vector<RaySceneQueryResult> results;
    EXPECT_TRUE(m_node->CheckIntersectEX(ray, results, 0, 0, nullptr));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].sceneNode, m_node.get());
    EXPECT_FLOAT_EQ(results[0].distance, 10.0f);
    // Emptied so that the last check shows that a miss adds no record.
    results.clear();
    EXPECT_FALSE(m_node->CheckIntersectEX(CRay3f({5, 5, 10}, {5, 5, -10}), results, 0, 0, nullptr));
    EXPECT_TRUE(results.empty());
}

} // namespace
} // namespace kbe
