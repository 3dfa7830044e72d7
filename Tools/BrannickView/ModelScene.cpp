#include "ModelScene.h"

#include <BrannickDemo/DemoScene.h>

#include <Brannick/GCamera.h>
#include <Brannick/GCameraHelper.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GObjReader.h>
#include <Brannick/GRenderable.h>
#include <Brannick/GScene.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CErrorException.h>
#include <Orvell/CRefPtr.h>
#include <Orvell/CStopwatch.h>

#include <System/Utf8.h>

#include <algorithm>
#include <cstdio>

namespace kbe::view {

namespace {

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return text;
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
    } else {
        KBE_THROW(L"no reader takes the model #" + path + L"#");
    }
    m_loadMilliseconds = double(watch.GetElapsedMicroseconds()) / 1000.0;

    m_nodes = model->NumChildren();
    for (std::uint32_t i = 0; i < model->NumChildren(); ++i) {
        const auto* node = dynamic_cast<CVisualNode*>(model->GetChild(i));
        for (std::uint32_t r = 0; node && r < node->GetRenderableCount(); ++r) {
            const CRenderable* renderable = node->GetRenderable(r);
            if (renderable->PrimitiveType() == OT_TRIANGLE_LIST)
                m_triangles += renderable->GetVertexCount() / 3;
        }
    }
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
