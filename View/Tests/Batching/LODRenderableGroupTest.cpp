// The LOD proxy groups: far renderables become boxes, diagonals or centre points of their
// nodes' boxes, gathered per state set into one renderable queued once; what cannot become a
// proxy is drawn as itself; a worker's groups merge into the frame's without leaving anything
// behind or pointing into the worker's proxies.

#include "Support/LogCapture.h"
#include "Support/TestBackend.h"
#include "Support/TestRenderables.h"

#include <Brannick/GLODRenderableGroup.h>
#include <Brannick/GMultiThreadRenderQueue.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GVisualNode.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kbe {
namespace {

using test::CTestRenderable;

// Fixture for groups that take plain pointers to renderables. The nodes in m_nodes keep those
// renderables alive until the test ends, beyond any group declared inside it.
class LODRenderableGroup : public ::testing::Test
{
protected:
    /// A renderable of the type on a node of its own whose world box is the box.
    CTestRenderable* OnNode(const CBox3<float>& box, EnPrimitiveType type = OT_TRIANGLE_LIST)
    {
        // The node gets no transform, so its world box equals the renderable's own box, and the
        // tests can expect the box's numbers unchanged.
        CRefPtr<CVisualNode> node = new CVisualNode;
        auto* renderable = new CTestRenderable(box);
        renderable->SetPrimitiveType(type);
        node->AddRenderable(renderable);
        // The node owns the renderable, so this reference is what keeps the returned pointer
        // valid.
        m_nodes.push_back(node);
        return renderable;
    }

    test::CTestBackend m_backend;
    std::vector<CRefPtr<CVisualNode>> m_nodes;
    // Elements are found by the state set's address, so two sets with equal contents still stand
    // for two elements.
    CRefPtr<CStateSet> m_first = new CStateSet;
    CRefPtr<CStateSet> m_second = new CStateSet;
};

// The three sides differ in length, so a mix-up of axes changes the result. The centre is (0.5, 1,
// 1.5).
const CBox3<float> c_box({0, 0, 0}, {1, 2, 3});
// The same size moved by five, with its centre at (5.5, 6, 6.5), so its corners can't be taken for
// those of the first box.
const CBox3<float> c_other({5, 5, 5}, {6, 7, 8});

// A box takes 24 vertices, four for each face so that each face has its own normal, and 36
// indices. Two boxes in one element make 48 and 72.
TEST_F(LODRenderableGroup, BoxesOfOneStateSetShareOneElementAndTheSecondsIndicesFollowTheFirst)
{
    CTiltBoxLODRenderableGroup group(nullptr, RENDER_QUEUE_BOX_LOD);
    group.AddQueuedRenderable({m_first.get(), OnNode(c_box)});
    group.AddQueuedRenderable({m_first.get(), OnNode(c_other)});
    ASSERT_EQ(group.GetElementCount(), 1u);
    // The base element shows only its renderable; the cast reaches the arrays, and it holds
    // because a box group makes box elements.
    const auto* element =
        static_cast<const CBoxLODRenderableGroup::CBoxRenderableElement*>(group.FindElement(m_first.get()));
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->GetPositions().size(), 48u);
    EXPECT_EQ(element->GetNormals().size(), 48u);
    ASSERT_EQ(element->GetIndices().size(), 72u);
    // The second box is the same table placed 24 vertices later. Without that offset its triangles
    // would draw the first box again.
    for (std::size_t i = 0; i < 36; ++i)
        EXPECT_EQ(element->GetIndices()[36 + i], element->GetIndices()[i] + 24) << i;

    // Face 0 of the first box, and its normal.
    const std::vector<CVec3<float>> face0{{0, 0, 3}, {1, 0, 3}, {1, 2, 3}, {0, 2, 3}};
    EXPECT_EQ(std::vector<CVec3<float>>(element->GetPositions().begin(), element->GetPositions().begin() + 4), face0);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(element->GetNormals()[i], CVec3<float>(0, 0, 1));
    // Every face's normal points out of the box: away from its centre.
    const CVec3<float> centre(0.5f, 1, 1.5f);
    for (std::size_t i = 0; i < 24; ++i)
        EXPECT_GT((element->GetPositions()[i] - centre).Dot(element->GetNormals()[i]), 0.0f) << i;

