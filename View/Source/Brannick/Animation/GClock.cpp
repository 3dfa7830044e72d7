/*
 * Turns a time source into smoothed frame steps and hands them to timers. FrameStep measures how
 * far the source moved since the last reading, averages that with the recent history, advances the
 * clock by the average and notifies; each timer's Update then adds the scaled step to its own
 * value. Clock time is thus a sum of predicted durations and can differ from the source's reading.
 */
#include <Brannick/GClock.h>

#include <Orvell/CErrorException.h>

#include <numeric>

namespace kbe {

CClock::CClock(const CRefPtr<CBaseTimeSource>& source)
{
    if (!source)
        KBE_THROW(L"A clock needs a time source.");
    SetTimeSource(source);
    // The history needs an entry before the next line, which divides by its size.
    SetFiltering(1, 0.05);
    m_frameDuration = GetPredictedFrameDuration();
}

CClock::~CClock()
{
    m_frameHistory.clear();
    m_source.reset();
}

void CClock::SetTimeSource(const CRefPtr<CBaseTimeSource>& source)
{
    if (!source)
        return;
    m_source = source;
    m_frameNumber = 0;
    m_lastSourceTime = m_source->GetTime();
}

void CClock::FrameStep()
{
    AddToFrameHistory(GetExactLastFrameDuration());
    const double predicted = GetPredictedFrameDuration();
    ++m_frameNumber;
    m_frameDuration = predicted;
    m_time += predicted;
    // Timers read the clock's frame duration in Update, so it must be set before they are
    // notified.
    Notify(CE_FRAME_STEP, this);
}

void CClock::Reset()
{
    m_frameNumber = 0;
    m_time = 0.0;
    SetFiltering(1, 0.05);
    m_frameDuration = m_seedDuration;
    m_lastSourceTime = m_source->GetTime();
}

void CClock::SetFiltering(int length, double seed)
{
    m_seedDuration = seed;
    m_filterLength = length < 1 ? 1u : unsigned(length);
    m_frameHistory.clear();
    m_frameHistory.push_back(seed);
}

void CClock::AddToFrameHistory(double duration)
{
    m_frameHistory.push_back(duration);
    // With length 3 the seed is averaged with the first two measurements and drops out at the
    // third.
    if (m_frameHistory.size() > m_filterLength)
        m_frameHistory.pop_front();
}

double CClock::GetExactLastFrameDuration()
{
    const double now = m_source->GetTime();
    double duration = now - m_lastSourceTime;
    // An overlong gap is replaced by the last recorded duration. The source time below still moves
    // to now, so the gap is dropped and not carried into the next frame.
    if (duration > m_unusualFrameDuration)
        duration = m_frameHistory.back();
    m_lastSourceTime = now;
    return duration;
}

double CClock::GetPredictedFrameDuration() const
{
    return std::accumulate(m_frameHistory.begin(), m_frameHistory.end(), 0.0) / double(m_frameHistory.size());
}

CClockTimer::CClockTimer(const CRefPtr<CClock>& clock, std::string name) : m_clock(clock), m_name(std::move(name))
{
    if (!m_clock)
        KBE_THROW(L"A clock timer needs a clock.");
    m_clock->Attach(this);
}

CClockTimer::~CClockTimer()
{
    m_clock->Detach(this);
}

void CClockTimer::Update(unsigned int, void*)
{
    if (m_paused)
        return;
    m_frameDuration = m_clock->GetFrameDuration() * double(m_scale);
    m_value += m_frameDuration;
}

void CClockTimer::Reset()
{
    m_value = 0.0;
    m_frameDuration = 0.0;
    m_scale = 1.0f;
}

} // namespace kbe
