// The octree walk of the space-priority optimiser over the scene generator's models: every
// cell sorts its objects by box size and promotes the front of the list. One iteration is
// one run of the walk over the whole octree, as CScene::OptimizeSpacePriority does it (without
// the few log lines).
//
// Argument: number of visual nodes.

#include "Support/SceneGenerator.h"

#include <Brannick/GSpacePriorityOptimizer.h>

#include <benchmark/benchmark.h>

namespace kbe {
namespace {

void RunWalk(benchmark::State& state, const test::CGeneratedScene& scene)
{
    std::uint64_t promoted = 0;
    for (auto _ : state) {
        COctreePriorityCalcVisitor visitor;
        scene.root->AcceptVisitor(&visitor);
        promoted = visitor.GetTreePriorityCount() + visitor.GetNodePriorityCount();
    }
    state.counters["promoted"] = double(promoted);
    state.counters["nodes/s"] =
        benchmark::Counter(double(scene.nodes.size()), benchmark::Counter::kIsIterationInvariantRate);
}

// Equal boxes on a building-like grid.
void BM_OctreePriorityGrid(benchmark::State& state)
{
    RunWalk(state, test::MakeGridScene({.nodeCount = std::size_t(state.range(0))}));
}
BENCHMARK(BM_OctreePriorityGrid)->ArgName("nodes")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Boxes of many sizes at random places, so that the objects spread over every depth.
void BM_OctreePriorityRandom(benchmark::State& state)
{
    RunWalk(state, test::MakeRandomScene(std::size_t(state.range(0)), 1000.0f, 7));
}
BENCHMARK(BM_OctreePriorityRandom)->ArgName("nodes")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kbe
