// Loading 3DS models: the engine's 3DS reader (the chunk checks, lib3ds's parse and the scene
// building, main-memory buffers on the recording backend) against Assimp's 3DS importer
// (ReadFile without post-processing) on the same files: the largest 3DS file of Debian's
// conformance models (argument 0), and a generated model of 500,000 triangles (argument 1):
// eight smooth grids of 125 × 250 quads with texture coordinates, of two materials, each shown
// by a node of its own, written once through the engine's 3DS adapter into a temporary folder.
//
// Loading FBX, DAE, STL and PLY models: the import-library reader's whole load (the file read
// as a regular file, Assimp's import with triangulation, normals and sorting by primitive type,
// the conversion into nodes over main-memory buffers, the Assimp scene freed) beside Assimp's
// own ReadFile with the same steps, on the largest FBX, DAE, STL and PLY file of the
// conformance models (arguments 0 to 3) and a generated binary STL of 1,000,000 triangles
// (argument 4: a 1000 × 500 grid of quads, written once into a temporary folder).
//
// Counters: triangles/s; peak_MB, how far the resident memory rose above where it stood before
// a load (measured on one load before the timed ones); kept_MB (the engine's loads), how much
// of that rise remains while the load's result lives; file_MB; built_MB, the vertex and index
// bytes of the renderables built; budget_MB, twice the built buffers.

#include "Shared/PeakMemory.h"
#include "Support/TdsModels.h"
#include "Support/TempDir.h"
#include "Support/TestBackend.h"
#include "Support/TestModels.h"

#include <Brannick/G3DSLoader.h>
#include <Brannick/GAssimpLoader.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderOperation.h>
#include <Brannick/GRenderable.h>
#include <Brannick/GTexture.h>
#include <Brannick/GVertexIndexData.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <System/Utf8.h>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>

