// Instancing against plain nodes: the BrannickView host's box grid, either one visual node
// per box with a reference renderable of one shared cube (kind 0), or one batch node per box
// whose batch renderable is an instance of one render source of the cube (kind 1), placed and
// lit by an instancing program, 16 instance state sets (one per colour).
//
// BM_BoxHeap: the heap a scene keeps per box on the recording backend, whose buffers stand
// for the render system's: "bytes/box" the bytes still allocated once the scene is built and
// has drawn a frame's worth of batch processing, over the boxes (allocator rounding included),
// counted by the operator new of Shared/HeapCounter.h; "allocs/box" the allocations made.
//
// BM_GridFrame: one steady frame over the OpenGL backend, headless on Mesa, every box in view
// with the frame budget off, drawn by the main scene pass into a 256 x 256 window. "draw
// calls" the device's draw calls of the frame (an instanced draw counts once), "instances"
// the instances they drew.
//
// Arguments: kind; number of boxes.

#include "Shared/GridFrame.h"
#include "Shared/HeapCounter.h"
#include "Support/GL/GLTestBackend.h"
#include "Support/TestBackend.h"

#include <BrannickDemo/DemoScene.h>

#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GLargeCoordsGlobalManager.h>
#include <Brannick/GRenderCmbGlobalManage.h>
#include <Brannick/GScene.h>

#include <Orvell/CRefPtr.h>
#include <Orvell/CSingleton.h>

#include <benchmark/benchmark.h>

namespace kbe {
namespace {

constexpr int c_warmUpFrames = 2;

view::CDemoScene::EnBoxes Kind(const benchmark::State& state)
{
    return state.range(0) != 0 ? view::CDemoScene::BOXES_INSTANCES : view::CDemoScene::BOXES_REFERENCES;
}

void BM_BoxHeap(benchmark::State& state)
{
    // Nodes reach these registries when they go: they must be made first, and outside the count.
    CSingleton<CLargeCoordsGlobalManager>::GetInstance();
    CSingleton<CRenderCmbGlobalManage>::GetInstance();
    const test::CTestBackend backend;
    const auto boxes = std::size_t(state.range(1));
    double liveBytes = 0, allocations = 0;
    for (auto _ : state) {
        CRefPtr<CScene> scene = new CScene;
        const bench::CHeapCount before = bench::EngineHeap();
        const view::CDemoScene demo(*scene, boxes, false, {}, Kind(state));
        // The instance implementations come with the first frame.
        scene->PackBatchPackage();
        const bench::CHeapCount after = bench::EngineHeap();
        liveBytes = double(after.liveBytes - before.liveBytes);
        allocations = double(after.allocations - before.allocations);
        state.PauseTiming();
        scene.reset();
        state.ResumeTiming();
    }
    state.counters["bytes/box"] = liveBytes / double(boxes);
    state.counters["allocs/box"] = allocations / double(boxes);
}
BENCHMARK(BM_BoxHeap)
    ->ArgNames({"kind", "boxes"})
    ->Args({0, 100000})
    ->Args({1, 100000})
    ->Args({1, 1000000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_GridFrame(benchmark::State& state)
{
    const test::CGLTestBackend backend;
    bench::CGridFrame frame(std::size_t(state.range(1)), true, Kind(state));
    for (int i = 0; i < c_warmUpFrames; ++i)
        frame.Draw();
    GraphicsStats stats;
    for (auto _ : state)
        stats = frame.Draw();
    // The statistics count every instance and every packed object as a draw.
    state.counters["draw calls"] =
        double(stats.draws - stats.instances + stats.instancedDraws - stats.batchedObjects + stats.batches);
    state.counters["instances"] = double(stats.instances);
}
BENCHMARK(BM_GridFrame)
    ->ArgNames({"kind", "boxes"})
    ->Args({0, 100000})
    ->Args({1, 100000})
    ->Args({1, 1000000})
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kbe
