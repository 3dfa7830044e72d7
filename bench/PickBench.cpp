// Picking over a building-like grid (the scene generator of the test support) of 100,000
// nodes of 10 triangles each, a million triangles in all, under a camera that sees about a
// quarter of it: a ray pick under the cursor, a rectangle selection of nodes and of ids, and
// the build of the scene's voxel index. Ray picks pay for the triangle tests of the nodes the
// octree lets through; the voxel figure is the time of one full rebuild (grid sized by the
// scene, fill, boundary marking) and the cells it made.
//
// Arguments: rectangle side in pixels of a 1000 × 1000 viewport (selection only).

#include "Support/SceneGenerator.h"
#include "Support/TestBackend.h"

#include <Brannick/GCamera.h>
#include <Brannick/GCameraHelper.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GLargeCoordsGlobalManager.h>
#include <Brannick/GRenderCmbGlobalManage.h>
#include <Brannick/GScene.h>
#include <Brannick/GVoxelIndex.h>

#include <Orvell/CSingleton.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <set>
#include <vector>

namespace kbe {
namespace {

constexpr std::size_t c_nodes = 100000;
constexpr std::uint32_t c_trianglesPerNode = 10;
constexpr int c_viewport = 1000;

// Built once: building the scene takes far longer than picking in it.
struct CPickScene
{
    CPickScene()
    {
        for (std::size_t i = 0; i < generated.nodes.size(); ++i)
            generated.nodes[i]->SetID(std::int64_t(i) + 1);
        scene->GetRootNode()->AddChild(generated.root.get());
        test::AimAtQuarter(*camera, generated);
    }

    test::CGeneratedScene generated =
        test::MakeGridScene({.nodeCount = c_nodes, .trianglesPerNode = c_trianglesPerNode});
    CRefPtr<CScene> scene = new CScene;
    CRefPtr<CCamera> camera = new CCamera;
};

CPickScene& Scene()
{
    // Nodes reach these registries when they go, and the primitive renderables the buffer
    // manager of the backend: they must be made first, so that they outlive the kept scene.
    CSingleton<CLargeCoordsGlobalManager>::GetInstance();
    CSingleton<CRenderCmbGlobalManage>::GetInstance();
    static test::CTestBackend backend;
    static CPickScene scene;
    return scene;
}

// The pick rays of a cursor moving over the camera's view on a fixed path.
std::vector<CRay3f> CursorRays(const CCamera& camera, int count)
{
    std::vector<CRay3f> rays;
    for (int i = 0; i < count; ++i) {
        const CVec2<int> pixel((i * 37) % c_viewport, (i * 61) % c_viewport);
        rays.emplace_back(CCameraHelper::ViewportPosToWorldPos(&camera, pixel, 0.0f, c_viewport, c_viewport),
                          CCameraHelper::ViewportPosToWorldPos(&camera, pixel, 1.0f, c_viewport, c_viewport));
    }
    return rays;
}

CFrustum RectangleFrustum(const CCamera& camera, int side)
{
    const int low = (c_viewport - side) / 2;
    CFrustum frustum;
    CCameraHelper::GetFrustum(&camera, CBox2<int>({low, low}, {low + side, low + side}), c_viewport, c_viewport,
                              frustum, 0.0f, 1.0f);
    return frustum;
}

void BM_RayPick(benchmark::State& state)
{
    CPickScene& s = Scene();
    const std::vector<CRay3f> rays = CursorRays(*s.camera, 256);
    std::size_t next = 0;
    std::int64_t hits = 0;
    for (auto _ : state) {
        CVec3<float> point;
        const CVisualNode* node = s.scene->PickObject(rays[next++ % rays.size()], &point, 0.0f, 0.0f, nullptr, nullptr);
        hits += node != nullptr;
        benchmark::DoNotOptimize(node);
    }
    state.counters["hit%"] = 100.0 * double(hits) / double(state.iterations());
}
BENCHMARK(BM_RayPick)->Unit(benchmark::kMicrosecond);

void BM_RaySceneQuerySorted(benchmark::State& state)
{
    CPickScene& s = Scene();
    const std::vector<CRay3f> rays = CursorRays(*s.camera, 256);
    const CRefPtr<CRaySceneQuery> query = s.scene->CreateRayQuery(CRay3f(), 0xFFFFFFFF);
    query->SetSortByDistance(true, 0);
    std::size_t next = 0;
    std::size_t records = 0;
    for (auto _ : state) {
        query->SetRay(rays[next++ % rays.size()]);
        records += query->Execute(0.0f, 0.0f, nullptr, nullptr).size();
    }
    state.counters["hits/ray"] = double(records) / double(state.iterations());
}
BENCHMARK(BM_RaySceneQuerySorted)->Unit(benchmark::kMicrosecond);

void BM_RectangleSelectIds(benchmark::State& state)
{
    CPickScene& s = Scene();
    const CFrustum frustum = RectangleFrustum(*s.camera, int(state.range(0)));
    std::vector<std::int64_t> ids;
    for (auto _ : state) {
        ids.clear();
        s.scene->SelectObjects(frustum.Ray(), frustum, ids, false, nullptr);
        benchmark::DoNotOptimize(ids.data());
    }
    state.counters["selected"] = double(ids.size());
}
BENCHMARK(BM_RectangleSelectIds)->ArgName("side")->Arg(50)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_RectanglePickNodes(benchmark::State& state)
{
    CPickScene& s = Scene();
    const CFrustum frustum = RectangleFrustum(*s.camera, int(state.range(0)));
    std::vector<CSceneNode*> nodes;
    for (auto _ : state) {
        nodes.clear();
        s.scene->PickObject(frustum, nodes, false, nullptr, nullptr);
        benchmark::DoNotOptimize(nodes.data());
    }
    state.counters["picked"] = double(nodes.size());
}
BENCHMARK(BM_RectanglePickNodes)->ArgName("side")->Arg(50)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_VoxelIndexBuild(benchmark::State& state)
{
    CPickScene& s = Scene();
    const CRefPtr<CVoxelIndex> index = new CVoxelIndex;
    index->AddRootSceneNode(s.scene->GetRootNode());
    for (auto _ : state) {
        index->SetDirty(FFD_BOUNDING_BOX);
        if (!index->Calculate())
            state.SkipWithError("the voxel index was not built");
    }
    state.counters["cells"] = double(index->GetCellCount());
    state.counters["cellsPerAxis"] = double(index->GetCellsPerAxis());
    std::set<CVisualNode*> boundary;
    index->CollectBoundNodes(boundary);
    state.counters["boundaryNodes"] = double(boundary.size());
}
BENCHMARK(BM_VoxelIndexBuild)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kbe