namespace kbe {
namespace {

constexpr double c_megabyte = 1024.0 * 1024.0;
constexpr int c_meshes = 8;
constexpr int c_columns = 125;
constexpr int c_rows = 250;

tds::Mesh Grid(int index)
{
    tds::Mesh mesh;
    mesh.name = "grid" + std::to_string(index);
    for (int r = 0; r <= c_rows; ++r) {
        for (int c = 0; c <= c_columns; ++c) {
            mesh.points.emplace_back(float(c) * 0.01f, float(r) * 0.01f, 0.05f * std::sin(float(c + r) * 0.1f));
            mesh.texels.emplace_back(float(c) / c_columns, float(r) / c_rows);
        }
    }
    for (int r = 0; r < c_rows; ++r) {
        for (int c = 0; c < c_columns; ++c) {
            const auto a = std::uint16_t(r * (c_columns + 1) + c), b = std::uint16_t(a + 1),
                       d = std::uint16_t(a + c_columns + 1), e = std::uint16_t(d + 1);
            mesh.faces.push_back(tds::Face{{a, b, e}, index % 2, 1});
            mesh.faces.push_back(tds::Face{{a, e, d}, index % 2, 1});
        }
    }
    return mesh;
}

/// The generated model's file, written on first use and removed at exit.
const std::filesystem::path& GeneratedFile()
{
    static const test::CTempDir folder;
    static const std::filesystem::path path = [] {
        tds::File file;
        file.materials = {test::TdsMaterial("first"), test::TdsMaterial("second")};
        for (int m = 0; m < c_meshes; ++m) {
            file.meshes.push_back(Grid(m));
            file.nodes.push_back(test::TdsMeshNode(
                m, CMatrix4<float>::MakeTranslation(CVec3<float>(0, float(m) * float(c_rows) * 0.01f, 0))));
        }
        std::wstring error;
        const std::optional<std::string> bytes = tds::Write(file, error);
        const std::filesystem::path written = folder.Path() / "grids.3ds";
        std::ofstream(written, std::ios::binary) << bytes.value_or(std::string());
        return written;
    }();
    return path;
}

/// The largest file of the conformance models with the extension; empty without them.
std::filesystem::path LargestConformanceFile(const std::string& extension)
{
    std::filesystem::path largest;
    for (const std::filesystem::path& file : test::TestModelFiles(extension)) {
        if (largest.empty() || std::filesystem::file_size(file) > std::filesystem::file_size(largest))
            largest = file;
    }
    return largest;
}

std::filesystem::path FileOf(const benchmark::State& state)
{
    return state.range(0) == 0 ? LargestConformanceFile(".3ds") : GeneratedFile();
}

/// The triangles and the vertex and index bytes of the visual nodes below the node.
void Measure(CSceneNode* node, std::uint64_t& triangles, double& bytes)
{
    if (auto* visual = dynamic_cast<CVisualNode*>(node)) {
        for (std::uint32_t r = 0; r < visual->GetRenderableCount(); ++r) {
            CRenderable* renderable = visual->GetRenderable(r);
            CRenderOperation operation;
            renderable->GetRenderOperation(operation);
            triangles += operation.indexData ? operation.indexData->GetIndexCount() / 3 : 0;
            if (const auto* primitive = dynamic_cast<const CPrimitiveRenderable*>(renderable))
                bytes += double(primitive->GetVertexAndIndexDataSize());
        }
    } else if (auto* group = dynamic_cast<CGroupNode*>(node)) {
        for (std::uint32_t i = 0; i < group->NumChildren(); ++i)
            Measure(group->GetChild(i), triangles, bytes);
    }
}

void Report(benchmark::State& state, const std::filesystem::path& file, std::uint64_t triangles, double peak,
            double built)
{
    state.counters["triangles/s"] =
        benchmark::Counter(double(triangles), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_MB"] = peak;
    state.counters["file_MB"] = double(std::filesystem::file_size(file)) / c_megabyte;
    state.counters["built_MB"] = built;
    state.counters["budget_MB"] = 2 * built;
    state.SetLabel(file.filename().string());
}

/// Times the loads that `load` makes, each with the freeing of its model, and `between`
/// runs untimed after each; the memory is that of one load before the timed ones.
template <class TLoad, class TBetween>
void TimeLoads(benchmark::State& state, const std::filesystem::path& file, TLoad load, TBetween between)
{
    std::uint64_t triangles = 0;
    double built = 0;
    const bench::CPeakMemory memory;
    CRefPtr<CSceneNode> model = load();
    const double peak = memory.Rise();
    const double kept = memory.Kept();
    if (model)
        Measure(model.get(), triangles, built);
    model = nullptr;
    for (auto _ : state) {
        model = load();
        if (!model) {
            state.SkipWithError("the model was not read");
            break;
        }
        benchmark::DoNotOptimize(model.get());
        model = nullptr;
        state.PauseTiming();
        between();
        state.ResumeTiming();
    }
    Report(state, file, triangles, peak, built / c_megabyte);
    state.counters["kept_MB"] = kept;
}

/// Times Assimp's own ReadFile of the file with the post-processing steps, each read with
/// the freeing of its scene.
void TimeReadFile(benchmark::State& state, const std::filesystem::path& file, unsigned int steps)
{
    std::uint64_t triangles = 0;
    double peak = 0;
    {
        const bench::CPeakMemory memory;
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(file.string(), steps);
        peak = memory.Rise();
        for (unsigned m = 0; scene && m < scene->mNumMeshes; ++m)
            triangles += scene->mMeshes[m]->mNumFaces;
    }
    for (auto _ : state) {
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(file.string(), steps);
        if (!scene) {
            state.SkipWithError("Assimp did not read the model");
            break;
        }
        benchmark::DoNotOptimize(scene);
    }
    Report(state, file, triangles, peak, 0);
}

void BM_Tds3dsLoad(benchmark::State& state)
{
    const std::filesystem::path file = FileOf(state);
    if (file.empty()) {
        state.SkipWithError("assimp-testmodels is not installed");
        return;
    }
    const test::CTestBackend backend;
    // The reader logs its read time; the table stays readable without it.
    const int quiet = CSingleton<CLogManager>::GetInstance().AddSink([](const std::wstring&, int) {});
    const std::wstring path = System::Utf8ToWide(file.string());
    TimeLoads(
        state, file,
        [&path] {
            C3DSLoader loader(false, false, false, 1);
            return CRefPtr<CSceneNode>(loader.Load(path));
        },
        [] {});
    CSingleton<CLogManager>::GetInstance().RemoveSink(quiet);
}

void BM_Assimp3dsReadFile(benchmark::State& state)
{
    const std::filesystem::path file = FileOf(state);
    if (file.empty()) {
        state.SkipWithError("assimp-testmodels is not installed");
        return;
    }
    TimeReadFile(state, file, 0);
}

/// The binary STL of the million-triangle grid, written on first use and removed at exit.
const std::filesystem::path& GeneratedStlFile()
{
    static const test::CTempDir folder;
    static const std::filesystem::path path = [] {
        constexpr int columns = 1000, rows = 500;
        const std::filesystem::path written = folder.Path() / "grid.stl";
        std::ofstream out(written, std::ios::binary);
        const auto put = [&out](const auto& value) { out.write(reinterpret_cast<const char*>(&value), sizeof(value)); };
        out << std::string(80, ' ');
        put(std::uint32_t(2 * columns * rows));
        const auto corner = [](int c, int r) {
            return std::array<float, 3>{float(c) * 0.01f, float(r) * 0.01f, 0.05f * std::sin(float(c + r) * 0.1f)};
        };
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                for (const auto& triangle : {std::array{corner(c, r), corner(c + 1, r), corner(c + 1, r + 1)},
                                             std::array{corner(c, r), corner(c + 1, r + 1), corner(c, r + 1)}}) {
                    put(std::array<float, 3>{0, 0, 1});
                    for (const std::array<float, 3>& point : triangle)
                        put(point);
                    put(std::uint16_t(0));
                }
            }
        }
        return written;
    }();
    return path;
}

std::filesystem::path ImportLibraryFileOf(const benchmark::State& state)
{
    static const char* const extensions[] = {".fbx", ".dae", ".stl", ".ply"};
    return state.range(0) < 4 ? LargestConformanceFile(extensions[state.range(0)]) : GeneratedStlFile();
}

void BM_AssimpLoaderLoad(benchmark::State& state)
{
    const std::filesystem::path file = ImportLibraryFileOf(state);
    if (file.empty()) {
        state.SkipWithError("assimp-testmodels is not installed");
        return;
    }
    const test::CTestBackend backend;
    const std::wstring path = System::Utf8ToWide(file.string());
    TimeLoads(
        state, file,
        [&path] {
            CAssimpLoader loader;
            return CRefPtr<CSceneNode>(loader.Load(path, nullptr, true, nullptr, nullptr, nullptr));
        },
        // Embedded textures are named after their images, so that every load makes them anew.
        [] { CTextureManager::GetInstance()->RemoveUnreferencedResources(); });
}

void BM_AssimpReadFile(benchmark::State& state)
{
    const std::filesystem::path file = ImportLibraryFileOf(state);
    if (file.empty()) {
        state.SkipWithError("assimp-testmodels is not installed");
        return;
    }
    TimeReadFile(state, file, aiProcess_Triangulate | aiProcess_GenNormals | aiProcess_SortByPType);
}

BENCHMARK(BM_Tds3dsLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_Assimp3dsReadFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_AssimpLoaderLoad)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_AssimpReadFile)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

} // namespace
} // namespace kbe
