#pragma once

#include <Orvell/OrvellExport.h>

#include <cstdint>

namespace kbe {

/// Measures elapsed time in microseconds. Every stopwatch of the process reads one clock,
/// which tests may replace to make time-budget logic deterministic.
class ORVELL_API CStopwatch
{
public:
    /// A clock answers the current time in microseconds from any fixed origin.
    using ClockFunction = std::int64_t (*)();

    CStopwatch();

    /// Starts (or restarts) measuring from now.
    void Start();
    /// Freezes the elapsed time until the next Start.
    void Stop();
    /// Time since Start, or between Start and Stop once stopped.
    std::int64_t GetElapsedMicroseconds() const;
    std::int64_t GetElapsedMilliseconds() const { return GetElapsedMicroseconds() / 1000; }
    bool IsRunning() const noexcept { return m_running; }

    /// Replaces the process-wide clock; null restores the steady system clock.
    static void SetClock(ClockFunction clock);
    static std::int64_t Now();

private:
    std::int64_t m_start = 0;
    std::int64_t m_stop = 0;
    bool m_running = false;
};

} // namespace kbe
