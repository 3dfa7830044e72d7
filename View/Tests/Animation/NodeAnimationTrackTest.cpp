// Node animation tracks: the key frames around a time, linear and spline interpolation, the
// rotation modes, and what a step hands the animable, in which order.

#include "Support/LogCapture.h"

#include <Brannick/GAnimation.h>
#include <Brannick/GAnimationTrack.h>
#include <Brannick/GKeyFrame.h>
#include <Brannick/GGroupNode.h>

#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace kbe {
namespace {

// Records every call a track makes, in order.
class RecordingAnimable : public CAnimable
{
public:
    // Holds a reference to the owner's call list rather than a list of its own, so a "callback"
    // entry lands in one sequence with "transform" and "changed" and the order between them can be
    // checked.
    class Callback : public CAnimableCallback
    {
    public:
        explicit Callback(std::vector<std::string>& calls) : m_calls(calls) { }
        void operator()(CAnimable*, CKeyFrame* keyFrame) override
        {
            m_calls.push_back("callback");
            // The cast is unchecked: it holds because the tests here bind this animable to node
            // tracks, whose key frames are CTransformKeyFrame. The tangent is copied out during
            // the call, so a test can read it after the step without keeping the key frame.
            tangent = static_cast<CTransformKeyFrame*>(keyFrame)->GetTangent();
        }
        CVec3<float> tangent;

    private:
        std::vector<std::string>& m_calls;
    };

    // The callback is made in the constructor body, when the calls member it refers to already
    // exists.
    RecordingAnimable() { m_callback = new Callback(calls); }
    void SetTransform(const CMatrix4<float>& m) override
    {
        calls.push_back("transform");
        transform = m;
    }
    void NotifyChanged() override { calls.push_back("changed"); }
    // The downcast is valid because the constructor installs a Callback and nothing in these tests
    // replaces it.
    const Callback& GetRecordingCallback() const { return static_cast<const Callback&>(*GetCallback()); }

    std::vector<std::string> calls;
    CMatrix4<float> transform;
};

// Compares each component within an absolute 1e-5, which leaves room for float rounding in the
// matrix and quaternion arithmetic at the small coordinates used here.
void ExpectNear(const CVec3<float>& actual, const CVec3<float>& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-5);
    EXPECT_NEAR(actual.y, expected.y, 1e-5);
    EXPECT_NEAR(actual.z, expected.z, 1e-5);
}

// A new key frame is the identity pose, so a test that sets just a translation leaves rotation and
// scale neutral. The tangent is the exception: it starts as (0, 0, -1), not as zero. For
// CTimeIndex, a key index of 0 is a real index, different from having none.
TEST(TransformKeyFrame, Defaults)
{
    const CRefPtr<CTransformKeyFrame> frame = new CTransformKeyFrame(2.5f);
    EXPECT_EQ(frame->GetTime(), 2.5f);
    EXPECT_EQ(frame->GetTranslate(), CVec3<float>(0, 0, 0));
    EXPECT_EQ(frame->GetScale(), CVec3<float>(1, 1, 1));
    EXPECT_EQ(frame->GetTangent(), CVec3<float>(0, 0, -1));
    const CQuaternion<float> rotation = frame->GetRotation();
    EXPECT_EQ(rotation.w, 1.0f);
    EXPECT_EQ(CVec3<float>(rotation.x, rotation.y, rotation.z), CVec3<float>(0, 0, 0));
    EXPECT_FALSE(CTimeIndex(2.5f).HasKeyIndex());
    EXPECT_TRUE(CTimeIndex(2.5f, 0).HasKeyIndex());
}

