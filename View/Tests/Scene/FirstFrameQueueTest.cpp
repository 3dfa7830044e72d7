// The first-frame queue of a voxel index and its iterator: what a build queues and in which
// order, the marks and priority raises the frame thread applies and takes back, and what the
// iterator hands out for a camera within a triangle budget.

#include "Support/TestCameras.h"
#include "Support/TestRenderables.h"

#include <Brannick/GGroupNode.h>
#include <Brannick/GScene.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GVisualNode.h>
#include <Brannick/GVoxelIndex.h>

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace kbe {
namespace {

using test::CTestRenderable;

/// A box renderable that counts as that many triangles.
class CTrianglesRenderable : public CTestRenderable
{
public:
    // Three indices make a triangle, so 90 triangles report 270 indices.
    CTrianglesRenderable(const CBox3<float>& box, std::uint32_t triangles)
        : CTestRenderable(box), m_indices(triangles * 3)
    { }
    std::uint32_t GetIndexCount() const override { return m_indices; }

private:
    std::uint32_t m_indices;
};

CBox3<float> Box(float low, float high)
{
    return {{low, low, low}, {high, high, high}};
}

class FirstFrameQueue : public ::testing::Test
{
protected:
    // The nodes are also kept in m_nodes, so the returned raw pointer stays valid for the whole
    // test. The renderables are held by their node.
    CVisualNode* AddNode(std::initializer_list<CRenderable*> renderables)
    {
        auto* node = new CVisualNode;
        for (CRenderable* renderable : renderables)
            node->AddRenderable(renderable);
        m_scene->AttachObject(node);
        m_nodes.push_back(node);
        return node;
    }

    /// Builds the queue and starts the iterator with the camera on the +z axis looking at the
    /// origin, as the frame thread does.
    void Build(int trianglesBudget = 0, int cacheBudget = 0)
    {
        // A zero triangle budget sets no limit, and a zero cache budget raises no priorities.
        // Tests that do not care about either use the defaults.
        m_index->AddRootSceneNode(m_scene->GetRootNode());
        m_index->SetTrianglesBudget(trianglesBudget);
        m_index->SetCacheBudget(cacheBudget);
        // A box change asks for a full build. The render state bit alone would merely refresh the
        // entries of an existing queue.
        m_index->SetDirty(FFD_BOUNDING_BOX);
        // Called directly, so the build runs on the test thread and is complete before Init starts
        // the hand-out.
        ASSERT_TRUE(m_index->Calculate());
        m_iterator->Init(m_camera.get());
    }

    // Drains the iterator and copies each entry. Another pass needs a new Init first.
    std::vector<QueuedRenderable> HandOut()
    {
        std::vector<QueuedRenderable> out;
        while (QueuedRenderable* entry = m_iterator->NextRenderable())
            out.push_back(*entry);
        return out;
    }

    CRefPtr<CScene> m_scene = new CScene;
    CRefPtr<CVoxelIndex> m_index = new CVoxelIndex;
    // Built from m_index, so it has to be declared after it.
    CRefPtr<CVoxelIndexIterator> m_iterator = new CVoxelIndexIterator(m_index.get());
    // From z = 50 with near 1 and far 200 the view covers z from 49 down to −150. At the origin it
    // reaches about 50 × tan(0.6) = 34 to each side, so boxes placed near there are in view.
    CRefPtr<CCamera> m_camera =
        test::MakeCamera(CCamera::CT_PERSPECTIVE, {0, 0, 50}, {0, 0, -1}, {0, 1, 0}, 1, 1, 200, 1.2, 1);
    std::vector<CRefPtr<CVisualNode>> m_nodes;
};

TEST_F(FirstFrameQueue, ANodeOfTwoRenderablesGivesTwoEntriesAndIsMarked)
{
    auto* first = new CTestRenderable(Box(0, 1));
    auto* second = new CTestRenderable(Box(0, 2));
    CVisualNode* node = AddNode({first, second});
    Build();
    EXPECT_EQ(m_iterator->GetRenderableCount(), 2);
    const std::vector<QueuedRenderable> out = HandOut();
    ASSERT_EQ(out.size(), 2u);
    // The second box is the larger one, yet it comes second: the renderables of one node keep the
    // order in which they were added.
    EXPECT_EQ(out[0].stateSet, first->GetRenderingStateSet(0));
    EXPECT_EQ(out[1].stateSet, second->GetRenderingStateSet(0));
    EXPECT_TRUE(node->HasFlag(SNF_FIRST_FRAME_QUEUED));
    EXPECT_NE(node->FrameStamp(), 0u) << "the cull of the frame skips it";
}

TEST_F(FirstFrameQueue, ANodeInSeveralCellsIsQueuedOnceAndLargerNodesComeFirst)
{
    // The large node spans most cells of the grid, the small one sits beside it.
    auto* small = new CTestRenderable(Box(11, 12));
    // Added after the small one, so its first place in the result must come from its size, 20
    // against 1.
    auto* large = new CTestRenderable(Box(-10, 10));
    AddNode({small});
    AddNode({large});
    Build();
    EXPECT_GT(m_index->GetCellCount(), 3u);
    const std::vector<QueuedRenderable> out = HandOut();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].renderable, large);
    EXPECT_EQ(out[1].renderable, small);
}

TEST_F(FirstFrameQueue, TheTriangleBudgetEndsAfterTheEntryThatUsesItUp)
{
    // The boxes are 4, 1 and 0.5 wide, which fixes the order. The budget of 100 is not used up by
    // the first 90, the next 30 bring it to 120, and the third entry is held back. Starting with
    // the small boxes, all three would have passed.
    AddNode({new CTrianglesRenderable(Box(-2, 2), 90)});
    AddNode({new CTrianglesRenderable(Box(0, 1), 30)});
    AddNode({new CTrianglesRenderable(Box(0, 0.5f), 30)});
    Build(100);
    EXPECT_EQ(HandOut().size(), 2u);
    // A new frame starts over.
    m_iterator->Init(m_camera.get());
    EXPECT_EQ(HandOut().size(), 2u);
}

