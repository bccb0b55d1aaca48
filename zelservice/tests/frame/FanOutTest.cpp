/*
 * Tests how the service hands events to its listeners, on a started service built by
 * ServiceFixture from a config with a single Hsi88 system of id 1. Listeners are test objects the
 * service does not own, so each test removes them before they go out of scope. Where an event
 * thread may still be delivering, the test stops the service before it removes listeners or reads
 * what they heard. The cases check that a requester is skipped for the event its own request
 * caused, and that an event thread starts only when someone else listens. They also check that
 * throwing or leaving listeners don't cut the others off, that listeners may come and go during
 * deliveries, and that async events held up by a slow listener keep their order.
 */
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/ServiceTestSupport.h"
#include "vorn/core/Exception.h"

namespace {

using service_test::RecordingListener;
using service_test::ServiceFixture;

// The caller keeps the listener alive: every test removes it before it is destroyed, as the
// visitor threads below do just before their delete.
vorn::Pointer<ZelServiceListener> pointer(ZelServiceListener& listener) {
    return vorn::StaticPointer<ZelServiceListener>(&listener);
}

// The payload is null, and the expectations below see such an event as a bare Event element
// carrying only its system id.
vorn::Pointer<EventDto> emptyEvent(uint32_t systemId) {
    return vorn::DynamicPointer<EventDto>(new EventDto(systemId, vorn::Pointer<Dto>()));
}

class FanOutTest : public ::testing::Test, public ServiceFixture {
protected:
    void SetUp() override {
        // The single system, id 1, that system(1) and every event of id 1 in these tests refer to.
        writeConfig("<Config><Service><Systems><Hsi88 Id=\"1\"/></Systems></Service></Config>");
        service = makeService();
        service->startService();
    }

    void TearDown() override { stop(); }

    // Also waits for every event thread.
    void stop() {
        // The flag keeps stopService to one call when a test has already stopped the service
        // before TearDown runs.
        if (!stopped) {
            stopped = true;
            service->stopService();
        }
    }

