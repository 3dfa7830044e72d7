/*
 * Joins a clock timer to an animation and a scene node, and turns the timer's value into the time
 * record the animation is played by. GetAnimationTime samples the timer and stores the record;
 * HasEnded judges that stored record, so it reflects the last sample and not the timer's present
 * value. Pausing acts on the timer itself, so whatever else reads that timer stops with it.
 */
#include <Brannick/GAnimator.h>

#include <Brannick/GAnimation.h>
#include <Brannick/GAnimationManager.h>
#include <Brannick/GSceneNode.h>

#include <Orvell/CErrorException.h>

namespace kbe {

CAnimator::CAnimator(const std::wstring& name, CAnimationManager* manager, float length,
                     const CRefPtr<CClockTimer>& timer, float weight, bool enabled)
    : m_name(name), m_manager(manager), m_length(length), m_weight(weight), m_enabled(enabled), m_timer(timer)
{
    if (!m_timer && m_manager)
        m_timer = m_manager->GetDefaultClockTimer();
    // GetAnimationTime, Pause and Resume dereference the timer untested, so construction fails
    // when neither the argument nor the manager supplies one.
    if (!m_timer)
        KBE_THROW(L"An animator needs a clock timer.");
}

CAnimator::~CAnimator() = default;

const CAnimTime& CAnimator::GetAnimationTime()
{
    double position = m_timer->GetValue();
    // Without looping the position stops at the length: length 2 and timer 2.5 give 2, which
    // HasEnded accepts. A looping animator passes on 2.5 unwrapped.
    if (position > double(m_length) && !m_loop)
        position = double(m_length);
    ++m_time.frameNumber;
    m_time.frameDuration = m_timer->GetFrameDuration();
    m_time.timePosition = position;
    return m_time;
}

bool CAnimator::HasEnded() const
{
    return m_time.timePosition >= double(m_length) && !m_loop;
}

void CAnimator::SetEnabled(bool enabled)
{
    // The stored record is cleared, frame number included, but the timer is left alone, so the
    // next sample continues from its value.
    if (!enabled)
        m_time = CAnimTime();
    m_enabled = enabled;
    if (m_manager)
        m_manager->NotifyAnimatorEnabled(this, enabled);
}

void CAnimator::Pause()
{
    if (!m_timer->IsPaused())
        m_timer->Pause(true);
}

void CAnimator::Resume()
{
    if (m_timer->IsPaused())
        m_timer->Pause(false);
}

void CAnimator::SetAnimation(CAnimation* animation)
{
    m_animation = animation;
}

void CAnimator::SetSceneNode(CSceneNode* node)
{
    m_node = node;
}

void CAnimator::CopyStateFrom(const CAnimator& other)
{
    // Only settings are copied. The enabled flag is written directly, so the manager is not
    // notified as it is by SetEnabled.
    m_length = other.m_length;
    m_weight = other.m_weight;
    m_enabled = other.m_enabled;
    m_loop = other.m_loop;
}

bool CAnimator::operator==(const CAnimator& other) const
{
    return m_name == other.m_name && m_enabled == other.m_enabled && m_weight == other.m_weight &&
        m_length == other.m_length && m_loop == other.m_loop;
}

void CAnimator::AddTime(double)
{ }

void CAnimator::SetTimePosition(double)
{ }

} // namespace kbe
