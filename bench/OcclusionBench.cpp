// A city-like scene over the OpenGL backend (headless Mesa): three walls across the view,
// with two narrow gaps between them, in front of a block of boxes that fills the camera's
// view behind them; and an open one, where the boxes stand in one layer across the view
// and none hides another, so that occlusion saves nothing and costs what its queries cost.
// One whole frame (preparation, drawing, the occlusion queries, present) with occlusion
// culling off and on, after a few frames have let the queries answer.
//
// Reports "draws/frame" (the device's draw calls, query boxes not counted), "boxes/frame" (the
// boxes drawn for the queries) and "queries/frame" (the queries they make: the boxes of hidden
// nodes the walk meets in a row share one).
//
// Arguments: number of boxes, occlusion off (0) or on (1), the city (0) or the open scene (1).

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestScenePass.h"
#include "Support/TestBoxes.h"
#include "Support/TestCameras.h"

#include <Brannick/GCamera.h>
#include <Brannick/GOcclusionCullVisitor.h>
#include <Brannick/GOcttree.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GScene.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GVisualNode.h>

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

namespace kbe {
namespace {

constexpr int c_warmUpFrames = 4;
// Metres per unit of the layout below: a city some two kilometres deep, so that the octree's
// cells (47 m at its deepest level) each hold a street's worth of boxes.
constexpr float c_scale = 40.0f;

class CCity
{
public:
    CCity(int boxes, bool open)
    {
        m_pass = test::AddOutputScenePass(m_chain);
        m_pass->SetCamera(test::MakeCamera(CCamera::CT_PERSPECTIVE, {0, -5 * c_scale, 0}, {0, 1, 0}, {0, 0, 1}, 1, 1,
                                           100000, std::numbers::pi / 3, 1)
                              .get());
        m_states = new CStateSet;
        m_states->SetLightingEnabled(false);
        m_states->SetDiffuse(CColor(120, 160, 200));
        if (!open)
            for (const auto& [from, to] : std::array<std::pair<float, float>, 3>{{{-3, -0.7f}, {-0.6f, 0.9f}, {1, 3}}})
                AddBox({from, 0, -3}, {to, 0.2f, 3});
        // Layers of a square of boxes, each layer as wide as the view at its depth; the open
        // scene is one layer.
        const int side = std::max(1, int(open ? std::ceil(std::sqrt(double(boxes))) : std::cbrt(double(boxes))));
        for (int i = 0; i < boxes; ++i) {
            const int layer = i / (side * side), row = (i / side) % side, column = i % side;
            const float depth = 6.0f + 0.5f * float(layer) + 5.0f;
            const float spacing = depth * 1.1f / float(side);
            const float x = -0.55f * depth + spacing * float(column), z = -0.55f * depth + spacing * float(row);
            AddBox({x, depth - 5.0f, z}, {x + 0.5f * spacing, depth - 5.0f + 0.2f, z + 0.5f * spacing});
        }
    }

    void SetOcclusion(bool on)
    {
        COcttree& tree = m_chain.GetDefaultScene()->GetRootOcttreeNode()->GetOctTree();
        if (on)
            tree.EnableOcculCull();
        else
            tree.DisableOcculCull();
    }

    /// One frame; answers its draw calls.
    std::uint64_t Frame() { return test::DrawHostFrame(m_window, m_chain, *m_pass, 1000); }

    /// The boxes queued for queries in the last frame, and the queries they make.
    std::pair<int, int> Queries() const
    {
        auto* occlusion = dynamic_cast<COcclusionCullVisitor*>(m_pass->GetCullVisitor());
        if (!occlusion)
            return {0, 0};
        const unsigned int* ids = occlusion->GetQueryIDArray();
        int queries = 0;
        for (int i = 0; i < occlusion->GetCurBoxIndex(); ++i)
            queries += i == 0 || ids[i] != ids[i - 1];
        return {occlusion->GetCurBoxIndex(), queries};
    }

private:
    void AddBox(const CVec3<float>& from, const CVec3<float>& to)
    {
        const std::vector<CVec3<float>> positions = test::BoxTriangles(from * c_scale, to * c_scale);
        std::vector<unsigned> indices(positions.size());
        for (unsigned i = 0; i < indices.size(); ++i)
            indices[i] = i;
        auto* renderable = new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION, 0, true);
        renderable->SetData(indices, positions, {}, {}, {}, {});
        renderable->SetPrimitiveType(OT_TRIANGLE_LIST);
        renderable->SetStateSet(m_states.get());
        auto* node = new CVisualNode;
        node->AddRenderable(renderable);
        m_chain.GetDefaultScene()->GetRootOcttreeNode()->AddChild(node);
    }

    test::CGLTestBackend m_backend;
    test::CGLTestDevice m_window{0, 256, 256};
    CRenderPassChain m_chain{&m_window.Device()};
    CRenderScenePass* m_pass = nullptr;
    CRefPtr<CStateSet> m_states;
};

void BM_CityFrame(benchmark::State& state)
{
    CCity city(int(state.range(0)), state.range(2) != 0);
    city.SetOcclusion(state.range(1) != 0);
    for (int i = 0; i < c_warmUpFrames; ++i)
        city.Frame();
    std::uint64_t draws = 0;
    double boxes = 0, queries = 0;
    for (auto _ : state) {
        draws += city.Frame();
        const auto [frameBoxes, frameQueries] = city.Queries();
        boxes += frameBoxes;
        queries += frameQueries;
    }
    state.counters["draws/frame"] = double(draws) / double(state.iterations());
    state.counters["boxes/frame"] = boxes / double(state.iterations());
    state.counters["queries/frame"] = queries / double(state.iterations());
}
BENCHMARK(BM_CityFrame)
    ->ArgsProduct({{10000, 100000}, {0, 1}, {0, 1}})
    ->ArgNames({"boxes", "occlusion", "open"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace
} // namespace kbe
