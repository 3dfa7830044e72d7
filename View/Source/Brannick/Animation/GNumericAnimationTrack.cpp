/*
 * Drives one animable value from numeric key frames. Animate leads to AnimateValue, which
 * interpolates into a temporary key frame, scales the result, writes it to the track's value and
 * announces the change. CreateKeyFrameImpl makes numeric frames, which the static casts here rely
 * on.
 */
#include <Brannick/GNumericAnimationTrack.h>

#include <cfloat>
#include <cmath>

namespace kbe {

CNumericAnimationTrack::CNumericAnimationTrack(CAnimation* animation, unsigned short handle)
    : CAnimationTrack(animation, handle)
{ }

CNumericAnimationTrack::CNumericAnimationTrack(CAnimation* animation, unsigned short handle, CAnimableValue* value)
    : CAnimationTrack(animation, handle), m_value(value)
{ }

CNumericAnimationTrack::~CNumericAnimationTrack() = default;

CKeyFrame* CNumericAnimationTrack::CreateKeyFrameImpl(float time)
{
    return new CNumericKeyFrame(time);
}

CNumericKeyFrame* CNumericAnimationTrack::CreateNumericKeyFrame(float time)
{
    return static_cast<CNumericKeyFrame*>(CreateKeyFrame(time));
}

CNumericKeyFrame* CNumericAnimationTrack::GetNumericKeyFrame(unsigned index) const
{
    return static_cast<CNumericKeyFrame*>(GetKeyFrame(index));
}

void CNumericAnimationTrack::GetInterpolatedKeyFrame(const CTimeIndex& time, CKeyFrame* result, bool loop) const
{
    CKeyFrame* first = nullptr;
    CKeyFrame* second = nullptr;
    const float f = GetKeyFramesAtTime(time, first, second, nullptr, loop);
    // With no key frame found, the result keeps the value it came with.
    if (!first)
        return;
    const CNumericValue& a = static_cast<const CNumericKeyFrame*>(first)->GetValue();
    const CNumericValue& b = static_cast<const CNumericKeyFrame*>(second)->GetValue();
    auto* r = static_cast<CNumericKeyFrame*>(result);
    // A factor within epsilon of zero copies the first value without arithmetic. Otherwise values
    // 2 and 6 at factor 0.25 give 3.
    r->SetValue(std::fabs(f) <= FLT_EPSILON ? a : a + (b - a) * f);
}

void CNumericAnimationTrack::AnimateValue(const CAnimableValue*, const CTimeIndex& time, float weight, float scale,
                                          bool loop)
{
    // A zero weight or scale leaves the target as it is; it does not write zero.
    if (m_keyFrames.empty() || !m_value || weight == 0.0f || scale == 0.0f)
        return;
    // The reference pointer owns the temporary frame and releases it on return; the interpolation
    // only fills it.
    const CRefPtr<CNumericKeyFrame> frame = new CNumericKeyFrame(time.GetTimePos());
    GetInterpolatedKeyFrame(time, frame.get(), loop);
    // An interpolated 4 at weight 0.5 and scale 1 becomes 2.
    const CNumericValue value = frame->GetValue() * (weight * scale);
    // The value is held for the step: its setter may let the track drop it.
    const CRefPtr<CAnimableValue> target = m_value;
    // A value of another type than the target's is dropped silently, with no change notification.
    if (!value.Holds(target->GetType()))
        return;
    target->SetValue(value);
    target->NotifyValueChanged();
}

void CNumericAnimationTrack::Animate(const CTimeIndex& time, float weight, float scale, bool loop)
{
    AnimateValue(m_value.get(), time, weight, scale, loop);
}

} // namespace kbe
