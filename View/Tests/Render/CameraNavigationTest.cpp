// Steering a camera: look-at, moves in view and world, rotations in three frames, yaw and
// pitch, orbiting a point and turning on the spot, zooming toward a point, and which of them
// announce what.

#include <Brannick/GCamera.h>

#include "Support/LogCapture.h"
#include "Support/TestCameras.h"

#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace kbe {
namespace {

// Drives a camera through its navigation calls and checks both where it ends up and what it tells
// its observers. The Navigation fixture owns one camera and one ChangeRecorder; Place swaps in a
// new camera and moves the recorder over to it, so every case starts from a known pose. The
// recorder's lists survive that swap, and tests that loop over cases clear the list they check
// after each one. Angles come in two units: the rotations take degrees, while yaw, pitch and the
// pivots work in radians.
constexpr float c_naN = std::numeric_limits<float>::quiet_NaN();
constexpr float c_inf = std::numeric_limits<float>::infinity();
constexpr double c_pi = std::numbers::pi;

// Keeps each event and, at the same index, its change flags. Flags are decoded only for
// CE_CHANGED, because the data of another event need not hold any; -1 stands in there, so an
// unexpected event makes a comparison of the flags fail instead of slipping by.
class ChangeRecorder : public IObserver
{
public:
    void Update(unsigned int event, void* data) override
    {
        events.push_back(event);
        flags.push_back(event == CCamera::CE_CHANGED ? CCamera::EventFlags(data) : -1);
    }
    std::vector<unsigned> events;
    std::vector<int> flags;
};

// The checks are non-fatal, so all three components are reported in one run.
void ExpectNear(const CVec3<double>& actual, const CVec3<double>& expected, double tolerance = 1e-6)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Widens the vector and hands it to the double overload; the conversion is what selects that one
// and keeps this from calling itself. The looser default tolerance allows for single-precision
// values.
void ExpectNear(const CVec3<float>& actual, const CVec3<double>& expected, double tolerance = 1e-5)
{
    ExpectNear(CVec3<double>(actual), expected, tolerance);
}

// A camera at the eye looking along the direction with +Z up, listened to.
class Navigation : public ::testing::Test
{
protected:
    // Detaches the recorder from the old camera before letting go of it and attaches only once the
    // new one is fully set up, so the setup's own notifications are not recorded. The field of
    // view is 30 degrees and the orthographic height 100, numbers the turning and zooming tests
    // rely on.
    void Place(const CVec3<double>& eye, const CVec3<double>& direction, const CVec3<double>& up = {0, 0, 1},
               CCamera::EnCameraType type = CCamera::CT_PERSPECTIVE)
    {
        if (m_camera)
            m_camera->Detach(&m_recorder);
        m_camera = test::MakeCamera(type, eye, direction, up, 1.0, 1.0, 1000.0, c_pi / 6, 100.0);
        m_camera->Attach(&m_recorder);
    }
    void SetUp() override { Place({0, 0, 0}, {0, 1, 0}); }
    // The members are destroyed in reverse order, the recorder before the camera reference, so the
    // recorder has to be detached here.
    void TearDown() override { m_camera->Detach(&m_recorder); }

