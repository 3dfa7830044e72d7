// The import-library reader on the largest FBX, DAE, STL and PLY files of Debian's conformance
// models and on a generated binary STL of 1,000,000 triangles (a 1000 × 500 grid of quads,
// written once into a temporary folder): Assimp's own ReadFile with the reader's
// post-processing steps beside the reader's whole load (the same read from a regular file,
// then the conversion into nodes over the recording backend's main-memory buffers, the Assimp
// scene freed). The conversion's share is the difference of the two.
//
// Counters: peak_MB, how far the resident memory rose during the load; kept_MB, how much of
// that rise remains while the load's result lives (ReadFile: the Assimp scene; the reader: the
// nodes), against built_MB, the vertex and index bytes of the renderables built.

#include "Shared/PeakMemory.h"
#include "Support/TempDir.h"
#include "Support/TestBackend.h"
#include "Support/TestModels.h"

#include <Brannick/GAssimpLoader.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GTexture.h>
#include <Brannick/GVisualNode.h>

#include <System/Utf8.h>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace kbe {
namespace {

using bench::CPeakMemory;

constexpr unsigned int c_readSteps = aiProcess_Triangulate | aiProcess_GenNormals | aiProcess_SortByPType;
constexpr int c_columns = 1000;
constexpr int c_rows = 500;
constexpr double c_megabyte = 1024.0 * 1024.0;

/// The binary STL of the grid, written on first use and removed at exit.
const std::filesystem::path& GridFile()
{
    static const test::CTempDir folder;
    static const std::filesystem::path path = [] {
        const std::filesystem::path file = folder.Path() / "grid.stl";
        std::ofstream out(file, std::ios::binary);
        const std::string header(80, ' ');
        out.write(header.data(), 80);
        const std::uint32_t triangles = 2u * c_columns * c_rows;
        out.write(reinterpret_cast<const char*>(&triangles), 4);
        const auto height = [](int c, int r) { return float(0.05 * std::sin(c * 0.1) * std::cos(r * 0.1)); };
        const auto corner = [&](int c, int r) { return std::vector<float>{c * 0.01f, r * 0.01f, height(c, r)}; };
        for (int r = 0; r < c_rows; ++r) {
            for (int c = 0; c < c_columns; ++c) {
                for (const auto& triangle :
                     {std::vector<std::vector<float>>{corner(c, r), corner(c + 1, r), corner(c + 1, r + 1)},
                      std::vector<std::vector<float>>{corner(c, r), corner(c + 1, r + 1), corner(c, r + 1)}}) {
                    const float normal[3] = {0, 0, 1};
                    out.write(reinterpret_cast<const char*>(normal), sizeof(normal));
                    for (const std::vector<float>& point : triangle)
                        out.write(reinterpret_cast<const char*>(point.data()), 12);
                    const std::uint16_t attributes = 0;
                    out.write(reinterpret_cast<const char*>(&attributes), 2);
                }
            }
        }
        return file;
    }();
    return path;
}

/// The vertex and index bytes of the renderables under the node.
double BuiltMegabytes(CSceneNode* node)
{
    double bytes = 0;
    if (auto* group = dynamic_cast<CGroupNode*>(node)) {
        for (std::uint32_t i = 0; i < group->NumChildren(); ++i)
            bytes += BuiltMegabytes(group->GetChild(i)) * c_megabyte;
    }
    if (auto* visual = dynamic_cast<CVisualNode*>(node)) {
        for (std::uint32_t i = 0; i < visual->GetRenderableCount(); ++i)
            bytes += double(dynamic_cast<CPrimitiveRenderable*>(visual->GetRenderable(i))->GetVertexAndIndexDataSize());
    }
    return bytes / c_megabyte;
}

void Report(benchmark::State& state, const std::filesystem::path& file, double peak, double kept, double built)
{
    state.counters["file_MB"] = double(std::filesystem::file_size(file)) / c_megabyte;
    state.counters["peak_MB"] = peak;
    state.counters["kept_MB"] = kept;
    state.counters["built_MB"] = built;
}

void AssimpReadFile(benchmark::State& state, const std::filesystem::path& file)
{
    double peak = 0, kept = 0;
    for (auto _ : state) {
        const CPeakMemory memory;
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(file.string(), c_readSteps);
        if (!scene) {
            state.SkipWithError("Assimp did not read the model");
            return;
        }
        peak = memory.Rise();
        kept = memory.Kept();
        benchmark::DoNotOptimize(scene);
    }
    Report(state, file, peak, kept, 0);
}

void AssimpLoaderLoad(benchmark::State& state, const std::filesystem::path& file)
{
    const test::CTestBackend backend;
    const std::wstring path = System::Utf8ToWide(file.string());
    double peak = 0, kept = 0, built = 0;
    for (auto _ : state) {
        const CPeakMemory memory;
        CAssimpLoader loader;
        const CRefPtr<CSceneNode> root = loader.Load(path, nullptr, true, nullptr, nullptr, nullptr);
        if (!root) {
            state.SkipWithError("the reader did not load the model");
            return;
        }
        peak = memory.Rise();
        kept = memory.Kept();
        built = BuiltMegabytes(root.get());
        benchmark::DoNotOptimize(root.get());
        state.PauseTiming();
        // Embedded textures are named by their images: made anew by every load.
        CTextureManager::GetInstance()->RemoveUnreferencedResources();
        state.ResumeTiming();
    }
    Report(state, file, peak, kept, built);
}

/// The largest file of the package with the extension; empty without the package.
std::filesystem::path LargestModel(const std::string& extension)
{
    std::filesystem::path largest;
    for (const std::filesystem::path& file : test::TestModelFiles(extension)) {
        if (largest.empty() || std::filesystem::file_size(file) > std::filesystem::file_size(largest))
            largest = file;
    }
    return largest;
}

const int c_registered = [] {
    std::vector<std::pair<std::string, std::function<std::filesystem::path()>>> models = {
        {"grid_1M.stl", [] { return GridFile(); }}};
    for (const char* extension : {".fbx", ".dae", ".stl", ".ply"}) {
        const std::filesystem::path file = LargestModel(extension);
        if (!file.empty())
            models.emplace_back(file.filename().string(), [file] { return file; });
    }
    for (const auto& [name, file] : models) {
        benchmark::RegisterBenchmark(("BM_AssimpReadFile/" + name).c_str(),
                                     [file = file](benchmark::State& state) { AssimpReadFile(state, file()); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("BM_AssimpLoaderLoad/" + name).c_str(),
                                     [file = file](benchmark::State& state) { AssimpLoaderLoad(state, file()); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    return 0;
}();

} // namespace
} // namespace kbe
