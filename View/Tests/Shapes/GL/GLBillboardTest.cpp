// A billboard drawn through a whole frame on the OpenGL backend: it shows its full face to
// the camera from the front and from the side, and it is not culled while only the top of
// its quad is in view. No "Tree.png" lies beside the test program, so the quad shows its
// white vertex colours.

#include "ViewAids/GL/GLViewAidScene.h"

#include <Brannick/GBillboard.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace kbe::test {
namespace {

using GLBillboard = GLViewAidScene;

CRefPtr<CCamera> CameraAt(const CVec3<double>& eye, const CVec3<double>& direction, double fieldOfView)
{
    return MakeCamera(CCamera::CT_PERSPECTIVE, eye, direction, {0, 0, 1}, 1, 100, 50000, fieldOfView, 1);
}

TEST_F(GLBillboard, FacesTheCameraFromEverySide)
{
    // 4000 away with a 60-degree view: the quad is about 22 pixels wide and, leaning back to
    // face the eye above it, a little less than 35 high. Seen edge-on it would cover a few
    // dozen pixels.
    SetCamera(CameraAt({0, -4000, 1250}, {0, 1, 0}, std::numbers::pi / 3));
    const CRefPtr<CBillboard> billboard = new CBillboard(m_camera.get());
    Add(billboard.get());
    const std::size_t front = CountPixels(DrawFrame(), CColor::White, 2);
    EXPECT_GT(front, 550u);
    EXPECT_LT(front, 22u * 35u);
    EXPECT_EQ(m_window.Window().LastFrame().Pixel(32, 32), CColor::White);

    // From the side the quad has turned: the same face, not its edge.
    m_camera->SetAllParamsd(CCamera::CT_PERSPECTIVE, {4000, 0, 1250}, {-1, 0, 0}, {0, 0, 1}, 1, 100, 50000,
                            std::numbers::pi / 3, 1);
    m_camera->Invalidate(true, true, false);
    const CFrame& side = DrawFrame();
    EXPECT_NEAR(double(CountPixels(side, CColor::White, 2)), double(front), 20.0);
    EXPECT_EQ(side.Pixel(32, 32), CColor::White);
    EXPECT_EQ(side.Pixel(5, 32), c_viewAidBackground);
}

TEST_F(GLBillboard, ShowsTheTopOfItsQuadInAViewAboveTheRest)
{
    // A narrow view far off whose lower plane passes above z = 2180 everywhere within 2000 of
    // the billboard: of the quad, which reaches 2482 up when it faces this eye, only the top
    // shows, in the lower two thirds of the picture. (Whether box tests keep it is checked
    // without the backend.)
    SetCamera(CameraAt({0, -20000, 2400}, {0, 1, 0}, 2 * std::atan(0.01)));
    const CRefPtr<CBillboard> billboard = new CBillboard(m_camera.get());
    Add(billboard.get());
    const CFrame& frame = DrawFrame();
    EXPECT_EQ(frame.Pixel(32, 50), CColor::White);
    EXPECT_EQ(frame.Pixel(32, 60), CColor::White);
    EXPECT_EQ(frame.Pixel(32, 5), c_viewAidBackground);
}

} // namespace
} // namespace kbe::test
