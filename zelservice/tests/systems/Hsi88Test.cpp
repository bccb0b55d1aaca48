/*
 * Runs the Hsi88 system end to end against a simulated device, reached in process as the
 * registered driver device HsiUsb2, through a pseudo-terminal as COM3, or from the separate
 * hsi88-sim program. The fixture swaps in the NLS and StdOut globals, captures console lines
 * through ConsoleLines and events through EventLines, and builds each system with make. A test
 * then starts the system, makes the device report or misbehave, and checks the bytes written, the
 * console, the events and the query answers. Both capture classes lock a mutex because the
 * system's reader and the test's own threads deliver into them.
 */
#include "zelservice/systems/Hsi88.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "service_frame/StdOut.h"
#include "simulators/hsi88/Hsi88ComLink.h"
#include "simulators/hsi88/Hsi88Device.h"
#include "simulators/hsi88/Hsi88Process.h"
#include "tests/support/DeviceTestSupport.h"
#include "vorn/core/VornNls.h"
#include "vorn/device/DeviceRegistry.h"
#include "vorn/log/LoggerWriter.h"
#include "vorn/platform/DeviceEnvironment.h"
#include "vorn/port/UsbPort.h"
#include "vorn/thread/Thread.h"
#include "vorn/xml/XmlBuilder.h"
#include "vorn/xml/XmlParser.h"
#include "zelservice/catalogues/ZelException.h"
#include "zelservice/catalogues/ZelNls.h"
#include "zelservice/vocabulary/EventDto.h"
#include "zelservice/vocabulary/FeedbackBusDto.h"
#include "zelservice/vocabulary/FeedbackDto.h"
#include "zelservice/vocabulary/ResponseDto.h"
#include "zelservice/vocabulary/SystemDto.h"
#include "zelservice/vocabulary/VersionDto.h"

namespace {

using Clock = std::chrono::steady_clock;

// Upper bound on every wait; a wait that runs out returns what has come, so a broken test fails on
// its comparison instead of hanging.
const std::chrono::seconds patience(60);
// Appears in every expected event as System="2" and in the ready and stopped messages.
const unsigned int systemId = 2;

// Serializes a DTO through its XML into the compact one-line text that the expectations compare
// against.
std::string line(const vorn::Pointer<Dto>& dto) {
    std::ostringstream out;
    vorn::XmlBuilder(dto->toXml()).build(out);
    return out.str();
}

// Hands the main element to ConfigHsi88::update, so configurations go through the same XML path as
// real ones.
vorn::Pointer<vorn::XmlElement> parse(const std::string& text) {
    std::istringstream in(text);
    vorn::XmlParser parser;
    return parser.parse(in)->getMainElement();
}

// System is written as "2" here, matching systemId.
std::string feedbackEvent(const std::string& bus, unsigned int address, unsigned int value) {
    return "<Event System=\"2\"><Feedback Bus=\"" + bus + "\" Address=\"" + std::to_string(address) + "\">" +
           std::to_string(value) + "</Feedback></Event>";
}

// What the frame would show on the console.
class ConsoleLines : public vorn::LoggerWriter {
public:
    // Called on whichever thread logs; the level is ignored, only the text is kept.
    void writeMsg(vorn::Logger::LogLevel, const std::string& text) override {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(text);
    }
    // Swapping the buffer out means each call returns only the lines logged since the previous
    // take.
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> taken;
        taken.swap(lines);
        return taken;
    }

private:
    std::mutex mutex;
    std::vector<std::string> lines;
};

// Stands in for the frame as the system's listener: keeps every event as its line.
class EventLines : public DigitalSystemListener {
public:
    // The event is serialized on arrival, on the reader's thread, and every waiter is woken to
    // recheck its count.
    void notifyEvent(vorn::Pointer<EventDto> event) override {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(line(event));
        changed.notify_all();
    }
    // Waits until count events have come in all; returns them and forgets them.
    std::vector<std::string> await(size_t count) {
        // After patience runs out this returns fewer lines than asked; it can also return more
        // when further events have already arrived.
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, patience, [&] { return lines.size() >= count; });
        std::vector<std::string> taken;
        taken.swap(lines);
        return taken;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
};

// The counts become the left, middle and right entries of the configuration; port and portType
// choose the device, usb port 2 being HsiUsb2 and com port 3 being COM3.
vorn::Pointer<ConfigHsi88> makeConfig(bool enabled, const std::string& portType, unsigned int port,
                                      unsigned int left, unsigned int middle, unsigned int right) {
    vorn::Pointer<ConfigHsi88> config = vorn::DynamicPointer<ConfigHsi88>(new ConfigHsi88());
    config->update(parse("<Hsi88><Enabled>" + std::string(enabled ? "1" : "0") + "</Enabled><PortType>" +
                         portType + "</PortType><Port>" + std::to_string(port) +
                         "</Port><Moduls Port=\"Left\">" + std::to_string(left) +
                         "</Moduls><Moduls Port=\"Middle\">" + std::to_string(middle) +
                         "</Moduls><Moduls Port=\"Right\">" + std::to_string(right) + "</Moduls></Hsi88>"));
    return config;
}

