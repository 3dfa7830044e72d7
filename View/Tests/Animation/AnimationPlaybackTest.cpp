// Animators on clock timers and the manager that applies them once per frame: positions,
// ends, shared timers, the enabled list, and finish callbacks that change it while it is
// walked.

#include "Support/LogCapture.h"
#include "Support/TestClock.h"

#include <Brannick/GAnimationManager.h>
#include <Brannick/GAnimator.h>
#include <Brannick/GClock.h>
#include <Brannick/GTimeSource.h>

#include <Orvell/CErrorException.h>
#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kbe {
namespace {

using test::CLogCapture;

using Time = test::CTestClock;

/// Keeps the positions of the frames an animation hands its callback, and writes the
/// animation's name into a log shared by the animations of a test.
class FrameCounter : public CFrameCallback
{
public:
    // The log is held by reference and must be alive whenever a frame comes in.
    explicit FrameCounter(std::vector<std::wstring>& order) : m_order(order) { }
    void operator()(CAnimation* animation, const CAnimTime& time) override
    {
        positions.push_back(time.timePosition);
        m_order.push_back(animation->GetName());
    }
    std::vector<double> positions;

private:
    std::vector<std::wstring>& m_order;
};

class Finish : public CAnimator::CFinishCallback
{
public:
    explicit Finish(std::function<void()> action = {}) : m_action(std::move(action)) { }
    void operator()() override
    {
        // Counted before the action runs, because the action may destroy the animator that is just
        // finishing.
        ++calls;
        // Without an action the callback just counts; calling an empty std::function would throw.
        if (m_action)
            m_action();
    }
    int calls = 0;

private:
    std::function<void()> m_action;
};

/// A manager on the test's timer with animations that count their frames.
struct Playback
{
    // The test's timer becomes the manager's default, which is what Add relies on when it passes
    // no timer.
    Playback() : manager(time.timer) { }
    CAnimator* Add(const std::wstring& name, float length, bool loop = false)
    {
        // Animation and animator get the same name, since CreateAnimator looks the animation up by
        // the name it is given.
        CAnimation* animation = manager.CreateAnimation(name, length);
        const CRefPtr<FrameCounter> counter = new FrameCounter(order);
        animation->SetFrameCallback(counter.get());
        // Keeps the counter alive here too, so its frames can still be read after the animation is
        // destroyed.
        counters.push_back(counter);
        CAnimator* animator = manager.CreateAnimator(name, nullptr);
        // Set either way, because a new animator from the manager loops by default.
        animator->SetLoop(loop);
        return animator;
    }
    // The index follows the order of the Add calls.
    std::vector<double>& Frames(std::size_t i) { return counters[i]->positions; }

