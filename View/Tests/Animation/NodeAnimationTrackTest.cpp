// Node animation tracks as far as cameras use them: key frames in time order, the key frames
// around a time, linear interpolation, and what a step hands the animable, in which order.

#include <Brannick/GAnimation.h>
#include <Brannick/GAnimationTrack.h>
#include <Brannick/GKeyFrame.h>

#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <numbers>
#include <string>
#include <vector>

namespace kbe {
namespace {

// Records every call a track makes, in order.
class RecordingAnimable : public CAnimable
{
public:
    class Callback : public CAnimableCallback
    {
    public:
        explicit Callback(std::vector<std::string>& calls) : m_calls(calls) { }
        void operator()(CAnimable*, CKeyFrame* keyFrame) override
        {
            m_calls.push_back("callback");
            tangent = static_cast<CTransformKeyFrame*>(keyFrame)->GetTangent();
        }
        CVec3<float> tangent;

    private:
        std::vector<std::string>& m_calls;
    };

    RecordingAnimable() { m_callback = new Callback(calls); }
    void SetTransform(const CMatrix4<float>& m) override
    {
        calls.push_back("transform");
        transform = m;
    }
    void NotifyChanged() override { calls.push_back("changed"); }
    const Callback& GetRecordingCallback() const { return static_cast<const Callback&>(*GetCallback()); }

    std::vector<std::string> calls;
    CMatrix4<float> transform;
};

void ExpectNear(const CVec3<float>& actual, const CVec3<float>& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-5);
    EXPECT_NEAR(actual.y, expected.y, 1e-5);
    EXPECT_NEAR(actual.z, expected.z, 1e-5);
}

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
        unsigned short index = 99;
        EXPECT_FLOAT_EQ(track->GetKeyFramesAtTime(CTimeIndex(c.time), first, second, &index, c.loop), c.fraction);
        EXPECT_EQ(first->GetTime(), c.first);
        EXPECT_EQ(second->GetTime(), c.second);
        EXPECT_EQ(track->GetKeyFrame(index), first);
    }
}

TEST(NodeAnimationTrack, KeyFramesStayInTimeOrder)
{
    const CRefPtr<CAnimation> animation = new CAnimation(L"a", 2);
    CNodeAnimationTrack* track = animation->CreateNodeTrack(3);
    EXPECT_EQ(animation->CreateNodeTrack(3), nullptr);
    CKeyFrame* firstAtOne = track->CreateKeyFrame(1);
    track->CreateKeyFrame(0);
    CKeyFrame* secondAtOne = track->CreateKeyFrame(1);
    ASSERT_EQ(track->GetNumKeyFrames(), 3u);
    EXPECT_EQ(track->GetKeyFrame(0)->GetTime(), 0.0f);
    EXPECT_EQ(track->GetKeyFrame(1), firstAtOne);
    EXPECT_EQ(track->GetKeyFrame(2), secondAtOne);
}

TEST(NodeAnimationTrack, AStepHandsTheAnimableItsTransformThenTheKeyFrame)
{
    struct Case
    {
        const char* name;
        CVec3<float> translate, scale;
        float angle, weight, scale_;
        CVec3<float> pivot;
        CVec3<float> origin, unitX;
    };
    const float half = float(std::numbers::pi);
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
        track->SetBasePt(c.pivot, CNodeAnimationTrack::NABT_ROTATE);
        track->CreateNodeKeyFrame(0)->SetTranslate(c.translate)->SetScale(c.scale)->SetRotation({0, 0, 1}, c.angle);
        track->Animate(CTimeIndex(0), c.weight, c.scale_, false);
        EXPECT_EQ(animable->calls, (std::vector<std::string>{"transform", "callback", "changed"}));
        ExpectNear(animable->transform.TransformPoint({0, 0, 0}), c.origin);
        ExpectNear(animable->transform.TransformPoint({1, 0, 0}), c.unitX);
    }
}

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
    EXPECT_TRUE(animable->calls.empty());
}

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
    EXPECT_NEAR(animable->transform[0], 1.5f, 1e-6);
    ExpectNear(animable->GetRecordingCallback().tangent, {4, 2, 0});

    // On a key frame the key frame is both ends: no tangent.
    track->Animate(CTimeIndex(2), 1, 1, false);
    ExpectNear(animable->GetRecordingCallback().tangent, {0, 0, 0});
}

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

} // namespace
} // namespace kbe
