// The camera's view, projection and view-projection matrices against hand-computed
// elements, in the row-vector order of the math library (p × M, translation in m12..m14).

#include <Brannick/GCamera.h>

#include <Orvell/CRefPtr.h>

#include "Support/TestCameras.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace kbe {
namespace {

using test::MakeCamera;
using ::testing::DoubleNear;
using ::testing::Pointwise;

using Elements = std::array<double, 16>;

constexpr double c_pi = 3.14159265358979323846;
constexpr double c_halfSqrt2 = 0.70710678118654752440;

CRefPtr<CCamera> MakeLookingCamera(CVec3<double> eye, CVec3<double> direction, CVec3<double> up)
{
    return MakeCamera(CCamera::CT_PERSPECTIVE, eye, direction, up, 1.333333, 1, 10000, c_pi / 6, 1000);
}

TEST(CameraView, LookAtElements)
{
    struct Case
    {
        const char* name;
        CVec3<double> eye, direction, up;
        Elements view;
    };
    // Side s = f × up, true up u = s × f: the columns of the upper 3 × 3 are s, u and −f, and
    // the last row is (−s·eye, −u·eye, f·eye).
    const Case cases[] = {
        {"new camera: +Y forward, +Z up",
         {0, 0, 0},
         {0, 1, 0},
         {0, 0, 1},
         {1, 0, 0, 0, /**/ 0, 0, -1, 0, /**/ 0, 1, 0, 0, /**/ 0, 0, 0, 1}},
        {"moved eye, unnormalised direction and up",
         {1, 2, 3},
         {0, 2, 0},
         {0, 0, 5},
         {1, 0, 0, 0, /**/ 0, 0, -1, 0, /**/ 0, 1, 0, 0, /**/ -1, -3, 2, 1}},
        {"looking along (1, 1, 0)",
         {0, 0, 0},
         {1, 1, 0},
         {0, 0, 1},
         {c_halfSqrt2, 0, -c_halfSqrt2, 0, /**/ -c_halfSqrt2, 0, -c_halfSqrt2, 0, /**/ 0, 1, 0, 0, /**/ 0, 0, 0, 1}},
        {"up not orthogonal to the line of sight",
         {0, 0, 0},
         {0, 1, 0},
         {0, 1, 1},
         {1, 0, 0, 0, /**/ 0, 0, -1, 0, /**/ 0, 1, 0, 0, /**/ 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CRefPtr<CCamera> camera = MakeLookingCamera(c.eye, c.direction, c.up);
        const CMatrix4<double>& view = camera->GetViewMatrix4d();
        EXPECT_THAT(view.m, Pointwise(DoubleNear(1e-15), c.view));
        EXPECT_EQ(camera->GetViewMatrix(), CMatrix4<float>(view)) << "the float view converts the double one";

        // A point 5 units ahead of the eye lies on the view's −Z axis; a point above it at +Y.
        const CVec3<double> ahead = c.eye + 5.0 * c.direction.Normalized();
        const CVec3<double> inView = view.TransformPoint(ahead);
        EXPECT_NEAR(inView.x, 0, 1e-14);
        EXPECT_NEAR(inView.y, 0, 1e-14);
        EXPECT_NEAR(inView.z, -5, 1e-14);
        EXPECT_GT(view.TransformPoint(c.eye + CVec3<double>(0, 0, 1)).y, 0);
    }
}

TEST(CameraProjection, PerspectiveElements)
{
    struct Case
    {
        const char* name;
        double aspect, fov, nearDist, farDist;
        double m0, m5, m10, m14;
    };
    const Case cases[] = {
        // f = 1 / tan(15°) = 2 + √3; m10 = (far + near) / (near − far); m14 = 2·far·near / (near − far).
        {"new camera", 1.333333, c_pi / 6, 1, 10000, 3.7320508075688776 / 1.333333, 3.7320508075688776,
         -10001.0 / 9999.0, -20000.0 / 9999.0},
        // A tall view keeps the field of view horizontal: m0 = 2 + √3, m5 = (2 + √3) / 2.
        {"tall view", 0.5, c_pi / 6, 1, 10000, 3.7320508075688776, 1.8660254037844386, -10001.0 / 9999.0,
         -20000.0 / 9999.0},
        {"quarter turn, wide", 2, c_pi / 2, 0.5, 100, 0.5, 1, -100.5 / 99.5, -100.0 / 99.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CRefPtr<CCamera> camera =
            MakeCamera(CCamera::CT_PERSPECTIVE, {}, {0, 1, 0}, {0, 0, 1}, c.aspect, c.nearDist, c.farDist, c.fov, 1000);
        const Elements expected{c.m0, 0, 0, 0, /**/ 0, c.m5, 0, 0, /**/ 0, 0, c.m10, -1, /**/ 0, 0, c.m14, 0};
        // The angle passes through single-precision degrees: a few 1e-8 of relative error.
        EXPECT_THAT(camera->GetProjectionMatrix4d().m, Pointwise(DoubleNear(2e-7), expected));
        EXPECT_EQ(camera->GetProjectionMatrix(), CMatrix4<float>(camera->GetProjectionMatrix4d()));
    }
}

TEST(CameraProjection, OrthographicElements)
{
    struct Case
    {
        const char* name;
        CCamera::EnCameraType type;
        double height, aspect, nearDist, farDist;
        double m0, m5;
    };
    const Case cases[] = {
        // Half extents 1000 × 500 for a wide view of height 1000 and aspect 2.
        {"wide", CCamera::CT_ORTHOGRAPHIC, 1000, 2, 0, 100, 1.0 / 1000, 1.0 / 500},
        // A tall view of height 1000 and aspect 0.5 spans 1000 across and 2000 up.
        {"tall", CCamera::CT_ORTHOGRAPHIC, 1000, 0.5, 0, 100, 1.0 / 500, 1.0 / 1000},
        // Every type other than perspective is built as orthographic.
        {"type 5", static_cast<CCamera::EnCameraType>(5), 1000, 2, 0, 100, 1.0 / 1000, 1.0 / 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CRefPtr<CCamera> camera =
            MakeCamera(c.type, {}, {0, 1, 0}, {0, 0, 1}, c.aspect, c.nearDist, c.farDist, c_pi / 6, c.height);
        const Elements expected{c.m0,   0,    0,
                                0,
                                /**/ 0, c.m5, 0,
                                0,
                                /**/ 0, 0,    -2.0 / (c.farDist - c.nearDist),
                                0,
                                /**/ 0, 0,    -(c.farDist + c.nearDist) / (c.farDist - c.nearDist),
                                1};
        EXPECT_THAT(camera->GetProjectionMatrix4d().m, Pointwise(DoubleNear(1e-18), expected));
        EXPECT_EQ(camera->GetProjectionMatrix(), CMatrix4<float>(camera->GetProjectionMatrix4d()));
    }
}

TEST(CameraProjection, EmptyDepthRangeKeepsTheLastProjection)
{
    const CRefPtr<CCamera> camera(new CCamera);
    const CMatrix4<double> before = camera->GetProjectionMatrix4d();
    camera->SetFar(1.0f);
    EXPECT_EQ(camera->Far(), 1.0f);
    EXPECT_EQ(camera->GetProjectionMatrix4d(), before) << "near == far would divide by zero";
    camera->SetFar(100.0f);
    EXPECT_NEAR(camera->GetProjectionMatrix4d()[10], -101.0 / 99.0, 1e-15);
}

TEST(CameraViewProjection, AppliesTheViewFirst)
{
    const CVec3<double> eye(10, -20, 5);
    const CRefPtr<CCamera> camera = MakeLookingCamera(eye, {0, 1, 0}, {0, 0, 1});
    const CMatrix4<double>& viewProjection = camera->GetViewProjectionMatrix4d();
    EXPECT_EQ(viewProjection, camera->GetViewMatrix4d() * camera->GetProjectionMatrix4d());
    EXPECT_EQ(camera->GetViewProjectionMatrix(), CMatrix4<float>(viewProjection));

    // The centres of the near and far planes land on depth −1 and 1; a point at distance 10,
    // 1 unit to the right, lands at x = m0 / 10.
    struct Point
    {
        CVec3<double> world, device;
    };
    const double m0 = camera->GetProjectionMatrix4d()[0];
    const Point points[] = {
        {{10, -19, 5}, {0, 0, -1}},
        {{10, 9980, 5}, {0, 0, 1}},
        {{11, -10, 5}, {m0 / 10, 0, 10001.0 / 9999.0 - 20000.0 / 9999.0 / 10}},
    };
    for (const Point& p : points) {
        const CVec3<double> device = viewProjection.TransformPoint(p.world);
        EXPECT_NEAR(device.x, p.device.x, 1e-12);
        EXPECT_NEAR(device.y, p.device.y, 1e-12);
        EXPECT_NEAR(device.z, p.device.z, 1e-12);
    }

    const CMatrix4<double>& inverse = camera->GetViewProjectionInverseMatrix4d();
    EXPECT_TRUE((viewProjection * inverse).IsIdentity(1e-9));
    const CVec3<double> nearCentre = inverse.TransformPoint({0, 0, -1});
    EXPECT_NEAR(nearCentre.x, 10, 1e-9);
    EXPECT_NEAR(nearCentre.y, -19, 1e-9);
    EXPECT_NEAR(nearCentre.z, 5, 1e-9);
    EXPECT_EQ(camera->GetViewProjectionInverseMatrix(), CMatrix4<float>(inverse));
}

TEST(CameraViewProjection, GivenProjectionHoldsUntilAParameterChanges)
{
    const CRefPtr<CCamera> camera = MakeLookingCamera({1, 2, 3}, {0, 1, 0}, {0, 0, 1});
    camera->ClearDirty();
    // Depth flipped, as a sky draws its square.
    const CMatrix4<float> flip(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1);
    camera->SetProjectionMatrix(flip);
    EXPECT_EQ(camera->GetProjectionMatrix(), flip);
    EXPECT_EQ(camera->GetProjectionMatrix4d(), CMatrix4<double>(flip));
    EXPECT_EQ(camera->GetViewProjectionMatrix4d(), camera->GetViewMatrix4d() * CMatrix4<double>(flip));
    EXPECT_FALSE(camera->IsDirty()) << "a given projection is no change of the camera";

    camera->Invalidate(true, false, false);
    EXPECT_EQ(camera->GetProjectionMatrix(), flip) << "a view change keeps it";

    camera->SetNear(2.0f);
    EXPECT_EQ(camera->GetProjectionMatrix4d()[11], -1.0) << "a parameter change rebuilds the perspective";
    EXPECT_NEAR(camera->GetProjectionMatrix4d()[14], 2.0 * 10000 * 2 / (2 - 10000.0), 1e-12);
}

TEST(CameraViewProjection, SingularProductKeepsItselfAsInverse)
{
    const CRefPtr<CCamera> camera(new CCamera);
    const CMatrix4<double> flat(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1);
    camera->SetProjectionMatrix(flat);
    EXPECT_EQ(camera->GetViewProjectionInverseMatrix4d(), camera->GetViewProjectionMatrix4d());
}

} // namespace
} // namespace kbe
