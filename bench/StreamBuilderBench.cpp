// Building a tagged stream renderable of 1,000,000 line segments, one object tag each, with
// 10,000 colour changes (one primitive record per 100 segments), through the tagged builder
// into main-memory buffers of the recording backend; and a ray pick with tags over it, which
// reads only the records whose boxes the ray reaches.

#include "Support/TestBackend.h"

#include <Brannick/GSceneQuery.h>
#include <Brannick/GStreamRenderableEx.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace kbe {
namespace {

constexpr int c_segments = 1000000;
constexpr int c_segmentsPerStyle = 100;
constexpr int c_rowLength = 1000;

/// Segment i stands upright at (i % 1000, i / 1000), from z = 0 to z = 1.
CRefPtr<CStreamRenderableEx> Build()
{
    CRefPtr<CStreamRenderableEx> stream = new CStreamRenderableEx(false);
    CStreamRenderableBuilderEx builder;
    builder.SetCurStreamRenderable(stream.get());
    builder.SetPrimitiveType(OT_LINE_LIST);
    std::vector<CVec3<float>> segment(2);
    for (int i = 0; i < c_segments; ++i) {
        if (i % c_segmentsPerStyle == 0)
            builder.SetColor(CColor(std::uint8_t(i / c_segmentsPerStyle), 128, 64, 255));
        const float x = float(i % c_rowLength), y = float(i / c_rowLength);
        segment[0] = {x, y, 0.0f};
        segment[1] = {x, y, 1.0f};
        builder.PushObjTag(i);
        builder.AddPrimitiveData(segment);
        builder.PopObjTag();
    }
    builder.FinishBuild();
    return stream;
}

void BuildSegments(benchmark::State& state)
{
    test::CTestBackend backend;
    std::size_t records = 0;
    for (auto _ : state) {
        const CRefPtr<CStreamRenderableEx> stream = Build();
        records = stream->GetRecordBoxes().size();
        benchmark::DoNotOptimize(stream.get());
    }
    state.counters["records"] = double(records);
    state.counters["segments/s"] =
        benchmark::Counter(double(c_segments), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BuildSegments)->Unit(benchmark::kMillisecond)->Iterations(3);

void RayPickWithTags(benchmark::State& state)
{
    test::CTestBackend backend;
    const CRefPtr<CStreamRenderableEx> stream = Build();
    // Along the column x = 456, halfway up: it reaches one record of 100 segments per row and
    // hits the segment of object 456 first, nothing nearer after it.
    const CRay3f ray({456.0f, -10.0f, 0.5f}, {456.0f, 2000.0f, 0.5f});
    std::size_t paths = 0;
    for (auto _ : state) {
        RaySceneQueryResult result;
        benchmark::DoNotOptimize(stream->CheckIntersectImplEX(ray, result, 0.01f, 0.0f));
        paths = result.tagPaths.size();
    }
    state.counters["paths"] = double(paths);
}
BENCHMARK(RayPickWithTags)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace kbe
