#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GDateTime.h>

#include <Orvell/CReferenced.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace kbe {

/// A named reading of time for clocks: a time in seconds, the current date-time and a base
/// date-time. Sources are made and driven by the host and registered by name in the
/// CTimeSourceManager; reference counted (the registry, clocks and the host hold them).
/// Frame thread only.
class BRANNICK_API CBaseTimeSource : public CReferenced
{
public:
    explicit CBaseTimeSource(std::string name);

    const std::string& GetName() const { return m_name; }
    /// The registry keeps the key the name had when the source was added.
    void SetName(std::string name) { m_name = std::move(name); }

    /// The current date-time, in a record the source holds.
    virtual const CDateTime& GetDateTime() = 0;
    virtual const CDateTime& GetBaseTime() const = 0;
    /// Seconds on the source's own axis.
    virtual double GetTime() = 0;

protected:
    ~CBaseTimeSource() override;

private:
    std::string m_name;
};

/// The wall clock in whole seconds since 1970-01-01 00:00:00 UTC, with calendar records
/// (second resolution) broken down in local time or in UTC: the base record when the source
/// was made, the date-time record at each GetDateTime.
class BRANNICK_API CSystemTimeSource : public CBaseTimeSource
{
public:
    const CDateTime& GetDateTime() override;
    const CDateTime& GetBaseTime() const override { return m_baseTime; }
    double GetTime() override;

protected:
    CSystemTimeSource(std::string name, bool local);
    ~CSystemTimeSource() override;

private:
    bool m_local;
    CDateTime m_baseTime;
    CDateTime m_dateTime;
};

/// The wall clock with calendar records in local time.
class BRANNICK_API CLocalSystemTimeSource : public CSystemTimeSource
{
public:
    explicit CLocalSystemTimeSource(std::string name) : CSystemTimeSource(std::move(name), true) { }
};

/// The wall clock with calendar records in UTC; its time is the local source's.
class BRANNICK_API CUTCTimeSource : public CSystemTimeSource
{
public:
    explicit CUTCTimeSource(std::string name) : CSystemTimeSource(std::move(name), false) { }
};

/// Answers the times the host queues, one per read, oldest first; once the queue is empty
/// every read answers the last time taken. Its records stay at 1900-01-01.
class BRANNICK_API CCustomTimeSource : public CBaseTimeSource
{
public:
    explicit CCustomTimeSource(std::string name);

    const CDateTime& GetDateTime() override { return m_dateTime; }
    const CDateTime& GetBaseTime() const override { return m_baseTime; }
    /// Takes the oldest queued time as the current time, when there is one.
    double GetTime() override;

    void QueueSeconds(double time) { m_queue.push_back(time); }
    /// Queues the newest queued time plus the step; on an empty queue the step itself, a time
    /// counted from zero and not from the current time.
    void QueueOneStep(double step);
    /// Empties the queue; the current time becomes 0.
    void Reset();

private:
    std::deque<double> m_queue;
    double m_currentTime = 0.0;
    CDateTime m_baseTime;
    CDateTime m_dateTime;
};

/// Simulated seconds that advance with the real time elapsed between reads times a speed,
/// mapped onto the local calendar from a start date-time. The real time is the System
/// layer's steady clock. Starts stopped; the time between Stop and the next Start does not
/// count.
class BRANNICK_API CSimulationTimeSource : public CBaseTimeSource
{
public:
    CSimulationTimeSource(std::string name, const CDateTime& start, const CDateTime& end);

    /// The local breakdown of the start plus the whole simulated seconds, with the fraction
    /// as milliseconds; a failed breakdown keeps the previous fields. The record's seconds
    /// and valid fields are left as they are.
    const CDateTime& GetDateTime() override;
    const CDateTime& GetBaseTime() const override { return m_startDateTime; }
    /// While running, first adds the real time since the previous read (or Start) times the
    /// speed; stopped, answers the simulated seconds unchanged.
    double GetTime() override;
    /// The speed.
    virtual double GetScale() const { return m_speed; }

    void Start();
    void Stop() { m_stopped = true; }
    bool IsStop() const { return m_stopped; }

    /// Doubles the speed while it is below 1024.
    void SpeedUp();
    /// Halves the speed while it is above 0.0005: from 1 the lowest is 2 to the −11th.
    void SpeedDown();

    const CDateTime& GetStartDateTime() const { return m_startDateTime; }
    const CDateTime& GetEndDateTime() const { return m_endDateTime; }
    /// The start as a local calendar time (daylight saving as the system determines it).
    void SetStartDateTime(const CDateTime& start);
    /// Kept for the host; the simulation neither stops nor clamps at it.
    void SetEndDateTime(const CDateTime& end) { m_endDateTime = end; }
    /// Has no effect: the simulated date follows the start and the simulated seconds.
    void SetCurrentDate(const CDateTime& date);

protected:
    ~CSimulationTimeSource() override;

    /// Milliseconds since the source was made: the steady clock's (mode 0), or the
    /// high-resolution counter's held within 100 ms of the tick count (any other mode).
    std::uint32_t GetMilliseconds(int mode);
    static double msec2sec(double milliseconds) { return milliseconds * 0.001; }

private:
    class CTimer;

    std::unique_ptr<CTimer> m_timer;
    double m_speed = 1.0;
    double m_maxSpeed = 1024.0;
    double m_minSpeed = 0.0005;
    double m_lastRealTime = 0.0;
    double m_simulatedSeconds = 0.0;
    CDateTime m_startDateTime;
    CDateTime m_endDateTime;
    CDateTime m_currentDateTime;
    std::int64_t m_startSeconds = 0;
    bool m_stopped = true;
};

/// Seconds of recorded video: the frames counted by the host times the seconds per frame
/// (1/24 until a rate is set). Its records stay at 1900-01-01.
class BRANNICK_API CVideoRecorderTimeSource : public CBaseTimeSource
{
public:
    explicit CVideoRecorderTimeSource(std::string name);

    const CDateTime& GetDateTime() override { return m_dateTime; }
    const CDateTime& GetBaseTime() const override { return m_baseTime; }
    double GetTime() override { return double(m_frameCount) * m_frameSeconds; }

    /// Frames per second; a rate of 0 is refused with a log line (LL_INVALID_ARGUMENT), keeping
    /// the previous rate.
    virtual void SetVideoFrameRate(std::uint32_t rate);
    /// Back to frame 0.
    virtual void Reset() { m_frameCount = 0; }
    virtual void IncreaseFrame() { ++m_frameCount; }

    std::uint32_t GetFrameCount() const { return m_frameCount; }
    void SetCurrentFrame(std::uint32_t frame) { m_frameCount = frame; }
    double GetFrameSecond() const { return m_frameSeconds; }
    void SetFrameSecond(double seconds) { m_frameSeconds = seconds; }

private:
    std::uint32_t m_frameCount = 0;
    double m_frameSeconds = 1.0 / 24.0;
    CDateTime m_baseTime;
    CDateTime m_dateTime;
};

} // namespace kbe
