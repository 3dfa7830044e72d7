// Markers over the OpenGL backend (headless Mesa): one marker set of many survey points drawn
// in a whole frame (preparation, culling, the per-frame screen quads, drawing, present), and
// for comparison the same points as single marker objects.
//
// Reports "draws/frame" (the device's draw calls) and "points".
//
// Argument: number of points.

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestScenePass.h"
#include "Support/TestBackend.h"
#include "Support/TestCameras.h"

#include <Brannick/GCamera.h>
#include <Brannick/GMarker.h>
#include <Brannick/GMarkerObject.h>
#include <Brannick/GMarkerSet.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GScene.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace kbe {
namespace {

constexpr int c_warmUpFrames = 2;

/// A square field of points on the plane y = 0 that fills the camera's view.
std::vector<CVec3<float>> SurveyPoints(int count)
{
    const int side = std::max(1, int(std::ceil(std::sqrt(double(count)))));
    std::vector<CVec3<float>> points;
    points.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i)
        points.push_back(
            {-2.5f + 5.0f * float(i % side) / float(side), 0.0f, -2.5f + 5.0f * float(i / side) / float(side)});
    return points;
}

class CMarkerField
{
public:
    CMarkerField()
    {
        m_pass = test::AddOutputScenePass(m_chain);
        m_pass->SetCamera(test::MakeCamera(CCamera::CT_PERSPECTIVE, {0, -5, 0}, {0, 1, 0}, {0, 0, 1}, 1, 1, 100,
                                           std::numbers::pi / 3, 1)
                              .get());
    }
    ~CMarkerField() { CMarker::ReleaseRegistry(); }

    CScene& Scene() { return *m_chain.GetDefaultScene(); }
    std::uint64_t Frame() { return test::DrawHostFrame(m_window, m_chain, *m_pass, 1000); }

private:
    test::CGLTestBackend m_backend;
    test::CGLTestDevice m_window{0, 512, 512};
    CRenderPassChain m_chain{&m_window.Device()};
    CRenderScenePass* m_pass = nullptr;
};

void Run(benchmark::State& state, CMarkerField& field)
{
    for (int i = 0; i < c_warmUpFrames; ++i)
        field.Frame();
    std::uint64_t draws = 0;
    for (auto _ : state)
        draws += field.Frame();
    state.counters["draws/frame"] = double(draws) / double(state.iterations());
    state.counters["points"] = double(state.range(0));
}

void BM_MarkerSetFrame(benchmark::State& state)
{
    CMarkerField field;
    const CRefPtr<CMarkerSet> set =
        new CMarkerSet(SurveyPoints(int(state.range(0))), CMarker::MT_DISC_16_16, CColor(230, 60, 20), false);
    field.Scene().AttachObject(set.get());
    Run(state, field);
}
BENCHMARK(BM_MarkerSetFrame)->Arg(1000)->Arg(100000)->ArgName("points")->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_MarkerObjectsFrame(benchmark::State& state)
{
    CMarkerField field;
    std::vector<CRefPtr<CMarkerObject>> markers;
    for (const CVec3<float>& point : SurveyPoints(int(state.range(0)))) {
        markers.push_back(new CMarkerObject(point, CMarker::MT_DISC_16_16, CColor(230, 60, 20), false));
        field.Scene().AttachObject(markers.back().get());
    }
    Run(state, field);
}
BENCHMARK(BM_MarkerObjectsFrame)->Arg(1000)->ArgName("points")->Unit(benchmark::kMillisecond)->Iterations(10);

/// The engine's own work per frame without the GPU: the screen quads of every point written
/// into the vertex storage, and one draw handed to the recording backend.
void BM_MarkerSetScreenQuads(benchmark::State& state)
{
    test::CTestBackend backend;
    test::CTestGraphicsDevice device(nullptr, backend.Log());
    device.SetViewport(0, 0, 512, 512);
    device.SetViewMatrix(CMatrix4<float>());
    device.SetProjectionMatrix(CMatrix4<float>(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, -1, 0, 0, -2, 0));
    std::vector<CVec3<float>> points = SurveyPoints(int(state.range(0)));
    for (CVec3<float>& point : points)
        point = {point.x, point.z, -5.0f};
    const CRefPtr<CMarkerSet> set = new CMarkerSet(points, CMarker::MT_DISC_16_16, CColor(230, 60, 20), false);
    for (auto _ : state) {
        set->GetMarkerSetRenderable()->Render(&device);
        backend.Log().Clear();
    }
    state.counters["points"] = double(state.range(0));
    CMarker::ReleaseRegistry();
}
BENCHMARK(BM_MarkerSetScreenQuads)->Arg(100000)->ArgName("points")->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kbe
