// The scene's reports: its statistics and its memory table over a building-like grid of the
// scene generator (primitive renderables of 12 triangles each, shared by nothing), and the
// clipped safe box with a growing number of clip planes, whose cost grows with the cube of
// the planes.
//
// Arguments: number of visual nodes (statistics, memory table); number of clip planes.

#include "Support/SceneGenerator.h"
#include "Support/TestBackend.h"

#include <Brannick/GLargeCoordsGlobalManager.h>
#include <Brannick/GRenderCmbGlobalManage.h>
#include <Brannick/GScene.h>
#include <Brannick/GSceneStatus.h>

#include <Orvell/CSingleton.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <streambuf>

namespace kbe {
namespace {

constexpr std::uint32_t c_trianglesPerNode = 12;

// A scene of the generated grid under its root group, built once per size.
struct CReportScene
{
    test::CGeneratedScene generated;
    CRefPtr<CScene> scene = new CScene;
};

CReportScene& Scene(std::size_t nodes)
{
    // Nodes and buffers reach these when they go: made first, they outlive the kept scenes.
    static test::CTestBackend backend;
    CSingleton<CLargeCoordsGlobalManager>::GetInstance();
    CSingleton<CRenderCmbGlobalManage>::GetInstance();
    static std::map<std::size_t, std::unique_ptr<CReportScene>> scenes;
    std::unique_ptr<CReportScene>& kept = scenes[nodes];
    if (!kept) {
        kept = std::make_unique<CReportScene>(
            CReportScene{test::MakeGridScene({.nodeCount = nodes, .trianglesPerNode = c_trianglesPerNode})});
        kept->scene->GetRootNode()->AddChild(kept->generated.root.get());
    }
    return *kept;
}

// Takes the table and keeps nothing.
class CNullWideBuffer : public std::wstreambuf
{
protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char_type*, std::streamsize count) override { return count; }
};

void BM_GetStatus(benchmark::State& state)
{
    const auto nodes = std::size_t(state.range(0));
    CReportScene& scene = Scene(nodes);
    SceneStatus status;
    for (auto _ : state) {
        scene.scene->GetStatus(status);
        benchmark::DoNotOptimize(status.triangleCount);
    }
    state.counters["nodes/s"] = benchmark::Counter(double(nodes), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["triangles"] = double(status.triangleCount);
}
BENCHMARK(BM_GetStatus)->ArgName("nodes")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_DumpSceneMemory(benchmark::State& state)
{
    const auto nodes = std::size_t(state.range(0));
    CReportScene& scene = Scene(nodes);
    CNullWideBuffer buffer;
    std::wostream out(&buffer);
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        bytes = scene.scene->DumpSceneMemory(out);
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["nodes/s"] = benchmark::Counter(double(nodes), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["MiB"] = double(bytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_DumpSceneMemory)->ArgName("nodes")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Planes through points near the box's centre with random normals, each keeping the side its
// normal points to: the region they leave is convex, and most planes add corners.
void BM_ClippedSafeBoundingBox(benchmark::State& state)
{
    const auto planes = std::uint32_t(state.range(0));
    const CRefPtr<CScene> scene = new CScene;
    std::mt19937 random(25);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (std::uint32_t i = 0; i < planes; ++i) {
        const CVec3<float> normal(unit(random), unit(random), unit(random));
        const CVec3<float> point = normal * -400.0f;
        scene->AddClipPlane(i, point, normal.Normalized());
    }
    CBox3<float> box;
    for (auto _ : state) {
        box = scene->GetClippedSafeBoundingBox();
        benchmark::DoNotOptimize(box);
    }
    state.counters["planes"] = double(planes);
    state.counters["width"] = double(box.Max.x - box.Min.x);
}
BENCHMARK(BM_ClippedSafeBoundingBox)
    ->ArgName("planes")
    ->Arg(0)
    ->Arg(6)
    ->Arg(20)
    ->Arg(50)
    ->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace kbe
