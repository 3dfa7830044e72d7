// The import-library reader's node animations on scenes built in memory: one animation and
// looping animator per animated node, key times in seconds, key frames shared by the keys of
// one time, and the cases where a track or an animator cannot be made.

#include "Support/AssimpScenes.h"
#include "Support/LogCapture.h"
#include "Support/TestClock.h"

#include <Brannick/GAnimation.h>
#include <Brannick/GAnimationManager.h>
#include <Brannick/GAnimationTrack.h>
#include <Brannick/GAnimator.h>
#include <Brannick/GAssimpLoader.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GImportExportState.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kbe::test {
namespace {

/// 24 ticks a second, 24 ticks long: "arm" moves to (12, 0, 0) and turns a quarter about Z
/// at tick 12, and scales at tick 12.0001 (the same key frame).
std::unique_ptr<aiScene> AnimatedScene(double duration = 24, double ticksPerSecond = 24, double secondTime = 12)
{
    // The channel finds its node by name alone, so this name and the one set on the channel below
    // have to stay the same. The list {0} puts the scene's one mesh on this node.
    aiNode* arm = MakeNode("arm", aiMatrix4x4(), {0});
    std::unique_ptr<aiScene> scene = MakeScene(MakeNode("root", aiMatrix4x4(), {}, {arm}));
    AddMeshes(*scene, {MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}})});
    auto* channel = new aiNodeAnim;
    channel->mNodeName.Set("arm");
    channel->mNumPositionKeys = 2;
    // The counts are set by hand and have to match the array lengths. The arrays come from new[]
    // because the channel's destructor releases them with delete[].
    channel->mPositionKeys = new aiVectorKey[2]{{0, {0, 0, 0}}, {secondTime, {12, 0, 0}}};
    const float half = float(std::sqrt(0.5));
    channel->mNumRotationKeys = 2;
    // Assimp's quaternions are written w, x, y, z. A quarter turn has the half angle 45 degrees,
    // so w = cos 45 = 0.7071 and z = sin 45 = 0.7071.
    channel->mRotationKeys = new aiQuatKey[2]{{0, {1, 0, 0, 0}}, {secondTime, {half, 0, 0, half}}};
    channel->mNumScalingKeys = 1;
    // The offset is given in ticks and comes to 0.0001 seconds at any rate above 0: at 24 a second
    // it is 0.0024 ticks. That is near enough to share the key frame of secondTime. With a rate of
    // 0 the offset vanishes and the times are equal.
    channel->mScalingKeys = new aiVectorKey[1]{{secondTime + 0.0001 * ticksPerSecond, {2, 2, 2}}};
    auto* animation = new aiAnimation;
    // The animation is registered under this name followed directly by the node's name, with
    // nothing put between them. The tests therefore look up "Take1|" + "arm" = "Take1|arm".
    animation->mName.Set("Take1|");
    animation->mDuration = duration;
    animation->mTicksPerSecond = ticksPerSecond;
    AddChannels(*animation, {channel});
    AddAnimations(*scene, {animation});
    return scene;
}

/// The node "arm" of the scene as loaded.
CSceneNode* LoadArm(CAnimationManager& manager, std::unique_ptr<aiScene> scene, CRefPtr<CSceneNode>& root)
{
    // The returned pointer does not own the node: the caller's root does, so root has to outlive
    // every use of arm. A null root gives null, while a root that is no group would throw from the
    // cast to a reference.
    CAssimpLoader loader;
    root = loader.LoadScene(std::move(scene), L"m.fbx", &manager, true, nullptr, nullptr, nullptr);
    return root ? dynamic_cast<CGroupNode&>(*root).GetChild(0) : nullptr;
}

// The state reset here is shared by the whole process and holds the counter that numbers node
// tracks. Tests that expect the handles 0 and 1 depend on a fresh start, and the reset afterwards
// keeps their count out of later tests.
class AssimpAnimation : public ::testing::Test
{
protected:
    void SetUp() override { CImportExportState::Reset(); }
    void TearDown() override { CImportExportState::Reset(); }

    // Declared before the manager, which takes the timer in its initializer. Members are destroyed
    // in reverse, so the clock also outlives the manager.
    CTestClock time;
    CAnimationManager manager{time.timer};
};

