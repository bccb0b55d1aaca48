// The command station system on the simulated station, driven with protocol lines as a client sends
// them.
#include "zelservice/signal/Velmora.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "simulators/velmora/VelmoraConsole.h"
#include "tests/support/CollectingHandler.h"
#include "tests/support/DtoTestSupport.h"
#include "tests/support/FakeStation.h"
#include "tests/support/OneSystemService.h"
#include "tests/support/TempDirectory.h"
#include "tests/support/VelmoraTestSupport.h"
#include "vorn/core/Pointer.h"
#include "vorn/port/UsbPort.h"
#include "vorn/thread/Thread.h"
#include "zelservice/signal/DigitalFormat.h"
#include "zelservice/signal/FifoElement.h"
#include "zelservice/signal/Gad.h"
#include "zelservice/signal/Gld.h"
#include "zelservice/signal/MotorolaFormat.h"
#include "zelservice/signal/SignalFifo.h"
#include "zelservice/systems/ProgramPath.h"
#include "zelservice/vocabulary/ResponseDto.h"

using velmora::patience;

namespace {

// Lines gathered from the track log, the message capture or the format watch; they are compared
// whole with EXPECT_EQ, so both order and count matter.
typedef std::vector<std::string> Lines;

// The USB port the simulated station is hosted on, which configOf writes into every config; a
// station configured for another port, 7 in these tests, finds no device there.
const unsigned int stationPort = 4;

// What the station hands to the track formats, one line each. The packets themselves come from the
// real formats, where there is one for the protocol type.
class FormatWatch {
public:
    // add and take lock the same mutex, so formats may record from another thread while the test
    // thread takes.
    void add(const std::string& call) {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(call);
    }
    // The calls since the last take.
    Lines take() {
        std::lock_guard<std::mutex> lock(mutex);
        // Swapping with an empty vector returns every call since the previous take and empties the
        // list in one locked step, so no call is returned twice or lost between reading and
        // clearing.
        Lines taken;
        taken.swap(calls);
        return taken;
    }

private:
    std::mutex mutex;
    Lines calls;
};

// Wraps the real format of a protocol type. Each loco and accessory command is first written to
// the shared FormatWatch as one readable line, then passed on. Refreshes are not recorded, so
// repeated refresh packets never show in the watch lines.
class WatchingFormat : public DigitalFormat {
public:
    WatchingFormat(SignalManager& signalManager, vorn::Pointer<DigitalFormat> inner,
                   std::shared_ptr<FormatWatch> observer)
        : DigitalFormat(signalManager), real(inner), watch(observer) {}

    vorn::Pointer<FifoElement> createFiFoElements(Gld& state, vorn::Pointer<Gld> previous,
                                                  unsigned char& count) override {
        // Indexed by state.getDirection(), so the direction values must stay 0, 1 and 2 in this
        // order.
        static const char* const directions[] = {"none", "forwards", "rearwards"};
        // One character per function, function 0 first; for M2, with five functions and functions
        // 1 and 4 on, this gives 01001.
        std::string functions;
        for (uint16_t i = 0; i < state.getNumberOfFunctions(); ++i)
            functions += state.getFunction(i) ? '1' : '0';
        // Flags are added only when set, so a plain state ends with its function string, as in
        // "loco M2 3 forwards 5 functions 00000".
        watch->add("loco " + state.getProtocol()->getId() + " " + std::to_string(state.getAddress()) + " " +
                   directions[state.getDirection()] + " " + std::to_string(state.getSpeed()) + " functions " +
                   functions + (state.isMultiProtocol() ? " multi" : "") +
                   (state.isToggleImpulse() ? " toggle" : "") + (state.isEmergencyStop() ? " stop" : ""));
        // When createDigitalFormat gave no format for the type, the command is still recorded but
        // yields no packets and count is set to 0.
        if (real.isNull()) return none(count);
        return real->createFiFoElements(state, previous, count);
    }

    // Records the module and output the Gad carries, which for Motorola address 6 port 1 are
    // module 2 output 3; any non-zero action reads as on, so level 2 is recorded as on.
    vorn::Pointer<FifoElement> createFiFoElements(Gad& command, unsigned char& count) override {
        watch->add("accessory " + command.getProtocol()->getId() + " module " +
                   std::to_string(command.getAddress()) + " output " + std::to_string(command.getPort()) +
                   (command.getAction() != 0 ? " on" : " off"));
        if (real.isNull()) return none(count);
        return real->createFiFoElements(command, count);
    }

    vorn::Pointer<FifoElement> handleRefresh(Gld& state, unsigned char& count, uint32_t counter) override {
        if (real.isNull()) return none(count);
        return real->handleRefresh(state, count, counter);
    }

    // Without a real format the base class handles program mode, as it does in endProgramMode.
    void startProgramMode(unsigned int address, SignalManager::ProgramModeEnum mode) override {
        if (real.isNull()) return DigitalFormat::startProgramMode(address, mode);
        real->startProgramMode(address, mode);
    }

    void endProgramMode() override {
        if (real.isNull()) return DigitalFormat::endProgramMode();
        real->endProgramMode();
    }

private:
    // Clears count and returns a null pointer; this is the wrapper's answer wherever there is no
    // real format to build packets.
    static vorn::Pointer<FifoElement> none(unsigned char& count) {
        count = 0;
        return vorn::Pointer<FifoElement>();
    }

    vorn::Pointer<DigitalFormat> real;
    std::shared_ptr<FormatWatch> watch;
};

// Every format the SignalManager makes through this maker wraps the real one for its type and
// shares the one watch, so a single take sees the commands of all protocols.
SignalManager::FormatMaker watchingFormats(std::shared_ptr<FormatWatch> watch) {
    return [watch](SignalManager& manager, vorn::Pointer<ConfigProtocols> config, ProtocolType type) {
        vorn::Pointer<DigitalFormat> real = DigitalFormat::createDigitalFormat(manager, config, type);
        return vorn::Pointer<DigitalFormat>(
            vorn::DynamicPointer<WatchingFormat>(new WatchingFormat(manager, real, watch)));
    };
}

// Makes the protected getSignalManager callable from the tests, which use it to enter programming
// mode directly, and keeps Velmora's constructors.
class TestVelmora : public Velmora {
public:
    using Velmora::getSignalManager;
    using Velmora::Velmora;
};

// Applies two updates in turn: the first enables the station on stationPort, the second applies
// the test's own child elements, so settings such as <Enabled>0</Enabled> or <Port>7</Port>
// replace those defaults.
vorn::Pointer<ConfigVelmora> configOf(const std::string& settings) {
    vorn::Pointer<ConfigVelmora> config = vorn::DynamicPointer<ConfigVelmora>(new ConfigVelmora());
    config->update(
        parseLine("<Velmora><Enabled>1</Enabled><Port>" + std::to_string(stationPort) + "</Port></Velmora>"));
    config->update(parseLine("<Velmora>" + settings + "</Velmora>"));
    return config;
}

// "error 0025" for an error answer, else the answer itself.
std::string summary(const std::string& answer) {
    // For example, an answer starting <Response Errors="1" whose message has Id="0064" becomes
    // "error 0064"; the four characters after the first Id=" are taken as they stand.
    const std::string errorHead = "<Response Errors=\"1\"";
    // Any answer with a different head comes back unchanged, including an error answer whose
    // attributes are in another order.
    if (answer.compare(0, errorHead.size(), errorHead) != 0) return answer;
    size_t id = answer.find("Id=\"");
    // An error answer without Id=" also comes back whole.
    return id == std::string::npos ? answer : "error " + answer.substr(id + 4, 4);
}

// The head of an error-free answer from system 1 that has content; an empty answer closes as
// <Response Errors="0" System="1"/> instead.
const std::string answerHead = "<Response Errors=\"0\" System=\"1\">";

// True only for error-free answers with content: the empty answer to a Restart, or to a Set
// without a value, fails this check because its head ends in "/>".
bool ok(const std::string& answer) {
    return answer.compare(0, answerHead.size(), answerHead) == 0;
}

// Each test owns one simulated station host on stationPort, a console that drives it, the capture
// of console messages, and the Velmora under test with the service and handler that carry client
// lines to it.
class VelmoraTest : public ::testing::Test {
protected:
    // host must be built before console, which is handed host.station; the member declarations
    // keep that order.
    VelmoraTest() : host(stationPort), console(host.station) {
        // Capturing starts before any station exists, so the start and stop messages of every
        // station the test makes are collected.
        messages = ConsoleCapture::install();
        // The program path points into the temporary directory, which is where the decoder state
        // tests expect ZelDecoderState.xml to be read and written.
        ProgramPath::set(directory.file("ZelService"));
    }

