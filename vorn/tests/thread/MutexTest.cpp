/*
 * Tests a recursive mutex whose copies share one lock. tryLockElsewhere probes the lock from a
 * second thread, because the owning thread's own tryLock would succeed through recursion. The
 * tests cover ownership errors, recursion depth, timed waits, taking over a lock left by a thread
 * that ended, and the scoped Synchronizer.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "vorn/core/Exception.h"
#include "vorn/tests/thread/ThreadTestSupport.h"
#include "vorn/thread/Mutex.h"
#include "vorn/thread/Synchronizer.h"

namespace vorn {
namespace {

using test::safetyNetMs;

// Takes the mutex by value: a copy shares the lock, as CopiesShareOneLock shows. A successful
// probe unlocks at once, so the probe leaves the lock as it found it. get() blocks until the probe
// thread has answered.
bool tryLockElsewhere(Mutex mutex) {
    return std::async(std::launch::async,
                      [mutex]() mutable {
                          bool taken = mutex.tryLock();
                          if (taken) mutex.unlock();
                          return taken;
                      })
        .get();
}

TEST(MutexTest, UnlockByNonOwnerThrowsWithEperm) {
    Mutex mutex;
    try {
        // Nobody holds the mutex here, so even the creating thread is not its owner.
        mutex.unlock();
        FAIL() << "unlock of a free mutex did not throw";
    } catch (const NativeException& e) {
        EXPECT_EQ(e.getErrorCode(), 1u); // EPERM
    }
    test::Latch locked, release;
    std::thread owner([&] {
        mutex.lock();
        locked.open();
        release.await();
        mutex.unlock();
    });
    ASSERT_TRUE(locked.await());
    // The lock is held by the other thread, so this thread's unlock must fail and must leave that
    // thread's hold in place.
    EXPECT_THROW(mutex.unlock(), NativeException);
    release.open();
    owner.join();
    // The owner's unlock released the lock completely, so the main thread can take it again.
    EXPECT_TRUE(mutex.tryLock());
    mutex.unlock();
}

TEST(MutexTest, RecursiveLockNeedsAsManyUnlocks) {
    Mutex mutex;
    // Three acquisitions on one thread give a hold depth of 3, counted down by the loop below.
    EXPECT_TRUE(mutex.lock(0)); // free: time-out 0 takes it
    EXPECT_TRUE(mutex.lock());
    EXPECT_TRUE(mutex.tryLock());
    for (int level = 3; level > 0; --level) {
        // Unlocks until the last one leave a depth of at least 1, so the probe thread is still
        // kept out.
        EXPECT_FALSE(tryLockElsewhere(mutex)) << "still held at level " << level;
        mutex.unlock();
    }
    EXPECT_TRUE(tryLockElsewhere(mutex));
    // After three unlocks for three locks, this thread no longer owns the mutex.
    EXPECT_THROW(mutex.unlock(), NativeException);
}

TEST(MutexTest, TimedLockOnHeldMutexFailsNoEarlierThanTheTimeOut) {
    Mutex mutex;
    mutex.lock();
    // The lambda captures a copy, which waits on the same lock the main thread holds.
    auto result = std::async(std::launch::async, [mutex]() mutable {
        auto start = std::chrono::steady_clock::now();
        bool taken = mutex.lock(50);
        return std::make_pair(taken, test::millisecondsSince(start));
    });
    auto [taken, elapsed] = result.get();
    EXPECT_FALSE(taken);
    // Measured on a steady clock, so a wait cut short would show as less than 50 ms.
    EXPECT_GE(elapsed, 50.0);
    mutex.unlock();
}

TEST(MutexTest, MutexOfAThreadThatEndedIsTakenOver) {
    Mutex mutex;
    std::thread([mutex]() mutable {
        mutex.lock();
        mutex.lock();
    }).join();
    // The dead thread held the lock at depth 2, yet this one lock succeeds instead of waiting out
    // the safety net.
    ASSERT_TRUE(mutex.lock(safetyNetMs));
    mutex.unlock();
    // A single unlock frees the lock, so taking it over starts the new owner at depth 1, not at
    // the dead thread's depth of 2.
    EXPECT_TRUE(tryLockElsewhere(mutex));
}

TEST(MutexTest, CopiesShareOneLock) {
    Mutex* original = new Mutex();
    Mutex copy(*original);
    original->lock();
    EXPECT_FALSE(tryLockElsewhere(copy));
    original->unlock();
    // The lock outlives the object that created it while a copy still refers to it.
    delete original;
    EXPECT_TRUE(copy.tryLock());
    EXPECT_FALSE(tryLockElsewhere(copy));
    copy.unlock();
}

TEST(MutexTest, SynchronizerHoldsTheMutexForItsScope) {
    Mutex mutex;
    {
        Synchronizer outer(mutex);
        {
            Synchronizer inner(mutex);
            EXPECT_FALSE(tryLockElsewhere(mutex));
        }
        // Leaving the inner scope undoes only one level, so the outer Synchronizer still holds the
        // lock.
        EXPECT_FALSE(tryLockElsewhere(mutex));
    }
    EXPECT_TRUE(tryLockElsewhere(mutex));
}

TEST(MutexTest, MutexDestroyedWhileHeldByItsOwnerLeavesOtherLocksWorking) {
    // A robust mutex freed while still locked would stay linked in the owner's robust list.
    std::thread([] {
        // The test has no expectations: it passes when the thread finishes, so a hang or crash in
        // the later locks is what it would show.
        Mutex* doomed = new Mutex();
        doomed->lock();
        doomed->lock();
        delete doomed;
        Mutex other;
        for (int i = 0; i < 3; ++i) {
            other.lock();
            other.unlock();
        }
    }).join();
}

} // namespace
} // namespace vorn