// Runs f; the number of the ZelException it throws, 0 when none.
unsigned int failure(const std::function<void()>& f) {
    // Only ZelException is caught; any other exception passes through and fails the test.
    try {
        f();
    } catch (const ZelException& e) {
        return e.getMessageId();
    }
    return 0;
}

// An HSI-88 system with 2, 0 and 1 modules, id 2, on the simulator as driver device HsiUsb2 (in
// process) or as COM3 on a pseudo-terminal; the console and the events are captured.
class Hsi88Test : public ::testing::Test {
protected:
    void SetUp() override {
        // The NLS object is installed first because StdOut is built with it.
        ZelNls::pNls = vorn::DynamicPointer<vorn::Nls>(new ZelNls(vorn::LanguageCode("EN")));
        // console stays as a plain pointer for reading the lines, while consoleWriter is what
        // StdOut is given.
        console = new ConsoleLines();
        consoleWriter = vorn::DynamicPointer<vorn::LoggerWriter>(console);
        StdOut::pStdOut = vorn::DynamicPointer<StdOut>(new StdOut(false, ZelNls::pNls, consoleWriter));
        // Registering the fixture's device under HsiUsb2 makes usb port 2 reach the simulator.
        vorn::DeviceRegistry::add("HsiUsb2", device);
        events = vorn::DynamicPointer<EventLines>(new EventLines());
    }

    void TearDown() override {
        // The system is stopped and its listener removed before the device registration and the
        // COM3 variable go, so the next test starts with neither.
        if (!system.isNull()) {
            system->stopSystem();
            system->removeListener(events);
        }
        vorn::DeviceRegistry::remove("HsiUsb2");
        vorn::platform::removeEnvironmentVariable("VORN_COM3");
        StdOut::pStdOut = nullptr;
        ZelNls::pNls = nullptr;
    }

    void make(vorn::Pointer<ConfigHsi88> config) {
        // Replaces any earlier system without stopping it; tests that build several systems stop
        // and drop each one themselves.
        system = vorn::DynamicPointer<Hsi88>(new Hsi88(config, systemId));
        system->addListener(events);
    }

    // Enabled, usb port 2, with 2 left, 0 middle and 1 right module: 32 left contacts and 16 right
    // ones.
    void makeUsb() { make(makeConfig(true, "usb", 2, 2, 0, 1)); }

    void serveCom() {
        // The pseudo-terminal link serves the same device object, so getCommands and sendRaw work
        // as in the USB tests; an ASSERT failing here ends only this helper, not the calling test.
        comLink.reset(new hsi88::Hsi88ComLink(device));
        ASSERT_EQ(0, comLink->start());
        ASSERT_EQ(0, vorn::platform::setEnvironmentVariable("VORN_COM3", comLink->getSlavePath()));
    }

    vorn::Pointer<ResponseDto> query(vorn::Pointer<Dto> dto) {
        return system->execute(ZelServiceInterface::QUERY, dto);
    }

    std::string queryContact(const std::string& bus, unsigned int address) {
        // Throws ZelException when the query is refused; contactFailure turns that into its
        // message number.
        return line(query(vorn::DynamicPointer<FeedbackDto>(new FeedbackDto(bus, address)))->getContentDto());
    }

    unsigned int contactFailure(const std::string& bus, unsigned int address) {
        return failure([&] { queryContact(bus, address); });
    }

    vorn::Pointer<ResponseDto> queryBus(const std::string& bus) {
        return query(vorn::DynamicPointer<FeedbackBusDto>(new FeedbackBusDto(bus, 1, 0)));
    }

    std::string describe() { return line(system->getSystemDto()); }

    // The device's report of these lines, and the events the system makes of them.
    std::vector<std::string> report(const std::string& bytes, size_t count) {
        // The bytes reach the system as if the device had sent them; the events come from the
        // system's reader thread.
        device->sendRaw(bytes);
        return events->await(count);
    }

    // Shared, because the device registry holds the same device.
    std::shared_ptr<hsi88::Hsi88Device> device = std::make_shared<hsi88::Hsi88Device>();
    std::unique_ptr<hsi88::Hsi88ComLink> comLink;
    ConsoleLines* console;
    vorn::Pointer<vorn::LoggerWriter> consoleWriter;
    vorn::Pointer<EventLines> events;
    vorn::Pointer<Hsi88> system;
};

// Clear, t1, version, then the module counts 2, 0 and 1 as the command s020001.
const std::vector<std::string> dialogue = {"\r", "t1\r", "v\r", "s020001\r"};
const std::string ready = "HSI-88 is ready. System-Id: 2, version: SIM-1.0";
const std::string stopped = "HSI-88 has stopped. System-Id: 2";

