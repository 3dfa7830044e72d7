// Fitting a camera's depth range to a box: near and far for boxes in front of, around and
// behind the eye, and the orthographic placement of the eye before a box.

#include <Brannick/GCameraHelper.h>

#include "Support/TestCameras.h"

#include <Brannick/GCamera.h>

#include <Orvell/CRefPtr.h>
#include <Orvell/GSubject.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace kbe {
namespace {

// Measures a box along a camera's line of sight and checks the depth range derived from it.
// CalcNearFarDist returns the two distances through its reference arguments and leaves the camera
// alone. ResetOrthoCameraPostionAndCulling changes the camera instead: it slides the eye along the
// line of sight and sets near and far, or returns false without touching anything. Both start from
// cameras made with near 1 and far 10000, so unchanged values are easy to recognise.
constexpr double c_pi = 3.14159265358979323846;

CRefPtr<CCamera> MakeCamera(CCamera::EnCameraType type, CVec3<double> eye, CVec3<double> direction)
{
    // Up is always +Z, so the direction must not be parallel to Z. The last argument is the
    // orthographic window height that the placement test expects to find unchanged.
    return test::MakeCamera(type, eye, direction, {0, 0, 1}, 1.5, 1, 10000, c_pi / 3, 50);
}

// A box 2 wide and 2 high around the line x = z = 0, from y0 to y1.
CBox3<float> Slab(float y0, float y1)
{
    return {{-1, y0, -1}, {1, y1, 1}};
}

TEST(CameraHelperDepth, NearAndFarEncloseTheBox)
{
    struct Case
    {
        const char* name;
        CVec3<double> eye, direction;
        CBox3<float> box;
        // Far is shared by both camera types; near differs only where the perspective lower limit
        // applies.
        float perspectiveNear, orthographicNear, farDist;
    };
    // For Slab(100, 10100) the range is 10000, so the limit is 500: near drops by 5 to 95, and far
    // grows by 500 rather than 505. For Slab(1000, 1001) the limit is 200, so far grows by its
    // full 50.05. Around the eye far is 5 × 1.05 = 5.25 and near would be 0.
    const Case cases[] = {
        // The range grows by 5 % of each distance, by at most max(5 % of the range, 200).
        {"in front, deep: far grows by the range's 5 %", {0, 0, 0}, {0, 1, 0}, Slab(100, 10100), 95, 95, 10600},
        {"in front, shallow: both grow by their own 5 %", {0, 0, 0}, {0, 1, 0}, Slab(1000, 1001), 950, 950, 1051.05f},
        {"in front, small", {0, 0, 0}, {0, 1, 0}, Slab(10, 20), 9.5f, 9.5f, 21},
        {"around the eye: near is 0, never below far × 0.0003",
         {0, 0, 0},
         {0, 1, 0},
         Slab(-5, 5),
         5.25f * 0.0003f,
         0,
         5.25f},
        {"behind the eye: far counts as 1", {0, 0, 0}, {0, 1, 0}, Slab(-20, -10), 1.05f * 0.0003f, 0, 1.05f},
        {"behind a moved, turned eye", {50, 0, 0}, {1, 0, 0}, {{0, -1, -1}, {40, 1, 1}}, 1.05f * 0.0003f, 0, 1.05f},
        {"in front of a moved, turned eye", {10, 0, 0}, {-1, 0, 0}, {{-90, -5, -5}, {0, 5, 5}}, 9.5f, 9.5f, 105},
        {"an empty box", {0, 0, 0}, {0, 1, 0}, CBox3<float>(), 1.05f * 0.0003f, 0, 1.05f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (CCamera::EnCameraType type : {CCamera::CT_PERSPECTIVE, CCamera::CT_ORTHOGRAPHIC}) {
            SCOPED_TRACE(type == CCamera::CT_ORTHOGRAPHIC ? "orthographic" : "perspective");
            const CRefPtr<CCamera> camera = MakeCamera(type, c.eye, c.direction);
            float nearDist = -1, farDist = -1;
            CCameraHelper::CalcNearFarDist(camera.get(), c.box, nearDist, farDist);
            // A perspective projection cannot use near 0, because its depth mapping would
            // collapse, so near is held at far × 0.0003; an orthographic one can.
            EXPECT_FLOAT_EQ(nearDist, type == CCamera::CT_ORTHOGRAPHIC ? c.orthographicNear : c.perspectiveNear);
            EXPECT_FLOAT_EQ(farDist, c.farDist);
            EXPECT_EQ(camera->Near(), 1.0f) << "the camera itself is not changed";
            EXPECT_EQ(camera->Far(), 10000.0f);
        }
    }
}

// Decodes the data pointer into integer flags at once, so nothing it points to is kept and events
// compare by value.
class EventRecorder : public IObserver
{
public:
    void Update(unsigned int event, void* data) override { events.push_back({event, CCamera::EventFlags(data)}); }
    std::vector<std::pair<unsigned int, int>> events;
};

// The corners of the box y 0 .. 10 project onto the line of sight over 10 units; its centre's
// foot on the line of sight is (3, 5, 2).
TEST(CameraHelperDepth, OrthographicEyeGoesBeforeTheBox)
{
    const CBox3<float> box = Slab(0, 10);
    struct Case
    {
        const char* name;
        CVec3<double> eye, direction;
        double margin, minDepth;
        double range;
    };
    // The range is the larger of the extent plus margin and the minimum depth: 10 + 0.5 = 10.5, 10
    // + 2 = 12, or 20 in place of 10.5. The starting distance has no effect.
    const Case cases[] = {
        {"margin 0 adds 5 %", {3, -50, 2}, {0, 1, 0}, 0, 0, 10.5},
        {"a margin is added", {3, -50, 2}, {0, 1, 0}, 2, 0, 12},
        {"the minimum depth wins", {3, -50, 2}, {0, 1, 0}, 0, 20, 20},
        {"from inside the box", {3, 4, 2}, {0, 1, 0}, 0, 0, 10.5},
        {"from behind the box: its own extent", {3, 100, 2}, {0, 1, 0}, 0, 0, 10.5},
        {"along an unnormalised direction", {3, -50, 2}, {0, 4, 0}, 0, 0, 10.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CRefPtr<CCamera> camera = MakeCamera(CCamera::CT_ORTHOGRAPHIC, c.eye, c.direction);
        EventRecorder recorder;
        camera->Attach(&recorder);
        ASSERT_TRUE(CCameraHelper::ResetOrthoCameraPostionAndCulling(camera.get(), box, c.margin, c.minDepth));
        const CVec3<float> eye = camera->Position();
        EXPECT_FLOAT_EQ(eye.x, 3);
        // The range is centred on the box: 10.5 puts the eye at −0.25 and the far plane at 10.25.
        // x and z stay, as the eye moves only along its line of sight.
        EXPECT_FLOAT_EQ(eye.y, float(5 - c.range / 2));
        EXPECT_FLOAT_EQ(eye.z, 2);
        EXPECT_EQ(camera->Near(), 0.0f);
        EXPECT_FLOAT_EQ(camera->Far(), float(c.range));
        // The direction (0, 4, 0) is kept as given, so the move must use its unit vector;
        // otherwise it would go four times too far.
        EXPECT_EQ(camera->Direction(), CVec3<float>(c.direction)) << "the orientation stays";
        EXPECT_EQ(camera->GetOrthoWindowHeight(), 50.0f);
        EXPECT_EQ(recorder.events,
                  (std::vector<std::pair<unsigned int, int>>{{CCamera::CE_CHANGED, 1}, {CCamera::CE_CHANGED, 2}}))
            << "the eye's move, then the new depth range";
        camera->Detach(&recorder);
    }
}

TEST(CameraHelperDepth, OrthographicPlacementRefusesWhatItCannotPlace)
{
    struct Case
    {
        const char* name;
        CCamera::EnCameraType type;
        CBox3<float> box;
    };
    // From −huge to huge along +Y is twice the largest float, which a float far distance cannot
    // hold.
    const float huge = std::numeric_limits<float>::max();
    const Case cases[] = {
        {"a perspective camera", CCamera::CT_PERSPECTIVE, Slab(0, 10)},
        {"an empty box", CCamera::CT_ORTHOGRAPHIC, CBox3<float>()},
        {"a box too deep for a float depth range", CCamera::CT_ORTHOGRAPHIC, {{-huge, -huge, -huge}, {huge, huge, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CRefPtr<CCamera> camera = MakeCamera(c.type, {3, -50, 2}, {0, 1, 0});
        // Clears marks left from construction, so a dirty camera afterwards can only come from the
        // refused call.
        camera->ClearDirty();
        EventRecorder recorder;
        camera->Attach(&recorder);
        EXPECT_FALSE(CCameraHelper::ResetOrthoCameraPostionAndCulling(camera.get(), c.box, 0, 0));
        EXPECT_EQ(camera->Positiond(), CVec3<double>(3, -50, 2));
        EXPECT_EQ(camera->Near(), 1.0f);
        EXPECT_EQ(camera->Far(), 10000.0f);
        EXPECT_FALSE(camera->IsDirty());
        EXPECT_TRUE(recorder.events.empty());
        camera->Detach(&recorder);
    }
}

} // namespace
} // namespace kbe
