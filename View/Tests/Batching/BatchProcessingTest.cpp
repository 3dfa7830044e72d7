// Batch renderables and the scene's batch processor: the implementation each renderable gets
// by the use count of its render source, the requests that lead there, the source's use and
// registration, and the packer that keeps what waits in it across strategy changes.

#include "Support/TestBackend.h"

#include <Brannick/GBatchNode.h>
#include <Brannick/GBatchPackage.h>
#include <Brannick/GBatchPacker.h>
#include <Brannick/GBatchProcessor.h>
#include <Brannick/GBatchRenderable.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GRenderSource.h>
#include <Brannick/GScene.h>
#include <Brannick/GStaticBatch.h>

#include <Orvell/CErrorException.h>

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace kbe {
namespace {

using test::CTestBackend;

const std::vector<CVec3<float>> c_triangle{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};

class BatchProcessing : public ::testing::Test
{
protected:
    BatchProcessing() : m_scene(new CScene) { }

    /// A batch node in the scene (or outside it) with one renderable of a new triangle.
    CBatchRenderable* AddBatch(bool attach = true, const std::wstring& group = CBatchNode::c_defaultGroupName)
    {
        CRefPtr<CBatchNode> node = new CBatchNode(group);
        m_nodes.push_back(node);
        if (attach)
            m_scene->AttachObject(node.get());
        CBatchRenderable* batch = node->CreateBatchRenderable();
        batch->SetPrimitiveData(c_triangle.data(), 3, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
        return batch;
    }

    /// A second batch node in the scene that draws the same source.
    CBatchRenderable* AddSharing(CBatchRenderable* first)
    {
        CRefPtr<CBatchNode> node = new CBatchNode;
        m_nodes.push_back(node);
        m_scene->AttachObject(node.get());
        CBatchRenderable* batch = node->CreateBatchRenderable();
        batch->SetRenderSource(first->GetRenderSource());
        return batch;
    }

    CRenderSourceManager& Sources() { return *CRenderSourceManager::GetInstancePtr(); }
    CBatchProcessor& Processor() { return m_scene->GetBatchProcessor(); }

    static EnBatchType Type(const CBatchRenderable* batch) { return batch->GetBatchImplement()->GetBatchType(); }

    CTestBackend m_backend;
    CRefPtr<CScene> m_scene;
    std::vector<CRefPtr<CBatchNode>> m_nodes;
};

TEST_F(BatchProcessing, TheUseCountOfTheSourceChoosesStaticOrInstanceAtTheNextFrame)
{
    CBatchRenderable* alone = AddBatch();
    CBatchRenderable* first = AddBatch();
    CBatchRenderable* second = AddSharing(first);
    EXPECT_EQ(first->GetRenderSource()->GetUseCount(), 2u);
    // Nothing is chosen before the frame: a renderable without implementation draws nothing.
    EXPECT_EQ(alone->GetBatchImplement(), nullptr);

    m_scene->PackBatchPackage();
    ASSERT_NE(alone->GetBatchImplement(), nullptr);
    EXPECT_EQ(Type(alone), BT_STATIC);
    EXPECT_EQ(Type(first), BT_INSTANCE);
    EXPECT_EQ(Type(second), BT_INSTANCE);
    // Made in the frame, the static batch is packed in it too.
    EXPECT_EQ(static_cast<CStaticBatch*>(alone->GetBatchImplement())->GetState(), SBS_PACKED);
    EXPECT_FALSE(Processor().IsBatchProcessRequested(alone));

    // One user letting go leaves the other as it is until something asks again.
    second->ClearRenderSource();
    m_scene->PackBatchPackage();
    EXPECT_EQ(Type(first), BT_INSTANCE);
}

TEST_F(BatchProcessing, TheTypeInPlaceKeepsItsImplementationObject)
{
    CBatchRenderable* batch = AddBatch();
    m_scene->PackBatchPackage();
    CBatchImplement* implement = batch->GetBatchImplement();
    batch->SetBatchType(BT_STATIC);
    EXPECT_EQ(batch->GetBatchImplement(), implement);
    EXPECT_FALSE(Processor().IsBatchProcessRequested(batch));

    batch->SetBatchType(BT_INDEPENDENT);
    ASSERT_NE(batch->GetBatchImplement(), nullptr);
    EXPECT_EQ(Type(batch), BT_INDEPENDENT);
    // A value outside the kinds leaves none.
    batch->SetBatchType(static_cast<EnBatchType>(7));
    EXPECT_EQ(batch->GetBatchImplement(), nullptr);
}

TEST_F(BatchProcessing, WithoutASourceNoTypeIsMade)
{
    CRefPtr<CBatchNode> node = new CBatchNode;
    m_scene->AttachObject(node.get());
    CBatchRenderable* batch = node->CreateBatchRenderable();
    for (const EnBatchType type : {BT_STATIC, BT_INSTANCE, BT_INDEPENDENT}) {
        batch->SetBatchType(type);
        EXPECT_EQ(batch->GetBatchImplement(), nullptr);
    }
    EXPECT_TRUE(batch->RequestProcess());
    m_scene->PackBatchPackage();
    EXPECT_EQ(batch->GetBatchImplement(), nullptr);
    EXPECT_FALSE(Processor().IsBatchProcessRequested(batch));
}

TEST_F(BatchProcessing, TheLastUseRemovesTheSourceFromTheManagerAndTheSameSourceKeepsItsUse)
{
    CBatchRenderable* batch = AddBatch();
    const CRefPtr<CRenderSource> source = batch->GetRenderSource();
    const unsigned identity = source->GetIdentity();

    // Setting the source in place must not give up the use it goes on drawing.
    batch->SetRenderSource(source);
    EXPECT_EQ(source->GetUseCount(), 1u);
    EXPECT_EQ(Sources().GetRenderSource(identity), source);

    batch->ClearRenderSource();
    EXPECT_EQ(source->GetUseCount(), 0u);
    EXPECT_EQ(Sources().GetRenderSource(identity), nullptr);
}

TEST_F(BatchProcessing, ARequestIsHeldOnceAndAWithdrawnOneGetsNothing)
{
    CBatchRenderable* twice = AddBatch();
    EXPECT_TRUE(twice->RequestProcess());
    EXPECT_TRUE(twice->RequestProcess());
    CBatchRenderable* withdrawn = AddBatch();
    withdrawn->UnrequestProcess();

    m_scene->PackBatchPackage();
    ASSERT_NE(twice->GetBatchImplement(), nullptr);
    EXPECT_EQ(withdrawn->GetBatchImplement(), nullptr);
    EXPECT_EQ(static_cast<CStaticBatch*>(twice->GetBatchImplement())->GetState(), SBS_PACKED);
    std::vector<CBatchPackage*> packages;
    Processor().GetAllBatchPackages(packages);
    ASSERT_EQ(packages.size(), 1u);
    EXPECT_EQ(packages[0]->GetPackedBatchRenderableSet().size(), 1u);
}

// Withdrawing a waiting renderable moves the last one into its place: every other one stays
// waiting, and one waiting in another scene is not taken for one waiting here.
TEST_F(BatchProcessing, WithdrawingAnyRequestKeepsTheOthersWaiting)
{
    std::vector<CBatchRenderable*> batches;
    for (int i = 0; i < 5; ++i)
        batches.push_back(AddBatch());
    batches[0]->UnrequestProcess();
    batches[4]->UnrequestProcess();
    batches[2]->UnrequestProcess();
    batches[2]->UnrequestProcess();
    const bool waiting[] = {false, true, false, true, false};
    for (std::size_t i = 0; i < batches.size(); ++i)
        EXPECT_EQ(Processor().IsBatchProcessRequested(batches[i]), waiting[i]) << "renderable " << i;

    const CRefPtr<CScene> other = new CScene;
    EXPECT_FALSE(other->GetBatchProcessor().IsBatchProcessRequested(batches[1]));
    other->UnrequestBatchProcess(batches[1]);
    EXPECT_TRUE(Processor().IsBatchProcessRequested(batches[1])) << "another scene withdraws nothing here";

    m_scene->PackBatchPackage();
    for (std::size_t i = 0; i < batches.size(); ++i) {
        EXPECT_EQ(batches[i]->GetBatchImplement() != nullptr, waiting[i]) << "renderable " << i;
        EXPECT_FALSE(Processor().IsBatchProcessRequested(batches[i])) << "renderable " << i;
    }
}

TEST_F(BatchProcessing, OutsideASceneNothingIsRequestedUntilTheNodeEntersOne)
{
    CBatchRenderable* batch = AddBatch(false);
    EXPECT_FALSE(batch->RequestProcess());
    m_scene->PackBatchPackage();
    EXPECT_EQ(batch->GetBatchImplement(), nullptr);

    m_scene->AttachObject(m_nodes.back().get());
    EXPECT_TRUE(Processor().IsBatchProcessRequested(batch));
    m_scene->PackBatchPackage();
    EXPECT_EQ(Type(batch), BT_STATIC);
}

TEST_F(BatchProcessing, ChangesDropTheImplementationAndAskAgain)
{
    CBatchRenderable* batch = AddBatch();
    m_scene->PackBatchPackage();
    batch->SetPrimitiveType(OT_LINE_LIST);
    EXPECT_EQ(batch->GetBatchImplement(), nullptr);
    // Bounds fall back to the source meanwhile.
    EXPECT_EQ(batch->ComputeBoundingBoxImpl().Max, CVec3<float>(1, 1, 0));
    m_scene->PackBatchPackage();
    ASSERT_NE(batch->GetBatchImplement(), nullptr);

    // A state set keeps the kind of implementation, made anew, and asks again.
    batch->SetBatchType(BT_INDEPENDENT);
    CRefPtr<CStateSet> states = new CStateSet;
    batch->SetStateSet(states.get());
    ASSERT_NE(batch->GetBatchImplement(), nullptr);
    EXPECT_EQ(Type(batch), BT_INDEPENDENT);
    EXPECT_TRUE(Processor().IsBatchProcessRequested(batch));
    // Null and the set in place change nothing.
    m_scene->PackBatchPackage();
    CBatchImplement* implement = batch->GetBatchImplement();
    batch->SetStateSet(nullptr);
    batch->SetStateSet(states.get());
    EXPECT_EQ(batch->GetBatchImplement(), implement);
    EXPECT_FALSE(Processor().IsBatchProcessRequested(batch));
}

TEST_F(BatchProcessing, GeometrySetAfterAttachingChangesTheNodeBox)
{
    CRefPtr<CBatchNode> node = new CBatchNode;
    m_scene->AttachObject(node.get());
    CBatchRenderable* batch = node->CreateBatchRenderable();
    EXPECT_FALSE(node->GetBoundingBox().IsValid());
    batch->SetPrimitiveData(c_triangle.data(), 3, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(node->GetBoundingBox().Max, CVec3<float>(1, 1, 0));
}

TEST_F(BatchProcessing, ABatchRenderableNeverDrawsItselfAndForwardsNothingWithoutImplementation)
{
    CBatchRenderable* batch = AddBatch();
    try {
        batch->Render(nullptr);
        FAIL() << "a batch renderable drew itself";
    } catch (const CErrorException& error) {
        EXPECT_EQ(error.GetErrorMessage(), L"Error State");
    }
    EXPECT_FALSE(batch->IsTempStateSetEnable());
    EXPECT_EQ(batch->GetTempStateSet(), nullptr);
    EXPECT_EQ(*batch->GetRefTransform(), CMatrix4<float>());
    CRenderOperation operation;
    batch->GetRenderOperation(operation);
    EXPECT_EQ(operation.vertexData, batch->GetRenderSource()->GetVertexData());
    EXPECT_FALSE(operation.useIndexes);
}

TEST_F(BatchProcessing, AFrameWithNothingPendingBuildsNoPacker)
{
    m_scene->PackBatchPackage();
    Processor().UnrequestPack(CBatchNode::c_defaultGroupName, nullptr);
    EXPECT_EQ(Processor().GetPacker(), nullptr);
    std::wostringstream dump;
    EXPECT_EQ(m_scene->DumpBatchMemory(dump), 0u);
    EXPECT_TRUE(dump.str().empty());
    std::vector<CBatchPackage*> packages{nullptr};
    m_scene->GetAllBatchPackages(packages);
    EXPECT_TRUE(packages.empty());
}

// Replacing the packer must not leave its batches neither packed nor asked for again.
TEST_F(BatchProcessing, StrategyChangesAndClearKeepTheBatchesWaiting)
{
    CBatchRenderable* batch = AddBatch(true, L"walls");
    m_scene->PackBatchPackage();
    CPackerBase* normal = Processor().GetPacker();
    ASSERT_NE(dynamic_cast<CNormalPacker*>(normal), nullptr);

    m_scene->SetPackStrategy(PS_PRIORITY);
    ASSERT_NE(dynamic_cast<CPriorityPacker*>(Processor().GetPacker()), nullptr);
    EXPECT_TRUE(Processor().GetPacker()->HasPendingRequests());
    m_scene->SetPackStrategy(PS_PRIORITY);
    Processor().Clear();
    ASSERT_NE(Processor().GetPacker(), nullptr);
    std::vector<BatchPackRequest> waiting;
    Processor().GetPacker()->TakeBatches(waiting);
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0], BatchPackRequest(L"walls", static_cast<CStaticBatch*>(batch->GetBatchImplement())));

    // With nothing held the packer simply goes.
    Processor().Clear();
    EXPECT_EQ(Processor().GetPacker(), nullptr);
}

} // namespace
} // namespace kbe