TEST_F(Hsi88Test, UsbStartSetsTheDeviceUpInFourWrites) {
    makeUsb();
    system->startSystem();
    EXPECT_TRUE(system->isActive());
    EXPECT_EQ(dialogue, device->getWrites());
    EXPECT_EQ(std::vector<std::string>{ready}, console->take());
    // USB port 2 is named USB2; the middle bus has MaxAddress 0 because no modules sit on it, left
    // has 2*16 = 32 and right 16.
    EXPECT_EQ("USB2", system->getPort());
    EXPECT_EQ(
        "<System Id=\"2\" Type=\"2\" Name=\"HSI-88\" Port=\"USB2\" Active=\"true\"><Version "
        "Text=\"SIM-1.0\"/>"
        "<FunctionGroups><FunctionGroup Name=\"feedback\"><FeedbackBus Bus=\"left\" MinAddress=\"1\" "
        "MaxAddress=\"32\"/><FeedbackBus Bus=\"middle\" MinAddress=\"1\" MaxAddress=\"0\"/><FeedbackBus "
        "Bus=\"right\" MinAddress=\"1\" MaxAddress=\"16\"/></FunctionGroup></FunctionGroups></System>",
        describe());
    system->stopSystem();
    EXPECT_FALSE(system->isActive());
    EXPECT_EQ(std::vector<std::string>{stopped}, console->take());
    // Stopped means closed: the device is free again.
    vorn::UsbPort port;
    port.setDriverName("\\\\.\\HsiUsb2");
    // Connecting succeeds only once the stopped system no longer holds the device.
    EXPECT_NO_THROW(port.connect());
}

TEST_F(Hsi88Test, ComStartWritesEachByteWithItsPause) {
    serveCom();
    make(makeConfig(true, "com", 3, 2, 0, 1));
    const Clock::time_point start = Clock::now();
    system->startSystem();
    const Clock::duration took = Clock::now() - start;
    ASSERT_TRUE(system->isActive());
    EXPECT_EQ(dialogue, device->getCommands());
    // 14 command bytes, each followed by its pause.
    EXPECT_GE(took, std::chrono::milliseconds(14 * 20));
    EXPECT_EQ(std::vector<std::string>{ready}, console->take());
    EXPECT_EQ("COM3", system->getPort());
    EXPECT_EQ(
        "<System Id=\"2\" Type=\"2\" Name=\"HSI-88\" Port=\"COM3\" Active=\"true\"><Version "
        "Text=\"SIM-1.0\"/>"
        "<FunctionGroups><FunctionGroup Name=\"feedback\"><FeedbackBus Bus=\"left\" MinAddress=\"1\" "
        "MaxAddress=\"32\"/><FeedbackBus Bus=\"middle\" MinAddress=\"1\" MaxAddress=\"0\"/><FeedbackBus "
        "Bus=\"right\" MinAddress=\"1\" MaxAddress=\"16\"/></FunctionGroup></FunctionGroups></System>",
        describe());
    // Module 3, word 0x0180, has bits 7 and 8 set, which are right contacts 8 and 9.
    EXPECT_EQ((std::vector<std::string>{feedbackEvent("right", 8, 1), feedbackEvent("right", 9, 1)}),
              report("i01030180\r", 2));
    system->stopSystem();
    EXPECT_EQ(std::vector<std::string>{stopped}, console->take());
}

TEST_F(Hsi88Test, ContactChangesBecomeEventsAndAnswers) {
    makeUsb();
    system->startSystem();
    ASSERT_TRUE(system->isActive());
    EXPECT_EQ((std::vector<std::string>{feedbackEvent("right", 8, 1), feedbackEvent("right", 9, 1)}),
              report("i01030180\r", 2));
    // Queries answer from the state the reports left: right 9 is on, right 10 was never reported.
    EXPECT_EQ("<Feedback Bus=\"right\" Address=\"9\">1</Feedback>", queryContact("right", 9));
    EXPECT_EQ("<Feedback Bus=\"right\" Address=\"10\">0</Feedback>", queryContact("right", 10));
    EXPECT_EQ("<FeedbackBus Bus=\"middle\" MinAddress=\"1\" MaxAddress=\"0\"/>",
              line(queryBus("middle")->getContentDto()));

    // Nothing changed, nothing to tell; the next change still comes through, for every bus.
    device->sendRaw("i01030180\r");
    // A report with no records tells nothing either, so the next await sees only the three changes
    // below.
    device->sendRaw("i00\r");
    // Module 1 word 0x0001 turns left 1 on, module 2 word 0x8000 turns left 32 on, module 3 word
    // 0x0100 keeps right 9 and clears right 8; unchanged contacts make no event.
    EXPECT_EQ((std::vector<std::string>{feedbackEvent("left", 1, 1), feedbackEvent("left", 32, 1),
                                        feedbackEvent("right", 8, 0)}),
              report("i03010001028000030100\r", 3));
    // The simulator's own report of a change: its module 2 never had contact 16 on.
    device->setContact(2, 15, true);
    // The raw lines did not change the simulator's own state, so its word for module 2 carries
    // only contact 15: left 31 goes on and left 32, set by the raw line, goes off.
    EXPECT_EQ((std::vector<std::string>{feedbackEvent("left", 31, 1), feedbackEvent("left", 32, 0)}),
              events->await(2));
}

