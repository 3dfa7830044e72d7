// The two pools that spread a frame's work: the multi-thread render queue's throughput
// (renderables per second from a producer thread filing them to the frame thread drawing
// them, through the swappable group's double buffer) and the grouped render pool's frame
// preparation on the building-like grid of the scene generator (the octree walk from the
// camera, batch by batch into the inner queue, sorted as the renderer sorts it).
//
// Arguments: number of renderables filed; number of visual nodes and batch size.

#include "Support/SceneGenerator.h"
#include "Support/TestBackend.h"

#include <Brannick/GCamera.h>
#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GGroupedRenderPool.h>
#include <Brannick/GLargeCoordsGlobalManager.h>
#include <Brannick/GMultiThreadRenderQueue.h>
#include <Brannick/GRenderCmbGlobalManage.h>
#include <Brannick/GRenderTargetManager.h>
#include <Brannick/GScene.h>

#include <Orvell/CSingleton.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace kbe {
namespace {

/// Counts its draws and draws nothing, so that the figures are the queue's own.
class CCountingRenderable : public test::CTestRenderable
{
public:
    void Render(CGraphicsDevice*, CShaderUniformAutoLinker*) override { ++s_draws; }
    static inline std::size_t s_draws = 0;
};

void BM_MultiThreadQueue(benchmark::State& state)
{
    const auto count = std::size_t(state.range(0));
    test::CTestBackend backend;
    const std::unique_ptr<CGraphicsDevice> device(CGraphicsDevice::CreateGraphicsDevice(nullptr));
    std::vector<CRefPtr<CCountingRenderable>> renderables;
    for (std::size_t i = 0; i < count; ++i)
        renderables.emplace_back(new CCountingRenderable);

    std::atomic<bool> prepareDone{false}, staticDrawn{false};
    const CRefPtr<CMultiThreadRenderQueue> queue = new CMultiThreadRenderQueue(0xFFFFFFFF);
    const CRefPtr<CMultiThreadRenderQueueRenderer> renderer =
        new CMultiThreadRenderQueueRenderer(&prepareDone, &staticDrawn);
    renderer->SetGraphicsDevice(device.get());
    for (auto _ : state) {
        prepareDone = false;
        staticDrawn = false;
        renderer->Clear(queue.get());
        CCountingRenderable::s_draws = 0;
        std::thread producer([&] {
            for (const CRefPtr<CCountingRenderable>& renderable : renderables) {
                QueuedRenderable entry{nullptr, renderable.get()};
                queue->AddRenderable(RENDER_QUEUE_OPAQUE, entry);
            }
            prepareDone.store(true, std::memory_order_release);
        });
        renderer->Render(queue.get());
        producer.join();
        queue->OnFrameEnd(true);
        if (CCountingRenderable::s_draws != count)
            state.SkipWithError("not every renderable was drawn once");
    }
    state.counters["renderables/s"] = benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_MultiThreadQueue)
    ->ArgName("renderables")
    ->Arg(10000)
    ->Arg(250000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_GroupedPoolPrepare(benchmark::State& state)
{
    // Nodes reach these registries when they go: they must be made first, so that they
    // outlive the scene.
    CSingleton<CLargeCoordsGlobalManager>::GetInstance();
    CSingleton<CRenderCmbGlobalManage>::GetInstance();
    const auto nodes = std::size_t(state.range(0));
    const auto batch = std::uint32_t(state.range(1));
    const test::CGeneratedScene generated = test::MakeGridScene({.nodeCount = nodes});
    const CRefPtr<CScene> scene = new CScene;
    scene->GetRootNode()->AddChild(generated.root.get());
    const CRefPtr<CCamera> camera = new CCamera;
    test::AimAtQuarter(*camera, generated);
    const CRefPtr<CRenderTarget> target =
        new COffscreenBufferTarget(CRenderTargetDesc(1000, 1000, PF_R8G8B8A8, DF_DEFAULT, false, 0, SF_DEFAULT));

    const CRefPtr<CGroupedRenderPool> pool = new CGroupedRenderPool(batch);
    pool->SetScene(scene.get());
    pool->SetCamera(camera.get());
    pool->SetRenderTarget(target.get());
    // The first frame builds the octrees; the figures are those of the frames after it.
    pool->Prepare();
    CRenderQueue* inner = pool->GetInnerQueue();
    std::size_t filed = 0;
    for (auto _ : state) {
        filed = 0;
        pool->Clear();
        pool->Prepare();
        while (!pool->GetTraversal()->IsFinished()) {
            inner->Clear();
            pool->FillRenderQueue();
            inner->Sort(camera.get());
            filed += std::size_t(inner->GetRenderableCount());
        }
    }
    state.counters["nodes/s"] = benchmark::Counter(double(nodes), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["filed"] = double(filed);
}
BENCHMARK(BM_GroupedPoolPrepare)
    ->ArgNames({"nodes", "batch"})
    ->Args({100000, 1000})
    ->Args({100000, 10000})
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kbe
