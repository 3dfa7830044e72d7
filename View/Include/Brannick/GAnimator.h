#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GClock.h>
#include <Brannick/GKeyFrame.h>

#include <Orvell/CRefPtr.h>
#include <Orvell/CReferenced.h>

#include <string>

namespace kbe {

class CAnimation;
class CAnimationManager;
class CSceneNode;

/// Plays one animation on one scene node with the time of a clock timer: the position is the
/// timer's value, held at the length when the animator does not loop. Pause, resume and the
/// time multiplier act on the timer, and so on every animator that shares it.
///
/// Made under a unique name by CAnimationManager::CreateAnimator and held by it; the
/// animator holds its animation, timer, node and finish callback by reference. Its link to
/// the manager is a plain pointer that the manager clears when it lets the animator go or
/// dies; from then on enabling it reaches no manager. Frame thread only.
class BRANNICK_API CAnimator : public CReferenced
{
public:
    /// Told when a playback ends. Implemented by the host; held by the animator.
    class BRANNICK_API CFinishCallback : public CReferenced
    {
    public:
        virtual void operator()() = 0;
    };

    /// A null timer is replaced by the manager's default one; throws CErrorException when
    /// that leaves no timer. The manager is not told about the enabled flag.
    CAnimator(const std::wstring& name, CAnimationManager* manager, float length, const CRefPtr<CClockTimer>& timer,
              float weight, bool enabled);
    CAnimator(const CAnimator&) = delete;
    CAnimator& operator=(const CAnimator&) = delete;

    /// The record for this frame: the timer's frame duration and value (held at the length
    /// without loop), with the frame number counted up.
    const CAnimTime& GetAnimationTime();
    /// The position reached the length and the animator does not loop.
    bool HasEnded() const;

    /// Disabling zeroes the record; either way the manager moves the animator to the end of
    /// its enabled list or takes it out.
    void SetEnabled(bool enabled);
    bool GetEnabled() const { return m_enabled; }
    void SetLoop(bool loop) { m_loop = loop; }
    bool GetLoop() const { return m_loop; }
    void SetWeight(float weight) { m_weight = weight; }
    float GetWeight() const { return m_weight; }
    void SetLength(float length) { m_length = length; }
    float GetLength() const { return m_length; }

    /// The timer's scale.
    void SetTimeMultiplier(float multiplier) { m_timer->SetScale(multiplier); }
    float GetTimeMultiplier() const { return m_timer->GetScale(); }
    void Pause();
    void Resume();
    bool IsPaused() const { return m_timer->IsPaused(); }
    /// The timer's value and frame duration become 0 and its scale 1.
    void ResetClockTimer() { m_timer->Reset(); }

    void SetAnimation(CAnimation* animation);
    CAnimation* GetAnimation() const { return m_animation.get(); }
    void SetSceneNode(CSceneNode* node);
    CSceneNode* GetSceneNode() const { return m_node.get(); }
    void SetFinishCallback(CFinishCallback* callback) { m_finishCallback = callback; }
    CFinishCallback* GetFinishCallback() const { return m_finishCallback.get(); }
    const std::wstring& GetAnimationName() const { return m_name; }
    /// The manager that holds the animator; null once it let the animator go or died.
    CAnimationManager* GetManager() const { return m_manager; }

    /// Length, weight, enabled and loop flags; the manager is not told.
    void CopyStateFrom(const CAnimator& other);
    /// Names, enabled flags, weights, lengths and loop flags all equal.
    bool operator==(const CAnimator& other) const;
    bool operator!=(const CAnimator& other) const { return !(*this == other); }
    /// Accepted without effect: the position follows the timer alone.
    void AddTime(double time);
    void SetTimePosition(double time);

protected:
    ~CAnimator() override;

private:
    friend class CAnimationManager;

    std::wstring m_name;
    CAnimationManager* m_manager;
    float m_length;
    float m_weight;
    bool m_enabled;
    bool m_loop = true;
    CRefPtr<CFinishCallback> m_finishCallback;
    CRefPtr<CAnimation> m_animation;
    CRefPtr<CClockTimer> m_timer;
    CRefPtr<CSceneNode> m_node;
    CAnimTime m_time;
};

} // namespace kbe