    vorn::Pointer<ZelService> service;
    bool stopped = false;
};

TEST_F(FanOutTest, AnswerEventSkipsTheRequesterAndSystemEventReachesAll) {
    RecordingListener requester, other, third;
    for (RecordingListener* listener : {&requester, &other, &third}) {
        service->addListener(pointer(*listener));
    }
    // A system's restart answers with a Restart for the other clients.
    vorn::Pointer<ResponseDto> answer =
        service->execute(1, ZelServiceInterface::RESTART, vorn::Pointer<Dto>(), true, pointer(requester));
    EXPECT_EQ(answer->getSystemId(), 1u);
    // Fired by the system itself rather than answered to a request, so all three listeners expect
    // it, the requester included.
    system(1)->fireEvent(emptyEvent(1));
    // Stopping first lets the event thread finish handing the Restart to the others before their
    // lists are read.
    stop();
    for (RecordingListener* listener : {&requester, &other, &third}) {
        service->removeListener(pointer(*listener));
    }

    // The requester hears only the system's own event, not the Restart that its request caused.
    EXPECT_EQ(requester.getEvents(), std::vector<std::string>{"<Event System=\"1\"/>"});
    for (RecordingListener* listener : {&other, &third}) {
        std::vector<std::string> events = listener->getEvents();
        // The event thread and the system's own event do not wait for each other.
        std::sort(events.begin(), events.end());
        EXPECT_EQ(events, (std::vector<std::string>{"<Event System=\"1\"/>",
                                                    "<Event System=\"1\"><Restart/></Event>"}));
    }
}

// A restart after which the system does not run is refused to the requester in the system's name; the
// others hear of the restart all the same, so that they read the description again.
TEST_F(FanOutTest, ARefusedRestartIsStillAnnouncedToTheOthers) {
    RecordingListener requester, other;
    for (RecordingListener* listener : {&requester, &other}) {
        service->addListener(pointer(*listener));
    }
    // Makes system 1 inactive, so the restart below ends with the refusal checked next.
    system(1)->active = false;
    vorn::Pointer<ResponseDto> answer =
        service->execute(1, ZelServiceInterface::RESTART, vorn::Pointer<Dto>(), true, pointer(requester));
    EXPECT_EQ(service_test::oneLine(answer->toXml()),
              "<Response Errors=\"1\" System=\"1\"><Message Id=\"0065\">Error: the HSI-88 is "
              "inactive.</Message></Response>");
    stop();
    for (RecordingListener* listener : {&requester, &other}) {
        service->removeListener(pointer(*listener));
    }
    // The requester gets its refusal only as the answer, never as an event.
    EXPECT_TRUE(requester.getEvents().empty());
    EXPECT_EQ(other.getEvents(), std::vector<std::string>{"<Event System=\"1\"><Restart/></Event>"});
}

// fireAsyncEvent reports whether it started an event thread. Each case sets which listeners are
// registered and whether the requester is passed along.
TEST_F(FanOutTest, EventThreadOnlyWhenSomeoneElseListens) {
    RecordingListener requester, other;
    struct Case {
        const char* name;
        bool withRequester;
        std::vector<RecordingListener*> listeners;
        bool threadStarted;
    };
    const Case cases[] = {
        {"nobody", false, {}, false},
        {"one listener, no requester", false, {&other}, true},
        {"the requester alone", true, {&requester}, false},
        {"the requester and another", true, {&requester, &other}, true},
    };
    for (const Case& c : cases) {
        for (RecordingListener* listener : c.listeners) {
            service->addListener(pointer(*listener));
        }
        vorn::Pointer<ZelServiceListener> asking =
            c.withRequester ? pointer(requester) : vorn::Pointer<ZelServiceListener>();
        // A thread is expected exactly when some registered listener is not the requester.
        EXPECT_EQ(service->fireAsyncEvent(emptyEvent(1), asking), c.threadStarted) << c.name;
        // Each case leaves the set empty again, so the next one starts from nothing.
        for (RecordingListener* listener : c.listeners) {
            service->removeListener(pointer(*listener));
        }
    }
}

// Listeners that misbehave while they are told.
class Unruly : public ZelServiceListener {
public:
    // THROW_LIBRARY and THROW_OTHER cover a library exception and a standard one. LEAVE removes
    // the listener during its own call, and REMOVE_NEXT removes the next element of its array.
    enum Behaviour { THROW_LIBRARY, THROW_OTHER, LEAVE, REMOVE_NEXT, QUIET };

    void notifyEvent(vorn::Pointer<EventDto>) override {
        // Counted before the behaviour runs, so a listener that throws still counts as having
        // heard.
        ++heard;
        switch (behaviour) {
        case THROW_LIBRARY:
            throw vorn::Exception("cannot write");
        case THROW_OTHER:
            throw std::runtime_error("gone wrong");
        case LEAVE:
            service->removeListener(pointer(*this));
            break;
        case REMOVE_NEXT:
            // Reaches a real listener only when this one sits in an array with a successor, as in
            // the test below.
            service->removeListener(pointer(*(this + 1)));
            break;
        case QUIET:
            break;
        }
    }

