// The first-frame index: its dirty, pending and status words, the nodes it observes, and its
// rebuild thread, which waits for quiet, rebuilds once, stops at once when told to, and never
// runs beside another.

#include "Support/TestSceneNodes.h"

#include <Brannick/GFirstFrameIndex.h>
#include <Brannick/GGlobalLocker.h>
#include <Brannick/GGroupNode.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kbe {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::CTestSceneNode;

// An index whose rebuild a test scripts; by default it records the bits and succeeds.
class CProbeIndex : public CFirstFrameIndex
{
public:
    // The rebuild thread calls the overridden Calculate and uses the members below, so it has to
    // end here, while they still exist. Left to the base destructor, the stop would come after
    // they are gone.
    ~CProbeIndex() override { Destroy(); }

    bool Clear() override { return true; }
    // Counts itself in, records what it sees, then runs the script if the test set one. The count
    // drops again only after the script returns, so Active() tells a test that a rebuild is in
    // progress.
    bool Calculate() override
    {
        const int now = ++m_active;
        int seen = m_maxActive.load();
        // Raises the maximum without a lock. A failed exchange reloads seen, and the loop ends
        // once the stored maximum is at least now, so a smaller count never overwrites a larger
        // one.
        while (now > seen && !m_maxActive.compare_exchange_weak(seen, now)) { }
        {
            // Held for the two records alone. A script may run until the test stops it, and Bits()
            // and Times() must not block for that long.
            const std::lock_guard lock(m_mutex);
            m_bits.push_back(DirtyFlag());
            m_times.push_back(Clock::now());
        }
        const bool built = calculate ? calculate(*this) : Finish();
        --m_active;
        return built;
    }
    bool Finish()
    {
        FinishBuild();
        return true;
    }

    // Returns a copy taken under the lock, because the rebuild thread may append while the test
    // compares.
    std::vector<int> Bits()
    {
        const std::lock_guard lock(m_mutex);
        return m_bits;
    }
    std::vector<Clock::time_point> Times()
    {
        const std::lock_guard lock(m_mutex);
        return m_times;
    }
    int Active() const { return m_active; }
    int MaxActive() const { return m_maxActive; }

    /// Set before the thread starts.
    std::function<bool(CProbeIndex&)> calculate;

private:
    std::atomic<int> m_active{0};
    std::atomic<int> m_maxActive{0};
    std::mutex m_mutex;
    std::vector<int> m_bits;
    std::vector<Clock::time_point> m_times;
};

// Has no renderables to give, so a test that uses it exercises just the inherited SetIndex and
// Init.
class CProbeIterator : public CFirstFrameIterator
{
public:
    void Rewind() override { }
    void Clear() override { }
    QueuedRenderable* NextRenderable() override { return nullptr; }
    int GetRenderableCount() override { return 0; }
};