// Each case gives the key-frame times, the animation length and the time asked for, then the two
// neighbours and the fraction between them. Looping wraps by the length: 2.5 in a length of 2
// reads as 0.5. Past the last key frame, the wrapped segment runs to the end of the animation:
// with key frames at 0 and 1 and length 2, time 1.5 is (1.5 - 1) / (2 - 1) = 0.5 of the way from 1
// back to 0. Neighbours 0.0005 apart give 0, not 0.4.
TEST(NodeAnimationTrack, KeyFramesAroundATime)
{
    struct Case
    {
        const char* name;
        std::vector<float> times;
        float length, time;
        bool loop;
        float first, second, fraction;
    };
    const Case cases[] = {
        {"between two", {0, 1, 2}, 2, 1.5f, false, 1, 2, 0.5f},
        {"beyond the length", {0, 1, 2}, 2, 2.5f, false, 2, 2, 0.0f},
        {"beyond the length, looping", {0, 1, 2}, 2, 2.5f, true, 0, 1, 0.5f},
        {"past the last, looping", {0, 1}, 2, 1.5f, true, 1, 0, 0.5f},
        {"past the last", {0, 1}, 2, 1.5f, false, 1, 1, 0.0f},
        {"on a key frame", {0, 1, 2}, 2, 1.0f, false, 1, 1, 0.0f},
        {"closer than 0.001", {0, 0.0005f}, 1, 0.0002f, false, 0, 0.0005f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CRefPtr<CAnimation> animation = new CAnimation(L"a", c.length);
        CNodeAnimationTrack* track = animation->CreateNodeTrack(0);
        for (const float t : c.times)
            track->CreateNodeKeyFrame(t);
        CKeyFrame* first = nullptr;
        CKeyFrame* second = nullptr;
        // Starts at a number that is no valid index in these cases, so a call that left it
        // unwritten could not pass by chance.
        unsigned short index = 99;
        EXPECT_FLOAT_EQ(track->GetKeyFramesAtTime(CTimeIndex(c.time), first, second, &index, c.loop), c.fraction);
        EXPECT_EQ(first->GetTime(), c.first);
        EXPECT_EQ(second->GetTime(), c.second);
        // The reported index belongs to the first neighbour, also when the second one lies at the
        // start after a wrap.
        EXPECT_EQ(track->GetKeyFrame(index), first);
    }
}

// Key frames are created at 1, 0 and 1 again, and must be stored as 0, 1, 1. A key frame with a
// time already taken is neither merged nor refused: it goes behind the older one.
TEST(NodeAnimationTrack, KeyFramesStayInTimeOrder)
{
    const CRefPtr<CAnimation> animation = new CAnimation(L"a", 2);
    CNodeAnimationTrack* track = animation->CreateNodeTrack(3);
    // A handle in use gives null, and the existing track is not handed out a second time.
    EXPECT_EQ(animation->CreateNodeTrack(3), nullptr);
    CKeyFrame* firstAtOne = track->CreateKeyFrame(1);
    track->CreateKeyFrame(0);
    CKeyFrame* secondAtOne = track->CreateKeyFrame(1);
    ASSERT_EQ(track->GetNumKeyFrames(), 3u);
    EXPECT_EQ(track->GetKeyFrame(0)->GetTime(), 0.0f);
    EXPECT_EQ(track->GetKeyFrame(1), firstAtOne);
    EXPECT_EQ(track->GetKeyFrame(2), secondAtOne);
}

// One step must make exactly three calls: the transform first, then the callback with the key
// frame, then the change notification. A callback can therefore rely on the new transform being
// set already.
TEST(NodeAnimationTrack, AStepHandsTheAnimableItsTransformThenTheKeyFrame)
{
    struct Case
    {
        const char* name;
        CVec3<float> translate, scale;
        // scale_ is the scale argument of Animate, while scale is the scale vector stored in the
        // key frame.
        float angle, weight, scale_;
        CVec3<float> pivot;
        // The points where the finished transform puts (0, 0, 0) and (1, 0, 0).
        CVec3<float> origin, unitX;
    };
    // Half a turn in radians, so half / 2 is a quarter turn.
    const float half = float(std::numbers::pi);
    // Weight blends from the identity: a scale of 2 at weight 0.5 gives 1 + (2 - 1) * 0.5 = 1.5.
    // An Animate scale other than 1 takes the place of the weight there: 1 + (2 - 1) * 3 = 4. For
    // the translation both factors count: 1 * 0.5 * 3 = 1.5, and a key-frame scale of 1 stays 1,
    // so the unit point lands at 2.5. The half turn about (1, 0, 0) carries the origin to (2, 0,
    // 0) and leaves the pivot where it is.
    const Case cases[] = {
        {"translation", {1, 2, 3}, {1, 1, 1}, 0, 1, 1, {}, {1, 2, 3}, {2, 2, 3}},
        {"half a turn about a pivot", {}, {1, 1, 1}, half, 1, 1, {1, 0, 0}, {2, 0, 0}, {1, 0, 0}},
        {"a half weight turns half",
         {},
         {1, 1, 1},
         half / 2,
         0.5f,
         1,
         {},
         {0, 0, 0},
         {std::sqrt(0.5f), std::sqrt(0.5f), 0}},
        {"a half weight scales half", {}, {2, 2, 2}, 0, 0.5f, 1, {}, {0, 0, 0}, {1.5f, 0, 0}},
        {"the scale overrides the weight", {}, {2, 2, 2}, 0, 0.5f, 3, {}, {0, 0, 0}, {4, 0, 0}},
        {"the scale multiplies the translation", {1, 0, 0}, {1, 1, 1}, 0, 0.5f, 3, {}, {1.5f, 0, 0}, {2.5f, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CRefPtr<CAnimation> animation = new CAnimation(L"a", 1);
        const CRefPtr<RecordingAnimable> animable = new RecordingAnimable;
        CNodeAnimationTrack* track = animation->CreateNodeTrack(0);
        track->SetAssociatedAnimable(animable.get());
        // The pivot is set for the rotation alone, so it does not shift the result of the cases
        // that do not rotate.
        track->SetBasePt(c.pivot, CNodeAnimationTrack::NABT_ROTATE);
        track->CreateNodeKeyFrame(0)->SetTranslate(c.translate)->SetScale(c.scale)->SetRotation({0, 0, 1}, c.angle);
        track->Animate(CTimeIndex(0), c.weight, c.scale_, false);
        EXPECT_EQ(animable->calls, (std::vector<std::string>{"transform", "callback", "changed"}));
        ExpectNear(animable->transform.TransformPoint({0, 0, 0}), c.origin);
        ExpectNear(animable->transform.TransformPoint({1, 0, 0}), c.unitX);
    }
}

// Three steps that must stay silent, with not even a change notification: a track without key
// frames, a weight of 0, and an explicit null animable. The last shows that the overload taking an
// animable does not fall back to the associated one.
TEST(NodeAnimationTrack, WeightZeroOrNoKeyFramesDoNothing)
{
    const CRefPtr<CAnimation> animation = new CAnimation(L"a", 1);
    const CRefPtr<RecordingAnimable> animable = new RecordingAnimable;
    CNodeAnimationTrack* track = animation->CreateNodeTrack(0);
    track->SetAssociatedAnimable(animable.get());
    track->Animate(CTimeIndex(0), 1, 1, false);
    track->CreateNodeKeyFrame(0);
    track->Animate(CTimeIndex(0), 0, 1, false);
    track->Animate(nullptr, CTimeIndex(0), 1, 1, false);
    // One check at the end covers all three steps, because the list is never cleared and would
    // keep a call from any of them.
    EXPECT_TRUE(animable->calls.empty());
}

// Time 0.5 of 2 is a quarter of the way: the translation is (4, 2, 0) / 4 = (1, 0.5, 0) and the x
// scale 1 + (3 - 1) / 4 = 1.5. The tangent is the whole difference between the two translations,
// neither normalised nor divided by the two seconds.
TEST(NodeAnimationTrack, InterpolatesLinearlyWithTheTangentBetweenKeyFrames)
{
    const CRefPtr<CAnimation> animation = new CAnimation(L"a", 2);
    const CRefPtr<RecordingAnimable> animable = new RecordingAnimable;
    CNodeAnimationTrack* track = animation->CreateNodeTrack(0);
    track->SetAssociatedAnimable(animable.get());
    track->CreateNodeKeyFrame(0)->SetTranslate({0, 0, 0});
    track->CreateNodeKeyFrame(2)->SetTranslate({4, 2, 0})->SetScale({3, 1, 1});
    track->Animate(CTimeIndex(0.5f), 1, 1, false);
    ExpectNear(animable->transform.GetTranslation(), {1, 0.5f, 0});
    // Nothing rotates here, so element 0 of the matrix is the x scale itself.
    EXPECT_NEAR(animable->transform[0], 1.5f, 1e-6);
    ExpectNear(animable->GetRecordingCallback().tangent, {4, 2, 0});

    // On a key frame the key frame is both ends: no tangent.
    track->Animate(CTimeIndex(2), 1, 1, false);
    ExpectNear(animable->GetRecordingCallback().tangent, {0, 0, 0});
}

// The track keeps three base points and the selector decides which are written. A value outside
// the enumeration writes none, NABT_TRANSLATE_SCALE writes the first and third and keeps the
// middle one, and NABT_ALL overwrites all three.
TEST(NodeAnimationTrack, BasePointsBySelector)
{
    const CRefPtr<CAnimation> animation = new CAnimation(L"a", 1);
    CNodeAnimationTrack* track = animation->CreateNodeTrack(0);
    track->SetBasePt({1, 2, 3}, static_cast<CNodeAnimationTrack::EnNodeAnimBasePtType>(7));
    EXPECT_EQ(track->GetBasePts(), std::vector<CVec3<float>>(3));
    track->SetBasePt({1, 2, 3}, CNodeAnimationTrack::NABT_TRANSLATE_SCALE);
    EXPECT_EQ(track->GetBasePts(), (std::vector<CVec3<float>>{{1, 2, 3}, {}, {1, 2, 3}}));
    track->SetBasePt({4, 5, 6}, CNodeAnimationTrack::NABT_ALL);
    EXPECT_EQ(track->GetBasePts(), std::vector<CVec3<float>>(3, {4, 5, 6}));
}

// The interpolated key frame of a track at a time.
CRefPtr<CTransformKeyFrame> At(const CNodeAnimationTrack& track, float time, bool loop)
{
    // The frame is a detached output object that is not added to the track. Going through it shows
    // the bare interpolation, without weight, scale, base points or an animable.
    const CRefPtr<CTransformKeyFrame> frame = new CTransformKeyFrame(time);
    track.GetInterpolatedKeyFrame(CTimeIndex(time), frame.get(), loop);
    return frame;
}

// An angle about -Z is the same rotation as the negative angle about +Z, and ToAngleAxis may give
// either form. Flipping the sign by the axis makes the result comparable.
float AngleAboutZ(const CQuaternion<float>& q)
{
    float angle = 0.0f;
    CVec3<float> axis;
    q.ToAngleAxis(angle, axis);
    return axis.z < 0 ? -angle : angle;
}

TEST(NodeAnimationTrack, RotationModes)
{
    // From the identity to 120 degrees about +Z, a quarter of the way: spherically a quarter
    // of the angle; normalised-linearly the chord's quarter point, seen from the centre.
    const float third = 2.0f * float(std::numbers::pi) / 3.0f;
    // Quaternions hold half the angle, so the ends are (w 1, z 0) and (w cos 60°, z sin 60°). A
    // quarter of the way, w is 0.75 + 0.25 * 0.5 = 0.875 and z about 0.217. Their arc tangent is
    // about 13.9°, which doubled gives about 27.8°, against 30° for the spherical mode.
    // Normalising changes the length and not this angle, so it is left out of the formula.
    const float chord = 2.0f * std::atan2(0.25f * std::sin(third / 2), 0.75f + 0.25f * std::cos(third / 2));
    const struct
    {
        CAnimation::EnRotationInterpolationMode mode;
        float angle;
    } cases[] = {{CAnimation::RIM_LINEAR, chord}, {CAnimation::RIM_SPHERICAL, third / 4}};
    // Guards the test itself: the two expected angles must lie much further apart than the 1e-5
    // tolerance below, or a track that ignored the mode would pass.
    ASSERT_GT(std::fabs(chord - third / 4), 0.03f);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const CRefPtr<CAnimation> animation = new CAnimation(L"a", 1);
        animation->SetRotationInterpolationMode(c.mode);
        CNodeAnimationTrack* track = animation->CreateNodeTrack(0);
        track->CreateNodeKeyFrame(0);
        track->CreateNodeKeyFrame(1)->SetRotation({0, 0, 1}, third);
        EXPECT_NEAR(AngleAboutZ(At(*track, 0.25f, false)->GetRotation()), c.angle, 1e-5);
    }
}

// An identity rotation has no defined axis, so a division by the sine of its angle would put NaN
// into the matrix. The half weight makes the step blend the rotation instead of taking it as it
// is.
TEST(NodeAnimationTrack, AnIdentityRotationGivesAFiniteTransform)
{
    const CRefPtr<CAnimation> animation = new CAnimation(L"a", 1);
    animation->SetRotationInterpolationMode(CAnimation::RIM_SPHERICAL);
    const CRefPtr<RecordingAnimable> animable = new RecordingAnimable;
    CNodeAnimationTrack* track = animation->CreateNodeTrack(0);
    track->SetAssociatedAnimable(animable.get());
    track->SetBasePt({1, 2, 3}, CNodeAnimationTrack::NABT_ALL);
    track->CreateNodeKeyFrame(0)->SetTranslate({1, 0, 0});
    track->Animate(CTimeIndex(0), 0.5f, 1, false);
    // All 16 elements are checked, because transforming one point does not show every one of them.
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(std::isfinite(animable->transform[i])) << "element " << i;
    // The weighted translation less the base point: (0.5, 0, 0) - (1, 2, 3).
    ExpectNear(animable->transform.TransformPoint({0, 0, 0}), {-0.5f, -2, -3});
}

// Key frames along a square's corners at times 0 to 3, with a looping length of 4.
CNodeAnimationTrack* SquarePath(CAnimation& animation)
{
    // The length comes from the caller's animation: the callers pass 4, which leaves the second
    // from 3 to 4 for the way back to the first corner. The track is used through a plain pointer,
    // so callers hold the animation for as long as they read the track.
    animation.SetInterpolationMode(CAnimation::IM_SPLINE);
    CNodeAnimationTrack* track = animation.CreateNodeTrack(0);
    const CVec3<float> corners[] = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}};
    for (int i = 0; i < 4; ++i)
        track->CreateNodeKeyFrame(float(i))->SetTranslate(corners[i]);
    return track;
}

