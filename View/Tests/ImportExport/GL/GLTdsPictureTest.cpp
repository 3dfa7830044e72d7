// A 3DS model as the host sees it on the OpenGL backend: Debian's textured conformance cube,
// whose picture gives each of its sides a block of another colour, turned side by side
// towards the camera and a light along the view, drawn into a 128 × 128 window and read back.

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestScenePass.h"
#include "Support/GL/PictureCheck.h"
#include "Support/LogCapture.h"
#include "Support/TestImages.h"
#include "Support/TestModels.h"

#include <Brannick/G3DSLoader.h>
#include <Brannick/GCamera.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GScene.h>

#include <System/Utf8.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <set>

namespace kbe::test {
namespace {

constexpr unsigned int c_side = 128;
constexpr int c_tolerance = 14;
constexpr float c_halfPi = 1.5707964f;
/// Pixels sampled about the middle of the picture: every c_step-th up to c_reach away.
constexpr int c_reach = 24;
constexpr int c_step = 6;

bool Near(const CColor& a, const CColor& b)
{
    return std::abs(int(a.r) - int(b.r)) <= c_tolerance && std::abs(int(a.g) - int(b.g)) <= c_tolerance &&
        std::abs(int(a.b) - int(b.b)) <= c_tolerance;
}

class GLTdsPicture : public GLBackendTest
{
protected:
    CGLTestDevice m_window{0, c_side, c_side};
    CRenderPassChain m_chain{&m_window.Device()};
};

TEST_F(GLTdsPicture, EachSideOfTheTexturedCubeShowsABlockOfItsPicture)
{
    const std::filesystem::path model = TestModelFile("3DS/cube_with_diffuse_texture.3DS");
    const std::filesystem::path picture = TestModelFile("3DS/test.png");
    if (model.empty() || picture.empty())
        GTEST_SKIP() << "assimp-testmodels is not installed";

    // The picture's six blocks, 178 pixels square in two columns and three rows, each taken
    // where no word is written on it. The texture replaces the lit colour (the texture
    // state's default), so they are drawn as they are.
    std::vector<CColor> blocks;
    const BitmapPtr bitmap = LoadPicture(picture);
    const unsigned height = FreeImage_GetHeight(bitmap.get());
    for (unsigned row = 0; row < 3; ++row) {
        for (unsigned column = 0; column < 2; ++column) {
            const RGBQUAD texel = ColourAt(bitmap.get(), column * 178 + 150, height - 1 - (row * 178 + 150));
            blocks.emplace_back(texel.rgbRed, texel.rgbGreen, texel.rgbBlue);
        }
    }

    CLogCapture log;
    C3DSLoader loader(false, false, false, 1);
    const CRefPtr<CSceneNode> root = loader.Load(System::Utf8ToWide(model.string()));
    ASSERT_TRUE(root);
    EXPECT_EQ(log.Entries().size(), 1u) << "only the read time is logged: the texture is found";
    const CRefPtr<CGroupNode> holder = new CGroupNode;
    holder->AddChild(root.get());
    const CBox3<float> bounds = holder->GetBoundingBox();
    const CMatrix4<float> unit = CMatrix4<float>::MakeTranslation(-bounds.GetCenter()) *
        CMatrix4<float>::MakeScale(CVec3<float>(3, 3, 3) / bounds.GetSize().x);

    CRenderScenePass* pass = AddOutputScenePass(m_chain);
    const CColor clear(20, 30, 40);
    pass->SetClearColor(clear);
    pass->SetCamera(FrontCamera().get());
    CScene& scene = *m_chain.GetDefaultScene();
    LightAlongFrontView(scene);
    {
        const CScene::CLocker lock(&scene);
        scene.GetRootNode()->AddChild(holder.get());
    }
    scene.SetDirty();

    // Turns that bring each side in turn towards the camera at y = -5.
    const CVec3<float> z(0, 0, 1), x(1, 0, 0);
    const std::array<CMatrix4<float>, 6> turns = {
        CMatrix4<float>(),
        CMatrix4<float>::MakeRotation(z, c_halfPi),
        CMatrix4<float>::MakeRotation(z, 2 * c_halfPi),
        CMatrix4<float>::MakeRotation(z, 3 * c_halfPi),
        CMatrix4<float>::MakeRotation(x, c_halfPi),
        CMatrix4<float>::MakeRotation(x, -c_halfPi),
    };
    std::set<std::size_t> shown;
    for (std::size_t t = 0; t < turns.size(); ++t) {
        holder->SetTransform(unit * turns[t]);
        DrawHostFrame(m_window, m_chain, *pass);
        const CFrame& frame = m_window.Window().LastFrame();
        // Samples about the middle of the side the camera faces, which fills some 95 pixels.
        std::vector<int> votes(blocks.size(), 0);
        int samples = 0;
        for (int dy = -c_reach; dy <= c_reach; dy += c_step) {
            for (int dx = -c_reach; dx <= c_reach; dx += c_step) {
                const CColor pixel = frame.Pixel(unsigned(int(c_side / 2) + dx), unsigned(int(c_side / 2) + dy));
                ++samples;
                for (std::size_t b = 0; b < blocks.size(); ++b)
                    votes[b] += Near(pixel, blocks[b]);
            }
        }
        const std::size_t best = std::size_t(std::max_element(votes.begin(), votes.end()) - votes.begin());
        // The words written on a block take some of the samples. Else the samples are compared
        // with the block that won most of them, which writes the picture for a look.
        if (2 * votes[best] < samples) {
            EXPECT_TRUE(MatchesScene(
                frame,
                [&](unsigned int px, unsigned int py) -> std::optional<CColor> {
                    const int dx = int(px) - int(c_side / 2), dy = int(py) - int(c_side / 2);
                    if (std::abs(dx) > c_reach || std::abs(dy) > c_reach || dx % c_step != 0 || dy % c_step != 0)
                        return std::nullopt;
                    return blocks[best];
                },
                c_tolerance, "turn " + std::to_string(t)))
                << "no block of the picture shows";
        }
        shown.insert(best);
    }
    EXPECT_EQ(shown.size(), 6u) << "each side shows a block of its own";
}

} // namespace
} // namespace kbe::test
