// Skies as the host sees them on the OpenGL backend: 64 × 64 frames of a scene pass whose
// viewport shows a sky behind a scene triangle, read back from the window.

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestScenePass.h"
#include "Support/GL/PictureCheck.h"

#include <Brannick/GAnimationManager.h>
#include <Brannick/GBrannickHelper.h>
#include <Brannick/GCamera.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GScene.h>
#include <Brannick/GRenderContext.h>
#include <Brannick/GRenderEngineCapabilities.h>
#include <Brannick/GSkyAtmosphere.h>
#include <Brannick/GSkyDome.h>
#include <Brannick/GSkyImposter.h>
#include <Brannick/GSkySphere.h>
#include <Brannick/GSkybox.h>
#include <Brannick/GTimeManager.h>
#include <Brannick/GTimeSource.h>
#include <Brannick/GViewport.h>

#include <Orvell/CRefPtr.h>

#include "Support/LogCapture.h"
#include "Support/TempDir.h"
#include "Support/TestImages.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <set>
#include <tuple>

namespace kbe::test {
namespace {

// Draws frames of a scene pass with different skies behind it and checks their pixels. A test
// picks a sky through the viewport's background calls, may add a triangle or aim the camera, and
// lets DrawFrame render and hand back the window's picture. Rows count from the top, and with the
// fixture's level camera the horizon falls between rows 31 and 32, so checks of large areas keep a
// row away from it. Flat colours are compared exactly, blended ones with a tolerance or by which
// channel is larger.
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
        AddUnlitTriangle(*m_chain.GetDefaultScene(), {{{-0.5f, 0, -0.5f}, {0.5f, 0, -0.5f}, {0, 0, 0.5f}}}, c_scene);
    }

    // Returns a reference to the window's last frame. A test that compares two frames keeps the
    // earlier one by value, as before and first do, so that the next draw cannot change it.
    const CFrame& DrawFrame()
    {
        DrawHostFrame(m_window, m_chain, *m_pass);
        return m_window.Window().LastFrame();
    }

    // The sky comes into being through the background type, so that is set first and GetSky asked
    // afterwards. The reference is borrowed from the viewport: use it while this background is in
    // place.
    CSkySphere& MakeSphere()
    {
        Viewport().SetBackgroundType(CViewport::BT_SKY_SPHERE);
        auto* sphere = dynamic_cast<CSkySphere*>(Viewport().GetSky());
        EXPECT_TRUE(sphere->SetResourceDir(CBrannickHelper::GetResourcesPath() + L"Sky"));
        return *sphere;
    }

    // Declared before the chain, which is built on its device; members are destroyed in reverse
    // order, so the device outlives the chain. The camera's initializer also runs before the
    // constructor body that hands it to the pass.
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
    // Rows 0 to 30; with the ground loop starting at row 33, the two rows that meet at the horizon
    // stay unchecked. The assertions stop at the first wrong pixel instead of reporting up to 1984
    // of them.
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
    // The setting's 0 to 1 range maps to bytes: 0.2 * 255 = 51, 0.4 * 255 = 102, 0.6 * 255 = 153.
    EXPECT_EQ(recoloured.Pixel(10, 60), CColor(51, 102, 153));
    EXPECT_EQ(recoloured.Pixel(50, 40), CColor(51, 102, 153));
}

TEST_F(GLSkyPictures, TheSceneCoversTheSphere)
{
    MakeSphere();
    AddSceneTriangle();
    const CFrame& frame = DrawFrame();
    EXPECT_EQ(frame.Pixel(32, 32), c_scene);
    // The triangle's lower edge at z = -0.5 lies about 5.5 pixels under the centre, near row 37,
    // so row 35 is still inside it.
    EXPECT_EQ(frame.Pixel(32, 35), c_scene) << "below the horizon too";
    EXPECT_EQ(frame.Pixel(2, 62), CColor(116, 125, 64)) << "the ground beside it";
}

