// One frame of the main scene pass over the building-like grid of the test support's scene
// generator (the scene of the culling benchmark), with a camera that sees about a quarter of
// it, drawn through the recording backend: the frame's preparation alone (near and far,
// batching and combining calls, culling into the render queue, sorting) and the whole frame
// (preparation, then every queued renderable's state set, uniforms and draw). The draw time
// is the difference; the recording device's own cost per draw is part of it. A third figure
// is the frame's hold on the scene graph alone (the scene lock taken once a frame).
//
// Both report "allocs/frame": the engine's heap allocations in one steady frame, counted by
// the counting operator new of Shared/HeapCounter.h after a few frames have warmed the
// scratch storage up. The recording device's text for each draw is no engine cost: those
// allocations are reported apart as "draw log allocs/frame". (State changes and uniforms are
// rare here; their recording stays in the engine's figure.)
//
// Argument: number of visual nodes.

#include "Shared/HeapCounter.h"
#include "Support/SceneGenerator.h"
#include "Support/TestBackend.h"

#include <Brannick/GCamera.h>
#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GLargeCoordsGlobalManager.h>
#include <Brannick/GRenderCmbGlobalManage.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderPool.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GScene.h>

#include <Orvell/CSingleton.h>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace kbe {
namespace {

/// Frames run before the counting starts, so that storage kept from frame to frame has grown.
constexpr int c_warmUpFrames = 3;

/// Counts the allocations of the timed frames; stands outside the timing itself.
class CAllocationCounter
{
public:
    void Start()
    {
        m_start = bench::EngineHeap().allocations;
        m_drawLogStart = bench::SetAsideHeap().allocations;
    }
    void Report(benchmark::State& state) const
    {
        const double frames = double(state.iterations());
        state.counters["allocs/frame"] = double(bench::EngineHeap().allocations - m_start) / frames;
        state.counters["draw log allocs/frame"] = double(bench::SetAsideHeap().allocations - m_drawLogStart) / frames;
    }

private:
    std::uint64_t m_start = 0;
    std::uint64_t m_drawLogStart = 0;
};

/// The recording device, telling the counter which allocations its draw log makes.
class CBenchDevice : public test::CTestGraphicsDevice
{
public:
    using CTestGraphicsDevice::CTestGraphicsDevice;

    void DrawRenderOperation(const CRenderOperation& operation) override
    {
        const bench::CSetAsideHeap drawLog;
        CTestGraphicsDevice::DrawRenderOperation(operation);
    }
};

/// A scene pass whose preparation can be run on its own.
class CBenchScenePass : public CRenderScenePass
{
public:
    using CRenderScenePass::CRenderScenePass;

    void Prepare()
    {
        PrepareCameraAndDevice(true);
        PrepareScene();
    }
};

class CBenchChain : public CRenderPassChain
{
public:
    using CRenderPassChain::CRenderPassChain;

    CBenchScenePass* CreateBenchPass()
    {
        return AddRenderPass<CBenchScenePass>(L"kbe_main_pass", CRenderPass::RPG_FIRST);
    }
};

/// The backend, a device, a chain with its main pass over a window of 1000 x 1000 pixels, and
/// one generated scene per size, built once: building a hundred thousand nodes takes longer
/// than drawing them many times. Members go in reverse order, the backend last.
struct CFrameBench
{
    CFrameBench()
    {
        // Nodes reach these registries when they go: they must be made first.
        CSingleton<CLargeCoordsGlobalManager>::GetInstance();
        CSingleton<CRenderCmbGlobalManage>::GetInstance();
    }

    CBenchScenePass* Pass(std::size_t nodes)
    {
        if (!chain) {
            device = std::make_unique<CBenchDevice>(nullptr, backend.Log());
            chain = std::make_unique<CBenchChain>(device.get());
            CWindowTarget* window = chain->CreateRenderWindow(L"window");
            window->SetRange(1000, 1000);
            chain->SetOutputTarget(window);
            pass = chain->CreateBenchPass();
            pass->SetAsOutputPass(true);
            chain->PreparePasses(true);
        }
        std::unique_ptr<test::CGeneratedScene>& generated = scenes[nodes];
        if (!generated) {
            generated = std::make_unique<test::CGeneratedScene>(test::MakeGridScene({.nodeCount = nodes}));
            CRefPtr<CScene> scene = new CScene;
            scene->GetRootNode()->AddChild(generated->root.get());
            sceneOf[nodes] = scene;
        }
        pass->SetScene(sceneOf[nodes].get());
        test::AimAtQuarter(*camera, *generated);
        pass->SetCamera(camera.get());
        return pass;
    }

    test::CTestBackend backend;
    std::map<std::size_t, std::unique_ptr<test::CGeneratedScene>> scenes;
    std::map<std::size_t, CRefPtr<CScene>> sceneOf;
    CRefPtr<CCamera> camera = new CCamera;
    std::unique_ptr<CGraphicsDevice> device;
    std::unique_ptr<CBenchChain> chain;
    CBenchScenePass* pass = nullptr;
};

CFrameBench& Bench()
{
    static CFrameBench bench;
    return bench;
}

void BM_FramePreparation(benchmark::State& state)
{
    CBenchScenePass* pass = Bench().Pass(std::size_t(state.range(0)));
    for (int frame = 0; frame < c_warmUpFrames; ++frame)
        pass->Prepare();
    CAllocationCounter allocations;
    allocations.Start();
    for (auto _ : state) {
        pass->Prepare();
        benchmark::DoNotOptimize(pass->GetRenderPool()->GetRenderableCount());
    }
    allocations.Report(state);
    state.counters["queued"] = double(pass->GetRenderPool()->GetRenderableCount());
}
BENCHMARK(BM_FramePreparation)->ArgName("nodes")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_WholeFrame(benchmark::State& state)
{
    CFrameBench& bench = Bench();
    CBenchScenePass* pass = bench.Pass(std::size_t(state.range(0)));
    const auto frame = [&] {
        bench.device->StartStats();
        pass->Draw(true);
        pass->OnFrameEnd(true);
    };
    for (int warmUp = 0; warmUp < c_warmUpFrames; ++warmUp) {
        frame();
        bench.backend.Log().Clear();
    }
    CAllocationCounter allocations;
    allocations.Start();
    for (auto _ : state) {
        frame();
        // The recording device logs every draw: emptied outside the timing.
        state.PauseTiming();
        bench.backend.Log().Clear();
        state.ResumeTiming();
    }
    allocations.Report(state);
    state.counters["queued"] = double(pass->GetRenderPool()->GetRenderableCount());
    state.counters["draws"] = double(bench.device->GetStats().draws);
}
BENCHMARK(BM_WholeFrame)->ArgName("nodes")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// What the hold of a frame on the scene graph costs, once a frame: a chain without passes
// draws a frame that takes the scene lock, opens the window that keeps what is let go of,
// closes it and lets the lock go, and does nothing else.
void BM_FrameHold(benchmark::State& state)
{
    CFrameBench& bench = Bench();
    CBenchDevice device(nullptr, bench.backend.Log());
    CRenderPassChain chain(&device);
    for (auto _ : state)
        chain.DrawPasses(true);
}
BENCHMARK(BM_FrameHold)->Unit(benchmark::kNanosecond);

} // namespace
} // namespace kbe
