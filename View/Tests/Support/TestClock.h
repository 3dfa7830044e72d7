#pragma once

// A clock for tests that play animations (no GoogleTest here): over a custom time source that
// the test steps by whole durations, with one clock timer on it.

#include <Brannick/GClock.h>
#include <Brannick/GTimeSource.h>

#include <Orvell/CRefPtr.h>

namespace kbe::test {

/// Starts at 0 s; each Step moves the source on and steps the clock, which updates the timer.
struct CTestClock
{
    CTestClock() : source(new CCustomTimeSource("custom"))
    {
        source->QueueSeconds(0.0);
        clock = new CClock(CRefPtr<CBaseTimeSource>(source));
        timer = new CClockTimer(clock, "timer");
    }
    void Step(double seconds)
    {
        now += seconds;
        source->QueueSeconds(now);
        clock->FrameStep();
    }
    CRefPtr<CCustomTimeSource> source;
    CRefPtr<CClock> clock;
    CRefPtr<CClockTimer> timer;
    double now = 0.0;
};

} // namespace kbe::test
