// The scene generator's grid of lit unit boxes over the OpenGL backend (headless Mesa), each
// box a node placed by its own transform, drawn as plain visual nodes (kind 0), as static
// batches packed into shared buffers (kind 1), and as plain visual nodes that render combining
// merged into packages, culled through the combine tree (kind 2). One whole frame with every
// box in view, after the first frame has packed the batches; the first packing of every box;
// and the re-baking of 1 % of the boxes after their nodes moved. The same grid of plain nodes
// seen from so far that every box is too small to matter, drawn as boxes (lod 0) or as box
// proxies gathered into one renderable (lod 1).
//
// Reports "draws/frame" (the device's calls to draw a render operation).
//
// Arguments: number of boxes, kind (or lod).

#include "Shared/LargeCases.h"
#include "Shared/PreparingPass.h"
#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestScenePass.h"
#include "Support/SceneGenerator.h"
#include "Support/TestCameras.h"

#include <Brannick/GBatchPackage.h>
#include <Brannick/GCamera.h>
#include <Brannick/GCullVisitor.h>
#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GLight.h>
#include <Brannick/GRenderCmbGlobalManage.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GScene.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CSingleton.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace kbe {
namespace {

using bench::CPreparingChain;
using bench::CPreparingPass;

class CBoxes
{
public:
    CBoxes(std::size_t boxes, test::EnBoxNodeKind kind, bool combined = false)
    {
        m_pass = m_chain.CreatePreparingPass();
        CRefPtr<CStateSet> states = new CStateSet;
        states->SetLightingEnabled(true);
        states->SetDepthTestEnabled(true);
        states->SetMaterial(CColor(200, 150, 90));
        CScene& scene = Scene();
        const CBox3<float> bounds = test::AddDrawnBoxGrid(scene, boxes, kind, states.get(), &m_nodes);
        CLight* sun = scene.CreateLight(L"sun");
        sun->SetType(CLight::LT_DIRECTIONAL);
        sun->SetDirection(CVec3<float>(0.4f, 0.7f, -1.0f));
        // Straight down from high enough to see every box.
        const float side = std::max(bounds.GetSize().x, bounds.GetSize().y);
        const CVec3<float> centre = bounds.GetCenter();
        m_camera = test::MakeCamera(CCamera::CT_PERSPECTIVE, {centre.x, centre.y, 1.0 + side}, {0, 0, -1}, {0, 1, 0}, 1,
                                    1, 4.0 * side, 1.2, 1);
        m_pass->SetCamera(m_camera.get());
        if (combined) {
            CSingleton<CRenderCmbGlobalManage>::GetInstance().SetIsEnableGlobalRenderCmb(true);
            scene.RenderableCombine(scene.GetRootNode(), false, false, true);
        }
    }
    ~CBoxes() { CSingleton<CRenderCmbGlobalManage>::GetInstance().Clear(); }
    CBoxes(const CBoxes&) = delete;
    CBoxes& operator=(const CBoxes&) = delete;

    CScene& Scene() { return *m_chain.GetDefaultScene(); }

    /// One frame; answers the device's draw calls.
    std::uint64_t Frame()
    {
        test::DrawHostFrame(m_window, m_chain, *m_pass);
        return m_window.Device().GetStats().renderOperations;
    }

    /// The frame's preparation alone.
    void Prepare() { m_pass->Prepare(); }

    /// Every box measures too few pixels and may be neither hidden nor a point or a line: the
    /// cull queues it as a box proxy.
    void UseBoxProxies()
    {
        for (CVisualNode* node : m_nodes) {
            node->AddFlag(SNF_LOD_NOT_HIDDEN | SNF_LOD_NOT_POINT_LINE);
            node->ClearFlag(SNF_LOD_NOT_BOX);
        }
        CCullVisitor* visitor = m_pass->GetCullVisitor();
        visitor->SetLODEnable(true);
        visitor->SetLodSwitchThreshold(0, 1e9f);
    }