// Runs with and without loop, since the end key frames have different neighbours in the two modes
// while the path must meet the corners in both.
TEST(NodeAnimationTrack, SplinesPassThroughEveryKeyFrame)
{
    for (const bool loop : {false, true}) {
        SCOPED_TRACE(loop ? "looping" : "once");
        const CRefPtr<CAnimation> animation = new CAnimation(L"a", 4);
        CNodeAnimationTrack* track = SquarePath(*animation);
        for (unsigned i = 0; i < 4; ++i) {
            // Just after each key frame the path is still there.
            const CVec3<float>& corner = track->GetNodeKeyFrame(i)->GetTranslate();
            // The sample lies 0.001 after the key frame because exactly on it both neighbours are
            // the same key frame and no curve is evaluated. The limit of 0.01 leaves room for the
            // distance travelled in that time.
            EXPECT_LT((At(*track, float(i) + 1e-3f, loop)->GetTranslate() - corner).Length(), 0.01f)
                << "key frame " << i;
        }
        // Between key frames the path bends outward of the square's sides.
        const CRefPtr<CTransformKeyFrame> middle = At(*track, 1.5f, loop);
        // Time 1.5 is the middle of the side from (4, 0, 0) to (4, 4, 0). A straight line would
        // give x = 4 exactly, so anything beyond 4.01 proves that the path is curved.
        EXPECT_GT(middle->GetTranslate().x, 4.01f);
        EXPECT_NEAR(middle->GetTranslate().y, 2.0f, 0.5f);
        // The tangent points the way of travel, up this side.
        EXPECT_GT(middle->GetTangent().y, 0.0f);
    }
}

