#include <Brannick/GTimeSource.h>

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <System/SteadyClock.h>

#include <algorithm>
#include <cmath>
#include <ctime>

namespace kbe {

namespace {

/// The calendar time now, broken down in local time or in UTC, as a six-field record.
CDateTime CalendarNow(bool local)
{
    const std::time_t now = std::time(nullptr);
    std::tm fields{};
    if (!(local ? localtime_r(&now, &fields) : gmtime_r(&now, &fields)))
        return CDateTime();
    return CDateTime(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min,
                     fields.tm_sec);
}

} // namespace

/// The simulation's real time. Both readings come from the System layer's steady clock, which
/// serves as the performance counter (nanoseconds) and as the tick count (milliseconds); time
/// is kept in 64 bits, so readings neither wrap nor lose milliseconds after hours.
class CSimulationTimeSource::CTimer
{
public:
    CTimer() { Reset(); }

    void Reset()
    {
        m_zeroClock = System::SteadyMilliseconds();
        m_startCounter = System::SteadyNanoseconds();
        m_startTick = System::SteadyMilliseconds();
        m_lastElapsed = 0;
    }

    /// Milliseconds since the reset.
    std::int64_t ClockMilliseconds() const { return System::SteadyMilliseconds() - m_zeroClock; }

    /// Milliseconds since the reset from the counter, pulled back toward the tick count when
    /// the two drift more than 100 ms apart; the correction is capped at the counts since
    /// the previous reading, so a reading never falls below the one before. The counter is
    /// read before the tick count.
    std::int64_t HighResolutionMilliseconds()
    {
        std::int64_t elapsed = System::SteadyNanoseconds() - m_startCounter;
        std::int64_t ms = elapsed / c_countsPerMillisecond;
        const std::int64_t drift = ms - (System::SteadyMilliseconds() - m_startTick);
        if (drift < -100 || drift > 100) {
            const std::int64_t adjust = std::min(drift * c_countsPerMillisecond, elapsed - m_lastElapsed);
            m_startCounter += adjust;
            elapsed -= adjust;
            ms = elapsed / c_countsPerMillisecond;
        }
        m_lastElapsed = elapsed;
        return ms;
    }

private:
    static constexpr std::int64_t c_countsPerMillisecond = 1'000'000;

    std::int64_t m_zeroClock = 0;
    std::int64_t m_startTick = 0;
    std::int64_t m_lastElapsed = 0;
    std::int64_t m_startCounter = 0;
};

CBaseTimeSource::CBaseTimeSource(std::string name) : m_name(std::move(name))
{ }

CBaseTimeSource::~CBaseTimeSource() = default;

CSystemTimeSource::CSystemTimeSource(std::string name, bool local)
    : CBaseTimeSource(std::move(name)), m_local(local), m_baseTime(CalendarNow(local))
{ }

CSystemTimeSource::~CSystemTimeSource() = default;

const CDateTime& CSystemTimeSource::GetDateTime()
{
    m_dateTime = CalendarNow(m_local);
    return m_dateTime;
}

double CSystemTimeSource::GetTime()
{
    return double(std::time(nullptr));
}

CCustomTimeSource::CCustomTimeSource(std::string name) : CBaseTimeSource(std::move(name))
{ }

double CCustomTimeSource::GetTime()
{
    if (!m_queue.empty()) {
        m_currentTime = m_queue.front();
        m_queue.pop_front();
    }
    return m_currentTime;
}

void CCustomTimeSource::QueueOneStep(double step)
{
    m_queue.push_back(m_queue.empty() ? step : m_queue.back() + step);
}

void CCustomTimeSource::Reset()
{
    m_queue.clear();
    m_currentTime = 0.0;
}

CSimulationTimeSource::CSimulationTimeSource(std::string name, const CDateTime& start, const CDateTime& end)
    : CBaseTimeSource(std::move(name)), m_timer(std::make_unique<CTimer>()), m_endDateTime(end)
{
    SetStartDateTime(start);
}

CSimulationTimeSource::~CSimulationTimeSource() = default;

void CSimulationTimeSource::Start()
{
    m_stopped = false;
    m_lastRealTime = msec2sec(double(m_timer->ClockMilliseconds()));
}

double CSimulationTimeSource::GetTime()
{
    if (m_stopped)
        return m_simulatedSeconds;
    const double now = msec2sec(double(m_timer->ClockMilliseconds()));
    m_simulatedSeconds += (now - m_lastRealTime) * m_speed;
    m_lastRealTime = now;
    return m_simulatedSeconds;
}

const CDateTime& CSimulationTimeSource::GetDateTime()
{
    const double whole = std::floor(m_simulatedSeconds);
    const std::time_t t = std::time_t(m_startSeconds + std::int64_t(whole));
    std::tm fields{};
    if (localtime_r(&t, &fields)) {
        m_currentDateTime.year = fields.tm_year + 1900;
        m_currentDateTime.month = fields.tm_mon + 1;
        m_currentDateTime.day = fields.tm_mday;
        m_currentDateTime.hour = fields.tm_hour;
        m_currentDateTime.minute = fields.tm_min;
        m_currentDateTime.second = fields.tm_sec;
        m_currentDateTime.millisecond = int((m_simulatedSeconds - whole) * 1000.0);
    }
    return m_currentDateTime;
}

void CSimulationTimeSource::SpeedUp()
{
    if (m_speed < m_maxSpeed)
        m_speed *= 2.0;
}

void CSimulationTimeSource::SpeedDown()
{
    if (m_speed > m_minSpeed)
        m_speed /= 2.0;
}

void CSimulationTimeSource::SetStartDateTime(const CDateTime& start)
{
    m_startDateTime = start;
    std::tm fields{};
    fields.tm_year = start.year - 1900;
    fields.tm_mon = start.month - 1;
    fields.tm_mday = start.day;
    fields.tm_hour = start.hour;
    fields.tm_min = start.minute;
    fields.tm_sec = start.second;
    fields.tm_isdst = -1;
    m_startSeconds = std::int64_t(std::mktime(&fields));
}

void CSimulationTimeSource::SetCurrentDate(const CDateTime&)
{ }

std::uint32_t CSimulationTimeSource::GetMilliseconds(int mode)
{
    return std::uint32_t(mode == 0 ? m_timer->ClockMilliseconds() : m_timer->HighResolutionMilliseconds());
}

CVideoRecorderTimeSource::CVideoRecorderTimeSource(std::string name) : CBaseTimeSource(std::move(name))
{ }

void CVideoRecorderTimeSource::SetVideoFrameRate(std::uint32_t rate)
{
    if (rate == 0) {
        CSingleton<CLogManager>::GetInstance().Log(L"Video frame rate 0 refused: the rate stays as it was.",
                                                   LL_INVALID_ARGUMENT);
        return;
    }
    m_frameSeconds = 1.0 / double(rate);
}

} // namespace kbe
