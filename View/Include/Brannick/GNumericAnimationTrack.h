#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GAnimableValue.h>
#include <Brannick/GAnimationTrack.h>
#include <Brannick/GKeyFrame.h>

#include <Orvell/CRefPtr.h>

namespace kbe {

/// Drives one of the host's animable values: interpolates the numeric key frames around a
/// time and hands the value the result times the weight and the scale. Holds the value by
/// reference.
class BRANNICK_API CNumericAnimationTrack : public CAnimationTrack
{
public:
    CNumericAnimationTrack(CAnimation* animation, unsigned short handle);
    CNumericAnimationTrack(CAnimation* animation, unsigned short handle, CAnimableValue* value);

    void SetAssociatedValue(CAnimableValue* value) { m_value = value; }
    CAnimableValue* GetAssociatedValue() const { return m_value.get(); }

    CNumericKeyFrame* CreateNumericKeyFrame(float time);
    CNumericKeyFrame* GetNumericKeyFrame(unsigned index) const;

    /// A + (B − A) × f of the key frames around the time; empty when either value is empty
    /// or they hold different types. The result must be a CNumericKeyFrame.
    void GetInterpolatedKeyFrame(const CTimeIndex& time, CKeyFrame* result, bool loop) const override;
    /// Sets the associated value (the argument is not read) to the interpolated value times
    /// weight × scale, then tells it that it changed. Nothing without key frames or a value,
    /// with a weight or scale of exactly 0, or when the interpolated value is empty or of
    /// another type than the associated value.
    void AnimateValue(const CAnimableValue* value, const CTimeIndex& time, float weight, float scale, bool loop);
    void Animate(const CTimeIndex& time, float weight, float scale, bool loop) override;

protected:
    ~CNumericAnimationTrack() override;

    CKeyFrame* CreateKeyFrameImpl(float time) override;

private:
    CRefPtr<CAnimableValue> m_value;
};

} // namespace kbe
