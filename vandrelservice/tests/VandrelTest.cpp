#include "vandrelservice/Vandrel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "FakeBackend.h"
#include "VandrelTestSupport.h"
#include "vandrelservice/VandrelNls.h"
#include "vorn/core/Exception.h"

namespace {

std::string withZero(const std::string& text) {
    return text + std::string(1, '\0');
}

class VandrelTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake = new FakeBackend();
        backend = vorn::DynamicPointer<VandrelBackend>(fake);
        fake->setReply(VandrelBackend::VERSION_INFO, withZero("VANDREL-FAKE 0.1"));
        fake->setReply(VandrelBackend::COM_PORT, withZero("/dev/fake0"));
    }

    vorn::Pointer<Vandrel> makeLink() { return vorn::DynamicPointer<Vandrel>(new Vandrel(backend)); }

    ConsoleCapture console;
    FakeBackend* fake = nullptr;
    vorn::Pointer<VandrelBackend> backend;
};

TEST_F(VandrelTest, OpenAndCloseWriteTheirMessagesOnceAndEndBothReaders) {
    vorn::Pointer<Vandrel> link = makeLink();
    ASSERT_TRUE(fake->waitUntilReadersWait());
    EXPECT_EQ(console.lines(),
              std::vector<std::string>{"Vandrel-driver connected at /dev/fake0: VANDREL-FAKE 0.1"});

    link.setNull();
    EXPECT_EQ(fake->getCallsInside(), 0);
    EXPECT_GE(fake->getCloseCalls(), 1);
    EXPECT_EQ(console.lines(),
              (std::vector<std::string>{"Vandrel-driver connected at /dev/fake0: VANDREL-FAKE 0.1",
                                        "Vandrel-driver disconnected."}));
}

TEST_F(VandrelTest, BackEndThatDoesNotOpenStartsNothing) {
    fake->failOpen(true);
    try {
        makeLink();
        FAIL() << "no failure";
    } catch (const vorn::NativeException& e) {
        EXPECT_EQ(e.getMessage().rfind("Error accessing the usb driver.", 0), 0u) << e.getMessage();
    }
    EXPECT_EQ(fake->getReadCalls(), 0);
    EXPECT_EQ(fake->getEventCalls(), 0);
    EXPECT_TRUE(console.lines().empty());
}

TEST_F(VandrelTest, FailedRequestAtOpenEndsBothReadersBeforeItLeaves) {
    for (uint32_t code : {VandrelBackend::COM_PORT, VandrelBackend::VERSION_INFO}) {
        SCOPED_TRACE(code);
        fake = new FakeBackend();
        backend = vorn::DynamicPointer<VandrelBackend>(fake);
        fake->setReply(VandrelBackend::VERSION_INFO, withZero("VANDREL-FAKE 0.1"));
        fake->failCode(code);
        EXPECT_THROW(makeLink(), vorn::NativeException);
        // Both readers ran and have left the back end for good: nothing refers to the link's buffer.
        EXPECT_EQ(fake->getReadCalls(), 1);
        EXPECT_EQ(fake->getEventCalls(), 1);
        EXPECT_EQ(fake->getCallsInside(), 0);
        EXPECT_EQ(fake->getCloseCalls(), 1);
    }
    EXPECT_TRUE(console.lines().empty());
}