TEST_F(AssimpAnimation, AnimatedNodesGetAnAnimationInSecondsAndALoopingAnimator)
{
    CRefPtr<CSceneNode> root;
    // A duration of 20 ticks with keys still at tick 12 keeps the two apart: the length must come
    // from the duration, 20 / 24 = 0.833 seconds, and the second key's time from the key, 12 / 24
    // = 0.5.
    CSceneNode* arm = LoadArm(manager, AnimatedScene(20), root);
    CAnimation* animation = manager.GetAnimation(L"Take1|arm");
    ASSERT_NE(animation, nullptr);
    EXPECT_NEAR(animation->GetLength(), 20.0 / 24, 1e-6) << "20 ticks at 24 a second";
    ASSERT_EQ(animation->GetNumNodeTracks(), 1u);
    CNodeAnimationTrack* track = animation->GetNodeTrack(0);
    ASSERT_NE(track, nullptr);
    ASSERT_EQ(track->GetNumKeyFrames(), 2u) << "keys of one time share a key frame";
    EXPECT_FLOAT_EQ(track->GetKeyFrame(1u)->GetTime(), 0.5f);
    const CTransformKeyFrame* second = track->GetNodeKeyFrame(1);
    EXPECT_EQ(second->GetTranslate(), CVec3<float>(12, 0, 0));
    EXPECT_EQ(second->GetScale(), CVec3<float>(2, 2, 2));
    EXPECT_EQ(track->GetNodeKeyFrame(0)->GetScale(), CVec3<float>(1, 1, 1)) << "no scale key: the default";

    CAnimator* animator = manager.GetAnimator(L"Take1|arm");
    ASSERT_NE(animator, nullptr);
    EXPECT_TRUE(animator->GetEnabled());
    EXPECT_TRUE(animator->GetLoop());
    EXPECT_EQ(animator->GetSceneNode(), arm);
}

TEST_F(AssimpAnimation, PlaybackMovesAndTurnsTheNodeAsTheKeysSayAtTheirTimesInSeconds)
{
    CRefPtr<CSceneNode> root;
    CSceneNode* arm = LoadArm(manager, AnimatedScene(24, 24, 12), root);
    ASSERT_NE(arm, nullptr);
    // The animations are applied once between the keys, at 0.25 seconds or tick 6, and once on the
    // second key. What is checked is the state after the second step.
    time.Step(0.25);
    manager.ApplySceneAnimations();
    time.Step(0.25);
    manager.ApplySceneAnimations();
    // Half a second is tick 12: a quarter turn about Z, doubled, then moved by (12, 0, 0).
    const CVec3<float> moved = arm->GetTransform()->TransformPoint(CVec3<float>(1, 0, 0));
    // Traced for (1, 0, 0): scaled by 2 it is (2, 0, 0), turned it is (0, 2, 0), moved it is (12,
    // 2, 0). Any other order of the three steps would give a different point.
    EXPECT_NEAR(moved.x, 12, 1e-3);
    EXPECT_NEAR(moved.y, 2, 1e-3);
    EXPECT_NEAR(moved.z, 0, 1e-3);
}

TEST_F(AssimpAnimation, ASecondLoadAddsTracksWithNewHandlesAndKeepsTheAnimators)
{
    // Both roots are held to the end. If the first were released, its arm's address could be used
    // again and the pointer comparison below would prove nothing.
    CRefPtr<CSceneNode> first, second;
    CSceneNode* firstArm = LoadArm(manager, AnimatedScene(), first);
    CAnimator* animator = manager.GetAnimator(L"Take1|arm");
    LoadArm(manager, AnimatedScene(), second);
    CAnimation* animation = manager.GetAnimation(L"Take1|arm");
    ASSERT_EQ(animation->GetNumNodeTracks(), 2u);
    // The handle counter runs on from one load to the next: the first load took 0 and the second
    // takes 1, so both tracks fit into the one animation.
    EXPECT_TRUE(animation->HasNodeTrack(0));
    EXPECT_TRUE(animation->HasNodeTrack(1));
    EXPECT_EQ(manager.GetAnimator(L"Take1|arm"), animator);
    // The animator still drives the arm of the first load. The second load adds keys to the shared
    // animation but does not redirect the animator.
    EXPECT_EQ(animator->GetSceneNode(), firstArm);
}

TEST_F(AssimpAnimation, AnimationsOfNegativeOrUnknownLengthOrWithoutChannelsAreIgnored)
{
    // NaN needs its own case because every ordered comparison with it is false, so a plain test
    // for a length below 0 would let it through.
    for (const double duration : {-1.0, std::numeric_limits<double>::quiet_NaN()}) {
        CRefPtr<CSceneNode> root;
        LoadArm(manager, AnimatedScene(duration), root);
        EXPECT_FALSE(manager.HasAnimation(L"Take1|arm")) << duration;
    }
    std::unique_ptr<aiScene> scene = AnimatedScene();
    aiAnimation& channelless = *scene->mAnimations[0];
    // The channel and its array are released by hand, and pointer and count are then cleared,
    // since the animation's destructor would otherwise release them a second time.
    delete channelless.mChannels[0];
    delete[] channelless.mChannels;
    channelless.mChannels = nullptr;
    channelless.mNumChannels = 0;
    CRefPtr<CSceneNode> root;
    LoadArm(manager, std::move(scene), root);
    EXPECT_FALSE(manager.HasAnimation(L"Take1|arm"));
}