    ~VelmoraTest() override {
        // The handler holds a reference to the service, and the service holds the station, so they
        // are released in that order before the station itself; the program path and the capture
        // are reset last.
        handler.reset();
        service.reset();
        station.setNull();
        ProgramPath::set("");
        ConsoleCapture::uninstall();
    }

    // A station of these settings (child elements of Velmora), not yet started.
    void make(const std::string& settings = "") {
        // The old handler and service go first because they refer to the station that is about to
        // be replaced.
        handler.reset();
        service.reset();
        // Each station gets the watching formats, so every packet its SignalManager builds is
        // recorded in watch.
        station =
            vorn::DynamicPointer<TestVelmora>(new TestVelmora(configOf(settings), 1, watchingFormats(watch)));
        // A new listener for each station, so events->getLines() counts only this station's
        // events.
        events = vorn::DynamicPointer<CapturingListener>(new CapturingListener());
        station->addListener(vorn::Pointer<DigitalSystemListener>(events));
        service.reset(new OneSystemService(station));
        handler.reset(new CollectingHandler(*service, true));
    }

    void start(const std::string& settings = "") {
        make(settings);
        station->startSystem();
        // On failure the captured console messages are printed, since they hold the reason the
        // start failed.
        ASSERT_TRUE(station->isActive()) << testing::PrintToString(messages->getLines());
    }

    void simulator(const std::string& command) {
        // The simulator answers each command it accepts with the single line "ok"; any other
        // answer fails the test and shows the command.
        EXPECT_EQ(Lines{"ok"}, console.execute(command)) << command;
    }

    // Runs one client line through the handler and returns the whole XML answer.
    std::string run(const std::string& line) { return handler->executeXml(line); }

    // A Set of a Motorola accessory output; extra goes into the Decoder element.
    std::string set(unsigned int address, unsigned int port, unsigned int level,
                    const std::string& extra = "") {
        // Without a Protocol attribute the station's default decoder protocol applies, which is M
        // unless configured otherwise; extra must start with a space, as in " Timeout=\"50\"".
        return run("<Set><Decoder Address=\"" + std::to_string(address) + "\" Port=\"" +
                   std::to_string(port) + "\"" + extra + ">" + std::to_string(level) + "</Decoder></Set>");
    }

    // Track power on, the station asking for streams.
    void powerOn() {
        // An ASSERT inside a helper ends only the helper on failure; the test goes on, so later
        // checks may fail as well.
        ASSERT_EQ(answerHead + "<Power>1</Power></Response>", run("<Set><Power>1</Power></Set>"));
    }

    Lines track() {
        Lines lines;
        // Time stamps are removed so that lines compare exactly.
        for (const std::string& line : host.station->getLog().getLines())
            lines.push_back(velmora::withoutTime(line));
        return lines;
    }

    // The lines of the track log that contain text.
    Lines trackWith(const std::string& text) {
        Lines found;
        for (const std::string& line : track())
            if (line.find(text) != std::string::npos) found.push_back(line);
        return found;
    }

    bool awaitTrack(const std::string& text, size_t count = 1) {
        // Polls the track log until at least count lines contain text or patience runs out; the
        // result is false on timeout, so callers wrap it in ASSERT_TRUE.
        return host.station->waitUntil([&] { return trackWith(text).size() >= count; }, patience);
    }

    Lines messagesWith(const std::string& id) {
        Lines found;
        for (const std::string& line : messages->getLines())
            if (line.find("<Message Id=\"" + id + "\"") == 0) found.push_back(line);
        return found;
    }

    service_test::TempDirectory directory;
    velmora::StationHost host;
    velmora::VelmoraConsole console;
    vorn::Pointer<ConsoleCapture> messages;
    // One watch for the whole fixture, shared by the formats of each station make() builds; tests
    // call take() to drop what earlier steps recorded.
    std::shared_ptr<FormatWatch> watch = std::make_shared<FormatWatch>();
    vorn::Pointer<TestVelmora> station;
    vorn::Pointer<CapturingListener> events;
    std::unique_ptr<OneSystemService> service;
    std::unique_ptr<CollectingHandler> handler;
};

// ---- start, stop, identity ----

TEST_F(VelmoraTest, StartOpensTheStationAndDescribesIt) {
    start();
    // Exactly one message follows the start: the ready message with the system id and the
    // simulated station's version.
    EXPECT_EQ(Lines{"<Message Id=\"0009\" Type=\"0\">Velmora is ready. System-Id: 1, version: VELMORA-SIM "
                    "1.00</Message>"},
              messages->getLines());
    // The start logs two lines, events on and track power off; nothing else reaches the track
    // until power is switched on.
    EXPECT_EQ((Lines{"events on bytes 04 04 01 00", "power off bytes 04 02 00 00"}), track());
    // The full description of an active station: each loco protocol with its address, speed step
    // and function limits, the decoder protocols M and D, and the program track; SerialNumber and
    // Version are those of the simulated device.
    EXPECT_EQ(answerHead + "<System Id=\"1\" Type=\"1\" Name=\"Velmora\" Port=\"USB4\" Active=\"true\" "
                           "SerialNumber=\"66051\">"
                           "<Version Text=\"VELMORA-SIM 1.00\"/><FunctionGroups>"
                           "<FunctionGroup Name=\"power\"/>"
                           "<FunctionGroup Name=\"control\" DefaultProtocol=\"M2\">"
                           "<LocoProtocol MaxAddress=\"80\" MaxSpeedStep=\"14\" Functions=\"1\" "
                           "AbsoluteDirection=\"0\">M1</LocoProtocol>"
                           "<LocoProtocol MaxAddress=\"80\" MaxSpeedStep=\"14\" Functions=\"5\" "
                           "AbsoluteDirection=\"1\">M2</LocoProtocol>"
                           "<LocoProtocol MaxAddress=\"255\" MaxSpeedStep=\"28\" Functions=\"5\" "
                           "AbsoluteDirection=\"1\">M3</LocoProtocol>"
                           "<LocoProtocol MaxAddress=\"255\" MaxSpeedStep=\"14\" Functions=\"5\" "
                           "AbsoluteDirection=\"1\">M4</LocoProtocol>"
                           "<LocoProtocol MaxAddress=\"80\" MaxSpeedStep=\"27\" Functions=\"5\" "
                           "AbsoluteDirection=\"1\">M5</LocoProtocol>"
                           "<LocoProtocol MaxAddress=\"127\" MaxSpeedStep=\"14\" Functions=\"29\" "
                           "AbsoluteDirection=\"1\">D0</LocoProtocol>"
                           "<LocoProtocol MaxAddress=\"127\" MaxSpeedStep=\"28\" Functions=\"29\" "
                           "AbsoluteDirection=\"1\">D1</LocoProtocol>"
                           "<LocoProtocol MaxAddress=\"127\" MaxSpeedStep=\"126\" Functions=\"29\" "
                           "AbsoluteDirection=\"1\">D2</LocoProtocol>"
                           "<LocoProtocol MaxAddress=\"16127\" MaxSpeedStep=\"28\" Functions=\"29\" "
                           "AbsoluteDirection=\"1\">D3</LocoProtocol>"
                           "<LocoProtocol MaxAddress=\"16127\" MaxSpeedStep=\"126\" Functions=\"29\" "
                           "AbsoluteDirection=\"1\">D4</LocoProtocol>"
                           "</FunctionGroup>"
                           "<FunctionGroup Name=\"switch\" DefaultProtocol=\"M\">"
                           "<DecoderProtocol MaxAddress=\"320\">M</DecoderProtocol><DecoderProtocol "
                           "MaxAddress=\"2048\">D</DecoderProtocol>"
                           "</FunctionGroup>"
                           "<FunctionGroup Name=\"program\"><ProgramTrack Id=\"0\" QuenorFinder=\"0\">"
                           "<ProgramProtocol ReadSupported=\"0\" MaxAddress=\"80\" MaxCvRegister=\"80\" "
                           "MaxCvValue=\"79\">M</ProgramProtocol>"
                           "<ProgramProtocol ReadSupported=\"0\" MaxAddress=\"16127\" MaxCvRegister=\"1024\" "
                           "MaxCvValue=\"255\">D"
                           "</ProgramProtocol></ProgramTrack></FunctionGroup>"
                           "</FunctionGroups></System></Response>",
              run("<Query System=\"1\"><System/></Query>"));
}

TEST_F(VelmoraTest, TheDescriptionFollowsTheProtocolSettings) {
    // Each case lists texts that must appear in the System description and texts that must not.
    struct Case {
        const char* name;
        const char* settings;
        std::vector<const char*> present;
        std::vector<const char*> absent;
    };
    const Case cases[] = {
        {"defaults",
         "",
         {">M1<", ">M2<", ">M5<", ">D0<", ">D4<", "QuenorFinder=\"0\""},
         {">X0<", "Feedback"}},
        {"Dip2 off",
         "<Protocols><Motorola><Dip2>0</Dip2></Motorola></Protocols>",
         {">M1<", ">D1<"},
         {">M2<", ">M3<", ">M5<"}},
        {"mfx on",
         "<Protocols><Quenor><Enabled>1</Enabled></Quenor></Protocols>",
         {">X0<", "QuenorFinder=\"1\""},
         {}},
        {"other defaults",
         "<DefaultLocoProtocol>D2</DefaultLocoProtocol><DefaultDecoderProtocol>D</DefaultDecoderProtocol>",
         {"DefaultProtocol=\"D2\"", "DefaultProtocol=\"D\""},
         {}},
    };
    // Each case makes a new station through start and stops it at the end, before the next case
    // builds another one on the same port.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.settings);
        std::string system = run("<Query System=\"1\"><System/></Query>");
        for (const char* text : c.present)
            EXPECT_NE(std::string::npos, system.find(text)) << text << " in " << system;
        for (const char* text : c.absent)
            EXPECT_EQ(std::string::npos, system.find(text)) << text << " in " << system;
        station->stopSystem();
    }
}