TEST_F(VandrelTest, RepliesEndAtTheirZeroByteOrTheirEnd) {
    vorn::Pointer<Vandrel> link = makeLink();
    const std::string longest(127, 'v');
    struct Case {
        std::string reply;
        std::string text;
    };
    const Case cases[] = {
        {withZero(longest), longest},
        {"VANDR", "VANDR"},
        {withZero("COM3") + "junk", "COM3"},
        {"", ""},
        // More than the 128 bytes asked for is never read.
        {std::string(200, 'x'), std::string(128, 'x')},
    };
    for (const Case& c : cases) {
        fake->setReply(VandrelBackend::VERSION_INFO, c.reply);
        fake->setReply(VandrelBackend::COM_PORT, c.reply);
        EXPECT_EQ(link->getVersionInfo(), c.text) << c.reply;
        EXPECT_EQ(link->getComPort(), c.text) << c.reply;
    }

    struct Count {
        std::string reply;
        int clients;
    };
    const Count counts[] = {
        {"", 0}, {std::string("\x02\0\0\0", 4), 2}, {"\xFE\xFF\xFF\xFF", -2}, {"\x01", 1}};
    for (const Count& c : counts) {
        fake->setReply(VandrelBackend::CONNECTED_CLIENTS, c.reply);
        EXPECT_EQ(link->getNumberOfConnectedClients(), c.clients);
    }

    fake->failCode(VandrelBackend::CONNECTED_CLIENTS);
    EXPECT_THROW(link->getNumberOfConnectedClients(), vorn::NativeException);
}

TEST_F(VandrelTest, ReadOfNoBytesReachesEveryListenerOnce) {
    Recorder first;
    Recorder second;
    vorn::Pointer<Vandrel> link = makeLink();
    link->addListener(vorn::StaticPointer<VandrelListener>(&first));
    link->addListener(vorn::StaticPointer<VandrelListener>(&second));
    fake->pushData("");
    ASSERT_TRUE(fake->waitForDataWalks(1));
    EXPECT_EQ(first.calls(), std::vector<std::string>{"data "});
    EXPECT_EQ(second.calls(), std::vector<std::string>{"data "});
    link.setNull();
}

TEST_F(VandrelTest, EventMaskBitsBecomeCallsInOrder) {
    Recorder recorder;
    vorn::Pointer<Vandrel> link = makeLink();
    link->addListener(vorn::StaticPointer<VandrelListener>(&recorder));
    struct Case {
        std::string completion;
        std::vector<std::string> calls;
    };
    auto mask = [](uint32_t bits) { return std::string(1, static_cast<char>(bits)) + std::string(3, '\0'); };
    const Case cases[] = {
        {mask(0x3), {"break on", "break off"}},
        {mask(0xC), {"opened", "closed"}},
        {mask(0x5), {"break on", "opened"}},
        {mask(0xF0), {}},
        {"", {}},
        {mask(0x0), {}},
        {std::string("\x08", 1), {"closed"}},
    };
    int walks = 0;
    for (const Case& c : cases) {
        recorder.clear();
        fake->pushEvent(c.completion);
        ASSERT_TRUE(fake->waitForEventWalks(++walks));
        EXPECT_EQ(recorder.calls(), c.calls) << walks;
    }
    link.setNull();
}

// The two readers race: the bytes of a program that has just opened the port reach the listeners only
// after its opening, whichever reader comes first. Without an event reader the bytes still go on.
TEST_F(VandrelTest, BytesOfAProgramComeAfterItsOpening) {
    Recorder recorder;
    vorn::Pointer<Vandrel> link = makeLink();
    link->addListener(vorn::StaticPointer<VandrelListener>(&recorder));
    fake->pushData("xV", 1);
    ASSERT_TRUE(fake->waitForDataReturned(1));
    fake->pushMask(0x4);
    ASSERT_TRUE(recorder.waitForCalls(2));
    fake->pushData("y", 1);
    ASSERT_TRUE(recorder.waitForCalls(3));
    EXPECT_EQ(recorder.calls(), (std::vector<std::string>{"opened", "data xV", "data y"}));

    // The event reader fails as it wakes for the next event, and ends.
    recorder.clear();
    fake->failCode(VandrelBackend::LINE_EVENT);
    fake->pushData("z", 2);
    ASSERT_TRUE(fake->waitForDataReturned(3));
    fake->pushMask(0x4);
    ASSERT_TRUE(recorder.waitForCalls(1));
    EXPECT_EQ(recorder.calls(), std::vector<std::string>{"data z"});
    link.setNull();
}