TEST(NodeAnimationTrack, TheLoopWrapRunsFromTheLastKeyFrameToTheFirst)
{
    const CRefPtr<CAnimation> animation = new CAnimation(L"a", 4);
    CNodeAnimationTrack* track = SquarePath(*animation);
    // From (0, 4, 0) at 3 back to (0, 0, 0) at 4: along the square's fourth side.
    float previousY = 4.0f;
    // The last sample stops short of 4, where the wrapped time would be 0 again and the first key
    // frame itself would answer.
    for (const float t : {3.25f, 3.5f, 3.75f, 3.99f}) {
        SCOPED_TRACE(t);
        const CRefPtr<CTransformKeyFrame> frame = At(*track, t, true);
        EXPECT_LT(frame->GetTranslate().y, previousY) << "it moves toward the first key frame";
        EXPECT_GT(frame->GetTranslate().y, -0.01f);
        // The square spans x from 0 to 4, so outward on this side means a negative x, bounded
        // below by -1 to catch a runaway curve.
        EXPECT_LT(frame->GetTranslate().x, 0.0f) << "bending out like the other sides";
        EXPECT_GT(frame->GetTranslate().x, -1.0f);
        previousY = frame->GetTranslate().y;
    }
    // Without loop the playback stays on the last key frame past it.
    ExpectNear(At(*track, 3.5f, false)->GetTranslate(), {0, 4, 0});
}