// Waits up to five seconds for the condition.
bool Eventually(const std::function<bool()>& condition)
{
    const auto deadline = Clock::now() + 5s;
    // The condition is tried before the clock, so one that already holds returns without sleeping.
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// A long rebuild: it runs until it is told to stop, and then fails as a stopped step does.
bool RunUntilStopped(CProbeIndex& index)
{
    // Returns without calling Finish, so the index never becomes built through this script.
    while (index.IsWorkThreadEnable())
        std::this_thread::sleep_for(1ms);
    return false;
}

TEST(FirstFrameIndex, DirtyBitsWaitWhileARebuildRuns)
{
    struct Case
    {
        const char* name;
        EnFirstFrameStatus status;
        // Values of DirtyFlag(). In the building row the bit stays hidden at 0 after SetDirty, and
        // ClearDirty then turns the pending bit into the dirty one, giving 1. In the other rows
        // the bit shows at once and ClearDirty removes it.
        int dirtyAfterSet;
        EnFirstFrameStatus statusAfterSet;
        int dirtyAfterClear;
    };
    const Case cases[] = {
        {"not built", FFS_NOT_BUILT, 1, FFS_NOT_BUILT, 0},
        {"built: becomes not built", FFS_BUILT, 1, FFS_NOT_BUILT, 0},
        {"building: pending until cleared", FFS_BUILDING, 0, FFS_BUILDING, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CRefPtr<CProbeIndex> index = new CProbeIndex;
        index->SetStatus(c.status);
        index->SetDirty(FFD_RENDER_STATE);
        EXPECT_EQ(index->DirtyFlag(), c.dirtyAfterSet);
        EXPECT_EQ(index->Status(), c.statusAfterSet);
        index->ClearDirty();
        EXPECT_EQ(index->DirtyFlag(), c.dirtyAfterClear);
        EXPECT_EQ(index->IsDirty(), c.dirtyAfterClear != 0);
    }
}

TEST(FirstFrameIndex, ObservesItsNodesForBoxChangesAndLetsGoOfRemovedOnes)
{
    const CRefPtr<CProbeIndex> index = new CProbeIndex;
    const CRefPtr<CGroupNode> parent = new CGroupNode;
    const CRefPtr<CGroupNode> root = new CGroupNode;
    const CRefPtr<CTestSceneNode> leaf = new CTestSceneNode(CBox3<float>({0, 0, 0}, {1, 1, 1}));
    const CRefPtr<CTestSceneNode> stranger = new CTestSceneNode;
    parent->AddChild(root.get());
    root->AddChild(leaf.get());

    index->AddRootSceneNode(root.get());
    index->AddRootSceneNode(root.get());
    index->SetParentSceneNode(parent.get());
    EXPECT_EQ(root->GetObserverCount(), 1u) << "the same node is observed once";

    stranger->DirtyBoundingBox();
    EXPECT_FALSE(index->IsDirty());
    // The leaf is not registered itself. Its move has to travel up to the root, which the index
    // observes.
    leaf->SetPosition({5, 0, 0});
    EXPECT_EQ(index->DirtyFlag(), FFD_BOUNDING_BOX) << "a change below the root reaches it";

    // Counts one reference of the parent and one of the index, which is why the removal below must
    // lower it by exactly two.
    const int held = root->GetRefCount();
    parent->RemoveChild(root.get());
    EXPECT_EQ(root->GetObserverCount(), 0u);
    EXPECT_EQ(root->GetRefCount(), held - 2) << "neither the parent nor the index holds it";
    // Drops the bit left by the leaf's move, so that the next check can fail only through a new
    // notification.
    index->ClearDirty();
    root->DirtyBoundingBox();
    EXPECT_FALSE(index->IsDirty());

    index->SetParentSceneNode(nullptr);
    EXPECT_EQ(parent->GetObserverCount(), 0u);
}

TEST(FirstFrameIndex, RebuildsOnceAfterHalfASecondOfQuiet)
{
    const CRefPtr<CProbeIndex> index = new CProbeIndex;
    index->Create();
    std::this_thread::sleep_for(50ms);
    const int bits[] = {FFD_RENDER_STATE, 4, 8};
    std::vector<Clock::time_point> changes;
    for (const int bit : bits) {
        // Each wake-up is measured from the first change, so delays do not add up: the changes
        // fall at about 0, 200 and 400 ms, and the rebuild is due no earlier than about 900 ms.
        if (!changes.empty())
            std::this_thread::sleep_until(changes.front() + (200ms * changes.size()));
        // Taken before SetDirty, so the gap measured to the rebuild cannot come out shorter than
        // the wait that really followed the change.
        changes.push_back(Clock::now());
        index->SetDirty(bit);
    }
    // A gap close to 500 ms could let the thread rebuild between two changes, and the single
    // rebuild expected below would then say nothing about the index.
    for (std::size_t i = 1; i < changes.size(); ++i)
        if (changes[i] - changes[i - 1] > 450ms)
            GTEST_SKIP() << "the test thread was held up for longer than the quiet period";

    ASSERT_TRUE(Eventually([&] { return index->Status() == FFS_BUILT && !index->IsWorking(); }));
    EXPECT_EQ(index->Bits(), std::vector<int>{1 | 4 | 8}) << "one rebuild that sees every change";
    ASSERT_EQ(index->Times().size(), 1u);
    EXPECT_GE(index->Times().front() - changes.back(), 500ms);
    EXPECT_FALSE(index->IsDirty());
}

TEST(FirstFrameIndex, AStoppedWaitKeepsTheBitsItCollected)
{
    const CRefPtr<CProbeIndex> index = new CProbeIndex;
    index->Create();
    index->SetDirty(FFD_BOUNDING_BOX);
    ASSERT_TRUE(Eventually([&] { return !index->IsDirty(); })) << "the thread collects the change";
    const auto asked = Clock::now();
    // The thread has moved the bit out of the dirty word and is waiting for quiet. Stopping it
    // must put the bit back, or the change would be forgotten without a rebuild.
    index->Destroy();
    EXPECT_LT(Clock::now() - asked, 250ms) << "the quiet wait ends at once";
    EXPECT_FALSE(index->IsWorking());
    EXPECT_EQ(index->DirtyFlag(), FFD_BOUNDING_BOX);
    EXPECT_TRUE(index->Bits().empty());
}

TEST(FirstFrameIndex, ABoxChangeStopsARunningRebuildAndTheNextInitStartsAgain)
{
    const CRefPtr<CProbeIndex> index = new CProbeIndex;
    const CRefPtr<CGroupNode> root = new CGroupNode;
    index->AddRootSceneNode(root.get());
    index->calculate = RunUntilStopped;
    CProbeIterator iterator;
    iterator.SetIndex(index.get());

    // Init starts a thread only when there is something to rebuild, so the bit has to be set
    // first.
    index->SetDirty(FFD_RENDER_STATE);
    iterator.Init(nullptr);
    ASSERT_TRUE(Eventually([&] { return index->Active() == 1; }));
    EXPECT_EQ(index->Status(), FFS_BUILDING);
    iterator.Init(nullptr);
    EXPECT_TRUE(index->IsWorking()) << "Init leaves a running rebuild alone";

    // The notification runs on this thread and stops the rebuild before it returns, which is why
    // the checks below need no waiting.
    root->DirtyBoundingBox();
    EXPECT_FALSE(index->IsWorking()) << "the stopped thread has ended when the change returns";
    EXPECT_EQ(index->Status(), FFS_NOT_BUILT);
    EXPECT_EQ(index->DirtyFlag(), FFD_RENDER_STATE | FFD_BOUNDING_BOX) << "nothing of the episode is lost";

    iterator.Init(nullptr);
    ASSERT_TRUE(Eventually([&] { return index->Active() == 1; }));
    index->Destroy();
    EXPECT_EQ(index->Active(), 0);
    EXPECT_EQ(index->MaxActive(), 1) << "never two rebuilds at once";
    EXPECT_EQ(index->Bits().size(), 2u);
}

TEST(FirstFrameIndex, InitStartsARebuildForAChangeAndReleasesTheFinishedThread)
{
    const CRefPtr<CProbeIndex> index = new CProbeIndex;
    CProbeIterator iterator;
    // No index is set yet, and Init has to cope with that.
    iterator.Init(nullptr);
    iterator.SetIndex(index.get());
    iterator.Init(nullptr);
    EXPECT_FALSE(index->IsWorking()) << "a clean index that was never built starts nothing";

    index->SetDirty(FFD_RENDER_STATE);
    iterator.Init(nullptr);
    ASSERT_TRUE(Eventually([&] { return index->Status() == FFS_BUILT; }));
    // The status turns to built inside Calculate, a little before the thread ends, so the end
    // needs a wait of its own.
    ASSERT_TRUE(Eventually([&] { return !index->IsWorking(); }));

    index->Create();
    index->SetDirty(4);
    // Longer than the half second of quiet, so a thread started by Create would have rebuilt by
    // now.
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(index->Bits().size(), 1u) << "the ended thread is still held: Create started none";

    iterator.Init(nullptr);
    // The change to bit 4 made the built index not built again, so this cannot be satisfied by the
    // first rebuild.
    ASSERT_TRUE(Eventually([&] { return index->Status() == FFS_BUILT; }));
    EXPECT_EQ(index->Bits(), (std::vector<int>{FFD_RENDER_STATE, 4}));
}

TEST(FirstFrameIndex, AThreadHoldingTheSceneLockCanStopARebuildWaitingForIt)
{
    const CRefPtr<CProbeIndex> index = new CProbeIndex;
    std::atomic<bool> waiting{false};
    index->calculate = [&waiting](CProbeIndex& self) {
        waiting = true;
        // Takes the enable flag so that the wait for the scene lock can be given up. It then does
        // not own the lock, and the script fails without finishing the build.
        const CFirstFrameIndex::CRebuildSceneLock lock(self.WorkThreadEnableFlag());
        return lock.OwnsLock() && self.Finish();
    };
    CGlobalLocker::GetInstance().Lock();
    index->SetDirty(FFD_BOUNDING_BOX);
    index->Create();
    ASSERT_TRUE(Eventually([&] { return waiting.load(); }));
    // The flag is set just before the lock is tried. The pause gives the thread time to get into
    // the wait itself.
    std::this_thread::sleep_for(20ms);
    // Waits for the thread while this one still holds the scene lock. If the rebuild insisted on
    // the lock, each would wait for the other for ever.
    index->Destroy();
    CGlobalLocker::GetInstance().Unlock();
    EXPECT_FALSE(index->IsWorking());
    EXPECT_EQ(index->Status(), FFS_NOT_BUILT);
    EXPECT_EQ(index->DirtyFlag(), FFD_BOUNDING_BOX);
}

TEST(FirstFrameIndex, ReleasingTheIndexStopsItsThread)
{
    CRefPtr<CProbeIndex> index = new CProbeIndex;
    index->calculate = RunUntilStopped;
    index->SetDirty(FFD_BOUNDING_BOX);
    index->Create();
    ASSERT_TRUE(Eventually([&] { return index->Active() == 1; }));
    // Drops the last reference while the script is still looping. The thread touches the index
    // once more after the script returns, when it lowers m_active.
    index.reset();
    SUCCEED() << "the destructor waited for the thread: no use after free under the sanitizers";
}

} // namespace
} // namespace kbe