// Answers the bytes it is handed on the link, as an emulator does.
class Answerer : public Recorder {
public:
    explicit Answerer(Vandrel& answerLink) : link(answerLink) {}
    void notifyData(vorn::Pointer<char> data, unsigned int length) override {
        Recorder::notifyData(data, length);
        link.write(vorn::DynamicPointer<char>(new char[1]{'!'}, 1), 1);
    }

private:
    Vandrel& link;
};

// One program sends "abc" and closes the port, the next opens it and sends "d": whichever reader reads
// its part first, the listeners hear it in the order of the stream, and each answer names the bytes it
// answers.
TEST_F(VandrelTest, BytesAndLineEventsKeepTheOrderOfTheStream) {
    for (bool eventsFirst : {true, false}) {
        SCOPED_TRACE(eventsFirst ? "line events read first" : "bytes read first");
        SetUp();
        vorn::Pointer<Vandrel> link = makeLink();
        Answerer answerer(*link);
        link->addListener(vorn::StaticPointer<VandrelListener>(&answerer));
        auto pushEvents = [&] {
            fake->pushMask(0x4, 0);
            fake->pushMask(0x8, 3);
            fake->pushMask(0x4, 3);
        };
        auto pushBytes = [&] {
            fake->pushData("abc", 1);
            fake->pushData("d", 3);
        };
        if (eventsFirst) {
            pushEvents();
            // The closing waits for the bytes before it.
            ASSERT_TRUE(fake->waitForEventsReturned(2));
            pushBytes();
        } else {
            pushBytes();
            // The first bytes wait for the opening before them.
            ASSERT_TRUE(fake->waitForDataReturned(1));
            pushEvents();
        }
        ASSERT_TRUE(answerer.waitForCalls(5));
        ASSERT_TRUE(fake->waitForWrites(2));
        EXPECT_EQ(answerer.calls(),
                  (std::vector<std::string>{"opened", "data abc", "closed", "opened", "data d"}));
        EXPECT_EQ(fake->getWriteEvents(), (std::vector<uint64_t>{1, 3}));
        link->removeListener(vorn::StaticPointer<VandrelListener>(&answerer));
        link.setNull();
    }
}

// A reader that has ended holds the other one up no longer.
TEST_F(VandrelTest, LineEventsGoOnWhenTheDataReaderHasEnded) {
    Recorder recorder;
    vorn::Pointer<Vandrel> link = makeLink();
    link->addListener(vorn::StaticPointer<VandrelListener>(&recorder));
    ASSERT_TRUE(fake->waitUntilReadersWait());
    fake->failRead(true);
    fake->pushMask(0x8, 5);
    ASSERT_TRUE(recorder.waitForCalls(1));
    EXPECT_EQ(recorder.calls(), std::vector<std::string>{"closed"});
    link.setNull();
}

TEST_F(VandrelTest, ListenerThatThrowsKeepsThePortListening) {
    Recorder thrower;
    thrower.throwOn("bad");
    Recorder other;
    vorn::Pointer<Vandrel> link = makeLink();
    link->addListener(vorn::StaticPointer<VandrelListener>(&thrower));
    link->addListener(vorn::StaticPointer<VandrelListener>(&other));
    fake->pushData("bad");
    fake->pushData("good");
    ASSERT_TRUE(fake->waitForDataWalks(2));
    fake->pushMask(0x4);
    ASSERT_TRUE(fake->waitForEventWalks(1));
    EXPECT_EQ(thrower.calls(), (std::vector<std::string>{"data bad", "data good", "opened"}));
    EXPECT_EQ(other.calls(), (std::vector<std::string>{"data bad", "data good", "opened"}));
    link.setNull();
}