TEST_F(GLSkyPictures, DriftingCloudsMoveBetweenFrames)
{
    CTimeSourceManager::GetInstance()->Add(
        CRefPtr<CBaseTimeSource>(new CCustomTimeSource("KBE_DEFAULT_SIMULATION_TIME_SOURCE")));
    CAnimationManager manager;
    CSkySphere& sphere = MakeSphere();
    sphere.AttachAnimationManager(&manager);
    sphere.SetCloudSpeed(200.0f);
    // Raised 45° from the horizon: with a vertical field of 60° the middle column spans about 15°
    // to 75°, so the picture holds sky to compare rather than ground.
    m_camera->LookAt(CVec3<float>(0, 0, 0), CVec3<float>(0, 1, 1), CVec3<float>(0, 0, 1));
    // A copy taken before the manager has applied any animation, so it shows the clouds at their
    // starting offset.
    const CFrame before = DrawFrame();
    for (int frame = 0; frame < 10; ++frame)
        manager.ApplySceneAnimations();
    const CFrame after = DrawFrame();
    int moved = 0;
    for (unsigned y = 0; y < c_side; ++y)
        for (unsigned x = 0; x < c_side; ++x) {
            const CColor a = before.Pixel(x, y), b = after.Pixel(x, y);
            // The conditional applies to the whole sum: a pixel counts once when its three channel
            // differences add up to more than 6. The limit of 400 is about a tenth of the 4096
            // pixels.
            moved += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 6 ? 1 : 0;
        }
    EXPECT_GT(moved, 400) << "cloud pixels moved";
    // Whatever offset the ten updates gathered, its product with a speed of 0 is 0, the same as in
    // the first frame, so the pictures must match with no tolerance.
    sphere.SetCloudSpeed(0.0f);
    manager.ApplySceneAnimations();
    // The program scrolls by offset times speed: stopped clouds stand where they started.
    EXPECT_TRUE(MatchesPicture(
        DrawFrame(), [&](unsigned x, unsigned y) { return before.Pixel(x, y); }, 0, "stopped clouds"));
    // These singletons live outside the fixture, so the time source added above would still be
    // there for a later test. The checks before this point are EXPECTs, which do not return early
    // and skip the cleanup.
    CTimeSourceManager::DestroyInstance();
    CClockTimerManager::DestroyInstance();
}

TEST_F(GLSkyPictures, TheImposterShowsItsCornerColoursWhateverTheCamera)
{
    // The colours go in as top left, top right, bottom left, bottom right, as the table below
    // reads them back.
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
        // A corner pixel's centre lies half a pixel inside both edges, so neighbouring colours
        // blend in: at the red corner about 2 * 255 / 128, or 4, is lost from red. The tolerance
        // of 8 covers that.
        EXPECT_NEAR(pixel.r, corner.colour.r, 8);
        EXPECT_NEAR(pixel.g, corner.colour.g, 8);
        EXPECT_NEAR(pixel.b, corner.colour.b, 8);
    }
    // The quad lies at clip depth 1, the far plane: not clipped, it covers every pixel.
    EXPECT_EQ(CountPixels(first, c_clear, 2), 0u);

    // Position, direction, field of view and aspect ratio all change, so a quad that used either
    // the view or the projection would give a different picture.
    m_camera->LookAt(CVec3<float>(40, 30, -20), CVec3<float>(0, 0, 0), CVec3<float>(0, 0, 1));
    m_camera->SetFieldOfView(1.2f);
    m_camera->SetAspectRatio(2.0f);
    EXPECT_TRUE(MatchesPicture(
        DrawFrame(), [&](unsigned x, unsigned y) { return first.Pixel(x, y); }, 0, "moved camera"));
}

TEST_F(GLSkyPictures, TheSceneCoversTheImposter)
{
    // Black differs from the clear colour, so the black pixel at (2, 2) shows that the imposter
    // was drawn and not merely left out.
    Viewport().SetBackgroundImposterColor(CColor::Black, CColor::Black, CColor::Black, CColor::Black);
    AddSceneTriangle();
    const CFrame& frame = DrawFrame();
    EXPECT_EQ(frame.Pixel(32, 32), c_scene);
    EXPECT_EQ(frame.Pixel(2, 2), CColor::Black);
}

