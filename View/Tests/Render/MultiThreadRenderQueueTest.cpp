// The multi-thread render queue: its swappable group under a producer thread and the frame
// thread (nothing lost, nothing twice, the producer blocking while its buffer is full and
// woken by the end of the frame, or filing on without room while the frame thread waits for
// it), and the renderer drawing what a worker files as it arrives, the depth-test-off and
// deferred entries last, once the worker is done.

#include "Support/TestRenderQueue.h"
#include "Support/TestSceneNodes.h"
#include "Support/TestStateSets.h"

#include <Brannick/GMultiThreadRenderQueue.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CErrorException.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kbe::test {
namespace {

/// Renderables without a node, each filed once.
std::vector<CRefPtr<CTestRenderable>> MakeRenderables(std::size_t count)
{
    std::vector<CRefPtr<CTestRenderable>> renderables;
    renderables.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        renderables.emplace_back(new CTestRenderable);
    return renderables;
}

TEST(SwappableRenderGroup, HandsEveryEntryOverOnceWhileTheProducerWaitsForRoom)
{
    constexpr std::size_t count = 20000;
    const std::vector<CRefPtr<CTestRenderable>> renderables = MakeRenderables(count);
    CSwappableRenderGroup group(nullptr, RENDER_QUEUE_OPAQUE, 16);

    std::atomic<bool> done{false};
    std::thread producer([&] {
        for (const CRefPtr<CTestRenderable>& renderable : renderables)
            group.AddQueuedRenderable({nullptr, renderable.get()});
        done.store(true, std::memory_order_release);
    });

    // The frame thread's part: draw the read list, swap, until the producer is done and
    // both buffers are empty.
    std::vector<const CRenderable*> drawn;
    std::size_t largestRead = 0;
    for (;;) {
        const int n = group.GetQueuedRenderableCount();
        largestRead = std::max(largestRead, std::size_t(n));
        for (int i = 0; i < n; ++i)
            drawn.push_back(group.GetQueuedRenderable(i).renderable);
        const bool finished = done.load(std::memory_order_acquire);
        group.Swap(false);
        if (finished && group.IsEmpty())
            break;
    }
    producer.join();

    EXPECT_LE(largestRead, 16u);
    ASSERT_EQ(drawn.size(), count);
    for (std::size_t i = 0; i < count; ++i)
        ASSERT_EQ(drawn[i], renderables[i].get()) << "entry " << i;
}

TEST(SwappableRenderGroup, EndOfFrameWakesAProducerBlockedOnAFullBuffer)
{
    const std::vector<CRefPtr<CTestRenderable>> renderables = MakeRenderables(3);
    CSwappableRenderGroup group(nullptr, RENDER_QUEUE_OPAQUE, 2);
    group.AddQueuedRenderable({nullptr, renderables[0].get()});
    group.AddQueuedRenderable({nullptr, renderables[1].get()});

    std::atomic<bool> filed{false};
    std::thread producer([&] {
        group.AddQueuedRenderable({nullptr, renderables[2].get()});
        filed.store(true);
    });
    // It cannot file before the frame ends: nothing else makes room.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(filed.load());
    group.EndFrame();
    producer.join();

    // The new frame holds only the entry filed after the end.
    EXPECT_FALSE(group.IsEmpty());
    EXPECT_EQ(group.GetQueuedRenderableCount(), 0);
    group.Swap(false);
    ASSERT_EQ(group.GetQueuedRenderableCount(), 1);
    EXPECT_EQ(group.GetQueuedRenderable(0).renderable, renderables[2].get());
}

TEST(SwappableRenderGroup, UnboundedFilingLetsAProducerFinishWithoutASwapAndKeepsEveryEntry)
{
    const std::vector<CRefPtr<CTestRenderable>> renderables = MakeRenderables(8);
    CSwappableRenderGroup group(nullptr, RENDER_QUEUE_OPAQUE, 2);
    // A frame thread that waits for the producer's step to end cannot swap meanwhile.
    std::thread producer([&] {
        for (std::size_t i = 0; i < 5; ++i)
            group.AddQueuedRenderable({nullptr, renderables[i].get()});
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    group.SetFilingUnbounded(true);
    producer.join();
    group.SetFilingUnbounded(false);

    group.Swap(false);
    ASSERT_EQ(group.GetQueuedRenderableCount(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(group.GetQueuedRenderable(i).renderable, renderables[std::size_t(i)].get()) << "entry " << i;

    // Off again: the capacity holds from the next entry on.
    std::atomic<bool> filed{false};
    std::thread next([&] {
        for (std::size_t i = 5; i < 8; ++i)
            group.AddQueuedRenderable({nullptr, renderables[i].get()});
        filed.store(true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(filed.load());
    group.EndFrame();
    next.join();
}

// The walk files entries of a few state sets in turn; each buffer is drawn by priority, then
// state set, entries of one set in the order they were filed.
TEST(SwappableRenderGroup, EachBufferIsDrawnByPriorityAndStateSet)
{
    const std::array<CRefPtr<CStateSet>, 3> sets{new CStateSet, new CStateSet, new CStateSet};
    const std::vector<CRefPtr<CTestRenderable>> renderables = MakeRenderables(30);
    CSwappableRenderGroup group(nullptr, RENDER_QUEUE_OPAQUE, 64);
    for (std::size_t i = 0; i < renderables.size(); ++i) {
        renderables[i]->SetPriority(i == 20 ? 1 : 0);
        group.AddQueuedRenderable({sets[i % 3].get(), renderables[i].get()});
    }
    group.Swap(false);

    ASSERT_EQ(group.GetQueuedRenderableCount(), 30);
    EXPECT_EQ(group.GetQueuedRenderable(0).renderable, renderables[20].get()) << "the higher priority first";
    int runs = 0;
    std::map<const CStateSet*, std::size_t> lastOfSet;
    for (int i = 1; i < 30; ++i) {
        const QueuedRenderable& entry = group.GetQueuedRenderable(i);
        runs += i == 1 || entry.stateSet != group.GetQueuedRenderable(i - 1).stateSet;
        const auto filed = std::size_t(std::find_if(renderables.begin(), renderables.end(),
                                                    [&](const auto& r) { return r.get() == entry.renderable; }) -
                                       renderables.begin());
        if (const auto last = lastOfSet.find(entry.stateSet); last != lastOfSet.end()) {
            EXPECT_GT(filed, last->second) << "in filing order within a set";
        }
        lastOfSet[entry.stateSet] = filed;
    }
    EXPECT_EQ(runs, 3);
}

// The priorities are read once a sort; the order must stay that of a stable sort asking the
// renderables at every comparison, over a buffer long enough for many merge widths and an odd
// tail, with many ties, null state sets and priorities that change between frames.
TEST(SwappableRenderGroup, TheOrderOfTiesIsThatOfTheStableSortAskingTheRenderables)
{
    const std::array<CRefPtr<CStateSet>, 3> sets{new CStateSet, new CStateSet, new CStateSet};
    const std::vector<CRefPtr<CTestRenderable>> renderables = MakeRenderables(701);
    CSwappableRenderGroup group(nullptr, RENDER_QUEUE_OPAQUE, 1024);
    for (const int frame : {0, 1}) {
        std::vector<QueuedRenderable> expected;
        for (std::size_t i = 0; i < renderables.size(); ++i) {
            renderables[i]->SetPriority(int((i + std::size_t(frame)) * 11 % 4) - 1);
            const QueuedRenderable entry{i % 7 == 6 ? nullptr : sets[i * 5 % 3].get(), renderables[i].get()};
            expected.push_back(entry);
            group.AddQueuedRenderable(entry);
        }
        std::stable_sort(expected.begin(), expected.end(), [](const QueuedRenderable& a, const QueuedRenderable& b) {
            const int pa = a.renderable->Priority(), pb = b.renderable->Priority();
            if (pa != pb)
                return pa > pb;
            return std::less<const CStateSet*>()(a.stateSet, b.stateSet);
        });
        group.Swap(false);

        ASSERT_EQ(group.GetQueuedRenderableCount(), int(expected.size()));
        for (int i = 0; i < int(expected.size()); ++i) {
            ASSERT_EQ(group.GetQueuedRenderable(i).renderable, expected[std::size_t(i)].renderable)
                << "entry " << i << " of frame " << frame;
            ASSERT_EQ(group.GetQueuedRenderable(i).stateSet, expected[std::size_t(i)].stateSet);
        }
        group.EndFrame();
    }
}

TEST(SwappableRenderGroup, RefusesAGroupWithoutRoom)
{
    EXPECT_THROW(CSwappableRenderGroup(nullptr, RENDER_QUEUE_OPAQUE, 0), CErrorException);
}

class MultiThreadRenderer : public StateFixture
{
protected:
    MultiThreadRenderer()
    {
        m_renderer->SetGraphicsDevice(&Device());
        Device().StartStats();
        m_depthOff->SetDepthTestEnabled(false);
        m_alwaysPass->SetDepthTestFunction(FTF_ALWAYS_PASS);
        m_deferredNode->AddFlag(SNF_NOT_FIRST_FRAME);
    }

    enum Kind
    {
        Plain,
        DepthOff,
        AlwaysPass,
        Deferred,
        Overlay
    };

    /// A renderable of that kind, labelled with its kind and number; filed by the worker.
    QueuedRenderable Make(Kind kind)
    {
        const std::string label = std::to_string(int(kind)) + ":" + std::to_string(m_renderables.size());
        auto* renderable = new CQueueTestRenderable(label, &m_drawn);
        m_renderables.emplace_back(renderable);
        m_kinds[label] = kind;
        if (kind == Deferred)
            m_deferredNode->AddRenderable(renderable);
        CStateSet* stateSet = kind == DepthOff ? m_depthOff.get() : kind == AlwaysPass ? m_alwaysPass.get() : nullptr;
        return {stateSet, renderable};
    }

    CTestClock m_clock;
    std::atomic<bool> m_prepareDone{false};
    std::atomic<bool> m_staticDrawn{false};
    CRefPtr<CMultiThreadRenderQueue> m_queue = new CMultiThreadRenderQueue(0xFFFFFFFF);
    CRefPtr<CMultiThreadRenderQueueRenderer> m_renderer =
        new CMultiThreadRenderQueueRenderer(&m_prepareDone, &m_staticDrawn);
    CRefPtr<CStateSet> m_depthOff = new CStateSet;
    CRefPtr<CStateSet> m_alwaysPass = new CStateSet;
    CRefPtr<CVisualNode> m_deferredNode = new CMade<CVisualNode>;
    std::vector<CRefPtr<CRenderable>> m_renderables;
    std::map<std::string, Kind> m_kinds;
    CQueueTestRenderable::DrawLog m_drawn;
};

TEST_F(MultiThreadRenderer, DrawsWhatAWorkerFilesOnceEachTheSideEntriesLast)
{
    // Made on the frame thread: the recording backend is not shared.
    std::vector<std::pair<unsigned int, QueuedRenderable>> work;
    for (int i = 0; i < 3000; ++i) {
        const Kind kind = i % 100 == 7 ? DepthOff : i % 100 == 23 ? AlwaysPass : i % 100 == 51 ? Deferred : Plain;
        work.emplace_back(RENDER_QUEUE_OPAQUE, Make(kind));
    }
    work.emplace_back(RENDER_QUEUE_OVERLAY, Make(Overlay));
    m_renderer->Clear(m_queue.get());

    std::thread worker([&] {
        // Culling starts once the first-frame group (empty here) has been passed.
        while (!m_staticDrawn.load(std::memory_order_acquire))
            std::this_thread::yield();
        for (auto& [group, entry] : work)
            m_queue->AddRenderable(group, entry);
        m_prepareDone.store(true, std::memory_order_release);
    });
    // At 0 frames a second the call waits for the worker and draws everything.
    const bool finished = m_renderer->Render(m_queue.get());
    worker.join();
    EXPECT_TRUE(finished);

    const std::vector<std::string> drawn = Labels(m_drawn);
    ASSERT_EQ(drawn.size(), work.size());
    EXPECT_EQ(std::set<std::string>(drawn.begin(), drawn.end()).size(), drawn.size()) << "an entry was drawn twice";
    // Plain entries in filing order, then the depth-test-off ones, then the deferred ones,
    // then the overlay group.
    std::vector<Kind> kinds;
    for (const std::string& label : drawn)
        kinds.push_back(m_kinds[label]);
    const auto firstSide = std::find_if(kinds.begin(), kinds.end(), [](Kind k) { return k != Plain; });
    EXPECT_EQ(firstSide - kinds.begin(), 2910);
    EXPECT_TRUE(std::all_of(firstSide, firstSide + 60, [](Kind k) { return k == DepthOff || k == AlwaysPass; }));
    EXPECT_TRUE(std::all_of(firstSide + 60, firstSide + 90, [](Kind k) { return k == Deferred; }));
    EXPECT_EQ(kinds.back(), Overlay);
    std::vector<std::string> plain(drawn.begin(), drawn.begin() + 2910);
    EXPECT_TRUE(std::is_sorted(plain.begin(), plain.end(), [](const std::string& a, const std::string& b) {
        return std::stoi(a.substr(2)) < std::stoi(b.substr(2));
    }));
}

TEST_F(MultiThreadRenderer, WithABudgetAnswersFalseWhileTheWorkerIsNotDone)
{
    m_renderer->Clear(m_queue.get());
    QueuedRenderable entry = Make(Plain);
    m_queue->AddRenderable(RENDER_QUEUE_OPAQUE, entry);
    m_renderer->SetMinRenderFPS(10);

    // Each look at the clock while waiting for the worker moves it on until the call's 100 ms
    // are used; one entry is not yet a buffer worth drawing while the worker files.
    const CTickingClock clock;
    EXPECT_FALSE(m_renderer->Render(m_queue.get()));
    EXPECT_TRUE(m_drawn.empty());
    EXPECT_TRUE(m_staticDrawn.load());

    m_prepareDone = true;
    EXPECT_TRUE(m_renderer->Render(m_queue.get()));
    EXPECT_EQ(Labels(m_drawn), std::vector<std::string>{"0:0"});
}

// While the worker files, a buffer is taken once it holds c_leastSwap entries, so that each
// state set is applied once a buffer and not once every few entries.
TEST_F(MultiThreadRenderer, WhileTheWorkerFilesABufferIsTakenOnceItIsWorthDrawing)
{
    m_renderer->Clear(m_queue.get());
    m_renderer->SetMinRenderFPS(10);
    const CTickingClock clock;
    const auto file = [&](std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            QueuedRenderable entry = Make(Plain);
            m_queue->AddRenderable(RENDER_QUEUE_OPAQUE, entry);
        }
    };
    file(CMultiThreadRenderQueueRenderer::c_leastSwap - 1);
    EXPECT_FALSE(m_renderer->Render(m_queue.get()));
    EXPECT_TRUE(m_drawn.empty());

    file(1);
    EXPECT_FALSE(m_renderer->Render(m_queue.get())) << "the worker is not done";
    EXPECT_EQ(m_drawn.size(), CMultiThreadRenderQueueRenderer::c_leastSwap);

    file(3);
    m_prepareDone = true;
    EXPECT_TRUE(m_renderer->Render(m_queue.get())) << "once it is done, whatever it filed";
    EXPECT_EQ(m_drawn.size(), CMultiThreadRenderQueueRenderer::c_leastSwap + 3);
}

TEST_F(MultiThreadRenderer, TheTimeLimitIsTheMicrosecondsOfTheFrameRate)
{
    // 7 frames a second: 142857 us, where the queue renderer's whole milliseconds give
    // 142000. 50 entries of 2850 us (142500 us) stay below it; 100 do not.
    m_renderer->Clear(m_queue.get());
    for (int i = 0; i < 120; ++i) {
        QueuedRenderable entry = Make(Plain);
        auto* renderable = static_cast<CQueueTestRenderable*>(entry.renderable);
        renderable->SetDrawMicroseconds(2850);
        renderable->SetDrawnVertices(10);
        m_queue->AddRenderable(RENDER_QUEUE_OPAQUE, entry);
    }
    m_prepareDone = true;
    m_renderer->SetMinRenderFPS(7);
    m_renderer->SetMinRenderVertexCount(1);

    EXPECT_FALSE(m_renderer->Render(m_queue.get()));
    EXPECT_EQ(m_drawn.size(), 100u);
    EXPECT_TRUE(m_renderer->Render(m_queue.get()));
    EXPECT_EQ(m_drawn.size(), 120u);
}

TEST_F(MultiThreadRenderer, FrameEndEmptiesTheSwappableGroup)
{
    QueuedRenderable entry = Make(Plain);
    m_queue->AddRenderable(RENDER_QUEUE_OPAQUE, entry);
    CSwappableRenderGroup* group = m_queue->GetSwappableGroup();
    group->Swap(false);
    EXPECT_EQ(m_queue->GetRenderableCount(RENDER_QUEUE_OPAQUE), 1);
    m_queue->OnFrameEnd(true);
    EXPECT_TRUE(m_queue->IsEmpty());
    // Writing list 0 again: a new entry is readable after one swap.
    m_queue->AddRenderable(RENDER_QUEUE_OPAQUE, entry);
    group->Swap(false);
    EXPECT_EQ(m_queue->GetRenderableCount(RENDER_QUEUE_OPAQUE), 1);
}

TEST_F(MultiThreadRenderer, MergingTheSideEntriesKeepsTheBuffersReservation)
{
    CSwappableRenderGroup group(nullptr, RENDER_QUEUE_OPAQUE, 8);
    // A frame whose only entry waits in the depth-test-off list, merged into the read list.
    group.AddQueuedRenderable(Make(DepthOff));
    group.Swap(true);
    ASSERT_EQ(group.GetQueuedRenderableCount(), 1);
    group.EndFrame();
    const std::uint64_t settled = group.GetManageredMemBytes();

    // A full frame afterwards: both buffers fill up to the capacity they reserved, and
    // nothing grows on the worker, under the lock.
    std::vector<QueuedRenderable> plain;
    for (int i = 0; i < 16; ++i)
        plain.push_back(Make(Plain));
    for (int i = 0; i < 8; ++i)
        group.AddQueuedRenderable(plain[std::size_t(i)]);
    group.Swap(false);
    for (int i = 8; i < 16; ++i)
        group.AddQueuedRenderable(plain[std::size_t(i)]);
    group.Swap(false);
    ASSERT_EQ(group.GetQueuedRenderableCount(), 8);
    EXPECT_EQ(group.GetQueuedRenderable(0).renderable, plain[8].renderable);
    EXPECT_EQ(group.GetManageredMemBytes(), settled);
}

TEST_F(MultiThreadRenderer, RefusesOtherPools)
{
    CRefPtr<CRenderQueue> plain = new CRenderQueue(0);
    EXPECT_THROW(m_renderer->Render(plain.get()), CErrorException);
    EXPECT_THROW(CMultiThreadRenderQueueRenderer(nullptr, &m_staticDrawn), CErrorException);
}

} // namespace
} // namespace kbe::test
