// GPU particles over the OpenGL backend (headless Mesa): the frame cost of one emitter whose
// whole pool is alive, split into the CPU step (births, deaths and the state texture's new
// image), the simulation (the step's upload, the compute pass and the copies, the sprites
// hidden) and the whole frame with the sprites drawn; the difference of the last two is the
// drawing.
//
// Reports "elements" (the particles alive) and "ms per 100k" (the wall time per iteration
// scaled to 100 000 particles).
//
// Argument: the pool's side (the pool is side × side particles).

#include "Shared/SimulationFrame.h"

#include <Brannick/GBrannickHelper.h>
#include <Brannick/GParticleEmitter.h>
#include <Brannick/GParticleManager.h>

#include <benchmark/benchmark.h>

namespace kbe {
namespace {

constexpr float c_frameMs = 16.0f;

/// An emitter of side × side particles in the camera's view, every particle alive after the
/// warm-up.
class CParticleField
{
public:
    explicit CParticleField(int side)
    {
        CParticleManager::DestroyInstance();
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
        m_emitter = static_cast<CParticleEmitter*>(
            CParticleManager::GetInstance()->CreateParticleEmitter(L"bench", &m_frame.Chain(), property));
        m_frame.Node().AddRenderable(m_emitter);
        for (int i = 0; i < 12; ++i)
            Frame();
    }
    ~CParticleField() { CParticleManager::DestroyInstance(); }

    void Update() { CParticleManager::GetInstance()->Update(c_frameMs); }
    void Frame()
    {
        Update();
        m_frame.Draw();
    }
    void ShowSprites(bool show) { m_frame.Node().SetVisible(show); }
    double LiveCount() const { return double(m_emitter->GetLiveCount()); }

private:
    bench::CSimulationFrame m_frame;
    CParticleEmitter* m_emitter = nullptr;
};

void BM_ParticleCpuStep(benchmark::State& state)
{
    CParticleField field(int(state.range(0)));
    bench::RunScaled(state, field.LiveCount(), [&field] { field.Update(); });
}
// Cheap enough for as many iterations as the library picks.
BENCHMARK(BM_ParticleCpuStep)->Arg(64)->Arg(317)->ArgName("side")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParticleSimulationFrame(benchmark::State& state)
{
    CParticleField field(int(state.range(0)));
    field.ShowSprites(false);
    bench::RunScaled(state, field.LiveCount(), [&field] { field.Frame(); });
}
BENCHMARK(BM_ParticleSimulationFrame)->Apply(bench::SimulationPools);

void BM_ParticleFrame(benchmark::State& state)
{
    CParticleField field(int(state.range(0)));
    bench::RunScaled(state, field.LiveCount(), [&field] { field.Frame(); });
}
BENCHMARK(BM_ParticleFrame)->Apply(bench::SimulationPools);

} // namespace
} // namespace kbe