TEST_F(GLSkyPictures, TheAtmosphereShowsItsGroundAndASkyBrighterTowardTheSun)
{
    Viewport().SetBackgroundType(CViewport::BT_ATMOSPHERE);
    auto& sky = *dynamic_cast<CSkyAtmosphere*>(Viewport().GetSky());
    const CFrame& grass = DrawFrame();
    // Copied out at once, because the frame is held by reference and another is drawn further
    // down. The grass is textured, so only the order of its channels is checked.
    const CColor textured = grass.Pixel(32, 60);
    EXPECT_GT(textured.g, textured.r) << "the grass below the horizon";
    EXPECT_GT(textured.g, textured.b);

    // A set colour makes the ground flat enough for an exact check, and without clouds the
    // brightness checks below compare the sky's own light.
    sky.SetGroundColor(CVec3<float>(0.2f, 0.4f, 0.6f));
    sky.SetCloudEffectEnable(false);
    // A low sun ahead and to the right, about 24° off the view: its light travels toward -x.
    sky.SetSunDirection(CVec3<float>(-0.45f, -1.0f, -0.15f));
    const CFrame& frame = DrawFrame();
    for (unsigned y = c_side / 2 + 1; y < c_side; ++y)
        for (unsigned x = 0; x < c_side; ++x)
            ASSERT_EQ(frame.Pixel(x, y), CColor(51, 102, 153)) << x << "," << y;
    const auto brightness = [&](unsigned x, unsigned y) {
        const CColor p = frame.Pixel(x, y);
        return int(p.r) + p.g + p.b;
    };
    // The sun stands near column 57, since 0.45 * 32 / tan 30° is about 25 right of the centre.
    // Column 60 is therefore close to it and column 4 far off, in three rows above the horizon.
    for (unsigned y : {4u, 16u, 28u})
        EXPECT_GT(brightness(60, y), brightness(4, y) + 30) << "row " << y;
    EXPECT_GT(frame.Pixel(32, 8).b, frame.Pixel(32, 8).r) << "a blue sky";
}

TEST_F(GLSkyPictures, TheDomeShowsItsTopAtTheZenithAndItsHorizonAtTheHorizon)
{
    Viewport().SetBackgroundType(CViewport::BT_DOME);
    const CFrame& level = DrawFrame();
    const CColor horizon(217, 240, 254), ground(153, 189, 144), top(107, 196, 251);
    // Ten columns, 0 to 63 in steps of 7, each read one row above the horizon and one row clear of
    // it below.
    for (unsigned x = 0; x < c_side; x += 7) {
        const CColor above = level.Pixel(x, c_side / 2 - 1);
        EXPECT_NEAR(above.r, horizon.r, 4) << x;
        EXPECT_NEAR(above.g, horizon.g, 4) << x;
        EXPECT_NEAR(above.b, horizon.b, 4) << x;
        EXPECT_EQ(level.Pixel(x, c_side / 2 + 1), ground) << x;
    }
    // The up vector changes to y because z would now be parallel to the view direction and leave
    // the camera's roll undefined.
    m_camera->LookAt(CVec3<float>(0, 0, 0), CVec3<float>(0, 0, 1), CVec3<float>(0, 1, 0));
    const CFrame& zenith = DrawFrame();
    const CColor centre = zenith.Pixel(c_side / 2, c_side / 2);
    EXPECT_NEAR(centre.r, top.r, 3);
    EXPECT_NEAR(centre.g, top.g, 3);
    EXPECT_NEAR(centre.b, top.b, 3);
}

/// The sample skybox's pictures under the resource folder, in the sky box's order.
std::array<std::wstring, 6> SkyboxFaces()
{
    const std::wstring sky = CBrannickHelper::GetResourcesPath() + L"Sky/skybox_";
    // The order matters to both tests below: the views are listed to match it, south along -y
    // first, and index 4 is the picture for up.
    return {sky + L"south.png", sky + L"north.png", sky + L"west.png",
            sky + L"east.png",  sky + L"up.png",    sky + L"down.png"};
}

