// Render combining on the recording backend: the first combine of a grid of plain box nodes
// (each box a renderable of its own, 24 vertices and 36 indices) and the re-transform of the
// slices of 1% of the boxes moving in one frame. Counters: the packages made, which is what
// the boxes then cost in draw calls.

#include "Support/TestBackend.h"

#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderCmbGlobalManage.h>
#include <Brannick/GRenderCmbManage.h>
#include <Brannick/GScene.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CSingleton.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace kbe {
namespace {

/// A grid of boxes, four state sets, each box its own cube of positions and normals.
std::vector<CVisualNode*> BuildGrid(CScene& scene, std::size_t boxes)
{
    std::vector<CRefPtr<CStateSet>> states;
    for (int i = 0; i < 4; ++i)
        states.push_back(new CStateSet);
    const CBox3<float> unit({0, 0, 0}, {1, 1, 1});
    std::vector<CVec3<float>> positions, normals;
    std::vector<unsigned> indices;
    for (int face = 0; face < 6; ++face) {
        const auto first = unsigned(positions.size());
        for (int corner = 0; corner < 4; ++corner) {
            positions.push_back(unit.GetCorner((face * 4 + corner) % 8));
            normals.emplace_back(0.0f, 0.0f, 1.0f);
        }
        for (unsigned index : {0u, 1u, 2u, 0u, 2u, 3u})
            indices.push_back(first + index);
    }
    std::vector<CVisualNode*> nodes;
    const auto perRow = std::size_t(std::sqrt(double(boxes))) + 1;
    for (std::size_t i = 0; i < boxes; ++i) {
        auto* box =
            new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_NORMAL, 0, false);
        box->SetData(indices, positions, normals, {}, {}, {});
        box->SetPrimitiveType(OT_TRIANGLE_LIST);
        box->SetStateSet(states[i % states.size()].get());
        auto* node = new CVisualNode;
        node->AddRenderable(box);
        node->SetPosition({2.0f * float(i % perRow), 2.0f * float(i / perRow), 0.0f});
        scene.AttachObject(node);
        nodes.push_back(node);
    }
    return nodes;
}

void BM_FirstCombine(benchmark::State& state)
{
    test::CTestBackend backend;
    CRenderCmbGlobalManage& combining = CSingleton<CRenderCmbGlobalManage>::GetInstance();
    std::size_t packages = 0;
    for (auto _ : state) {
        state.PauseTiming();
        combining.SetIsEnableGlobalRenderCmb(true);
        const CRefPtr<CScene> scene = new CScene;
        BuildGrid(*scene, std::size_t(state.range(0)));
        state.ResumeTiming();
        scene->RenderableCombine(scene->GetRootNode(), false, false, true);
        state.PauseTiming();
        std::vector<CRenderCmbPackage*> all;
        combining.FindRenderCmbManage(scene.get())->GetAllRenderCmbPackages(all);
        packages = all.size();
        combining.Clear();
        state.ResumeTiming();
    }
    state.counters["packages"] = double(packages);
}
BENCHMARK(BM_FirstCombine)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_MoveOnePercent(benchmark::State& state)
{
    test::CTestBackend backend;
    CRenderCmbGlobalManage& combining = CSingleton<CRenderCmbGlobalManage>::GetInstance();
    combining.SetIsEnableGlobalRenderCmb(true);
    const CRefPtr<CScene> scene = new CScene;
    const std::vector<CVisualNode*> nodes = BuildGrid(*scene, std::size_t(state.range(0)));
    scene->RenderableCombine(scene->GetRootNode(), false, false, true);
    float offset = 0;
    for (auto _ : state) {
        offset += 0.01f;
        for (std::size_t i = 0; i < nodes.size(); i += 100)
            nodes[i]->SetPosition({2.0f * float(i) + offset, 0.0f, 1.0f});
    }
    state.counters["moved"] = double(nodes.size() / 100);
    combining.Clear();
}
BENCHMARK(BM_MoveOnePercent)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kbe
