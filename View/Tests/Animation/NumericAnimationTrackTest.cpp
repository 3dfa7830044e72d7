// Numeric tracks: the value a host's animable value receives, and when it receives nothing.

#include <Brannick/GAnimation.h>
#include <Brannick/GNumericAnimationTrack.h>

#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <vector>

namespace kbe {
namespace {

// Keeps each value and counts the notifications separately, so a test can tell "received 0" from
// "received nothing". Overriding one SetValue hides the base class's other overloads; the using
// declaration brings them back.
class FloatValue : public CAnimableValue
{
public:
    FloatValue() : CAnimableValue(VT_FLOAT) { }
    void SetValue(const float& v) override { received.push_back(v); }
    void NotifyValueChanged() override { ++notifications; }
    using CAnimableValue::SetValue;

    std::vector<float> received;
    int notifications = 0;
};

// The key frames hold 1 and 3. Halfway is 2, and 2 * 0.5 * 2 = 2; a quarter is 1.5, and 1.5 * 3 =
// 4.5. A weight or scale of 0 does not send a 0: the value is left alone.
TEST(NumericAnimationTrack, SetsTheInterpolatedValueTimesWeightAndScale)
{
    const struct
    {
        const char* name;
        float time, weight, scale;
        std::vector<float> received;
    } cases[] = {
        {"halfway at half weight and scale 2", 0.5f, 0.5f, 2.0f, {2.0f}},
        {"on the first key frame", 0.0f, 1.0f, 1.0f, {1.0f}},
        {"a quarter, scaled", 0.25f, 1.0f, 3.0f, {4.5f}},
        {"weight 0", 0.5f, 0.0f, 1.0f, {}},
        {"scale 0", 0.5f, 1.0f, 0.0f, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CRefPtr<CAnimation> animation = new CAnimation(L"a", 1);
        const CRefPtr<FloatValue> value = new FloatValue;
        CNumericAnimationTrack* track = animation->CreateNumericTrack(0, value.get());
        EXPECT_EQ(track->GetAssociatedValue(), value.get());
        track->CreateNumericKeyFrame(0)->SetValue(CNumericValue(1.0f));
        track->CreateNumericKeyFrame(1)->SetValue(CNumericValue(3.0f));
        track->Animate(CTimeIndex(c.time), c.weight, c.scale, false);
        EXPECT_EQ(value->received, c.received);
        // One notification goes with each value set, and none without.
        EXPECT_EQ(value->notifications, int(c.received.size()));
    }
}

// Nothing is converted or guessed: integer key frames do not reach a float value, and one usable
// key frame does not stand in for an empty or differently typed partner.
TEST(NumericAnimationTrack, EmptyOrMismatchedValuesReachNothing)
{
    const struct
    {
        const char* name;
        CNumericValue first, second;
    } cases[] = {
        {"no values set", CNumericValue(), CNumericValue()},
        {"the second empty", CNumericValue(1.0f), CNumericValue()},
        {"values of another type", CNumericValue(1), CNumericValue(3)},
        {"two types", CNumericValue(1.0f), CNumericValue(3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CRefPtr<CAnimation> animation = new CAnimation(L"a", 1);
        const CRefPtr<FloatValue> value = new FloatValue;
        CNumericAnimationTrack* track = animation->CreateNumericTrack(0, value.get());
        track->CreateNumericKeyFrame(0)->SetValue(c.first);
        track->CreateNumericKeyFrame(1)->SetValue(c.second);
        track->Animate(CTimeIndex(0.5f), 1, 1, false);
        EXPECT_TRUE(value->received.empty());
        EXPECT_EQ(value->notifications, 0);
    }

    const CRefPtr<CAnimation> animation = new CAnimation(L"a", 1);
    CNumericAnimationTrack* unbound = animation->CreateNumericTrack(0);
    unbound->CreateNumericKeyFrame(0)->SetValue(CNumericValue(1.0f));
    // A track without a value must get through a step that has something to deliver.
    unbound->Animate(CTimeIndex(0.5f), 1, 1, false);
    EXPECT_EQ(unbound->GetAssociatedValue(), nullptr);

    // The value argument is not read: the track drives its own.
    const CRefPtr<FloatValue> own = new FloatValue, other = new FloatValue;
    unbound->SetAssociatedValue(own.get());
    // The only key frame lies at 0, so at 0.5 its value of 1 is held.
    unbound->AnimateValue(other.get(), CTimeIndex(0.5f), 1, 1, false);
    EXPECT_EQ(own->received, std::vector<float>{1.0f});
    EXPECT_TRUE(other->received.empty());
}

} // namespace
} // namespace kbe
