// The mirror of a reflection plane: the matrix and the mirrored camera, on their own.

#include "Support/TestCameras.h"

#include <Brannick/GCamera.h>
#include <Brannick/GReflectionPlane.h>

#include <gtest/gtest.h>

namespace kbe::test {
namespace {

void ExpectNear(const CVec3<float>& actual, const CVec3<float>& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-4f);
    EXPECT_NEAR(actual.y, expected.y, 1e-4f);
    EXPECT_NEAR(actual.z, expected.z, 1e-4f);
}

TEST(ReflectionPlaneTest, TheMirrorMatrixReflectsPointsInThePlane)
{
    struct Case
    {
        const char* what;
        CVec3<float> normal, point, in, out;
    };
    const Case cases[] = {
        {"floor through the origin", {0, 0, 1}, {0, 0, 0}, {1, 2, 3}, {1, 2, -3}},
        {"raised floor, normal not unit", {0, 0, 4}, {5, 5, 1}, {1, 2, 3}, {1, 2, -1}},
        {"wall x = 2", {-1, 0, 0}, {2, 7, 7}, {0, 1, 1}, {4, 1, 1}},
        {"slanted plane", {1, 1, 0}, {0, 0, 0}, {1, 0, 0}, {0, -1, 0}},
        {"no normal is no mirror", {0, 0, 0}, {1, 1, 1}, {1, 2, 3}, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectNear(CReflectionPlane::MirrorMatrix(c.normal, c.point).TransformPoint(c.in), c.out);
    }
}

TEST(ReflectionPlaneTest, TheMirroredCameraLooksAtTheSceneFromBelowTheFloorTheRightWayUp)
{
    const CRefPtr<CCamera> main =
        MakeCamera(CCamera::CT_PERSPECTIVE, {0, -10, 5}, {0, 1, 0}, {0, 0, 1}, 1.5, 1, 100, 1.0, 1);
    const CRefPtr<CCamera> reflection =
        MakeCamera(CCamera::CT_PERSPECTIVE, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 1, 2, 50, 0.5, 1);
    CReflectionPlane::MirrorCamera(*main, *reflection, {0, 0, 1}, {0, 0, 0});
    ExpectNear(reflection->Position(), {0, -10, -5});
    ExpectNear(reflection->Direction(), {0, 1, 0});
    ExpectNear(reflection->UpDirection(), {0, 0, 1});
    EXPECT_FLOAT_EQ(reflection->AspectRatio(), 1.5f);
    EXPECT_FLOAT_EQ(reflection->FieldOfView(), main->FieldOfView());
}

} // namespace
} // namespace kbe::test
