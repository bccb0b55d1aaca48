/*
 * Tests SafeSet, an ordered unique set, and SafeQueue, a first-in-first-out queue, each guarded by
 * a recursive mutex. Probe lets a test stop an operation part-way through copying a value, or make
 * that copy throw. returnsWhileOthersWait runs a check on another thread within the safety net, so
 * a lock left held after an exception shows up as a failed expectation. The tests cover ordering
 * and uniqueness, the container staying unchanged after a failed copy, destruction waiting for a
 * running operation, and a two-producer stress run.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "vorn/core/Exception.h"
#include "vorn/tests/thread/ThreadTestSupport.h"
#include "vorn/thread/SafeQueue.h"
#include "vorn/thread/SafeSet.h"

namespace {

using std::chrono::milliseconds;

// Blocks in its copy constructor while a latch is set, or throws there: an operation that copies it
// is then "inside" the container.
struct Probe {
    // Only this field is compared and copied, so a copy of a probe that blocks or throws is a
    // plain probe.
    int value = 0;
    vorn::test::Latch* entered = nullptr;
    vorn::test::Latch* release = nullptr;
    bool throwOnCopy = false;

    Probe() {}
    explicit Probe(int number) : value(number) {}
    // The copy never takes the latches or throwOnCopy, so a value the container stored from a slow
    // probe does not block again when copied later.
    Probe(const Probe& other) : value(other.value) {
        if (other.throwOnCopy) throw std::runtime_error("copy failed");
        if (other.entered != nullptr) {
            // Opens entered before waiting, so the test knows the operation is now inside the
            // copy.
            other.entered->open();
            other.release->await();
        }
    }
    Probe& operator=(const Probe& other) {
        value = other.value;
        return *this;
    }
    bool operator<(const Probe& other) const { return value < other.value; }
};

// The operation runs on another thread, so it must take the container's lock like any outside
// caller would.
template <class F> bool returnsWhileOthersWait(F operation) {
    auto done = std::async(std::launch::async, operation);
    return done.wait_for(vorn::test::safetyNet) == std::future_status::ready;
}

TEST(SafeSetTest, InsertKeepsValuesUniqueInOrder) {
    SafeSet<std::string> set;
    EXPECT_EQ(set.size(), 0u);
    EXPECT_TRUE(set.empty());

    for (const char* value : {"m", "c", "x", "c"})
        set.insert(value);
    // Like std::set::insert, a duplicate returns the element already stored together with false.
    std::pair<SafeSet<std::string>::Set::iterator, bool> again = set.insert("m");
    EXPECT_FALSE(again.second);
    EXPECT_EQ(*again.first, "m");
    std::pair<SafeSet<std::string>::Set::iterator, bool> added = set.insert("a");
    EXPECT_TRUE(added.second);
    EXPECT_EQ(*added.first, "a");
    // getSet exposes the ordered contents: the five inserts of m, c, x, c, a end up as a, c, m, x.
    EXPECT_EQ(std::vector<std::string>(set.getSet().begin(), set.getSet().end()),
              (std::vector<std::string>{"a", "c", "m", "x"}));

    // erase returns how many elements it removed, so a second erase of the same value gives 0.
    EXPECT_EQ(set.erase("c"), 1u);
    EXPECT_EQ(set.erase("c"), 0u);
    EXPECT_EQ(set.size(), 3u);
    set.clear();
    EXPECT_TRUE(set.empty());
}

TEST(SafeSetTest, CustomOrder) {
    // The comparator is the second template argument; with std::greater, 2, 9 and 4 come out as 9,
    // 4, 2.
    SafeSet<int, std::greater<int>> set;
    for (int value : {2, 9, 4})
        set.insert(value);
    EXPECT_EQ(std::vector<int>(set.getSet().begin(), set.getSet().end()), (std::vector<int>{9, 4, 2}));
}

// The walk of an owner holds the mutex; operations on the same thread go through, other threads wait.
TEST(SafeSetTest, TheMutexIsRecursiveAndKeepsOtherThreadsOut) {
    SafeSet<int> set;
    vorn::test::Latch outsiderDone;
    std::future<void> outsider;
    {
        vorn::Synchronizer walk(set.getMutex());
        // This insert already holds the lock through walk, so it goes through only because the
        // lock is recursive.
        set.insert(1);
        EXPECT_EQ(set.size(), 1u);
        outsider = std::async(std::launch::async, [&] {
            set.insert(2);
            outsiderDone.open();
        });
        // A 100 ms time-out shows that the outsider is blocked while walk holds the mutex.
        EXPECT_EQ(outsider.wait_for(milliseconds(100)), std::future_status::timeout);
        EXPECT_EQ(set.size(), 1u);
    }
    // Leaving the scope releases walk, so the blocked insert of 2 now completes.
    ASSERT_TRUE(outsiderDone.await());
    EXPECT_EQ(set.size(), 2u);
}

TEST(SafeSetTest, AFailingCopyLeavesTheSetUnchangedAndUnlocked) {
    SafeSet<Probe> set;
    Probe bad(1);
    bad.throwOnCopy = true;
    EXPECT_THROW(set.insert(bad), std::runtime_error);
    // Runs on another thread, so it can only finish if the throwing insert released the mutex.
    EXPECT_TRUE(returnsWhileOthersWait([&] { EXPECT_TRUE(set.empty()); }));
}

TEST(SafeQueueTest, ValuesComeOutInTheOrderPushed) {
    SafeQueue<std::string> queue;
    EXPECT_EQ(queue.size(), 0u);
    EXPECT_TRUE(queue.empty());
    for (const char* value : {"one", "two", "three"})
        queue.push(value);
    EXPECT_EQ(queue.size(), 3u);
    std::string& front = queue.front();
    queue.push("four"); // the reference stays valid while producers push
    EXPECT_EQ(front, "one");
    std::vector<std::string> out;
    while (!queue.empty()) {
        out.push_back(queue.front());
        queue.pop();
    }
    EXPECT_EQ(out, (std::vector<std::string>{"one", "two", "three", "four"}));
}

TEST(SafeQueueTest, FrontAndPopOnAnEmptyQueueThrowAndChangeNothing) {
    SafeQueue<int> queue;
    for (int round = 0; round < 2; ++round) {
        // Round 0 tries both operations on a queue that was never used; round 1 tries them after a
        // push and a pop have emptied it.
        for (int which = 0; which < 2; ++which) {
            try {
                if (which == 0)
                    queue.front();
                else
                    queue.pop();
                ADD_FAILURE() << "no exception, operation " << which;
            } catch (const vorn::IndexOutOfBoundsException& e) {
                // front and pop both report this same value, limit and direction.
                EXPECT_EQ(e.getValue(), 0);
                EXPECT_EQ(e.getLimit(), -1);
                EXPECT_TRUE(e.isTooHigh());
            }
            EXPECT_TRUE(queue.empty());
        }
        // Once more after the queue has held a value.
        queue.push(5);
        queue.pop();
    }
    queue.push(7);
    EXPECT_EQ(queue.front(), 7);
    // Runs on another thread to show that the throwing calls left the mutex free.
    EXPECT_TRUE(returnsWhileOthersWait([&] { EXPECT_EQ(queue.size(), 1u); }));
}

TEST(SafeQueueTest, AFailingCopyLeavesTheQueueUnchangedAndUnlocked) {
    SafeQueue<Probe> queue;
    queue.push(Probe(1));
    Probe bad(2);
    bad.throwOnCopy = true;
    EXPECT_THROW(queue.push(bad), std::runtime_error);
    // The first value survives untouched, and the check can only run because the failed push left
    // the mutex free.
    EXPECT_TRUE(returnsWhileOthersWait([&] {
        EXPECT_EQ(queue.size(), 1u);
        EXPECT_EQ(queue.front().value, 1);
    }));
}

// Destroying a container waits until an operation that another thread is running on it has returned.
TEST(SafeQueueTest, DestructionWaitsForARunningOperation) {
    auto* queue = new SafeQueue<Probe>();
    vorn::test::Latch entered;
    vorn::test::Latch release;
    std::atomic<bool> pushReturned{false};
    Probe slow(3);
    slow.entered = &entered;
    slow.release = &release;
    std::thread producer([&] {
        // Blocks inside Probe's copy constructor during the push, until release is opened.
        queue->push(slow);
        pushReturned = true;
    });
    // Once entered is open, the producer is inside push, so the delete below begins during a
    // running operation.
    ASSERT_TRUE(entered.await());
    auto destroyer = std::async(std::launch::async, [&] { delete queue; });
    // After 100 ms the delete has still not returned, and the push has not returned either.
    EXPECT_EQ(destroyer.wait_for(milliseconds(100)), std::future_status::timeout);
    EXPECT_FALSE(pushReturned);
    release.open();
    producer.join();
    // Opening release lets the copy, and then the push, finish; only after that can the delete
    // return.
    EXPECT_EQ(destroyer.wait_for(vorn::test::safetyNet), std::future_status::ready);
}

TEST(SafeQueueTest, TwoProducersAndOneConsumerLoseNothingAndKeepEachOrder) {
    const int perProducer = 50000;
    SafeQueue<std::pair<int, int>> queue;
    // Each producer pushes pairs of its own number and a running index, 0 to 49999.
    auto produce = [&](int producer) {
        for (int i = 0; i < perProducer; ++i)
            queue.push(std::make_pair(producer, i));
    };
    std::thread first(produce, 0);
    std::thread second(produce, 1);
    int next[2] = {0, 0};
    int received = 0;
    bool inOrder = true;
    auto deadline = std::chrono::steady_clock::now() + vorn::test::safetyNet;
    // The deadline bounds the loop, so lost values show up as a low count instead of a hang.
    while (received < 2 * perProducer && std::chrono::steady_clock::now() < deadline) {
        if (queue.empty()) {
            std::this_thread::yield();
            continue;
        }
        // front and pop are separate calls; with one consumer, the value at the front cannot
        // change between them.
        std::pair<int, int> item = queue.front();
        queue.pop();
        // next holds the index expected next from each producer. For example, if producer 0
        // delivers 0, 1 and then 3, then 3 is checked against 2 and the order is marked broken.
        if (item.second != next[item.first]) inOrder = false;
        next[item.first] = item.second + 1;
        ++received;
    }
    first.join();
    second.join();
    EXPECT_EQ(received, 2 * perProducer);
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(next[0], perProducer);
    EXPECT_EQ(next[1], perProducer);
    EXPECT_TRUE(queue.empty());
}

} // namespace
