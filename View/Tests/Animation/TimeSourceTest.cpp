// Time sources and calendar records: what each kind answers, the simulation's real time
// through the steady-clock seam, and the simulated calendar in fixed time zones.

#include "Support/LogCapture.h"

#include <Brannick/GDateTime.h>
#include <Brannick/GTimeSource.h>

#include <Orvell/CRefPtr.h>

#include <System/SteadyClock.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace kbe {
namespace {

using test::CLogCapture;

// The steady clock as the test sets it.
class FakeSteadyClock
{
public:
    // The hook is a lambda without captures and cannot reach an object, so the reading is static
    // and just one such clock can be in use at a time. Each new one starts again at zero.
    FakeSteadyClock()
    {
        s_nanoseconds = 0;
        System::SetSteadyClock([] { return s_nanoseconds; });
    }
    ~FakeSteadyClock() { System::SetSteadyClock(nullptr); }
    // A copy would remove the hook in its destructor while the first clock was still in use.
    FakeSteadyClock(const FakeSteadyClock&) = delete;
    FakeSteadyClock& operator=(const FakeSteadyClock&) = delete;

    void AdvanceMilliseconds(std::int64_t ms) { s_nanoseconds += ms * 1'000'000; }

    static inline std::int64_t s_nanoseconds = 0;
};

// Only the constructor with a time of day sets valid and works out the seconds; the default and
// the date-only one leave both unset. The seconds count from the start of 1970, with the fields
// read as UTC: one day later is 86400.
TEST(DateTime, RecordsFromTheConstructors)
{
    const CDateTime none;
    EXPECT_EQ(none.year, 1900);
    EXPECT_EQ(none.month, 1);
    EXPECT_EQ(none.day, 1);
    EXPECT_FALSE(none.valid);

    const CDateTime day(2021, 7, 4);
    EXPECT_EQ(day.day, 4);
    EXPECT_EQ(day.hour, 0);
    EXPECT_EQ(day.seconds, 0);
    EXPECT_FALSE(day.valid);

    const struct
    {
        int year, month, day;
        std::int64_t seconds;
    } cases[] = {{1970, 1, 1, 0}, {1970, 1, 2, 86400}, {2020, 6, 1, 1590969600}};
    for (const auto& c : cases) {
        const CDateTime record(c.year, c.month, c.day, 0, 0, 0);
        EXPECT_TRUE(record.valid) << c.year << "-" << c.month << "-" << c.day;
        EXPECT_EQ(record.seconds, c.seconds);
    }

    CLogCapture log;
    // A year before 1900 is refused with a log entry. The fields stay as given, so callers must
    // look at valid rather than at the year.
    const CDateTime early(1899, 12, 31, 0, 0, 0);
    EXPECT_TRUE(log.Contains(L"CDateTime Is NOT Valid!", LL_INVALID_ARGUMENT));
    EXPECT_EQ(early.year, 1899);
    EXPECT_EQ(early.seconds, 0);
    EXPECT_FALSE(early.valid);
}

TEST(CustomTimeSource, AnswersTheQueuedTimesInOrder)
{
    struct Step
    {
        enum
        {
            QUEUE,
            ONE_STEP,
            RESET
        } kind;
        double value;
    };
    // In the third case the step counts from the queued 2 and not from the current 10, so the
    // reads are 2, then 2 + 0.5 = 2.5, then 2.5 again because the queue is empty.
    const struct
    {
        const char* name;
        double current; // answered before the steps, from a queued time read first
        std::vector<Step> steps;
        std::vector<double> reads;
    } cases[] = {
        {"the last time stays", 0, {{Step::QUEUE, 5}, {Step::QUEUE, 3}}, {5, 3, 3}},
        {"a step on an empty queue counts from zero", 10, {{Step::ONE_STEP, 0.5}}, {0.5, 0.5}},
        {"a step counts from the newest queued time", 10, {{Step::QUEUE, 2}, {Step::ONE_STEP, 0.5}}, {2, 2.5, 2.5}},
        {"a reset answers zero", 10, {{Step::RESET, 0}}, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CRefPtr<CCustomTimeSource> source = new CCustomTimeSource("custom");
        EXPECT_EQ(source->GetTime(), 0.0);
        // Queueing and reading once empties the queue but leaves a current time. This is what
        // shows that a step on an empty queue gives 0.5 and not 10.5.
        source->QueueSeconds(c.current);
        EXPECT_EQ(source->GetTime(), c.current);
        for (const Step& step : c.steps) {
            if (step.kind == Step::QUEUE)
                source->QueueSeconds(step.value);
            else if (step.kind == Step::ONE_STEP)
                source->QueueOneStep(step.value);
            else
                source->Reset();
        }
        // Each read takes one time off the queue, so the number and order of the GetTime calls are
        // part of the test.
        std::vector<double> reads;
        for (std::size_t i = 0; i < c.reads.size(); ++i)
            reads.push_back(source->GetTime());
        EXPECT_EQ(reads, c.reads);
        EXPECT_EQ(source->GetDateTime().year, 1900);
        EXPECT_EQ(source->GetBaseTime().year, 1900);
    }
}

// Each call doubles or halves the scale. Ten doublings give 1024, eleven halvings give 1/2048 =
// 0.00048828125, and one call more at either end changes nothing.
TEST(SimulationTimeSource, SpeedsArePowersOfTwoWithinTheBounds)
{
    const CRefPtr<CSimulationTimeSource> source = new CSimulationTimeSource("s", CDateTime(), CDateTime());
    for (int i = 0; i < 10; ++i)
        source->SpeedUp();
    EXPECT_EQ(source->GetScale(), 1024.0);
    source->SpeedUp();
    EXPECT_EQ(source->GetScale(), 1024.0);

    const CRefPtr<CSimulationTimeSource> slow = new CSimulationTimeSource("s", CDateTime(), CDateTime());
    for (int i = 0; i < 11; ++i)
        slow->SpeedDown();
    EXPECT_EQ(slow->GetScale(), 0.00048828125);
    slow->SpeedDown();
    EXPECT_EQ(slow->GetScale(), 0.00048828125);
}

TEST(SimulationTimeSource, AdvancesOnlyWhenReadByTheRealTimeTimesTheSpeed)
{
    FakeSteadyClock clock;
    // The clock is moved off zero before the source exists, so a source that took the raw reading
    // for its own time would show 5 seconds too many.
    clock.AdvanceMilliseconds(5000);
    const CRefPtr<CSimulationTimeSource> source = new CSimulationTimeSource("s", CDateTime(), CDateTime());
    clock.AdvanceMilliseconds(7000);
    EXPECT_TRUE(source->IsStop());
    EXPECT_EQ(source->GetTime(), 0.0) << "a new source is stopped";

    source->Start();
    clock.AdvanceMilliseconds(1500);
    EXPECT_NEAR(source->GetTime(), 1.5, 1e-9);
    // Two doublings make the speed 4, so the 250 ms add one second to 1.5.
    source->SpeedUp();
    source->SpeedUp();
    clock.AdvanceMilliseconds(250);
    // The speed in force at the read applies to the whole time since the previous read.
    EXPECT_NEAR(source->GetTime(), 2.5, 1e-9);

    source->Stop();
    clock.AdvanceMilliseconds(60000);
    EXPECT_NEAR(source->GetTime(), 2.5, 1e-9);
    // Starting again must take a fresh reference reading. The 100 ms at speed 4 then add 0.4 to
    // 2.5.
    source->Start();
    clock.AdvanceMilliseconds(100);
    EXPECT_NEAR(source->GetTime(), 2.9, 1e-9) << "the stopped minute does not count";
}

TEST(SimulationTimeSource, ResolvesMillisecondsAfterTenHours)
{
    FakeSteadyClock clock;
    const CRefPtr<CSimulationTimeSource> source = new CSimulationTimeSource("s", CDateTime(), CDateTime());
    source->Start();
    // 2,250,000 frames of 16 ms. Reading at each frame makes the source add up that many small
    // steps, which would show a rounding error that grows.
    const int steps = 10 * 3600 * 1000 / 16;
    for (int i = 0; i < steps; ++i) {
        clock.AdvanceMilliseconds(16);
        source->GetTime();
    }
    const double tenHours = source->GetTime();
    EXPECT_DOUBLE_EQ(tenHours, 36000.0);
    clock.AdvanceMilliseconds(1);
    // At 36000 neighbouring floats are about 0.004 apart, so a single-precision sum would lose
    // this millisecond.
    EXPECT_NEAR(source->GetTime() - tenHours, 0.001, 1e-9);
    clock.AdvanceMilliseconds(16);
    EXPECT_NEAR(source->GetTime() - tenHours, 0.017, 1e-9);
}

// Reaches the protected millisecond readings.
class ReadableSimulationSource : public CSimulationTimeSource
{
public:
    ReadableSimulationSource() : CSimulationTimeSource("s", CDateTime(), CDateTime()) { }
    using CSimulationTimeSource::GetMilliseconds;
};

// A clock that answers a script of readings, then repeats the last one.
class ScriptedSteadyClock
{
public:
    // The script and position are static for the same reason as in FakeSteadyClock. It needs at
    // least one reading, since size() - 1 of an empty script would wrap around.
    explicit ScriptedSteadyClock(std::vector<std::int64_t> milliseconds)
    {
        s_script = std::move(milliseconds);
        s_next = 0;
        System::SetSteadyClock([] {
            const std::int64_t ms = s_script[std::min(s_next++, s_script.size() - 1)];
            return ms * 1'000'000;
        });
    }
    ~ScriptedSteadyClock() { System::SetSteadyClock(nullptr); }
    ScriptedSteadyClock(const ScriptedSteadyClock&) = delete;
    ScriptedSteadyClock& operator=(const ScriptedSteadyClock&) = delete;

    static inline std::vector<std::int64_t> s_script;
    static inline std::size_t s_next = 0;
};

TEST(SimulationTimeSource, HighResolutionReadingStaysNearTheTickCount)
{
    // Reset reads the clock, the counter and the tick count; every high-resolution reading
    // reads the counter, then the tick count.
    ScriptedSteadyClock clock({1000, 1000, 1000,
                               // counter and tick 50 ms on: no drift
                               1050, 1050,
                               // counter 500 ms on, tick only 10: pulled back, but by no more
                               // than the 450 ms since the previous reading
                               1500, 1010,
                               // counter 1150 ms on after the correction, tick 1100: within 100 ms
                               2600, 2100});
    // The constructor resets the source and so uses up the first three readings. The script
    // depends on this exact number of clock reads: one read more or less shifts all later values.
    const CRefPtr<ReadableSimulationSource> source = new ReadableSimulationSource;
    EXPECT_EQ(source->GetMilliseconds(1), 50u);
    // The counter says 500 and the tick count 10, a drift of 490. Taking that off would give 10,
    // below the 50 already answered, so the correction stops at 450.
    EXPECT_EQ(source->GetMilliseconds(1), 50u) << "never below the previous reading";
    // The correction of 450 stays in force: 1600 - 450 = 1150, which is 50 from the tick count's
    // 1100 and needs no further change.
    EXPECT_EQ(source->GetMilliseconds(1), 1150u);
}

TEST(SimulationTimeSource, MillisecondClockReading)
{
    FakeSteadyClock clock;
    clock.AdvanceMilliseconds(123456);
    const CRefPtr<ReadableSimulationSource> source = new ReadableSimulationSource;
    clock.AdvanceMilliseconds(2500);
    // The reading counts from the creation of the source, not from the clock's own 123456 ms.
    EXPECT_EQ(source->GetMilliseconds(0), 2500u);
}

// Runs the check in a child process with TZ set, so that the zone never leaks into other
// tests; the child writes the simulated date-time and exits with 0.
std::string SimulatedDateTime(const char* zone, const CDateTime& start, std::int64_t milliseconds)
{
    // tzset makes the C library take up the new zone. Both calls act on the whole process, so this
    // function belongs in a child process.
    setenv("TZ", zone, 1);
    tzset();
    FakeSteadyClock clock;
    const CRefPtr<CSimulationTimeSource> source = new CSimulationTimeSource("s", start, CDateTime());
    source->Start();
    clock.AdvanceMilliseconds(milliseconds);
    // The source advances only when its time is read, so without this call the calendar would
    // still show the start.
    source->GetTime();
    const CDateTime& d = source->GetDateTime();
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", d.year, d.month, d.day, d.hour, d.minute,
                  d.second, d.millisecond);
    return text;
}

TEST(SimulationTimeSourceDeathTest, CalendarFollowsTheLocalZone)
{
    // The threadsafe style runs the test binary afresh for the child instead of going on from a
    // bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The first two add 90.25 s to noon. From 01:59:00 the same span reaches 02:00:30, an hour
    // that is skipped in March, hence 03:00:30. In October 3690.25 s lead to 03:00:30 summer time,
    // which is 02:00:30 after the clocks go back.
    const struct
    {
        const char* name;
        const char* zone;
        CDateTime start;
        std::int64_t milliseconds;
        const char* expected;
    } cases[] = {
        {"a zone without daylight saving", "JST-9", CDateTime(2020, 6, 1, 12, 0, 0), 90250, "2020-06-01 12:01:30.250"},
        {"a zone in summer time", "CET-1CEST,M3.5.0,M10.5.0/3", CDateTime(2020, 6, 1, 12, 0, 0), 90250,
         "2020-06-01 12:01:30.250"},
        {"across the change to summer time", "CET-1CEST,M3.5.0,M10.5.0/3", CDateTime(2020, 3, 29, 1, 59, 0), 90250,
         "2020-03-29 03:00:30.250"},
        {"across the change back", "CET-1CEST,M3.5.0,M10.5.0/3", CDateTime(2020, 10, 25, 1, 59, 0), 3690250,
         "2020-10-25 02:00:30.250"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The result travels through standard error because that is the text a death test matches
        // against the expected pattern.
        EXPECT_EXIT(
            {
                std::fprintf(stderr, "%s\n", SimulatedDateTime(c.zone, c.start, c.milliseconds).c_str());
                std::exit(0);
            },
            testing::ExitedWithCode(0), c.expected);
    }
}

// The time is the frame count over the present rate, not a running sum: 48 frames are 2 seconds at
// the initial 24 per second and 48 / 25 = 1.92 once the rate changes.
TEST(VideoRecorderTimeSource, FramesOverTheRate)
{
    const CRefPtr<CVideoRecorderTimeSource> source = new CVideoRecorderTimeSource("video");
    for (int i = 0; i < 48; ++i)
        source->IncreaseFrame();
    EXPECT_DOUBLE_EQ(source->GetTime(), 2.0);
    source->SetVideoFrameRate(25);
    EXPECT_DOUBLE_EQ(source->GetTime(), 1.92);
    {
        CLogCapture log;
        source->SetVideoFrameRate(0);
        EXPECT_EQ(log.Entries().size(), 1u);
        EXPECT_DOUBLE_EQ(source->GetFrameSecond(), 0.04) << "a rate of 0 keeps the rate";
    }
    source->SetCurrentFrame(100);
    EXPECT_DOUBLE_EQ(source->GetTime(), 4.0);
    source->Reset();
    EXPECT_EQ(source->GetTime(), 0.0);
}

TEST(SystemTimeSources, LocalAndUtcAnswerTheSameSeconds)
{
    const CRefPtr<CLocalSystemTimeSource> local = new CLocalSystemTimeSource("local");
    const CRefPtr<CUTCTimeSource> utc = new CUTCTimeSource("utc");
    // A second may turn between the two reads: one retry finds them in the same second.
    double a = local->GetTime(), b = utc->GetTime();
    if (a != b) {
        a = local->GetTime();
        b = utc->GetTime();
    }
    EXPECT_EQ(a, b);
    // Both sources answer in whole seconds, which is why the comparison above can be exact.
    EXPECT_EQ(a, std::floor(a));
    EXPECT_TRUE(utc->GetBaseTime().valid);
    const CDateTime& now = utc->GetDateTime();
    EXPECT_TRUE(now.valid);
    // The two seconds of tolerance cover the time that passes between the reads.
    EXPECT_NEAR(double(now.seconds), b, 2.0) << "the UTC fields read as UTC are the time itself";
    // The local fields depend on the machine's zone, so only a lower bound on the year is checked.
    EXPECT_GE(local->GetDateTime().year, 2020);
}

} // namespace
} // namespace kbe