TEST(NodeAnimationTrack, SplineDirectionsAndStillPaths)
{
    const CRefPtr<CAnimation> animation = new CAnimation(L"a", 2);
    animation->SetInterpolationMode(CAnimation::IM_SPLINE);
    CNodeAnimationTrack* track = animation->CreateNodeTrack(0);
    // Three equal translations make a path of zero length, while the scale runs 1, 3, 1.
    // Translation and scale have separate curves, so the standing one must not keep the other from
    // bending.
    track->CreateNodeKeyFrame(0)->SetTranslate({1, 1, 1})->SetScale({1, 1, 1});
    track->CreateNodeKeyFrame(1)->SetTranslate({1, 1, 1})->SetScale({3, 1, 1});
    track->CreateNodeKeyFrame(2)->SetTranslate({1, 1, 1})->SetScale({1, 1, 1});
    const CRefPtr<CTransformKeyFrame> still = At(*track, 0.5f, false);
    ExpectNear(still->GetTranslate(), {1, 1, 1});
    // No path where nothing moves.
    ExpectNear(still->GetTangent(), {0, 0, 0});
    // Linear interpolation at 0.5 would give exactly 2.
    EXPECT_GT(still->GetScale().x, 2.0f) << "the scale path bends above the straight line";

    const CRefPtr<CAnimation> moving = new CAnimation(L"b", 1);
    moving->SetInterpolationMode(CAnimation::IM_SPLINE);
    CNodeAnimationTrack* path = moving->CreateNodeTrack(0);
    path->CreateNodeKeyFrame(0);
    path->CreateNodeKeyFrame(1)->SetTranslate({2, 0, 0});
    // Two key frames make the straight segment; new directions wait for a key-frame change.
    ExpectNear(At(*path, 0.25f, false)->GetTangent(), {2, 0, 0});
    // The query above has already built the curve, and setting directions does not discard it, so
    // the next query still sees the straight segment.
    path->SetDirections({0, 1, 0}, {0, 1, 0});
    ExpectNear(At(*path, 0.25f, false)->GetTangent(), {2, 0, 0});
    path->GetNodeKeyFrame(1)->SetTranslate({2, 0, 0});
    // This call makes the track rebuild its curve with the new directions. The translation set
    // just before is the one the key frame had, so any change in the result comes from the
    // directions.
    path->KeyFrameDataChanged();
    // Read just after the start, where the direction rules the curve: (0, 1, 0) comes out about 2
    // long, the distance between the two key frames.
    const CVec3<float> start = At(*path, 1e-3f, false)->GetTangent();
    EXPECT_NEAR(start.x, 0.0f, 0.05f);
    EXPECT_NEAR(start.y, 2.0f, 0.05f) << "leaving along the start direction";
    CVec3<float> from, to;
    path->GetDirections(from, to);
    // The directions are returned as they were set, not stretched to the length of the segment.
    ExpectNear(from, {0, 1, 0});
}

