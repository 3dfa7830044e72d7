#include "ModelScene.h"

#include <BrannickDemo/DemoScene.h>

#include <Brannick/GCamera.h>
#include <Brannick/GCameraHelper.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GModelLoader.h>
#include <Brannick/GRenderable.h>
#include <Brannick/GRenderOperation.h>
#include <Brannick/GScene.h>
#include <Brannick/GVertexIndexData.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CErrorException.h>
#include <Orvell/CRefPtr.h>
#include <Orvell/CStopwatch.h>

#include <System/Utf8.h>

#include <algorithm>
#include <cstdio>
#include <set>

namespace kbe::view {

namespace {

/// What a subtree holds: visual nodes, triangles, and the distinct state sets of its renderables.
struct CContents
{
    std::size_t nodes = 0;
    std::uint64_t triangles = 0;
    std::set<const CStateSet*> stateSets;
};

void Count(CSceneNode* node, CContents& contents)
{
    if (const auto* visual = dynamic_cast<CVisualNode*>(node)) {
        ++contents.nodes;
        PrimitiveCounts counts;
        for (std::uint32_t r = 0; r < visual->GetRenderableCount(); ++r) {
            CRenderable* renderable = visual->GetRenderable(r);
            CRenderOperation operation;
            renderable->GetRenderOperation(operation);
            if (operation.vertexData)
                AddPrimitiveCounts(operation.primitiveType,
                                   operation.useIndexes && operation.indexData ? operation.indexData->GetIndexCount()
                                                                               : operation.vertexData->GetVertexCount(),
                                   counts);
            if (const CStateSet* stateSet = renderable->GetStateSet())
                contents.stateSets.insert(stateSet);
        }
        contents.triangles += counts.triangles;
    } else if (const auto* group = dynamic_cast<CGroupNode*>(node)) {
        for (std::uint32_t i = 0; i < group->NumChildren(); ++i)
            Count(group->GetChild(i), contents);
    }
}

} // namespace

CModelScene::CModelScene(CScene& scene, const std::filesystem::path& file) : m_file(file)
{
    const std::wstring path = System::Utf8ToWide(file.string());
    CStopwatch watch;
    watch.Start();
    const CRefPtr<CGroupNode> model = new CGroupNode;
    CModelLoader loader;
    // OBJ groups become visual nodes of their own; the other options are the readers' defaults.
    const CRefPtr<CSceneNode> root =
        loader.LoadModel(CModelLoader::MFF_BY_EXTENSION, path, false, true, false, 1.0, nullptr, nullptr, false, true);
    if (!root)
        KBE_THROW(L"cannot read the model #" + path + L"#");
    model->AddChild(root.get());
    m_loadMilliseconds = double(watch.GetElapsedMicroseconds()) / 1000.0;

    CContents contents;
    Count(model.get(), contents);
    m_nodes = contents.nodes;
    m_triangles = contents.triangles;
    m_materials = contents.stateSets.size();
    {
        const CScene::CLocker lock(&scene);
        scene.GetRootNode()->AddChild(model.get());
    }
    scene.SetDirty();
    m_bounds = model->GetBoundingBox();

    CDemoScene::AddSunlight(scene);
}

void CModelScene::FitCamera(CCamera& camera, int width, int height) const
{
    const CVec3<float> centre = m_bounds.GetCenter();
    const CVec3<float> size = m_bounds.GetSize();
    const double reach = std::max({double(size.x), double(size.y), double(size.z), 1e-3});
    const CVec3<double> eye(centre.x + 0.8 * reach, centre.y - 1.6 * reach, centre.z + 1.0 * reach);
    CDemoScene::PlaceCamera(camera, eye, CVec3<double>(centre));
    CCameraHelper::ZoomToBox(&camera, m_bounds, width, height);
}

void CModelScene::PrintReport() const
{
    std::printf("Model %s: %zu nodes, %llu triangles, %zu materials, loaded in %.1f ms\n", m_file.string().c_str(),
                m_nodes, static_cast<unsigned long long>(m_triangles), m_materials, m_loadMilliseconds);
}

} // namespace kbe::view