TEST_F(Hsi88Test, BadLinesAreDroppedWholeAndTheNextLineCounts) {
    makeUsb();
    system->startSystem();
    ASSERT_TRUE(system->isActive());
    // Each bad line is followed by a good one, and exactly one event must come, so the bad line
    // made none.
    const std::string good = "i01010001\r"; // left 1 on
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"over-long line", "i01030180" + std::string(300, '0') + "\r"},
        {"short record count", "i02030180\r"},
        {"non-hex pair", "i0103018g\r"},
        {"blank in a field", "i01 30180\r"},
        {"sign in a field", "i01-10180\r"},
        {"module 0", "i01000180\r"},
        {"module beyond the configured", "i01040180\r"},
        {"a good record before a bad one", "i0203018004FFFF\r"},
        {"no records field", "i\r"},
        {"not a report", "x01030180\r"},
        {"bare carriage return", "\r"},
    };
    bool on = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Toggling left 1 makes every good line a real change; the same value twice would produce
        // no event and the await would time out.
        on = !on;
        const std::string next = on ? good : "i01010000\r";
        EXPECT_EQ(std::vector<std::string>{feedbackEvent("left", 1, on ? 1 : 0)}, report(c.bytes + next, 1));
        EXPECT_EQ("<Feedback Bus=\"right\" Address=\"8\">0</Feedback>", queryContact("right", 8));
    }
    // A line of exactly 256 bytes, its carriage return the last, is a whole line; what follows the
    // records is not looked at.
    EXPECT_EQ(std::vector<std::string>{feedbackEvent("right", 16, 1)},
              report("i01038000" + std::string(246, '#') + "\r", 1));
    // No bad line stopped the reader.
    EXPECT_TRUE(system->isActive());
}

TEST_F(Hsi88Test, QueriesCheckBusAndAddress) {
    // The reply to the module command carries a first report, so left 1 is on before any raw
    // report.
    device->setReply("s", "s03\ri01010001\r"); // a first report of module 1 alone
    makeUsb();
    system->startSystem();
    ASSERT_TRUE(system->isActive());
    struct Case {
        const char* bus;
        unsigned int address;
        unsigned int error;
    };
    // Bus names match only in lower case; the middle bus has no addresses, left runs from 1 to 32
    // and right from 1 to 16.
    const Case cases[] = {
        {"Left", 1, ZelNls::FEEDBACKBUS_INVALID},
        {"LEFT", 1, ZelNls::FEEDBACKBUS_INVALID},
        {"", 1, ZelNls::FEEDBACKBUS_INVALID},
        {"l", 1, ZelNls::FEEDBACKBUS_INVALID},
        {"middle", 1, ZelNls::ADDRESS_INVALID},
        {"left", 0, ZelNls::ADDRESS_INVALID},
        {"left", 33, ZelNls::ADDRESS_INVALID},
        {"right", 17, ZelNls::ADDRESS_INVALID},
        {"left", 1, 0},
        {"left", 32, 0},
        {"right", 16, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error, contactFailure(c.bus, c.address)) << c.bus << " " << c.address;
    }
    EXPECT_EQ(ZelNls::FEEDBACKBUS_INVALID, failure([&] { queryBus("Right"); }));
    EXPECT_EQ("<Feedback Bus=\"left\" Address=\"1\">1</Feedback>", queryContact("left", 1));
    // Module 2 was in no report: its contacts read 0.
    EXPECT_EQ("<Feedback Bus=\"left\" Address=\"17\">0</Feedback>", queryContact("left", 17));

    std::string expected = "<FeedbackBus Bus=\"right\" MinAddress=\"1\" MaxAddress=\"16\">";
    // Every right contact reads 0, since the first report named module 1 alone.
    for (unsigned int address = 1; address <= 16; ++address)
        expected += "<Feedback Address=\"" + std::to_string(address) + "\">0</Feedback>";
    EXPECT_EQ(expected + "</FeedbackBus>", line(queryBus("right")->getContentDto()));
}

