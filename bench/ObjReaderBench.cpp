// Reading a generated OBJ model of 1,000,000 triangles with positions, texture coordinates
// and normals (a 1000 × 500 grid of quads, each two triangles, written once into a temporary
// folder): the engine's reader with the scene building after it (main-memory buffers on the
// recording backend), tinyobjloader's parse, and Assimp's ReadFile without post-processing.
//
// Counters: triangles/s; peak_MB, how far the resident memory rose above where it stood before
// the load (the peak counter of /proc/self/status, reset first); file_MB; built_MB, the vertex
// bytes of the renderables built (32 a vertex: position, normal and texture coordinate);
// budget_MB, twice the file plus the built buffers.

#include "Shared/PeakMemory.h"
#include "Support/TempDir.h"
#include "Support/TestBackend.h"

#include <Brannick/GGroupNode.h>
#include <Brannick/GObjReader.h>
#include <Brannick/GRenderable.h>
#include <Brannick/GVisualNode.h>

#include <System/Utf8.h>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>
#include <tiny_obj_loader.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace kbe {
namespace {

constexpr int c_columns = 1000;
constexpr int c_rows = 500;
constexpr double c_megabyte = 1024.0 * 1024.0;

/// The model's file, written on first use and removed at exit.
const std::filesystem::path& ModelFile()
{
    static const test::CTempDir folder;
    static const std::filesystem::path path = [] {
        const std::filesystem::path file = folder.Path() / "grid.obj";
        std::FILE* out = std::fopen(file.c_str(), "w");
        for (int r = 0; r <= c_rows; ++r) {
            for (int c = 0; c <= c_columns; ++c)
                std::fprintf(out, "v %.6f %.6f %.6f\n", c * 0.01, r * 0.01,
                             0.05 * std::sin(c * 0.1) * std::cos(r * 0.1));
        }
        for (int r = 0; r <= c_rows; ++r) {
            for (int c = 0; c <= c_columns; ++c)
                std::fprintf(out, "vt %.6f %.6f\n", double(c) / c_columns, double(r) / c_rows);
        }
        for (int r = 0; r <= c_rows; ++r) {
            for (int c = 0; c <= c_columns; ++c)
                std::fprintf(out, "vn %.6f %.6f %.6f\n", 0.1 * std::sin(c * 0.1), 0.1 * std::cos(r * 0.1), 0.99);
        }
        std::fprintf(out, "g grid\ns 1\n");
        for (int r = 0; r < c_rows; ++r) {
            for (int c = 0; c < c_columns; ++c) {
                const int a = r * (c_columns + 1) + c + 1, b = a + 1, d = a + c_columns + 1, e = d + 1;
                std::fprintf(out, "f %d/%d/%d %d/%d/%d %d/%d/%d\n", a, a, a, b, b, b, e, e, e);
                std::fprintf(out, "f %d/%d/%d %d/%d/%d %d/%d/%d\n", a, a, a, e, e, e, d, d, d);
            }
        }
        std::fclose(out);
        return file;
    }();
    return path;
}

void Report(benchmark::State& state, double peak, double built)
{
    const double file = double(std::filesystem::file_size(ModelFile())) / c_megabyte;
    state.counters["triangles/s"] =
        benchmark::Counter(2.0 * c_columns * c_rows, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_MB"] = peak;
    state.counters["file_MB"] = file;
    state.counters["built_MB"] = built;
    state.counters["budget_MB"] = 2 * file + built;
}

void BM_ObjReaderParseAndBuild(benchmark::State& state)
{
    const test::CTestBackend backend;
    const std::wstring path = System::Utf8ToWide(ModelFile().string());
    double peak = 0, built = 0;
    for (auto _ : state) {
        const bench::CPeakMemory memory;
        obj::CObjReader reader;
        if (!reader.Read(path)) {
            state.SkipWithError("the model was not read");
            return;
        }
        const CRefPtr<CGroupNode> model = new CGroupNode;
        reader.BuildGroupNode(model.get());
        peak = memory.Rise();
        built = 0;
        for (std::uint32_t i = 0; i < model->NumChildren(); ++i) {
            const auto* node = dynamic_cast<CVisualNode*>(model->GetChild(i));
            for (std::uint32_t r = 0; node && r < node->GetRenderableCount(); ++r)
                built += 32.0 * node->GetRenderable(r)->GetVertexCount() / c_megabyte;
        }
        benchmark::DoNotOptimize(model.get());
    }
    Report(state, peak, built);
}

void BM_TinyObjLoaderParse(benchmark::State& state)
{
    const std::string path = ModelFile().string();
    double peak = 0;
    for (auto _ : state) {
        const bench::CPeakMemory memory;
        tinyobj::attrib_t attributes;
        std::vector<tinyobj::shape_t> shapes;
        std::vector<tinyobj::material_t> materials;
        std::string warning, error;
        if (!tinyobj::LoadObj(&attributes, &shapes, &materials, &warning, &error, path.c_str())) {
            state.SkipWithError("tinyobjloader did not read the model");
            return;
        }
        peak = memory.Rise();
        benchmark::DoNotOptimize(shapes.data());
    }
    Report(state, peak, 0);
}

void BM_AssimpReadFile(benchmark::State& state)
{
    const std::string path = ModelFile().string();
    double peak = 0;
    for (auto _ : state) {
        const bench::CPeakMemory memory;
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(path, 0);
        if (!scene) {
            state.SkipWithError("Assimp did not read the model");
            return;
        }
        peak = memory.Rise();
        benchmark::DoNotOptimize(scene);
    }
    Report(state, peak, 0);
}

BENCHMARK(BM_ObjReaderParseAndBuild)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_TinyObjLoaderParse)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_AssimpReadFile)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

} // namespace
} // namespace kbe
