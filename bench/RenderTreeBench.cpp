// A frame's draw submission through the render queue against the render tree: 100,000
// renderables over 50 state sets of 10 programs (and five depth functions), filed, sorted and
// drawn by the pool's renderer on the recording backend. Reported per frame: the render
// states the device cache sent on to the backend ("state changes") and the renderables
// submitted per second. The renderables draw nothing, so the time is the pool's and the
// state changes'; the recording backend formats a log line per state change, as a real
// backend pays a driver call.
//
// Argument: number of renderables.

#include "Support/TestBackend.h"
#include "Support/TestRenderables.h"
#include "Support/TestShaders.h"

#include <Brannick/GCamera.h>
#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GRenderPoolRenderer.h>
#include <Brannick/GRenderQueue.h>
#include <Brannick/GRenderTree.h>
#include <Brannick/GRenderTreeRender.h>
#include <Brannick/GStateSet.h>

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace kbe {
namespace {

constexpr int c_stateSets = 50;
constexpr int c_programs = 10;

/// Counts its draws and draws nothing.
class CCountingRenderable : public test::CTestRenderable
{
public:
    void Render(CGraphicsDevice*, CShaderUniformAutoLinker*) override { ++s_draws; }
    static inline std::size_t s_draws = 0;
};

/// The scene: the programs, the state sets and the renderables, each renderable with a set
/// chosen so that consecutive renderables rarely share one.
struct CBenchScene
{
    explicit CBenchScene(std::size_t count)
    {
        const std::array<EnFragTestFunc, 5> depthFunctions{FTF_LESS, FTF_LESS_EQUAL, FTF_GREATER, FTF_EQUAL,
                                                           FTF_GREATER_EQUAL};
        for (int i = 0; i < c_programs; ++i) {
            const std::wstring name = L"program" + std::to_wstring(i);
            CRefPtr<test::CTestShader> vertex = new test::CTestShader(name + L"_vs", CShader::ST_VERTEX, log);
            CRefPtr<test::CTestShader> fragment = new test::CTestShader(name + L"_fs", CShader::ST_FRAGMENT, log);
            vertex->LoadShaderFromStr("void main() {}");
            fragment->LoadShaderFromStr("void main() {}");
            CRefPtr<test::CTestShaderProgram> program = new test::CTestShaderProgram(name, log);
            program->SetVertexShader(vertex.get());
            program->SetFragmentShader(fragment.get());
            programs.emplace_back(program.get());
        }
        for (int i = 0; i < c_stateSets; ++i) {
            CRefPtr<CStateSet> set = new CStateSet;
            // Made in no particular order of their states, as a model's materials are.
            set->SetShaderProgram(programs[std::size_t(i * 7 % c_programs)].get());
            set->SetDepthTestFunction(depthFunctions[std::size_t(i / c_programs + i) % depthFunctions.size()]);
            set->SetDiffuse(std::uint8_t(i * 5), 128, 128, 255);
            sets.push_back(set);
        }
        for (std::size_t i = 0; i < count; ++i) {
            renderables.emplace_back(new CCountingRenderable);
            entries.push_back({sets[(i * 7919) % c_stateSets].get(), renderables.back().get()});
        }
    }

    std::shared_ptr<test::CCallLog> log = std::make_shared<test::CCallLog>();
    std::vector<CRefPtr<CShaderProgram>> programs;
    std::vector<CRefPtr<CStateSet>> sets;
    std::vector<CRefPtr<CCountingRenderable>> renderables;
    std::vector<QueuedRenderable> entries;
};

/// One frame per iteration: clear, file, sort and draw through the renderer. The pool and
/// renderer are made after the backend and the scene, and go before them.
template <class TPool, class TRenderer>
void DrawFrames(benchmark::State& state)
{
    test::CTestBackend backend;
    const std::unique_ptr<CGraphicsDevice> device(CGraphicsDevice::CreateGraphicsDevice(nullptr));
    CBenchScene scene(std::size_t(state.range(0)));
    const CRefPtr<CCamera> camera = new CCamera;
    const CRefPtr<TPool> poolHeld = new TPool;
    const CRefPtr<TRenderer> rendererHeld = new TRenderer;
    TPool& pool = *poolHeld;
    TRenderer& renderer = *rendererHeld;
    renderer.SetGraphicsDevice(device.get());
    std::uint64_t changes = 0;
    for (auto _ : state) {
        device->StartStats();
        device->SetLastStateSet(nullptr);
        CCountingRenderable::s_draws = 0;
        pool.Clear();
        for (QueuedRenderable& entry : scene.entries)
            pool.AddRenderable(RENDER_QUEUE_OPAQUE, entry);
        pool.Sort(camera.get());
        renderer.Clear(&pool);
        renderer.Render(&pool);
        changes = device->GetStats().stateChanges;
        if (CCountingRenderable::s_draws != scene.entries.size())
            state.SkipWithError("not every renderable was drawn once");
        state.PauseTiming();
        backend.Log().Clear();
        state.ResumeTiming();
    }
    state.counters["state changes"] = double(changes);
    state.counters["renderables/s"] =
        benchmark::Counter(double(scene.entries.size()), benchmark::Counter::kIsIterationInvariantRate);
}

/// The scene pass's queue, of the capacity it reserves.
class CBenchQueue : public CRenderQueue
{
public:
    CBenchQueue() : CRenderQueue(500000) { }
};

void BM_QueueFrame(benchmark::State& state)
{
    DrawFrames<CBenchQueue, CRenderQueueRenderer>(state);
}
BENCHMARK(BM_QueueFrame)->ArgName("renderables")->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_TreeFrame(benchmark::State& state)
{
    DrawFrames<CRenderTreePool, CRenderTreeRender>(state);
}
BENCHMARK(BM_TreeFrame)->ArgName("renderables")->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kbe
