// What a renderable's state set costs to find in the G-buffer pass, where the G-buffer
// handler answers at every draw (its answer depends on the renderable, so the effect keeps
// no technique for the pass's scheme), against the default scheme, where the effect answers
// its cached technique. 10,000 renderables share 100 material effects; every tenth is a line
// list. Reported per lookup pass over all renderables; the recording backend stands in for
// the GPU, so only the engine's lookups are timed. The default scheme is also timed once the
// effects hold the G-buffer techniques, as the main pass of a chain with a G-buffer finds them.
//
// Argument: number of renderables.

#include "Support/TestBackend.h"

#include <Brannick/GBufferManager.h>
#include <Brannick/GEffect.h>
#include <Brannick/GEffectManager.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderOperation.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTechnique.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace kbe {
namespace {

constexpr int c_effects = 100;

struct CBenchScene
{
    explicit CBenchScene(std::size_t count)
    {
        device.reset(CGraphicsDevice::CreateGraphicsDevice(nullptr));
        chain = std::make_unique<CRenderPassChain>(device.get());
        manager = chain->GetGBufferManager();
        CEffectManager* effects = CEffectManager::GetInstance();
        for (int i = 0; i < c_effects; ++i) {
            names.push_back(L"gbuffer_bench_material" + std::to_wstring(i));
            CEffect* effect = effects->GetOrCreate(names.back());
            CTechnique* technique = effect->CreateTechnique();
            technique->CreateStateSet()->SetDiffuse(CColor(std::uint8_t(i), 100, 200));
        }
        for (std::size_t i = 0; i < count; ++i) {
            CRefPtr<CPrimitiveRenderable> renderable = new CPrimitiveRenderable;
            renderable->SetPrimitiveType(i % 10 == 0 ? OT_LINE_LIST : OT_TRIANGLE_LIST);
            renderable->SetEffect(effects->GetOrCreate(names[i % c_effects]));
            renderables.push_back(renderable);
        }
    }
    ~CBenchScene()
    {
        renderables.clear();
        chain.reset();
        for (const std::wstring& name : names)
            CEffectManager::GetInstance()->Remove(name);
        CEffectManager::GetInstance()->SetActiveScheme(CEffectManager::DEFAULT_SCHEME_NAME);
    }

    test::CTestBackend backend;
    std::unique_ptr<CGraphicsDevice> device;
    std::unique_ptr<CRenderPassChain> chain;
    CBufferManager* manager = nullptr;
    std::vector<std::wstring> names;
    std::vector<CRefPtr<CPrimitiveRenderable>> renderables;
};

/// With primed, the G-buffer scheme is looked up once first, so the effects hold the handler's
/// techniques beside their own (which every effect touch then touches too).
void Lookups(benchmark::State& state, bool gBufferScheme, bool primed = false)
{
    CBenchScene scene(std::size_t(state.range(0)));
    if (primed) {
        CEffectManager::GetInstance()->SetActiveScheme(scene.manager->GetSchemeName());
        for (const CRefPtr<CPrimitiveRenderable>& renderable : scene.renderables)
            benchmark::DoNotOptimize(renderable->GetRenderingStateSet(0));
    }
    CEffectManager::GetInstance()->SetActiveScheme(gBufferScheme ? scene.manager->GetSchemeName()
                                                                 : CEffectManager::DEFAULT_SCHEME_NAME);
    std::size_t blocking = 0;
    for (auto _ : state)
        for (const CRefPtr<CPrimitiveRenderable>& renderable : scene.renderables) {
            CStateSet* states = renderable->GetRenderingStateSet(0);
            blocking += states == scene.manager->GetHandler()->GetBlockingStateSet();
            benchmark::DoNotOptimize(states);
        }
    state.counters["lookups/s"] =
        benchmark::Counter(double(state.iterations()) * double(scene.renderables.size()), benchmark::Counter::kIsRate);
    state.counters["blocking share"] =
        double(blocking) / (double(state.iterations()) * double(scene.renderables.size()));
}

void BM_GBufferSchemeLookups(benchmark::State& state)
{
    Lookups(state, true);
}

void BM_DefaultSchemeLookups(benchmark::State& state)
{
    Lookups(state, false);
}

void BM_DefaultSchemeLookupsBesideGBuffer(benchmark::State& state)
{
    Lookups(state, false, true);
}

BENCHMARK(BM_GBufferSchemeLookups)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DefaultSchemeLookups)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DefaultSchemeLookupsBesideGBuffer)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace kbe
