// Exporting the host's box grid (BrannickView's sample scene: visual nodes with reference
// renderables of one shared cube of 24 vertices and 12 triangles, 16 shared state sets, on the
// recording backend's main-memory buffers): the 10,000-box grid to one 3DS file, and a
// 1,000-box grid to ASCII PLY files, one per box, into a temporary folder emptied between
// exports (its removal untimed).
//
// Counters: boxes/s; peak_MB, how far the resident memory rose above where it stood before an
// export (measured on one export before the timed ones); file_MB, the bytes the export wrote.

#include "Shared/PeakMemory.h"
#include "Support/TempDir.h"
#include "Support/TestBackend.h"

#include <BrannickDemo/DemoScene.h>

#include <Brannick/GGroupNode.h>
#include <Brannick/GImportExportState.h>
#include <Brannick/GModelExporter.h>
#include <Brannick/GScene.h>

#include <Orvell/CRefPtr.h>

#include <System/Utf8.h>

#include <benchmark/benchmark.h>

#include <filesystem>

namespace kbe {
namespace {

constexpr double c_megabyte = 1024.0 * 1024.0;

/// The bytes of the folder's files.
double FolderMegabytes(const std::filesystem::path& folder)
{
    std::uintmax_t bytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file())
            bytes += entry.file_size();
    return double(bytes) / c_megabyte;
}

void Empty(const std::filesystem::path& folder)
{
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        std::filesystem::remove_all(entry.path());
}

/// Exports the grid of the boxes to the file name in a temporary folder, once untimed for the
/// memory's peak and then timed.
void ExportGrid(benchmark::State& state, std::size_t boxes, const char* name)
{
    const test::CTestBackend backend;
    const CRefPtr<CScene> scene = new CScene;
    const view::CDemoScene demo(*scene, boxes, false);
    const test::CTempDir folder;
    const std::wstring file = System::Utf8ToWide((folder.Path() / name).string());
    const auto exportOnce = [&] {
        CImportExportState::Reset();
        return CModelExporter::Export(scene->GetRootNode(), file, std::wstring(), 1.0, nullptr, nullptr);
    };

    double peak = 0;
    {
        const bench::CPeakMemory memory;
        if (!exportOnce()) {
            state.SkipWithError("the export failed");
            return;
        }
        peak = memory.Rise();
    }
    const double written = FolderMegabytes(folder.Path());
    for (auto _ : state) {
        state.PauseTiming();
        Empty(folder.Path());
        state.ResumeTiming();
        benchmark::DoNotOptimize(exportOnce());
    }
    state.counters["boxes/s"] = benchmark::Counter(double(boxes), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_MB"] = peak;
    state.counters["file_MB"] = written;
}

void BM_ExportGridTo3ds(benchmark::State& state)
{
    ExportGrid(state, std::size_t(state.range(0)), "grid.3ds");
}
BENCHMARK(BM_ExportGridTo3ds)->Arg(2500)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ExportGridToPly(benchmark::State& state)
{
    ExportGrid(state, 1000, "grid.ply");
}
BENCHMARK(BM_ExportGridToPly)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kbe