TEST_F(Hsi88Test, SystemNotEnabledStaysQuiet) {
    make(makeConfig(false, "usb", 2, 2, 0, 1));
    system->startSystem();
    EXPECT_FALSE(system->isActive());
    // A system that is not enabled writes nothing to the device.
    EXPECT_TRUE(device->getWrites().empty());
    EXPECT_EQ(ZelNls::HSI88_INACTIVE, contactFailure("left", 1));
    EXPECT_EQ(ZelNls::HSI88_INACTIVE, failure([&] { queryBus("left"); }));
    // The version query still answers, with empty text, while the contact and bus queries are
    // refused as inactive.
    EXPECT_EQ("<Version Text=\"\"/>",
              line(query(vorn::DynamicPointer<VersionDto>(new VersionDto()))->getContentDto()));
    EXPECT_EQ("USB2", system->getPort());
    // rfind at position 0 yields 0 only when the description starts with this prefix.
    EXPECT_EQ(0u, describe().rfind(
                      "<System Id=\"2\" Type=\"2\" Name=\"HSI-88\" Port=\"USB2\" Active=\"false\"", 0));
    system->stopSystem();
    EXPECT_TRUE(console->take().empty());
}

TEST_F(Hsi88Test, VersionQueryAnswersTheDevicesText) {
    device->setVersion("HSI-88 V 0.71");
    makeUsb();
    system->startSystem();
    EXPECT_EQ("<Version Text=\"HSI-88 V 0.71\"/>",
              line(query(vorn::DynamicPointer<VersionDto>(new VersionDto()))->getContentDto()));
    // Feedback is supported, power is not.
    EXPECT_TRUE(system->isSupported(ZelServiceInterface::FEEDBACK));
    EXPECT_FALSE(system->isSupported(ZelServiceInterface::POWER));
    EXPECT_EQ(HSI88, system->getSystemType());
    EXPECT_EQ("HSI-88", system->getName());
}

// Each start that fails ends with message 49 and leaves nothing behind: inactive, the device free,
// queries refused; a restart on a good device then starts.
TEST_F(Hsi88Test, FailedStartsLeaveNothingOpen) {
    struct Case {
        const char* name;
        // script prepares the case's device; deviceUsed says whether the start wrote any byte to
        // it before failing.
        std::function<void(hsi88::Hsi88Device&)> script;
        vorn::Pointer<ConfigHsi88> config;
        std::string text;
        bool deviceUsed;
    };
    // Expected texts are taken from the catalogue, so the check does not depend on wording.
    const std::string text46 = ZelNls::msg(ZelNls::PORTTYPE_INVALID);
    const std::string text51 = ZelNls::msg(ZelNls::HSI88_DATA_INVALID);
    const std::string text52 = ZelNls::msg(ZelNls::HSI88_INIT_ERROR);
    const auto standard = makeConfig(true, "usb", 2, 2, 0, 1);
    const auto none = [](hsi88::Hsi88Device&) {};
    const Case cases[] = {
        {"t1 answered in 2 bytes", [](hsi88::Hsi88Device& d) { d.setReply("t", "t\r"); }, standard, text52,
         true},
        {"v not answered", [](hsi88::Hsi88Device& d) { d.setReply("v", ""); }, standard, text52, true},
        {"wrong total", [](hsi88::Hsi88Device& d) { d.setReply("s", "s04\r"); }, standard, text52, true},
        {"total not hexadecimal", [](hsi88::Hsi88Device& d) { d.setReply("s", "s-3\r"); }, standard, text52,
         true},
        {"first report malformed", [](hsi88::Hsi88Device& d) { d.setReply("s", "s03\ri02030180\r"); },
         standard, text51, true},
        {"answers too late", [](hsi88::Hsi88Device& d) { d.setDelay(3000); }, standard, text52, true},
        {"port type LPT", none, makeConfig(true, "LPT", 2, 2, 0, 1), text46, false},
        {"counts beyond the device", none, makeConfig(true, "usb", 2, 200, 100, 0), text52, false},
        {"a count beyond the device", none, makeConfig(true, "usb", 2, 256, 0, 0), text52, false},
        {"no such device", none, makeConfig(true, "usb", 9, 2, 0, 1), vorn::VornNls::msg(19), false},
    };
    testdev::PrivateDeviceDirectory directory; // no device server can answer for HsiUsb9
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh device per case, so its writes and scripted replies belong to this case alone.
        auto caseDevice = std::make_shared<hsi88::Hsi88Device>();
        vorn::DeviceRegistry::add("HsiUsb2", caseDevice);
        c.script(*caseDevice);
        make(c.config);
        system->startSystem();
        const std::vector<std::string> lines = console->take();
        ASSERT_EQ(1u, lines.size());
        // "HSI-88 starting failed: " is 24 characters; comparing that many plus the text allows
        // further detail after it.
        EXPECT_EQ("HSI-88 starting failed: " + c.text, lines[0].substr(0, 24 + c.text.size()));
        EXPECT_FALSE(system->isActive());
        EXPECT_EQ(c.deviceUsed, !caseDevice->getWrites().empty());
        EXPECT_EQ(ZelNls::HSI88_INACTIVE, contactFailure("left", 1));
        vorn::UsbPort port;
        port.setDriverName("\\\\.\\HsiUsb2");
        EXPECT_NO_THROW(port.connect()) << "the failed start still holds the device";
        port.disconnect();
        // Nothing to stop.
        system->stopSystem();
        // Stopping a system that never started prints nothing.
        EXPECT_TRUE(console->take().empty());

        // Puts the device back to its normal replies before the restart.
        caseDevice->restoreReplies();
        // Only the cases on the standard configuration can start once the device behaves; the
        // others keep their bad configuration.
        if (c.config == standard) {
            vorn::Pointer<ResponseDto> answer =
                system->execute(ZelServiceInterface::RESTART, vorn::Pointer<Dto>());
            // A restart's answer carries a Restart event content, whether or not it brings the
            // system up.
            EXPECT_EQ("<Restart/>", line(answer->getEventContentDto()));
            EXPECT_TRUE(system->isActive());
            EXPECT_EQ(std::vector<std::string>{ready}, console->take());
            system->stopSystem();
            console->take();
        }
        system->removeListener(events);
        // Dropping the system lets the next case make a new one and lets TearDown skip it.
        system.setNull();
    }
}

