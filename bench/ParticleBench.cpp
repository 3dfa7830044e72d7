// GPU particles over the OpenGL backend (headless Mesa): the frame cost of one emitter whose
// whole pool is alive, split into the CPU step (births, deaths and the state texture's new
// image), the simulation (the step's upload, the compute pass and the copies, the sprites
// hidden) and the whole frame with the sprites drawn; the difference of the last two is the
// drawing.
//
// Reports "particles" and "ms per 100k" (the wall time per iteration scaled to 100 000
// particles).
//
// Argument: the pool's side (the pool is side × side particles).

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestScenePass.h"

#include <Brannick/GBrannickHelper.h>
#include <Brannick/GCamera.h>
#include <Brannick/GParticleEmitter.h>
#include <Brannick/GParticleManager.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GScene.h>
#include <Brannick/GVisualNode.h>

#include <benchmark/benchmark.h>

#include <chrono>

namespace kbe {
namespace {

constexpr float c_frameMs = 16.0f;

/// An emitter of side × side particles in the front camera's view, every particle alive
/// after the warm-up, drawn by a scene pass between its simulation and its copies.
class CParticleField
{
public:
    explicit CParticleField(int side)
    {
        CParticleManager::DestroyInstance();
        m_chain.SetOutputTarget(m_chain.CreateRenderWindow(L"window"));
        m_pass = m_chain.CreateRenderScenePass(L"scene", CRenderPass::RPG_SECOND);
        m_pass->SetAsOutputPass(true);
        m_pass->SetCamera(test::FrontCamera().get());
        ParticleEmitterProperty property;
        property.width = property.height = side;
        property.texturePath = CBrannickHelper::GetResourcesPath() + L"MaterialLibrary/textures/particle_sprite.png";
        property.lifeMin = 60000;
        property.lifeMax = 120000;
        property.emitRate = 0xFFFFFFFF;
        property.posRange = CVec3<float>(2, 0, 2);
        property.speedRange = CVec3<float>(0.1f, 0.1f, 0.1f);
        property.accelerate = CVec3<float>(0, 0, -0.01f);
        property.sizeStartMin = property.sizeStartMax = CVec2<float>(0.02f, 0.02f);
        property.sizeEndMin = property.sizeEndMax = CVec2<float>(0.04f, 0.04f);
        property.colorStartMin = property.colorStartMax = CVec4<float>(1, 0.5f, 0, 1);
        property.colorEndMax = CVec4<float>(1, 0, 0, 0);
        m_emitter = CParticleManager::GetInstance()->CreateParticleEmitter(L"bench", &m_chain, property);
        m_node->AddRenderable(m_emitter);
        m_chain.GetDefaultScene()->AttachObject(m_node.get());
        for (int i = 0; i < 12; ++i)
            Frame();
    }
    ~CParticleField()
    {
        m_node = nullptr;
        CParticleManager::DestroyInstance();
    }

    void Update() { CParticleManager::GetInstance()->Update(c_frameMs); }
    void Frame()
    {
        Update();
        test::DrawHostFrame(m_window, m_chain, *m_pass);
    }
    void ShowSprites(bool show) { m_node->SetVisible(show); }
    std::uint32_t LiveCount() const { return static_cast<const CParticleEmitter*>(m_emitter)->GetLiveCount(); }

private:
    test::CGLTestBackend m_backend;
    test::CGLTestDevice m_window{0, 512, 512};
    CRenderPassChain m_chain{&m_window.Device()};
    CRenderScenePass* m_pass = nullptr;
    CRefPtr<CVisualNode> m_node = new CVisualNode;
    CPrimitiveRenderable* m_emitter = nullptr;
};

/// Runs the step for every iteration and reports its wall time scaled to 100 000 particles.
template <class Step>
void Run(benchmark::State& state, const CParticleField& field, Step step)
{
    double milliseconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        step();
        milliseconds += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    const double particles = double(field.LiveCount());
    state.counters["particles"] = particles;
    state.counters["ms per 100k"] = milliseconds / double(state.iterations()) * 1e5 / particles;
}

void BM_ParticleCpuStep(benchmark::State& state)
{
    CParticleField field(int(state.range(0)));
    Run(state, field, [&field] { field.Update(); });
}
BENCHMARK(BM_ParticleCpuStep)->Arg(64)->Arg(317)->ArgName("side")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParticleSimulationFrame(benchmark::State& state)
{
    CParticleField field(int(state.range(0)));
    field.ShowSprites(false);
    Run(state, field, [&field] { field.Frame(); });
}
BENCHMARK(BM_ParticleSimulationFrame)
    ->Arg(64)
    ->Arg(317)
    ->ArgName("side")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(20);

void BM_ParticleFrame(benchmark::State& state)
{
    CParticleField field(int(state.range(0)));
    Run(state, field, [&field] { field.Frame(); });
}
BENCHMARK(BM_ParticleFrame)
    ->Arg(64)
    ->Arg(317)
    ->ArgName("side")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(20);

} // namespace
} // namespace kbe
