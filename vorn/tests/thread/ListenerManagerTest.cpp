#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "vorn/core/Pointer.h"
#include "vorn/tests/thread/ThreadTestSupport.h"
#include "vorn/thread/ListenerManager.h"

namespace vorn {
namespace {

class Listener {
public:
    virtual ~Listener() {}
    virtual void onEvent(int value) = 0;
};

class Source : public ListenerManager<Listener> {
public:
    void fire(int value) {
        notifyListeners([value](Listener& listener) { listener.onEvent(value); });
    }
};

// Writes its name into a shared log and then does whatever it was told to.
class NamedListener : public Listener {
public:
    NamedListener() {}
    NamedListener(std::string listenerName, std::vector<std::string>* calls)
        : name(listenerName), log(calls) {}
    void onEvent(int) override {
        log->push_back(name);
        if (action) action();
    }

    std::string name;
    std::vector<std::string>* log = nullptr;
    std::function<void()> action;
};

// Listeners in one array lie in ascending address order: element i is the i-th in a walk.
class ListenerManagerTest : public ::testing::Test {
protected:
    ListenerManagerTest() {
        for (int i = 0; i < 5; ++i) {
            objects[i].name = std::string(1, static_cast<char>('A' + i));
            objects[i].log = &log;
        }
    }
    Pointer<Listener> listener(int i) { return StaticPointer<Listener>(&objects[i]); }

    Source source;
    std::vector<std::string> log;
    NamedListener objects[5];
};

TEST_F(ListenerManagerTest, NotifiesInAddressOrderNotRegistrationOrder) {
    for (int i : {2, 0, 1})
        source.addListener(listener(i));
    source.fire(1);
    EXPECT_EQ(log, (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(ListenerManagerTest, OneObjectIsOneListenerWhateverItsHolder) {
    NamedListener* owned = new NamedListener("owned", &log);
    Pointer<Listener> owner = DynamicPointer<Listener>(owned);
    source.addListener(owner);
    source.addListener(StaticPointer<Listener>(owned));
    source.addListener(owner);
    source.fire(1);
    EXPECT_EQ(log, (std::vector<std::string>{"owned"}));

    source.removeListener(listener(0)); // not registered: nothing changes
    source.removeListener(StaticPointer<Listener>(owned));
    log.clear();
    source.fire(2);
    EXPECT_TRUE(log.empty());
}

// The listeners are held only by the manager: a listener that removes itself would be deleted in the
// middle of its own call, and a walk over the set itself would step on freed nodes.
TEST_F(ListenerManagerTest, AWalkSurvivesRemovalsAndFailuresAndReachesEveryRemainingListener) {
    std::vector<Pointer<Listener>> sorted;
    for (const char* name : {"1", "2", "3", "4", "5"})
        sorted.push_back(DynamicPointer<Listener>(new NamedListener(name, &log)));
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> names;
    for (const Pointer<Listener>& p : sorted)
        names.push_back(static_cast<NamedListener&>(*p).name);

    Listener* self = ~sorted[1];
    Listener* later = ~sorted[3];
    static_cast<NamedListener&>(*sorted[1]).action = [this, self, later] {
        source.removeListener(StaticPointer<Listener>(self));
        source.removeListener(StaticPointer<Listener>(later));
    };
    static_cast<NamedListener&>(*sorted[2]).action = [] { throw std::runtime_error("third failed"); };
    static_cast<NamedListener&>(*sorted[4]).action = [] { throw std::logic_error("last failed"); };
    for (const Pointer<Listener>& p : sorted)
        source.addListener(p);
    sorted.clear();

    try {
        source.fire(1);
        FAIL() << "the listener's exception did not reach the notifier";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "third failed"); // the first one, not the last
    }
    EXPECT_EQ(log, (std::vector<std::string>{names[0], names[1], names[2], names[4]}));

    // The lock was released on the way out: another thread can register at once.
    auto registering = std::async(std::launch::async, [&] { source.addListener(listener(0)); });
    ASSERT_EQ(registering.wait_for(test::safetyNet), std::future_status::ready);

    log.clear();
    EXPECT_THROW(source.fire(2), std::runtime_error);
    EXPECT_EQ(log.size(), 4u); // the three left and the new one
}

TEST_F(ListenerManagerTest, AListenerAddedDuringAWalkHearsTheNextEvent) {
    source.addListener(listener(1));
    objects[1].action = [&] { source.addListener(listener(4)); };
    source.fire(1);
    EXPECT_EQ(log, (std::vector<std::string>{"B"}));
    log.clear();
    source.fire(2);
    EXPECT_EQ(log, (std::vector<std::string>{"B", "E"}));
}

TEST_F(ListenerManagerTest, RegistrationsOfOtherThreadsWaitForTheWalk) {
    test::Latch entered;
    test::Latch release;
    objects[0].action = [&] {
        entered.open();
        release.await();
    };
    source.addListener(listener(0));
    auto walk = std::async(std::launch::async, [&] { source.fire(1); });
    ASSERT_TRUE(entered.await());
    auto registering = std::async(std::launch::async, [&] { source.addListener(listener(1)); });
    EXPECT_EQ(registering.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    release.open();
    walk.get();
    registering.get();
    EXPECT_EQ(log, (std::vector<std::string>{"A"}));
}

} // namespace
} // namespace vorn
