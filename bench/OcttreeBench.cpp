// The octree under the scene generator's grid of boxes: filing a whole scene (the groups
// attached to the root octree node, which files every visual node), and a frame's moves of
// 1 % of the nodes (each leaves its cell and is filed again, its boxes dirtied up to the root).
//
// Argument: number of visual nodes.

#include "Support/SceneGenerator.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace kbe {
namespace {

void BM_OcttreeInsert(benchmark::State& state)
{
    const auto nodes = std::size_t(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto scene = std::make_unique<test::CGeneratedScene>(test::MakeGridScene({.nodeCount = nodes}, false));
        state.ResumeTiming();
        scene->Attach();
        state.PauseTiming();
        scene.reset();
        state.ResumeTiming();
    }
    state.counters["nodes/s"] = benchmark::Counter(double(nodes), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_OcttreeInsert)->ArgName("nodes")->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// One iteration is one frame: 1 % of the nodes, spread over the scene, each moving by half a
// grid step (or back, when it moved before).
void BM_OcttreeMove1Percent(benchmark::State& state)
{
    const auto nodes = std::size_t(state.range(0));
    const test::CGridSceneDesc desc{.nodeCount = nodes, .ownTransforms = true};
    const test::CGeneratedScene scene = test::MakeGridScene(desc);
    const std::size_t moves = nodes / 100;
    const std::size_t stride = nodes / moves;
    std::size_t frame = 0;
    for (auto _ : state) {
        for (std::size_t i = frame % stride; i < nodes; i += stride) {
            CVisualNode* node = scene.nodes[i];
            CVec3<float> position = node->GetTransform()->GetTranslation();
            const float onGrid = std::floor(position.x / desc.spacing) * desc.spacing;
            position.x = position.x == onGrid ? onGrid + desc.spacing / 2 : onGrid;
            node->SetPosition(position);
        }
        ++frame;
    }
    state.counters["moves/s"] = benchmark::Counter(double(moves), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_OcttreeMove1Percent)
    ->ArgName("nodes")
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kbe
