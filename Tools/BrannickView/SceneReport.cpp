/*
 * Prints scene figures to standard output for two command-line options. One function sets the
 * scene's own status beside the totals of a memory visitor's walk. The other packs the batch
 * packages, runs the space-priority optimiser while its log is echoed, and then sorts the packages
 * by the priority they ended up with.
 */
#include "SceneReport.h"

#include <Brannick/GBatchPackage.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GNodeMemVisitor.h>
#include <Brannick/GScene.h>
#include <Brannick/GSceneStatus.h>
#include <Brannick/GSpacePriorityOptimizer.h>

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>
#include <Orvell/GStdStringTrans.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <vector>

namespace kbe::view {

namespace {

// The %llu format needs exactly unsigned long long, while std::uint64_t is unsigned long on some
// platforms.
unsigned long long Number(std::uint64_t value)
{
    return static_cast<unsigned long long>(value);
}

} // namespace

void ReportScene(CScene& scene)
{
    SceneStatus status;
    scene.GetStatus(status);
    std::printf("Scene status (the vertex data primitive renderables hold; references hold none): %llu visual "
                "nodes, %llu renderables, %llu vertices, %llu triangles, %llu lines, %llu points, %llu bytes of "
                "vertex and index data\n",
                Number(status.visualNodeCount), Number(status.renderableCount), Number(status.vertexCount),
                Number(status.triangleCount), Number(status.lineCount), Number(status.pointCount),
                Number(status.totalBytes));
    // The walk of CScene::DumpSceneMemory, kept to read its totals.
    CNodeMemVisitor memory;
    // The walk fills the visitor, so it must come before the table and the totals are read.
    scene.GetRootNode()->AcceptVisitor(&memory);
    std::wostringstream table;
    memory.DumpSceneNodeMem(table);
    // The table is passed as an argument, so a percent sign in it is not taken for a format.
    std::printf("%s", GStdStringTrans::UnicodeToUtf8(table.str()).c_str());
    std::printf("Scene memory: %llu bytes\n", Number(memory.GetTotalMemoryBytes()));
    std::printf("Drawn by the scene's renderables, references included: %llu triangles, %llu lines, %llu points\n",
                Number(memory.GetSceneTriangleCount()), Number(memory.GetSceneLineCount()),
                Number(memory.GetScenePointCount()));
}

void HandOutSpacePriorities(CScene& scene)
{
    CLogManager& log = CSingleton<CLogManager>::GetInstance();
    // The sink stays in place for packing and optimising only; its number is kept so that just
    // this sink is removed afterwards.
    const int sink = log.AddSink([](const std::wstring& message, EnLogLevel) {
        std::printf("%s\n", GStdStringTrans::UnicodeToUtf8(message).c_str());
    });
    // The packages are made by packing, which the frames would do first otherwise.
    scene.PackBatchPackage();
    scene.OptimizeSpacePriority();
    log.RemoveSink(sink);
    // The optimiser counts only the packages it promotes among those that hold no promoted
    // box; a package that holds one takes that box's priority, which the log does not count.
    std::vector<CBatchPackage*> packages;
    scene.GetAllBatchPackages(packages);
    std::size_t ofTheirBoxes = 0, largest = 0;
    for (const CBatchPackage* package : packages) {
        // Each comparison adds 0 or 1. The package priority is ruled out here and counted below,
        // so no package falls into both counts; one below the node priority that was not promoted
        // shows only in the total.
        ofTheirBoxes += package->Priority() >= CSpacePriorityOptimizer::c_nodePriority &&
            package->Priority() != CSpacePriorityOptimizer::c_packagePriority;
        largest += package->Priority() == CSpacePriorityOptimizer::c_packagePriority;
    }
    std::printf("Batch packages: %zu, %zu with the priority of a promoted box they hold, %zu promoted as the "
                "largest tenth of the others\n",
                packages.size(), ofTheirBoxes, largest);
}

} // namespace kbe::view
