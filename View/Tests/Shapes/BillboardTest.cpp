// The billboard: its quad, a box that holds the quad however it turns, its memory figure,
// the draw in the device's billboard frame facing the camera, and the host executable's name
// and folder, checked in a copy of a small program under the names that matter.

#include "Support/ChildProcess.h"
#include "Support/TempDir.h"
#include "Support/TestBackend.h"
#include "Support/TestCameras.h"
#include "Support/TestDraws.h"
#include "Support/TestImages.h"

#include <Brannick/GBillboard.h>
#include <Brannick/GCamera.h>
#include <Brannick/GCameraHelper.h>
#include <Brannick/GFrustum.h>
#include <Brannick/GStateSet.h>

#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

namespace kbe {
namespace {

class Billboard : public ::testing::Test
{
protected:
    test::CTestBackend m_backend;
};

TEST_F(Billboard, QuadStandsOnItsXAxisAndItsBoxHoldsItHoweverItTurns)
{
    const CRefPtr<CCamera> camera = new CCamera;
    const CRefPtr<CBillboard> node = new CBillboard(camera.get());
    ASSERT_EQ(node->GetRenderableCount(), 1u);
    auto* quad = static_cast<CBillboardRenderable*>(node->GetRenderable(0));
    std::vector<CVec3f> positions;
    quad->GetVertexArray(positions);
    EXPECT_EQ(positions, (std::vector<CVec3f>{{-800, 2500, 0}, {-800, 0, 0}, {800, 2500, 0}, {800, 0, 0}}));
    std::vector<CVec2f> coordinates;
    quad->GetTextureArray(0, coordinates);
    EXPECT_EQ(coordinates, (std::vector<CVec2f>{{0, 1}, {0, 0}, {1, 1}, {1, 0}}));
    std::vector<CColor> colours;
    quad->GetColorArray(colours);
    EXPECT_EQ(colours, std::vector<CColor>(4, CColor::White));
    EXPECT_EQ(quad->PrimitiveType(), OT_TRIANGLE_STRIP);
    EXPECT_FALSE(quad->GetStateSet()->GetLightingEnabled());

    // The quad's corners turned every way about its origin stay in the box: their distance
    // from the origin, √(800² + 2500²), is within the box's half side.
    CPrimitiveRenderable* renderable = quad; // the box is asked for through the base, as nodes do
    const CBox3<float> box = renderable->ComputeBoundingBoxImpl();
    const float reach = std::hypot(800.0f, 2500.0f);
    for (int i = 0; i < 3; ++i) {
        EXPECT_LE(box.Min[i], -reach);
        EXPECT_GE(box.Max[i], reach);
    }
    camera->LookAt({1e4f, 3, 2}, {0, 0, 0}, {0, 0, 1});
    EXPECT_EQ(renderable->ComputeBoundingBoxImpl(), box);

    EXPECT_EQ(quad->GetManageredMemBytes(),
              CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_COLOR, 1, false)
                      .GetManageredMemBytes() +
                  (sizeof(CBillboardRenderable) - sizeof(CPrimitiveRenderable)));
}

TEST_F(Billboard, DrawsInAFrameFacingTheCamera)
{
    const CRefPtr<CCamera> camera = new CCamera;
    camera->LookAt({10, 0, 0}, {0, 0, 0}, {0, 0, 1});
    const CRefPtr<CBillboardRenderable> quad = new CBillboardRenderable(camera.get());
    test::CDrawRecordingDevice device(m_backend.Log());
    quad->Render(&device);
    ASSERT_EQ(device.Draws().size(), 1u);
    // Seen from +x: the quad's x runs along +y (to the right on screen), its y upward, its
    // face towards the eye.
    const CMatrix4f& world = device.Draws()[0].world;
    const CVec3f right = world.TransformPoint({1, 0, 0});
    const CVec3f up = world.TransformPoint({0, 1, 0});
    const CVec3f front = world.TransformPoint({0, 0, 1});
    for (const auto& [got, want] : {std::pair{right, CVec3f(0, 1, 0)}, {up, CVec3f(0, 0, 1)}, {front, CVec3f(1, 0, 0)}})
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(got[i], want[i], 1e-5);
    EXPECT_EQ(device.GetWorldMatrix(), CMatrix4f()) << "billboard mode ends with the draw";

    // Without a camera it draws unturned.
    const CRefPtr<CBillboardRenderable> lone = new CBillboardRenderable(nullptr);
    device.Clear();
    lone->Render(&device);
    ASSERT_EQ(device.Draws().size(), 1u);
    EXPECT_EQ(device.Draws()[0].world, CMatrix4f());
}

TEST_F(Billboard, BoxTestsKeepItWhileOnlyTheTopOfItsQuadIsInView)
{
    // A narrow view far off whose lower plane passes above z = 2180 everywhere within 2000 of
    // the node: the quad, facing this eye, reaches 2482 up into it.
    const CRefPtr<CCamera> camera = test::MakeCamera(CCamera::CT_PERSPECTIVE, {0, -20000, 2400}, {0, 1, 0}, {0, 0, 1},
                                                     1, 100, 50000, 2 * std::atan(0.01), 1);
    const CRefPtr<CBillboard> node = new CBillboard(camera.get());
    CFrustum frustum(4);
    CCameraHelper::GetFullFrustum(camera.get(), frustum);
    EXPECT_TRUE(node->CheckBoxInFrustum(frustum));

    // The quad's top edge as this camera's draw places it is inside the view.
    test::CDrawRecordingDevice device(m_backend.Log());
    node->GetRenderable(0)->Render(&device);
    ASSERT_EQ(device.Draws().size(), 1u);
    const CVec3f topCentre = device.Draws()[0].world.TransformPoint({0, 2500, 0});
    EXPECT_GT(topCentre.z, 2400.0f);
    EXPECT_EQ(frustum.ContainsPoint(topCentre), CP_INSIDE);
}

TEST(BillboardHost, TheExecutablesNameAndFolderDecideFacingAndTexture)
{
    const test::CTempDir folder;
    const std::filesystem::path deep = folder.Path() / std::string(150, 'd') / std::string(150, 'e');
    std::filesystem::create_directories(deep);
    const std::filesystem::path tree = test::WritePicture(deep / "Tree.png", FIF_PNG, 4, 4, 32, [](unsigned, unsigned) {
        return RGBQUAD{0, 200, 0, 255};
    });
    const struct
    {
        const char* name;
        const char* facing;
    } hosts[] = {
        {"viewer", "turned"},
        {"Quorrel_billboard_disabled.exe", "unturned"},
        {"quorrel_billboard_disabled.exe", "turned"},
    };
    for (const auto& host : hosts) {
        SCOPED_TRACE(host.name);
        const std::filesystem::path program = deep / host.name;
        std::filesystem::copy_file(test::BinaryFolder() / "BillboardProbe", program,
                                   std::filesystem::copy_options::overwrite_existing);
        const test::ChildResult result = test::RunChild(program);
        ASSERT_EQ(result.exitCode, 0);
        // The texture is read from beside the executable, a path longer than 260 characters.
        EXPECT_EQ(result.output, std::string(host.facing) + "\n" + tree.string() + "\n");
    }
}

} // namespace
} // namespace kbe