    // A second state set can't share the element, as one renderable is drawn with one state set.
    group.AddQueuedRenderable({m_second.get(), OnNode(c_box)});
    group.Sort(nullptr);
    ASSERT_EQ(group.GetQueuedRenderableCount(), 2);
    for (int i = 0; i < 2; ++i) {
        const QueuedRenderable& entry = group.GetQueuedRenderable(i);
        // Looked up by the entry's state set, so the test doesn't depend on the order in which the
        // elements are queued.
        EXPECT_EQ(entry.renderable, group.FindElement(entry.stateSet)->GetRenderable());
    }
    // The arrays reach the renderable by the time the group is sorted, so its vertex count is
    // checked only now.
    EXPECT_EQ(group.FindElement(m_first.get())->GetRenderable()->GetVertexCount(), 48u);
}

// Follows two elements through three stages: filled and sorted, emptied, then only the second
// filled again.
TEST_F(LODRenderableGroup, SortingQueuesEachElementOnceAndEmptyingLeavesNothing)
{
    CLineLODRenderableGroup group(nullptr, RENDER_QUEUE_LINE_LOD);
    group.AddQueuedRenderable({m_first.get(), OnNode(c_box)});
    group.AddQueuedRenderable({m_second.get(), OnNode(c_box)});
    group.Sort(nullptr);
    // The second sort has to replace the entries of the first; appending would give four and draw
    // each proxy twice.
    group.Sort(nullptr);
    EXPECT_EQ(group.GetQueuedRenderableCount(), 2) << "a pool pass sorts again";
    // This pointer is used again after the first RemoveAll, which keeps the elements. The second
    // one drops this element, and the pointer is no longer read by then.
    const auto* line = static_cast<const CPositionRenderableElement*>(group.FindElement(m_first.get()));
    // A line proxy is the box's diagonal, two points per renderable: (0, 0, 0) and (1, 2, 3).
    EXPECT_EQ(line->GetPositions(), (std::vector<CVec3<float>>{c_box.Min, c_box.Max}));
    EXPECT_EQ(line->GetRenderable()->PrimitiveType(), OT_LINE_LIST);
    group.RemoveAll();
    EXPECT_TRUE(group.IsEmpty());
    // The elements stay for the next frame, empty, with new renderables; one that gets no
    // proxy in a frame is neither queued nor kept after that frame.
    ASSERT_EQ(group.GetElementCount(), 2u);
    EXPECT_TRUE(line->GetPositions().empty());
    EXPECT_EQ(line->GetRenderable()->GetVertexCount(), 0u);
    group.AddQueuedRenderable({m_second.get(), OnNode(c_other)});
    group.Sort(nullptr);
    ASSERT_EQ(group.GetQueuedRenderableCount(), 1);
    EXPECT_EQ(group.GetQueuedRenderable(0).stateSet, m_second.get());
    group.RemoveAll();
    // The second set's element got a proxy in this round and stays, while the first one sat empty
    // through it and goes.
    EXPECT_EQ(group.GetElementCount(), 1u);
    EXPECT_EQ(group.FindElement(m_first.get()), nullptr);
}

// Both points share a state set and so one element, in the order they were added.
TEST_F(LODRenderableGroup, APointStandsAtTheBoxCentreAndWithoutANodeAtItsOwnBoxCentre)
{
    CPointLODRenderableGroup group(nullptr, RENDER_QUEUE_POINT_LOD);
    group.AddQueuedRenderable({m_first.get(), OnNode(c_box)});
    // No node owns this renderable, so the test has to hold the reference itself.
    CRefPtr<CTestRenderable> alone = new CTestRenderable(c_other);
    group.AddQueuedRenderable({m_first.get(), alone.get()});
    const auto* points = static_cast<const CPositionRenderableElement*>(group.FindElement(m_first.get()));
    EXPECT_EQ(points->GetPositions(), (std::vector<CVec3<float>>{{0.5f, 1, 1.5f}, {5.5f, 6, 6.5f}}));
}

