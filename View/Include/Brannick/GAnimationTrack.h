#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GAnimable.h>
#include <Brannick/GKeyFrame.h>

#include <Orvell/CRefPtr.h>
#include <Orvell/CReferenced.h>

#include <Quillon/CVec3.h>

#include <cstdint>
#include <vector>

namespace kbe {

class CAnimation;

/// The key frames of one track of an animation, in ascending time (equal times in the order
/// of creation), and the lookup of the two key frames around a time. Made and held by its
/// animation, which it must not outlive; frame thread only.
class BRANNICK_API CAnimationTrack : public CReferenced
{
public:
    CAnimationTrack(CAnimation* animation, unsigned short handle);

    unsigned short GetHandle() const { return m_handle; }
    virtual unsigned GetNumKeyFrames() const;
    /// The key frame at the position, which must be below GetNumKeyFrames.
    virtual CKeyFrame* GetKeyFrame(unsigned index) const;
    /// A new key frame after every key frame of equal or earlier time; the track holds it.
    virtual CKeyFrame* CreateKeyFrame(float time);
    /// The two key frames around the time position and the fraction between them: a time at
    /// or before the first key frame gives it twice with 0; a time beyond the animation's
    /// length wraps with loop and stops at the length without; past the last key frame the
    /// second is the first one again one length later with loop, and the last one without.
    /// The track must have key frames. The time's key index is not used: the lookup always
    /// searches the key frames.
    virtual float GetKeyFramesAtTime(const CTimeIndex& time, CKeyFrame*& first, CKeyFrame*& second,
                                     unsigned short* firstIndex, bool loop) const;
    /// Fills the result (of the track's key frame kind) with the state at the time.
    virtual void GetInterpolatedKeyFrame(const CTimeIndex& time, CKeyFrame* result, bool loop) const = 0;
    /// Applies the track at the time to what it drives.
    virtual void Animate(const CTimeIndex& time, float weight, float scale, bool loop) = 0;

protected:
    ~CAnimationTrack() override;

    virtual CKeyFrame* CreateKeyFrameImpl(float time) = 0;

    std::vector<CRefPtr<CKeyFrame>> m_keyFrames;
    unsigned short m_handle;
    CAnimation* m_animation;
};

/// Drives an animable: interpolates translation, rotation and scale between key frames and
/// hands the animable the transform, its callback the interpolated key frame, and then the
/// news that it changed. Holds the animable by reference.
class BRANNICK_API CNodeAnimationTrack : public CAnimationTrack
{
public:
    /// Which of the three base points SetBasePt sets; any other value sets none.
    enum EnNodeAnimBasePtType : std::uint32_t
    {
        NABT_TRANSLATE = 0,
        NABT_ROTATE = 1,
        NABT_SCALE = 2,
        NABT_TRANSLATE_ROTATE = 3,
        NABT_TRANSLATE_SCALE = 4,
        NABT_ROTATE_SCALE = 5,
        NABT_ALL = 6
    };

    CNodeAnimationTrack(CAnimation* animation, unsigned short handle);
    CNodeAnimationTrack(CAnimation* animation, unsigned short handle, CAnimable* animable);

    CTransformKeyFrame* CreateNodeKeyFrame(float time);
    CTransformKeyFrame* GetNodeKeyFrame(unsigned index) const;

    void SetAssociatedAnimable(CAnimable* animable) { m_animable = animable; }
    CAnimable* GetAssociatedAnimable() const { return m_animable.get(); }

    void SetBasePt(const CVec3<float>& point, EnNodeAnimBasePtType type);
    /// Translation base, rotation pivot, scale centre.
    const std::vector<CVec3<float>>& GetBasePts() const { return m_basePoints; }
    void SetUseShortestRotationPath(bool use) { m_useShortestRotationPath = use; }
    bool GetUseShortestRotationPath() const { return m_useShortestRotationPath; }

    /// Linear interpolation, rotations normalised-linearly; the tangent is the second key
    /// frame's translate less the first's. The result must be a CTransformKeyFrame.
    void GetInterpolatedKeyFrame(const CTimeIndex& time, CKeyFrame* result, bool loop) const override;
    /// Nothing without key frames, with weight 0 or without an animable. The weight fades
    /// translation and rotation from the identity, the scale multiplies the translation and
    /// overrides the weight for the scaling.
    void Animate(CAnimable* animable, const CTimeIndex& time, float weight, float scale, bool loop);
    void Animate(const CTimeIndex& time, float weight, float scale, bool loop) override;

protected:
    CKeyFrame* CreateKeyFrameImpl(float time) override;

private:
    CRefPtr<CAnimable> m_animable;
    std::vector<CVec3<float>> m_basePoints = std::vector<CVec3<float>>(3);
    bool m_useShortestRotationPath = true;
};

} // namespace kbe