TEST_F(VelmoraTest, AFailedStartLeavesNothingOpenSoThatARestartSucceeds) {
    struct Case {
        const char* name;
        // fault is a simulator command that makes the start fail, and cure is the one that lifts
        // it; an empty cure means none is sent.
        const char* fault;
        const char* cure;
        const char* message;
    };
    const Case cases[] = {
        {"emergency firmware", "emergency 1", "emergency 0",
         "<Message Id=\"0043\" Type=\"2\">Velmora starting failed: Emergencymode of firmware.</Message>"},
        // The link is open and its readers run when the version cannot be read.
        {"version unreadable", "fail 0x222004 5", "",
         "<Message Id=\"0043\" Type=\"2\">Velmora starting failed: "
         "Error accessing the usb driver."},
        {"events cannot be enabled", "fail 0x222008 5", "",
         "<Message Id=\"0043\" Type=\"2\">Velmora starting failed: Error accessing the usb driver."},
    };
    // At the end of each case the station is stopped and the message capture renewed, so the next
    // case's message counts start at zero.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make();
        // The fault is set before startSystem, so it hits the start itself.
        simulator(c.fault);
        station->startSystem();
        Lines failures = messagesWith("0043");
        ASSERT_EQ(1u, failures.size());
        // Compared as a prefix, since the message may go on after this text.
        EXPECT_EQ(0u, failures[0].find(c.message)) << failures[0];
        EXPECT_TRUE(messagesWith("0009").empty());
        EXPECT_FALSE(station->isActive());
        // The serial number stays empty when the start fails.
        EXPECT_EQ("", station->getSerialNumber());
        // A failed start leaves the station refusing requests as inactive, with id 0064.
        EXPECT_EQ("error 0064", summary(run("<Set><Loco Address=\"3\"><Speed>1</Speed></Loco></Set>")));

        // Nothing to stop: no message.
        size_t written = messages->getLines().size();
        station->stopSystem();
        EXPECT_EQ(written, messages->getLines().size());

        // Faults without a cure are expected not to stand in the way of the Restart below, which
        // must succeed.
        if (*c.cure != '\0') simulator(c.cure);
        // A successful restart answers with the empty response and writes a single ready message.
        EXPECT_EQ("<Response Errors=\"0\" System=\"1\"/>", run("<Restart System=\"1\"/>"));
        EXPECT_EQ(1u, messagesWith("0009").size());
        EXPECT_TRUE(station->isActive());
        station->stopSystem();
        ConsoleCapture::uninstall();
        messages = ConsoleCapture::install();
    }
}

