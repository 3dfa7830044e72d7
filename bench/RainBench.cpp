// GPU rain over the OpenGL backend (headless Mesa): the frame cost of a rain of side × side
// drops falling through the camera's view, once with the streaks hidden (the compute pass and
// the copy alone) and once drawn; the difference is the drawing. The CPU does nothing per
// frame for the rain.
//
// Reports "elements" (the drops) and "ms per 100k" (the wall time per frame scaled to 100 000
// drops).
//
// Argument: the pool's side.

#include "Shared/SimulationFrame.h"

#include <Brannick/GRainRenderable.h>

#include <benchmark/benchmark.h>

namespace kbe {
namespace {

class CRainField
{
public:
    explicit CRainField(int side)
    {
        RainProperty property;
        property.width = property.height = side;
        property.range = CVec3<float>(5, 2, 5);
        property.speedMin = CVec3<float>(0, 0, -0.02f);
        property.speedMax = CVec3<float>(0.005f, 0, -0.04f);
        property.disappearValue = -2.5f;
        property.rainSpriteWidth = 0.005f;
        property.rainSpriteHeight = 0.08f;
        property.ambientLightColor = CVec3<float>(0.8f, 0.85f, 0.9f);
        property.alphaDivide = 1.5f;
        m_rain = new CRainRenderable(&m_frame.Chain(), property);
        m_frame.Node().AddRenderable(m_rain.get());
        for (int i = 0; i < 3; ++i)
            m_frame.Draw();
    }

    void Frame() { m_frame.Draw(); }
    void ShowStreaks(bool show) { m_frame.Node().SetVisible(show); }
    double Drops() const { return double(m_rain->GetVertexCount() / 4); }

private:
    bench::CSimulationFrame m_frame;
    CRefPtr<CRainRenderable> m_rain;
};

void BM_RainSimulationFrame(benchmark::State& state)
{
    CRainField field(int(state.range(0)));
    field.ShowStreaks(false);
    bench::RunScaled(state, field.Drops(), [&field] { field.Frame(); });
}
BENCHMARK(BM_RainSimulationFrame)->Apply(bench::SimulationPools);

void BM_RainFrame(benchmark::State& state)
{
    CRainField field(int(state.range(0)));
    bench::RunScaled(state, field.Drops(), [&field] { field.Frame(); });
}
BENCHMARK(BM_RainFrame)->Apply(bench::SimulationPools);

} // namespace
} // namespace kbe
