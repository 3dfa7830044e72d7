// Clocks over a custom source, the clock timers they step, and the two name registries.

#include <Brannick/GClock.h>
#include <Brannick/GTimeManager.h>
#include <Brannick/GTimeSource.h>

#include <Orvell/CErrorException.h>
#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kbe {
namespace {

// Counts the clock's notifications.
class Listener : public IObserver
{
public:
    // Keeps every code but only the latest data pointer, which the test compares with the clock
    // itself.
    void Update(unsigned int code, void* data) override
    {
        codes.push_back(code);
        last = data;
    }
    std::vector<unsigned int> codes;
    void* last = nullptr;
};

struct ClockFixture
{
    // The source answers `start` to the clock's constructor, then each queued reading.
    explicit ClockFixture(double start = 10.0) : source(new CCustomTimeSource("custom"))
    {
        // Must come before the clock is built, because the clock's constructor already takes a
        // reading. The fixture keeps its own reference to the source so that it can queue more
        // readings later.
        source->QueueSeconds(start);
        clock = new CClock(CRefPtr<CBaseTimeSource>(source));
    }
    // Steps the clock once per reading and answers the frame durations.
    std::vector<double> Step(const std::vector<double>& readings)
    {
        std::vector<double> durations;
        for (const double reading : readings) {
            // One reading is queued for each FrameStep, so the source never holds readings left
            // over from an earlier step.
            source->QueueSeconds(reading);
            clock->FrameStep();
            durations.push_back(clock->GetFrameDuration());
        }
        return durations;
    }

