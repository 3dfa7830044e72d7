// What layer elements cost a frame on the OpenGL backend: a viewport's overlay list of shape
// elements (rectangles and discs, half of them bordered) drawn in the steady state, where no
// placement changed and nothing is recomputed, and after a viewport resize, which recomputes
// every pixel box, border and background and canvas transform; and an inset view drawing a
// scene of its own. Each frame is presented, so that Mesa draws it too; the runs without
// elements give the cost of an empty frame.
//
// Arguments: number of shape elements; number of squares in the inset's scene.

#include "Support/GL/GLTestBackend.h"

#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderTargetManager.h>
#include <Brannick/GSimpleShapeElements.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GViewport.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CRefPtr.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace kbe {
namespace {

constexpr unsigned int c_side = 256;

/// A viewport over an off-screen target of the window's size, and a device over the window.
struct CLayerFrame
{
    test::CGLTestBackend backend;
    test::CGLTestDevice window{0, c_side, c_side};
    CRefPtr<CRenderTarget> target{
        new COffscreenBufferTarget(CRenderTargetDesc(c_side, c_side, PF_R8G8B8A8, DF_DEFAULT, false, 0, SF_DEFAULT))};
    CViewport viewport{nullptr, 0, 0, 1, 1};

    CLayerFrame() { viewport.SetRenderTarget(target.get()); }
    CGraphicsDevice& Device() { return window.Device(); }
};

void AddShapes(CViewport& viewport, int count)
{
    for (int i = 0; i < count; ++i) {
        const float x = float(i % 16) * 16.0f, y = float(i / 16 % 16) * 16.0f;
        CRefPtr<CSimpleOverlay> shape;
        if (i % 2) {
            CRefPtr<CCircleOverlay> disc = new CCircleOverlay(CLayerElement::MM_PIXELS, true);
            disc->SetCircle(6);
            shape = disc.get();
        } else {
            CRefPtr<CRectangleOverlay> rectangle = new CRectangleOverlay(CLayerElement::MM_PIXELS, true);
            rectangle->SetRectangle(12, 12);
            rectangle->SetBorder(CLayerElement::BP_SOLID, CColor::White, 1.0f);
            shape = rectangle.get();
        }
        shape->SetAlignment(CLayerElement::HA_LEFT, CLayerElement::VA_BOTTOM, CVec2<float>(x, y));
        shape->SetSingleColor(CColor(200, 80, 40, 200));
        viewport.AddOverlayElement(shape.get());
    }
}

void BM_ShapeOverlays(benchmark::State& state, bool resized)
{
    CLayerFrame frame;
    AddShapes(frame.viewport, int(state.range(0)));
    frame.viewport.DrawOverlay(&frame.Device());
    if (!resized)
        frame.viewport.ClearDirty();
    for (auto _ : state) {
        frame.viewport.DrawOverlay(&frame.Device());
        frame.window.Present();
    }
    state.counters["elements/s"] =
        benchmark::Counter(double(state.iterations() * state.range(0)), benchmark::Counter::kIsRate);
}

void BM_ShapeOverlaysSteady(benchmark::State& state)
{
    BM_ShapeOverlays(state, false);
}
BENCHMARK(BM_ShapeOverlaysSteady)->Arg(0)->Arg(16)->Arg(256)->Unit(benchmark::kMicrosecond);

void BM_ShapeOverlaysResized(benchmark::State& state)
{
    BM_ShapeOverlays(state, true);
}
BENCHMARK(BM_ShapeOverlaysResized)->Arg(16)->Arg(256)->Unit(benchmark::kMicrosecond);

void BM_InsetScene(benchmark::State& state)
{
    CLayerFrame frame;
    CRefPtr<COverlayElement> inset = new COverlayElement(CLayerElement::MM_RELATIVE);
    inset->SetExtent(CBox2<float>(CVec2<float>(0.5f, 0), CVec2<float>(1, 0.5f)));
    inset->SetBackgroundColor(CColor(16, 18, 24));
    const int squares = int(state.range(0));
    for (int i = 0; i < squares; ++i) {
        auto* renderable =
            new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_NORMAL, 0, false);
        const float x = float(i % 32), z = float(i / 32);
        renderable->SetData({0, 1, 2, 0, 2, 3},
                            {{x, 0, z}, {x + 0.8f, 0, z}, {x + 0.8f, 0, z + 0.8f}, {x, 0, z + 0.8f}},
                            std::vector<CVec3<float>>(4, CVec3<float>(0, -1, 0)), {}, {}, {});
        renderable->SetPrimitiveType(OT_TRIANGLE_LIST);
        CRefPtr<CStateSet> states = new CStateSet();
        states->SetDiffuse(CColor(60, 200, 120));
        renderable->SetStateSet(states.get());
        CRefPtr<CVisualNode> node = new CVisualNode();
        node->AddRenderable(renderable);
        inset->AddSceneNode(node.get());
    }
    inset->CreateLight(L"key")->SetType(CLight::LT_DIRECTIONAL);
    frame.viewport.AddOverlayElement(inset.get());
    frame.viewport.DrawOverlay(&frame.Device());
    frame.viewport.ClearDirty();
    for (auto _ : state) {
        frame.viewport.DrawOverlay(&frame.Device());
        frame.window.Present();
    }
    state.counters["squares/s"] = benchmark::Counter(double(state.iterations() * squares), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InsetScene)->Arg(0)->Arg(64)->Arg(1024)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace kbe