TEST_F(VandrelTest, FailedReadEndsOnlyItsReader) {
    Recorder recorder;
    vorn::Pointer<Vandrel> link = makeLink();
    link->addListener(vorn::StaticPointer<VandrelListener>(&recorder));
    ASSERT_TRUE(fake->waitUntilReadersWait());
    fake->failRead(true);
    fake->pushMask(0x4);
    ASSERT_TRUE(fake->waitForEventWalks(1));
    EXPECT_EQ(fake->getReadCalls(), 1);
    EXPECT_EQ(recorder.calls(), std::vector<std::string>{"opened"});
    link.setNull();
    EXPECT_EQ(fake->getCallsInside(), 0);
}

TEST_F(VandrelTest, RemovingAListenerWaitsForItsDelivery) {
    Recorder slow;
    slow.holdOn("slow");
    vorn::Pointer<Vandrel> link = makeLink();
    vorn::Pointer<VandrelListener> listener = vorn::StaticPointer<VandrelListener>(&slow);
    link->addListener(listener);
    fake->pushData("slow");
    ASSERT_TRUE(slow.waitUntilHeld());

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> order;
    bool removing = false;
    std::thread remover([&] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            removing = true;
        }
        changed.notify_all();
        link->removeListener(listener);
        std::lock_guard<std::mutex> lock(mutex);
        order.push_back("removed");
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return removing; });
        order.push_back("released");
    }
    slow.release();
    remover.join();
    EXPECT_EQ(order, (std::vector<std::string>{"released", "removed"}));

    // Gone from then on.
    fake->pushData("after");
    ASSERT_TRUE(fake->waitForDataWalks(2));
    EXPECT_EQ(slow.calls(), std::vector<std::string>{"data slow"});
    link.setNull();
}

TEST_F(VandrelTest, ConcurrentAnswersArriveWholeAndNeverInterleaved) {
    vorn::Pointer<Vandrel> link = makeLink();
    constexpr int perWriter = 1000;
    // 19 bytes each: "W1:000042-abcdefghi".
    auto answer = [](int writer, int index) {
        std::string number = std::to_string(index);
        return "W" + std::to_string(writer) + ":" + std::string(6 - number.size(), '0') + number +
               "-abcdefghi";
    };
    auto writeAll = [&](int writer) {
        for (int i = 0; i < perWriter; ++i) {
            std::string text = answer(writer, i);
            vorn::Pointer<char> bytes = vorn::DynamicPointer<char>(new char[text.size()], 19);
            text.copy(~bytes, text.size());
            link->write(bytes, 19);
        }
    };
    std::thread first(writeAll, 1);
    std::thread second(writeAll, 2);
    first.join();
    second.join();

    std::string stream = fake->getStream();
    ASSERT_EQ(stream.size(), 2u * perWriter * 19);
    std::set<std::string> expected;
    for (int writer : {1, 2}) {
        for (int i = 0; i < perWriter; ++i) {
            expected.insert(answer(writer, i));
        }
    }
    std::set<std::string> seen;
    int next[3] = {0, 0, 0};
    for (size_t at = 0; at < stream.size(); at += 19) {
        std::string unit = stream.substr(at, 19);
        ASSERT_EQ(expected.count(unit), 1u) << "mixed answer at byte " << at << ": " << unit;
        int writer = unit[1] - '0';
        // Each writer's answers in its own order.
        EXPECT_EQ(unit, answer(writer, next[writer]++));
        seen.insert(unit);
    }
    EXPECT_EQ(seen.size(), expected.size());
    link.setNull();
}

TEST_F(VandrelTest, WriteFailuresReachTheCaller) {
    vorn::Pointer<Vandrel> link = makeLink();
    vorn::Pointer<char> bytes = vorn::DynamicPointer<char>(new char[4]{'O', 'k', '.', '\r'}, 4);
    EXPECT_THROW(link->write(bytes, 5), vorn::IndexOutOfBoundsException);
    fake->failWrite(true);
    EXPECT_THROW(link->write(bytes, 4), vorn::NativeException);
    fake->failWrite(false);
    link->write(bytes, 4);
    EXPECT_EQ(fake->getWrites(), std::vector<std::string>{"Ok.\r"});
    link.setNull();
}

} // namespace
