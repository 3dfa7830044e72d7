// The render queue: filing into render groups (deferred entries, the opaque flag, touching
// state sets), the orders of the groups (opaque by priority and state set, see-through back
// to front with its tolerance), counting, walking, merging and the group report.

#include "Support/LogCapture.h"
#include "Support/TestRenderQueue.h"
#include "Support/TestSceneNodes.h"
#include "Support/TestStateSets.h"

#include <Brannick/GCamera.h>
#include <Brannick/GRenderQueue.h>

#include <Orvell/CErrorException.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kbe::test {
namespace {

// 2^-23: the tolerance within which two squared view distances count as equal.
constexpr double c_tolerance = 1.1920928955078125e-7;

// Base for the queue tests: one queue, one camera and three state sets. Make creates renderables,
// File puts them into a group and Handed reads a group back as labels, so a test can compare
// orders as lists of strings.
class RenderQueueFixture : public StateFixture
{
protected:
    /// A renderable of the label, with a node carrying the flags when they are not 0.
    CQueueTestRenderable* Make(const std::string& label, int priority = 0, int flags = 0, double sqrDistance = 0)
    {
        // The fixture's list takes a reference at once, so the plain pointer returned here stays
        // valid until the test ends, as do the entries filed with it.
        auto* renderable = new CQueueTestRenderable(label);
        m_renderables.emplace_back(renderable);
        renderable->SetPriority(priority);
        renderable->SetViewSqrDistance(sqrDistance);
        if (flags != 0) {
            // The flags that defer an entry or force it into the opaque group sit on the scene
            // node, not on the renderable. Without flags there is no node at all, which the queue
            // has to accept as well.
            auto* node = new CTestSceneNode();
            m_nodes.emplace_back(node);
            node->AddFlag(flags);
            renderable->SetSceneNode(node);
        }
        return renderable;
    }
    // Files one entry; without a third argument it has no state set.
    void File(unsigned int group, CRenderable* renderable, CStateSet* stateSet = nullptr)
    {
        QueuedRenderable entry{stateSet, renderable};
        m_queue->AddRenderable(group, entry);
    }
    // Reads a group by index in the order it would be handed out, without using up any entry.
    // Deferred entries appear only once a sort has joined them to the main list.
    std::vector<std::string> Handed(unsigned int group)
    {
        std::vector<std::string> labels;
        for (int i = 0; i < m_queue->GetRenderableCount(group); ++i)
            labels.push_back(
                static_cast<const CQueueTestRenderable*>(m_queue->GetRenderable(group, unsigned(i)).renderable)
                    ->Label());
        return labels;
    }

    CRefPtr<CRenderQueue> m_queue = new CRenderQueue(16);
    CRefPtr<CCamera> m_camera = new CCamera();
    // In address order: the sort keeps entries of one state set together, lower sets first.
    std::array<CStateSet, 3> m_sets;
    std::vector<CRefPtr<CSceneNode>> m_nodes;
    std::vector<CRefPtr<CRenderable>> m_renderables;
};

// ---- Orders -----------------------------------------------------------------------------------

struct Entry
{
    // The defaults let a table row stop after the last value that matters: {"a"} is an entry of
    // priority 0 with no state set, not deferred, at distance 0.
    Entry(std::string label, int priority = 0, int stateSet = -1, bool deferred = false, double sqrDistance = 0)
        : label(std::move(label)), priority(priority), stateSet(stateSet), deferred(deferred), sqrDistance(sqrDistance)
    { }

