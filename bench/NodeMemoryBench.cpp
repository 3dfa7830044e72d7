// The heap a scene keeps per node: the BrannickView host's box grid (one visual node per box
// with a reference renderable of one shared cube and its own transform, filed in the scene's
// octree) built on the recording backend, whose buffers stand for the render system's. Reports "bytes/node": the bytes
// still allocated once the scene is built, over the number of boxes, as the allocator hands them out (its rounding
// included, its own bookkeeping not), counted by the operator new of Shared/HeapCounter.h;
// and "allocs/node", the allocations made while building.
//
// Argument: number of boxes.

#include "Shared/HeapCounter.h"
#include "Shared/SceneHeap.h"

#include <BrannickDemo/DemoScene.h>

#include <Brannick/GScene.h>

#include <benchmark/benchmark.h>

namespace kbe {
namespace {

void BM_BoxSceneHeap(benchmark::State& state)
{
    const auto boxes = std::size_t(state.range(0));
    const bench::CHeapCount made =
        bench::BuiltSceneHeap(state, [&](CScene& scene) { const view::CDemoScene demo(scene, boxes, false); });
    state.counters["bytes/node"] = double(made.liveBytes) / double(boxes);
    state.counters["allocs/node"] = double(made.allocations) / double(boxes);
}
BENCHMARK(BM_BoxSceneHeap)->ArgName("boxes")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
} // namespace kbe
