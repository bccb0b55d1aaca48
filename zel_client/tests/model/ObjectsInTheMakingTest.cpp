// Decoders and contacts while they are being made and while many threads use them: an event that comes
// right behind a new object's first answer reaches it, and threads that make objects and set values while
// the service reports changes and restarts neither race nor hang.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vorn/core/Pointer.h"
#include "zel_client/model/DigitalSystem.h"
#include "zel_client/model/Feedback.h"
#include "zel_client/model/FunctionGroupControl.h"
#include "zel_client/model/FunctionGroupFeedback.h"
#include "zel_client/model/FunctionGroupSwitch.h"
#include "zel_client/model/LocoDecoder.h"
#include "zel_client/model/SwitchDecoder.h"
#include "zel_client/tests/ClientRig.h"
#include "zel_client/tests/LayoutScript.h"
#include "zel_client/tests/doubles/FakeZelServer.h"

namespace {

using Fake = FakeZelServer;
using rig::Lines;
using vorn::Pointer;
using zel_client::Feedback;
using zel_client::LocoDecoder;
using zel_client::SwitchDecoder;

// The layout's three groups.
struct Layout : rig::LayoutClient {
    Layout()
        : control(system->getFunctionGroupControl()), accessories(system->getFunctionGroupSwitch()),
          feedback(system->getFunctionGroupFeedback()) {}

    Pointer<LocoDecoder> loco(uint32_t address) {
        return control->getLocoDecoder(control->getLocoProtocol("M2"), address, false);
    }
    Pointer<SwitchDecoder> accessory(uint32_t address) {
        return accessories->getSwitchDecoder(accessories->getDecoderProtocol("M"), address);
    }
    Pointer<Feedback> contact(uint32_t address) {
        return feedback->getFeedback(feedback->getFeedbackBus("right"), address);
    }

    Pointer<zel_client::FunctionGroupControl> control;
    Pointer<zel_client::FunctionGroupSwitch> accessories;
    Pointer<zel_client::FunctionGroupFeedback> feedback;
};

// Another client changes the object between the service's answer to the first query and the moment
// the object is cached: the event comes in the same send as the answer.
TEST(ObjectsInTheMakingTest, AnEventRightBehindTheFirstAnswerReachesTheNewObject) {
    struct Row {
        const char* kind;
        std::string query;
        std::string answerThenEvent;
        std::function<std::string(Layout&)> make;
    };
    const std::vector<Row> rows = {
        {"locomotive", "<Query>" + Fake::locoElement(3, "M2") + "</Query>",
         Fake::loco(3, "M2", Fake::speed("M2", 5, "forwards")) +
             Fake::event(1, Fake::locoElement(3, "M2", Fake::speed("M2", 7, "forwards"))),
         [](Layout& layout) { return "speed " + std::to_string(layout.loco(3)->getSpeedStep()); }},
        {"accessory", "<Query>" + Fake::decoderElement(5, "M", -1, "") + "</Query>",
         Fake::decoder(5, "M", 1, "0") + Fake::event(1, Fake::decoderElement(5, "M", 1, "1")),
         [](Layout& layout) { return "state " + std::to_string(layout.accessory(5)->getPortState()); }},
        {"contact", "<Query><Feedback Address=\"4\" Bus=\"right\"/></Query>",
         Fake::feedback("right", 4, 0) + Fake::event(1, Fake::feedbackElement("right", 4, 1)),
         [](Layout& layout) { return "value " + std::to_string(layout.contact(4)->getValue()); }},
    };
    const std::vector<std::string> expected = {"speed 7", "state 1", "value 1"};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].kind);
        Layout layout;
        layout.script.answer(rows[i].query, rows[i].answerThenEvent);
        rows[i].make(layout);
        // Once a later event has been handled, the one behind the answer has been too.
        layout.events({});
        EXPECT_EQ(expected[i], rows[i].make(layout));
        EXPECT_EQ(Lines{rows[i].query}, layout.sent());
    }
}

// Ends the process when the work has not finished within the safety time-out: a hang must not keep
// the run waiting for ever.
class Watchdog {
public:
    Watchdog() : thread([this] { watch(); }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            finished = true;
        }
        changed.notify_all();
        thread.join();
    }

private:
    void watch() {
        std::unique_lock<std::mutex> lock(mutex);
        if (!changed.wait_for(lock, rig::patience, [this] { return finished; })) {
            std::fprintf(stderr, "the threads hang\n");
            std::_Exit(1);
        }
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool finished = false;
    std::thread thread;
};

// Threads make decoders and contacts and set their values while the service reports locomotives,
// accessories, contacts and restarts of the system, and listeners set values from their calls.
TEST(ObjectsInTheMakingTest, ThreadsMakeAndSetWhileTheServiceReportsAndRestarts) {
    Layout layout;
    layout.script.answer("<Restart System=\"1\"/>", Fake::answer(1, ""));
    Watchdog watchdog;

    // The listeners' target has no listener of its own, so its replies wait for no listener's lock.
    Pointer<LocoDecoder> target = layout.loco(40);
    std::atomic<uint32_t> heard(0);
    layout.client.log.onCall("speed", [&] {
        const uint32_t count = ++heard;
        layout.loco(40)->setFunction(1, count % 2);
    });

    constexpr uint32_t rounds = 40;
    std::vector<std::thread> workers;
    for (uint32_t t = 0; t < 3; ++t) {
        workers.emplace_back([&layout, t] {
            for (uint32_t i = 0; i < rounds; ++i) {
                const uint32_t address = 1 + (t * 7 + i) % 12;
                Pointer<LocoDecoder> decoder = layout.loco(address);
                decoder->addListener(
                    vorn::StaticPointer<zel_client::LocoDecoderListener>(&layout.client.log));
                decoder->setSpeedStep(i % 15);
                decoder->setDirection(i % 2 ? LocoDecoder::DIRECTION_FORWARDS
                                            : LocoDecoder::DIRECTION_REARWARDS);
                layout.accessory(address)->setPort(i % 2, 1, i % 3 ? 0 : 250);
                Pointer<Feedback> contact = layout.contact(address);
                contact->getMaxValue();
                contact->getValue();
                if (i % 10 == t) layout.control->stopAllLoco();
            }
        });
    }
    workers.emplace_back([&layout] {
        for (uint32_t i = 0; i < rounds * 3; ++i) {
            const uint32_t address = 1 + i % 12;
            layout.client.fake.send(
                Fake::event(1, Fake::locoElement(address, i % 4 ? "M2" : "M1",
                                                 Fake::speed(i % 4 ? "M2" : "M1", i % 14))));
            layout.client.fake.send(
                Fake::event(1, Fake::decoderElement(address, "M", i % 2, std::to_string(i % 2))));
            layout.client.fake.send(Fake::event(1, Fake::feedbackElement("right", address, i % 2)));
            if (i % 25 == 0) layout.client.fake.send(Fake::event(1, "<Restart/>"));
        }
    });
    for (std::thread& worker : workers)
        worker.join();
    layout.events({});

    EXPECT_GT(heard.load(), 0u);
    EXPECT_TRUE(layout.control->findLocoDecoder("40M") == target);
}

} // namespace
