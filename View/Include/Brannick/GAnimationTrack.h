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
class CNurbsCurve3d;

/// The key frames of one track of an animation, in ascending time (equal times in the order
/// of creation), the lookup of the two key frames around a time, and the track's share of the
/// animation's list of key-frame times, through which lookups skip the binary search.
///
/// Made by its animation's Create...Track operations and held in one of its maps. The link
/// back to the animation is a plain pointer that the animation clears when it lets the track
/// go or dies, so a track the host still holds outlives it safely: it then counts as part of
/// an animation of length 0 with the default modes. Frame thread only.
class BRANNICK_API CAnimationTrack : public CReferenced
{
public:
    CAnimationTrack(CAnimation* animation, unsigned short handle);

    unsigned short GetHandle() const { return m_handle; }
    /// Null once the animation let the track go.
    CAnimation* GetAnimation() const { return m_animation; }

    virtual unsigned GetNumKeyFrames() const;
    /// The first key frame, in time order, less than the tolerance away from the time; null
    /// when none is (always with a tolerance of 0).
    virtual CKeyFrame* GetKeyFrame(float time, float tolerance) const;
    /// The key frame at the position, which must be below GetNumKeyFrames.
    virtual CKeyFrame* GetKeyFrame(unsigned index) const;
    /// The two key frames around the time position and the fraction between them, with the
    /// first one's position (modulo 65536) when asked. With a key index the position comes
    /// from the track's index map and the time is taken as it is; without one a time beyond
    /// the animation's length wraps with loop and stops at the length without, and the key
    /// frames are searched. A time at or before the first key frame gives it twice with 0;
    /// past the last key frame the second is the first one again one length later with loop,
    /// and the last one without; key frames at most 0.001 apart give 0. A track without key
    /// frames answers null twice and 0.
    virtual float GetKeyFramesAtTime(const CTimeIndex& time, CKeyFrame*& first, CKeyFrame*& second,
                                     unsigned short* firstIndex, bool loop) const;
    /// A new key frame after every key frame of equal or earlier time; the track holds it.
    virtual CKeyFrame* CreateKeyFrame(float time);
    /// Removes the key frame at the position; nothing for a position past the last.
    virtual void RemoveKeyFrame(unsigned index);
    virtual void RemoveAllKeyFrames();
    /// Fills the result (of the track's key frame kind) with the state at the time; leaves
    /// it as it is on a track without key frames.
    virtual void GetInterpolatedKeyFrame(const CTimeIndex& time, CKeyFrame* result, bool loop) const = 0;
    /// Applies the track at the time to what it drives.
    virtual void Animate(const CTimeIndex& time, float weight, float scale, bool loop) = 0;
    /// The key frames changed; the tracks that cache what they build from them forget it.
    virtual void KeyFrameDataChanged() const;
    /// Merges the track's key-frame times into the ascending list, skipping exact repeats.
    virtual void CollectKeyFrameTimes(std::vector<float>& times) const;
    /// Entry 0 is 0 and entry i the number of key frames at or before times[i − 1]: the
    /// position the lookup starts from for a key index i.
    virtual void BuildKeyFrameIndexMap(const std::vector<float>& times);
    /// A hook for the animation's base key frame; nothing for every kind of track.
    virtual void ApplyBaseKeyFrame(const CKeyFrame* baseKeyFrame);

protected:
    ~CAnimationTrack() override;

    virtual CKeyFrame* CreateKeyFrameImpl(float time) = 0;

    /// GetKeyFramesAtTime with the first position in full.
    float FindKeyFramesAtTime(const CTimeIndex& time, CKeyFrame*& first, CKeyFrame*& second, std::uint32_t& firstIndex,
                              bool loop) const;
    /// The animation's length; 0 without an animation.
    float AnimationLength() const;
    /// Tells the track itself and the animation that the key frames changed.
    void KeyFramesChanged();

    std::vector<CRefPtr<CKeyFrame>> m_keyFrames;

private:
    friend class CAnimation;

    unsigned short m_handle;
    CAnimation* m_animation;
    std::vector<std::uint32_t> m_keyFrameIndexMap;
};

/// Drives an animable: interpolates translation, rotation and scale between key frames,
/// linearly or along spline paths through the key frames, turns them into one transform about
/// three base points and hands the animable the transform, its callback the interpolated key
/// frame, and then the news that it changed. Holds the animable by reference.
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
    /// The tangents of the position path at its ends; (0, 0, 0) lets the path choose. They
    /// take effect when the paths are next built, after the key frames change.
    void SetDirections(const CVec3<float>& start, const CVec3<float>& end);
    void GetDirections(CVec3<float>& start, CVec3<float>& end) const;
    void SetUseShortestRotationPath(bool use) { m_useShortestRotationPath = use; }
    bool GetUseShortestRotationPath() const { return m_useShortestRotationPath; }

    /// By the animation's modes: translation and scale linearly or along the paths (which
    /// pass through every key frame and, for a looping playback, on from the last key frame
    /// back to the first), rotation normalised-linearly or spherically. The tangent is the
    /// direction of motion: the path's derivative, or the second key frame's translate less
    /// the first's. The result must be a CTransformKeyFrame.
    void GetInterpolatedKeyFrame(const CTimeIndex& time, CKeyFrame* result, bool loop) const override;
    /// Nothing without key frames, with weight 0 or without an animable. The weight fades
    /// translation and rotation from the identity, the scale multiplies the translation and
    /// overrides the weight for the scaling.
    void Animate(CAnimable* animable, const CTimeIndex& time, float weight, float scale, bool loop);
    void Animate(const CTimeIndex& time, float weight, float scale, bool loop) override;
    /// The paths are built again at the next spline lookup.
    void KeyFrameDataChanged() const override;

protected:
    ~CNodeAnimationTrack() override;

    CKeyFrame* CreateKeyFrameImpl(float time) override;
    /// The position and scale paths through the key frames, each only when its values vary;
    /// for a looping playback through the first key frame again after the last.
    void BuildInterpolationSplines(bool loop) const;

private:
    CRefPtr<CAnimable> m_animable;
    mutable bool m_pathsDirty = false;
    /// The loop flag the paths were built for.
    mutable bool m_pathsLoop = false;
    mutable CRefPtr<CNurbsCurve3d> m_positionPath;
    mutable CRefPtr<CNurbsCurve3d> m_scalePath;
    mutable bool m_positionVaries = false;
    mutable bool m_scaleVaries = false;
    CVec3<float> m_startDirection;
    CVec3<float> m_endDirection;
    std::vector<CVec3<float>> m_basePoints = std::vector<CVec3<float>>(3);
    bool m_useShortestRotationPath = true;
    /// What Animate interpolates into when no callback is handed the key frame; never counted.
    CTransformKeyFrame m_scratchKeyFrame{0.0f};
};

} // namespace kbe
