// Conversions between world, device and viewport coordinates and the pick and full frusta,
// against positions computed by hand for a perspective and an orthographic camera.

#include <Brannick/GCameraHelper.h>

#include "Support/TestCameras.h"

#include <Brannick/GCamera.h>
#include <Brannick/GFrustum.h>

#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

namespace kbe {
namespace {

// Converts hand-computed points with CCameraHelper, using one perspective and one orthographic
// camera whose view volumes have simple sizes. World positions are found from device coordinates
// or from a pixel with a depth, and the reverse path projects a world point to a pixel. The two
// pixel scales differ slightly, so a round trip can shift a pixel. The frustum tests turn a pixel
// rectangle and a depth interval into a volume and compare it, plane by plane, with one built
// straight from the expected corners.
constexpr double c_pi = 3.14159265358979323846;

// At the origin looking along +Y with +Z up and +X to the right, a 90 degree view twice as
// wide as high: the near plane (distance 1) spans x −2..2 and z −1..1, the far plane
// (distance 100) a hundred times that.
CRefPtr<CCamera> Perspective()
{
    // Half the angle is 45 degrees, so the half height equals the distance, 1 at near and 100 at
    // far, and the aspect 2 doubles that across. The last argument, the orthographic window
    // height, has no part in these values.
    return test::MakeCamera(CCamera::CT_PERSPECTIVE, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 2, 1, 100, c_pi / 2, 1000);
}

// At (0, −10, 0) looking along +Y: a window 20 wide and 10 high from y −10 (near 0) to y 10
// (far 20).
CRefPtr<CCamera> Orthographic()
{
    // The window height 10 and the aspect 2 give half sizes of 5 and 10; the field of view has no
    // part here. Near can be 0 because an orthographic projection does not divide by the distance.
    return test::MakeCamera(CCamera::CT_ORTHOGRAPHIC, {0, -10, 0}, {0, 1, 0}, {0, 0, 1}, 2, 0, 20, c_pi / 2, 10);
}

void ExpectNear(const CVec3<double>& actual, const CVec3<double>& expected, double tolerance)
{
    // The tolerance is absolute and applies to each component. Near a coordinate of 200
    // neighbouring floats lie about 1.5e-5 apart, so a tolerance of 1e-9 leaves no room for float
    // rounding there.
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Normalised device depth of a point at a distance in front of the eye (the camera's
// projections map near to −1 and far to 1).
double PerspectiveDeviceDepth(double distance, double n, double f)
{
    // With n = 1 and f = 100 this is 101/99 − 200 / (99 × distance): −1 at distance 1, 1 at
    // distance 100, and 0 already at 200/101, about 1.98. The distance must not be 0.
    return (f + n) / (f - n) - 2.0 * f * n / ((f - n) * distance);
}

// GoogleTest builds a new fixture object for each test, so no test sees a camera changed by
// another. Only the pointers are const; the cameras they refer to can still be changed.
class CameraHelperCameras : public ::testing::Test
{
protected:
    const CRefPtr<CCamera> perspective = Perspective();
    const CRefPtr<CCamera> orthographic = Orthographic();
};

using CameraHelperConversion = CameraHelperCameras;
using CameraHelperFrustum = CameraHelperCameras;

TEST_F(CameraHelperConversion, DeviceToWorldAndBack)
{
    struct Case
    {
        const char* name;
        CCamera* camera;
        CVec3<float> device;
        CVec3<double> world;
    };
    // Half way in device depth is the distance 200/101, where the half width is twice that, so
    // device x 0.5 gives 0.5 × 2 × 200/101. The orthographic depth is linear: device depth 0 is
    // the middle of y −10 to 10, and (0.5, −0.5) scales by the half sizes 10 and 5 to x 5 and z
    // −2.5.
    const Case cases[] = {
        {"perspective: centre of the near plane", perspective.get(), {0, 0, -1}, {0, 1, 0}},
        {"perspective: near top right", perspective.get(), {1, 1, -1}, {2, 1, 1}},
        {"perspective: near bottom left", perspective.get(), {-1, -1, -1}, {-2, 1, -1}},
        {"perspective: far top left", perspective.get(), {-1, 1, 1}, {-200, 100, 100}},
        {"perspective: half way in device depth",
         perspective.get(),
         {0.5f, 0, 0},
         {2 * 0.5 * 200.0 / 101, 200.0 / 101, 0}},
        {"orthographic: near top right", orthographic.get(), {1, 1, -1}, {10, -10, 5}},
        {"orthographic: far bottom left", orthographic.get(), {-1, -1, 1}, {-10, 10, -5}},
        {"orthographic: centre", orthographic.get(), {0.5f, -0.5f, 0}, {5, 0, -2.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CVec3<double> world = CCameraHelper::DevicePosToWorldPosd(c.camera, c.device);
        ExpectNear(world, c.world, 1e-9);
        EXPECT_EQ(CCameraHelper::DevicePosToWorldPos(c.camera, c.device), CVec3<float>(world))
            << "the float form converts the double result";
        // Back through the view-projection: the device position again.
        ExpectNear(c.camera->GetViewProjectionMatrix4d().TransformPoint(world), CVec3<double>(c.device), 1e-12);
    }
}

// The viewport is 100 × 50 pixels, as wide as the perspective camera's aspect asks.
TEST_F(CameraHelperConversion, ViewportToWorldDividesByTheSize)
{
    struct Case
    {
        const char* name;
        CCamera* camera;
        // Counted from the lower left corner, with y upward.
        CVec2<int> pixel;
        // Runs from 0 at near to 1 at far, unlike device depth, which starts at −1.
        float depth;
        CVec3<double> world;
    };
    // Device x is 2 × pixel / size − 1. Pixel 25 of 100 gives −0.5, times the half width 2 at near
    // is x = −1. Pixel 37 of 50 gives 0.48, times the half height 5 is z = 2.4.
    const Case cases[] = {
        {"perspective: lower left corner at near", perspective.get(), {0, 0}, 0, {-2, 1, -1}},
        {"perspective: the size itself is the upper right corner", perspective.get(), {100, 50}, 0, {2, 1, 1}},
        {"perspective: half the size is the centre, at far", perspective.get(), {50, 25}, 1, {0, 100, 0}},
        {"perspective: a quarter across at near", perspective.get(), {25, 0}, 0, {-1, 1, -1}},
        {"orthographic: lower left corner at mid depth", orthographic.get(), {0, 0}, 0.5f, {-10, 0, -5}},
        {"orthographic: three quarters up at far", orthographic.get(), {50, 37}, 1, {0, 10, (2.0 * 37 / 50 - 1) * 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CVec3<double> world = CCameraHelper::ViewportPosToWorldPosd(c.camera, c.pixel, c.depth, 100, 50);
        ExpectNear(world, c.world, 1e-5);
        EXPECT_EQ(CCameraHelper::ViewportPosToWorldPos(c.camera, c.pixel, c.depth, 100, 50), CVec3<float>(world));
    }
}

TEST_F(CameraHelperConversion, WorldToViewportMultipliesBySizeLessOne)
{
    struct Case
    {
        const char* name;
        CCamera* camera;
        CVec3<float> world;
        // Sizes such as 101, 51, 21 and 11 make the size less one a round number.
        int width, height;
        CVec2<int> pixel;
        double depth;
    };
    // World (−1, 1, 0) has device x −0.5, so its pixel is 0.25 × 100 = 25. World x 30 has device x
    // 3 and gives 2 × 20 = 40: pixels are not held inside the viewport. Depth differs by camera:
    // distance 50 of 100 is already about 0.99 in perspective, while 15 of 20 is 0.75 in the
    // orthographic view.
    const Case cases[] = {
        {"perspective: centre of a 101 × 101 view",
         perspective.get(),
         {0, 50, 0},
         101,
         101,
         {50, 50},
         (PerspectiveDeviceDepth(50, 1, 100) + 1) / 2},
        {"perspective: near top right lands on size less one", perspective.get(), {2, 1, 1}, 101, 51, {100, 50}, 0},
        {"perspective: far bottom left", perspective.get(), {-200, 100, -100}, 101, 51, {0, 0}, 1},
        {"perspective: a quarter across", perspective.get(), {-1, 1, 0}, 101, 51, {25, 25}, 0},
        {"orthographic: depth is linear", orthographic.get(), {0, 5, 0}, 21, 11, {10, 5}, 0.75},
        {"orthographic: beyond the right edge", orthographic.get(), {30, 0, 0}, 21, 11, {40, 5}, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVec2<int> pixel;
        // Starts outside the range 0 to 1, so a depth that is not written fails the check.
        float depth = -1;
        CCameraHelper::WorldPosToViewportPos(c.camera, c.world, c.width, c.height, pixel, depth);
        EXPECT_EQ(pixel.x, c.pixel.x);
        EXPECT_EQ(pixel.y, c.pixel.y);
        EXPECT_NEAR(depth, c.depth, 1e-6);
    }
}

// Pixel values (device x + 1) × 0.5 × (width − 1) with width 2 are (device x + 1) / 2, so the
// orthographic camera's world x = 10 × (2v − 1) gives the pixel value v.
TEST_F(CameraHelperConversion, PixelValuesRoundHalfAwayFromZero)
{
    // The halves decide the rule: 0.5 → 1 excludes rounding to even, and −0.5 → −1 excludes adding
    // 0.5 and taking the floor, which would give 0. Values beyond the two pixels show that
    // negative and large pixels are rounded too.
    const struct
    {
        double value;
        int pixel;
    } cases[] = {{0.001, 0}, {0.45, 0}, {0.5, 1}, {-0.5, -1}, {-0.45, 0}, {1.5, 2}, {-1.5, -2}, {2.25, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        CVec2<int> pixel;
        float depth;
        // For the value 1.5, x is 10 × 2 = 20, device x is 2 and the pixel value is (2 + 1) / 2 =
        // 1.5. The float x is exact for the halves, so they start as true ties.
        CCameraHelper::WorldPosToViewportPos(orthographic.get(), {float(10 * (2 * c.value - 1)), 0, 0}, 2, 2, pixel,
                                             depth);
        EXPECT_EQ(pixel.x, c.pixel);
    }
}

// A point in the eye's plane has no device position (w = 0): the pixel stays defined.
TEST_F(CameraHelperConversion, PointInTheEyePlaneGivesClampedPixels)
{
    // Starts at 7, which is neither expected result, so an output left unwritten shows up.
    CVec2<int> pixel{7, 7};
    float depth;
    CCameraHelper::WorldPosToViewportPos(perspective.get(), {1, 0, 0}, 100, 50, pixel, depth);
    // Converting an infinity to int is undefined in C++, so the value has to be limited before the
    // cast.
    EXPECT_EQ(pixel.x, INT_MAX) << "x / 0 with x > 0";
    // A NaN compares false with both limits, so an ordinary clamp would pass it on to the cast; it
    // needs a result of its own.
    EXPECT_EQ(pixel.y, 0) << "0 / 0 is not a number";
}

// Viewport → world → viewport: the depth comes back, and the pixel as p × (size − 1) / size
// rounded, since one direction divides by the size and the other multiplies by the size less
// one. World → viewport → world lands on the same line of sight.
TEST_F(CameraHelperConversion, RoundTripsBetweenViewportAndWorld)
{
    // At size 101 a pixel returns as p × 100 / 101 rounded: 75 → 74.26 → 74, 100 → 99.01 → 99, but
    // 50 → 49.50 → 50 and 40 → 39.6 → 40. Pixels outside the viewport follow the same rule: −10 →
    // −9.90 → −10 and 120 → 118.8 → 119.
    const struct
    {
        CVec2<int> pixel;
        float depth;
        CVec2<int> back;
    } cases[] = {{{0, 0}, 0.0f, {0, 0}},     {{50, 50}, 0.25f, {50, 50}},  {{40, 20}, 0.9f, {40, 20}},
                 {{75, 80}, 0.5f, {74, 79}}, {{100, 100}, 1.0f, {99, 99}}, {{-10, 120}, 0.5f, {-10, 119}}};
    for (CCamera* camera : {perspective.get(), orthographic.get()}) {
        SCOPED_TRACE(camera->IsOrtho() ? "orthographic" : "perspective");
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.pixel.x << ", " << c.pixel.y);
            // The world point passes through the float form here, and the returned depth is
            // compared to within 1e-4 only.
            const CVec3<float> world = CCameraHelper::ViewportPosToWorldPos(camera, c.pixel, c.depth, 101, 101);
            CVec2<int> pixel;
            float depth;
            CCameraHelper::WorldPosToViewportPos(camera, world, 101, 101, pixel, depth);
            EXPECT_EQ(pixel.x, c.back.x);
            EXPECT_EQ(pixel.y, c.back.y);
            EXPECT_NEAR(depth, c.depth, 1e-4);
        }
    }
    // The centre of the view is pixel (50, 50), but pixel (50, 50) is a little off the centre.
    CVec2<int> centre;
    float depth;
    CCameraHelper::WorldPosToViewportPos(perspective.get(), {0, 10, 0}, 101, 101, centre, depth);
    EXPECT_EQ(centre.x, 50);
    EXPECT_EQ(centre.y, 50);
    // Pixel 50 of 101 is device −1/101. At near this is multiplied by the half width 2 for x and
    // the half height 1 for z, giving about −0.0198 and −0.0099.
    const CVec3<double> offCentre = CCameraHelper::ViewportPosToWorldPosd(perspective.get(), centre, 0, 101, 101);
    EXPECT_NEAR(offCentre.x, 2 * (100.0 / 101 - 1), 1e-6);
    EXPECT_NEAR(offCentre.z, 100.0 / 101 - 1, 1e-6);
}

void ExpectSameFrustum(const CFrustum& actual, const CFrustum& expected, double tolerance)
{
    // A different count ends this helper, so the loop does not ask for planes that the actual
    // frustum lacks. The calling test itself goes on.
    ASSERT_EQ(actual.GetPlaneCount(), expected.GetPlaneCount());
    for (int i = 0; i < expected.GetPlaneCount(); ++i) {
        SCOPED_TRACE(testing::Message() << "plane " << i);
        const CMathPlane<double>& a = actual.GetFrustumPlaned(i);
        const CMathPlane<double>& e = expected.GetFrustumPlaned(i);
        ExpectNear(a.normal, e.normal, tolerance);
        // A plane can be described by any of its points, so the points may differ. The normal
        // times the point is the same for all of them and fixes the plane's offset.
        EXPECT_NEAR(a.normal.Dot(a.point), e.normal.Dot(e.point), tolerance * 100);
    }
    const CRay3f ray = actual.Ray(), expectedRay = expected.Ray();
    // The ray is in float. Near a coordinate of 100 floats lie about 7.6e-6 apart, so the
    // tolerance of 1e-7 that the tests reach here asks for the same float.
    ExpectNear(CVec3<double>(ray.start), CVec3<double>(expectedRay.start), tolerance * 100);
    ExpectNear(CVec3<double>(ray.end), CVec3<double>(expectedRay.end), tolerance * 100);
}

// Takes the four front corners and then the four back ones, each group as top left, bottom left,
// bottom right, top right seen from the camera. Planes are compared by index, so expected corners
// keep this order.
CFrustum FromCorners(const CVec3<double> (&corners)[8])
{
    CFrustum frustum;
    frustum.SetByFrontAndBackPos(corners);
    return frustum;
}

TEST_F(CameraHelperFrustum, FullFrustumIsTheViewVolume)
{
    CFrustum frustum;

    CCameraHelper::GetFullFrustum(perspective.get(), frustum);
    ExpectSameFrustum(frustum,
                      FromCorners({{-2, 1, 1},
                                   {-2, 1, -1},
                                   {2, 1, -1},
                                   {2, 1, 1},
                                   {-200, 100, 100},
                                   {-200, 100, -100},
                                   {200, 100, -100},
                                   {200, 100, 100}}),
                      1e-9);
    EXPECT_EQ(frustum.ContainsPoint(CVec3<double>(0, 50, 0)), CP_INSIDE);
    EXPECT_EQ(frustum.ContainsPoint(CVec3<double>(0, 0.5, 0)), CP_OUTSIDE) << "before near";
    EXPECT_EQ(frustum.ContainsPoint(CVec3<double>(0, 101, 0)), CP_OUTSIDE) << "beyond far";
    // At distance 10 the half height is 10, so z = 10.5 lies just outside the top plane although
    // it is well between near and far.
    EXPECT_EQ(frustum.ContainsPoint(CVec3<double>(0, 10, 10.5)), CP_OUTSIDE) << "above the top";

    // The same frustum object is filled again, so planes left over from the perspective camera
    // would fail the comparison.
    CCameraHelper::GetFullFrustum(orthographic.get(), frustum);
    ExpectSameFrustum(frustum,
                      FromCorners({{-10, -10, 5},
                                   {-10, -10, -5},
                                   {10, -10, -5},
                                   {10, -10, 5},
                                   {-10, 10, 5},
                                   {-10, 10, -5},
                                   {10, 10, -5},
                                   {10, 10, 5}}),
                      1e-9);
}

TEST_F(CameraHelperFrustum, PickFrustumOfTheWholeViewportIsTheFullFrustum)
{
    for (CCamera* camera : {perspective.get(), orthographic.get()}) {
        SCOPED_TRACE(camera->IsOrtho() ? "orthographic" : "perspective");
        CFrustum full, pick;
        CCameraHelper::GetFullFrustum(camera, full);
        // The far corner is the size itself, (100, 50), not the last pixel (99, 49): only the size
        // maps to device 1. Depths 0 and 1 are the near and far planes.
        CCameraHelper::GetFrustum(camera, {{0, 0}, {100, 50}}, 100, 50, pick, 0, 1);
        ExpectSameFrustum(pick, full, 1e-9);
    }
}

// The upper right quarter of a 100 × 50 viewport, from device depth 0 to far.
TEST_F(CameraHelperFrustum, PickFrustumOfARectangle)
{
    CFrustum pick;
    // Pixels 50 to 100 and 25 to 50 become device 0 to 1, and depth 0.5 becomes device depth 2 ×
    // 0.5 − 1 = 0, so the pick starts beyond the camera's near plane.
    CCameraHelper::GetFrustum(perspective.get(), {{50, 25}, {100, 50}}, 100, 50, pick, 0.5f, 1);
    const double n = 200.0 / 101; // the distance of device depth 0
    ExpectSameFrustum(pick,
                      FromCorners({{0, n, n},
                                   {0, n, 0},
                                   {2 * n, n, 0},
                                   {2 * n, n, n},
                                   {0, 100, 100},
                                   {0, 100, 0},
                                   {200, 100, 0},
                                   {200, 100, 100}}),
                      1e-9);
    // At distance 10 the picked quarter spans x 0 to 20 and z 0 to 10. The next two points each
    // leave it by one sign only.
    EXPECT_EQ(pick.ContainsPoint(CVec3<double>(5, 10, 2)), CP_INSIDE);
    EXPECT_EQ(pick.ContainsPoint(CVec3<double>(-5, 10, 2)), CP_OUTSIDE) << "left half";
    EXPECT_EQ(pick.ContainsPoint(CVec3<double>(5, 10, -2)), CP_OUTSIDE) << "lower half";
    // Distance 1.5 is past the camera's near plane at 1 but short of the pick's own start at about
    // 1.98.
    EXPECT_EQ(pick.ContainsPoint(CVec3<double>(1, 1.5, 0.5)), CP_OUTSIDE) << "before the near depth";

    // Pixels 0 to 25 of 100 are device −1 to −0.5, so x runs from −10 to −5; 0 to 25 of 50 are
    // device −1 to 0, so z runs from −5 to 0. Depth 0.5 ends the volume half way, at y 0.
    CCameraHelper::GetFrustum(orthographic.get(), {{0, 0}, {25, 25}}, 100, 50, pick, 0, 0.5f);
    ExpectSameFrustum(pick,
                      FromCorners({{-10, -10, 0},
                                   {-10, -10, -5},
                                   {-5, -10, -5},
                                   {-5, -10, 0},
                                   {-10, 0, 0},
                                   {-10, 0, -5},
                                   {-5, 0, -5},
                                   {-5, 0, 0}}),
                      1e-9);
}

} // namespace
} // namespace kbe
