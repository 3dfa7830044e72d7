// OBJ models as the host sees them on the OpenGL backend: a cube of a red material and a quad
// textured with a picture the test writes, lit by a light along the view, drawn into a
// 128 × 128 window and read back.

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestScenePass.h"
#include "Support/GL/PictureCheck.h"
#include "Support/TempDir.h"
#include "Support/TestImages.h"

#include <Brannick/GCamera.h>
#include <Brannick/GObjReader.h>
#include <Brannick/GRenderable.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GScene.h>
#include <Brannick/GVisualNode.h>

#include <System/Utf8.h>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>

namespace kbe::test {
namespace {

constexpr unsigned int c_side = 128;
const CColor c_clear(20, 30, 40);
const RGBQUAD c_texels[2][2] = {{{0, 0, 255, 0}, {0, 255, 0, 0}}, {{255, 0, 0, 0}, {0, 255, 255, 0}}};

/// The pixel (x, y from the top) the front camera shows a point of the plane y = depth at.
std::pair<unsigned int, unsigned int> PixelOf(float x, float z, float depth)
{
    const double half = (depth + 5) * std::tan(3.14159265358979 / 6);
    return {unsigned((0.5 + x / half / 2) * c_side), unsigned((0.5 - z / half / 2) * c_side)};
}

class GLObjPicture : public GLBackendTest
{
protected:
    /// Reads the model the test writes, builds it, draws one frame of it.
    const CFrame& Draw()
    {
        // The texture: red bottom left, green bottom right, blue top left, yellow top right,
        // in blocks wide enough that filtering leaves their middles alone.
        WritePicture(m_folder.Path() / "checks.png", FIF_PNG, 16, 16, 24,
                     [](unsigned x, unsigned y) { return c_texels[y / 8][x / 8]; });
        m_folder.WriteFile("lib.mtl",
                           "newmtl red\nKa 0 0 0\nKd 1 0 0\nnewmtl checks\nKa 0 0 0\nKd 1 1 1\n"
                           "map_Kd checks.png\n");
        m_folder.WriteFile("model.obj",
                           "mtllib lib.mtl\n"
                           "v -2 -0.75 -0.75\nv -0.5 -0.75 -0.75\nv -0.5 0.75 -0.75\nv -2 0.75 -0.75\n"
                           "v -2 -0.75 0.75\nv -0.5 -0.75 0.75\nv -0.5 0.75 0.75\nv -2 0.75 0.75\n"
                           "usemtl red\ng cube\n"
                           "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n"
                           "v 0.5 0 -0.75\nv 2 0 -0.75\nv 2 0 0.75\nv 0.5 0 0.75\n"
                           "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                           "usemtl checks\ng quad\nf 9/1 10/2 11/3 12/4\n");
        obj::CObjReader reader;
        EXPECT_TRUE(reader.Read(System::Utf8ToWide((m_folder.Path() / "model.obj").string())));
        const CRefPtr<CVisualNode> model = new CVisualNode;
        reader.BuildVisualNode(model.get());

        CRenderScenePass* pass = AddOutputScenePass(m_chain);
        pass->SetClearColor(c_clear);
        pass->SetCamera(FrontCamera().get());
        CScene& scene = *m_chain.GetDefaultScene();
        LightAlongFrontView(scene);
        scene.AttachObject(model.get());
        DrawHostFrame(m_window, m_chain, *pass);
        return m_window.Window().LastFrame();
    }

    CTempDir m_folder;
    CGLTestDevice m_window{0, c_side, c_side};
    CRenderPassChain m_chain{&m_window.Device()};
};

TEST_F(GLObjPicture, ShowsTheMaterialColourAndTheTextureWhereTheyLie)
{
    // The cube's face towards the light in its material's red; each quarter of the quad, at
    // its middle, in its block's colour; the clear colour above the models.
    std::map<std::pair<unsigned int, unsigned int>, CColor> expected;
    expected[PixelOf(-1.25f, 0, -0.75f)] = CColor(255, 0, 0);
    const struct
    {
        float x, z;
        RGBQUAD texel;
    } quarters[] = {{0.875f, -0.375f, c_texels[0][0]},
                    {1.625f, -0.375f, c_texels[0][1]},
                    {0.875f, 0.375f, c_texels[1][0]},
                    {1.625f, 0.375f, c_texels[1][1]}};
    for (const auto& q : quarters)
        expected[PixelOf(q.x, q.z, 0)] = CColor(q.texel.rgbRed, q.texel.rgbGreen, q.texel.rgbBlue);
    expected[{c_side / 2, 4}] = c_clear;
    const CFrame& frame = Draw();
    EXPECT_TRUE(MatchesScene(
        frame,
        [&](unsigned int x, unsigned int y) -> std::optional<CColor> {
            const auto point = expected.find({x, y});
            return point == expected.end() ? std::nullopt : std::optional<CColor>(point->second);
        },
        12, "model"));
}

} // namespace
} // namespace kbe::test
