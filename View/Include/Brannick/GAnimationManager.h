#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GAnimation.h>
#include <Brannick/GAnimator.h>
#include <Brannick/GClock.h>

#include <Orvell/CRefPtr.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kbe {

class CSceneNode;
class CVideoRecorder;

/// Owns animations and animators under unique names, keeps the animators that are enabled in
/// the order they were last enabled, and applies them once per frame after the host stepped
/// its clocks. It also keeps the host's time bookkeeping (a current time made of the host's
/// time plus an offset, and a frame count) and the video recorder that adjusts it. Times are
/// double seconds.
///
/// Made and destroyed by the host; not copied. It holds a reference on each animation and
/// animator it keeps, and clears the manager link of every animator it lets go. Frame thread
/// only; nothing is locked. Clashes and missing names are logged at LL_FAILED_OPERATION.
class BRANNICK_API CAnimationManager
{
public:
    CAnimationManager();
    /// The timer animators made without one use.
    explicit CAnimationManager(const CRefPtr<CClockTimer>& defaultTimer);
    ~CAnimationManager();
    CAnimationManager(const CAnimationManager&) = delete;
    CAnimationManager& operator=(const CAnimationManager&) = delete;

    /// Null, with "Animation with name #name# already exists.", for a name taken.
    CAnimation* CreateAnimation(const std::wstring& name, float length);
    /// An animator of the animation of the same name: disabled, looping, weight 1, the
    /// animation's length, no node. Null, with the first of these that holds, when an
    /// animator has the name ("Animator with name #name# already exists."), no animation has
    /// it ("Animation with name #name# does not exist.") or there is neither a timer nor a
    /// default one ("The default clock timer does not exist.").
    CAnimator* CreateAnimator(const std::wstring& name, const CRefPtr<CClockTimer>& timer);
    /// The same for the animation given (null counts as missing), on the node.
    CAnimator* CreateAnimator(const std::wstring& name, const CRefPtr<CAnimation>& animation,
                              const CRefPtr<CClockTimer>& timer, CSceneNode* node);

    CAnimation* GetAnimation(const std::wstring& name) const;
    CAnimator* GetAnimator(const std::wstring& name) const;
    bool HasAnimation(const std::wstring& name) const { return m_animations.count(name) != 0; }
    bool HasAnimator(const std::wstring& name) const { return m_animators.count(name) != 0; }

    /// Takes the animator out of the enabled list and lets it go; a name not registered is
    /// ignored.
    void DestroyAnimator(const std::wstring& name);
    /// The animator of the same name first, then the animation. Animators of other names keep
    /// the animation alive.
    void DestroyAnimation(const std::wstring& name);
    void DestroyAllAnimators();
    void DestroyAllAnimations();
    CRefPtr<CClockTimer> GetDefaultClockTimer() const { return m_defaultTimer; }

    /// Takes every entry of the animator out of the enabled list and, when enabled, appends
    /// it at the end. Called by CAnimator::SetEnabled.
    void NotifyAnimatorEnabled(CAnimator* animator, bool enabled);
    bool HasEnabledAnimator() const;
    /// Whether an enabled animator has not ended.
    bool NeedRepaint() const;
    /// Animates every enabled animator that is not paused at its time; one that has ended,
    /// paused or not, gets its finish callback and is disabled. The callbacks may enable,
    /// disable or destroy animators: each animator is held while it is applied, those
    /// disabled or destroyed meanwhile are not reached, and those enabled meanwhile are
    /// reached in the same call.
    void ApplySceneAnimations();
    /// Pause or resume every enabled animator (that is, its timer).
    void PauseAll();
    void ResumeAll();

    /// The current time becomes the time plus the offset; answers whether an enabled
    /// animator has not ended (animators take their positions from their timers).
    bool SetTimePositionToAllAnimator(double time);
    double GetCurrentTime() const { return m_currentTime; }
    double GetTickCount() const { return m_currentTime; }
    void IncreaseFrameCount() { ++m_frameCount; }
    std::uint32_t GetCurrFrameCount() const { return m_frameCount; }
    /// Moves the time offset back by the value.
    void NofityRecordStop(double value) { m_timeOffset -= value; }
    double GetTimeOffset() const { return m_timeOffset; }
    /// Built on the first call, which also sets the frame count to 0.
    CVideoRecorder* GetOrCreateVideoRecorder();
    bool IsExistVideoRecorder() const { return m_videoRecorder != nullptr; }

private:
    /// Takes the enabled entries that match out of the list: during a walk they are blanked,
    /// so that the walk's place stays, and dropped when the walk is over.
    template <class Matches>
    void RemoveEnabled(Matches matches);
    /// Lets the animator go: out of the enabled list, no manager link.
    void Release(CAnimator& animator);

    std::map<std::wstring, CRefPtr<CAnimation>> m_animations;
    std::map<std::wstring, CRefPtr<CAnimator>> m_animators;
    std::vector<CRefPtr<CAnimator>> m_enabled;
    CRefPtr<CClockTimer> m_defaultTimer;
    double m_timeOffset = 0.0;
    double m_currentTime = 0.0;
    std::uint32_t m_frameCount = 0;
    std::unique_ptr<CVideoRecorder> m_videoRecorder;
    /// How many ApplySceneAnimations calls are under way.
    int m_walks = 0;
};

} // namespace kbe