// A restart after which the station does not run is refused as its requests then are, and announced to
// the other clients all the same; a station that is not enabled restarts as ever.
TEST_F(VelmoraTest, ARestartThatLeavesTheStationInactiveIsRefusedWith64) {
    // The whole answer to a refused restart: id 0064 with the inactive text.
    const std::string refused =
        "<Response Errors=\"1\" System=\"1\"><Message Id=\"0064\">Error: the Velmora is inactive.</Message>"
        "</Response>";
    const std::string restarted = "<Response Errors=\"0\" System=\"1\"/>";
    struct Case {
        const char* name;
        const char* settings;
        const char* fault;
        const char* cure;
        std::string answer;
        bool active;
    };
    // Port 7 has no station behind it; with Enabled 0 the restart gets the plain answer, but the
    // station stays inactive.
    const Case cases[] = {
        {"station in emergency mode", "", "emergency 1", "emergency 0", refused, false},
        {"no station at the port", "<Port>7</Port>", "", "", refused, false},
        {"station not enabled", "<Enabled>0</Enabled>", "", "", restarted, false},
        {"station there", "", "", "", restarted, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make(c.settings);
        if (*c.fault != '\0') simulator(c.fault);
        EXPECT_EQ(c.answer, run("<Restart System=\"1\"/>"));
        EXPECT_EQ("<Restart/>", service->getEventContent());
        EXPECT_EQ(c.active, station->isActive());
        // Stopping and curing before the next case's make lets every case start the simulator
        // without a fault.
        station->stopSystem();
        if (*c.cure != '\0') simulator(c.cure);
    }
}

TEST_F(VelmoraTest, AMissingDeviceFailsTheStart) {
    make("<Port>7</Port>");
    station->startSystem();
    Lines lines = messages->getLines();
    // A missing device gives exactly one message, the failed start with id 0043.
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(0u,
              lines[0].find("<Message Id=\"0043\" Type=\"2\">Velmora starting failed: Error accessing the "
                            "usb driver."))
        << lines[0];
    // The port named by the configuration is still reported, although no device could be opened
    // there.
    EXPECT_EQ("USB7", station->getPort());
}

TEST_F(VelmoraTest, ADisabledStationStaysInactiveAndWritesNothing) {
    make("<Enabled>0</Enabled>");
    station->startSystem();
    // A disabled station is never started, so every request, power queries included, is refused
    // with 0064.
    EXPECT_FALSE(station->isActive());
    EXPECT_EQ("USB4", station->getPort());
    EXPECT_EQ("error 0064", summary(run("<Set><Loco Address=\"3\"><Speed>1</Speed></Loco></Set>")));
    EXPECT_EQ("error 0064", summary(run("<Query><Power/></Query>")));
    station->stopSystem();
    // Neither start nor stop writes a message, and nothing reaches the track.
    EXPECT_TRUE(messages->getLines().empty());
    EXPECT_TRUE(track().empty());
    // The description of an inactive station has no SerialNumber or Version and an empty
    // FunctionGroups element.
    EXPECT_EQ(answerHead + "<System Id=\"1\" Type=\"1\" Name=\"Velmora\" Port=\"USB4\" Active=\"false\">"
                           "<FunctionGroups/></System></Response>",
              run("<Query System=\"1\"><System/></Query>"));
}

TEST_F(VelmoraTest, AStopSavesTheDecoderStatesThenReportsAndReleasesTheDevice) {
    // Saving decoder states on stop is switched on, and one accessory is set so that there is a
    // state to save.
    start("<SaveDecoderStates>1</SaveDecoderStates>");
    powerOn();
    ASSERT_TRUE(ok(run("<Set><Decoder Address=\"6\" Port=\"1\">1</Decoder></Set>")));
    // A save that fails shows that it comes before the stop's own message.
    ProgramPath::set(directory.file("gone/ZelService"));
    station->stopSystem();
    Lines lines = messages->getLines();
    // The first of the three messages is the ready message written by the start.
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ(0u, lines[1].find("<Message Id=\"0035\" Type=\"2\">Error saving decoderstates: ")) << lines[1];
    EXPECT_EQ("<Message Id=\"0010\" Type=\"0\">Velmora has stopped. System-Id: 1</Message>", lines[2]);
    // Stopping clears the serial number and leaves the station inactive, so requests are refused
    // with 0064.
    EXPECT_EQ("", station->getSerialNumber());
    EXPECT_EQ("error 0064", summary(run("<Query><Power/></Query>")));

    // The device is free again; a second stop writes nothing.
    host.port.connect();
    host.port.disconnect();
    station->stopSystem();
    EXPECT_EQ(3u, messages->getLines().size());
}

TEST_F(VelmoraTest, ARestartForgetsLocomotivesAndReadsTheDecoderStatesAgain) {
    start("<SaveDecoderStates>1</SaveDecoderStates>");
    powerOn();
    // Loco 3 and accessory 6 are set before the restart; only the accessory, saved to the decoder
    // state file, is expected back.
    EXPECT_TRUE(ok(run("<Set><Loco Address=\"3\"><Speed Direction=\"forwards\">5</Speed></Loco></Set>")));
    EXPECT_EQ(answerHead + "<Decoder Address=\"6\" Protocol=\"M\" Port=\"1\">1</Decoder></Response>",
              run("<Set><Decoder Address=\"6\" Port=\"1\">1</Decoder></Set>"));
    EXPECT_EQ("<Response Errors=\"0\" System=\"1\"/>", run("<Restart System=\"1\"/>"));
    // The loco answers with its address and protocol only, because its speed and direction are
    // gone.
    EXPECT_EQ(answerHead + "<Loco Address=\"3\" Protocol=\"M2\"/></Response>",
              run("<Query><Loco Address=\"3\"/></Query>"));
    EXPECT_EQ(answerHead + "<Decoder Address=\"6\" Protocol=\"M\" Port=\"1\">1</Decoder></Response>",
              run("<Query><Decoder Address=\"6\"/></Query>"));
    // The restart writes one stop message and a second ready message.
    EXPECT_EQ(2u, messagesWith("0009").size());
    EXPECT_EQ(1u, messagesWith("0010").size());
}

TEST_F(VelmoraTest, ABrokenDecoderStateFileIsReportedAndTheStartGoesOn) {
    // An unterminated Decoders element as the saved state, which the start cannot read.
    service_test::writeFile(directory.file("ZelDecoderState.xml"), "<Decoders>");
    make("<SaveDecoderStates>1</SaveDecoderStates>");
    station->startSystem();
    Lines lines = messages->getLines();
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ(0u, lines[0].find("<Message Id=\"0032\" Type=\"2\">Error loading decoderstates: ")) << lines[0];
    // The unread file is kept under its own name with .unread added, in the same directory.
    EXPECT_EQ("<Message Id=\"0066\" Type=\"2\">The decoderfile that was not read whole is kept as " +
                  directory.file("ZelDecoderState.xml.unread") + "</Message>",
              lines[1]);
    // The ready message still comes third, and the station is active.
    EXPECT_EQ(0u, lines[2].find("<Message Id=\"0009\" Type=\"0\">")) << lines[2];
    EXPECT_TRUE(station->isActive());
}

// ---- the tests of each command, in their order ----

TEST_F(VelmoraTest, CommandsAreCheckedInOrder) {
    // INACTIVE builds the station without starting it; POWER_OFF starts it; POWER_ON also switches
    // track power on; PROGRAMMING starts it and puts its SignalManager into Motorola programming
    // mode.
    enum State { INACTIVE, POWER_OFF, POWER_ON, PROGRAMMING };
    struct Case {
        const char* settings;
        State state;
        const char* request;
        const char* expected; // "error <id>", or "ok" for any answer without errors
    };
    // With Dip2 off, M1 is the only Motorola loco protocol offered, so M2 is refused with 0039
    // both when named and when used as the default.
    const char* dip2Off = "<Protocols><Motorola><Dip2>0</Dip2></Motorola></Protocols>";
    // The POWER_OFF accessory cases show the order of checks: power (0029) comes before the
    // address, so address 0 is not reported as 0025; then a missing port (0030), port 2 (0042) and
    // a missing value (0031). D address 2040 port 1 is module (2040 − 1) / 4 + 1 = 510, the
    // highest accepted; 2041 would be module 511.
    const Case cases[] = {
        {"", INACTIVE, "<Set><Loco Address=\"3\"><Speed>1</Speed></Loco></Set>", "error 0064"},
        {"", INACTIVE, "<Query><Loco Address=\"3\"/></Query>", "error 0064"},
        {"", INACTIVE, "<Set><Decoder Address=\"6\" Port=\"1\">1</Decoder></Set>", "error 0064"},
        {"", INACTIVE, "<Query><Decoder Address=\"6\"/></Query>", "error 0064"},
        {"", INACTIVE, "<Set><Power>1</Power></Set>", "error 0064"},
        {"", INACTIVE, "<Query><Power/></Query>", "error 0064"},
        // Programming refuses what would drive the track; queries answer.
        {"", PROGRAMMING, "<Set><Loco Address=\"3\"><Speed>1</Speed></Loco></Set>", "error 0057"},
        {"", PROGRAMMING, "<Set><Decoder Address=\"6\" Port=\"1\">1</Decoder></Set>", "error 0057"},
        {"", PROGRAMMING, "<Set><Power>0</Power></Set>", "error 0057"},
        {"", PROGRAMMING, "<Query><Loco Address=\"3\"/></Query>", "ok"},
        {"", PROGRAMMING, "<Query><Decoder Address=\"6\"/></Query>", "ok"},
        {"", PROGRAMMING, "<Query><Power/></Query>",
         "<Response Errors=\"0\" System=\"1\"><Power>0</Power></Response>"},
        // Protocols: the default one is tested like a named one.
        {dip2Off, POWER_ON, "<Set><Loco Address=\"3\" Protocol=\"M2\"><Speed>1</Speed></Loco></Set>",
         "error 0039"},
        {dip2Off, POWER_ON, "<Set><Loco Address=\"3\"><Speed>1</Speed></Loco></Set>", "error 0039"},
        {dip2Off, POWER_ON, "<Query><Loco Address=\"3\" Protocol=\"M3\"/></Query>", "error 0039"},
        {dip2Off, POWER_ON, "<Set><Loco Address=\"3\" Protocol=\"M1\"><Speed>1</Speed></Loco></Set>", "ok"},
        {"", POWER_ON, "<Set><Loco Address=\"3\" Protocol=\"X0\"><Speed>1</Speed></Loco></Set>",
         "error 0039"},
        {"<DefaultLocoProtocol>Q</DefaultLocoProtocol>", POWER_ON, "<Query><Loco Address=\"3\"/></Query>",
         "error 0027"},
        {"<DefaultDecoderProtocol>Q</DefaultDecoderProtocol>", POWER_ON,
         "<Set><Decoder Address=\"6\" Port=\"1\">1</Decoder></Set>", "error 0027"},
        // Addresses.
        {"", POWER_ON, "<Set><Loco Address=\"0\" Protocol=\"M2\"><Speed>1</Speed></Loco></Set>",
         "error 0025"},
        {"", POWER_ON, "<Set><Loco Address=\"81\" Protocol=\"M2\"><Speed>1</Speed></Loco></Set>",
         "error 0025"},
        {"", POWER_ON, "<Set><Loco Address=\"80\" Protocol=\"M2\"><Speed>1</Speed></Loco></Set>", "ok"},
        {"", POWER_ON, "<Query><Loco Address=\"81\" Protocol=\"M2\"/></Query>", "error 0025"},
        {"", POWER_ON, "<Set><Loco Address=\"10240\" Protocol=\"D4\"><Speed>1</Speed></Loco></Set>", "ok"},
        {"", POWER_ON, "<Set><Decoder Address=\"321\" Port=\"1\">1</Decoder></Set>", "error 0025"},
        {"", POWER_ON, "<Set><Decoder Address=\"0\" Port=\"1\">1</Decoder></Set>", "error 0025"},
        // The DCC modules above 510 are the broadcast and a wrap round to module 0.
        {"", POWER_ON, "<Set><Decoder Address=\"2040\" Protocol=\"D\" Port=\"1\">1</Decoder></Set>", "ok"},
        {"", POWER_ON, "<Set><Decoder Address=\"2041\" Protocol=\"D\" Port=\"1\">1</Decoder></Set>",
         "error 0025"},
        {"", POWER_ON, "<Set><Decoder Address=\"2048\" Protocol=\"D\" Port=\"1\">1</Decoder></Set>",
         "error 0025"},
        {"", POWER_ON, "<Query><Decoder Address=\"2041\" Protocol=\"D\"/></Query>", "error 0025"},
        {"", POWER_ON, "<Query><Decoder Address=\"2048\" Protocol=\"D\"/></Query>", "error 0025"},
        // Accessories need power before anything else of the request is looked at.
        {"", POWER_OFF, "<Set><Decoder Address=\"0\"/></Set>", "error 0029"},
        {"", POWER_OFF, "<Query><Decoder Address=\"6\"/></Query>", "ok"},
        {"", POWER_ON, "<Set><Decoder Address=\"6\"/></Set>", "error 0030"},
        {"", POWER_ON, "<Set><Decoder Address=\"6\" Port=\"2\"/></Set>", "error 0042"},
        {"", POWER_ON, "<Set><Decoder Address=\"6\" Port=\"1\"/></Set>", "error 0031"},
        {"", POWER_OFF, "<Set><Loco Address=\"3\"><Speed>1</Speed></Loco></Set>", "ok"},
    };
    // Every case builds a new station with its own settings and stops it at the end, so no state
    // carries over from one case to the next.
    for (const Case& c : cases) {
        // The state is printed as its enum number, from 0 for INACTIVE to 3 for PROGRAMMING.
        SCOPED_TRACE(std::string(c.request) + " " + c.settings + " state " + std::to_string(c.state));
        make(c.settings);
        if (c.state != INACTIVE) {
            station->startSystem();
            ASSERT_TRUE(station->isActive());
        }
        if (c.state == POWER_ON) powerOn();
        if (c.state == PROGRAMMING) {
            vorn::Pointer<SignalManager> manager = station->getSignalManager();
            // A wait function that returns at once, so entering programming mode does not pause
            // the test.
            manager->setWaitFunction([](uint32_t) {});
            // Entering programming mode switches track power on, which the assert checks; the 0057
            // refusals above depend on this mode being entered.
            manager->setProgramMode(vorn::DynamicPointer<ProgramProtocol>(new ProgramProtocol("M")), 1,
                                    MotorolaFormat::PROGRAM_MODE_STANDARD);
            ASSERT_TRUE(manager->isPower());
        }
        std::string answer = summary(run(c.request));
        // "ok" accepts any error-free answer with content; any other expected text is compared
        // with the summarised answer.
        if (std::string(c.expected) == "ok") {
            EXPECT_TRUE(ok(answer)) << answer;
        } else {
            EXPECT_EQ(c.expected, answer);
        }
        station->stopSystem();
    }
}

// ---- what reaches the track ----

TEST_F(VelmoraTest, TrackPowerGatesTheTrackAndChangesAreReported) {
    // Track power starts off, so this loco command is stored and answered, but no stream reaches
    // the track.
    start();
    EXPECT_EQ(
        answerHead + "<Loco Address=\"3\" Protocol=\"M2\"><Speed Direction=\"forwards\" Base=\"14\">5</Speed>"
                     "</Loco></Response>",
        run("<Set><Loco Address=\"3\" Protocol=\"M2\"><Speed Direction=\"forwards\">5</Speed></Loco></Set>"));
    EXPECT_EQ(answerHead + "<Power>0</Power></Response>", run("<Query><Power/></Query>"));
    EXPECT_TRUE(trackWith("stream").empty());

    EXPECT_EQ(answerHead + "<Power>1</Power></Response>", run("<Set><Power>1</Power></Set>"));
    // A change of power is announced to the other clients with the new state.
    EXPECT_EQ("<Power>1</Power>", service->getEventContent());
    // Three packets for loco 3 show that the stored state goes out, and is repeated, once power is
    // on.
    ASSERT_TRUE(awaitTrack("packet MM loco a=3 ", 3));
    Lines lines = track();
    ASSERT_LE(4u, lines.size());
    // The stream is logged after the two start lines and before the power-on line; it is compared
    // as a prefix because the line goes on.
    EXPECT_EQ(0u, lines[2].find("stream flags 02 bits 18 bytes 12 03 02 12 30 0E 40 ")) << lines[2];
    EXPECT_EQ("power on bytes 04 02 01 00", lines[3]);
    EXPECT_EQ(answerHead + "<Power>1</Power></Response>", run("<Query><Power/></Query>"));

    // The same state again changes nothing at the station.
    EXPECT_EQ(answerHead + "<Power>1</Power></Response>", run("<Set><Power>1</Power></Set>"));
    EXPECT_EQ("", service->getEventContent());
    EXPECT_EQ(1u, trackWith("power on").size());
    // A Set of Power without a value changes nothing, answers empty and announces no event.
    EXPECT_EQ("<Response Errors=\"0\" System=\"1\"/>", run("<Set><Power/></Set>"));
    EXPECT_EQ("", service->getEventContent());

    EXPECT_EQ(answerHead + "<Power>0</Power></Response>", run("<Set><Power>0</Power></Set>"));
    EXPECT_EQ("<Power>0</Power>", service->getEventContent());
    // This is the second power-off line; the first was written by the start.
    EXPECT_EQ(2u, trackWith("power off").size());
    EXPECT_EQ(answerHead + "<Power>0</Power></Response>", run("<Query><Power/></Query>"));
}

TEST_F(VelmoraTest, OnlyChangedLocomotivesAreSentButEveryAccessoryCommandIs) {
    start();
    powerOn();
    struct Step {
        const char* request;
        const char* eventContent;
        Lines sent; // what the formats were given
    };
    // Each step is one Set body, the event content announced to other clients (empty when the
    // stored state did not change) and the lines given to the formats. Function 5 lies beyond M2's
    // functions 0 to 4, so only 1 and 4 are stored, announced and sent. For D2, speed 7 of base 14
    // is stored as 63 of base 126, since 7 × 9 = 63. A repeated accessory command is sent again
    // with no event.
    const Step steps[] = {
        {"<Loco Address=\"3\" Protocol=\"M2\"><Speed Direction=\"forwards\">5</Speed></Loco>",
         "<Loco Address=\"3\" Protocol=\"M2\"><Speed Direction=\"forwards\" Base=\"14\">5</Speed></Loco>",
         {"loco M2 3 forwards 5 functions 00000"}},
        {"<Loco Address=\"3\" Protocol=\"M2\"><Speed Direction=\"forwards\">5</Speed></Loco>", "", {}},
        // The state sent is the stored one, not just what the request changed.
        {"<Loco Address=\"3\" Protocol=\"M2\"><Function Id=\"1\">1</Function><Function Id=\"4\">1</Function>"
         "<Function Id=\"5\">1</Function></Loco>",
         "<Loco Address=\"3\" Protocol=\"M2\"><Function Id=\"1\">1</Function><Function Id=\"4\">1</Function>"
         "</Loco>",
         {"loco M2 3 forwards 5 functions 01001"}},
        {"<Loco Address=\"3\" Protocol=\"M2\" MultiProtocol=\"1\"><ToggleImpulse>1</ToggleImpulse></Loco>",
         "<Loco Address=\"3\" Protocol=\"M2\"><ToggleImpulse>1</ToggleImpulse></Loco>",
         {"loco M2 3 forwards 5 functions 01001 multi toggle"}},
        // The multi-protocol flag is the request's alone.
        {"<Loco Address=\"3\" Protocol=\"M2\"><EmergencyStop>1</EmergencyStop></Loco>",
         "<Loco Address=\"3\" Protocol=\"M2\"><EmergencyStop>1</EmergencyStop></Loco>",
         {"loco M2 3 forwards 5 functions 01001 toggle stop"}},
        {"<Loco Address=\"7\" Protocol=\"D2\"><Speed Direction=\"rearwards\" Base=\"14\">7</Speed></Loco>",
         "<Loco Address=\"7\" Protocol=\"D2\"><Speed Direction=\"rearwards\" Base=\"126\">63</Speed></Loco>",
         {"loco D2 7 rearwards 63 functions 00000000000000000000000000000"}},
        {"<Decoder Address=\"6\" Port=\"1\">1</Decoder>",
         "<Decoder Address=\"6\" Protocol=\"M\" Port=\"1\">1</Decoder>",
         {"accessory M module 2 output 3 on"}},
        {"<Decoder Address=\"6\" Port=\"1\">1</Decoder>", "", {"accessory M module 2 output 3 on"}},
    };
    // Drops what the start and power-on gave the formats, so the first step sees only its own
    // line.
    watch->take();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.request);
        ASSERT_TRUE(ok(run(std::string("<Set>") + step.request + "</Set>")));
        EXPECT_EQ(step.eventContent, service->getEventContent());
        EXPECT_EQ(step.sent, watch->take());
    }
}