// A restart after which the interface does not run is refused as its queries then are, and announced to
// the other clients all the same; an interface that is not enabled restarts as ever.
TEST_F(Hsi88Test, ARestartThatLeavesTheSystemInactiveIsRefusedWith65) {
    // Message 65 is the same HSI88_INACTIVE refusal that queries get.
    const std::string refused =
        "<Response Errors=\"1\" System=\"0\"><Message Id=\"0065\">Error: the HSI-88 is "
        "inactive.</Message></Response>";
    const std::string restarted = "<Response Errors=\"0\" System=\"0\"/>";
    struct Case {
        const char* name;
        vorn::Pointer<ConfigHsi88> config;
        bool badReply;
        std::string answer;
        bool active;
    };
    const Case cases[] = {
        {"no such device", makeConfig(true, "usb", 9, 2, 0, 1), false, refused, false},
        {"device answers t1 wrongly", makeConfig(true, "usb", 2, 2, 0, 1), true, refused, false},
        {"not enabled", makeConfig(false, "usb", 2, 2, 0, 1), false, restarted, false},
        {"device there", makeConfig(true, "usb", 2, 2, 0, 1), false, restarted, true},
    };
    testdev::PrivateDeviceDirectory directory; // no device server can answer for HsiUsb9
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A t1 reply of two bytes makes the dialogue fail.
        if (c.badReply) device->setReply("t", "t\r");
        make(c.config);
        vorn::Pointer<ResponseDto> answer =
            system->execute(ZelServiceInterface::RESTART, vorn::Pointer<Dto>());
        EXPECT_EQ(c.answer, line(answer));
        // The Restart content comes with every answer, the refused ones included.
        EXPECT_EQ("<Restart/>", line(answer->getEventContentDto()));
        EXPECT_EQ(c.active, system->isActive());
        system->stopSystem();
        system->removeListener(events);
        system.setNull();
        // Resets the device so the next case starts from its normal replies.
        device->restoreReplies();
    }
}

TEST_F(Hsi88Test, ComPortThatCannotBeOpenedFailsTheStart) {
    // COM3 is pointed at a path with no device behind it.
    ASSERT_EQ(0, vorn::platform::setEnvironmentVariable("VORN_COM3", "/nonexistent/hsi88"));
    make(makeConfig(true, "COM", 3, 2, 0, 1));
    system->startSystem();
    const std::string text = "HSI-88 starting failed: " + vorn::VornNls::msg(20);
    const std::vector<std::string> lines = console->take();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(text, lines[0].substr(0, text.size()));
    EXPECT_FALSE(system->isActive());
}

// The COM port is opened for exclusive use: a start that fails in the dialogue must close it, or no
// later start could open it again.
TEST_F(Hsi88Test, ComStartThatFailsClosesThePort) {
    serveCom();
    // With no reply to t1 the start fails in the dialogue, after the port has been opened.
    device->setReply("t", ""); // silent: each reply byte waits its 1000 ms in vain
    make(makeConfig(true, "com", 3, 2, 0, 1));
    system->startSystem();
    EXPECT_EQ(std::vector<std::string>{"HSI-88 starting failed: " + ZelNls::msg(ZelNls::HSI88_INIT_ERROR)},
              console->take());
    EXPECT_FALSE(system->isActive());
    EXPECT_EQ(ZelNls::HSI88_INACTIVE, contactFailure("left", 1));

    device->restoreReplies();
    // This restart opens the same pseudo-terminal again, which is possible only because the failed
    // start closed it.
    system->execute(ZelServiceInterface::RESTART, vorn::Pointer<Dto>());
    EXPECT_TRUE(system->isActive());
    EXPECT_EQ(std::vector<std::string>{ready}, console->take());
}