    // Has to stand before the manager: members are initialised in the order of declaration, and
    // the manager's constructor reads the timer.
    Time time;
    CAnimationManager manager;
    std::vector<CRefPtr<FrameCounter>> counters;
    /// The animations' names in the order their frames came.
    std::vector<std::wstring> order;
};

TEST(Animator, PositionsFollowTheTimerHeldAtTheLengthUnlessLooping)
{
    for (const bool loop : {false, true}) {
        SCOPED_TRACE(loop ? "looping" : "once");
        Time time;
        const CRefPtr<CAnimator> animator = new CAnimator(L"a", nullptr, 2.0f, time.timer, 1.0f, false);
        animator->SetLoop(loop);
        time.Step(2.7);
        const CAnimTime& record = animator->GetAnimationTime();
        // Looping does not wrap the position: 2.7 stays 2.7 and does not become 0.7. Without
        // looping it is held at the length of 2.
        EXPECT_DOUBLE_EQ(record.timePosition, loop ? 2.7 : 2.0);
        // The frame's duration is the full step in both cases, even where the position was held.
        EXPECT_DOUBLE_EQ(record.frameDuration, 2.7);
        EXPECT_EQ(record.frameNumber, 1u);
        EXPECT_EQ(animator->HasEnded(), !loop);
    }
    Time time;
    const CRefPtr<CAnimator> instant = new CAnimator(L"a", nullptr, 0.0f, time.timer, 1.0f, false);
    instant->SetLoop(false);
    EXPECT_TRUE(instant->HasEnded()) << "a length of 0 has ended at once";
}

TEST(Animator, LoopingPositionsKeepTheirFractionAfterHours)
{
    Time time;
    const CRefPtr<CAnimator> animator = new CAnimator(L"a", nullptr, 2.0f, time.timer, 1.0f, false);
    // Ten hours, then a quarter of a second. The position must still be the plain sum, neither
    // wrapped to the length of 2 nor rounded.
    time.Step(36000.0);
    time.Step(0.25);
    EXPECT_DOUBLE_EQ(animator->GetAnimationTime().timePosition, 36000.25);
}

TEST(Animator, SharedTimersShareMultiplierAndPause)
{
    Time time;
    const CRefPtr<CAnimator> a = new CAnimator(L"a", nullptr, 2.0f, time.timer, 1.0f, false);
    const CRefPtr<CAnimator> b = new CAnimator(L"b", nullptr, 2.0f, time.timer, 1.0f, false);
    // Multiplier and pause belong to the timer, so what is set through one animator is read back
    // through the other.
    a->SetTimeMultiplier(3.0f);
    EXPECT_EQ(b->GetTimeMultiplier(), 3.0f);
    a->Pause();
    EXPECT_TRUE(b->IsPaused());
    b->Resume();
    EXPECT_FALSE(a->IsPaused());
    // A multiplier other than 1 and a step give the reset something to undo; it has to restore
    // both the multiplier and the value.
    a->SetTimeMultiplier(0.5f);
    time.Step(1.0);
    b->ResetClockTimer();
    EXPECT_EQ(a->GetTimeMultiplier(), 1.0f);
    EXPECT_EQ(time.timer->GetValue(), 0.0);
    // Neither this call nor AddTime moves the timer, which the reset left at 0, so the position
    // stays 0 as well.
    a->SetTimePosition(5);
    a->AddTime(5);
    EXPECT_EQ(a->GetAnimationTime().timePosition, 0.0) << "the position follows the timer alone";
}

TEST(Animator, StateCopiesAndComparisons)
{
    Playback p;
    CAnimator* enabled = p.Add(L"A", 3.0f, true);
    CAnimator* disabled = p.Add(L"B", 1.0f);
    enabled->SetWeight(0.5f);
    enabled->SetEnabled(true);
    // Takes over the enabled flag, length, weight and looping, but does not put B on the manager's
    // list.
    disabled->CopyStateFrom(*enabled);
    EXPECT_TRUE(disabled->GetEnabled());
    EXPECT_EQ(disabled->GetLength(), 3.0f);
    EXPECT_EQ(disabled->GetWeight(), 0.5f);
    EXPECT_TRUE(disabled->GetLoop());
    p.time.Step(0.1);
    // The manager walks its list of enabled animators and does not look at the flags of the
    // others, so just A gets a frame.
    p.manager.ApplySceneAnimations();
    EXPECT_EQ(p.Frames(0).size(), 1u);
    EXPECT_TRUE(p.Frames(1).empty()) << "a copied enabled flag does not enlist";

    // Built with no animation and a timer of its own, but with the same name, length, weight and
    // enabled flag, to show which parts the comparison leaves out.
    const CRefPtr<CAnimator> twin = new CAnimator(L"A", nullptr, 3.0f, Time().timer, 0.5f, true);
    EXPECT_TRUE(*twin == *enabled) << "animation and timer do not count";
    // Looping does take part in the comparison, so this one change makes the two differ.
    twin->SetLoop(false);
    EXPECT_TRUE(*twin != *enabled);

    // Disabling zeroes the record: frames count again from 1.
    enabled->SetEnabled(false);
    EXPECT_EQ(enabled->GetAnimationTime().frameNumber, 1u);
}

TEST(Animator, NeedsAClockTimer)
{
    // Wrapped in a CRefPtr, so an animator that was created against expectation would be released.
    EXPECT_THROW(CRefPtr<CAnimator>(new CAnimator(L"a", nullptr, 1.0f, nullptr, 1.0f, false)), CErrorException);
    // A manager does not help if it has no default timer either.
    CAnimationManager none;
    EXPECT_THROW(CRefPtr<CAnimator>(new CAnimator(L"a", &none, 1.0f, nullptr, 1.0f, false)), CErrorException);
}

TEST(AnimationManager, CreatingReportsTheFirstFailure)
{
    CLogCapture log;
    CAnimationManager manager;
    CAnimation* walk = manager.CreateAnimation(L"Walk", 2.0f);
    // The second call returns null and leaves the first animation in place, as the lookup after it
    // shows.
    EXPECT_EQ(manager.CreateAnimation(L"Walk", 3.0f), nullptr);
    EXPECT_EQ(manager.GetAnimation(L"Walk"), walk);
    EXPECT_TRUE(log.Contains(L"Animation with name #Walk# already exists.", LL_FAILED_OPERATION));

    // A manager without a default timer, asked for Walk without a timer.
    const struct
    {
        const char* name;
        // These tell what is set up beforehand. Together the cases fix the order of the checks:
        // the animator's name first, then the animation, then the timer. The last case lacks all
        // three and must report the name.
        bool animation, animator;
        const wchar_t* message;
    } cases[] = {
        {"no timer anywhere", true, false, L"The default clock timer does not exist."},
        {"no animation", false, false, L"Animation with name #Walk# does not exist."},
        {"a taken name, whatever else is missing", false, true, L"Animator with name #Walk# already exists."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Time time;
        CAnimationManager m;
        if (c.animation)
            m.CreateAnimation(L"Walk", 2.0f);
        if (c.animator) {
            // Passes an animation object directly, so the name Walk is taken by an animator while
            // the manager still has no animation called Walk.
            ASSERT_TRUE(
                m.CreateAnimator(L"Walk", CRefPtr<CAnimation>(new CAnimation(L"other", 1)), time.timer, nullptr));
        }
        // Drops whatever the preparation logged, so the count below covers the one failing call.
        log.Clear();
        EXPECT_EQ(m.CreateAnimator(L"Walk", nullptr), nullptr);
        // Exactly one entry: creation stops at the first failure and does not report the rest.
        ASSERT_EQ(log.Entries().size(), 1u);
        EXPECT_EQ(log.Entries()[0].message, c.message);
        EXPECT_EQ(log.Entries()[0].level, LL_FAILED_OPERATION);
    }
}

TEST(AnimationManager, ANewAnimatorIsDisabledAndLoops)
{
    Time time;
    CAnimationManager manager;
    manager.CreateAnimation(L"Walk", 2.5f);
    CAnimator* animator = manager.CreateAnimator(L"Walk", time.timer);
    ASSERT_TRUE(animator);
    EXPECT_FALSE(animator->GetEnabled());
    EXPECT_TRUE(animator->GetLoop());
    EXPECT_EQ(animator->GetWeight(), 1.0f);
    // The length comes from the animation, as the call did not give one.
    EXPECT_EQ(animator->GetLength(), 2.5f);
    EXPECT_EQ(animator->GetSceneNode(), nullptr);
    // Until something is enabled there is nothing to animate, and so no reason to repaint.
    EXPECT_FALSE(manager.HasEnabledAnimator());
    EXPECT_FALSE(manager.NeedRepaint());
    animator->SetEnabled(true);
    EXPECT_TRUE(manager.HasEnabledAnimator());
    EXPECT_TRUE(manager.NeedRepaint());
    // Destroying the animation takes its animator along and off the enabled list, so the animator
    // pointer must not be used from here on.
    manager.DestroyAnimation(L"Walk");
    EXPECT_FALSE(manager.HasAnimator(L"Walk"));
    EXPECT_FALSE(manager.HasEnabledAnimator());
}

TEST(AnimationManager, TheEnabledListKeepsTheOrderOfEnabling)
{
    Playback p;
    CAnimator* a = p.Add(L"A", 10.0f);
    CAnimator* b = p.Add(L"B", 10.0f);
    // B is enabled twice. The second time moves it to the end, so the order is A, B; had it kept
    // its first place, B would come first.
    for (CAnimator* animator : {b, a, b})
        animator->SetEnabled(true);
    p.time.Step(0.5);
    p.manager.ApplySceneAnimations();
    EXPECT_EQ(p.order, (std::vector<std::wstring>{L"A", L"B"}));
    // Returns true because animators are enabled; with none it returns false.
    EXPECT_TRUE(p.manager.SetTimePositionToAllAnimator(5));
}

TEST(AnimationManager, AnEndedAnimatorIsAnimatedAtItsLengthThenFinished)
{
    Playback p;
    CAnimator* walk = p.Add(L"Walk", 2.0f);
    const CRefPtr<Finish> finish = new Finish;
    walk->SetFinishCallback(finish.get());
    walk->SetEnabled(true);
    // The timer reads 1.5, 2.5 and 3.5. The second pass gives the frame held at 2.0 and finishes
    // the animator, so the third finds nothing to animate.
    for (const double step : {1.5, 1.0, 1.0}) {
        p.time.Step(step);
        p.manager.ApplySceneAnimations();
    }
    EXPECT_EQ(p.Frames(0), (std::vector<double>{1.5, 2.0}));
    EXPECT_EQ(finish->calls, 1);
    EXPECT_FALSE(walk->GetEnabled());
    EXPECT_FALSE(p.manager.NeedRepaint());

    // Enabled again without a reset, the timer kept counting: once more at the length.
    walk->SetEnabled(true);
    // The timer now stands at 3.6, well past the length of 2, so one pass both animates and
    // finishes it again.
    p.time.Step(0.1);
    p.manager.ApplySceneAnimations();
    EXPECT_EQ(p.Frames(0), (std::vector<double>{1.5, 2.0, 2.0}));
    EXPECT_EQ(finish->calls, 2);
    EXPECT_FALSE(walk->GetEnabled());
}

TEST(AnimationManager, APausedAnimatorThatEndedIsFinishedWithoutAFrame)
{
    Playback p;
    CAnimator* walk = p.Add(L"Walk", 2.0f, true);
    const CRefPtr<Finish> finish = new Finish;
    walk->SetFinishCallback(finish.get());
    walk->SetEnabled(true);
    p.time.Step(2.5);
    p.manager.ApplySceneAnimations();
    EXPECT_EQ(p.Frames(0), std::vector<double>{2.5}) << "looping, it has not ended";
    walk->Pause();
    // The position was already past the length; with looping off it now counts as ended, although
    // the animator is paused.
    walk->SetLoop(false);
    p.time.Step(0.5);
    p.manager.ApplySceneAnimations();
    EXPECT_EQ(p.Frames(0).size(), 1u) << "not animated";
    EXPECT_EQ(finish->calls, 1);
    EXPECT_FALSE(walk->GetEnabled());

    walk->Resume();
    // Finishing has disabled the animator, so it is enabled again before the manager pauses and
    // resumes everything.
    walk->SetEnabled(true);
    p.manager.PauseAll();
    EXPECT_TRUE(walk->IsPaused());
    p.manager.ResumeAll();
    EXPECT_FALSE(walk->IsPaused());
}

// Finish callbacks may change the list the manager walks.
TEST(AnimationManager, FinishCallbacksMayChangeTheEnabledList)
{
    struct Case
    {
        const char* name;
        // Run from A's finish callback, while the manager is in the middle of its pass.
        std::function<void(Playback&)> action;
        std::vector<std::size_t> framesAfter; // frames of A, B, C after the first apply
    };
    const Case cases[] = {
        {"enabling another reaches it in the same pass",
         [](Playback& p) { p.manager.GetAnimator(L"C")->SetEnabled(true); },
         {1, 1, 1}},
        {"destroying the next one skips it", [](Playback& p) { p.manager.DestroyAnimator(L"B"); }, {1, 0, 0}},
        {"disabling the next one skips it",
         [](Playback& p) { p.manager.GetAnimator(L"B")->SetEnabled(false); },
         {1, 0, 0}},
        {"destroying every animator", [](Playback& p) { p.manager.DestroyAllAnimators(); }, {1, 0, 0}},
        {"destroying the ending one itself", [](Playback& p) { p.manager.DestroyAnimation(L"A"); }, {1, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Playback p;
        CAnimator* a = p.Add(L"A", 1.0f);
        CAnimator* b = p.Add(L"B", 5.0f);
        p.Add(L"C", 5.0f);
        // Captures the playback and the case by reference; both outlive the callback's last call
        // in this round of the loop.
        const CRefPtr<Finish> finish = new Finish([&p, &c] { c.action(p); });
        a->SetFinishCallback(finish.get());
        // A goes first and B second, so B is still to come when A finishes. C is left disabled for
        // the case that enables it.
        a->SetEnabled(true);
        b->SetEnabled(true);
        // Past A's length of 1 but well within the 5 of B and C, so A is the one that ends.
        p.time.Step(1.5);
        p.manager.ApplySceneAnimations();
        EXPECT_EQ(finish->calls, 1);
        // Read from the counters that Playback holds, which also works for animations the action
        // has destroyed.
        const std::vector<std::size_t> frames = {p.Frames(0).size(), p.Frames(1).size(), p.Frames(2).size()};
        EXPECT_EQ(frames, c.framesAfter);
        // The next frame walks what is left, and nobody finishes twice.
        p.time.Step(0.5);
        p.manager.ApplySceneAnimations();
        // A has left the list, by being disabled or destroyed, so its callback must not come
        // again.
        EXPECT_EQ(finish->calls, 1);
    }
}

TEST(AnimationManager, AnimatorsOutliveTheirManager)
{
    Time time;
    // Declared outside the inner scope, so both animators are still held when the manager is gone.
    CRefPtr<CAnimator> kept;
    CRefPtr<CAnimator> destroyed;
    {
        CAnimationManager manager(time.timer);
        manager.CreateAnimation(L"A", 1.0f);
        manager.CreateAnimation(L"B", 1.0f);
        kept = manager.CreateAnimator(L"A", nullptr);
        destroyed = manager.CreateAnimator(L"B", nullptr);
        kept->SetEnabled(true);
        manager.DestroyAnimator(L"B");
        // The manager has let go of this animator, so enabling it sets its own state but must not
        // bring it back onto the list.
        destroyed->SetEnabled(true);
        // True because of the other animator alone, as the check after disabling that one shows.
        EXPECT_EQ(manager.HasEnabledAnimator(), true);
        kept->SetEnabled(false);
        EXPECT_FALSE(manager.HasEnabledAnimator()) << "a destroyed animator no longer enlists";
        // Left enabled on purpose, so the manager is destroyed while an animator is still on its
        // list.
        kept->SetEnabled(true);
        EXPECT_EQ(manager.GetDefaultClockTimer().get(), time.timer.get());
    }
    // Both calls would normally reach the manager's list; here they have to work without one.
    kept->SetEnabled(false);
    destroyed->SetEnabled(true);
    // The animator holds on to its animation even after the manager that created it has gone.
    EXPECT_TRUE(kept->GetAnimation());
}

TEST(AnimationManager, TimeBookkeeping)
{
    Playback p;
    // False, as no animator is enabled, yet the time is stored, as the next check shows.
    EXPECT_FALSE(p.manager.SetTimePositionToAllAnimator(5));
    EXPECT_EQ(p.manager.GetCurrentTime(), 5.0);
    // The 2 is taken off times set later: 5 is then reported as 3.
    p.manager.NofityRecordStop(2);
    p.manager.SetTimePositionToAllAnimator(5);
    EXPECT_EQ(p.manager.GetCurrentTime(), 3.0);
    EXPECT_EQ(p.manager.GetTickCount(), 3.0);

    // Two frames are counted before a recorder exists, so the return to 0 on its creation can be
    // seen.
    p.manager.IncreaseFrameCount();
    p.manager.IncreaseFrameCount();
    EXPECT_FALSE(p.manager.IsExistVideoRecorder());
    CVideoRecorder* recorder = p.manager.GetOrCreateVideoRecorder();
    EXPECT_EQ(p.manager.GetCurrFrameCount(), 0u);
    p.manager.IncreaseFrameCount();
    // The second call hands back the same recorder and leaves the frame count alone.
    EXPECT_EQ(p.manager.GetOrCreateVideoRecorder(), recorder);
    EXPECT_EQ(p.manager.GetCurrFrameCount(), 1u) << "only the first call restarts the count";
    EXPECT_TRUE(p.manager.IsExistVideoRecorder());
}

} // namespace
} // namespace kbe