    std::string label;
    int priority;
    /// Index into the fixture's state sets; -1 for none.
    int stateSet;
    bool deferred;
    double sqrDistance;
};

// One group, the entries in the order they are filed, and the labels expected after sorting.
struct OrderCase
{
    const char* name;
    unsigned int group;
    std::vector<Entry> entries;
    std::vector<std::string> order;
};

class GroupOrder : public RenderQueueFixture, public ::testing::WithParamInterface<OrderCase>
{ };

TEST_P(GroupOrder, AfterSorting)
{
    const OrderCase& c = GetParam();
    // Turns each row into an entry: a deferred one gets a node with SNF_NOT_FIRST_FRAME, and index
    // -1 becomes a null state set.
    for (const Entry& e : c.entries)
        File(c.group, Make(e.label, e.priority, e.deferred ? SNF_NOT_FIRST_FRAME : 0, e.sqrDistance),
             e.stateSet < 0 ? nullptr : &m_sets[std::size_t(e.stateSet)]);
    m_queue->Sort(m_camera.get());
    EXPECT_EQ(Handed(c.group), c.order);
    // Sorted once more, as a pool pass sorts its owner's queue: the same order, every
    // deferred entry still once.
    m_queue->Sort(m_camera.get());
    EXPECT_EQ(Handed(c.group), c.order) << "sorted twice";
}

// Twice the tolerance away from 0.5, so these two distances really differ. The row before it uses
// 0.5 + c_tolerance, which is apart by exactly the tolerance and still counts as equal.
const double c_far = 0.5 + 2 * c_tolerance;

// In the first row d and b lead with priority 5, d having the lower state set; among the entries
// of priority 0, f comes first because a null set sorts before any other, then c, e and a by set.
// Deferred entries are sorted among themselves and follow the rest, so x with priority 9 still
// comes after a with 0. In the transparent group distance goes first: near has priority 9 and is
// last. Priority counts there only between equal distances. A group that is not sorted never takes
// in its deferred entries, so x is missing from the static group.
INSTANTIATE_TEST_SUITE_P(
    Groups, GroupOrder,
    ::testing::Values(
        OrderCase{"OpaqueByPriorityThenStateSet",
                  RENDER_QUEUE_OPAQUE,
                  {{"a", 0, 2}, {"b", 5, 1}, {"c", 0, 0}, {"d", 5, 0}, {"e", 0, 1}, {"f", 0, -1}},
                  {"d", "b", "f", "c", "e", "a"}},
        OrderCase{"NegativePrioritiesGoLast",
                  RENDER_QUEUE_OPAQUE,
                  {{"low", -3, 0}, {"zero", 0, 2}, {"high", 1, 2}},
                  {"high", "zero", "low"}},
        OrderCase{"DeferredEntriesComeLastEachPartSorted",
                  RENDER_QUEUE_OPAQUE,
                  {{"a", 0, 0}, {"x", 9, 0, true}, {"b", 1, 0}, {"y", 2, 1, true}, {"z", 2, 0, true}},
                  {"b", "a", "x", "z", "y"}},
        OrderCase{"DelayDrawSortsLikeOpaque",
                  RENDER_QUEUE_DELAYDRAW,
                  {{"x", 7, 0, true}, {"a", 0, 1}, {"b", 0, 0}},
                  {"b", "a", "x"}},
        OrderCase{"OverlaySortsLikeOpaque",
                  RENDER_QUEUE_OVERLAY,
                  {{"a", 1, 0}, {"x", 0, 0, true}, {"b", 2, 2}},
                  {"b", "a", "x"}},
        OrderCase{"SkyKeepsArrivalOrder", RENDER_QUEUE_SKY, {{"a", 0, 2}, {"b", 5}, {"c", 1, 0}}, {"a", "b", "c"}},
        OrderCase{"BoxSubstitutesKeepArrivalOrder",
                  RENDER_QUEUE_BOX_LOD,
                  {{"a", 0, 2}, {"b", 5}, {"c", 1, 0}},
                  {"a", "b", "c"}},
        OrderCase{
            "UnsortedGroupsHandOutNoDeferredEntry", RENDER_QUEUE_STATIC, {{"a"}, {"x", 9, 0, true}, {"b"}}, {"a", "b"}},
        OrderCase{"TransparentBackToFront",
                  RENDER_QUEUE_TRANSPARENT,
                  {{"near", 9, 0, false, 1}, {"far", 0, 0, false, 9}, {"middle", 0, 0, false, 4}},
                  {"far", "middle", "near"}},
        OrderCase{"WithinTheToleranceThePriorityDecides",
                  RENDER_QUEUE_TRANSPARENT,
                  {{"low", -1, 0, false, 0.5 + c_tolerance}, {"high", 3, 0, false, 0.5}, {"middle", 0, 0, false, 0.5}},
                  {"high", "middle", "low"}},
        OrderCase{"BeyondTheToleranceTheFartherComesFirst",
                  RENDER_QUEUE_TRANSPARENT,
                  {{"near", 9, 0, false, 0.5}, {"far", -9, 0, false, c_far}},
                  {"far", "near"}},
        OrderCase{"TransparentDeferredAfterTheRestEachFarToNear",
                  RENDER_QUEUE_TRANSPARENT,
                  {{"a", 0, -1, false, 1}, {"x", 0, -1, true, 9}, {"b", 0, -1, false, 5}, {"y", 0, -1, true, 30}},
                  {"b", "a", "y", "x"}},
        OrderCase{"TransparentWithOnlyDeferredEntries",
                  RENDER_QUEUE_TRANSPARENT,
                  {{"x", 0, -1, true, 1}, {"y", 0, -1, true, 7}, {"z", 0, -1, true, 3}},
                  {"y", "z", "x"}},
        OrderCase{"AnEmptyTransparentGroupSortsToNothing", RENDER_QUEUE_TRANSPARENT, {}, {}}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

// The opaque sort reads each priority once; it must leave a long list with many equal keys (where
// the order of ties is the sort's own) exactly as sorting the entries by DrawsBefore's rule,
// asking each renderable at every comparison, leaves it.
TEST_F(RenderQueueFixture, TheOpaqueOrderOfTiesIsThatOfTheSortWithoutKeys)
{
    // A second list in the very order of filing. std::sort does not keep equal entries in their
    // order, so ties can only match if both sorts start from the same sequence.
    std::vector<QueuedRenderable> entries;
    for (int i = 0; i < 700; ++i) {
        // Every seventh entry has no state set, and the others cycle through the three sets as 0,
        // 2, 1. With priorities from -1 to 2 that makes 16 different keys for 700 entries, so ties
        // are everywhere.
        CStateSet* stateSet = i % 7 == 6 ? nullptr : &m_sets[std::size_t(i * 5 % 3)];
        const QueuedRenderable entry{stateSet, Make("e" + std::to_string(i), i * 11 % 4 - 1)};
        entries.push_back(entry);
        File(RENDER_QUEUE_OPAQUE, entry.renderable, stateSet);
    }
    // The plain form of the rule: higher priority first, then the lower state set address. The
    // priorities are asked for at every comparison.
    std::sort(entries.begin(), entries.end(), [](const QueuedRenderable& a, const QueuedRenderable& b) {
        const int pa = a.renderable->Priority(), pb = b.renderable->Priority();
        if (pa != pb)
            return pa > pb;
        // std::less orders any two pointers consistently, which the bare operator does not promise
        // for separate objects and a null pointer.
        return std::less<const CStateSet*>()(a.stateSet, b.stateSet);
    });
    std::vector<std::string> expected;
    for (const QueuedRenderable& entry : entries)
        expected.push_back(static_cast<const CQueueTestRenderable*>(entry.renderable)->Label());
    m_queue->Sort(m_camera.get());
    EXPECT_EQ(Handed(RENDER_QUEUE_OPAQUE), expected);
}

// The transparent group keeps an order from its last sort. Clearing must drop it, or the order of
// the two old entries would be applied to the three new ones.
TEST_F(RenderQueueFixture, ATransparentGroupNotSortedYetHandsOutInArrivalOrder)
{
    File(RENDER_QUEUE_TRANSPARENT, Make("near", 0, 0, 1));
    File(RENDER_QUEUE_TRANSPARENT, Make("far", 0, 0, 9));
    m_queue->Sort(m_camera.get());
    // Makes sure there is a sorted order to forget: the far entry, filed second, comes first.
    ASSERT_EQ(Handed(RENDER_QUEUE_TRANSPARENT), (std::vector<std::string>{"far", "near"}));

    m_queue->Clear();
    File(RENDER_QUEUE_TRANSPARENT, Make("first", 0, 0, 1));
    File(RENDER_QUEUE_TRANSPARENT, Make("second", 0, 0, 9));
    File(RENDER_QUEUE_TRANSPARENT, Make("third", 0, 0, 5));
    // Arrival order although the distances are 1, 9 and 5, because nothing has sorted the group
    // since it was cleared.
    EXPECT_EQ(Handed(RENDER_QUEUE_TRANSPARENT), (std::vector<std::string>{"first", "second", "third"}));
}

// The queue passes a point to each see-through renderable when it asks for the distance. An entry
// that records this point shows that it is the camera's position.
TEST_F(RenderQueueFixture, TheSeeThroughOrderComesFromTheCameraPosition)
{
    // The first vector, (0, 0, 10), is the position expected below; it is unlike the start value
    // of seen, so a probe that is never asked would fail the test.
    m_camera->SetAllParamsf(CCamera::CT_PERSPECTIVE, {0, 0, 10}, {0, 1, 0}, {0, 0, 1}, 1.0f, 1.0f, 100.0f, 1.0f, 1.0f);
    // An ordinary second entry to sort against; the one that records the point is eye.
    CQueueTestRenderable* probe = Make("probe");
    CVec3<float> seen;
    struct CEyeProbe : CQueueTestRenderable
    {
        using CQueueTestRenderable::CQueueTestRenderable;
        // Stores the point instead of measuring, and answers 0, the same distance as the other
        // entry has.
        double GetViewSqrDistance(const CVec3<float>& eye) override
        {
            *seen = eye;
            return 0;
        }
        // Followed without a check, so it has to be set before the queue can ask for a distance,
        // which is why the test sets it before filing.
        CVec3<float>* seen = nullptr;
    };
    CRefPtr<CEyeProbe> eye = new CEyeProbe("eye");
    eye->seen = &seen;
    File(RENDER_QUEUE_TRANSPARENT, eye.get());
    File(RENDER_QUEUE_TRANSPARENT, probe);
    m_queue->Sort(m_camera.get());
    EXPECT_EQ(seen, CVec3<float>(0, 0, 10));
}

TEST_F(RenderQueueFixture, ManySeeThroughEntriesComeOutFarToNearFrameAfterFrame)
{
    // 101 distances in a scrambled order (37 is prime to 101): several merge widths, an odd
    // tail, and a second frame of another size through the same group.
    for (const int count : {101, 13}) {
        m_queue->Clear();
        for (int i = 0; i < count; ++i) {
            // Since 37 shares no factor with 101 or 13, each distance from 0 to count - 1 comes up
            // exactly once. For 101 they begin 0, 37, 74, 10; for 13 they begin 0, 11, 9, 7.
            const int distance = (i * 37) % count;
            // The label is the distance itself, and neighbours are a whole 1 apart, far beyond the
            // tolerance, so distance alone decides the order.
            File(RENDER_QUEUE_TRANSPARENT, Make(std::to_string(distance), 0, 0, double(distance)));
        }
        m_queue->Sort(m_camera.get());
        std::vector<std::string> expected;
        // Counts down from the farthest, 100 in the first frame and 12 in the second. Entries left
        // from the larger frame would show in the smaller one.
        for (int distance = count - 1; distance >= 0; --distance)
            expected.push_back(std::to_string(distance));
        EXPECT_EQ(Handed(RENDER_QUEUE_TRANSPARENT), expected) << count << " entries";
    }
}

// ---- Filing -------------------------------------------------------------------------------------

TEST_F(RenderQueueFixture, AFreshQueueIsEmpty)
{
    EXPECT_TRUE(m_queue->IsEmpty());
    EXPECT_EQ(m_queue->GetRenderableCount(), 0);
    // Index and group ID are the same number, and each group knows the queue it belongs to.
    for (unsigned int group = 0; group < CRenderQueue::c_groupCount; ++group) {
        EXPECT_TRUE(m_queue->IsEmpty(group));
        EXPECT_EQ(m_queue->GetRenderableGroup(int(group))->GetGroupID(), EnRenderableGroupID(group));
        EXPECT_EQ(m_queue->GetRenderableGroup(int(group))->GetRenderPool(), m_queue.get());
    }
}

TEST_F(RenderQueueFixture, CountsAndClearing)
{
    File(RENDER_QUEUE_SKY, Make("sky"));
    File(RENDER_QUEUE_OPAQUE, Make("a"));
    File(RENDER_QUEUE_OPAQUE, Make("b"));
    // Goes to the deferred list of the opaque group, so the counts below leave it out until the
    // sort.
    File(RENDER_QUEUE_OPAQUE, Make("deferred", 0, SNF_NOT_FIRST_FRAME));

    EXPECT_FALSE(m_queue->IsEmpty());
    EXPECT_FALSE(m_queue->IsEmpty(RENDER_QUEUE_SKY));
    EXPECT_TRUE(m_queue->IsEmpty(RENDER_QUEUE_TRANSPARENT));
    // Deferred entries count once they joined the main list.
    EXPECT_EQ(m_queue->GetRenderableCount(RENDER_QUEUE_OPAQUE), 2);
    // One in the sky and two in the opaque group.
    EXPECT_EQ(m_queue->GetRenderableCount(), 3);
    m_queue->Sort(m_camera.get());
    // The sort has moved the deferred entry into the main list, which raises the count from 3 to
    // 4.
    EXPECT_EQ(m_queue->GetRenderableCount(), 4);

    m_queue->Clear();
    EXPECT_TRUE(m_queue->IsEmpty());
    // The counts do not see entries that are still deferred, so the list is checked directly.
    EXPECT_TRUE(m_queue->GetRenderableGroup(RENDER_QUEUE_OPAQUE)->GetDeferredList().empty());
}

TEST_F(RenderQueueFixture, TheOpaqueFlagFilesIntoTheOpaqueGroupWhateverGroupWasChosen)
{
    File(RENDER_QUEUE_TRANSPARENT, Make("forced", 0, SNF_RENDER_OPAQUE));
    // Carries both flags, and SNF_RENDER_OPAQUE wins over both the overlay flag and the group that
    // was asked for.
    File(RENDER_QUEUE_OVERLAY, Make("also", 0, SNF_RENDER_OPAQUE | SNF_OVERLAY));
    File(RENDER_QUEUE_TRANSPARENT, Make("glass"));

    // The queue is not sorted here, so the two redirected entries are in the order of filing.
    EXPECT_EQ(Handed(RENDER_QUEUE_OPAQUE), (std::vector<std::string>{"forced", "also"}));
    EXPECT_EQ(Handed(RENDER_QUEUE_TRANSPARENT), (std::vector<std::string>{"glass"}));
    EXPECT_TRUE(m_queue->IsEmpty(RENDER_QUEUE_OVERLAY));
}

TEST_F(RenderQueueFixture, FilingMakesTheStateSetsTexturesResident)
{
    CStateSet set;
    CTexture* texture = Texture(L"t");
    set.CreateTextureState(texture, 0);
    // Without this the check after filing would prove nothing, as the texture might have been
    // loaded from the start.
    ASSERT_NE(texture->GetState(), CResource::STATE_LOADED);

    // Filing alone is enough to load it; no sort and no draw follows.
    File(RENDER_QUEUE_OPAQUE, Make("a"), &set);

    EXPECT_EQ(texture->GetState(), CResource::STATE_LOADED);
}

TEST_F(RenderQueueFixture, GroupsAndEntriesBeyondTheQueueAreRefused)
{
    CQueueTestRenderable* renderable = Make("a");
    EXPECT_THROW(File(RENDER_QUEUE_HIDE, renderable), CErrorException);
    // A group number past the end throws even from a plain query, and is not answered as an empty
    // group.
    EXPECT_THROW(m_queue->IsEmpty(11u), CErrorException);
    EXPECT_THROW(m_queue->GetRenderableGroup(-1), CErrorException);
    File(RENDER_QUEUE_OPAQUE, renderable);
    // With one entry filed, index 1 is the first one out of range.
    EXPECT_THROW(m_queue->GetRenderable(RENDER_QUEUE_OPAQUE, 1), CErrorException);
    EXPECT_EQ(m_queue->GetRenderable(RENDER_QUEUE_OPAQUE, 0).renderable, renderable);
    // Only the successful filing counts; the refused one left nothing behind in any group.
    EXPECT_EQ(m_queue->GetRenderableCount(), 1);
}

// ---- Walking and merging --------------------------------------------------------------------------

TEST_F(RenderQueueFixture, TheIteratorWalksItsGroupsInHandingOutOrder)
{
    File(RENDER_QUEUE_BACKGROUND, Make("background"));
    File(RENDER_QUEUE_OPAQUE, Make("low", 0));
    File(RENDER_QUEUE_OPAQUE, Make("high", 4));
    File(RENDER_QUEUE_TRANSPARENT, Make("near", 0, 0, 1));
    File(RENDER_QUEUE_TRANSPARENT, Make("far", 0, 0, 2));
    File(RENDER_QUEUE_OVERLAY, Make("overlay"));
    m_queue->Sort(m_camera.get());

    // The range includes its last group, so the see-through entries are walked, while background
    // and overlay lie outside. Groups in between without entries are passed over.
    CQueuedRenderableIterator walk(m_queue.get(), RENDER_QUEUE_STATIC, RENDER_QUEUE_TRANSPARENT);
    std::vector<std::string> labels;
    // Follows the sorted order inside each group: high before low by priority, then far before
    // near by distance.
    while (QueuedRenderable* entry = walk.GetNext())
        labels.push_back(static_cast<CQueueTestRenderable*>(entry->renderable)->Label());
    EXPECT_EQ(labels, (std::vector<std::string>{"high", "low", "far", "near"}));
    // At the end the iterator stays there: another call answers null again and does not start
    // over.
    EXPECT_EQ(walk.GetNext(), nullptr);
}

TEST_F(RenderQueueFixture, AppendingMergesTheMainEntriesOnly)
{
    // Stands for a queue filled separately. It is never sorted, so its deferred entry is still in
    // its deferred list when the groups are merged.
    CRefPtr<CRenderQueue> worker = new CRenderQueue(0);
    QueuedRenderable a{nullptr, Make("a")}, deferred{nullptr, Make("deferred", 0, SNF_NOT_FIRST_FRAME)};
    worker->AddRenderable(RENDER_QUEUE_OPAQUE, a);
    worker->AddRenderable(RENDER_QUEUE_OPAQUE, deferred);
    File(RENDER_QUEUE_OPAQUE, Make("own"));

    m_queue->GetRenderableGroup(RENDER_QUEUE_OPAQUE)
        ->AppendRenderables(worker->GetRenderableGroup(RENDER_QUEUE_OPAQUE));

    // The appended entry goes behind the ones already there, and the deferred one is missing.
    EXPECT_EQ(Handed(RENDER_QUEUE_OPAQUE), (std::vector<std::string>{"own", "a"}));
    // Nor did it reach the deferred list, so a later sort of m_queue will not bring it in:
    // deferred entries of the other group are not carried over.
    EXPECT_TRUE(m_queue->GetRenderableGroup(RENDER_QUEUE_OPAQUE)->GetDeferredList().empty());
}

// ---- Report and memory ------------------------------------------------------------------------------

TEST_F(RenderQueueFixture, TheGroupReportCountsFourGroups)
{
    File(RENDER_QUEUE_OPAQUE, Make("a"));
    File(RENDER_QUEUE_OPAQUE, Make("b"));
    File(RENDER_QUEUE_BOX_LOD, Make("box"));
    // Filed to show that the overlay group has no line in the report.
    File(RENDER_QUEUE_OVERLAY, Make("overlay"));
    // Created after the filing, so it holds only what the report itself logs.
    CLogCapture log;

    m_queue->DumpRenderGroupInfo();

    // A heading, one line for each of the four groups, empty ones included, and a closing rule of
    // 50 dashes.
    const std::vector<std::wstring> expected = {
        L"------------------Render Groups-------------------",
        L"RENDER_QUEUE_OPAQUE: 2",
        L"RENDER_QUEUE_DELAYDRAW: 0",
        L"RENDER_QUEUE_BOX_LOD: 1",
        L"RENDER_QUEUE_TRANSPARENT: 0",
        std::wstring(50, L'-'),
    };
    // Has to hold before the loop, which indexes the captured entries by the expected count.
    ASSERT_EQ(log.Entries().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(log.Entries()[i].message, expected[i]);
        EXPECT_EQ(log.Entries()[i].level, LL_REPORT);
    }
}

TEST_F(RenderQueueFixture, TheCapacityIsReservedInTheOpaqueGroup)
{
    CRefPtr<CRenderQueue> reserved = new CRenderQueue(1000), plain = new CRenderQueue(0);
    // Two queues that differ only in the requested capacity: the memory differs by exactly 1000
    // entries, so the reservation is made once, not once per group.
    EXPECT_EQ(reserved->GetManageredMemBytes() - plain->GetManageredMemBytes(), 1000 * sizeof(QueuedRenderable));
    EXPECT_EQ(reserved->GetRenderableGroup(RENDER_QUEUE_OPAQUE)->GetMainList().capacity(), 1000u);
    // A negative capacity counts as 0, and does not become a huge unsigned size.
    EXPECT_EQ(CRefPtr<CRenderQueue>(new CRenderQueue(-5))->GetManageredMemBytes(), plain->GetManageredMemBytes());
}

} // namespace
} // namespace kbe::test
