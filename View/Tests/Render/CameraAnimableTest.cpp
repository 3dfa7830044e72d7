// The camera's animable: placing the camera from a transform, the automatic directions, the
// animation-step event, and its link to the camera when the camera lets it go or dies while
// a track still drives it.

#include <Brannick/GAnimation.h>
#include <Brannick/GCamera.h>
#include <Brannick/GCameraAnimable.h>

#include "Support/TestCameras.h"
#include "Support/TestSceneNodes.h"

#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace kbe {
namespace {

// Drives a camera through its animable, directly or from an animation track, and reads the result
// back from the camera's position, direction and up vector. Tracking mode and facing target can be
// written on the camera and read on the animable, while an animable without a camera keeps its
// settings but moves nothing. The recorder observes a camera between Attach and Detach and keeps
// each event with its raw data pointer, which it does not own. It is a local that dies before the
// camera, so the tests detach it first.
class EventRecorder : public IObserver
{
public:
    void Update(unsigned int event, void* data) override { events.push_back({event, data}); }
    std::vector<std::pair<unsigned, void*>> events;
};

void ExpectNear(const CVec3<float>& actual, const CVec3<float>& expected)
{
    // The tolerance absorbs float rounding: the cosine of a float pi / 2 is about −4e-8, not 0.
    EXPECT_NEAR(actual.x, expected.x, 1e-5);
    EXPECT_NEAR(actual.y, expected.y, 1e-5);
    EXPECT_NEAR(actual.z, expected.z, 1e-5);
}

CRefPtr<CCamera> MakeCamera()
{
    // The starting view, +Y with +Z up, differs from the −Z with +Y up that an unturned transform
    // gives, so a test can tell written axes from untouched ones.
    return test::MakeCamera(CCamera::CT_PERSPECTIVE, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 1.0, 1.0, 1000.0,
                            std::numbers::pi / 4, 100.0);
}

TEST(CameraAnimable, IsMadeOnceAndLinkedToItsCamera)
{
    const CRefPtr<CCamera> camera = MakeCamera();
    CCameraAnimable* animable = camera->GetAnimable();
    ASSERT_NE(animable, nullptr);
    // The second call returns the same object, so callers that ask separately work on one
    // animable.
    EXPECT_EQ(camera->GetAnimable(), animable);
    EXPECT_EQ(animable->GetCamera(), camera.get());
    EXPECT_NE(animable->GetCallback(), nullptr);
    EXPECT_FALSE(animable->GetAutoTracking());
    EXPECT_EQ(animable->GetAutoDirectionMode(), CCamera::ADM_NONE);

    // Set on the camera and read on the animable, with no refresh call between.
    camera->SetAutoTracking(true, CCamera::ADM_PATH_TANGENT);
    camera->SetFacingTarget(CVec3<float>(1, 2, 3));
    EXPECT_TRUE(animable->GetAutoTracking());
    EXPECT_EQ(animable->GetAutoDirectionMode(), CCamera::ADM_PATH_TANGENT);
    EXPECT_EQ(animable->GetFacingTarget(), CVec3<float>(1, 2, 3));
}

TEST(CameraAnimable, PlacesTheCameraFromTheInverseOfTheTransform)
{
    const CRefPtr<CCamera> camera = MakeCamera();
    CCameraAnimable* animable = camera->GetAnimable();

    animable->SetTransform(CMatrix4<float>::MakeTranslation({1, 2, 3}));
    // A pure translation leaves the axes at their defaults, looking along −Z with +Y up, and these
    // small whole numbers are exact in float, so exact comparison holds.
    EXPECT_EQ(camera->Position(), CVec3<float>(1, 2, 3));
    EXPECT_EQ(camera->Direction(), CVec3<float>(0, 0, -1));
    EXPECT_EQ(camera->UpDirection(), CVec3<float>(0, 1, 0));

    // A turn of 90 degrees about +Z: the camera axes come from the inverse's rows.
    animable->SetTransform(CMatrix4<float>::MakeRotation({0, 0, 1}, float(std::numbers::pi / 2)));
    ExpectNear(camera->Position(), {0, 0, 0});
    // A right-handed turn takes +Y to −X and its inverse takes +Y to +X, so the sign shows which
    // of the two was used. The view direction lies on the turning axis and stays.
    ExpectNear(camera->UpDirection(), {1, 0, 0});
    ExpectNear(camera->Direction(), {0, 0, -1});

    // While auto tracking, the direction is the tracking's own.
    camera->SetDirection({1, 0, 0});
    // Mode ADM_NONE computes no direction, so the +X set just before must survive; without
    // tracking, this translation would turn the view to −Z.
    camera->SetAutoTracking(true, CCamera::ADM_NONE);
    animable->SetTransform(CMatrix4<float>::MakeTranslation({4, 5, 6}));
    EXPECT_EQ(camera->Position(), CVec3<float>(4, 5, 6));
    EXPECT_EQ(camera->Direction(), CVec3<float>(1, 0, 0));
}

TEST(CameraAnimable, AutomaticDirections)
{
    const CRefPtr<test::CTestSceneNode> node = new test::CTestSceneNode;
    node->SetTransform(CMatrix4<float>::MakeTranslation({10, 0, 0}));
    struct Case
    {
        const char* name;
        bool tracking;
        CCamera::EnAutoDirectionMode mode;
        bool withNode;
        CVec3<float> tangent;
        // Expected axes; a case that must not turn the camera repeats the starting +Y and +Z.
        CVec3<float> direction, up;
    };
    // The key frame stands at (0, 0, 1); the facing target point is (0, 0, 5).
    const Case cases[] = {
        {"tracking off", false, CCamera::ADM_FACING_POINT, false, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {"target straight above: +X up", true, CCamera::ADM_FACING_POINT, false, {}, {0, 0, 1}, {1, 0, 0}},
        {"toward the node's origin",
         true,
         CCamera::ADM_FACING_NODE,
         true,
         {},
         {10 / std::sqrt(101.0f), 0, -1 / std::sqrt(101.0f)},
         {1 / std::sqrt(101.0f), 0, 10 / std::sqrt(101.0f)}},
        {"no node, no turn", true, CCamera::ADM_FACING_NODE, false, {}, {0, 1, 0}, {0, 0, 1}},
        {"along the tangent", true, CCamera::ADM_PATH_TANGENT, false, {0, -3, 0}, {0, -1, 0}, {0, 0, 1}},
        {"a zero tangent keeps the direction", true, CCamera::ADM_PATH_TANGENT, false, {}, {0, 1, 0}, {0, 0, 1}},
        {"a tangent below FLT_EPSILON", true, CCamera::ADM_PATH_TANGENT, false, {1e-8f, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {"an unknown mode", true, static_cast<CCamera::EnAutoDirectionMode>(7), false, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
    };
    // Toward the node: (10, 0, 0) − (0, 0, 1) = (10, 0, −1), of length √101. Removing from +Z its
    // part along that direction and normalising leaves the up vector (1, 0, 10) / √101. For a
    // target straight above, nothing of +Z would be left, so +X stands in.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new camera, since the cases without a turn expect the starting axes.
        const CRefPtr<CCamera> camera = MakeCamera();
        camera->SetAutoTracking(c.tracking, c.mode);
        // The point is set in the node cases too, so "no node, no turn" also shows that
        // ADM_FACING_NODE does not fall back on the point.
        camera->SetFacingTarget(CVec3<float>(0, 0, 5));
        if (c.withNode)
            camera->SetFacingTarget(node.get());
        // The direction is measured from the position passed in, not from the camera's own, which
        // stays at the origin: from there the node would lie exactly along +X.
        camera->GetAnimable()->AutoDirection({0, 0, 1}, c.tangent);
        ExpectNear(camera->Direction(), c.direction);
        ExpectNear(camera->UpDirection(), c.up);
    }
}

TEST(CameraAnimable, AnimationStepsAnnounceTheFacingNode)
{
    const CRefPtr<CCamera> camera = MakeCamera();
    EventRecorder recorder;
    camera->Attach(&recorder);
    camera->GetAnimable()->NotifyChanged();
    const CRefPtr<test::CTestSceneNode> node = new test::CTestSceneNode;
    camera->SetFacingTarget(node.get());
    camera->GetAnimable()->NotifyChanged();
    camera->Detach(&recorder);
    // Exactly two, so setting the facing target raises no event of its own. The assertion also
    // ends the test before the indexing below could run past the end.
    ASSERT_EQ(recorder.events.size(), 2u);
    EXPECT_EQ(recorder.events[0], std::make_pair(unsigned(CCamera::CE_ANIMATION_STEP), static_cast<void*>(nullptr)));
    EXPECT_EQ(recorder.events[1], std::make_pair(unsigned(CCamera::CE_ANIMATION_STEP), static_cast<void*>(node.get())));
}

// A camera track from (0, 0, 0) at time 0 to (10, 0, 0) at time 1, looking along its path.
CNodeAnimationTrack* MakePathTrack(CAnimation& animation, CCamera& camera)
{
    CNodeAnimationTrack* track = animation.CreateCameraTrack(1, &camera);
    // No translation is set on the first key, so it stands at the default origin.
    track->CreateNodeKeyFrame(0.0f);
    track->CreateNodeKeyFrame(1.0f)->SetTranslate({10, 0, 0});
    camera.SetAutoTracking(true, CCamera::ADM_PATH_TANGENT);
    return track;
}

TEST(CameraAnimable, ATrackDrivesTheCameraAlongItsPath)
{
    const CRefPtr<CCamera> camera = MakeCamera();
    const CRefPtr<CAnimation> animation = new CAnimation(L"fly", 1.0f);
    CNodeAnimationTrack* track = MakePathTrack(*animation, *camera);
    EXPECT_EQ(track->GetAssociatedAnimable(), camera->GetAnimable());
    // A second request with the same number and camera gives null, and the first track goes on
    // working below.
    EXPECT_EQ(animation->CreateCameraTrack(1, camera.get()), nullptr);

    EventRecorder recorder;
    camera->Attach(&recorder);
    // Halfway between the keys: x = 0.5 × 10 = 5, and the tangent of the straight path is +X.
    track->Animate(CTimeIndex(0.5f), 1.0f, 1.0f, false);
    camera->Detach(&recorder);
    ExpectNear(camera->Position(), {5, 0, 0});
    ExpectNear(camera->Direction(), {1, 0, 0});
    ExpectNear(camera->UpDirection(), {0, 0, 1});
    ASSERT_FALSE(recorder.events.empty());
    // Only the last event is fixed, because moving and turning the camera may raise others before
    // the step is announced.
    EXPECT_EQ(recorder.events.back().first, unsigned(CCamera::CE_ANIMATION_STEP));
}

TEST(CameraAnimable, ACameraReleasedWhileATrackDrivesItIsLeftAlone)
{
    CRefPtr<CCamera> camera = MakeCamera();
    const CRefPtr<CAnimation> animation = new CAnimation(L"fly", 1.0f);
    CNodeAnimationTrack* track = MakePathTrack(*animation, *camera);
    // This reference keeps the animable alive past the camera; a raw pointer could dangle after
    // the reset.
    const CRefPtr<CCameraAnimable> animable = camera->GetAnimable();
    track->Animate(CTimeIndex(0.25f), 1.0f, 1.0f, false);

    // Drops the last reference and so destroys the camera; the null link checked next would fail
    // if the track held a reference too.
    camera.reset();
    EXPECT_EQ(animable->GetCamera(), nullptr);
    // Every operation of the animable now does nothing (the sanitizer build sees any touch).
    track->Animate(CTimeIndex(0.75f), 1.0f, 1.0f, false);
    animable->SetTransform(CMatrix4<float>::MakeTranslation({1, 2, 3}));
    animable->AutoDirection({0, 0, 0}, {1, 0, 0});
    animable->NotifyChanged();
}

TEST(CameraAnimable, AnotherAnimableTakesOverTheLink)
{
    const CRefPtr<CCamera> camera = MakeCamera();
    // Held by reference, so it can still be examined after the camera lets go of it.
    const CRefPtr<CCameraAnimable> first = camera->GetAnimable();
    first->SetAutoTracking(true, CCamera::ADM_FACING_POINT);
    first->SetFacingTarget(CVec3<float>(0, 0, 9));

    // A copy keeps the settings and the callback but drives nothing until a camera takes it.
    const CRefPtr<CCameraAnimable> copy = new CCameraAnimable(*first);
    EXPECT_EQ(copy->GetCamera(), nullptr);
    EXPECT_EQ(copy->GetCallback(), first->GetCallback());
    EXPECT_TRUE(copy->GetAutoTracking());
    EXPECT_EQ(copy->GetFacingTarget(), CVec3<float>(0, 0, 9));
    copy->SetTransform(CMatrix4<float>::MakeTranslation({1, 1, 1}));
    EXPECT_EQ(camera->Position(), CVec3<float>(0, 0, 0));

    // Three links change in this one call: camera to copy, copy to camera, and first to null. If
    // first kept its link, two animables would move one camera.
    camera->SetAnimable(copy.get());
    EXPECT_EQ(camera->GetAnimable(), copy.get());
    EXPECT_EQ(copy->GetCamera(), camera.get());
    EXPECT_EQ(first->GetCamera(), nullptr);
    first->SetTransform(CMatrix4<float>::MakeTranslation({2, 2, 2}));
    EXPECT_EQ(camera->Position(), CVec3<float>(0, 0, 0));
    // The same transform that had no effect before the link now moves the camera.
    copy->SetTransform(CMatrix4<float>::MakeTranslation({1, 1, 1}));
    EXPECT_EQ(camera->Position(), CVec3<float>(1, 1, 1));

    camera->SetAnimable(nullptr);
    EXPECT_EQ(copy->GetCamera(), nullptr);
}

} // namespace
} // namespace kbe