// The frame's stop and a client's Restart may come at the same moment; they take turns, and whichever
// comes last decides whether the system runs.
TEST_F(Hsi88Test, StopAndRestartFromTwoThreadsTakeTurns) {
    makeUsb();
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        system->startSystem();
        ASSERT_TRUE(system->isActive());
        std::mutex mutex;
        std::condition_variable go;
        int waiting = 0;
        // Both threads wait here until the other arrives, so stop and restart are issued as close
        // together as possible; patience keeps a missing partner from hanging the test.
        auto together = [&] {
            std::unique_lock<std::mutex> lock(mutex);
            if (++waiting == 2) go.notify_all();
            go.wait_for(lock, patience, [&] { return waiting == 2; });
        };
        std::thread stopper([&] {
            together();
            system->stopSystem();
        });
        std::thread restarter([&] {
            together();
            system->execute(ZelServiceInterface::RESTART, vorn::Pointer<Dto>());
        });
        stopper.join();
        restarter.join();
        // Either order leaves a whole state behind: running and answering, or stopped and refusing.
        if (system->isActive()) {
            EXPECT_EQ("<Feedback Bus=\"right\" Address=\"8\">0</Feedback>", queryContact("right", 8));
            system->stopSystem();
        } else {
            EXPECT_EQ(ZelNls::HSI88_INACTIVE, contactFailure("right", 8));
        }
        // Neither order may print a failure; only the ready and stopped messages may appear.
        for (const std::string& text : console->take()) {
            EXPECT_TRUE(text == ready || text == stopped) << text;
        }
        // Stopped means closed, in either order.
        vorn::UsbPort port;
        port.setDriverName("\\\\.\\HsiUsb2");
        EXPECT_NO_THROW(port.connect());
    }
}

// A stop on a thread whose interrupt is set (a service stop that was itself interrupted) still ends
// the reader and closes the port; the interrupt stays for that thread's next wait.
TEST_F(Hsi88Test, StopOnAnInterruptedThreadStillFreesTheDevice) {
    makeUsb();
    system->startSystem();
    ASSERT_TRUE(system->isActive());
    console->take();
    // The interrupt is set on the test's own thread, the one that calls stopSystem.
    vorn::Thread::currentThread().interrupt();
    system->stopSystem();
    // The stop did not consume the interrupt; it is cleared here so the test's later waits are not
    // cut short.
    EXPECT_TRUE(vorn::Thread::isCurrentInterrupted());
    vorn::Thread::clearInterrupt();
    EXPECT_FALSE(system->isActive());
    EXPECT_EQ(std::vector<std::string>{stopped}, console->take());
    vorn::UsbPort port;
    port.setDriverName("\\\\.\\HsiUsb2");
    EXPECT_NO_THROW(port.connect());
}

// What every client hears when the link to the device fails.
const std::string linkLost =
    "<Event System=\"2\"><SystemError ErrorCode=\"65\">Error: the HSI-88 is inactive.</SystemError></Event>";

TEST_F(Hsi88Test, DroppedLinkMakesTheSystemInactiveAndARestartReopens) {
    makeUsb();
    system->startSystem();
    ASSERT_TRUE(system->isActive());
    report("i01030180\r", 2);
    console->take();
    // The device ends the link on its own; no call on the system is involved.
    device->dropLink();
    // The reader notices on its own thread and tells every client at once.
    ASSERT_EQ(std::vector<std::string>{linkLost}, events->await(1));
    ASSERT_FALSE(system->isActive());
    EXPECT_EQ(ZelNls::HSI88_INACTIVE, contactFailure("right", 8));

    vorn::Pointer<ResponseDto> answer = system->execute(ZelServiceInterface::RESTART, vorn::Pointer<Dto>());
    EXPECT_EQ("<Restart/>", line(answer->getEventContentDto()));
    // The restart first reports the stop of the dead link, then the new start.
    EXPECT_EQ((std::vector<std::string>{stopped, ready}), console->take());
    ASSERT_TRUE(system->isActive());
    // A new start knows only what the device reports now.
    EXPECT_EQ("<Feedback Bus=\"right\" Address=\"8\">0</Feedback>", queryContact("right", 8));
    // Module 1 word 0x0002 is left 2.
    EXPECT_EQ(std::vector<std::string>{feedbackEvent("left", 2, 1)}, report("i01010002\r", 1));
}

TEST_F(Hsi88Test, DroppedComLinkMakesTheSystemInactiveAndARestartReopens) {
    serveCom();
    make(makeConfig(true, "com", 3, 2, 0, 1));
    system->startSystem();
    ASSERT_TRUE(system->isActive());
    ASSERT_EQ(0, comLink->dropLink());
    ASSERT_EQ(std::vector<std::string>{linkLost}, events->await(1));
    ASSERT_FALSE(system->isActive());
    // The slave path is read from the link anew after the drop before the restart opens COM3.
    ASSERT_EQ(0, vorn::platform::setEnvironmentVariable("VORN_COM3", comLink->getSlavePath()));
    system->execute(ZelServiceInterface::RESTART, vorn::Pointer<Dto>());
    EXPECT_TRUE(system->isActive());
    // Module 3 word 0x0001 is right 1.
    EXPECT_EQ(std::vector<std::string>{feedbackEvent("right", 1, 1)}, report("i01030001\r", 1));
}

