#include "zelservice/signal/BusInterfaceUsb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "simulators/velmora/VelmoraSim.h"
#include "tests/support/StoppedProcess.h"
#include "tests/support/VelmoraTestSupport.h"
#include "vorn/platform/ChildProcess.h"
#include "vorn/thread/Thread.h"
#include "zelservice/catalogues/ZelException.h"

using testdev::expectUsbFailure;
using testdev::thrownBy;
using velmora::bytes;
using velmora::patience;
using velmora::VelmoraStation;

namespace {

typedef std::vector<std::string> Calls;

// Writes down every call in order, with the priority of the thread it came on.
class RecordingListener : public BusListener {
public:
    void notifyShortCircuit(bool on) override {
        add(std::string("notifyShortCircuit(") + (on ? "true" : "false") + ")");
    }
    void notifyBufferEmpty(unsigned char count) override {
        add("notifyBufferEmpty(" + std::to_string(count) + ")");
        if (onBufferEmpty) onBufferEmpty();
    }
    void notifyError(unsigned int code) override { add("notifyError(" + std::to_string(code) + ")"); }
    void notifyStationLost() override { add("notifyStationLost()"); }

    // The calls up to the first one equal to last, which is taken but not returned; waits for it.
    Calls takeUntil(const std::string& last) {
        std::unique_lock<std::mutex> lock(mutex);
        auto found = [&] { return std::find(calls.begin(), calls.end(), last) != calls.end(); };
        EXPECT_TRUE(arrived.wait_for(lock, patience, found)) << last;
        if (!found()) return calls;
        auto end = std::find(calls.begin(), calls.end(), last);
        Calls before(calls.begin(), end);
        calls.erase(calls.begin(), end + 1);
        return before;
    }

    vorn::Thread::Priority getPriority() {
        std::lock_guard<std::mutex> lock(mutex);
        return priority;
    }

    // Runs on the reader thread after a buffer-empty call is written down.
    std::function<void()> onBufferEmpty;

    void add(const std::string& call) {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(call);
        priority = vorn::Thread::currentThread().getPriority();
        arrived.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable arrived;
    Calls calls;
    vorn::Thread::Priority priority = vorn::Thread::NORMAL;
};

class BusInterfaceUsbTest : public ::testing::Test {
protected:
    BusInterfaceUsbTest()
        : host(3), listener(vorn::DynamicPointer<RecordingListener>(new RecordingListener())),
          link(new BusInterfaceUsb(3)) {}

    VelmoraStation& station() { return *host.station; }

    // Opens the link with the listener and waits until both readers wait for the station.
    void start() {
        link->addListener(listener);
        link->init();
        ASSERT_TRUE(host.waitForWaitingReads(2));
    }

    std::vector<std::string> requests() {
        std::vector<std::string> lines;
        for (const std::string& line : station().getLog().getLines()) {
            std::string text = velmora::withoutTime(line);
            if (text.rfind("event ", 0) != 0) lines.push_back(text);
        }
        return lines;
    }

