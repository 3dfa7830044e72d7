// Culling a building-like grid of boxes (the scene generator of the test support) with a
// camera that sees about a quarter of it: the time per frame, the scene's nodes culled per
// second, how many nodes were found visible, and the peak memory of the process.
//
// BM_Cull arguments: number of visual nodes; LOD (0 off, 1 on: switch thresholds 2 and 8
// pixels on a 1000 × 1000 viewport); large-coordinate fixing (0 off, 1 on: the nodes are
// re-based in the first walk, later walks only look them up).
//
// BM_CullThreads culls into a render queue with the plain visitor (threads 1) or the
// multi-thread one (threads 8), a quarter or all of the grid in view; the multi-thread runs
// also time the plain visitor on the same frame and report the speed-up.

#include "Support/SceneGenerator.h"
#include "Support/TestRenderPool.h"

#include <Brannick/GCamera.h>
#include <Brannick/GCameraHelper.h>
#include <Brannick/GCullVisitor.h>
#include <Brannick/GCullVisitorMT.h>
#include <Brannick/GLargeCoordsGlobalManager.h>
#include <Brannick/GRenderCmbGlobalManage.h>
#include <Brannick/GRenderQueue.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CSingleton.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace kbe {
namespace {

// Built once per size: building a million nodes takes longer than culling them many times.
const test::CGeneratedScene& Scene(std::size_t nodes)
{
    // Nodes reach these registries when they go: they must be made first, so that they
    // outlive the kept scenes at exit.
    CSingleton<CLargeCoordsGlobalManager>::GetInstance();
    CSingleton<CRenderCmbGlobalManage>::GetInstance();
    static std::map<std::size_t, std::unique_ptr<test::CGeneratedScene>> scenes;
    std::unique_ptr<test::CGeneratedScene>& scene = scenes[nodes];
    if (!scene)
        scene = std::make_unique<test::CGeneratedScene>(test::MakeGridScene({.nodeCount = nodes}));
    return *scene;
}

double PeakResidentMiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0.0;
}

void BM_Cull(benchmark::State& state)
{
    const auto nodes = std::size_t(state.range(0));
    const bool lod = state.range(1) != 0;
    CLargeCoordsGlobalManager& largeCoords = CSingleton<CLargeCoordsGlobalManager>::GetInstance();
    largeCoords.EnableLargeCoordsFix(state.range(2) != 0);
    const test::CGeneratedScene& scene = Scene(nodes);
    const CRefPtr<CCamera> camera = new CCamera;
    test::AimAtQuarter(*camera, scene);
    CFrustum frustum;
    CCameraHelper::GetFullFrustum(camera.get(), frustum);

    test::CTestRenderPool pool;
    CCullVisitor visitor;
    visitor.SetEyePoint(camera->Position());
    visitor.SetFrustum(frustum);
    visitor.SetRenderQueue(&pool);
    visitor.SetLODEnable(lod);
    if (lod) {
        visitor.SetLodSwitchThreshold(0, 2.0f);
        visitor.SetLodSwitchThreshold(3, 8.0f);
        visitor.SetViewportHeight(1000.0f);
        visitor.CalcCullParameters(camera.get(), {1000.0f, 1000.0f});
    }
    for (auto _ : state) {
        pool.Clear();
        visitor.BeginStatisticsOnce();
        scene.root->AcceptVisitor(&visitor);
        CVisualNode::ApplyDeferredLargeCoordsEvents();
        benchmark::DoNotOptimize(pool.Count());
    }
    state.counters["nodes/s"] = benchmark::Counter(double(nodes), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["visible"] = double(visitor.GetVisitedVisualNodesCount());
    state.counters["visible%"] = 100.0 * double(visitor.GetVisitedVisualNodesCount()) / double(nodes);
    state.counters["peakMiB"] = PeakResidentMiB();
    // The next run starts from plain vertex data.
    if (largeCoords.IsLargeCoordsFixEnable()) {
        largeCoords.EnableLargeCoordsFix(false);
        scene.root->AcceptVisitor(&visitor);
        CVisualNode::ApplyDeferredLargeCoordsEvents();
    }
}
BENCHMARK(BM_Cull)
    ->ArgNames({"nodes", "lod", "fix"})
    ->ArgsProduct({{10000, 100000, 1000000}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// One frame's cull into the queue.
void CullFrame(CCullVisitor& visitor, const test::CGeneratedScene& scene, CRenderQueue& queue)
{
    queue.Clear();
    visitor.BeginStatisticsOnce();
    scene.root->AcceptVisitor(&visitor);
}

void Aim(CCullVisitor& visitor, CCamera& camera, CRenderQueue& queue)
{
    CFrustum frustum;
    CCameraHelper::GetFullFrustum(&camera, frustum);
    visitor.SetEyePoint(camera.Position());
    visitor.SetFrustum(frustum);
    visitor.SetRenderQueue(&queue);
}

double SecondsPerFrame(CCullVisitor& visitor, const test::CGeneratedScene& scene, CRenderQueue& queue)
{
    constexpr int c_frames = 5;
    CullFrame(visitor, scene, queue);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < c_frames; ++i)
        CullFrame(visitor, scene, queue);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / c_frames;
}

void BM_CullThreads(benchmark::State& state)
{
    const auto nodes = std::size_t(state.range(0));
    const bool all = state.range(1) != 0;
    const bool parallel = state.range(2) > 1;
    CSingleton<CLargeCoordsGlobalManager>::GetInstance().EnableLargeCoordsFix(false);
    const test::CGeneratedScene& scene = Scene(nodes);
    const CRefPtr<CCamera> camera = new CCamera;
    if (all)
        test::AimAtAll(*camera, scene);
    else
        test::AimAtQuarter(*camera, scene);

    CRenderQueue queue(-1);
    std::unique_ptr<CCullVisitor> visitor;
    if (parallel)
        visitor = std::make_unique<CCullVisitorMT>();
    else
        visitor = std::make_unique<CCullVisitor>();
    Aim(*visitor, *camera, queue);
    double plainSeconds = 0.0;
    if (parallel) {
        CCullVisitor plain;
        Aim(plain, *camera, queue);
        plainSeconds = SecondsPerFrame(plain, scene, queue);
    }
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        CullFrame(*visitor, scene, queue);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(queue.GetRenderableCount());
    }
    state.counters["nodes/s"] = benchmark::Counter(double(nodes), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["queued"] = double(queue.GetRenderableCount());
    state.counters["byWalker"] = double(visitor->GetVisitedVisualNodesCount());
    if (parallel)
        state.counters["speedup"] = plainSeconds / (seconds / double(state.iterations()));
}
BENCHMARK(BM_CullThreads)
    ->ArgNames({"nodes", "all", "threads"})
    ->ArgsProduct({{100000, 1000000}, {0, 1}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
} // namespace kbe