    CRefPtr<CCustomTimeSource> source;
    CRefPtr<CClock> clock;
};

void ExpectNear(const std::vector<double>& actual, const std::vector<double>& expected)
{
    // A size mismatch ends the helper here, before the loop could index past the shorter list.
    // ASSERT_EQ returns from this function only, so the calling test goes on.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-8) << "step " << i;
}

TEST(Clock, FiltersTheFrameDurations)
{
    // The average runs over the entries present, starting with the seed alone. With a filter of 3
    // the first step gives (0.05 + 0.02) / 2 = 0.035, the second (0.05 + 0.02 + 0.02) / 3 = 0.03,
    // and the third has pushed the seed out. In the jump case the newest entry 0.02 is entered
    // again, giving 0.02, and then (0.02 + 0.04) / 2 = 0.03. Near 2.0e7 doubles lie about 4e-9
    // apart, which the tolerance of 1e-8 allows for.
    const struct
    {
        const char* name;
        int filter;
        double seed;
        std::vector<double> readings;
        std::vector<double> durations;
    } cases[] = {
        {"unfiltered: each frame's own duration", 1, 0.05, {10.02, 10.05}, {0.02, 0.03}},
        {"the seed counts until pushed out", 3, 0.05, {10.02, 10.04, 10.06}, {0.035, 0.03, 0.02}},
        {"a filter of 0 is 1", 0, 0.1, {10.02, 10.05}, {0.02, 0.03}},
        {"a negative filter is 1", -4, 0.1, {10.02, 10.05}, {0.02, 0.03}},
        {"an unusual jump repeats the newest entry", 2, 0.05, {10.02, 2.0e7, 2.0e7 + 0.04}, {0.035, 0.02, 0.03}},
        {"a source that goes back counts as it is", 1, 0.05, {9.99}, {-0.01}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new clock for each case, so no durations carry over from the one before.
        ClockFixture f;
        f.clock->SetFiltering(c.filter, c.seed);
        ExpectNear(f.Step(c.readings), c.durations);
    }
}

TEST(Clock, StepsTimeAndFramesAndNotifies)
{
    ClockFixture f;
    // Before the first step the clock reports a default duration of 0.05, and the frame rate is
    // its reciprocal, 20.
    EXPECT_EQ(f.clock->GetFrameDuration(), 0.05);
    EXPECT_EQ(f.clock->GetFrameRate(), 20.0f);
    EXPECT_EQ(f.clock->GetTime(), 0.0);
    EXPECT_EQ(f.clock->GetFrameNumber(), 0);

    Listener listener;
    f.clock->Attach(&listener);
    f.Step({10.02});
    EXPECT_NEAR(f.clock->GetTime(), 0.02, 1e-12);
    EXPECT_EQ(f.clock->GetFrameNumber(), 1);
    // One step sends one notification.
    EXPECT_EQ(listener.codes, std::vector<unsigned int>{3549});
    EXPECT_EQ(listener.last, f.clock.get());
    f.Step({10.05});
    EXPECT_NEAR(f.clock->GetTime(), 0.05, 1e-12);
    // The listener is declared after the fixture and so is destroyed before the clock; detaching
    // keeps the clock from holding a pointer to it.
    f.clock->Detach(&listener);

    // Reset measures from the source's reading at the reset.
    f.source->QueueSeconds(20.0);
    // Set only to show that Reset undoes it: with this filter and seed still in force, the step to
    // 20.01 would average (0.2 + 0.01) / 2 = 0.105 instead of 0.01.
    f.clock->SetFiltering(4, 0.2);
    f.clock->Reset();
    EXPECT_EQ(f.clock->GetFrameDuration(), 0.05);
    EXPECT_EQ(f.clock->GetTime(), 0.0);
    EXPECT_EQ(f.clock->GetFrameNumber(), 0);
    ExpectNear(f.Step({20.01}), {0.01});
}

TEST(Clock, ANewSourceCountsFramesFromZeroAndKeepsTheTime)
{
    ClockFixture f;
    f.Step({10.02, 10.04});
    const CRefPtr<CCustomTimeSource> other = new CCustomTimeSource("other");
    // Taken as the starting point when the source is set, so the first frame lasts 100.5 - 100.0 =
    // 0.5 and not the distance from the old source's 10.04.
    other->QueueSeconds(100.0);
    f.clock->SetTimeSource(CRefPtr<CBaseTimeSource>(other));
    // A null source is ignored: the clock keeps the one it has.
    f.clock->SetTimeSource(nullptr);
    EXPECT_EQ(f.clock->GetTimeSource().get(), other.get());
    EXPECT_EQ(f.clock->GetFrameNumber(), 0);
    other->QueueSeconds(100.5);
    f.clock->FrameStep();
    EXPECT_NEAR(f.clock->GetFrameDuration(), 0.5, 1e-12);
    // 0.04 from the two frames of the old source plus 0.5 from the new one.
    EXPECT_NEAR(f.clock->GetTime(), 0.54, 1e-12);
}

TEST(Clock, NeedsASourceAndTimersNeedAClock)
{
    // The CRefPtr around each new object would release it if the constructor failed to throw.
    EXPECT_THROW(CRefPtr<CClock>(new CClock(nullptr)), CErrorException);
    EXPECT_THROW(CRefPtr<CClockTimer>(new CClockTimer(nullptr, "t")), CErrorException);
}

TEST(ClockTimer, AddsTheScaledDurationUnlessPaused)
{
    ClockFixture f;
    // The timer attaches itself to the clock as an observer, so stepping the clock is all that is
    // needed to advance it.
    const CRefPtr<CClockTimer> timer = new CClockTimer(f.clock, "timer");
    timer->SetScale(2.5f);
    f.Step({10.04, 10.08});
    // Two frames of 0.04, each scaled by 2.5, add 0.1 apiece.
    EXPECT_NEAR(timer->GetValue(), 0.2, 1e-9);
    EXPECT_NEAR(timer->GetFrameDuration(), 0.1, 1e-9);

    timer->Pause(true);
    f.Step({10.10, 10.15});
    EXPECT_NEAR(timer->GetValue(), 0.2, 1e-9) << "paused";
    EXPECT_NEAR(timer->GetFrameDuration(), 0.1, 1e-9) << "the last duration stays";
    timer->Pause(false);
    // Only this frame counts: 0.02 * 2.5 = 0.05. The 0.07 that passed during the pause is not made
    // up.
    f.Step({10.17});
    EXPECT_NEAR(timer->GetValue(), 0.25, 1e-9);

    timer->SetScale(3.0f);
    timer->Pause(true);
    // Sets the value, the duration and the scale back, the scale to 1 and not to the 3 set just
    // before.
    timer->Reset();
    EXPECT_EQ(timer->GetValue(), 0.0);
    EXPECT_EQ(timer->GetFrameDuration(), 0.0);
    EXPECT_EQ(timer->GetScale(), 1.0f);
    EXPECT_TRUE(timer->IsPaused()) << "a reset keeps the pause";
}

TEST(ClockTimer, DetachesFromItsClockWhenItGoes)
{
    ClockFixture f;
    CRefPtr<CClockTimer> timer = new CClockTimer(f.clock, "timer");
    EXPECT_EQ(f.clock->GetObserverCount(), 1u);
    // This was the only reference, so the timer is destroyed here and has to take itself off the
    // clock's observer list.
    timer.reset();
    EXPECT_EQ(f.clock->GetObserverCount(), 0u);
    // Stepping once more shows that the clock no longer calls the destroyed timer.
    f.Step({10.02});
}

// Each case starts from empty registries.
class TimeRegistries : public testing::Test
{
protected:
    // Destroying the instances is enough, since the next GetInstance creates an empty registry.
    void SetUp() override
    {
        CTimeSourceManager::DestroyInstance();
        CClockTimerManager::DestroyInstance();
    }
    // Cleared afterwards as well, so that entries do not stay registered into later tests.
    void TearDown() override { SetUp(); }
};

TEST_F(TimeRegistries, KeepTheFirstOfAName)
{
    ClockFixture f;
    CClockTimerManager& timers = *CClockTimerManager::GetInstance();
    const CRefPtr<CClockTimer> first = new CClockTimer(f.clock, "a");
    const CRefPtr<CClockTimer> second = new CClockTimer(f.clock, "a");
    timers.Add(first);
    timers.Add(second);
    // Neither the second timer of the name nor a null pointer is added, so three calls leave one
    // entry.
    timers.Add(nullptr);
    EXPECT_EQ(timers.Size(), 1);
    EXPECT_EQ(timers.Find("a").get(), first.get());
    EXPECT_FALSE(timers.Find("b"));
    // It shares the name "a" with the registered timer, so a match by name alone would wrongly
    // remove the first one.
    EXPECT_FALSE(timers.Remove(second)) << "not registered";
    EXPECT_TRUE(timers.Remove(first));
    EXPECT_EQ(timers.Size(), 0);
    EXPECT_FALSE(timers.Remove(CRefPtr<CClockTimer>()));
}

TEST_F(TimeRegistries, FindByTheKeyRemoveByTheCurrentName)
{
    CTimeSourceManager& sources = *CTimeSourceManager::GetInstance();
    const CRefPtr<CBaseTimeSource> source = new CCustomTimeSource("old");
    const CRefPtr<CBaseTimeSource> unnamed = new CCustomTimeSource("");
    sources.Add(source);
    sources.Add(unnamed);
    // Renaming does not move the entry: it stays under the key "old", where Find looks, while
    // Remove compares the name the source has now.
    source->SetName("new");
    EXPECT_EQ(sources.Find("old").get(), source.get());
    EXPECT_FALSE(sources.Find("new"));
    EXPECT_FALSE(sources.Remove(std::string("old")));
    EXPECT_FALSE(sources.Remove(std::string(""))) << "even with an entry named so";
    // Removes the entry stored under "old", which leaves only the unnamed source.
    EXPECT_TRUE(sources.Remove(std::string("new")));
    EXPECT_EQ(sources.Size(), 1);
    EXPECT_EQ(sources.Find("").get(), unnamed.get());
}

// The visitor passed to AllDo captures nothing, so it leaves the names here.
std::vector<std::string> g_visited;

TEST_F(TimeRegistries, VisitInKeyOrderAndStartAgainEmpty)
{
    CTimeSourceManager& sources = *CTimeSourceManager::GetInstance();
    // Added in reverse of the expected order, so visiting by insertion would fail. "a" comes
    // before "ab" because a prefix sorts first.
    for (const char* name : {"b", "ab", "a"})
        sources.Add(CRefPtr<CBaseTimeSource>(new CCustomTimeSource(name)));
    g_visited.clear();
    sources.AllDo([](CRefPtr<CBaseTimeSource> source) { g_visited.push_back(source->GetName()); });
    EXPECT_EQ(g_visited, (std::vector<std::string>{"a", "ab", "b"}));

    const CRefPtr<CBaseTimeSource> kept = sources.Find("a");
    EXPECT_EQ(CTimeSourceManager::GetInstance(), &sources);
    // From here on the reference sources is no longer valid, which is why the next line asks for
    // the instance again.
    CTimeSourceManager::DestroyInstance();
    EXPECT_EQ(CTimeSourceManager::GetInstance()->Size(), 0);
    EXPECT_EQ(kept->GetRefCount(), 1) << "the registry's reference went with it";
}

} // namespace
} // namespace kbe
