// Multi-index expansion and the renderable text format on the recording backend.
//
// Expansion: one request for the render operation of a multi-index renderable of n corners
// (positions and normals indexed apart), after a first request has grown the shared buffers;
// "allocs/expansion" counts the engine's heap allocations of a steady expansion (none is the
// aim: the shared buffers are reused). Argument: corners.
//
// Text: writing and reading back the "Type=1" text of a lit, coloured, indexed triangle mesh of
// n vertices; bytes/s is the text's length. Argument: vertices.

#include "Shared/HeapCounter.h"
#include "Support/TestBackend.h"

#include <Brannick/GMultiIndexRenderable.h>
#include <Brannick/GPrimitiveRenderable.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace kbe {
namespace {

void BM_MultiIndexExpansion(benchmark::State& state)
{
    test::CTestBackend backend;
    const auto corners = unsigned(state.range(0));
    std::vector<CVec3f> positions, normals;
    for (unsigned i = 0; i < 4096; ++i) {
        positions.push_back({float(i % 64), float(i / 64), 0.0f});
        normals.push_back({0.0f, float(i % 7) / 7.0f, 1.0f});
    }
    std::vector<unsigned> indices(corners);
    for (unsigned k = 0; k < corners; ++k)
        indices[k] = ((k * 7919u) % 4096u) << 16 | ((k * 104729u) % 4096u);
    const CRefPtr<CMultiIndexRenderable> renderable = new CMultiIndexRenderable(false);
    renderable->SetGeometryDataType(GDT_MULTI_INDEX);
    renderable->SetPrimitiveType(OT_TRIANGLE_LIST);
    renderable->SetVertexArray(positions, true);
    renderable->SetNormalArray(normals);
    renderable->SetIndexArray(indices, true);
    CRenderOperation warm;
    renderable->GetRenderOperation(warm);

    const std::uint64_t start = bench::EngineHeap().allocations;
    for (auto _ : state) {
        CRenderOperation operation;
        renderable->GetRenderOperation(operation);
        benchmark::DoNotOptimize(operation.vertexData);
    }
    state.counters["allocs/expansion"] = double(bench::EngineHeap().allocations - start) / double(state.iterations());
    state.SetItemsProcessed(std::int64_t(state.iterations()) * corners);
}
BENCHMARK(BM_MultiIndexExpansion)->Arg(6000)->Arg(60000)->Arg(600000)->Unit(benchmark::kMicrosecond);

CRefPtr<CPrimitiveRenderable> Mesh(unsigned vertices)
{
    std::vector<CVec3f> positions, normals;
    std::vector<CColor> colours;
    std::vector<unsigned> indices;
    for (unsigned i = 0; i < vertices; ++i) {
        positions.push_back({float(i % 100) * 0.125f, float(i / 100) * 0.25f, float(i % 13)});
        normals.push_back({0.0f, 0.0f, 1.0f});
        colours.push_back(CColor(std::uint8_t(i), 128, 255, 255));
        indices.push_back(i);
    }
    CRefPtr<CPrimitiveRenderable> r = new CPrimitiveRenderable(false);
    r->SetPrimitiveType(OT_TRIANGLE_LIST);
    r->SetData(indices, positions, normals, colours, {}, {});
    return r;
}

void BM_WriteText(benchmark::State& state)
{
    test::CTestBackend backend;
    const CRefPtr<CPrimitiveRenderable> mesh = Mesh(unsigned(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::unique_ptr<char[]> text(mesh->DataString());
        bytes = std::char_traits<char>::length(text.get());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * bytes));
}
BENCHMARK(BM_WriteText)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ReadText(benchmark::State& state)
{
    test::CTestBackend backend;
    const std::unique_ptr<char[]> text(Mesh(unsigned(state.range(0)))->DataString());
    const std::size_t bytes = std::char_traits<char>::length(text.get());
    for (auto _ : state) {
        const CRefPtr<CRenderable> read(CRenderable::LoadDataStr(text.get()));
        benchmark::DoNotOptimize(read.get());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * bytes));
}
BENCHMARK(BM_ReadText)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kbe