    /// Lifts every hundredth box a little.
    void MoveOnePercent(float lift)
    {
        for (std::size_t i = 0; i < m_nodes.size(); i += 100) {
            CMatrix4<float> transform = *m_nodes[i]->GetTransform();
            transform.m[14] += lift;
            m_nodes[i]->SetTransform(transform);
        }
    }

private:
    test::CGLTestBackend m_backend;
    test::CGLTestDevice m_window{0, 256, 256};
    CPreparingChain m_chain{&m_window.Device()};
    CPreparingPass* m_pass = nullptr;
    CRefPtr<CCamera> m_camera;
    std::vector<CVisualNode*> m_nodes;
};

test::EnBoxNodeKind Kind(const benchmark::State& state)
{
    return state.range(1) == 1 ? test::EnBoxNodeKind::STATIC_BATCH : test::EnBoxNodeKind::VISUAL;
}

bool Combined(const benchmark::State& state)
{
    return state.range(1) == 2;
}

void BM_BoxFrame(benchmark::State& state)
{
    CBoxes boxes(std::size_t(state.range(0)), Kind(state), Combined(state));
    boxes.Frame();
    std::uint64_t draws = 0;
    for (auto _ : state)
        draws += boxes.Frame();
    state.counters["draws/frame"] = double(draws) / double(state.iterations());
}
BENCHMARK(BM_BoxFrame)
    ->ArgsProduct({{10000, 100000}, {0, 1}})
    ->ArgNames({"boxes", "kind"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The preparation alone: the engine's side of the frame, without the driver's drawing.
void BM_BoxPrepare(benchmark::State& state)
{
    CBoxes boxes(std::size_t(state.range(0)), Kind(state), Combined(state));
    boxes.Frame();
    for (auto _ : state)
        boxes.Prepare();
}
BENCHMARK(BM_BoxPrepare)
    ->ArgsProduct({{10000, 100000}, {0, 1}})
    ->ArgNames({"boxes", "kind"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// Culling packages through the combine tree against culling every box node (a million boxes
// with --large, RegisterLargeCases).
BENCHMARK(BM_BoxPrepare)
    ->ArgsProduct({{100000}, {0, 2}})
    ->ArgNames({"boxes", "kind"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_BoxFrame)
    ->ArgsProduct({{100000}, {2}})
    ->ArgNames({"boxes", "kind"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The scene's batch step of the first frame: every box gets its static batch and is packed.
void BM_FirstPack(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        {
            CBoxes boxes(std::size_t(state.range(0)), test::EnBoxNodeKind::STATIC_BATCH);
            state.ResumeTiming();
            boxes.Scene().PackBatchPackage();
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstPack)->Arg(10000)->Arg(100000)->ArgName("boxes")->Unit(benchmark::kMillisecond)->Iterations(2);

// The batch step of a frame after 1 % of the boxes moved: their slices are baked again.
void BM_RepackMoved(benchmark::State& state)
{
    CBoxes boxes(std::size_t(state.range(0)), test::EnBoxNodeKind::STATIC_BATCH);
    boxes.Frame();
    float lift = 0;
    for (auto _ : state) {
        state.PauseTiming();
        boxes.MoveOnePercent(lift += 0.01f);
        state.ResumeTiming();
        boxes.Scene().PackBatchPackage();
    }
}
BENCHMARK(BM_RepackMoved)->Arg(10000)->Arg(100000)->ArgName("boxes")->Unit(benchmark::kMillisecond)->Iterations(5);

// The far grid: every box drawn, or every box a proxy of one renderable per state set.
void BM_FarGridFrame(benchmark::State& state)
{
    CBoxes boxes(std::size_t(state.range(0)), test::EnBoxNodeKind::VISUAL);
    if (state.range(1))
        boxes.UseBoxProxies();
    boxes.Frame();
    std::uint64_t draws = 0;
    for (auto _ : state)
        draws += boxes.Frame();
    state.counters["draws/frame"] = double(draws) / double(state.iterations());
}
BENCHMARK(BM_FarGridFrame)
    ->ArgsProduct({{100000}, {0, 1}})
    ->ArgNames({"boxes", "lod"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

void bench::RegisterLargeCases()
{
    benchmark::RegisterBenchmark("BM_BoxPrepare", BM_BoxPrepare)
        ->ArgsProduct({{1000000}, {0, 2}})
        ->ArgNames({"boxes", "kind"})
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::RegisterBenchmark("BM_BoxFrame", BM_BoxFrame)
        ->ArgsProduct({{1000000}, {2}})
        ->ArgNames({"boxes", "kind"})
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    // A million boxes take seconds a frame on the software driver: two frames each.
    benchmark::RegisterBenchmark("BM_FarGridFrame", BM_FarGridFrame)
        ->ArgsProduct({{1000000}, {0, 1}})
        ->ArgNames({"boxes", "lod"})
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2);
}

} // namespace kbe