TEST_F(GLSkyPictures, TheSkyboxShowsEachPictureOnTheSameFaceWithACubeMapAndWithSixFaces)
{
    const std::array<std::wstring, 6> faces = SkyboxFaces();
    const struct
    {
        CVec3<float> direction, up;
        CColor centre;
    } views[] = {{{0, -1, 0}, {0, 0, 1}, {200, 80, 60}},  {{0, 1, 0}, {0, 0, 1}, {60, 110, 200}},
                 {{-1, 0, 0}, {0, 0, 1}, {70, 170, 90}},  {{1, 0, 0}, {0, 0, 1}, {220, 190, 60}},
                 {{0, 0, 1}, {0, 1, 0}, {140, 200, 230}}, {{0, 0, -1}, {0, 1, 0}, {120, 90, 60}}};
    // Filled in the first round and read by the same index in the second, so the cube map round
    // has to come first.
    std::vector<CFrame> cube;
    CRenderEngineCapabilities& capabilities = *CResourceContext::GetInstance()->GetRenderCapabilities();
    for (bool sixFaces : {false, true}) {
        SCOPED_TRACE(sixFaces ? "six faces" : "cube map");
        // Taken away before SetSkyBox, which is then expected to build six faces; the type check
        // below confirms which path the round is really testing.
        if (sixFaces)
            capabilities.UnsetCapability(CAP_CUBE_MAPPING);
        // Leaves the sky of the earlier round before the same six pictures are set again, so that
        // the second call starts from a plain background.
        Viewport().SetBackgroundType(CViewport::BT_COLOR);
        Viewport().SetSkyBox(true, faces.data(), nullptr);
        const auto* skybox = dynamic_cast<CSkybox*>(Viewport().GetSky());
        ASSERT_EQ(skybox->GetType(), sixFaces ? CSkybox::SBT_SIX_FACES : CSkybox::SBT_CUBE_MAP);
        for (std::size_t i = 0; i < std::size(views); ++i) {
            SCOPED_TRACE(i);
            m_camera->LookAt(CVec3<float>(0, 0, 0), views[i].direction, views[i].up);
            const CFrame frame = DrawFrame();
            // Tells which picture is shown, but not how it is turned: a mirrored or rotated
            // picture could have the same colour at its centre. The comparison further down covers
            // that.
            EXPECT_EQ(frame.Pixel(c_side / 2, c_side / 2), views[i].centre);
            if (!sixFaces) {
                cube.push_back(frame);
                continue;
            }
            // The letters and frames too: upright and unmirrored on both paths.
            int different = 0;
            for (unsigned y = 0; y < c_side; ++y)
                for (unsigned x = 0; x < c_side; ++x) {
                    const CColor a = frame.Pixel(x, y), b = cube[i].Pixel(x, y);
                    // The two paths may filter edges slightly differently, so a pixel counts only
                    // when its channel differences sum to more than 60, and fewer than 40 of 4096
                    // may do so.
                    different += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 60 ? 1 : 0;
                }
            EXPECT_LT(different, 40) << "pixels that differ between the paths";
        }
    }
    // Put back because the capabilities belong to the shared resource context and not to this
    // fixture.
    capabilities.SetCapability(CAP_CUBE_MAPPING);
}

TEST_F(GLSkyPictures, ACubeMapOfPicturesItRefusesLeavesNothingDrawn)
{
    test::CTempDir folder;
    std::array<std::wstring, 6> faces = SkyboxFaces();
    // Cube map faces have to be square; this one is 8 by 4 and takes the place of the up picture
    // while the other five stay good.
    faces[4] = test::WritePicture(folder.Path() / "oblong.png", FIF_PNG, 8, 4, 24, test::Pattern).wstring();
    // Capturing starts before SetSkyBox, as the message is logged during that call.
    test::CLogCapture log;
    Viewport().SetSkyBox(true, faces.data(), nullptr);
    EXPECT_EQ(log.Count(L"Init Cube Map Texture with image list failed.", LL_FAILED_OPERATION), 1);
    const auto* skybox = dynamic_cast<CSkybox*>(Viewport().GetSky());
    // The sky object itself still exists after the failure, but with no renderables and no
    // environment map, so the frame keeps the clear colour in each pixel.
    EXPECT_TRUE(skybox->GetSkyRenderableArray().empty());
    EXPECT_EQ(skybox->GetEnvironmentMap(), nullptr);
    EXPECT_TRUE(IsFilledWith(DrawFrame(), c_clear, 0));
}

} // namespace
} // namespace kbe::test