TEST_F(VelmoraTest, AccessoryAddressesAndPortsGiveModuleAndOutput) {
    struct Case {
        const char* request;
        const char* sent;
    };
    // Address a with port p goes to module (a − 1) / 4 + 1 and output 2 × ((a − 1) mod 4) + p.
    // Address 4 port 1 gives module 1 output 7, and address 320 port 0 gives module 80 output 6. D
    // follows the same rule, so 2040 port 1 is module 510 output 7; level 2 counts as on.
    const Case cases[] = {
        {"<Decoder Address=\"1\" Port=\"0\">1</Decoder>", "accessory M module 1 output 0 on"},
        {"<Decoder Address=\"4\" Port=\"1\">1</Decoder>", "accessory M module 1 output 7 on"},
        {"<Decoder Address=\"5\" Port=\"0\">1</Decoder>", "accessory M module 2 output 0 on"},
        {"<Decoder Address=\"6\" Port=\"1\">1</Decoder>", "accessory M module 2 output 3 on"},
        {"<Decoder Address=\"6\" Port=\"1\">0</Decoder>", "accessory M module 2 output 3 off"},
        {"<Decoder Address=\"2040\" Protocol=\"D\" Port=\"1\">1</Decoder>",
         "accessory D module 510 output 7 on"},
        {"<Decoder Address=\"320\" Protocol=\"M\" Port=\"0\">1</Decoder>",
         "accessory M module 80 output 6 on"},
        {"<Decoder Address=\"1\" Protocol=\"D\" Port=\"0\">2</Decoder>", "accessory D module 1 output 0 on"},
    };
    start();
    powerOn();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        // Cleared before each request, so exactly the one accessory line of this case is compared.
        watch->take();
        ASSERT_TRUE(ok(run(std::string("<Set>") + c.request + "</Set>")));
        EXPECT_EQ(Lines{c.sent}, watch->take());
    }
}

