/*
 * Measures the span between two readings of a process-wide clock, which is an atomic function
 * pointer. Start and Stop store their readings; while the stopwatch runs, the elapsed time comes
 * from a fresh one.
 */
#include <Orvell/CStopwatch.h>

#include <atomic>
#include <chrono>

namespace kbe {

namespace {
std::int64_t SteadyNow()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

std::atomic<CStopwatch::ClockFunction> g_clock{&SteadyNow};
} // namespace

CStopwatch::CStopwatch() = default;

void CStopwatch::Start()
{
    m_start = Now();
    m_running = true;
}

void CStopwatch::Stop()
{
    // A second Stop changes nothing, so the first end time is kept.
    if (m_running) {
        m_stop = Now();
        m_running = false;
    }
}

std::int64_t CStopwatch::GetElapsedMicroseconds() const
{
    // A stopwatch that was never started answers 0 - 0 = 0.
    return (m_running ? Now() : m_stop) - m_start;
}

void CStopwatch::SetClock(ClockFunction clock)
{
    g_clock.store(clock ? clock : &SteadyNow);
}

std::int64_t CStopwatch::Now()
{
    return g_clock.load()();
}

} // namespace kbe