// Positions past 65536 key frames pick their own segment.
TEST(NodeAnimationTrack, SplinesOverManyKeyFrames)
{
    // 70000 key frames are more than a 16-bit index can count. If the segment lookup used one,
    // time 65537.5 would fall on segment 65537 - 65536 = 1 and x would come out near 1.5.
    const CRefPtr<CAnimation> animation = new CAnimation(L"a", 70000);
    animation->SetInterpolationMode(CAnimation::IM_SPLINE);
    CNodeAnimationTrack* track = animation->CreateNodeTrack(0);
    for (int i = 0; i < 70000; ++i)
        track->CreateNodeKeyFrame(float(i))->SetTranslate({float(i), float(i % 2), 0});
    const CRefPtr<CTransformKeyFrame> frame = At(*track, 65537.5f, false);
    // Floats of this size are 1/128 apart, about 0.008, so the tolerance is hardly more than one
    // step.
    EXPECT_NEAR(frame->GetTranslate().x, 65537.5f, 1e-2);
    CKeyFrame *first = nullptr, *second = nullptr;
    unsigned short position = 0;
    track->GetKeyFramesAtTime(CTimeIndex(65537.5f), first, second, &position, false);
    // The key-frame pointers are right even where the position has wrapped, so callers of long
    // tracks must use the pointers and not look the key frame up by position.
    EXPECT_EQ(first->GetTime(), 65537.0f);
    EXPECT_EQ(position, 1) << "the 16-bit position counts modulo 65536";
}

