// A scene written to a 3DS file and read back draws its own picture on the OpenGL backend: a
// lit grid of boxes, each placed by its node, with a mirrored box among them (its faces
// turned round in the file) and one of a textured material, whose picture is saved beside the
// file and found again by the reader.

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestScenePass.h"
#include "Support/GL/PictureCheck.h"
#include "Support/LogCapture.h"
#include "Support/SceneGenerator.h"
#include "Support/TempDir.h"
#include "Support/TestBoxes.h"
#include "Support/TestCameras.h"
#include "Support/TestImages.h"

#include <Brannick/G3DSLoader.h>
#include <Brannick/GCamera.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GImportExportState.h>
#include <Brannick/GLight.h>
#include <Brannick/GModelExporter.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GScene.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTexture.h>
#include <Brannick/GVisualNode.h>

#include <System/Utf8.h>

#include <gtest/gtest.h>

namespace kbe::test {
namespace {

const CColor c_clear(20, 30, 40);
/// Colours pass through the file as fractions of 255 and come back truncated, and the
/// reader's normals are its own: a few steps of each channel.
constexpr int c_tolerance = 3;

class GLExportRoundTrip : public GLBackendTest
{
protected:
    GLExportRoundTrip()
    {
        CImportExportState::Reset();
        m_pass = AddOutputScenePass(m_chain);
        m_pass->SetClearColor(c_clear);
        CScene& scene = *m_chain.GetDefaultScene();
        scene.SetAmbient(CColor(60, 60, 70, 255));
        CLight* sun = scene.CreateLight(L"sun");
        sun->SetType(CLight::LT_DIRECTIONAL);
        sun->SetDirection(CVec3<float>(0.4f, 0.7f, -1.0f));
        sun->SetDiffuse(CColor(230, 230, 220, 255));
    }

    CFrame Draw()
    {
        DrawHostFrame(m_window, m_chain, *m_pass);
        return m_window.Window().LastFrame();
    }

    CTempDir m_folder;
    CGLTestDevice m_window{0, 128, 128};
    CRenderPassChain m_chain{&m_window.Device()};
    CRenderScenePass* m_pass = nullptr;
};

TEST_F(GLExportRoundTrip, TheSceneReadBackFromItsFileDrawsTheSamePicture)
{
    CScene& scene = *m_chain.GetDefaultScene();
    const CRefPtr<CStateSet> states = new CStateSet;
    states->SetLightingEnabled(true);
    states->SetDepthTestEnabled(true);
    states->SetMaterial(CColor(200, 150, 90));
    const CBox3<float> grid = AddDrawnBoxGrid(scene, 36, EnBoxNodeKind::VISUAL, states.get());
    // From above the grid's front left corner at its middle, the grid and the boxes beside it.
    const CVec3<double> eye(grid.Min.x - 1, grid.Min.y - 3, grid.Max.z + 3);
    CVec3<double> direction = CVec3<double>(grid.GetCenter().x, grid.GetCenter().y, 0) - eye;
    direction.Normalize();
    const CRefPtr<CCamera> camera = MakeCamera(CCamera::CT_PERSPECTIVE, eye, direction, {0, 0, 1}, 1, 1, 100, 1.0, 1);
    m_pass->SetCamera(camera.get());

    // A box mirrored in x beside the grid, of a two-sided material: the plain path draws its
    // faces turned round as the file holds them the right way round.
    const CRefPtr<CStateSet> mirroredStates = new CStateSet;
    mirroredStates->SetFaceMode(FM_FRONT_AND_BACK);
    mirroredStates->SetLightingEnabled(true);
    mirroredStates->SetDepthTestEnabled(true);
    mirroredStates->SetMaterial(CColor(90, 160, 220));
    const CFlatBox box({-0.5f, -0.5f, 0}, {0.5f, 0.5f, 1});
    auto* mirrored = new CPrimitiveRenderable(false);
    mirrored->SetVertexArray(box.positions, false);
    mirrored->SetNormalArray(box.normals);
    mirrored->SetIndexArray(box.indices, false);
    mirrored->SetPrimitiveType(OT_TRIANGLE_LIST);
    mirrored->SetStateSet(mirroredStates.get());
    auto* mirroredNode = new CVisualNode;
    mirroredNode->AddRenderable(mirrored);
    mirroredNode->SetTransform(CMatrix4<float>::MakeScale({-1.5f, 1, 1}) *
                               CMatrix4<float>::MakeTranslation({7.5f, 1, 0}));
    scene.AttachObject(mirroredNode);

    // A textured box in the grid's other corner: the texture replaces the lit colour.
    std::filesystem::create_directories(m_folder.Path() / "source");
    const std::filesystem::path picture =
        WritePicture(m_folder.Path() / "source" / "stripes.png", FIF_PNG, 8, 8, 24, Pattern);
    const CRefPtr<CStateSet> texturedStates = new CStateSet;
    texturedStates->SetLightingEnabled(true);
    texturedStates->SetDepthTestEnabled(true);
    // Made and filtered as the reader makes its textures.
    CTexture* texture =
        CTextureManager::GetInstance()->GetOrCreateByFile(System::Utf8ToWide(picture.string()), TU_MIPMAP);
    ASSERT_TRUE(texture);
    texturedStates->CreateTextureState(texture, 0)
        ->SetFilter(CTextureState::FP_MIN, CTextureState::FM_LINEAR_MIPMAP_LINEAR);
    auto* textured = new CPrimitiveRenderable(false);
    textured->SetVertexArray(box.positions, false);
    textured->SetNormalArray(box.normals);
    textured->SetIndexArray(box.indices, false);
    // Each face shows the whole picture.
    std::vector<CVec2<float>> coordinates;
    for (std::size_t face = 0; face < 6; ++face)
        coordinates.insert(coordinates.end(), {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    textured->SetTextureArray(0, coordinates);
    textured->SetPrimitiveType(OT_TRIANGLE_LIST);
    textured->SetStateSet(texturedStates.get());
    auto* texturedNode = new CVisualNode;
    texturedNode->AddRenderable(textured);
    texturedNode->SetTransform(CMatrix4<float>::MakeScale({1.5f, 1.5f, 1.5f}) *
                               CMatrix4<float>::MakeTranslation({-1.5f, 4, 0}));
    scene.AttachObject(texturedNode);

    const CFrame original = Draw();
    ASSERT_LT(CountPixels(original, c_clear, 0), original.width * original.height * 3 / 4) << "the scene shows";

    const std::filesystem::path file = m_folder.Path() / "out" / "scene.3ds";
    std::filesystem::create_directories(file.parent_path());
    // The file names its pictures without a folder, and the reader looks beside the file.
    ASSERT_TRUE(
        CModelExporter::Export(scene.GetRootNode(), System::Utf8ToWide(file.string()), L"", 1, nullptr, nullptr));

    CLogCapture log;
    C3DSLoader loader(false, false, false, 1);
    const CRefPtr<CSceneNode> loaded = loader.Load(System::Utf8ToWide(file.string()));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(log.Entries().size(), 1u) << "only the read time is logged: the texture is found";
    scene.Clear();
    {
        const CScene::CLocker lock(&scene);
        scene.GetRootNode()->AddChild(loaded.get());
    }
    scene.SetDirty();
    EXPECT_TRUE(MatchesPicture(
        Draw(), [&](unsigned x, unsigned y) { return original.Pixel(x, y); }, c_tolerance, "read back"));
}

} // namespace
} // namespace kbe::test