TEST_F(VelmoraTest, LocomotiveStatesAreKeptPerProtocolFamily) {
    start();
    // Stored as set: speed 5 forwards with base 14 under M1.
    const std::string stored = answerHead + "<Loco Address=\"3\" Protocol=\"M1\"><Speed "
                                            "Direction=\"forwards\" Base=\"14\">5</Speed></Loco></Response>";
    ASSERT_EQ(
        stored,
        run("<Set><Loco Address=\"3\" Protocol=\"M1\"><Speed Direction=\"forwards\">5</Speed></Loco></Set>"));
    // A D protocol at the same address has a state of its own, still empty.
    EXPECT_EQ(answerHead + "<Loco Address=\"3\" Protocol=\"D1\"/></Response>",
              run("<Query><Loco Address=\"3\" Protocol=\"D1\"/></Query>"));
    EXPECT_EQ(stored, run("<Query><Loco Address=\"3\" Protocol=\"M1\"/></Query>"));
    // Another version of the family starts afresh.
    EXPECT_EQ(answerHead + "<Loco Address=\"3\" Protocol=\"M2\"/></Response>",
              run("<Query><Loco Address=\"3\" Protocol=\"M2\"/></Query>"));
    // The query under M2 replaced the stored M1 state, so M1 is now empty too.
    EXPECT_EQ(answerHead + "<Loco Address=\"3\" Protocol=\"M1\"/></Response>",
              run("<Query><Loco Address=\"3\" Protocol=\"M1\"/></Query>"));
}

TEST_F(VelmoraTest, AccessoryCommandsSwitchTheirGroupAndTimeOut) {
    start();
    powerOn();
    // Address 5 port 0 and address 6 port 1 are both module 2, since (5 − 1) / 4 + 1 = (6 − 1) / 4
    // + 1 = 2, so switching 6 on marks 5 off.
    ASSERT_TRUE(ok(run("<Set><Decoder Address=\"5\" Port=\"0\">1</Decoder></Set>")));
    ASSERT_TRUE(ok(run("<Set><Decoder Address=\"6\" Port=\"1\" Timeout=\"200\">1</Decoder></Set>")));
    // Address 5 of the same module went off in the memory; address 6 goes off after its time-out.
    ASSERT_TRUE(events->awaitCount(2));
    EXPECT_EQ(
        (Lines{"<Event System=\"1\"><Decoder Address=\"5\" Protocol=\"M\" Port=\"0\">0</Decoder></Event>",
               "<Event System=\"1\"><Decoder Address=\"6\" Protocol=\"M\" Port=\"1\">0</Decoder></Event>"}),
        events->getLines());
    // Address 6 port 1 is output 2 × 1 + 1 = 3 of module 2; when its time-out runs out, its
    // switch-off is sent to the track.
    EXPECT_TRUE(awaitTrack("packet MM acc module=2 port=3 off"));
    // The stored state follows the time-out.
    EXPECT_EQ(answerHead + "<Decoder Address=\"6\" Protocol=\"M\" Port=\"1\">0</Decoder></Response>",
              run("<Query><Decoder Address=\"6\"/></Query>"));
}

// The station stops taking streams while the service is flooded: the accessory commands wait in the
// service, where a later command for a waiting output takes its turn at the back, switch-offs of outputs
// that are on are always taken and any other command for a new output is refused once too many wait,
// with nothing stored for it. When the station takes streams again, every output ends in the state asked
// for last, in the order asked.
TEST_F(VelmoraTest, AFloodOfAccessoryCommandsIsBoundedAndEndsWithTheLastStateOnTheTrack) {
    start();
    simulator("mode manual");
    powerOn();
    // The power's first report is answered: from here on nothing leaves the service.
    ASSERT_TRUE(host.station->waitUntil([&] { return host.station->getStats().buffered == 4; }, patience));

    // The test works with whatever the limit is: addresses 1 to limit fill the queue exactly.
    const unsigned int limit = SignalFifo::ACCESSORY_LIMIT;
    // Each address is a new output, with port 0 switched on, so the queue grows by one per
    // request.
    for (unsigned int address = 1; address <= limit; ++address) {
        ASSERT_TRUE(ok(set(address, 0, 1))) << address;
    }
    // Address 4 is the one of its module that is on; a refused command for module 1 changes nothing.
    const std::string fourOn =
        answerHead + "<Decoder Address=\"4\" Protocol=\"M\" Port=\"0\">1</Decoder></Response>";
    ASSERT_EQ(fourOn, run("<Query><Decoder Address=\"4\"/></Query>"));
    // Events are counted before the refusals, which must add none.
    const size_t eventsBefore = events->getLines().size();
    const std::string refused = set(1, 1, 1);
    EXPECT_EQ("error 0022", summary(refused));
    EXPECT_NE(std::string::npos, refused.find("too many accessory commands wait for the track")) << refused;
    // limit + 1 is a new output as well and is refused like the one before.
    EXPECT_EQ("error 0022", summary(set(limit + 1, 0, 1)));
    EXPECT_EQ(fourOn, run("<Query><Decoder Address=\"4\"/></Query>"));
    EXPECT_EQ(answerHead + "<Decoder Address=\"65\" Protocol=\"M\"/></Response>",
              run("<Query><Decoder Address=\"65\"/></Query>"));
    EXPECT_EQ(eventsBefore, events->getLines().size());

    // Waiting outputs take their new command; the timed one's switch-off is taken though the queue is
    // full, and so is a client's of an output that is on.
    ASSERT_TRUE(ok(set(3, 0, 1)));
    const size_t beforeTimed = events->getLines().size();
    // Address 10 is waiting too; switching it on marks address 12 off in the memory, since both
    // are module 3: (10 − 1) / 4 + 1 = (12 − 1) / 4 + 1 = 3.
    ASSERT_TRUE(ok(set(10, 0, 1, " Timeout=\"50\"")));
    // Address 12 goes off in the memory at once, address 10 with its time-out.
    ASSERT_TRUE(events->awaitCount(beforeTimed + 2));
    EXPECT_EQ("<Event System=\"1\"><Decoder Address=\"10\" Protocol=\"M\" Port=\"0\">0</Decoder></Event>",
              events->getLines().back());
    // Address 20 is the last of module 5, since (20 − 1) / 4 + 1 = 5, so it is on in the memory
    // and its switch-off is taken.
    ASSERT_TRUE(ok(set(20, 0, 0)));
    // A switch-off of an output that is off, with nothing waiting for it, is refused like a switch-on.
    EXPECT_EQ("error 0022", summary(set(limit + 1, 0, 0)));
    EXPECT_EQ("error 0022", summary(set(4, 1, 0)));
    EXPECT_EQ(answerHead + "<Decoder Address=\"65\" Protocol=\"M\"/></Response>",
              run("<Query><Decoder Address=\"65\"/></Query>"));
    // Address 3 switched address 4 off in the memory; the refused port stays unstored.
    EXPECT_EQ(answerHead + "<Decoder Address=\"4\" Protocol=\"M\" Port=\"0\">0</Decoder></Response>",
              run("<Query><Decoder Address=\"4\"/></Query>"));
    // After these switch-offs the queue is still full, so a new output is still refused.
    EXPECT_EQ("error 0022", summary(set(limit + 2, 0, 1)));

    // The first sending of each output's packet, in order, and how often each went out.
    auto packet = [](unsigned int address, unsigned int level) {
        return "MM acc module=" + std::to_string((address - 1) / 4 + 1) +
               " port=" + std::to_string(2 * ((address - 1) % 4)) + (level != 0 ? " on" : " off");
    };
    Lines expected;
    // Addresses 3 and 10 lose their first place, because their later commands took their turn at
    // the back.
    for (unsigned int address = 1; address <= limit; ++address) {
        if (address != 3 && address != 10) expected.push_back(packet(address, 1));
    }
    // Then come, in the order asked, 3 on, 10 on, 10's timed switch-off and 20 off; address 12 has
    // no packet, since its switch-off happened in the memory only.
    for (const std::string& later : {packet(3, 1), packet(10, 1), packet(10, 0), packet(20, 0)}) {
        expected.push_back(later);
    }
    simulator("mode auto");
    // 20 off is the last command queued, so its second sending is awaited before the log is read.
    ASSERT_TRUE(awaitTrack("packet " + packet(20, 0), 2));
    Lines firsts;
    std::map<std::string, int> sendings;
    for (const std::string& line : trackWith("packet MM acc ")) {
        // The key is the text after "packet ", seven characters on, so the same packet sent at
        // different times counts as one.
        const std::string sent = line.substr(line.find("packet ") + 7);
        // Only the first sending of a packet fixes its place in firsts; later ones only raise its
        // count.
        if (sendings[sent]++ == 0) firsts.push_back(sent);
    }
    EXPECT_EQ(expected, firsts);
    // Each packet went out exactly twice.
    for (const std::string& sent : expected) {
        EXPECT_EQ(2, sendings[sent]) << sent;
    }
}

