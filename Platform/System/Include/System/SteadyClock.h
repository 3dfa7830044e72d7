#pragma once

#include <System/SystemExport.h>

#include <cstdint>

// The machine's steady clock (CLOCK_MONOTONIC): it never goes back and is not moved by
// changes of the calendar time, so durations read from it stay true. It stands in for the
// performance counter and the millisecond tick count of Windows alike.
namespace kbe::System {

/// A clock answers nanoseconds from any fixed origin, never decreasing.
using SteadyClockFunction = std::int64_t (*)();

/// The current reading in nanoseconds.
SYSTEM_API std::int64_t SteadyNanoseconds();
/// The current reading in whole milliseconds.
SYSTEM_API std::int64_t SteadyMilliseconds();

/// Replaces the process-wide clock, so that tests decide what time it is; null restores the
/// steady system clock. Set it while no other thread reads the clock.
SYSTEM_API void SetSteadyClock(SteadyClockFunction clock);

} // namespace kbe::System
