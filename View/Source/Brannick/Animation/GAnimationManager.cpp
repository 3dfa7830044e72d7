/*
 * Keeps animations and animators by name and drives the enabled animators.
 * SetTimePositionToAllAnimator moves them in time; ApplySceneAnimations plays their animations,
 * calls finish callbacks and disables those that have ended. Enabled animators sit in a second
 * list, fed by NotifyAnimatorEnabled. Since callbacks may change that list while it is walked,
 * removals then only blank entries, and the outermost walk compacts it. Animators point back to
 * the manager, so that pointer is cleared when they are destroyed by name or the manager goes.
 */
#include <Brannick/GAnimationManager.h>

#include <Brannick/GSceneNode.h>
#include <Brannick/GVideoRecorder.h>

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <algorithm>

namespace kbe {

namespace {

void LogFailure(const std::wstring& message)
{
    CSingleton<CLogManager>::GetInstance().Log(message, LL_FAILED_OPERATION);
}

template <class Map>
auto* Find(const Map& map, const std::wstring& name)
{
    const auto found = map.find(name);
    return found == map.end() ? nullptr : found->second.get();
}

} // namespace

CAnimationManager::CAnimationManager() = default;

CAnimationManager::CAnimationManager(const CRefPtr<CClockTimer>& defaultTimer) : m_defaultTimer(defaultTimer)
{ }

CAnimationManager::~CAnimationManager()
{
    // Goes first: the recorder was created with a pointer to this manager.
    m_videoRecorder.reset();
    m_defaultTimer.reset();
    // Animators the host still holds must not reach back into a manager that is gone.
    for (const auto& [name, animator] : m_animators)
        animator->m_manager = nullptr;
    // Walked as well because NotifyAnimatorEnabled takes animators that need not be in the name
    // map.
    for (const CRefPtr<CAnimator>& animator : m_enabled)
        if (animator)
            animator->m_manager = nullptr;
    m_enabled.clear();
    m_animators.clear();
    m_animations.clear();
}

CAnimation* CAnimationManager::CreateAnimation(const std::wstring& name, float length)
{
    if (HasAnimation(name)) {
        LogFailure(L"Animation with name #" + name + L"# already exists.");
        return nullptr;
    }
    CAnimation* animation = new CAnimation(name, length);
    m_animations.emplace(name, animation);
    return animation;
}

// Plays the animation of the same name; if none exists, the overload below logs it and returns
// null.
CAnimator* CAnimationManager::CreateAnimator(const std::wstring& name, const CRefPtr<CClockTimer>& timer)
{
    if (HasAnimator(name)) {
        LogFailure(L"Animator with name #" + name + L"# already exists.");
        return nullptr;
    }
    return CreateAnimator(name, CRefPtr<CAnimation>(GetAnimation(name)), timer, nullptr);
}

CAnimator* CAnimationManager::CreateAnimator(const std::wstring& name, const CRefPtr<CAnimation>& animation,
                                             const CRefPtr<CClockTimer>& timer, CSceneNode* node)
{
    if (HasAnimator(name)) {
        LogFailure(L"Animator with name #" + name + L"# already exists.");
        return nullptr;
    }
    if (!animation) {
        LogFailure(L"Animation with name #" + name + L"# does not exist.");
        return nullptr;
    }
    if (!timer && !m_defaultTimer) {
        LogFailure(L"The default clock timer does not exist.");
        return nullptr;
    }
    CAnimator* animator = new CAnimator(name, this, animation->GetLength(), timer, 1.0f, false);
    animator->SetAnimation(animation.get());
    animator->SetSceneNode(node);
    m_animators.emplace(name, animator);
    return animator;
}

CAnimation* CAnimationManager::GetAnimation(const std::wstring& name) const
{
    return Find(m_animations, name);
}

CAnimator* CAnimationManager::GetAnimator(const std::wstring& name) const
{
    return Find(m_animators, name);
}

template <class Matches>
void CAnimationManager::RemoveEnabled(Matches matches)
{
    // A walk goes by position, so entries are blanked instead of erased: erasing entry 1 while the
    // walk stands on it would move entry 2 into its place and the walk would skip it.
    if (m_walks > 0) {
        for (CRefPtr<CAnimator>& entry : m_enabled)
            if (entry && matches(*entry))
                entry.reset();
        return;
    }
    std::erase_if(m_enabled, [&matches](const CRefPtr<CAnimator>& entry) { return !entry || matches(*entry); });
}

void CAnimationManager::Release(CAnimator& animator)
{
    RemoveEnabled([&animator](const CAnimator& entry) { return &entry == &animator; });
    animator.m_manager = nullptr;
}

void CAnimationManager::DestroyAnimator(const std::wstring& name)
{
    const auto found = m_animators.find(name);
    if (found == m_animators.end())
        return;
    // Keeps the animator alive until Release has cleared its manager pointer.
    const CRefPtr<CAnimator> animator = found->second;
    m_animators.erase(found);
    Release(*animator);
}

// Also destroys the animator of the same name; animators created under other names for this
// animation stay.
void CAnimationManager::DestroyAnimation(const std::wstring& name)
{
    DestroyAnimator(name);
    m_animations.erase(name);
}

void CAnimationManager::DestroyAllAnimators()
{
    std::map<std::wstring, CRefPtr<CAnimator>> released;
    released.swap(m_animators);
    for (const auto& [name, animator] : released)
        animator->m_manager = nullptr;
    RemoveEnabled([](const CAnimator&) { return true; });
}

void CAnimationManager::DestroyAllAnimations()
{
    DestroyAllAnimators();
    m_animations.clear();
}

void CAnimationManager::NotifyAnimatorEnabled(CAnimator* animator, bool enabled)
{
    if (!animator)
        return;
    // Removing first keeps at most one live entry per animator. Enabling again moves it to the
    // end, where a running walk still reaches it.
    RemoveEnabled([animator](const CAnimator& entry) { return &entry == animator; });
    if (enabled)
        m_enabled.emplace_back(animator);
}

bool CAnimationManager::HasEnabledAnimator() const
{
    return std::any_of(m_enabled.begin(), m_enabled.end(), [](const CRefPtr<CAnimator>& entry) { return bool(entry); });
}

bool CAnimationManager::NeedRepaint() const
{
    // A paused animator counts too, as only having ended takes it out.
    return std::any_of(m_enabled.begin(), m_enabled.end(),
                       [](const CRefPtr<CAnimator>& entry) { return entry && !entry->HasEnded(); });
}

void CAnimationManager::ApplySceneAnimations()
{
    ++m_walks;
    // By position, reading the size at every step: entries appended by callbacks are reached,
    // entries taken out meanwhile are blank.
    for (std::size_t i = 0; i < m_enabled.size(); ++i) {
        // A counted copy, because a callback may blank this entry or make the vector reallocate.
        const CRefPtr<CAnimator> animator = m_enabled[i];
        if (!animator)
            continue;
        if (!animator->IsPaused()) {
            const bool loop = animator->GetLoop();
            const float weight = animator->GetWeight();
            const CAnimTime& time = animator->GetAnimationTime();
            if (CAnimation* animation = animator->GetAnimation())
                animation->Animate(time, weight, 1.0f, loop, animator->GetSceneNode());
        }
        // Checked after animating, so the ended state is applied before the finish callback runs.
        // A paused animator that has ended is finished too.
        if (animator->HasEnded()) {
            // Held for the call, since the callback may replace itself on the animator.
            if (CAnimator::CFinishCallback* finish = animator->GetFinishCallback())
                CRefPtr<CAnimator::CFinishCallback>(finish)->operator()();
            animator->SetEnabled(false);
        }
    }
    // Only the outermost walk compacts; a nested one would shift the entries under the outer
    // index.
    if (--m_walks == 0)
        std::erase_if(m_enabled, [](const CRefPtr<CAnimator>& entry) { return !entry; });
}

void CAnimationManager::PauseAll()
{
    for (const CRefPtr<CAnimator>& animator : m_enabled)
        if (animator)
            animator->Pause();
}

void CAnimationManager::ResumeAll()
{
    for (const CRefPtr<CAnimator>& animator : m_enabled)
        if (animator)
            animator->Resume();
}

// Returns whether at least one enabled animator had not ended, judged before it gets the new time.
bool CAnimationManager::SetTimePositionToAllAnimator(double time)
{
    // Stored even when the recorder's time is the one handed out below.
    m_currentTime = time + m_timeOffset;
    const bool byRecorder =
        m_videoRecorder && m_videoRecorder->GetIsRecording() && m_videoRecorder->GetIsRelatedByAnimation();
    bool playing = false;
    for (const CRefPtr<CAnimator>& animator : m_enabled) {
        if (!animator || animator->HasEnded())
            continue;
        animator->SetTimePosition(byRecorder ? m_videoRecorder->GetTime() : m_currentTime);
        playing = true;
    }
    return playing;
}

CVideoRecorder* CAnimationManager::GetOrCreateVideoRecorder()
{
    // The frame count restarts only with a new recorder; later calls leave it as it is. The
    // manager owns the recorder and returns a bare pointer.
    if (!m_videoRecorder) {
        m_videoRecorder = std::make_unique<CVideoRecorder>(this);
        m_frameCount = 0;
    }
    return m_videoRecorder.get();
}

} // namespace kbe