// While too many accessory commands wait, a switch-off goes through for an output that is on: the memory
// has it on, its switch-on still waits, or its timed switch-off is pending (a switch-on of another
// address of its group marks it off in the memory only). Any other is refused, with nothing stored.
TEST_F(VelmoraTest, AtTheLimitASwitchOffGoesThroughOnlyForAnOutputThatIsOn) {
    start();
    powerOn();
    // On the track already: address 9 (module 3) with a time-out that does not run out here, 13 (module
    // 4) without one.
    ASSERT_TRUE(ok(set(9, 0, 1, " Timeout=\"600000\"")));
    ASSERT_TRUE(ok(set(13, 0, 1)));
    // Each packet is awaited twice before manual mode, so both are on the track before the queue
    // fills.
    ASSERT_TRUE(awaitTrack("packet MM acc module=3 port=0 on", 2));
    ASSERT_TRUE(awaitTrack("packet MM acc module=4 port=0 on", 2));
    simulator("mode manual");
    // The station's buffer fills: from here on nothing leaves the service.
    ASSERT_TRUE(host.station->waitUntil([&] { return host.station->getStats().buffered == 4; }, patience));

    // Address 10 is module 3 like 9, so it marks 9 off in the memory while 9's timed switch-off
    // still waits; 10 is the first command in the queue.
    ASSERT_TRUE(ok(set(10, 0, 1)));
    const unsigned int limit = SignalFifo::ACCESSORY_LIMIT;
    unsigned int address = 101;
    // Addresses from 101 on are sent until the first refusal; the assert stops the loop if the
    // queue never refuses.
    while (ok(set(address, 0, 1))) {
        ASSERT_LT(address++, 100 + limit);
    }
    // Address 10 plus addresses 101 to 100 + limit − 1 make limit waiting commands, so 100 + limit
    // is the first one refused.
    ASSERT_EQ(100 + limit, address);

    struct Off {
        unsigned int address;
        unsigned int port;
        bool taken;
        const char* what;
    };
    // Addresses 101 to 104 are module 26, so 102's port 0 is off in the memory and its port 1 was
    // never on.
    const Off offs[] = {
        {14, 0, false, "never switched on"},
        {13, 1, false, "the other port of an address that is on"},
        {13, 0, true, "on in the memory"},
        {9, 0, true, "its timed switch-off pending, off in the memory"},
        {101, 0, true, "its switch-on waiting, off in the memory"},
        {102, 1, false, "the other port of one whose switch-on waits"},
    };
    for (const Off& off : offs) {
        const std::string answer = set(off.address, off.port, 0);
        EXPECT_EQ(off.taken ? "ok" : "error 0022", ok(answer) ? "ok" : summary(answer)) << off.what;
    }
    // Address 14 stays unstored after its refusal.
    EXPECT_EQ(answerHead + "<Decoder Address=\"14\" Protocol=\"M\"/></Response>",
              run("<Query><Decoder Address=\"14\"/></Query>"));
    // 102 port 0 is off in the memory, marked off by the later switch-ons in module 26; the
    // refused port 1 is not stored.
    EXPECT_EQ(answerHead + "<Decoder Address=\"102\" Protocol=\"M\" Port=\"0\">0</Decoder></Response>",
              run("<Query><Decoder Address=\"102\"/></Query>"));

    simulator("mode auto");
    // 101 port 0 is module 26 port 0; its switch-off took its turn at the back, behind the other
    // waiting commands, so it is the one awaited.
    ASSERT_TRUE(awaitTrack("packet MM acc module=26 port=0 off", 2));
    // 13 off is module 4 port 0 and 9 off is module 3 port 0; both are sent twice.
    for (const char* sent : {"module=4 port=0 off", "module=3 port=0 off"}) {
        EXPECT_EQ(2u, trackWith(std::string("packet MM acc ") + sent).size()) << sent;
    }
    // The refused ones: 14 port 0 is module 4 port 2, 13 port 1 is module 4 port 1 and 102 port 1
    // is module 26 port 3; none of them reaches the track.
    for (const char* refused : {"module=4 port=2 off", "module=4 port=1 off", "module=26 port=3 off"}) {
        EXPECT_TRUE(trackWith(std::string("packet MM acc ") + refused).empty()) << refused;
    }
}

// ---- track power, short circuits, station errors ----

const std::string shortCircuitOn = "<Event System=\"1\"><ShortCircuit>1</ShortCircuit></Event>";
// The listener's lines for the station's reports, compared whole.
const std::string shortCircuitOff = "<Event System=\"1\"><ShortCircuit>0</ShortCircuit></Event>";
const std::string powerOff = "<Event System=\"1\"><Power>0</Power></Event>";
// The tests send error 7 after other simulator commands and wait for it, so once it arrives the
// reports sent before it have been read.
const std::string error7 =
    "<Event System=\"1\"><SystemError ErrorCode=\"7\">Firmwareerror</SystemError></Event>";

// Lets a would-be timeout of a short circuit come: only for what must not happen.
void outwait(uint32_t delay) {
    // Three times the delay, for example 450 ms for a delay of 150, leaves a wide margin for a cut
    // that must not come.
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * delay));
}

TEST_F(VelmoraTest, AShortCircuitOutlastingTheDelayCutsThePowerOnTimeAndItsEndIsReported) {
    start("<ShortCircuitDelay>50</ShortCircuitDelay>");
    powerOn();
    std::mutex mutex;
    std::vector<vorn::Thread::Priority> priorities;
    // Records the priority of the thread that delivers each event.
    events->onEvent = [&](const std::string&) {
        std::lock_guard<std::mutex> lock(mutex);
        priorities.push_back(vorn::Thread::currentThread().getPriority());
    };
    simulator("short on");
    // The short circuit and the power-off it causes, once the 50 ms delay runs out.
    ASSERT_TRUE(events->awaitCount(2));
    EXPECT_EQ((Lines{shortCircuitOn, powerOff}), events->getLines());
    // Two power-off lines: one from the start and one from the cut.
    EXPECT_EQ(2u, trackWith("power off").size());
    EXPECT_EQ(answerHead + "<Power>0</Power></Response>", run("<Query><Power/></Query>"));
    {
        // The timer thread fired the cut at the priority of the bus reader that started it.
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(vorn::Thread::TIME_CRITICAL, priorities.at(0));
    }

    simulator("short off");
    ASSERT_TRUE(events->awaitCount(3));
    EXPECT_EQ(shortCircuitOff, events->getLines().at(2));
    // A second end has nothing to report; the bus reader still delivers.
    simulator("short off");
    simulator("error 7");
    ASSERT_TRUE(events->awaitCount(4));
    // Still four events: the second end added none.
    EXPECT_EQ((Lines{shortCircuitOn, powerOff, shortCircuitOff, error7}), events->getLines());
}

