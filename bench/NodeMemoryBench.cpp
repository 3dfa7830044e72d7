// The heap a scene keeps per node: the BrannickView host's box grid (one visual node per box
// with a reference renderable of one shared cube and its own transform, filed in the scene's
// octree) built on the recording backend, whose buffers stand for the render system's. Reports "bytes/node": the bytes
// still allocated once the scene is built, over the number of boxes, as the allocator hands them out (its rounding
// included, its own bookkeeping not), counted by the operator new of Shared/HeapCounter.h;
// and "allocs/node", the allocations made while building.
//
// Argument: number of boxes.

#include "Shared/HeapCounter.h"
#include "Support/TestBackend.h"

#include <BrannickDemo/DemoScene.h>

#include <Brannick/GLargeCoordsGlobalManager.h>
#include <Brannick/GRenderCmbGlobalManage.h>
#include <Brannick/GScene.h>

#include <Orvell/CRefPtr.h>
#include <Orvell/CSingleton.h>

#include <benchmark/benchmark.h>

namespace kbe {
namespace {

void BM_BoxSceneHeap(benchmark::State& state)
{
    // Nodes reach these registries when they go: they must be made first, and outside the count.
    CSingleton<CLargeCoordsGlobalManager>::GetInstance();
    CSingleton<CRenderCmbGlobalManage>::GetInstance();
    const test::CTestBackend backend;
    const auto boxes = std::size_t(state.range(0));
    double liveBytes = 0, allocations = 0;
    for (auto _ : state) {
        CRefPtr<CScene> scene = new CScene;
        const bench::CHeapCount before = bench::EngineHeap();
        const view::CDemoScene demo(*scene, boxes, false);
        const bench::CHeapCount after = bench::EngineHeap();
        liveBytes = double(after.liveBytes - before.liveBytes);
        allocations = double(after.allocations - before.allocations);
        state.PauseTiming();
        scene.reset();
        state.ResumeTiming();
    }
    state.counters["bytes/node"] = liveBytes / double(boxes);
    state.counters["allocs/node"] = allocations / double(boxes);
}
BENCHMARK(BM_BoxSceneHeap)->ArgName("boxes")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
} // namespace kbe
