// Skies as the host sees them on the OpenGL backend: 64 × 64 frames of a scene pass whose
// viewport shows a sky behind a scene triangle, read back from the window.

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestScenePass.h"
#include "Support/GL/PictureCheck.h"

#include <Brannick/GBrannickHelper.h>
#include <Brannick/GCamera.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GScene.h>
#include <Brannick/GSkyImposter.h>
#include <Brannick/GSkySphere.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GViewport.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <set>
#include <tuple>

namespace kbe::test {
namespace {

const CColor c_clear(20, 30, 40);
const CColor c_scene(200, 120, 40);
constexpr unsigned int c_side = 64;

class GLSkyPictures : public GLBackendTest
{
protected:
    GLSkyPictures()
    {
        m_pass = AddOutputScenePass(m_chain);
        m_pass->SetClearColor(c_clear);
        m_pass->SetCamera(m_camera.get());
    }

    CViewport& Viewport() { return *m_pass->GetViewport(); }

    /// A small unlit triangle in the middle of the view, drawn with depth test.
    void AddSceneTriangle()
    {
        auto* renderable = new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION, 0, true);
        renderable->SetData({0, 1, 2}, {{-0.5f, 0, -0.5f}, {0.5f, 0, -0.5f}, {0, 0, 0.5f}}, {}, {}, {}, {});
        renderable->SetPrimitiveType(OT_TRIANGLE_LIST);
        CRefPtr<CStateSet> states = new CStateSet();
        states->SetLightingEnabled(false);
        states->SetDiffuse(c_scene);
        states->SetDepthTestEnabled(true);
        renderable->SetStateSet(states.get());
        auto* node = new CVisualNode();
        node->AddRenderable(renderable);
        m_chain.GetDefaultScene()->AttachObject(node);
    }

    const CFrame& DrawFrame()
    {
        DrawHostFrame(m_window, m_chain, *m_pass);
        return m_window.Window().LastFrame();
    }

    CSkySphere& MakeSphere()
    {
        Viewport().SetBackgroundType(CViewport::BT_SKY_SPHERE);
        auto* sphere = dynamic_cast<CSkySphere*>(Viewport().GetSky());
        EXPECT_TRUE(sphere->SetResourceDir(CBrannickHelper::GetResourcesPath() + L"Sky"));
        return *sphere;
    }

    CGLTestDevice m_window{0, c_side, c_side};
    CRenderPassChain m_chain{&m_window.Device()};
    CRefPtr<CCamera> m_camera = FrontCamera();
    CRenderScenePass* m_pass = nullptr;
};

TEST_F(GLSkyPictures, TheSphereShowsItsGroundBelowTheHorizonAndTheBlueSkyAboveIt)
{
    CSkySphere& sphere = MakeSphere();
    const CFrame& frame = DrawFrame();
    // The camera looks along the horizon: the lower half is ground, exactly its colour.
    const CColor ground(116, 125, 64);
    for (unsigned y = c_side / 2 + 1; y < c_side; ++y)
        for (unsigned x = 0; x < c_side; ++x)
            ASSERT_EQ(frame.Pixel(x, y), ground) << x << "," << y;
    std::set<std::tuple<int, int, int>> skyColours;
    for (unsigned y = 0; y < c_side / 2 - 1; ++y)
        for (unsigned x = 0; x < c_side; ++x) {
            const CColor sky = frame.Pixel(x, y);
            ASSERT_GT(sky.b, sky.r) << x << "," << y;
            ASSERT_GE(sky.b, sky.g) << x << "," << y;
            skyColours.emplace(sky.r, sky.g, sky.b);
        }
    EXPECT_GT(skyColours.size(), 20u) << "the sky's picture, not one flat colour";

    sphere.SetGroundColor(CVec3<float>(0.2f, 0.4f, 0.6f));
    const CFrame& recoloured = DrawFrame();
    EXPECT_EQ(recoloured.Pixel(10, 60), CColor(51, 102, 153));
    EXPECT_EQ(recoloured.Pixel(50, 40), CColor(51, 102, 153));
}

TEST_F(GLSkyPictures, TheSceneCoversTheSphere)
{
    MakeSphere();
    AddSceneTriangle();
    const CFrame& frame = DrawFrame();
    EXPECT_EQ(frame.Pixel(32, 32), c_scene);
    EXPECT_EQ(frame.Pixel(32, 35), c_scene) << "below the horizon too";
    EXPECT_EQ(frame.Pixel(2, 62), CColor(116, 125, 64)) << "the ground beside it";
}

TEST_F(GLSkyPictures, TheImposterShowsItsCornerColoursWhateverTheCamera)
{
    Viewport().SetBackgroundImposterColor(CColor::Red, CColor::Green, CColor::Blue, CColor::White);
    const CFrame first = DrawFrame();
    const struct
    {
        unsigned x, y;
        CColor colour;
    } corners[] = {{0, 0, CColor::Red},
                   {c_side - 1, 0, CColor::Green},
                   {0, c_side - 1, CColor::Blue},
                   {c_side - 1, c_side - 1, CColor::White}};
    for (const auto& corner : corners) {
        const CColor pixel = first.Pixel(corner.x, corner.y);
        SCOPED_TRACE(testing::Message() << corner.x << "," << corner.y);
        EXPECT_NEAR(pixel.r, corner.colour.r, 8);
        EXPECT_NEAR(pixel.g, corner.colour.g, 8);
        EXPECT_NEAR(pixel.b, corner.colour.b, 8);
    }
    // The quad lies at clip depth 1, the far plane: not clipped, it covers every pixel.
    EXPECT_EQ(CountPixels(first, c_clear, 2), 0u);

    m_camera->LookAt(CVec3<float>(40, 30, -20), CVec3<float>(0, 0, 0), CVec3<float>(0, 0, 1));
    m_camera->SetFieldOfView(1.2f);
    m_camera->SetAspectRatio(2.0f);
    EXPECT_TRUE(MatchesPicture(
        DrawFrame(), [&](unsigned x, unsigned y) { return first.Pixel(x, y); }, 0, "moved camera"));
}

TEST_F(GLSkyPictures, TheSceneCoversTheImposter)
{
    Viewport().SetBackgroundImposterColor(CColor::Black, CColor::Black, CColor::Black, CColor::Black);
    AddSceneTriangle();
    const CFrame& frame = DrawFrame();
    EXPECT_EQ(frame.Pixel(32, 32), c_scene);
    EXPECT_EQ(frame.Pixel(2, 2), CColor::Black);
}

} // namespace
} // namespace kbe::test