    Behaviour behaviour = QUIET;
    // Must be set before the listener is added, because LEAVE and REMOVE_NEXT call through it.
    ZelService* service = nullptr;
    int heard = 0;
};

TEST_F(FanOutTest, ThrowingAndLeavingListenersDoNotKeepTheEventFromTheOthers) {
    // One array, so the set holds them in this order (it is ordered by address).
    std::array<Unruly, 7> listeners;
    const Unruly::Behaviour behaviours[] = {Unruly::THROW_LIBRARY, Unruly::THROW_OTHER, Unruly::LEAVE,
                                            Unruly::QUIET,         Unruly::REMOVE_NEXT, Unruly::QUIET,
                                            Unruly::QUIET};
    for (std::size_t i = 0; i < listeners.size(); ++i) {
        listeners[i].behaviour = behaviours[i];
        listeners[i].service = &*service;
        service->addListener(pointer(listeners[i]));
    }
    // The counts are read right after these calls without stopping the service, so both deliveries
    // are expected to finish on this thread.
    service->notifyEvent(emptyEvent(1));
    service->notifyEvent(emptyEvent(1));
    // Indexes 2 and 5 are already gone, so this also removes listeners the service no longer
    // holds.
    for (Unruly& listener : listeners) {
        service->removeListener(pointer(listener));
    }
    // Index 2 left after the first event; index 5 was removed by index 4 before its turn.
    const int heard[] = {2, 2, 1, 2, 2, 0, 2};
    for (std::size_t i = 0; i < listeners.size(); ++i) {
        EXPECT_EQ(listeners[i].heard, heard[i]) << "listener " << i;
    }
}

// Three threads keep adding and removing short-lived listeners while this thread fires 200 system
// events and 200 async events.
TEST_F(FanOutTest, ListenersComeAndGoWhileEventsAreFannedOut) {
    RecordingListener steady;
    service->addListener(pointer(steady));
    std::atomic<bool> done{false};
    std::vector<std::thread> visitors;
    for (int t = 0; t < 3; ++t) {
        visitors.emplace_back([this, &done] {
            while (!done.load()) {
                // Freed right after leaving: removal must wait for a fan-out that is still calling it.
                RecordingListener* visitor = new RecordingListener();
                service->addListener(pointer(*visitor));
                service->removeListener(pointer(*visitor));
                delete visitor;
            }
        });
    }
    const int rounds = 200;
    int asyncEvents = 0;
    for (int i = 0; i < rounds; ++i) {
        system(1)->fireEvent(emptyEvent(1));
        // With steady registered and no requester, each call is expected to start a thread, so
        // asyncEvents should reach rounds.
        asyncEvents += service->fireAsyncEvent(emptyEvent(2), vorn::Pointer<ZelServiceListener>()) ? 1 : 0;
    }
    done = true;
    for (std::thread& visitor : visitors) {
        visitor.join();
    }
    // Stopping waits for the async deliveries, so the count below is final.
    stop();
    service->removeListener(pointer(steady));
    EXPECT_EQ(asyncEvents, rounds);
    // Steady hears each event once: 200 from system 1 plus 200 fired for id 2 makes 400.
    EXPECT_EQ(steady.getEvents().size(), static_cast<std::size_t>(2 * rounds));
}

// Holds the event thread in its first event until released; records which events came.
class SlowListener : public ZelServiceListener {
public:
    // Records the event, then blocks the delivering thread until release. Once released stays
    // true, later events pass straight through.
    void notifyEvent(vorn::Pointer<EventDto> event) override {
        std::unique_lock<std::mutex> lock(mutex);
        // Keeps the raw address, so the events are compared by identity, not by content.
        heard.push_back(&*event);
        changed.notify_all();
        changed.wait(lock, [this] { return released; });
    }

    // Returns once at least one event has been recorded, which means the event thread is now held
    // in notifyEvent.
    void awaitFirst() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return !heard.empty(); });
    }

    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }

    std::vector<const EventDto*> getHeard() {
        std::lock_guard<std::mutex> lock(mutex);
        return heard;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<const EventDto*> heard;
    bool released = false;
};

TEST_F(FanOutTest, FanOutsHeldUpByASlowListenerAllArriveInTheirOrder) {
    SlowListener slow;
    service->addListener(pointer(slow));
    std::vector<vorn::Pointer<EventDto>> events;
    std::vector<const EventDto*> expected;
    for (int i = 0; i < 300; ++i) {
        events.push_back(emptyEvent(1));
        // The events vector keeps every event alive until the end, so the stored addresses stay
        // distinct and valid.
        expected.push_back(&*events.back());
    }
    // This first event starts the thread that SlowListener holds.
    service->fireAsyncEvent(events[0], vorn::Pointer<ZelServiceListener>());
    slow.awaitFirst();
    // More than may wait at once: the requester waits for room until the listener goes on.
    std::thread requester([this, &events] {
        for (std::size_t i = 1; i < events.size(); ++i) {
            service->fireAsyncEvent(events[i], vorn::Pointer<ZelServiceListener>());
        }
    });
    slow.release();
    requester.join();
    stop();
    service->removeListener(pointer(slow));
    // All 300 events are expected, in the order they were fired.
    EXPECT_EQ(slow.getHeard(), expected);
}

} // namespace
