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

#include "Shared/HeapCounter.h"
#include "Support/GL/GLTestBackend.h"
#include "Support/TestBackend.h"

#include <BrannickDemo/DemoScene.h>

#include <Brannick/GCamera.h>
#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GHardwareBufferManager.h>
#include <Brannick/GLargeCoordsGlobalManager.h>
#include <Brannick/GRenderCmbGlobalManage.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GScene.h>

#include <Orvell/CRefPtr.h>
#include <Orvell/CSingleton.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>
#include <utility>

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

/// Hears the chain say that a frame is finished.
class CFrameFinished : public IObserver
{
public:
    void Update(unsigned int event, void*) override
    {
        m_finished = m_finished || event == CRenderPassChain::RPCE_FRAME_FINISHED;
    }
    bool Take() { return std::exchange(m_finished, false); }

private:
    bool m_finished = false;
};

/// The OpenGL backend with the host's pass chain and the box grid, seen whole from above.
class CGridFrame
{
public:
    CGridFrame(std::size_t boxes, view::CDemoScene::EnBoxes kind)
    {
        CHardwareBufferManager::GetInstance().SetIsVBOEnabled(true);
        m_chain.SetOutputTarget(m_chain.CreateRenderWindow(L"window"));
        m_chain.SetDefaultScene(m_scene.get());
        m_chain.SetMinFramePerSecond(0);
        m_pass = m_chain.CreateRenderScenePass(L"kbe_main_pass", CRenderPass::RPG_FIRST);
        m_pass->SetAsOutputPass(true);
        m_grid.emplace(*m_scene, boxes, true, CVec3<double>(), kind);
        const CBox3<float>& bounds = m_grid->Bounds();
        const CVec3<double> centre(bounds.GetCenter());
        const double side = std::max(bounds.GetSize().x, bounds.GetSize().y);
        view::CDemoScene::PlaceCamera(*m_camera, centre + CVec3<double>(0, 0, 1.8 * side), centre);
        m_pass->SetCamera(m_camera.get());
        m_chain.Attach(&m_finished);
    }
    ~CGridFrame() { m_chain.Detach(&m_finished); }

    /// Draws one frame as the host does; answers its statistics.
    GraphicsStats Draw()
    {
        CGraphicsDevice& device = m_window.Device();
        device.StartStats();
        device.BeginCurrentFrame();
        m_chain.PreparePasses(true);
        m_chain.DrawPasses(true);
        while (!m_finished.Take())
            m_chain.DrawPasses(false);
        const GraphicsStats stats = device.GetStats();
        device.Present(true);
        m_pass->OnFrameEnd(true);
        return stats;
    }

private:
    test::CGLTestDevice m_window{0, 256, 256};
    CRenderPassChain m_chain{&m_window.Device()};
    CRefPtr<CScene> m_scene = new CScene;
    CRefPtr<CCamera> m_camera = new CCamera;
    CRenderScenePass* m_pass = nullptr;
    std::optional<view::CDemoScene> m_grid;
    CFrameFinished m_finished;
};

void BM_GridFrame(benchmark::State& state)
{
    const test::CGLTestBackend backend;
    CGridFrame frame(std::size_t(state.range(1)), Kind(state));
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