// Stops while the device floods the link with reports and two clients keep asking: every stop returns
// and every answer is a whole one or "inactive".
TEST_F(Hsi88Test, StopsEndTheReaderUnderLoad) {
    makeUsb();
    std::atomic<bool> done(false);
    std::thread flood([&] {
        unsigned int step = 0;
        while (!done) {
            // Each of the 48 contacts in turn, on in one round and off in the next.
            device->setContact(1 + step % 3, 1 + step % 16, (step / 48) % 2 == 0);
            ++step;
            // Paced by the reader while the link runs; between starts nothing is reported at all.
            if (!device->awaitOutputTaken(std::chrono::milliseconds(20)) || !device->isConfigured()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    });
    std::atomic<int> answered(0), refused(0), wrong(0);
    auto asker = [&](std::function<void()> ask) {
        while (!done) {
            // Any error other than the inactive refusal counts as wrong, so a half-built answer
            // during a stop would show up.
            unsigned int error = failure(ask);
            if (error == 0) {
                ++answered;
            } else if (error == ZelNls::HSI88_INACTIVE) {
                ++refused;
            } else {
                ++wrong;
            }
        }
    };
    std::thread first(asker, [&] { queryBus("left"); });
    std::thread second(asker, [&] { queryContact("right", 9); });
    for (int cycle = 0; cycle < 12; ++cycle) {
        // Cycles 2, 5, 8 and 11 come up through RESTART, the others through startSystem.
        if (cycle % 3 == 2) {
            system->execute(ZelServiceInterface::RESTART, vorn::Pointer<Dto>());
        } else {
            system->startSystem();
        }
        EXPECT_TRUE(system->isActive()) << "cycle " << cycle;
        // Let at least one report go through before the stop.
        events->await(1);
        system->stopSystem();
        EXPECT_FALSE(system->isActive());
    }
    done = true;
    flood.join();
    first.join();
    second.join();
    EXPECT_EQ(0, wrong.load());
    // Both answers and refusals must have occurred, so the askers really ran across starts and
    // stops.
    EXPECT_GT(refused.load(), 0);
    EXPECT_GT(answered.load(), 0);
}

// The program hsi88-sim, started as a process of its own, serves the system in both modes.
TEST_F(Hsi88Test, SimulatorProgramServesBothLinks) {
    testdev::PrivateDeviceDirectory directory;
    // Without the in-process device, HsiUsb2 can be served only by the program.
    vorn::DeviceRegistry::remove("HsiUsb2");
    {
        hsi88::Hsi88Process sim(HSI88_SIM_PROGRAM, {"usb", "2"});
        // The program announces the device it serves with a line starting "USB2 "; an empty string
        // means no such line came within patience.
        ASSERT_NE("", sim.awaitLine("USB2 ", patience));
        makeUsb();
        system->startSystem();
        ASSERT_TRUE(system->isActive());
        // Module 3 contact 8 is right address 8.
        sim.send("contact 3 8 1");
        EXPECT_EQ(std::vector<std::string>{feedbackEvent("right", 8, 1)}, events->await(1));
        system->stopSystem();
        EXPECT_EQ((std::vector<std::string>{ready, stopped}), console->take());
        // The program echoes each command it received, the carriage return written as \r.
        EXPECT_EQ("received s020001\\r", sim.awaitLine("received s", patience));
    }
    {
        hsi88::Hsi88Process sim(HSI88_SIM_PROGRAM, {"com", "3", "--version", "HSI-88 sim"});
        const std::string where = sim.awaitLine("COM3 ", patience);
        ASSERT_NE("", where);
        // The announced line is "COM3 " followed by the pseudo-terminal path; substr(5) keeps the
        // path.
        ASSERT_EQ(0, vorn::platform::setEnvironmentVariable("VORN_COM3", where.substr(5)));
        make(makeConfig(true, "com", 3, 2, 0, 1));
        system->startSystem();
        ASSERT_TRUE(system->isActive());
        // The --version argument sets the text the ready message shows.
        EXPECT_EQ(std::vector<std::string>{"HSI-88 is ready. System-Id: 2, version: HSI-88 sim"},
                  console->take());
        // Module 1 word 0x8000 sets bit 15, which is left contact 16.
        sim.send("module 1 8000");
        EXPECT_EQ(std::vector<std::string>{feedbackEvent("left", 16, 1)}, events->await(1));
        system->stopSystem();
    }
}

} // namespace