TEST_F(FirstFrameQueue, EntriesOutsideTheViewOrWithoutDepthAreSkipped)
{
    CRefPtr<CStateSet> noDepth = new CStateSet;
    noDepth->SetDepthWriteEnabled(false);
    noDepth->SetDepthTestEnabled(false);
    // In view and the largest of the three, so nothing but its state set keeps it out.
    auto* flat = new CTestRenderable(Box(-3, 3));
    flat->SetStateSet(noDepth.get());
    // Lies at z from 60 to 64, behind the camera at z = 50.
    auto* behind = new CTestRenderable({{-2, -2, 60}, {2, 2, 64}});
    auto* seen = new CTestRenderable(Box(0, 1));
    AddNode({flat});
    AddNode({behind});
    AddNode({seen});
    Build();
    const std::vector<QueuedRenderable> out = HandOut();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].renderable, seen);
}

TEST_F(FirstFrameQueue, PriorityRaisesAreMadeOncePerRenderableAndTakenBack)
{
    auto* first = new CTestRenderable(Box(0, 1));
    auto* second = new CTestRenderable(Box(0, 1));
    auto* high = new CTestRenderable(Box(0, 2));
    AddNode({first, second});
    AddNode({high});
    first->SetPriority(5);
    second->SetPriority(-7);
    // Leaves room for a raise of 3, far less than the full step, so adding the step unchecked
    // would overflow the int.
    high->SetPriority(std::numeric_limits<int>::max() - 3);
    // Any raise needs a cache budget, and this one is large enough for all three renderables.
    Build(0, 1 << 20);
    EXPECT_EQ(first->Priority(), 5 + 0x40000000);
    EXPECT_EQ(second->Priority(), -7 + 0x40000000);
    EXPECT_EQ(high->Priority(), std::numeric_limits<int>::max()) << "raised as far as it goes";

    // A rebuild takes the raises back before it raises again.
    m_index->SetDirty(FFD_BOUNDING_BOX);
    ASSERT_TRUE(m_index->Calculate());
    m_iterator->Init(m_camera.get());
    // Equal to the first result, so the old raise was removed before the new one. Two raises on
    // top of each other would not even fit into an int.
    EXPECT_EQ(first->Priority(), 5 + 0x40000000);
    EXPECT_EQ(high->Priority(), std::numeric_limits<int>::max());

    // Clear empties the queue, and ApplyQueueMarks then takes the raises back from the renderables
    // that were in it.
    ASSERT_TRUE(m_index->Clear());
    m_index->ApplyQueueMarks();
    EXPECT_EQ(first->Priority(), 5);
    EXPECT_EQ(second->Priority(), -7);
    // Subtracting the full step from the capped value would give 0x3fffffff. The raise taken back
    // has to be the 3 that was really added.
    EXPECT_EQ(high->Priority(), std::numeric_limits<int>::max() - 3);
}

TEST_F(FirstFrameQueue, WithoutACacheBudgetNothingIsRaised)
{
    auto* renderable = new CTestRenderable(Box(0, 1));
    AddNode({renderable});
    Build();
    EXPECT_EQ(renderable->Priority(), 0);
}

TEST_F(FirstFrameQueue, ARenderStateChangeOnlyRefreshesTheStateSets)
{
    auto* renderable = new CTestRenderable(Box(0, 1));
    AddNode({renderable});
    Build();
    CRefPtr<CStateSet> own = new CStateSet;
    // The queued entry still refers to the earlier state set until the next Calculate.
    renderable->SetStateSet(own.get());
    m_index->SetDirty(FFD_RENDER_STATE);
    ASSERT_TRUE(m_index->Calculate());
    m_iterator->Init(m_camera.get());
    const std::vector<QueuedRenderable> out = HandOut();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].stateSet, own.get());
    EXPECT_EQ(out[0].renderable, renderable);
}

TEST_F(FirstFrameQueue, ARenderableThatLeavesItsNodeStaysValidUntilTheQueueLetsGo)
{
    // Raised, so that the rebuild takes its raise back after the node let it go: the queue
    // must still hold it then.
    auto* leaving = new CTestRenderable(Box(-1, 1));
    auto* staying = new CTestRenderable(Box(2, 3));
    CVisualNode* node = AddNode({leaving});
    AddNode({staying});
    Build(0, 1 << 20);
    // The node gives up its reference here, so from now on the queue is what keeps the object
    // alive.
    node->RemoveRenderable(leaving);
    EXPECT_EQ(m_iterator->NextRenderable(), nullptr) << "the box change makes the index dirty";
    // Takes the raise back from the old entry, which touches the removed renderable, and then
    // queues what the nodes still hold.
    ASSERT_TRUE(m_index->Calculate());
    m_iterator->Init(m_camera.get());
    const std::vector<QueuedRenderable> out = HandOut();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].renderable, staying);
}

TEST_F(FirstFrameQueue, NothingIsHandedOutWhileTheIndexIsDirty)
{
    AddNode({new CTestRenderable(Box(0, 1))});
    Build();
    // The queue is full and the iterator is at its start, so the dirty bit alone must stop the
    // hand-out.
    m_index->SetDirty(FFD_RENDER_STATE);
    EXPECT_EQ(m_iterator->NextRenderable(), nullptr);
}

} // namespace
} // namespace kbe
