// World-anchored 2D content on the recording backend with the default font: the screen-size
// transform of one figure (screen-aligned and oriented), placing and culling 10,000 labels
// for a view as the cull walk does, laying a 16-character label out, and a ray hit test.

#include "Support/TestBackend.h"
#include "Support/TestCameras.h"
#include "Support/TestDraws.h"

#include <Brannick/GCamera.h>
#include <Brannick/GCameraHelper.h>
#include <Brannick/GFontEngine.h>
#include <Brannick/GFrustum.h>
#include <Brannick/GSceneQuery.h>
#include <Brannick/GTextGeometryManager.h>
#include <Brannick/GTextStateSetManager.h>
#include <Brannick/GVectorText2D.h>

#include <benchmark/benchmark.h>

#include <numbers>
#include <vector>

namespace kbe {
namespace {

/// A recording device showing the camera's view in 1280 × 800.
struct CView
{
    // The device gets the matrices of the same camera the frustum is taken from, so placing and
    // culling work on one view. The viewport has the camera's aspect ratio, 1280 / 800.
    CView()
    {
        device.SetViewport(0, 0, 1280, 800);
        device.SetViewMatrix(camera->GetViewMatrix());
        device.SetProjectionMatrix(camera->GetProjectionMatrix());
        CCameraHelper::GetFullFrustum(camera.get(), frustum);
    }
    // The body runs before the members are destroyed, so the process-wide text caches and fonts
    // let go of their contents while the backend still exists.
    ~CView()
    {
        CTextStateSetManager::GetInstance().RemoveAll();
        CTextGeometryManager::GetInstance().RemoveAll();
        GFontEngine::GetInstance()->DeleteAllFontsExceptDefault();
    }

    // Must stay the first member: the device is built from its log, and it is destroyed last.
    test::CTestBackend backend;
    test::CDrawRecordingDevice device{backend.Log()};
    // From (0, -100, 20) the direction (0, 1, -0.2) falls by 20 over 100, so the middle of the
    // view passes through the origin.
    CRefPtr<CCamera> camera = test::MakeCamera(CCamera::CT_PERSPECTIVE, {0, -100, 20}, {0, 1, -0.2}, {0, 0, 1},
                                               1280.0 / 800.0, 1, 1000, std::numbers::pi / 3, 1);
    CFrustum frustum;
};

// A zero right vector makes the label screen-aligned; any other orients it.
CRefPtr<CVectorText2D> Label(const CVec3<float>& anchor, const CVec3<float>& right)
{
    return new CVectorText2D(anchor, right, L"A-12", nullptr, 12, CColor::Black, CVectorText2D::AS_CENTER, {}, 0,
                             {1, 1});
}

void VectorScreenTransform(benchmark::State& state)
{
    CView view;
    const bool oriented = state.range(0) != 0;
    const CRefPtr<CVectorText2D> label = Label({3, 4, 5}, oriented ? CVec3<float>(1, 1, 0) : CVec3<float>());
    for (auto _ : state) {
        // The transform is computed for the device's view first, and the next line reads the
        // result.
        label->Get2DAnimable().ComputeAbsTransform(&view.device);
        benchmark::DoNotOptimize(label->GetAbsoluteTransform(nullptr));
    }
}

void VectorPlaceAndCull(benchmark::State& state)
{
    CView view;
    std::vector<CRefPtr<CVectorText2D>> labels;
    // 100 labels to a row, 1 apart in x and 2 in y: label 250 stands at (0, -96, 0). The first
    // row, at y = -100, lies straight below the eye and out of view, so the walk has labels to
    // cull.
    for (int i = 0; i < 10000; ++i)
        labels.push_back(Label({float(i % 100) - 50, float(i / 100) * 2 - 100, 0}, {1, 0, 0}));
    std::size_t visible = 0;
    for (auto _ : state) {
        // Reset for each walk, so the counter reports one pass over the labels and not the sum of
        // the iterations.
        visible = 0;
        for (const CRefPtr<CVectorText2D>& label : labels)
            visible += label->PlaceForView(&view.device, &view.frustum);
    }
    state.counters["visible"] = double(visible);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(labels.size()));
}

void VectorTextLayout(benchmark::State& state)
{
    // Nothing below names the view, but it has to be there: it provides the backend, and its
    // destructor empties the text caches.
    CView view;
    const CRefPtr<CVectorText2D> label = Label({}, {});
    label->SetText(L"Grid A-12 / 7.50m"); // every glyph built once
    for (auto _ : state)
        label->SetText(state.iterations() % 2 ? L"Grid A-12 / 7.50m" : L"Grid B-13 / 8.25m");
    state.SetItemsProcessed(std::int64_t(state.iterations()) * 16);
}

void VectorHitTest(benchmark::State& state)
{
    CView view;
    const CRefPtr<CVectorText2D> label = Label({0, 0, 0}, {});
    // The hit test is given no device, so the label's transform for this view is computed
    // beforehand, outside the timing.
    label->Get2DAnimable().ComputeAbsTransform(&view.device);
    const CVec3<float> eye(0, -100, 20);
    // The ray ends twice as far away as the label, at (0, 100, -20), so the anchor lies at its
    // middle.
    const CRay3f ray(eye, eye + (CVec3<float>(0, 0, 0) - eye) * 2.0f);
    std::vector<RaySceneQueryResult> results;
    for (auto _ : state) {
        // Emptied each time, so that hits do not pile up over the iterations.
        results.clear();
        benchmark::DoNotOptimize(label->HitTestEX(ray, results, 0, 0, nullptr));
    }
}

// 0 is the screen-aligned label, 1 the oriented one.
BENCHMARK(VectorScreenTransform)->Arg(0)->Arg(1);
BENCHMARK(VectorPlaceAndCull);
BENCHMARK(VectorTextLayout);
BENCHMARK(VectorHitTest);

} // namespace
} // namespace kbe