    velmora::StationHost host;
    vorn::Pointer<RecordingListener> listener;
    std::unique_ptr<BusInterfaceUsb> link;
};

TEST_F(BusInterfaceUsbTest, EachReadBecomesTheListenerCallsOfItsEvents) {
    start();
    // A known event after each read shows that the reader took it and read again.
    const std::string mark = "notifyError(126)";
    struct Case {
        std::string read;
        Calls calls;
        const char* logged; // part of the log line about bytes dropped; empty for none
    };
    const Case cases[] = {
        {bytes({0x23, 0x02, 0x21}), {"notifyBufferEmpty(2)", "notifyShortCircuit(true)"}, ""},
        {bytes({0x22}), {"notifyShortCircuit(false)"}, ""},
        {bytes({0x24, 0x85}), {"notifyError(4294967173)"}, ""},
        {bytes({0x24, 0x05}), {"notifyError(5)"}, ""},
        {bytes({0x23, 0xFF, 0x24, 0xFF}), {"notifyBufferEmpty(255)", "notifyError(4294967295)"}, ""},
        {"", {}, ""},
        {bytes({0x41, 0x21}), {}, "Unknown event byte 0x41: 2 bytes of the read dropped"},
        {bytes({0x21, 0x00, 0x22}), {"notifyShortCircuit(true)"}, "Unknown event byte 0x00: 2 bytes"},
        {bytes({0x23}), {}, "Event byte 0x23 without its value at the end of a read dropped"},
        {bytes({0x21, 0x24}), {"notifyShortCircuit(true)"}, "Event byte 0x24 without its value"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        ASSERT_TRUE(station().injectRawEvent(c.read));
        ASSERT_TRUE(station().raiseError(126));
        EXPECT_EQ(c.calls, listener->takeUntil(mark)) << velmora::hexBytes(c.read);
        const std::string output = testing::internal::GetCapturedStdout();
        if (*c.logged == '\0') {
            EXPECT_EQ("", output) << velmora::hexBytes(c.read);
        } else {
            EXPECT_NE(std::string::npos, output.find(c.logged)) << output;
            EXPECT_NE(std::string::npos, output.find("ERROR [BusEventReader]")) << output;
        }
    }
    // The station's events go to the listener on the time-critical reader.
    EXPECT_EQ(vorn::Thread::TIME_CRITICAL, listener->getPriority());
}

TEST_F(BusInterfaceUsbTest, ReadsTheStationsIdentity) {
    start();
    EXPECT_EQ("VELMORA-SIM 1.00", link->getVersionInfo());
    const std::string longest(64, 'v');
    station().setVersion(longest);
    EXPECT_EQ(longest, link->getVersionInfo());

    struct Serial {
        std::string answer;
        uint32_t number;
    };
    for (const Serial& c :
         {Serial{bytes({1, 2, 3}), 66051}, Serial{bytes({0, 0, 0}), 0},
          Serial{bytes({0xFF, 0xFF, 0xFF}), 16777215}, Serial{bytes({0x80, 0, 1}), 8388609}}) {
        station().setSerial(c.answer[0], c.answer[1], c.answer[2]);
        EXPECT_EQ(c.number, link->getSerialNumber()) << velmora::hexBytes(c.answer);
    }

    struct Firmware {
        uint8_t byte2;
        bool emergency;
    };
    for (Firmware c : {Firmware{0x00, false}, Firmware{0x80, false}, Firmware{0xFF, false},
                       Firmware{0x01, true}, Firmware{0x7F, true}}) {
        station().setFirmwareState(0xFF, 0xFF, c.byte2);
        EXPECT_EQ(c.emergency, link->isNotfallbetrieb()) << int(c.byte2);
    }
}

TEST_F(BusInterfaceUsbTest, InitEnablesEventsFirstAndDestructionEndsEverything) {
    testing::internal::CaptureStdout();
    start();
    EXPECT_EQ(std::vector<std::string>{"events on bytes 04 04 01 00"}, requests());
    link.reset();
    EXPECT_EQ((std::vector<std::string>{"events on bytes 04 04 01 00", "events off bytes 04 04 00 00"}),
              requests());
    EXPECT_EQ(0u, station().getStats().waiting);
    // A reader ended by the destructor has nothing to report.
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    host.port.connect();
}

// A failure after the device was opened leaves it open until the link goes; the shutdown then stops at
// the readers that were never started.
TEST_F(BusInterfaceUsbTest, AFailedEnableKeepsTheDeviceUntilTheLinkGoes) {
    station().failNext(VelmoraStation::REQUEST_CODE, EIO);
    expectUsbFailure(thrownBy([&] { link->init(); }), EIO);
    expectUsbFailure(thrownBy([&] { host.port.connect(); }), EBUSY);
    link.reset();
    EXPECT_EQ(std::vector<std::string>{"events off bytes 04 04 00 00"}, requests());
    EXPECT_EQ(0u, station().getStats().waiting);
    host.port.connect();
}

TEST_F(BusInterfaceUsbTest, ALinkNeverStartedSendsNothing) {
    link.reset();
    EXPECT_TRUE(station().getLog().getLines().empty());
}

TEST_F(BusInterfaceUsbTest, EmergencyFirmwareIsRefusedAndTheDeviceLeftFree) {
    station().setFirmwareState(0, 0, 1);
    try {
        link->init();
        FAIL() << "no exception";
    } catch (const ZelException& e) {
        EXPECT_EQ(41u, e.getMessageId());
        EXPECT_STREQ("Emergencymode of firmware.", e.what());
    }
    EXPECT_TRUE(station().getLog().getLines().empty());
    host.port.connect();
    host.port.disconnect();
    // Nothing is left to shut down.
    link.reset();
    EXPECT_TRUE(station().getLog().getLines().empty());
}

TEST_F(BusInterfaceUsbTest, ARequestTheDriverTakesShortIsAnError) {
    start();
    station().shortSendNext(3);
    unsigned char powerOn[4] = {4, 2, 1, 0};
    try {
        link->sendRequest(powerOn);
        FAIL() << "no exception";
    } catch (const ZelException& e) {
        EXPECT_EQ(40u, e.getMessageId());
        EXPECT_STREQ("Error while sending a request to the zel usb driver.", e.what());
    }
    station().failNext(VelmoraStation::REQUEST_CODE, EIO);
    expectUsbFailure(thrownBy([&] { link->sendRequest(powerOn); }), EIO);
    link->sendRequest(powerOn);
    EXPECT_TRUE(station().getStats().power);
}

TEST_F(BusInterfaceUsbTest, ADeviceInUseOrMissingCannotBeOpened) {
    host.port.connect();
    expectUsbFailure(thrownBy([&] { link->init(); }), EBUSY);
    testdev::PrivateDeviceDirectory directory;
    BusInterfaceUsb missing(4);
    expectUsbFailure(thrownBy([&] { missing.init(); }), ENOENT);
}

TEST_F(BusInterfaceUsbTest, TheDeviceIsNamedByThePortNumber) {
    velmora::StationHost twelve(12);
    BusInterfaceUsb link12(12);
    link12.init();
    twelve.station->setVersion("twelve");
    EXPECT_EQ("twelve", link12.getVersionInfo());
    start();
    EXPECT_EQ("VELMORA-SIM 1.00", link->getVersionInfo());
}

// The program's way: the device socket in $VORN_DEVICE_DIR, commands through the station's console, and
// the pending reads cancelled across the socket when the link goes.
TEST(BusInterfaceUsbSocketTest, ReachesTheStationProgramThroughItsDeviceSocket) {
    testdev::PrivateDeviceDirectory directory;
    velmora::VelmoraSim sim(9);
    sim.start();
    VelmoraStation& station = *sim.getStation();
    vorn::Pointer<RecordingListener> listener =
        vorn::DynamicPointer<RecordingListener>(new RecordingListener());
    std::unique_ptr<BusInterfaceUsb> link(new BusInterfaceUsb(9));
    link->addListener(listener);
    testing::internal::CaptureStdout();
    link->init();
    ASSERT_TRUE(station.waitUntil([&] { return station.getStats().waiting == 2; }, patience));
    EXPECT_EQ(std::vector<std::string>{"ok"}, sim.execute("version Socket 2"));
    EXPECT_EQ("Socket 2", link->getVersionInfo());
    EXPECT_EQ(std::vector<std::string>{"ok"}, sim.execute("short on"));
    EXPECT_EQ(std::vector<std::string>{"ok"}, sim.execute("error 0x85"));
    EXPECT_EQ(Calls{"notifyShortCircuit(true)"}, listener->takeUntil("notifyError(4294967173)"));
    link.reset();
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    EXPECT_EQ("events off bytes 04 04 00 00", velmora::withoutTime(station.getLog().getLines().back()));
    EXPECT_TRUE(station.waitUntil([&] { return station.getStats().waiting == 0; }, patience));
}

// A station that fails the reader, in a read or in a listener's request, is lost: the reader says why
// in a log line, tells the listeners and ends; the link still shuts down.
TEST(BusInterfaceUsbFailureTest, AFailingReaderReportsTheStationLost) {
    typedef std::function<void(VelmoraStation&, BusInterfaceUsb&, RecordingListener&)> Failure;
    struct Case {
        const char* what;
        Failure fail;
    };
    const Case cases[] = {
        {"read", [](VelmoraStation& station, BusInterfaceUsb&,
                    RecordingListener&) { station.failNext(VelmoraStation::BUS_EVENT_CODE, EIO); }},
        {"request",
         [](VelmoraStation& station, BusInterfaceUsb& link, RecordingListener& listener) {
             station.failNext(VelmoraStation::REQUEST_CODE, EIO);
             listener.onBufferEmpty = [&link, &listener] {
                 unsigned char stream[18] = {18, 3};
                 try {
                     link.sendRequest(stream);
                 } catch (const vorn::Exception&) {
                     listener.add("request failed");
                     throw;
                 }
             };
             station.raiseBufferEmpty(3);
             // The failure is the request's, not the destructor's.
             listener.takeUntil("request failed");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        velmora::StationHost host(5);
        vorn::Pointer<RecordingListener> listener =
            vorn::DynamicPointer<RecordingListener>(new RecordingListener());
        std::unique_ptr<BusInterfaceUsb> link(new BusInterfaceUsb(5));
        link->addListener(listener);
        testing::internal::CaptureStdout();
        link->init();
        EXPECT_TRUE(host.waitForWaitingReads(2));
        c.fail(*host.station, *link, *listener);
        EXPECT_EQ(Calls{}, listener->takeUntil("notifyStationLost()"));
        // The bus reader reads no more; the debug reader still waits.
        EXPECT_TRUE(host.waitForWaitingReads(1));
        link.reset();
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_NE(std::string::npos,
                  output.find("ERROR [BusEventReader] Bus events end, the station is lost: "
                              "Error accessing the usb driver."))
            << output;
        EXPECT_NE(std::string::npos, output.find("(Errorcode:" + std::to_string(EIO) + ")")) << output;
        EXPECT_EQ("events off bytes 04 04 00 00",
                  velmora::withoutTime(host.station->getLog().getLines().back()));
        EXPECT_EQ(0u, host.station->getStats().waiting);
    }
}

// The number of the ZelException that f throws; 0 when none.
unsigned int zelFailure(const std::function<void()>& f) {
    try {
        f();
    } catch (const ZelException& e) {
        return e.getMessageId();
    }
    return 0;
}

// The station's program frozen for a while, as an overloaded machine or a debugger would hold it: the
// link waits for it. A request it leaves unanswered past the time limit counts as sent, the next ones
// go out without waiting, and once the station goes on it takes them all in their order and its events
// come as before. Only track power on waits each time, and when it is not answered it fails and is
// followed by power off, in case the station takes it late.
TEST(BusInterfaceUsbStallTest, AStationThatStopsAnsweringIsWaitedForAndTakesTheRequestsInOrder) {
    testdev::PrivateDeviceDirectory directory;
    const std::string log = directory.getPath() + "/track.log";
    vorn::platform::ChildProcess sim(VELMORA_SIM_PROGRAM, {"8", "--log", log});
    ASSERT_NE("", sim.awaitLine("ZelUsb8 ", patience)) << sim.getErrors();
    vorn::Pointer<RecordingListener> listener =
        vorn::DynamicPointer<RecordingListener>(new RecordingListener());
    std::unique_ptr<BusInterfaceUsb> link(new BusInterfaceUsb(8));
    link->addListener(listener);
    testing::internal::CaptureStdout();
    link->init();
    unsigned char powerOn[4] = {4, 2, 1, 0};
    unsigned char powerOff[4] = {4, 2, 0, 0};
    unsigned char stream[18] = {18, 3, 0x04, 10};

    sim.signal(vorn::platform::ChildProcess::STOP);
    ASSERT_TRUE(awaitStopped(sim.getProcessId(), patience));
    EXPECT_EQ(40u, zelFailure([&] { link->sendRequest(powerOn); }));
    EXPECT_TRUE(link->isStationSilent());
    link->sendRequest(powerOff);
    link->sendRequest(stream);
    EXPECT_EQ(40u, zelFailure([&] { link->sendRequest(powerOn); }));
    sim.signal(vorn::platform::ChildProcess::CONTINUE);

    ASSERT_TRUE(sim.send("error 5\n"));
    // Before it, the asks of the station while it had the power for a moment.
    listener->takeUntil("notifyError(5)");
    EXPECT_FALSE(link->isStationSilent());
    // What the station took, in its order: the power on that timed out is switched off at once.
    const std::vector<std::string> taken = {"power on", "power off", "power off",
                                            "stream",   "power on",  "power off"};
    std::vector<std::string> requests;
    const auto end = std::chrono::steady_clock::now() + patience;
    while (requests.size() < taken.size() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        requests.clear();
        std::ifstream file(log);
        std::string line;
        while (std::getline(file, line)) {
            const std::string text = velmora::withoutTime(line);
            for (const char* kind : {"power ", "stream "})
                if (text.rfind(kind, 0) == 0) requests.push_back(text.substr(0, text.find(" bytes")));
        }
    }
    for (std::string& request : requests)
        request = request.substr(0, request.find(" flags"));
    EXPECT_EQ(taken, requests);
    link.reset();
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, output.find("ERROR [BusInterfaceUsb] The station has not answered within"))
        << output;
    EXPECT_NE(std::string::npos, output.find("ERROR [BusInterfaceUsb] The station answers again")) << output;
    EXPECT_EQ(std::string::npos, output.find("[BusEventReader]")) << output;
    sim.closeInput();
    EXPECT_EQ(0, sim.wait(patience));
}

} // namespace