    CRefPtr<CCamera> m_camera;
    ChangeRecorder m_recorder;
};

// Runs calls that must be refused, or that would change nothing, and expects no event and an
// exactly unchanged pose. A non-finite value in any argument refuses the whole call: nothing may
// be half applied. Lengths and angles such as 1e-8 lie below FLT_EPSILON, about 1.19e-7, and count
// as zero.
TEST_F(Navigation, RefusedOrUnchangedInputSendsNothing)
{
    // The first row works because the target 10 ahead normalises to (0, 1, 0), the direction the
    // camera already has. Rows that pass a single bad component next to good ones check that each
    // component is tested, not just the first.
    const std::vector<std::pair<const char*, std::function<void(CCamera&)>>> cases = {
        {"look-at that equals the defaults",
         [](CCamera& c) {
             c.LookAt({0, 0, 0}, {0, 10, 0}, {0, 0, 1});
         }},
        {"look-at with a NaN",
         [](CCamera& c) {
             c.LookAt({0, 0, 0}, {c_naN, 10, 0}, {0, 0, 1});
         }},
        {"eye that is not finite",
         [](CCamera& c) {
             c.SetPosition({c_inf, 0, 0});
         }},
        {"double eye that is NaN",
         [](CCamera& c) {
             c.SetPositiond({0, std::nan(""), 0});
         }},
        {"the same eye",
         [](CCamera& c) {
             c.SetPosition({0, 0, 0});
         }},
        {"direction below FLT_EPSILON",
         [](CCamera& c) {
             c.SetDirection({1e-8f, -1e-8f, 0});
         }},
        {"direction with an infinity",
         [](CCamera& c) {
             c.SetDirection({1, c_inf, 0});
         }},
        {"up below FLT_EPSILON",
         [](CCamera& c) {
             c.SetUpDirection({0, 0, 1e-9f}, true);
         }},
        {"zero world move",
         [](CCamera& c) {
             c.MoveInWorld({0, 0, 0});
         }},
        {"zero view move",
         [](CCamera& c) {
             c.Move({0, 0, 0});
         }},
        {"move with a NaN",
         [](CCamera& c) {
             c.MoveInWorld({c_naN, 0, 0});
         }},
        {"rotation by 0",
         [](CCamera& c) {
             c.RotateInWorld(0, {0, 0, 1}, {0, 0, 0});
         }},
        {"rotation about a NaN point",
         [](CCamera& c) {
             c.RotateInWorld(90, {0, 0, 1}, {c_naN, 0, 0});
         }},
        {"rotation by an infinite angle",
         [](CCamera& c) {
             c.Rotate(c_inf, {0, 0, 1}, {0, 0, 0});
         }},
        {"pivot by nothing",
         [](CCamera& c) {
             c.PivotAroundPoint(0, 1e-8f, {0, 5, 0});
         }},
        {"pivot about a NaN",
         [](CCamera& c) {
             c.PivotAroundPoint(0.5f, 0, {0, c_naN, 0});
         }},
        {"pivot by a NaN",
         [](CCamera& c) {
             c.PivotAroundPoint(c_naN, 0, {0, 5, 0});
         }},
        {"zoom toward a NaN",
         [](CCamera& c) {
             c.ZoomToPoint({c_naN, 0, 0}, 0.5f, false);
         }},
        {"zoom by an infinite factor",
         [](CCamera& c) {
             c.ZoomToPoint({0, 5, 0}, c_inf, false);
         }},
    };
    for (const auto& [name, operation] : cases) {
        SCOPED_TRACE(name);
        Place({0, 0, 0}, {0, 1, 0});
        operation(*m_camera);
        EXPECT_TRUE(m_recorder.events.empty());
        EXPECT_EQ(m_camera->Positiond(), CVec3<double>(0, 0, 0));
        EXPECT_EQ(m_camera->Direction(), CVec3<float>(0, 1, 0));
        EXPECT_EQ(m_camera->UpDirection(), CVec3<float>(0, 0, 1));
        // Clearing keeps an event that one row sent by mistake from failing the rows after it.
        m_recorder.events.clear();
    }

    // An eye far out in double precision that the zoom would throw beyond it.
    m_camera->SetPositiond({1e300, 0, 0});
    // Moving the eye out to 1e300 is a real change and was announced, so the list is emptied
    // before the call under test.
    m_recorder.events.clear();
    // Factor and eye are both finite here, but 1e300 · 1e30 exceeds the largest double, about
    // 1.8e308. The result has to be checked as well as the input, or the eye would become
    // infinite.
    m_camera->ZoomToPoint({0, 0, 0}, 1e30f, false);
    EXPECT_TRUE(m_recorder.events.empty());
    EXPECT_EQ(m_camera->Positiond(), CVec3<double>(1e300, 0, 0));
}

// The last tuple element is the expected flags: 1 when only the view is announced, 3 when a second
// bit comes with it. Comparing with a list of one entry also proves that each operation sends a
// single notification, however many values it changes.
TEST_F(Navigation, ViewChangesAnnounceTheViewAndPivotsAndZoomsBoth)
{
    const std::vector<std::tuple<const char*, std::function<void(CCamera&)>, int>> cases = {
        {"eye",
         [](CCamera& c) {
             c.SetPosition({1, 2, 3});
         },
         1},
        {"move",
         [](CCamera& c) {
             c.Move({0, 0, -1});
         },
         1},
        {"rotation",
         [](CCamera& c) {
             c.RotateInWorld(10, {0, 0, 1}, {0, 0, 0});
         },
         1},
        {"reset", [](CCamera& c) { c.ResetMatrices(); }, 1},
        {"orbit",
         [](CCamera& c) {
             c.PivotAroundPoint(0.25f, 0, {0, 5, 0});
         },
         3},
        {"turn", [](CCamera& c) { c.PivotAroundSelf(0.25f, 0); }, 3},
        // Past their refusal, pivots and zooms announce even where the camera stays.
        {"zoom by 1",
         [](CCamera& c) {
             c.ZoomToPoint({0, 5, 0}, 1.0f, false);
         },
         3},
        {"orbit by a full turn",
         [](CCamera& c) {
             c.PivotAroundPoint(float(2 * c_pi), 0, {0, 5, 0});
         },
         3},
    };
    for (const auto& [name, operation, flags] : cases) {
        SCOPED_TRACE(name);
        Place({0, 0, 0}, {0, 1, 0});
        // With the dirty mark cleared first, a mark found afterwards can only come from the
        // operation.
        m_camera->ClearDirty();
        operation(*m_camera);
        EXPECT_EQ(m_recorder.flags, std::vector<int>{flags});
        EXPECT_TRUE(m_camera->IsDirty());
        m_recorder.flags.clear();
        m_recorder.events.clear();
    }
}

// The line of sight is (0, 10, 10) normalised. Taking the part along it out of the up (0, 0, 1)
// leaves (0, -0.5, 0.5), which normalises to (0, -0.707, 0.707).
TEST_F(Navigation, LookAtOrthogonalisesTheUpDirection)
{
    m_camera->LookAt({1, 1, 1}, {1, 11, 11}, {0, 0, 1});
    ExpectNear(m_camera->Positiond(), {1, 1, 1});
    ExpectNear(m_camera->Direction(), {0, std::sqrt(0.5), std::sqrt(0.5)});
    ExpectNear(m_camera->UpDirection(), {0, -std::sqrt(0.5), std::sqrt(0.5)});
    // Eye, direction and up all changed, yet observers hear of it once.
    EXPECT_EQ(m_recorder.flags, std::vector<int>{1});

    // An up along the line of sight leaves no up at all.
    m_camera->LookAt({0, 0, 0}, {0, 0, 5}, {0, 0, 1});
    // With up parallel to the direction nothing is left after removing that part, and the zero
    // vector is stored as it is. Callers that look straight up or down need to pass another up.
    EXPECT_EQ(m_camera->UpDirection(), CVec3<float>(0, 0, 0));
}

// The second argument of SetUpDirection asks for the part along the line of sight to be removed;
// without it the vector is only normalised. The steps build on each other: the direction (2, 0, 0)
// set first is the one the later up vectors are measured against.
TEST_F(Navigation, UpAndDirectionSetters)
{
    // The direction is stored as given; the view matrix normalises it.
    m_camera->SetDirection({2, 0, 0});
    EXPECT_EQ(m_camera->Direction(), CVec3<float>(2, 0, 0));
    // Elements 2, 6 and 10 hold the negated forward axis, so negating them gives the unit
    // direction the view uses.
    ExpectNear(CVec3<double>(-m_camera->GetViewMatrix4d()[2], -m_camera->GetViewMatrix4d()[6],
                             -m_camera->GetViewMatrix4d()[10]),
               {1, 0, 0});

    // Removing the part along +X from (2, 0, 1) leaves (0, 0, 1). The next call does no such
    // removal: (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8).
    m_camera->SetUpDirection({2, 0, 1}, true);
    ExpectNear(m_camera->UpDirection(), {0, 0, 1});
    m_camera->SetUpDirection({0, 3, 4}, false);
    ExpectNear(m_camera->UpDirection(), {0, 0.6, 0.8});
    // Along the line of sight the orthogonalised candidate vanishes and the given up stays.
    m_camera->SetUpDirection({-5, 0, 0}, true);
    ExpectNear(m_camera->UpDirection(), {-1, 0, 0});
}

// Move takes its offset in view axes: +X right, +Y up and -Z forward. For a camera looking along
// +Y with +Z up, (0, 0, -1) becomes (0, 1, 0) in the world and (0, 2, 0) becomes (0, 0, 2).
// MoveInWorld adds the offset unturned.
TEST_F(Navigation, MovesInViewAndWorld)
{
    struct Case
    {
        const char* name;
        bool reset;
        CVec3<float> offset;
        bool inWorld;
        CVec3<double> eye;
    };
    const Case cases[] = {
        {"forward of the identity view", true, {0, 0, -1}, false, {0, 0, -1}},
        {"forward along +Y", false, {0, 0, -1}, false, {0, 1, 0}},
        {"right of +Y", false, {1, 0, 0}, false, {1, 0, 0}},
        {"up of +Y", false, {0, 2, 0}, false, {0, 0, 2}},
        {"in the world", false, {1, 2, 3}, true, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Place({0, 0, 0}, {0, 1, 0});
        if (c.reset)
            m_camera->ResetMatrices();
        // Taken after the optional reset, which itself changes both vectors; the move has to leave
        // them exactly equal.
        const CVec3<float> direction = m_camera->Direction(), up = m_camera->UpDirection();
        if (c.inWorld)
            m_camera->MoveInWorld(c.offset);
        else
            m_camera->Move(c.offset);
        ExpectNear(m_camera->Positiond(), c.eye);
        EXPECT_EQ(m_camera->Direction(), direction);
        EXPECT_EQ(m_camera->UpDirection(), up);
    }
}

// The three calls differ in how they read the axis and the point: RotateInWorld takes both in the
// world, Rotate both in camera coordinates, and RotateInWorldBase a camera axis with a world
// point. Eye, direction and up turn together, counter-clockwise for a positive angle seen from the
// axis's tip.
TEST_F(Navigation, RotationsInThreeFrames)
{
    enum Frame
    {
        World,
        Camera,
        Base
    };
    struct Case
    {
        const char* name;
        Frame frame;
        CVec3<double> eye;
        float angle;
        CVec3<float> axis, point;
        CVec3<double> newEye, newDirection, newUp;
    };
    // The axis needs no unit length: 120 degrees about (1, 1, 1) carries X to Y, Y to Z and Z to
    // X, so +Y forward becomes +Z and +Z up becomes +X. In the camera frame row, (0, 0, -10) seen
    // from the eye (5, 5, 5) is the world point (5, 15, 5); the eye's offset (0, -10, 0) turns
    // into (10, 0, 0) and lands it on (15, 15, 5). The Base row names that point directly and must
    // agree.
    const Case cases[] = {
        {"+Y turns to -X about +Z", World, {0, 0, 0}, 90, {0, 0, 1}, {0, 0, 0}, {0, 0, 0}, {-1, 0, 0}, {0, 0, 1}},
        {"a negative axis turns the other way",
         World,
         {0, 0, 0},
         90,
         {0, 0, -1},
         {0, 0, 0},
         {0, 0, 0},
         {1, 0, 0},
         {0, 0, 1}},
        {"a slanted axis", World, {0, 0, 0}, 120, {1, 1, 1}, {0, 0, 0}, {0, 0, 0}, {0, 0, 1}, {1, 0, 0}},
        {"the eye orbits the point", World, {0, -10, 0}, 90, {0, 0, 1}, {0, 0, 0}, {10, 0, 0}, {-1, 0, 0}, {0, 0, 1}},
        {"about +X", World, {0, 0, 0}, 180, {1, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, -1, 0}, {0, 0, -1}},
        // The camera's up axis and a point 10 ahead, in camera coordinates.
        {"camera frame", Camera, {5, 5, 5}, 90, {0, 1, 0}, {0, 0, -10}, {15, 15, 5}, {-1, 0, 0}, {0, 0, 1}},
        {"camera axis, world point", Base, {5, 5, 5}, 90, {0, 1, 0}, {5, 15, 5}, {15, 15, 5}, {-1, 0, 0}, {0, 0, 1}},
        // The camera's right axis (+X here) lifts the line of sight.
        {"camera right axis", Camera, {0, 0, 0}, 90, {1, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 1}, {0, -1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Place(c.eye, {0, 1, 0});
        if (c.frame == World)
            m_camera->RotateInWorld(c.angle, c.axis, c.point);
        else if (c.frame == Camera)
            m_camera->Rotate(c.angle, c.axis, c.point);
        else
            m_camera->RotateInWorldBase(c.angle, c.axis, c.point);
        ExpectNear(m_camera->Positiond(), c.newEye);
        ExpectNear(m_camera->Direction(), c.newDirection);
        ExpectNear(m_camera->UpDirection(), c.newUp);
    }
}

// Yaw is measured in the XY plane from +X toward +Y, and pitch from that plane upward. The
// direction has no heading when vertical, so up supplies it: looking down, up points along the
// heading; looking up, it points against it, which is why up +Y then gives -90 degrees.
TEST_F(Navigation, YawAndPitch)
{
    struct Case
    {
        const char* name;
        CVec3<double> direction, up;
        float yaw, pitch;
    };
    // The last row leans only 0.001 from vertical. Its true pitch would differ from -1.5707964 by
    // about 0.001, far more than the tolerance of 1e-6, so the row fails unless the direction is
    // treated as vertical.
    const Case cases[] = {
        {"along +X", {1, 0, 0}, {0, 0, 1}, 0.0f, 0.0f},
        {"along +Y", {0, 1, 0}, {0, 0, 1}, float(c_pi / 2), 0.0f},
        {"along -X", {-1, 0, 0}, {0, 0, 1}, float(c_pi), 0.0f},
        {"rising at 45 degrees", {0, 1, 1}, {0, -1, 1}, float(c_pi / 2), float(c_pi / 4)},
        // Straight down: the yaw comes from the up direction.
        {"looking down", {0, 0, -1}, {0, 1, 0}, float(c_pi / 2), -1.5707964f},
        {"looking down, up along -X", {0, 0, -1}, {-1, 0, 0}, float(c_pi), -1.5707964f},
        {"looking up", {0, 0, 1}, {0, 1, 0}, float(-c_pi / 2), 1.5707964f},
        {"almost vertical counts as vertical", {0.001, 0, -1}, {1, 0, 0}, 0.0f, -1.5707964f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Place({0, 0, 0}, c.direction, c.up);
        EXPECT_NEAR(m_camera->GetYawAngle(), c.yaw, 1e-6);
        EXPECT_NEAR(m_camera->GetPitchAngle(), c.pitch, 1e-6);
    }
}

// The pivot's offset from the eye is held in a frame built from yaw and pitch, and the eye is
// placed again after the angles change. The pivot thus keeps its place on the screen while the eye
// moves around it.
TEST_F(Navigation, OrbitKeepsTheOffsetInTheYawPitchFrame)
{
    // Yaw +90 degrees takes an eye south of the pivot to its east, looking west.
    Place({0, -10, 0}, {0, 1, 0});
    m_camera->PivotAroundPoint(float(c_pi / 2), 0, {0, 0, 0});
    ExpectNear(m_camera->Positiond(), {10, 0, 0});
    ExpectNear(m_camera->Direction(), {-1, 0, 0});
    ExpectNear(m_camera->UpDirection(), {0, 0, 1});

    // Pitch up and back down again brings the eye back to its place.
    Place({3, -10, 2}, {0, 1, 0});
    // Aims at the pivot along (-2, 12, -2). Its horizontal length is √(4 + 144) = √148, so the
    // starting pitch is atan(-2 / √148), about -0.163, and adding 0.5 gives 0.337.
    m_camera->LookAt({3, -10, 2}, {1, 2, 0}, {0, 0, 1});
    const CVec3<double> eye = m_camera->Positiond();
    const CVec3<float> direction = m_camera->Direction();
    m_camera->PivotAroundPoint(0, 0.5f, {1, 2, 0});
    // Guards the round trip: if neither pivot moved the camera, the eye would also be found in its
    // old place.
    EXPECT_GT((m_camera->Positiond() - eye).Length(), 1.0);
    EXPECT_NEAR(m_camera->GetPitchAngle(), float(std::atan(-2 / std::sqrt(148.0))) + 0.5f, 1e-5);
    m_camera->PivotAroundPoint(0, -0.5f, {1, 2, 0});
    ExpectNear(m_camera->Positiond(), eye, 1e-4);
    ExpectNear(m_camera->Direction(), CVec3<double>(direction), 1e-5);

    // The pitch stops at the vertical.
    Place({0, -10, 0}, {0, 1, 0});
    // Starting level, a pitch of 3.0 radians would go past the vertical and turn the camera over.
    // It is held at 90 degrees, which puts the eye 10 below the pivot, looking straight up.
    m_camera->PivotAroundPoint(0, 3.0f, {0, 0, 0});
    ExpectNear(m_camera->Positiond(), {0, 0, -10});
    ExpectNear(m_camera->Direction(), {0, 0, 1});

    // An eye standing on the pivot keeps a defined orientation.
    Place({0, 0, 0}, {0, 1, 0});
    // The offset is zero, so the eye stays, but the yaw still goes from 90 to 180 degrees and the
    // view turns to -X.
    m_camera->PivotAroundPoint(float(c_pi / 2), 0, {0, 0, 0});
    ExpectNear(m_camera->Positiond(), {0, 0, 0});
    ExpectNear(m_camera->Direction(), {-1, 0, 0});
}

// The deltas are fractions of the field of view, not angles: 1.0 turns by the full 30 degrees. The
// yaw goes from 90 to 120 degrees, giving the direction (-0.5, 0.866, 0), and the eye stays where
// it is.
TEST_F(Navigation, TurnOnTheSpotScalesByTheFieldOfView)
{
    Place({1, 2, 3}, {0, 1, 0});
    m_camera->PivotAroundSelf(1.0f, 0.0f);
    // Going through float repeats the rounding of an angle held in single precision before it is
    // added to the yaw.
    const double yaw = c_pi / 2 + double(float(c_pi / 6));
    ExpectNear(m_camera->Positiond(), {1, 2, 3});
    ExpectNear(m_camera->Direction(), {std::cos(yaw), std::sin(yaw), 0});
    ExpectNear(m_camera->UpDirection(), {0, 0, 1});

    // -100 times the field of view is about -52 radians. The pitch is held at -90 degrees and does
    // not wrap around.
    m_camera->PivotAroundSelf(0.0f, -100.0f);
    EXPECT_NEAR(m_camera->GetPitchAngle(), -1.5707964f, 1e-6);
}

// A refused turn is the one case here that has to leave a trace in the log. The capture must exist
// before the call, and 1e-8 shows as 0.000000 because the text carries six decimals.
TEST_F(Navigation, TurnByNothingLogsTheDeltas)
{
    const test::CLogCapture log;
    m_camera->PivotAroundSelf(0.0f, 1e-8f);
    EXPECT_TRUE(log.Contains(L"yawAngleDelta: 0.000000", LL_FAILED_OPERATION));
    EXPECT_TRUE(log.Contains(L"pitchAngleDelta: 0.000000", LL_FAILED_OPERATION));
    EXPECT_TRUE(m_recorder.events.empty());
    EXPECT_EQ(m_camera->Direction(), CVec3<float>(0, 1, 0));
}

// The eye moves to point + factor · (eye - point), so 0.5 from the origin toward (10, 10, 10)
// gives (5, 5, 5). Keeping the height leaves z at 0 and scales only x and y. An orthographic
// camera also has its window height scaled, 100 · 0.5 = 50, since moving the eye alone would not
// change the size of what it shows.
TEST_F(Navigation, ZoomTowardAPoint)
{
    struct Case
    {
        const char* name;
        CCamera::EnCameraType type;
        float factor;
        bool keepHeight;
        CVec3<double> eye;
        float height;
    };
    const Case cases[] = {
        {"halves the distance", CCamera::CT_PERSPECTIVE, 0.5f, false, {5, 5, 5}, 100.0f},
        {"keeps the height", CCamera::CT_PERSPECTIVE, 0.5f, true, {5, 5, 0}, 100.0f},
        {"doubles the distance", CCamera::CT_PERSPECTIVE, 2.0f, false, {-10, -10, -10}, 100.0f},
        {"orthographic height halves too", CCamera::CT_ORTHOGRAPHIC, 0.5f, false, {5, 5, 5}, 50.0f},
        // A zero factor reaches the point; an orthographic height of 0 is no projection.
        {"onto the point", CCamera::CT_ORTHOGRAPHIC, 0.0f, false, {10, 10, 10}, 100.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Place({0, 0, 0}, {1, 1, 1}, {0, 0, 1}, c.type);
        m_camera->ZoomToPoint({10, 10, 10}, c.factor, c.keepHeight);
        ExpectNear(m_camera->Positiond(), c.eye);
        // The direction is expected back as the unnormalised (1, 1, 1) it was placed with: a zoom
        // does not touch it.
        EXPECT_EQ(m_camera->Direction(), CVec3<float>(1, 1, 1));
        EXPECT_FLOAT_EQ(m_camera->GetOrthoWindowHeight(), c.height);
        EXPECT_EQ(m_recorder.flags, std::vector<int>{3});
        // Place does not empty the recorder, so without this the next case would find two entries.
        m_recorder.flags.clear();
    }
}

// The identity view has the eye at the origin, looks along -Z and has +Y up, unlike the +Y forward
// and +Z up that the fixture starts with.
TEST_F(Navigation, ResetGivesTheIdentityView)
{
    Place({4, 5, 6}, {1, 0, 0});
    m_camera->ResetMatrices();
    EXPECT_EQ(m_camera->Positiond(), CVec3<double>(0, 0, 0));
    EXPECT_EQ(m_camera->Direction(), CVec3<float>(0, 0, -1));
    EXPECT_EQ(m_camera->UpDirection(), CVec3<float>(0, 1, 0));
    EXPECT_TRUE(m_camera->GetViewMatrix4d().IsIdentity());
    m_camera->ResetMatrices();
    // Two resets but a single entry: the second finds the camera already in that pose and stays
    // silent.
    EXPECT_EQ(m_recorder.flags, std::vector<int>{1});
}

} // namespace
} // namespace kbe
