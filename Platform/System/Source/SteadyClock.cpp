#include <System/SteadyClock.h>

#include <atomic>
#include <ctime>

namespace kbe::System {

namespace {

std::int64_t MonotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::atomic<SteadyClockFunction> g_clock{&MonotonicNanoseconds};

} // namespace

std::int64_t SteadyNanoseconds()
{
    return g_clock.load()();
}

std::int64_t SteadyMilliseconds()
{
    return SteadyNanoseconds() / 1'000'000;
}

void SetSteadyClock(SteadyClockFunction clock)
{
    g_clock.store(clock ? clock : &MonotonicNanoseconds);
}

} // namespace kbe::System
