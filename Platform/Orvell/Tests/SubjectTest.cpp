/*
 * Checks that a subject delivers events to its observers even when they change the list or notify
 * again from inside Update. Each CRecorder logs what it receives and then runs an optional
 * callback, which is where the tests attach, detach or nest. The logs then show who was reached,
 * and in which notification.
 */
#include <Orvell/GSubject.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace kbe {
namespace {

struct CRecorder : IObserver
{
    std::vector<std::pair<unsigned, void*>> seen;
    std::function<void()> onUpdate;
    void Update(unsigned int event, void* data) override
    {
        // Logged before the callback runs, so a nested notification adds its entry after this one.
        seen.emplace_back(event, data);
        if (onUpdate)
            onUpdate();
    }
};

TEST(GSubject, NotifyReachesEachObserverOnceWithEventAndData)
{
    GSubject subject;
    CRecorder a, b;
    subject.Attach(&a);
    subject.Attach(&b);
    // A second attach of the same observer is ignored, so a is still told only once.
    subject.Attach(&a);
    EXPECT_EQ(subject.GetObserverCount(), 2u);
    int payload = 0;
    subject.Notify(3, &payload);
    ASSERT_EQ(a.seen.size(), 1u);
    EXPECT_EQ(a.seen[0].first, 3u);
    EXPECT_EQ(a.seen[0].second, &payload);
    EXPECT_EQ(b.seen.size(), 1u);
}

TEST(GSubject, ObserverDetachingItselfAndALaterOneDuringNotify)
{
    GSubject subject;
    CRecorder first, second, third;
    // Removes the entry being visited and the next one; third must still get its turn although the
    // list shrank in front of it.
    first.onUpdate = [&] {
        subject.Detach(&first);
        subject.Detach(&second);
    };
    subject.Attach(&first);
    subject.Attach(&second);
    subject.Attach(&third);

    subject.Notify(1);
    EXPECT_EQ(first.seen.size(), 1u);
    EXPECT_TRUE(second.seen.empty()) << "detached before its turn";
    EXPECT_EQ(third.seen.size(), 1u);
    EXPECT_FALSE(subject.Exist(&first));
    EXPECT_EQ(subject.GetObserverCount(), 1u);

    subject.Notify(2);
    EXPECT_EQ(first.seen.size(), 1u);
    EXPECT_EQ(third.seen.size(), 2u);
}

TEST(GSubject, ObserverAttachedDuringNotifyWaitsForTheNextOne)
{
    GSubject subject;
    CRecorder first, late;
    // late joins while event 1 is being delivered, so event 2 is the first it sees.
    first.onUpdate = [&] { subject.Attach(&late); };
    subject.Attach(&first);
    subject.Notify(1);
    EXPECT_TRUE(late.seen.empty());
    first.onUpdate = nullptr;
    subject.Notify(2);
    EXPECT_EQ(late.seen.size(), 1u);
}

TEST(GSubject, NestedNotifyAndDetachAll)
{
    GSubject subject;
    CRecorder outer, other;
    bool nested = false;
    outer.onUpdate = [&] {
        if (!nested) {
            // Set before the nested call, because that call re-enters this callback and would
            // otherwise recurse without end.
            nested = true;
            subject.Notify(7);
            subject.DetachAll();
        }
    };
    subject.Attach(&outer);
    subject.Attach(&other);
    // Outer receives 6 and sends 7, which reaches outer and other. DetachAll then empties the
    // list, so when delivery of 6 resumes, other is no longer there.
    subject.Notify(6);
    EXPECT_EQ(outer.seen.size(), 2u);
    ASSERT_EQ(other.seen.size(), 1u) << "the nested notify reached it, the outer one came too late";
    EXPECT_EQ(other.seen[0].first, 7u);
    EXPECT_EQ(subject.GetObserverCount(), 0u);
}

TEST(GSubject, CopyHasNoObservers)
{
    GSubject subject;
    CRecorder a;
    subject.Attach(&a);
    // Attachments belong to the one subject, so notifying the copy must not reach a.
    GSubject copy(subject);
    EXPECT_EQ(copy.GetObserverCount(), 0u);
    copy.Notify(1);
    EXPECT_TRUE(a.seen.empty());
}

} // namespace
} // namespace kbe
