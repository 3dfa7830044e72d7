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
#include "Shared/SceneHeap.h"
#include "Support/GL/GLTestBackend.h"

#include <BrannickDemo/DemoScene.h>

#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GScene.h>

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
    const auto boxes = std::size_t(state.range(1));
    const bench::CHeapCount made = bench::BuiltSceneHeap(state, [&](CScene& scene) {
        const view::CDemoScene demo(scene, boxes, false, {}, Kind(state));
        // The instance implementations come with the first frame.
        scene.PackBatchPackage();
    });
    state.counters["bytes/box"] = double(made.liveBytes) / double(boxes);
    state.counters["allocs/box"] = double(made.allocations) / double(boxes);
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
