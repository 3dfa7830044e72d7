/*
 * Exercises a recursive lock shared by the whole process: its owner may lock again, other threads
 * wait until every lock is matched by an unlock, and a lock whose owner thread has ended can be
 * taken. The tests use one and the same instance, so each must leave it free for the next. Waiting
 * is shown by a flag that a second thread sets after Lock: still false after 50 ms means blocked.
 */
#include <Brannick/GGlobalLocker.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(GlobalLocker, OwnerRelocksAndOthersWaitForTheLastUnlock)
{
    CGlobalLocker& lock = CGlobalLocker::GetInstance();
    lock.Lock();
    lock.Lock();

    std::atomic<bool> acquired{false};
    std::thread other([&] {
        lock.Lock();
        acquired = true;
        lock.Unlock();
    });

    lock.Unlock();
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(acquired) << "one Unlock of two must keep the lock";
    lock.Unlock();
    other.join();
    EXPECT_TRUE(acquired);
}

TEST(GlobalLocker, OneInstanceForConcurrentFirstUse)
{
    // Each thread writes its own slot, so the joins are the only synchronisation needed.
    std::vector<CGlobalLocker*> seen(8);
    std::vector<std::thread> threads;
    for (auto& slot : seen)
        threads.emplace_back([&slot] { slot = &CGlobalLocker::GetInstance(); });
    for (auto& t : threads)
        t.join();
    for (CGlobalLocker* p : seen)
        EXPECT_EQ(p, &CGlobalLocker::GetInstance());
}

TEST(GlobalLocker, ReleaseByANonOwnerReleasesNothing)
{
    CGlobalLocker& lock = CGlobalLocker::GetInstance();
    lock.Lock();
    // Unlocking from a thread that does not own the lock must leave the owner's count as it was.
    std::thread([&] { lock.Unlock(); }).join();

    std::atomic<bool> acquired{false};
    std::thread other([&] {
        lock.Lock();
        acquired = true;
        lock.Unlock();
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(acquired);
    lock.Unlock();
    other.join();
    EXPECT_TRUE(acquired);
}

TEST(GlobalLocker, LockAbandonedByAnEndedThreadCanBeTaken)
{
    CGlobalLocker& lock = CGlobalLocker::GetInstance();
    std::thread([&] { lock.Lock(); }).join();

    std::atomic<bool> acquired{false};
    std::thread other([&] {
        lock.Lock();
        acquired = true;
        lock.Unlock();
    });
    other.join();
    EXPECT_TRUE(acquired);
}

TEST(GlobalLocker, TryLockGivesUpWhileAnotherThreadHoldsTheLock)
{
    CGlobalLocker& lock = CGlobalLocker::GetInstance();
    lock.Lock();
    ASSERT_TRUE(lock.TryLock(0)) << "the owner takes it again at once";
    lock.Unlock();

    // Starts true, so false afterwards proves that TryLock(20) gave up.
    bool taken = true;
    std::thread([&] { taken = lock.TryLock(20); }).join();
    EXPECT_FALSE(taken);
    lock.Unlock();

    std::thread([&] {
        taken = lock.TryLock(20);
        if (taken)
            lock.Unlock();
    }).join();
    EXPECT_TRUE(taken) << "free again after the owner's last Unlock";
}

} // namespace