TEST_F(VelmoraTest, AShortCircuitDelayOfZeroCutsAtOnce) {
    start("<ShortCircuitDelay>0</ShortCircuitDelay>");
    powerOn();
    simulator("short on");
    // Both events come without any delay, in the same order as with one.
    ASSERT_TRUE(events->awaitCount(2));
    EXPECT_EQ((Lines{shortCircuitOn, powerOff}), events->getLines());
}

TEST_F(VelmoraTest, ShortCircuitsWithoutPowerOrEndingWithinTheDelayAreNotReported) {
    const uint32_t delay = 150;
    start("<ShortCircuitDelay>" + std::to_string(delay) + "</ShortCircuitDelay>");
    // The first short circuit comes while power is off and lasts past the delay; the second comes
    // with power on and ends within it.
    simulator("short on");
    outwait(delay);
    simulator("short off");
    powerOn();
    simulator("short on");
    simulator("short off");
    outwait(delay);
    // Error 7 comes last, so if it is the only event, neither short circuit was reported.
    simulator("error 7");
    ASSERT_TRUE(events->awaitCount(1));
    EXPECT_EQ(Lines{error7}, events->getLines());
    EXPECT_EQ(answerHead + "<Power>1</Power></Response>", run("<Query><Power/></Query>"));
    // Only the start's power-off line is there: no cut reached the track.
    EXPECT_EQ(1u, trackWith("power off").size());
}

TEST_F(VelmoraTest, StationErrorsReachTheClientsWithTheirCode) {
    // Code 133 does not fit a signed byte: it is read as −123 and, widened to 32 bits unsigned,
    // becomes 4294967296 − 123 = 4294967173.
    const struct {
        const char* command;
        const char* event;
    } cases[] = {
        {"error 7", "<Event System=\"1\"><SystemError ErrorCode=\"7\">Firmwareerror</SystemError></Event>"},
        // The station's code byte is signed.
        {"error 133",
         "<Event System=\"1\"><SystemError ErrorCode=\"4294967173\">Firmwareerror</SystemError></Event>"},
    };
    start();
    // The count grows by one per case, since each case adds exactly one event.
    size_t count = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        simulator(c.command);
        ASSERT_TRUE(events->awaitCount(++count));
        EXPECT_EQ(c.event, events->getLines().back());
    }
}

TEST_F(VelmoraTest, SetShortCircuitCutsAsIfTheDelayRanOutUntilTheStationReportsTheEnd) {
    make("<ShortCircuitDelay>300</ShortCircuitDelay>");
    // Before the start the request is refused as inactive.
    EXPECT_EQ("error 0064", summary(run("<Set><ShortCircuit>1</ShortCircuit></Set>")));
    station->startSystem();
    powerOn();

    // The events come before the answer, from the request's own thread.
    EXPECT_EQ(answerHead + "<ShortCircuit>1</ShortCircuit></Response>",
              run("<Set><ShortCircuit>1</ShortCircuit></Set>"));
    // The answer arrives after the events, so they are checked without waiting; this request
    // leaves the service with no event content.
    EXPECT_EQ("", service->getEventContent());
    EXPECT_EQ((Lines{shortCircuitOn, powerOff}), events->getLines());
    EXPECT_EQ(answerHead + "<Power>0</Power></Response>", run("<Query><Power/></Query>"));

    // State 0 only answers: the cut stands.
    EXPECT_EQ(answerHead + "<ShortCircuit>0</ShortCircuit></Response>",
              run("<Set><ShortCircuit>0</ShortCircuit></Set>"));
    // The power may come back while cut; the cut still waits for the end report.
    EXPECT_EQ(answerHead + "<Power>1</Power></Response>", run("<Set><Power>1</Power></Set>"));
    EXPECT_EQ("<Power>1</Power>", service->getEventContent());
    EXPECT_EQ(answerHead + "<Power>1</Power></Response>", run("<Query><Power/></Query>"));
    // Still only the two events of the cut: the listener receives no event when the power comes
    // back.
    EXPECT_EQ(2u, events->getLines().size());
    simulator("short off");
    ASSERT_TRUE(events->awaitCount(3));
    EXPECT_EQ(shortCircuitOff, events->getLines().back());

    // Without power only the short circuit is reported.
    run("<Set><Power>0</Power></Set>");
    ASSERT_TRUE(ok(run("<Set><ShortCircuit>1</ShortCircuit></Set>")));
    EXPECT_EQ(shortCircuitOn, events->getLines().at(3));
    // Power is off, so the cut reports the short circuit and no power change.
    EXPECT_EQ(4u, events->getLines().size());
    simulator("short off");
    ASSERT_TRUE(events->awaitCount(5));

    // A delay that is running when a client cuts still ends in a timeout of its own, which reports the
    // short circuit again and, the power being off by then, nothing else.
    powerOn();
    simulator("short on");
    simulator("error 7"); // the bus reader has started the delay once this arrives
    ASSERT_TRUE(events->awaitCount(6));
    // This cut adds two events, and the running delay's own timeout adds a third, nine in all.
    ASSERT_TRUE(ok(run("<Set><ShortCircuit>1</ShortCircuit></Set>")));
    ASSERT_TRUE(events->awaitCount(9));
    simulator("short off");
    // The station's end of the short circuit is the tenth event.
    ASSERT_TRUE(events->awaitCount(10));
    // Only the lines from the sixth on are compared; the first five were checked above.
    Lines lines = events->getLines();
    EXPECT_EQ((Lines{error7, shortCircuitOn, powerOff, shortCircuitOn, shortCircuitOff}),
              Lines(lines.begin() + 5, lines.end()));
}

TEST_F(VelmoraTest, AShortCircuitWhileProgrammingEndsTheProgrammingModeInsteadOfReportingPower) {
    start("<ShortCircuitDelay>50</ShortCircuitDelay>");
    vorn::Pointer<SignalManager> manager = station->getSignalManager();
    // A wait function that returns at once, so entering programming mode does not pause the test.
    manager->setWaitFunction([](uint32_t) {});
    manager->setProgramMode(vorn::DynamicPointer<ProgramProtocol>(new ProgramProtocol("M")), 1,
                            MotorolaFormat::PROGRAM_MODE_STANDARD);
    // Programming mode has switched the power on, so the short circuit is one that counts.
    ASSERT_TRUE(manager->isPower());
    simulator("short on");
    ASSERT_TRUE(events->awaitCount(2));
    // The end of programming mode is reported in place of a power-off.
    EXPECT_EQ((Lines{shortCircuitOn, "<Event System=\"1\"><ProgramMode>0</ProgramMode></Event>"}),
              events->getLines());
    EXPECT_EQ(answerHead + "<ProgramMode Address=\"0\" Track=\"0\">0</ProgramMode></Response>",
              run("<Query><ProgramMode/></Query>"));
    // The power is off after it.
    EXPECT_FALSE(manager->isPower());
    // Out of programming mode, the power may be switched again.
    powerOn();
}

TEST_F(VelmoraTest, AShortCircuitOfAStoppedRunNeitherCutsNorIsReportedInTheNext) {
    const uint32_t delay = 150;
    start("<ShortCircuitDelay>" + std::to_string(delay) + "</ShortCircuitDelay>");
    powerOn();
    simulator("short on");
    // Once error 7 is reported, the short circuit has been read and this run's delay has started.
    simulator("error 7");
    ASSERT_TRUE(events->awaitCount(1));
    // The restart comes within the 150 ms delay, so the run whose delay is running is stopped.
    EXPECT_EQ("<Response Errors=\"0\" System=\"1\"/>", run("<Restart System=\"1\"/>"));
    powerOn();
    // Long after the old delay would have run out, no cut came and the power stays on.
    outwait(delay);
    EXPECT_EQ(Lines{error7}, events->getLines());
    EXPECT_EQ(answerHead + "<Power>1</Power></Response>", run("<Query><Power/></Query>"));

    // A cut of the stopped run has no end to report in the next one.
    ASSERT_TRUE(ok(run("<Set><ShortCircuit>1</ShortCircuit></Set>")));
    EXPECT_EQ("<Response Errors=\"0\" System=\"1\"/>", run("<Restart System=\"1\"/>"));
    simulator("short off");
    simulator("error 7");
    // Error 7 is the fourth event: the station's end of the short circuit reported nothing in the
    // new run.
    ASSERT_TRUE(events->awaitCount(4));
    EXPECT_EQ((Lines{error7, shortCircuitOn, powerOff, error7}), events->getLines());
}

} // namespace
