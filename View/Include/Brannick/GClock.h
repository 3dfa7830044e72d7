#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GTimeSource.h>

#include <Orvell/CRefPtr.h>
#include <Orvell/CReferenced.h>
#include <Orvell/GSubject.h>

#include <deque>
#include <string>

namespace kbe {

/// Turns one time source's readings into a filtered frame duration, a running time and a
/// frame number, once per frame when the host calls FrameStep, and then notifies its
/// observers (its clock timers among them) with CE_FRAME_STEP and itself as data. Time is
/// kept in double seconds. Reference counted (the host and the clock's timers hold it);
/// frame thread only.
class BRANNICK_API CClock : public GSubject, public CReferenced
{
public:
    /// The event code of FrameStep's notification.
    enum EnClockEvent : unsigned int
    {
        CE_FRAME_STEP = 3549
    };

    /// Reads the source once now; throws CErrorException for a null source.
    explicit CClock(const CRefPtr<CBaseTimeSource>& source);

    /// Starts measuring from the new source's reading now and counts frames from 0; time
    /// and history stay. A null source changes nothing.
    void SetTimeSource(const CRefPtr<CBaseTimeSource>& source);
    CRefPtr<CBaseTimeSource> GetTimeSource() const { return m_source; }

    /// Measures the frame's duration (one above the unusual duration counts as the newest
    /// one in the history instead), averages it over the filter length, adds the mean to the
    /// time and notifies.
    void FrameStep();
    /// Filter length 1 over the seed 0.05 again, time and frame number 0, measuring from now.
    void Reset();
    /// Averages over the last `length` durations (at least 1), the history starting again
    /// from the seed alone; the frame duration changes at the next step.
    void SetFiltering(int length, double seed);

    double GetTime() const { return m_time; }
    double GetFrameDuration() const { return m_frameDuration; }
    int GetFrameNumber() const { return m_frameNumber; }
    /// One over the frame duration.
    float GetFrameRate() const { return float(1.0 / m_frameDuration); }
    double GetUnusualFrameDuration() const { return m_unusualFrameDuration; }
    void SetUnusualFrameDuration(double duration) { m_unusualFrameDuration = duration; }

protected:
    ~CClock() override;

private:
    void AddToFrameHistory(double duration);
    /// The source's time since the previous step, the unusual replaced.
    double GetExactLastFrameDuration();
    /// The mean of the history.
    double GetPredictedFrameDuration() const;

    CRefPtr<CBaseTimeSource> m_source;
    double m_time = 0.0;
    double m_frameDuration = 0.05;
    int m_frameNumber = 0;
    double m_lastSourceTime = 0.0;
    unsigned int m_filterLength = 1;
    double m_seedDuration = 0.05;
    double m_unusualFrameDuration = 1.0e7;
    std::deque<double> m_frameHistory;
};

/// A named observer of one clock that adds the clock's frame duration times its scale to
/// its value at every step, unless paused: what animators take their time from. Attached to
/// its clock for its whole life and holding it. Reference counted (the registry and
/// animators hold it); frame thread only.
class BRANNICK_API CClockTimer : public IObserver, public CReferenced
{
public:
    /// Attaches to the clock; throws CErrorException for a null clock.
    CClockTimer(const CRefPtr<CClock>& clock, std::string name);

    /// Adds the clock's scaled frame duration unless paused; the arguments are not read.
    void Update(unsigned int code, void* data) override;
    /// Value and frame duration 0, scale 1; the paused flag stays.
    void Reset();

    void Pause(bool pause) { m_paused = pause; }
    bool IsPaused() const { return m_paused; }
    void SetScale(float scale) { m_scale = scale; }
    float GetScale() const { return m_scale; }
    /// The scaled seconds accumulated.
    double GetValue() const { return m_value; }
    /// The scaled duration added at the last step.
    double GetFrameDuration() const { return m_frameDuration; }
    const std::string& GetName() const { return m_name; }
    /// The registry keeps the key the name had when the timer was added.
    void SetName(std::string name) { m_name = std::move(name); }

protected:
    ~CClockTimer() override;

private:
    CRefPtr<CClock> m_clock;
    std::string m_name;
    double m_value = 0.0;
    double m_frameDuration = 0.0;
    bool m_paused = false;
    float m_scale = 1.0f;
};

} // namespace kbe