TEST_F(AssimpAnimation, WithoutATickRateTimesAreSeconds)
{
    CRefPtr<CSceneNode> root;
    // With a rate of 0 the duration 2 and the key time 1 are taken as seconds unchanged. Dividing
    // by the rate would give infinity.
    LoadArm(manager, AnimatedScene(2, 0, 1), root);
    CAnimation* animation = manager.GetAnimation(L"Take1|arm");
    ASSERT_NE(animation, nullptr);
    EXPECT_FLOAT_EQ(animation->GetLength(), 2);
    EXPECT_FLOAT_EQ(animation->GetNodeTrack(0)->GetKeyFrame(1u)->GetTime(), 1);
}

TEST_F(AssimpAnimation, KeysAtTimesThatAreNoNumbersAreDropped)
{
    std::unique_ptr<aiScene> scene = AnimatedScene();
    // One position key and one rotation key are spoiled, one with NaN and one with infinity, so
    // the drop has to work for both kinds of key and both values. The count in the message adds
    // them up to 2.
    scene->mAnimations[0]->mChannels[0]->mPositionKeys[1].mTime = std::numeric_limits<double>::quiet_NaN();
    scene->mAnimations[0]->mChannels[0]->mRotationKeys[1].mTime = std::numeric_limits<double>::infinity();
    CLogCapture log;
    CRefPtr<CSceneNode> root;
    LoadArm(manager, std::move(scene), root);
    const CNodeAnimationTrack* track = manager.GetAnimation(L"Take1|arm")->GetNodeTrack(0);
    // What is left is position and rotation at 0, which share one key frame, and the scale key at
    // tick 12.0024, which now has a frame to itself.
    EXPECT_EQ(track->GetNumKeyFrames(), 2u) << "the key at 0 and the scale key";
    EXPECT_EQ(log.Count(L"Animation #Take1|arm# drops 2 keys whose times are no numbers", LL_REPORT), 1);
}

TEST_F(AssimpAnimation, WithoutADefaultTimerTheAnimationIsKeptWithoutAnAnimator)
{
    // A manager of its own replaces the fixture's, because the fixture's manager was given a
    // timer.
    CAnimationManager untimed;
    CLogCapture log;
    CRefPtr<CSceneNode> root;
    ASSERT_NE(LoadArm(untimed, AnimatedScene(), root), nullptr);
    EXPECT_TRUE(untimed.HasAnimation(L"Take1|arm"));
    EXPECT_EQ(untimed.GetAnimation(L"Take1|arm")->GetNumNodeTracks(), 1u);
    EXPECT_FALSE(untimed.HasAnimator(L"Take1|arm"));
    EXPECT_EQ(log.Count(L"Animation #Take1|arm# is kept without an animator", LL_REPORT), 1);
}

TEST_F(AssimpAnimation, ATrackHandleTakenAfterTheCounterWrapsSkipsTheChannel)
{
    CRefPtr<CSceneNode> first, second;
    LoadArm(manager, AnimatedScene(), first);
    // After the first load the counter stands at 1 and track 0 exists. Setting it back to 0 brings
    // about the collision that would otherwise need 65536 tracks.
    CImportExportState::GetInstance().nodeTrackHandle = 0;
    CLogCapture log;
    ASSERT_NE(LoadArm(manager, AnimatedScene(), second), nullptr);
    EXPECT_EQ(manager.GetAnimation(L"Take1|arm")->GetNumNodeTracks(), 1u);
    EXPECT_EQ(
        log.Count(L"Animation #Take1|arm# has a node track 0 already: the keys of its node are not read", LL_REPORT),
        1);
    // The refused channel has used up its handle all the same: the counter moved from 0 to 1, so a
    // later channel does not meet the same collision.
    EXPECT_EQ(CImportExportState::GetInstance().nodeTrackHandle, 1u);

    // 65535 is the highest 16-bit handle and is still free in this animation, so the track is
    // added under it and the step after it wraps the counter to 0.
    CImportExportState::GetInstance().nodeTrackHandle = 65535;
    CRefPtr<CSceneNode> third;
    LoadArm(manager, AnimatedScene(), third);
    EXPECT_TRUE(manager.GetAnimation(L"Take1|arm")->HasNodeTrack(65535));
    EXPECT_EQ(CImportExportState::GetInstance().nodeTrackHandle, 0u) << "16 bits wrap";
}

} // namespace
} // namespace kbe::test
