// Zooming and fitting a camera: a box filling the view, orthographic and tilted fits with
// their depth margin, scaling about a box, and zooms toward a point with their limits.

#include <Brannick/GCamera.h>
#include <Brannick/GCameraHelper.h>

#include "Support/TestCameras.h"

#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace kbe {
namespace {

// Checks how the camera helpers place a camera so that a box fills the view or a point is
// approached, by comparing the eye, depth planes, aspect ratio and orthographic height with values
// worked out by hand. The table-driven tests build a fresh camera for each row through MakeCamera,
// call the helper and read the camera back, so no row depends on the one before it. The expected
// numbers lean on the defaults set there: a 90-degree field of view and an orthographic height of
// 150. Where silence or the number of notifications matters, a Recorder listens during the call.
constexpr double c_pi = std::numbers::pi;

// Counts notifications of every kind and ignores their event and data, since the tests here ask
// only whether, or how often, the camera spoke. It is declared after the camera it listens to and
// so is destroyed first; it has to be detached before that, or the camera would keep the address
// of a dead object.
class Recorder : public IObserver
{
public:
    void Update(unsigned int, void*) override { ++events; }
    int events = 0;
};

// Compares a single-precision camera value with a double-precision expectation, component by
// component. The checks are non-fatal, so one run reports all the components that are off. The
// default tolerance of 1e-4 leaves room for float rounding at eye distances up to about 100.
void ExpectNear(const CVec3<float>& actual, const CVec3<double>& expected, double tolerance = 1e-4)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Fixes what the cases share: +Z up, aspect 1, near 1 and far 1000. With up fixed, the direction
// must not run along Z, or no side axis could be formed; the tests here look along +Y or -Y. At
// the default 90 degrees tan(45°) is 1, so half the view's height equals the distance, which keeps
// the expected distances whole numbers.
CRefPtr<CCamera> MakeCamera(CCamera::EnCameraType type, const CVec3<double>& eye, const CVec3<double>& direction,
                            double fieldOfView = c_pi / 2, double orthoHeight = 150.0)
{
    return test::MakeCamera(type, eye, direction, {0, 0, 1}, 1.0, 1.0, 1000.0, fieldOfView, orthoHeight);
}

// Both boxes are centred on the origin, so a fitted eye ends on the Y axis. The cube's diagonal is
// 2·√3 and the wide box's is √(16 + 4 + 4) = √24; the default depth margin is a fifth of these.
const CBox3<float> c_cube({-1, -1, -1}, {1, 1, 1});
const CBox3<float> c_wide({-2, -1, -1}, {2, 1, 1});

// The eye keeps its direction and moves along it until the nearest face just fits. For the cube
// the face at y = 1 has half-size 1, which at 90 degrees needs depth 1, so the eye stands at y =
// 2. In a square view the wide box needs depth 2 for its half-width of 2, which gives y = 3.
TEST(CameraZoomToBox, TheSteepestCornerMeetsTheEdgeOfTheView)
{
    struct Case
    {
        const char* name;
        CBox3<float> box;
        int width, height;
        double distance;
        float aspect;
    };
    // In the 200 x 100 view the half-width is twice the depth, so the wide box's half-width of 2
    // needs only depth 1 and the eye returns to y = 2. In the 100 x 200 view the 90 degrees lie
    // across the width, so depth 2 is needed again, although the aspect is 0.5.
    const Case cases[] = {
        {"cube of side 2 at 90 degrees", c_cube, 100, 100, 2.0, 1.0f},
        {"no height means aspect 1", c_cube, 200, 0, 2.0, 1.0f},
        {"a wide box in a square view", c_wide, 100, 100, 3.0, 1.0f},
        {"a wide box in a wide view", c_wide, 200, 100, 2.0, 2.0f},
        // A tall view's angle spans its width.
        {"a wide box in a tall view", c_wide, 100, 200, 3.0, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CRefPtr<CCamera> camera = MakeCamera(CCamera::CT_PERSPECTIVE, {0, 50, 0}, {0, -1, 0});
        CCameraHelper::ZoomToBox(camera.get(), c.box, c.width, c.height);
        ExpectNear(camera->Position(), {0, c.distance, 0});
        // Exact equality is meant: fitting may move the eye, but must not rebuild or renormalise
        // the direction.
        EXPECT_EQ(camera->Direction(), CVec3<float>(0, -1, 0));
        EXPECT_EQ(camera->AspectRatio(), c.aspect);
    }
}

// Seen from above a corner, the nearest corner of a flat box grows faster than the others as
// the eye comes closer: chosen from the far reference eye, another corner would set the
// distance and leave that one beyond the bottom edge of a wide view.
TEST(CameraZoomToBox, EveryCornerOfAFlatBoxSeenFromAboveStaysInAWideOrTallView)
{
    const CBox3<float> grid({-320, -320, 0}, {320, 320, 40});
    // One wide, one square and one tall view, because the field of view changes from the vertical
    // to the horizontal angle when the height exceeds the width.
    for (const auto& [width, height] : {std::pair(640, 480), std::pair(256, 256), std::pair(300, 600)}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        CVec3<double> direction(0.55, 0.85, -0.6);
        direction.Normalize();
        // Crossing twice gives an up vector perpendicular to the slanted line of sight: the first
        // product is the horizontal side axis, the second lies in the vertical plane through the
        // direction.
        CVec3<double> up = direction.Cross({0, 0, 1}).Cross(direction);
        up.Normalize();
        const CRefPtr<CCamera> camera =
            test::MakeCamera(CCamera::CT_PERSPECTIVE, {-352, -544, 384}, direction, up, 1, 1, 1000, c_pi / 4, 1);
        CCameraHelper::ZoomToBox(camera.get(), grid, width, height);
        double largest = 0.0;
        for (int k = 0; k < 8; ++k) {
            // Transforming by the view-projection gives device coordinates, where the view's edges
            // lie at -1 and 1 on both axes. The largest absolute x or y over the eight corners
            // therefore tells how full the view is.
            const CVec3<float> onScreen = camera->GetViewProjectionMatrix().TransformPoint(grid.GetCorner(k));
            largest = std::max({largest, double(std::fabs(onScreen.x)), double(std::fabs(onScreen.y))});
        }
        // The upper bound proves that no corner is cut off. The lower bound proves the eye is no
        // farther away than needed; without it, a camera placed much too far back would pass as
        // well.
        EXPECT_LE(largest, 1.0 + 1e-4);
        EXPECT_GE(largest, 1.0 - 1e-4) << "and one corner meets the edge";
    }
}

TEST(CameraZoomToBox, FitsNearAndFarIntoTheProjection)
{
    const CRefPtr<CCamera> camera = MakeCamera(CCamera::CT_PERSPECTIVE, {0, 50, 0}, {0, -1, 0});
    // The eye lands at y = 2, so the cube's faces at y = 1 and y = -1 lie at depths 1 and 3. Near
    // becomes 1 · 0.95 and far 3 · 1.05, which keeps both faces clear of the clipping planes.
    CCameraHelper::ZoomToBox(camera.get(), c_cube, 100, 100);
    // Corner depths 1 to 3, each grown by 5 %.
    EXPECT_FLOAT_EQ(camera->Near(), 0.95f);
    EXPECT_FLOAT_EQ(camera->Far(), 3.15f);
    const double n = camera->Near(), f = camera->Far();
    // Reading the matrix as well shows that the new planes reached the projection and not just the
    // getters. With 0.95 and 3.15 the element is 4.1 / -2.2, about -1.864.
    EXPECT_NEAR(camera->GetProjectionMatrix4d()[10], (f + n) / (n - f), 1e-9);

    // An orthographic camera shows what the perspective one shows at mid depth.
    const CRefPtr<CCamera> ortho = MakeCamera(CCamera::CT_ORTHOGRAPHIC, {0, 50, 0}, {0, -1, 0});
    CCameraHelper::ZoomToBox(ortho.get(), c_cube, 100, 100);
    // Mid depth is (0.95 + 3.15) / 2 = 2.05, and at 90 degrees the perspective view is 2 · 2.05 =
    // 4.1 tall there. The orthographic height takes that value, and matrix element 5 is then 2 /
    // 4.1.
    EXPECT_NEAR(ortho->GetOrthoWindowHeight(), 2.0 * (0.95 + 3.15) / 2.0, 1e-5);
    EXPECT_NEAR(ortho->GetProjectionMatrix4d()[5], 2.0 / ortho->GetOrthoWindowHeight(), 1e-6);
}

// Separates the box that sets the view's height and centre from the box that sets its depth. The
// far plane stays on the back of the depth box and any margin is added in front, so the eye is the
// back face minus the range: with margin 0.5 the cube gives range 2 + 0.5 = 2.5 and eye y = 1 -
// 2.5 = -1.5.
TEST(CameraZoomToBoxOrtho, DepthRangeAndHeight)
{
    const double cubeDiagonal = 2.0 * std::sqrt(3.0);
    struct Case
    {
        const char* name;
        CBox3<float> fit, depth;
        int width, height;
        double margin, minDepth;
        double range, eyeY;
        float orthoHeight;
    };
    // Margin 0 is not "no margin": the cube gets 2 + 0.2 · 3.464 = 2.693 of range. A minimum depth
    // of 10 replaces the smaller 2.5 and pushes the eye back to 1 - 10 = -9. In the tall view the
    // height measures the width, so the wide box needs 4 there too, while the wide view fits it
    // with 2.
    const Case cases[] = {
        {"margin 0 adds a fifth of the diagonal", c_cube, c_cube, 100, 100, 0.0, 0.0, 2.0 + 0.2 * cubeDiagonal,
         1.0 - (2.0 + 0.2 * cubeDiagonal), 2.0f},
        {"margin 0.5 adds 0.5", c_cube, c_cube, 100, 100, 0.5, 0.0, 2.5, -1.5, 2.0f},
        {"the minimum depth", c_cube, c_cube, 100, 100, 0.5, 10.0, 10.0, -9.0, 2.0f},
        {"a wide box in a square view", c_wide, c_wide, 100, 100, 1.0, 0.0, 3.0, -2.0, 4.0f},
        {"a wide box in a wide view", c_wide, c_wide, 200, 100, 1.0, 0.0, 3.0, -2.0, 2.0f},
        {"a wide box in a tall view", c_wide, c_wide, 100, 200, 1.0, 0.0, 3.0, -2.0, 4.0f},
        // A depth box wholly behind the reference eye gets its own extent, not the distance
        // back to the reference eye as well.
        {"a depth box behind", c_cube, CBox3<float>({-1, -20, -1}, {1, -10, 1}), 100, 100, 1.0, 0.0, 11.0, -21.0, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The eye starts at x = 3, off the box's centre, so the expected x = 0 proves that the fit
        // centres the view sideways as well as in depth.
        const CRefPtr<CCamera> camera = MakeCamera(CCamera::CT_ORTHOGRAPHIC, {3, -50, 0}, {0, 1, 0});
        CCameraHelper::ZoomToBoxOrtho(camera.get(), c.fit, c.depth, c.width, c.height, c.margin, c.minDepth);
        ExpectNear(camera->Position(), {0, c.eyeY, 0});
        // Near is exactly 0 because the eye itself marks the front of the range; far alone then
        // equals the whole range, and matrix element 10 reduces to -2 / range.
        EXPECT_EQ(camera->Near(), 0.0f);
        EXPECT_NEAR(camera->Far(), c.range, 1e-5);
        EXPECT_NEAR(camera->GetOrthoWindowHeight(), c.orthoHeight, 1e-5);
        EXPECT_NEAR(camera->GetProjectionMatrix4d()[10], -2.0 / c.range, 1e-6);
    }
}

// A default-constructed box is empty. Each of the two boxes of the orthographic fit is tried empty
// in turn, since either one alone must stop the call before anything is written.
TEST(CameraZoomToBox, AnEmptyBoxChangesNothing)
{
    for (const CCamera::EnCameraType type : {CCamera::CT_PERSPECTIVE, CCamera::CT_ORTHOGRAPHIC}) {
        const CRefPtr<CCamera> camera = MakeCamera(type, {0, 50, 0}, {0, -1, 0});
        Recorder recorder;
        camera->Attach(&recorder);
        // The size 200 x 100 would give aspect 2, so an aspect still at 1 shows that the refusal
        // comes before the aspect ratio is set.
        CCameraHelper::ZoomToBox(camera.get(), CBox3<float>(), 200, 100);
        CCameraHelper::ZoomToBoxOrtho(camera.get(), CBox3<float>(), c_cube, 200, 100, 0.0, 0.0);
        CCameraHelper::ZoomToBoxOrtho(camera.get(), c_cube, CBox3<float>(), 200, 100, 0.0, 0.0);
        camera->Detach(&recorder);
        EXPECT_EQ(recorder.events, 0);
        EXPECT_EQ(camera->AspectRatio(), 1.0f);
        EXPECT_EQ(camera->Position(), CVec3<float>(0, 50, 0));
    }
}

// A tilted box is given by an origin, three axes and its minimum and maximum along those axes.
// With the world axes it describes c_wide, and the results must match the axis-aligned fit
// exactly, not just nearly.
TEST(CameraZoomToBoxOrtho, TiltedBoxes)
{
    // The world box fitted through the axis-aligned form.
    const CRefPtr<CCamera> plain = MakeCamera(CCamera::CT_ORTHOGRAPHIC, {0, -50, 0}, {0, 1, 0});
    CCameraHelper::ZoomToBoxOrtho(plain.get(), c_wide, c_wide, 100, 100, 0.0, 0.0);
    const CRefPtr<CCamera> tilted = MakeCamera(CCamera::CT_ORTHOGRAPHIC, {0, -50, 0}, {0, 1, 0});
    CCameraHelper::ZoomToTiltBoxOrtho(
        tilted.get(), TiltBox3<double>({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-2, -1, -1}, {2, 1, 1}), 100, 100,
        0.0, 0.0);
    EXPECT_EQ(tilted->Position(), plain->Position());
    EXPECT_EQ(tilted->Far(), plain->Far());
    EXPECT_EQ(tilted->GetOrthoWindowHeight(), plain->GetOrthoWindowHeight());

    // The same box turned a quarter about +Z: its long side now lies along the line of sight.
    const CRefPtr<CCamera> turned = MakeCamera(CCamera::CT_ORTHOGRAPHIC, {0, -50, 0}, {0, 1, 0});
    CCameraHelper::ZoomToTiltBoxOrtho(
        turned.get(), TiltBox3<double>({0, 0, 5}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {-2, -1, -1}, {2, 1, 1}), 100, 100,
        0.0, 0.0);
    // The turned box measures 4 along the line of sight and 2 by 2 across it. The range is 4 + 0.2
    // · 4.899 = 4.980 and the back face lies at y = 2, so the eye stands at y = -2.980. Its z
    // follows the box's origin to 5.
    const double range = 4.0 + 0.2 * std::sqrt(24.0);
    ExpectNear(turned->Position(), {0, 2.0 - range, 5});
    EXPECT_NEAR(turned->Far(), range, 1e-5);
    EXPECT_NEAR(turned->GetOrthoWindowHeight(), 2.0f, 1e-5);
}

// The eye starts at y = -10 looking along +Y, so the cube's centre is 10 ahead and factor 2 leaves
// 5. For the box centred at y = -20, 10 behind the eye, the distance grows to 20 instead: in both
// cases a factor above 1 moves the eye forward.
TEST(CameraScale, TheEyeDistanceScalesAboutTheBoxCentre)
{
    struct Case
    {
        const char* name;
        CCamera::EnCameraType type;
        float factor;
        CBox3<float> box;
        double eyeY;
        float orthoHeight;
    };
    const CBox3<float> behind({-1, -21, -1}, {1, -19, 1});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"factor 2 halves the distance", CCamera::CT_PERSPECTIVE, 2.0f, c_cube, -5.0, 150.0f},
        {"a centre behind doubles it", CCamera::CT_PERSPECTIVE, 2.0f, behind, 0.0, 150.0f},
        {"an orthographic height is divided", CCamera::CT_ORTHOGRAPHIC, 2.0f, c_cube, -5.0, 75.0f},
        {"factor 0 changes nothing", CCamera::CT_ORTHOGRAPHIC, 0.0f, c_cube, -10.0, 150.0f},
        {"a NaN changes nothing", CCamera::CT_ORTHOGRAPHIC, nan, c_cube, -10.0, 150.0f},
        {"an infinite factor changes nothing", CCamera::CT_ORTHOGRAPHIC, std::numeric_limits<float>::infinity(), c_cube,
         -10.0, 150.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CRefPtr<CCamera> camera = MakeCamera(c.type, {0, -10, 0}, {0, 1, 0});
        CCameraHelper::Scale(camera.get(), c.factor, c.box);
        ExpectNear(camera->Position(), {0, c.eyeY, 0});
        // The height is checked for the perspective rows too, where it has to stay at 150; only an
        // orthographic camera has it divided, 150 / 2 = 75. The refused factors leave it exactly
        // as it was.
        EXPECT_EQ(camera->GetOrthoWindowHeight(), c.orthoHeight);
    }
}

// The new eye is point + ratio · (eye - point), for instance 10 + 0.5 · (0 - 10) = 5. At or within
// the threshold distance a fixed step replaces the ratio, and the ratio only chooses the sense:
// below 1 toward the point, above 1 away. On the point itself the distance is 0 and gives no
// direction, so the eye stays.
TEST(CameraZoomToPoint, RatioThresholdAndStep)
{
    struct Case
    {
        const char* name;
        CVec3<double> eye;
        float ratio, threshold, step;
        CVec3<double> newEye;
    };
    const Case cases[] = {
        {"ratio 0.5 halves the distance", {0, 0, 0}, 0.5f, 0.0f, 1.0f, {5, 0, 0}},
        {"ratio 2 doubles it", {0, 0, 0}, 2.0f, 0.0f, 1.0f, {-10, 0, 0}},
        {"ratio 1 keeps the eye", {0, 0, 0}, 1.0f, 0.0f, 1.0f, {0, 0, 0}},
        {"within the threshold a step toward", {0, 0, 0}, 0.5f, 20.0f, 1.0f, {1, 0, 0}},
        {"within the threshold a step away", {0, 0, 0}, 2.0f, 20.0f, 1.0f, {-1, 0, 0}},
        {"at the threshold still a step", {0, 0, 0}, 0.5f, 10.0f, 2.0f, {2, 0, 0}},
        {"beyond the threshold the ratio", {0, 0, 0}, 0.5f, 5.0f, 1.0f, {5, 0, 0}},
        {"on the point no direction to step", {10, 0, 0}, 0.5f, 5.0f, 1.0f, {10, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The camera looks along +Y while the point lies along +X, which shows that the zoom
        // follows the line to the point and not the line of sight, and leaves the direction alone.
        const CRefPtr<CCamera> camera = MakeCamera(CCamera::CT_PERSPECTIVE, c.eye, {0, 1, 0});
        CCameraHelper::ZoomToPoint(camera.get(), {10, 0, 0}, c.ratio, c.threshold, c.step);
        ExpectNear(camera->Position(), c.newEye);
        EXPECT_EQ(camera->Direction(), CVec3<float>(0, 1, 0));
    }
}

TEST(CameraZoomToPoint, NearAndFarFollowTheBoxAndAreAnnounced)
{
    const CRefPtr<CCamera> camera = MakeCamera(CCamera::CT_PERSPECTIVE, {0, -100, 0}, {0, 1, 0});
    Recorder recorder;
    camera->Attach(&recorder);
    // Ratio 0.05 brings the eye from 100 to 5 away. The near and far set at creation, 1 and 1000,
    // no longer suit that place and are replaced.
    CCameraHelper::ZoomToPointEx(camera.get(), {0, 0, 0}, c_cube, 0.05f, 0.0f, 0.0f);
    camera->Detach(&recorder);
    ExpectNear(camera->Position(), {0, -5, 0});
    float nearDist = 0.0f, farDist = 0.0f;
    CCameraHelper::CalcNearFarDist(camera.get(), c_cube, nearDist, farDist);
    EXPECT_EQ(camera->Near(), nearDist);
    EXPECT_EQ(camera->Far(), farDist);
    // One zoom reaches an observer as exactly two notifications, so merging them or adding a third
    // would fail here.
    EXPECT_EQ(recorder.events, 2);
}

TEST(CameraZoomToPoint, TheLimitUndoesZoomsThatLeaveTheViewTooTall)
{
    struct Case
    {
        const char* name;
        float ratio;
        double eyeY;
    };
    // From 100 away, the 90-degree view at mid depth is about 200 tall; the limit is 50.
    const Case cases[] = {
        {"out", 2.0f, -100.0},
        {"in, but not below the limit", 0.9f, -100.0},
        {"in below the limit", 0.05f, -5.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CRefPtr<CCamera> camera = MakeCamera(CCamera::CT_PERSPECTIVE, {0, -100, 0}, {0, 1, 0});
        CCameraHelper::ZoomToPointLimited(camera.get(), {0, 0, 0}, c_cube, c.ratio, 50.0f, 0.0f, 0.0f);
        ExpectNear(camera->Position(), {0, c.eyeY, 0});
        // Near and far have to match the final eye even after an undone zoom: they are fitted to
        // the box and do not fall back to the 1 and 1000 the camera was made with.
        float nearDist = 0.0f, farDist = 0.0f;
        CCameraHelper::CalcNearFarDist(camera.get(), c_cube, nearDist, farDist);
        EXPECT_EQ(camera->Near(), nearDist);
        EXPECT_EQ(camera->Far(), farDist);
    }
}

TEST(CameraZoomToPointOrtho, HeightEyeAndDepthRange)
{
    const double range = 2.0 + 0.2 * 2.0 * std::sqrt(3.0);
    struct Case
    {
        const char* name;
        float ratio;
        CVec3<float> point;
        bool eyeOnly;
        float orthoHeight;
        CVec3<double> eye;
        float farDist;
    };
    const Case cases[] = {
        {"the minimum height beats the ratio", 0.5f, {0, 0, 0}, false, 100.0f, {0, 1 - range, 0}, float(range)},
        {"no minimum when zooming out", 2.0f, {0, 0, 0}, false, 300.0f, {0, 1 - range, 0}, float(range)},
        {"the view slides toward the point", 0.9f, {4, 0, 0}, false, 135.0f, {0.4, 1 - range, 0}, float(range)},
        {"eye only", 0.5f, {4, 0, 0}, true, 150.0f, {0, -4, 0}, 1000.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CRefPtr<CCamera> camera = MakeCamera(CCamera::CT_ORTHOGRAPHIC, {0, -10, 0}, {0, 1, 0});
        CCameraHelper::ZoomToPointOrtho(camera.get(), c.point, c_cube, c.ratio, 100.0f, 0.0, 0.0, c.eyeOnly);
        EXPECT_FLOAT_EQ(camera->GetOrthoWindowHeight(), c.orthoHeight);
        ExpectNear(camera->Position(), c.eye);
        EXPECT_FLOAT_EQ(camera->Far(), c.farDist);
    }
}

// Limits the height to 100 through 200. A camera already at the limit it is pushed against is left
// untouched and silent, and so is ratio 1 at the maximum. Otherwise the product is clamped: 150 ·
// 2 = 300 becomes 200, yet the eye slides by 4 · (1 - 2) = -4, away from the point.
TEST(CameraZoomToPointOrtho, LimitedHeights)
{
    struct Case
    {
        const char* name;
        float height, ratio;
        bool changes;
        float newHeight;
    };
    const Case cases[] = {
        {"at the maximum, out", 200.0f, 1.5f, false, 200.0f},
        {"at the minimum, in", 100.0f, 0.5f, false, 100.0f},
        {"at the maximum, ratio 1", 200.0f, 1.0f, false, 200.0f},
        {"clamped to the maximum", 150.0f, 2.0f, true, 200.0f},
        {"clamped to the minimum", 150.0f, 0.5f, true, 100.0f},
        {"within the limits", 150.0f, 0.8f, true, 120.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The field of view has no effect on the height here; it is spelled out only to reach the
        // parameter after it.
        const CRefPtr<CCamera> camera =
            MakeCamera(CCamera::CT_ORTHOGRAPHIC, {0, -10, 0}, {0, 1, 0}, c_pi / 2, c.height);
        Recorder recorder;
        camera->Attach(&recorder);
        CCameraHelper::ZoomToPointOrthoLimited(camera.get(), {4, 0, 0}, c_cube, c.ratio, 100.0f, 200.0f, 0.0, 0.0,
                                               false);
        camera->Detach(&recorder);
        EXPECT_FLOAT_EQ(camera->GetOrthoWindowHeight(), c.newHeight);
        EXPECT_EQ(recorder.events != 0, c.changes);
        if (!c.changes)
            EXPECT_EQ(camera->Position(), CVec3<float>(0, -10, 0));
        else
            // The slide uses the ratio as given, not the clamped one.
            EXPECT_NEAR(camera->Position().x, 4.0f * (1.0f - c.ratio), 1e-5);
    }
}

} // namespace
} // namespace kbe
