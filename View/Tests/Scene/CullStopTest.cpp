// Stopping a cull walk from another thread through the run flag its owner keeps.

#include "Support/SceneGenerator.h"
#include "Support/TestRenderPool.h"

#include <Brannick/GCamera.h>
#include <Brannick/GCameraHelper.h>
#include <Brannick/GCullVisitor.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kbe {
namespace {

using test::CGeneratedScene;
using test::CTestRenderPool;

// Counts what the walk queues, from the walking thread, for others to watch.
class CCountingPool : public CTestRenderPool
{
public:
    void AddRenderable(unsigned int group, QueuedRenderable& entry) override
    {
        CTestRenderPool::AddRenderable(group, entry);
        queued.fetch_add(1, std::memory_order_release);
        OnQueued();
    }
    virtual void OnQueued() { }

    std::atomic<std::size_t> queued{0};
};

class CullStop : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::AimAtQuarter(*m_camera, m_scene);
        CFrustum everything;
        everything.SetByBox(m_scene.bounds, {0, 0, -1});
        m_frustum = everything;
    }
    void Prepare(CCullVisitor& visitor, CTestRenderPool& pool)
    {
        visitor.SetEyePoint(m_camera->Position());
        visitor.SetFrustum(m_frustum);
        visitor.SetRenderQueue(&pool);
        visitor.BeginStatisticsOnce();
    }

    CGeneratedScene m_scene = test::MakeGridScene({.nodeCount = 20000});
    CRefPtr<CCamera> m_camera = new CCamera;
    CFrustum m_frustum;
};

// The walk stops at the next node once another thread has written false: the stopper
// writes while the walk waits inside its first node.
TEST_F(CullStop, AnotherThreadStopsTheWalkAtTheNextNode)
{
    struct CPausingPool : CCountingPool
    {
        void OnQueued() override
        {
            std::unique_lock lock(mutex);
            reached = true;
            changed.notify_all();
            changed.wait(lock, [this] { return released; });
        }
        std::mutex mutex;
        std::condition_variable changed;
        bool reached = false;
        bool released = false;
    } pool;
    std::atomic<bool> run{true};
    CCullVisitor visitor(run);
    Prepare(visitor, pool);

    std::thread walker([&] { m_scene.root->AcceptVisitor(&visitor); });
    {
        std::unique_lock lock(pool.mutex);
        pool.changed.wait(lock, [&] { return pool.reached; });
        run.store(false);
        pool.released = true;
        pool.changed.notify_all();
    }
    walker.join();
    EXPECT_EQ(pool.queued.load(), 1u);
    EXPECT_EQ(visitor.GetVisitedVisualNodesCount(), 1u);
    EXPECT_EQ(visitor.GetOctreeDepth(), -1);
    EXPECT_FALSE(visitor.IsInside());
}

// A stopper that only watches the walk's progress: the walk ends early and cleanly, and the
// same visitor walks the whole scene once the flag is set again.
TEST_F(CullStop, AWalkStoppedMidwayEndsCleanlyAndCanRunAgain)
{
    CCountingPool pool;
    std::atomic<bool> run{true};
    CCullVisitor visitor(run);
    Prepare(visitor, pool);

    std::thread stopper([&] {
        while (pool.queued.load(std::memory_order_acquire) < 100)
            std::this_thread::yield();
        run.store(false);
    });
    // A walk may end before the stopper writes: walk again until one is cut short.
    do {
        pool.Clear();
        visitor.BeginStatisticsOnce();
        m_scene.root->AcceptVisitor(&visitor);
    } while (pool.Count() == m_scene.nodes.size());
    stopper.join();
    EXPECT_FALSE(run.load());
    EXPECT_EQ(visitor.GetOctreeDepth(), -1);
    EXPECT_FALSE(visitor.IsInside());

    run = true;
    pool.Clear();
    visitor.BeginStatisticsOnce();
    m_scene.root->AcceptVisitor(&visitor);
    EXPECT_EQ(pool.Count(), m_scene.nodes.size());
}

} // namespace
} // namespace kbe
