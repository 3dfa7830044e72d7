// A conformance model of each format read through the model loader as the host sees it on the
// OpenGL backend, and one FBX model through the host's FBX reader: each drawn from the front,
// fitted into a 96 × 96 window, covers the middle of the picture.

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestScenePass.h"
#include "Support/GL/PictureCheck.h"
#include "Support/TestModels.h"

#include <Brannick/GFBXLoader.h>
#include <Brannick/GModelLoader.h>
#include <Brannick/GSceneNode.h>
#include <Brannick/GRenderPassChain.h>

#include <System/Utf8.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace kbe::test {
namespace {

constexpr unsigned int c_side = 96;
const CColor c_clear(20, 30, 40);
constexpr int c_tolerance = 8;

class GLModelLoaderPicture : public GLBackendTest
{
protected:
    const CFrame& Draw(CSceneNode* model) { return DrawFittedModel(m_window, m_chain, model, c_clear); }

    CGLTestDevice m_window{0, c_side, c_side};
    CRenderPassChain m_chain{&m_window.Device()};
};

/// Whether the pixels around the middle of the picture all show the model.
bool CoversTheMiddle(const CFrame& frame)
{
    for (unsigned int y = c_side / 2 - 2; y <= c_side / 2 + 2; ++y) {
        for (unsigned int x = c_side / 2 - 2; x <= c_side / 2 + 2; ++x) {
            const CColor c = frame.Pixel(x, y);
            if (std::abs(c.r - c_clear.r) <= c_tolerance && std::abs(c.g - c_clear.g) <= c_tolerance &&
                std::abs(c.b - c_clear.b) <= c_tolerance)
                return false;
        }
    }
    return true;
}

class GLModelLoaderFormats : public GLModelLoaderPicture, public ::testing::WithParamInterface<const char*>
{ };

TEST_P(GLModelLoaderFormats, TheModelCoversTheMiddleOfThePicture)
{
    const std::filesystem::path path = TestModelFile(GetParam());
    if (path.empty())
        GTEST_SKIP() << "assimp-testmodels is not installed";
    CModelLoader loader;
    const CRefPtr<CSceneNode> model =
        loader.LoadModel(CModelLoader::MFF_BY_EXTENSION, System::Utf8ToWide(path.string()), false, true, false, 1.0,
                         nullptr, nullptr, false, true);
    ASSERT_NE(model, nullptr);
    const CFrame& frame = Draw(model.get());
    ASSERT_EQ(frame.width, c_side);
    EXPECT_TRUE(CoversTheMiddle(frame)) << "actual image: " << WriteFailureImage(frame, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Formats, GLModelLoaderFormats,
                         ::testing::Values("OBJ/box.obj", "3DS/cube_with_diffuse_texture.3DS", "FBX/box.fbx",
                                           "Collada/duck.dae", "STL/Wuson.stl", "PLY/cube.ply"));

TEST_F(GLModelLoaderPicture, TheFbxReaderDrawsTheBoxLitNotBlack)
{
    const std::filesystem::path path = TestModelFile("FBX/box.fbx");
    if (path.empty())
        GTEST_SKIP() << "assimp-testmodels is not installed";
    CFBXLoader loader;
    const CRefPtr<CSceneNode> model = loader.Load(System::Utf8ToWide(path.string()));
    ASSERT_NE(model, nullptr);
    const CFrame& frame = Draw(model.get());
    ASSERT_EQ(frame.width, c_side);
    EXPECT_TRUE(CoversTheMiddle(frame)) << "actual image: " << WriteFailureImage(frame, "fbx-reader");
    const CColor middle = frame.Pixel(c_side / 2, c_side / 2);
    EXPECT_GT(int(middle.r) + middle.g + middle.b, 150) << "actual image: " << WriteFailureImage(frame, "fbx-reader");
}

} // namespace
} // namespace kbe::test