// The box group refuses point lists, empty boxes and renderables without a node, even one with a
// proper box of its own. The line and point groups are tested with empty boxes.
TEST_F(LODRenderableGroup, WhatCannotBecomeAProxyIsLoggedAndDrawnAsItself)
{
    struct Case
    {
        // Each case owns its group, so entries from one case can't add to the counts of another.
        std::unique_ptr<ILODRenderableGroup> group;
        CBox3<float> box;
        EnPrimitiveType type;
        bool withNode;
        std::wstring message;
    };
    Case cases[] = {
        {std::make_unique<CTiltBoxLODRenderableGroup>(nullptr, RENDER_QUEUE_BOX_LOD), c_box, OT_POINT_LIST, true,
         L"Batch Renderable in CBoxLODRenderableGroup"},
        {std::make_unique<CTiltBoxLODRenderableGroup>(nullptr, RENDER_QUEUE_BOX_LOD),
         {},
         OT_TRIANGLE_LIST,
         true,
         L"Empty BB in CBoxLODRenderableGroup"},
        {std::make_unique<CTiltBoxLODRenderableGroup>(nullptr, RENDER_QUEUE_BOX_LOD), c_box, OT_TRIANGLE_LIST, false,
         L"Empty BB in CBoxLODRenderableGroup"},
        {std::make_unique<CLineLODRenderableGroup>(nullptr, RENDER_QUEUE_LINE_LOD),
         {},
         OT_LINE_LIST,
         true,
         L"Empty BB in CLineLODRenderableGroup"},
        {std::make_unique<CPointLODRenderableGroup>(nullptr, RENDER_QUEUE_POINT_LOD),
         {},
         OT_POINT_LIST,
         false,
         L"Empty BB in CPointLODRenderableGroup"},
    };
    for (Case& c : cases) {
        // A new capture for each case, so the expected count of one message is that case's alone.
        test::CLogCapture log;
        CRefPtr<CTestRenderable> alone = new CTestRenderable(c.box);
        alone->SetPrimitiveType(c.type);
        // Only a case without a node uses the lone renderable; the others get one on a node with
        // the same box and type.
        CRenderable* renderable = c.withNode ? OnNode(c.box, c.type) : alone.get();
        c.group->AddQueuedRenderable({m_first.get(), renderable});
        EXPECT_EQ(log.Count(c.message, LL_REPORT), 1) << std::string(c.message.begin(), c.message.end());
        EXPECT_EQ(c.group->GetElementCount(), 0u);
        // The refused renderable is queued at once, without a sort, and under its own pointer, so
        // it is drawn and doesn't vanish at a distance.
        ASSERT_EQ(c.group->GetQueuedRenderableCount(), 1);
        EXPECT_EQ(c.group->GetQueuedRenderable(0).renderable, renderable);
    }
}

