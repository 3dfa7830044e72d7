#include "ModelScene.h"

#include <BrannickDemo/DemoScene.h>

#include <Brannick/GAssimpLoader.h>
#include <Brannick/GCamera.h>
#include <Brannick/GCameraHelper.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GObjReader.h>
#include <Brannick/GRenderable.h>
#include <Brannick/GScene.h>
#include <Brannick/GStateSet.h>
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

/// The formats read through the import library.
bool IsImportLibraryFormat(const std::string& extension)
{
    return extension == ".fbx" || extension == ".dae" || extension == ".stl" || extension == ".ply";
}

/// Counts the nodes below the group (at every depth), the triangles of their renderables and
/// the state sets these use.
void CountNodes(const CGroupNode& group, std::size_t& nodes, std::uint64_t& triangles,
                std::set<const CStateSet*>& stateSets)
{
    for (std::uint32_t i = 0; i < group.NumChildren(); ++i) {
        ++nodes;
        const CSceneNode* child = group.GetChild(i);
        if (const auto* inner = dynamic_cast<const CGroupNode*>(child))
            CountNodes(*inner, nodes, triangles, stateSets);
        const auto* node = dynamic_cast<const CVisualNode*>(child);
        for (std::uint32_t r = 0; node && r < node->GetRenderableCount(); ++r) {
            const CRenderable* renderable = node->GetRenderable(r);
            const std::uint32_t indices = renderable->GetIndexCount();
            if (renderable->PrimitiveType() == OT_TRIANGLE_LIST)
                triangles += (indices > 0 ? indices : renderable->GetVertexCount()) / 3;
            stateSets.insert(renderable->GetStateSet());
        }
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
    if (extension == ".obj") {
        obj::CObjReader reader;
        if (!reader.Read(path))
            KBE_THROW(L"cannot read the OBJ model #" + path + L"#");
        reader.BuildGroupNode(model.get());
        m_materials = reader.GetMaterials().size();
    } else if (IsImportLibraryFormat(extension)) {
        CAssimpLoader loader;
        const CRefPtr<CSceneNode> root = loader.Load(path, nullptr, true, nullptr, nullptr, nullptr);
        if (!root)
            KBE_THROW(L"cannot read the model #" + path + L"#");
        model->AddChild(root.get());
    } else {
        KBE_THROW(L"no reader takes the model #" + path + L"#");
    }
    m_loadMilliseconds = double(watch.GetElapsedMicroseconds()) / 1000.0;

    std::set<const CStateSet*> stateSets;
    CountNodes(*model, m_nodes, m_triangles, stateSets);
    // The import-library reader makes one state set per material of the file.
    stateSets.erase(nullptr);
    if (IsImportLibraryFormat(extension))
        m_materials = stateSets.size();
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
