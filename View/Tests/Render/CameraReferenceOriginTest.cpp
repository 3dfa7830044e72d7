// The camera's reference origin for large world coordinates: when it moves to the eye, and
// the matrices relative to it in float and double.

#include <Brannick/GCamera.h>
#include <Brannick/GLargeCoordsGlobalManager.h>

#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kbe {
namespace {

constexpr double c_pi = 3.14159265358979323846;

// Every case starts and ends with the registry's defaults: fix off, 100000, no camera.
class CameraReferenceOrigin : public ::testing::Test
{
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    // The registry is a singleton shared by every test in the process, so it is reset on both
    // sides of a case; a fix left on would let cameras of later tests move their origin.
    static void Reset()
    {
        CLargeCoordsGlobalManager& r = Registry();
        r.EnableLargeCoordsFix(false);
        r.SetUpdateRefCameraLen(100000.0);
        r.SetCurrentCamera(nullptr);
    }
    static CLargeCoordsGlobalManager& Registry() { return CSingleton<CLargeCoordsGlobalManager>::GetInstance(); }

    // Places the eye (the other parameters as a new camera's) and announces the view change.
    static void MoveEyed(CCamera& camera, const CVec3<double>& eye)
    {
        // SetAllParamsd only stores the values, so the Invalidate after it is what makes the new
        // eye count. That call names the view alone, as the projection values are a new camera's;
        // a test that changed them earlier cannot rely on it to rebuild the projection.
        camera.SetAllParamsd(CCamera::CT_PERSPECTIVE, eye, {0, 1, 0}, {0, 0, 1}, 1.333333, 1, 10000, c_pi / 6, 1000);
        camera.Invalidate(true, false, true);
    }
    static void MoveEyef(CCamera& camera, const CVec3<float>& eye)
    {
        camera.SetAllParamsf(CCamera::CT_PERSPECTIVE, eye, {0, 1, 0}, {0, 0, 1}, 1.333333f, 1, 10000, float(c_pi / 6),
                             1000);
        camera.Invalidate(true, false, true);
    }
};

TEST_F(CameraReferenceOrigin, MovesOnlyBeyondTheDistance)
{
    Registry().EnableLargeCoordsFix(true);
    // Floats near 100000 are 1/128 apart, so this is 100000.0078125, the smallest step beyond the
    // limit that the float path can express.
    const float beyond = std::nextafter(100000.0f, std::numeric_limits<float>::infinity());
    struct Case
    {
        const char* name;
        CVec3<double> origin;
        CVec3<double> eye;
        bool viaFloat;
        bool moves;
    };
    // The limit itself does not move the origin. The distance is the straight line from the
    // current origin: (60000, -80000, 0) is exactly 100000 long and stays, and an eye at 200000
    // stays when the origin is already at 100000.
    const Case cases[] = {
        {"double, exactly the distance", {}, {100000, 0, 0}, false, false},
        {"double, just beyond", {}, {100000.000001, 0, 0}, false, true},
        {"double, the distance on a diagonal", {}, {60000, -80000, 0}, false, false},
        {"double, from a moved origin", {100000, 0, 0}, {200000, 0, 0}, false, false},
        {"double, beyond a moved origin", {100000, 0, 0}, {200000.001, 0, 0}, false, true},
        {"float, exactly the distance", {}, {0, 0, 100000}, true, false},
        {"float, the next float beyond", {}, {0, 0, beyond}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CRefPtr<CCamera> camera(new CCamera);
        camera->SetRefPos(c.origin);
        if (c.viaFloat)
            MoveEyef(*camera, CVec3<float>(c.eye));
        else
            MoveEyed(*camera, c.eye);
        // A moved origin lands on the eye itself, not on a rounded or partial step, hence the
        // exact comparison.
        EXPECT_EQ(camera->GetRefPos(), c.moves ? camera->Positiond() : c.origin);
    }
}

TEST_F(CameraReferenceOrigin, RuleFollowsTheFixAndItsDistance)
{
    const CRefPtr<CCamera> camera(new CCamera);
    MoveEyed(*camera, {1e7, 0, 0});
    EXPECT_EQ(camera->GetRefPos(), CVec3<double>(0, 0, 0)) << "fix off: the origin never moves";

    Registry().EnableLargeCoordsFix(true);
    // The eye went to 1e7 while the fix was off, and this call does not touch it. Near must differ
    // from the stored 1, because setting an equal value is no change.
    camera->SetNear(2.0f);
    EXPECT_EQ(camera->GetRefPos(), CVec3<double>(1e7, 0, 0)) << "a projection change applies the rule too";

    // With the limit at 10, a step of 10.5 moves the origin; under the default 100000 it would
    // have stayed at 1e7.
    Registry().SetUpdateRefCameraLen(10.0);
    MoveEyed(*camera, {1e7 + 10.5, 0, 0});
    EXPECT_EQ(camera->GetRefPos(), CVec3<double>(1e7 + 10.5, 0, 0));

    camera->SetRefPos({3, 4, 5});
    EXPECT_EQ(camera->GetRefPos(), CVec3<double>(3, 4, 5)) << "set without the rule";
}

TEST_F(CameraReferenceOrigin, RelativeMatricesKeepFloatPrecisionFarAway)
{
    Registry().EnableLargeCoordsFix(true);
    const CRefPtr<CCamera> camera(new CCamera);
    // Floats of this size are 8 apart, so x would become 123456792 in float. Double holds all
    // three coordinates exactly, which allows the exact comparisons below.
    const CVec3<double> eye(123456789.25, -987654.5, 12.75);
    MoveEyed(*camera, eye);
    ASSERT_EQ(camera->GetRefPos(), eye);

    // Relative to the origin the eye sits at zero: the float view is exact, whereas the
    // absolute float view cannot even hold the eye.
    const CMatrix4<float>& refView = camera->GetRefViewMatrix();
    EXPECT_EQ(refView.GetTranslation(), CVec3<float>(0, 0, 0));
    // The camera looks along +Y with +Z up, so a point 5 ahead of the eye gets view z -5, and x
    // stays x.
    EXPECT_EQ(refView.TransformPoint(CVec3<float>(0.25f, 5, 0)), CVec3<float>(0.25f, 0, -5));
    EXPECT_EQ(camera->GetRefViewMatrix4d().GetTranslation(), CVec3<double>(0, 0, 0));
    EXPECT_EQ(camera->GetViewMatrix4d().GetTranslation(), CVec3<double>(-eye.x, -eye.z, eye.y));

    // The projection does not depend on where the origin is, so both variants must be equal to the
    // last bit.
    EXPECT_EQ(camera->GetRefProjectionMatrix(), camera->GetProjectionMatrix());
    EXPECT_EQ(camera->GetRefProjectionMatrix4d(), camera->GetProjectionMatrix4d());
}

TEST_F(CameraReferenceOrigin, RelativeViewProjectionIsCurrentWhateverWasAskedBefore)
{
    const CRefPtr<CCamera> camera(new CCamera);
    MoveEyed(*camera, {1000, 2000, 30});
    // The fix is off here, so the origin stays where it is put by hand: 30 below the eye, which
    // leaves a relative view with a translation to check.
    camera->SetRefPos({1000, 2000, 0});

    // Asked first, before the relative view and projection.
    const CMatrix4<double>& refViewProjection = camera->GetRefViewProjectionMatrix4d();
    EXPECT_EQ(refViewProjection, camera->GetRefViewMatrix4d() * camera->GetRefProjectionMatrix4d());
    // Relative to the origin the eye is at (0, 0, 30), so this point lies 1 ahead of it, in the
    // middle of the near plane. It must land in the centre at depth -1.
    const CVec3<double> nearCentre = refViewProjection.TransformPoint({0, 1, 30});
    EXPECT_NEAR(nearCentre.x, 0, 1e-12);
    EXPECT_NEAR(nearCentre.y, 0, 1e-12);
    EXPECT_NEAR(nearCentre.z, -1, 1e-12);
    EXPECT_EQ(camera->GetRefViewProjectionMatrix(), CMatrix4<float>(refViewProjection));

    EXPECT_TRUE((refViewProjection * camera->GetRefViewProjectionInverseMatrix4d()).IsIdentity(1e-9));
    EXPECT_EQ(camera->GetRefViewProjectionInverseMatrix(),
              CMatrix4<float>(camera->GetRefViewProjectionInverseMatrix4d()));

    // After a move the next request follows at once.
    MoveEyed(*camera, {1000, 2000, 40});
    EXPECT_NEAR(camera->GetRefViewProjectionMatrix4d().TransformPoint({0, 1, 40}).z, -1, 1e-12);
}

TEST_F(CameraReferenceOrigin, GoneCameraLeavesTheRegistry)
{
    CRefPtr<CCamera> current(new CCamera);
    CRefPtr<CCamera> other(new CCamera);
    Registry().SetCurrentCamera(current.get());
    // The registry may only forget a camera when that very camera goes; the end of another one
    // must leave the entry alone.
    other.reset();
    EXPECT_EQ(Registry().GetCurrentCamera(), current.get());
    current.reset();
    EXPECT_EQ(Registry().GetCurrentCamera(), nullptr);
}

} // namespace
} // namespace kbe
