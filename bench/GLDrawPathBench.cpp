// The plain draw path over the OpenGL backend, headless on Mesa: the BrannickView host's box
// grid (one shared cube, a reference renderable per box, 16 shared state sets), all of it in
// view with the frame budget off, drawn by the main scene pass into a 256 × 256 window.
//
// BM_SteadyFrame: one steady frame (prepare, draw, present waiting for the driver), after a
// few frames have warmed the storage kept from frame to frame. "us/draw" is the frame's time
// over its draws, "cpu us/draw" the drawing thread's processor time over its draws (the
// engine and the driver's work on that thread, without the driver's rasteriser threads and
// less disturbed by other programs on the machine); "GL calls/draw" the GL and EGL calls of
// the frame, counted by the layer of Shared/GLCallCounter.h, over its draws; "allocs/frame"
// the heap allocations of the frame counted by the operator new of Shared/HeapCounter.h (the
// driver's malloc is not counted). Arguments: number of boxes; whether the cube lies in GPU
// buffers (1) or main memory (0).
//
// BM_DriverFloor: what the driver alone takes for the same draw, the floor under "cpu
// us/draw": a lit cube of GPU buffers drawn once through the device, then again and again by
// the two GL calls a steady draw is left with (the modelview matrix and the indexed draw),
// with nothing of the engine between them. Argument: whether the matrix moves at every draw
// (1, as in a scene) or the draw alone repeats (0).
//
// BM_BuildScene: building the scene (the cube, the nodes with their transforms, filing them
// in the octree, which reads their boxes). Arguments as for BM_SteadyFrame.

#include "Shared/GLCallCounter.h"
#include "Shared/GridFrame.h"
#include "Shared/HeapCounter.h"
#include "Support/GL/GLTestBackend.h"

#include <BrannickDemo/DemoScene.h>

#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GHardwareBufferManager.h>
#include <Brannick/GLight.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GVertexIndexData.h>
#include <Brannick/GScene.h>

#include <Orvell/CRefPtr.h>

#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <chrono>
#include <ctime>

namespace kbe {
namespace {

constexpr int c_warmUpFrames = 3;

/// The processor time of the calling thread so far.
double ThreadMicroseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

void BM_SteadyFrame(benchmark::State& state)
{
    const test::CGLTestBackend backend;
    bench::CGridFrame frame(std::size_t(state.range(0)), state.range(1) != 0);
    for (int i = 0; i < c_warmUpFrames; ++i)
        frame.Draw();
    std::uint64_t draws = 0;
    const std::uint64_t callsBefore = bench::GLCalls(), allocationsBefore = bench::EngineHeap().allocations;
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ThreadMicroseconds();
    for (auto _ : state)
        draws += frame.Draw().draws;
    const double cpu = ThreadMicroseconds() - cpuStart;
    const auto end = std::chrono::steady_clock::now();
    // Read before the counters are filled, which allocate.
    const std::uint64_t calls = bench::GLCalls() - callsBefore;
    const std::uint64_t allocations = bench::EngineHeap().allocations - allocationsBefore;
    const double frames = double(state.iterations()), perDraw = double(std::max<std::uint64_t>(draws, 1));
    state.counters["draws/frame"] = double(draws) / frames;
    state.counters["us/draw"] = std::chrono::duration<double, std::micro>(end - start).count() / perDraw;
    state.counters["cpu us/draw"] = cpu / perDraw;
    if (bench::GLCallsCounted())
        state.counters["GL calls/draw"] = double(calls) / perDraw;
    state.counters["allocs/frame"] = double(allocations) / frames;
}
BENCHMARK(BM_SteadyFrame)
    ->ArgNames({"boxes", "gpu"})
    ->ArgsProduct({{10000, 100000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

void BM_DriverFloor(benchmark::State& state)
{
    constexpr int c_drawsPerFrame = 10000;
    const test::CGLTestBackend backend;
    test::CGLTestDevice window(0, 256, 256);
    CGraphicsDevice& device = window.Device();
    CHardwareBufferManager::GetInstance().SetIsVBOEnabled(true);
    const CRefPtr<CPrimitiveRenderable> cube = view::CDemoScene::MakeCube(true);
    const CRefPtr<CStateSet> states = new CStateSet;
    states->SetLightingEnabled(true);
    states->SetDepthTestEnabled(true);
    CLight sun(nullptr, L"sun");
    sun.SetType(CLight::LT_DIRECTIONAL);
    sun.SetDirection(CVec3<float>(0.5f, 0.8f, -1.0f));
    CRenderOperation operation;
    cube->GetRenderOperation(operation);
    const CIndexBufferData& indices = *operation.indexData;
    device.SetLight(0, &sun);
    device.ApplyStateSet(states.get(), nullptr);
    device.DrawRenderOperation(operation);
    CMatrix4<float> modelView;
    const bool moved = state.range(0) != 0;
    const double cpuStart = ThreadMicroseconds();
    for (auto _ : state) {
        for (int i = 0; i < c_drawsPerFrame; ++i) {
            modelView.m[12] = float(i % 100) * 0.01f;
            if (moved)
                glLoadMatrixf(modelView.m);
            glDrawRangeElementsBaseVertex(GL_TRIANGLES, 0, 23, GLsizei(indices.GetIndexCount()), GL_UNSIGNED_INT,
                                          nullptr, 0);
        }
        glFinish();
    }
    const double draws = double(state.iterations()) * c_drawsPerFrame;
    state.counters["cpu us/draw"] = (ThreadMicroseconds() - cpuStart) / draws;
    device.ApplyStateSet(nullptr, nullptr);
    device.SetLight(0, nullptr);
}
BENCHMARK(BM_DriverFloor)->ArgName("moved")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_BuildScene(benchmark::State& state)
{
    const test::CGLTestBackend backend;
    const test::CGLTestDevice window(0, 64, 64);
    const auto boxes = std::size_t(state.range(0));
    const bool gpuBuffers = state.range(1) != 0;
    CHardwareBufferManager::GetInstance().SetIsVBOEnabled(gpuBuffers);
    for (auto _ : state) {
        CRefPtr<CScene> scene = new CScene;
        const view::CDemoScene grid(*scene, boxes, gpuBuffers);
        state.PauseTiming();
        scene.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BuildScene)
    ->ArgNames({"boxes", "gpu"})
    ->ArgsProduct({{10000, 100000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kbe