TEST(Animation, NodeAndCameraTracksNeedTheirTarget)
{
    const CRefPtr<CAnimation> animation = new CAnimation(L"a", 1);
    test::CLogCapture log;
    // The cast chooses the overload that takes a scene node, which a bare nullptr would not
    // settle.
    EXPECT_EQ(animation->CreateNodeTrack(1, static_cast<CSceneNode*>(nullptr)), nullptr);
    EXPECT_EQ(animation->CreateCameraTrack(2, nullptr), nullptr);
    EXPECT_EQ(log.Entries().size(), 2u);
    // A refused track leaves its handle free, which the second half uses by creating a track under
    // handle 1.
    EXPECT_FALSE(animation->HasNodeTrack(1));
    EXPECT_FALSE(animation->HasNodeTrack(2));

    const CRefPtr<CSceneNode> node = new CGroupNode;
    CNodeAnimationTrack* track = animation->CreateNodeTrack(1, node.get());
    ASSERT_TRUE(track);
    // The track drives the animable that the node owns and does not make one of its own.
    EXPECT_EQ(track->GetAssociatedAnimable(), node->GetAnimable());
    EXPECT_EQ(animation->CreateNodeTrack(1, node.get()), nullptr) << "a taken handle";
    // The refused second creation has not replaced the first track.
    EXPECT_EQ(animation->GetNodeTrack(1), track);
}

} // namespace
} // namespace kbe