// A worker's group merges into the frame's: its proxies join the frame's element of the same
// state set, its plain entries come along, and nothing points into the worker's group, which
// the worker empties for its next walk before the frame is drawn.
TEST_F(LODRenderableGroup, AMergedWorkersProxiesAndPlainEntriesOutliveTheWorkersGroup)
{
    // Takes in the report that the plain entry below causes when the worker's group refuses it.
    const test::CLogCapture log;
    CTiltBoxLODRenderableGroup frame(nullptr, RENDER_QUEUE_BOX_LOD);
    frame.AddQueuedRenderable({m_first.get(), OnNode(c_box)});
    // A line list can't become a box, so this one travels through the merge as an ordinary entry.
    CTestRenderable* plain = OnNode(c_box, OT_LINE_LIST);
    {
        // The inner scope destroys the worker's group before the frame's is sorted. A merge that
        // kept pointers to the worker's elements or renderables would leave them dangling here.
        CTiltBoxLODRenderableGroup worker(nullptr, RENDER_QUEUE_BOX_LOD);
        worker.AddQueuedRenderable({m_first.get(), OnNode(c_other)});
        worker.AddQueuedRenderable({m_second.get(), OnNode(c_other)});
        worker.AddQueuedRenderable({m_first.get(), plain});
        // The first state set has an element in both groups, so its boxes are joined; the second
        // is new to the frame and needs an element of its own.
        frame.AppendRenderables(&worker);
        worker.RemoveAll();
    }
    frame.Sort(nullptr);
    EXPECT_EQ(frame.GetElementCount(), 2u);
    ASSERT_EQ(frame.GetQueuedRenderableCount(), 3) << "two elements and the plain entry";
    int plainEntries = 0;
    for (int i = 0; i < 3; ++i) {
        CRenderable* renderable = frame.GetQueuedRenderable(i).renderable;
        // The plain entry shares its state set with a proxy element, so it is told apart by its
        // pointer before the lookup by state set.
        if (renderable == plain)
            ++plainEntries;
        else
            EXPECT_EQ(renderable, frame.FindElement(frame.GetQueuedRenderable(i).stateSet)->GetRenderable());
    }
    EXPECT_EQ(plainEntries, 1);
    const auto* merged =
        static_cast<const CBoxLODRenderableGroup::CBoxRenderableElement*>(frame.FindElement(m_first.get()));
    EXPECT_EQ(merged->GetPositions().size(), 48u);
    // The worker's box began at index 0 in its own group. Behind the 24 vertices of the frame's
    // box it has to begin at 24.
    EXPECT_EQ(merged->GetIndices()[36], 24u);
    EXPECT_EQ(merged->GetRenderable()->GetVertexCount(), 48u);
}

// The two queue classes are checked one by one, so that a group set up in one and left out of the
// other is noticed. A cast to the wrong type gives null.
TEST_F(LODRenderableGroup, BothRenderQueuesBuildTheProxyGroupsAtFiveToSeven)
{
    const CRefPtr<CRenderQueue> queue = new CRenderQueue(0);
    const CRefPtr<CMultiThreadRenderQueue> threaded = new CMultiThreadRenderQueue(0);
    EXPECT_NE(dynamic_cast<CTiltBoxLODRenderableGroup*>(queue->GetRenderableGroup(RENDER_QUEUE_BOX_LOD)), nullptr);
    EXPECT_NE(dynamic_cast<CLineLODRenderableGroup*>(queue->GetRenderableGroup(RENDER_QUEUE_LINE_LOD)), nullptr);
    EXPECT_NE(dynamic_cast<CPointLODRenderableGroup*>(queue->GetRenderableGroup(RENDER_QUEUE_POINT_LOD)), nullptr);
    EXPECT_NE(dynamic_cast<CTiltBoxLODRenderableGroup*>(threaded->GetRenderableGroup(RENDER_QUEUE_BOX_LOD)), nullptr);
    EXPECT_NE(dynamic_cast<CLineLODRenderableGroup*>(threaded->GetRenderableGroup(RENDER_QUEUE_LINE_LOD)), nullptr);
    EXPECT_NE(dynamic_cast<CPointLODRenderableGroup*>(threaded->GetRenderableGroup(RENDER_QUEUE_POINT_LOD)), nullptr);
    // The opaque group shows the opposite: its renderables are drawn as they are, so it must not
    // be a proxy group.
    EXPECT_EQ(dynamic_cast<ILODRenderableGroup*>(queue->GetRenderableGroup(RENDER_QUEUE_OPAQUE)), nullptr);
}

} // namespace
} // namespace kbe
