// Culling a building-like grid of boxes (the scene generator of the test support) with a
// camera that sees about a quarter of it: the time per frame, the scene's nodes culled per
// second, how many nodes were found visible, and the peak memory of the process.
//
// Arguments: number of visual nodes; LOD (0 off, 1 on: switch thresholds 2 and 8 pixels on a
// 1000 × 1000 viewport); large-coordinate fixing (0 off, 1 on: the nodes are re-based in the
// first walk, later walks only look them up).

#include "Support/SceneGenerator.h"
#include "Support/TestRenderPool.h"

#include <Brannick/GCamera.h>
#include <Brannick/GCameraHelper.h>
#include <Brannick/GCullVisitor.h>
#include <Brannick/GLargeCoordsGlobalManager.h>
#include <Brannick/GRenderCmbGlobalManage.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CSingleton.h>

#include <benchmark/benchmark.h>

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

} // namespace
} // namespace kbe
