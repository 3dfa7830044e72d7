#include "ModelScene.h"

#include <BrannickDemo/DemoScene.h>

#include <Brannick/G3DSLoader.h>
#include <Brannick/GCamera.h>
#include <Brannick/GCameraHelper.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GObjReader.h>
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

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return text;
}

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
    const std::string extension = Lower(file.extension().string());
    CStopwatch watch;
    watch.Start();
    const CRefPtr<CGroupNode> model = new CGroupNode;
    std::size_t materials = 0;
    if (extension == ".obj") {
        obj::CObjReader reader;
        if (!reader.Read(path))
            KBE_THROW(L"cannot read the OBJ model #" + path + L"#");
        reader.BuildGroupNode(model.get());
        materials = reader.GetMaterials().size();
    } else if (extension == ".3ds") {
        C3DSLoader reader(false, false, false, 1);
        const CRefPtr<CSceneNode> root = reader.Load(path);
        if (!root)
            KBE_THROW(L"cannot read the 3DS model #" + path + L"#");
        model->AddChild(root.get());
    } else {
        KBE_THROW(L"no reader takes the model #" + path + L"#");
    }
    m_loadMilliseconds = double(watch.GetElapsedMicroseconds()) / 1000.0;

    CContents contents;
    Count(model.get(), contents);
    m_nodes = contents.nodes;
    m_triangles = contents.triangles;
    // A 3DS model has a state set for each material its meshes use.
    m_materials = extension == ".obj" ? materials : contents.stateSets.size();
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
