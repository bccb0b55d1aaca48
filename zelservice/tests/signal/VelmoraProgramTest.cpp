// The programming track of the command station system on the simulated station, driven with protocol
// lines as a client sends them, and the waits for the track that must end when the track cannot go on.
#include "zelservice/signal/Velmora.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/CollectingHandler.h"
#include "tests/support/DtoTestSupport.h"
#include "tests/support/FakeStation.h"
#include "tests/support/Latch.h"
#include "tests/support/OneSystemService.h"
#include "tests/support/TempDirectory.h"
#include "tests/support/TrackFormatTestSupport.h"
#include "tests/support/VelmoraTestSupport.h"
#include "vorn/core/Pointer.h"
#include "zelservice/catalogues/ZelException.h"
#include "zelservice/signal/DccFormat.h"
#include "zelservice/signal/MfxFormat.h"
#include "zelservice/signal/MotorolaFormat.h"
#include "zelservice/systems/ProgramPath.h"
#include "zelservice/vocabulary/ResponseDto.h"

namespace {

typedef std::vector<std::string> Lines;

const unsigned int stationPort = 6;

const std::string answerHead = "<Response Errors=\"0\" System=\"1\">";

class TestVelmora : public Velmora {
public:
    using Velmora::getSignalManager;
    using Velmora::Velmora;
};

// "error 0025" for an error answer, else the answer itself.
std::string summary(const std::string& answer) {
    if (answer.compare(0, 20, "<Response Errors=\"1\"") != 0) return answer;
    size_t id = answer.find("Id=\"");
    return id == std::string::npos ? answer : "error " + answer.substr(id + 4, 4);
}

std::string programMode(const std::string& attributes, unsigned int mode) {
    return "<Set><ProgramMode" + attributes + ">" + std::to_string(mode) + "</ProgramMode></Set>";
}

std::string enter(const std::string& protocol, unsigned int address, unsigned int mode = 1) {
    return programMode(
        " Address=\"" + std::to_string(address) + "\" Protocol=\"" + protocol + "\" Track=\"0\"", mode);
}

std::string cv(unsigned int number, unsigned int value) {
    return "<Set><CvRegister RegisterAddress=\"" + std::to_string(number) + "\">" + std::to_string(value) +
           "</CvRegister></Set>";
}

std::string finder(const std::string& attributes) {
    return "<Set><QuenorFinder Id=\"h12345678\"" + attributes + "/></Set>";
}

class VelmoraProgramTest : public ::testing::Test {
protected:
    VelmoraProgramTest() : host(stationPort) {
        messages = ConsoleCapture::install();
        ProgramPath::set(directory.file("ZelService"));
    }

    ~VelmoraProgramTest() override {
        handler.reset();
        service.reset();
        station.setNull();
        ProgramPath::set("");
        ConsoleCapture::uninstall();
    }

    // A running station. Unless realWaits, the waits of the formats are recorded, and only the short
    // ones that let the station take packets from the FIFO are slept.
    void start(bool realWaits = false) {
        handler.reset();
        service.reset();
        vorn::Pointer<ConfigVelmora> config = vorn::DynamicPointer<ConfigVelmora>(new ConfigVelmora());
        config->update(parseLine("<Velmora><Enabled>1</Enabled><Port>" + std::to_string(stationPort) +
                                 "</Port></Velmora>"));
        station = vorn::DynamicPointer<TestVelmora>(new TestVelmora(config, 1));
        events = vorn::DynamicPointer<CapturingListener>(new CapturingListener());
        station->addListener(vorn::Pointer<DigitalSystemListener>(events));
        service.reset(new OneSystemService(station));
        handler.reset(new CollectingHandler(*service, true));
        station->startSystem();
        ASSERT_TRUE(station->isActive()) << testing::PrintToString(messages->getLines());
        if (!realWaits) {
            station->getSignalManager()->setWaitFunction([this](uint32_t milliseconds) {
                std::lock_guard<std::mutex> lock(waitsMutex);
                waits.push_back(milliseconds);
                if (onWait) onWait();
                if (milliseconds <= 5) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
            });
        }
    }

    std::string run(const std::string& line) { return handler->executeXml(line); }

    void expectAnswer(const std::string& content, const std::string& request) {
        EXPECT_EQ(answerHead + content + "</Response>", run(request)) << request;
    }

    void powerOn() { expectAnswer("<Power>1</Power>", "<Set><Power>1</Power></Set>"); }

    service_test::TempDirectory directory;
    velmora::StationHost host;
    vorn::Pointer<ConsoleCapture> messages;
    vorn::Pointer<TestVelmora> station;
    vorn::Pointer<CapturingListener> events;
    std::unique_ptr<OneSystemService> service;
    std::unique_ptr<CollectingHandler> handler;
    std::mutex waitsMutex;
    std::vector<uint32_t> waits;
    std::function<void()> onWait;
};

TEST_F(VelmoraProgramTest, RequestsAreCheckedInOrder) {
    // The station's state before the request: not started, track power on, or programming a decoder.
    enum State { INACTIVE, POWER_ON, DCC_3, MOTOROLA_3, MFX_3 };
    struct Case {
        State state;
        std::string request;
        const char* expected; // "error <id>", or "ok" for any answer without errors
    };
    const Case cases[] = {
        {INACTIVE, enter("D", 3), "error 0064"},
        {INACTIVE, programMode("", 0), "error 0064"},
        {INACTIVE, "<Query><ProgramMode/></Query>", "error 0064"},
        {INACTIVE, cv(1, 5), "error 0064"},
        {INACTIVE, finder(" Address=\"5\""), "error 0064"},
        // Entering: track, protocol, address, in this order.
        {POWER_ON, programMode(" Address=\"0\"", 1), "error 0056"},
        {POWER_ON, programMode(" Address=\"3\" Protocol=\"D\" Track=\"1\"", 1), "error 0056"},
        {POWER_ON, programMode(" Address=\"0\" Track=\"0\"", 1), "error 0027"},
        {POWER_ON, programMode(" Protocol=\"D\" Track=\"0\"", 1), "error 0025"},
        {POWER_ON, enter("D", 0), "error 0025"},
        {POWER_ON, enter("D", 16128), "error 0025"},
        {POWER_ON, enter("D", 16127), "ok"},
        {POWER_ON, enter("M", 81), "error 0025"},
        {POWER_ON, enter("M", 80), "ok"},
        {POWER_ON, enter("X", 16384), "error 0025"},
        {POWER_ON, enter("X", 16383), "ok"},
        // Programming requests need programming mode; reading CVs is not offered at all.
        {POWER_ON, programMode("", 0), "error 0058"},
        {POWER_ON, cv(1, 5), "error 0058"},
        {POWER_ON, finder(" Address=\"5\""), "error 0058"},
        {POWER_ON, "<Query><CvRegister RegisterAddress=\"1\"/></Query>", "error 0019"},
        {DCC_3, "<Query><CvRegister RegisterAddress=\"1\"/></Query>", "error 0019"},
        // Another decoder or mode only after leaving, whatever else the request says.
        {DCC_3, enter("D", 4), "error 0057"},
        {DCC_3, programMode(" Address=\"0\"", 2), "error 0057"},
        // CV limits follow the protocol of the running mode.
        {DCC_3, cv(1024, 255), "ok"},
        {DCC_3, cv(0, 1), "error 0059"},
        {DCC_3, cv(1025, 1), "error 0059"},
        {DCC_3, cv(1, 256), "error 0060"},
        {MOTOROLA_3, cv(80, 79), "ok"},
        {MOTOROLA_3, cv(81, 1), "error 0059"},
        {MOTOROLA_3, cv(1, 80), "error 0060"},
        // The mfx format writes no CV.
        {MFX_3, cv(1, 5), "error 0027"},
        // The finder: mfx only, its address range and 16 functions.
        {DCC_3, finder(" Address=\"5\""), "error 0027"},
        {MOTOROLA_3, finder(" Address=\"5\""), "error 0027"},
        {MFX_3, finder(" Address=\"0\""), "error 0025"},
        {MFX_3, finder(" Address=\"16384\""), "error 0025"},
        {MFX_3, finder(" Address=\"5\" Function=\"17\""), "error 0062"},
        {MFX_3, finder(" Address=\"5\" Function=\"16\""), "ok"},
        {MFX_3, finder(" Address=\"16383\" Function=\"0\""), "ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request + " in state " + std::to_string(c.state));
        start();
        if (c.state != INACTIVE) powerOn();
        const char* protocols[] = {nullptr, nullptr, "D", "M", "X"};
        if (protocols[c.state] != nullptr) {
            ASSERT_NE(std::string::npos, run(enter(protocols[c.state], 3)).find(answerHead));
        }
        if (c.state == INACTIVE) station->stopSystem();
        std::string answer = summary(run(c.request));
        if (std::string(c.expected) == "ok") {
            EXPECT_EQ(0u, answer.find(answerHead)) << answer;
        } else {
            EXPECT_EQ(c.expected, answer);
        }
        station->stopSystem();
    }
}

TEST_F(VelmoraProgramTest, ProgrammingTakesTheTrackUntilItIsLeft) {
    start();
    powerOn();
    const std::string dcc3 = "<ProgramMode Address=\"3\" Protocol=\"D\" Track=\"0\">1</ProgramMode>";
    expectAnswer(dcc3, enter("D", 3));
    EXPECT_EQ(dcc3, service->getEventContent());
    // The track is powered for programming, but the clients see it off, and it is not theirs to switch.
    EXPECT_EQ(Lines{"<Event System=\"1\"><Power>0</Power></Event>"}, events->getLines());
    EXPECT_TRUE(station->getSignalManager()->isPower());
    expectAnswer("<Power>0</Power>", "<Query><Power/></Query>");
    EXPECT_EQ("error 0057", summary(run("<Set><Power>0</Power></Set>")));
    expectAnswer(dcc3, "<Query><ProgramMode/></Query>");

    expectAnswer("<ProgramMode>0</ProgramMode>", programMode("", 0));
    EXPECT_EQ("<ProgramMode>0</ProgramMode>", service->getEventContent());
    // Leaving fires nothing of its own: the answer's event content is the event.
    EXPECT_EQ(1u, events->getLines().size());
    expectAnswer("<ProgramMode Address=\"0\" Track=\"0\">0</ProgramMode>", "<Query><ProgramMode/></Query>");
    expectAnswer("<Power>1</Power>", "<Set><Power>1</Power></Set>");
}

TEST_F(VelmoraProgramTest, EnteringWithThePowerOffFiresNoPowerEvent) {
    start();
    expectAnswer("<ProgramMode Address=\"3\" Protocol=\"D\" Track=\"0\">1</ProgramMode>", enter("D", 3));
    EXPECT_TRUE(events->getLines().empty());
}

TEST_F(VelmoraProgramTest, CvWritesAnswerTheCurrentProgrammingAddress) {
    start();
    powerOn();
    run(enter("D", 3));
    expectAnswer("<CvRegister RegisterAddress=\"29\" ProgramAddress=\"3\">6</CvRegister>",
                 "<Set><CvRegister RegisterAddress=\"29\" ProgramAddress=\"77\">6</CvRegister></Set>");
    // CV 1 moves the decoder: the answer names the address it has now, and so do later writes.
    expectAnswer("<CvRegister RegisterAddress=\"1\" ProgramAddress=\"5\">5</CvRegister>", cv(1, 5));
    expectAnswer("<CvRegister RegisterAddress=\"29\" ProgramAddress=\"5\">6</CvRegister>", cv(29, 6));
    EXPECT_EQ("", service->getEventContent());
}

TEST_F(VelmoraProgramTest, AMotorolaModeThatDoesNotStartLeavesTheStationFree) {
    start();
    // Mode 3 is no activation procedure of the Motorola format, and the power stays off.
    expectAnswer("<ProgramMode>0</ProgramMode>", enter("M", 3, 3));
    EXPECT_EQ("<ProgramMode>0</ProgramMode>", service->getEventContent());
    EXPECT_EQ(SignalManager::NO_PROGRAM_MODE, station->getSignalManager()->getProgramMode());
    expectAnswer("<ProgramMode Address=\"0\" Track=\"0\">0</ProgramMode>", "<Query><ProgramMode/></Query>");
    EXPECT_EQ(0u,
              run("<Set><Loco Address=\"3\" Protocol=\"M2\"><Speed>1</Speed></Loco></Set>").find(answerHead));
    powerOn();
    EXPECT_EQ(SignalManager::NO_PROGRAM_MODE, station->getSignalManager()->getProgramMode());
}

TEST_F(VelmoraProgramTest, AFinderStepAnswersItsRequest) {
    start();
    powerOn();
    run(enter("X", 1));
    expectAnswer("<QuenorFinder Id=\"305419896\" Address=\"5\" Function=\"3\"/>",
                 finder(" Address=\"5\" Function=\"3\""));
    EXPECT_EQ("", service->getEventContent());
}

TEST_F(VelmoraProgramTest, TheVersionIsTheStations) {
    start();
    expectAnswer("<Version Text=\"" + velmora::VelmoraStation::standardVersion + "\"/>",
                 "<Query><Version/></Query>");
}

// Neither a service stop nor the station's own stop may wait for a Motorola activation, whose waits
// take 10 s: the activation gives up with 40.
TEST_F(VelmoraProgramTest, AStopEndsAProgrammingActivation) {
    for (bool serviceStop : {true, false}) {
        SCOPED_TRACE(serviceStop ? "service stop" : "station stop");
        start(true);
        powerOn();
        Latch entered;
        events->onEvent = [&](const std::string&) { entered.open(); };
        std::string answer;
        std::thread client([&] { answer = run(enter("M", 3, MotorolaFormat::PROGRAM_MODE_LONG_TOGGLE)); });
        ASSERT_TRUE(entered.wait());
        if (serviceStop) {
            station->notifyServiceStopping();
        } else {
            // It takes the command lock, which the activation holds.
            station->stopSystem();
        }
        client.join();
        EXPECT_EQ("error 0040", summary(answer));
        station->stopSystem();
        EXPECT_FALSE(station->isActive());
    }
}

// The station in manual mode takes no more packets: CV writes queue until one has to wait. That wait
// ends at once when the service stops, and when a short circuit cuts the power (after its delay of
// 20 ms), long before the limit of the wait.
TEST_F(VelmoraProgramTest, ACvWriteThatWaitsForTheTrackEndsWhenTheTrackCannotGoOn) {
    for (bool shortCircuit : {false, true}) {
        SCOPED_TRACE(shortCircuit ? "short circuit" : "service stop");
        start();
        powerOn();
        run(enter("D", 3));
        host.station->setManual(true);
        {
            std::lock_guard<std::mutex> lock(waitsMutex);
            waits.clear();
        }
        bool first = true;
        onWait = [&] {
            if (!first) return;
            first = false;
            if (shortCircuit) {
                host.station->setShortCircuit(true);
            } else {
                station->notifyServiceStopping();
            }
        };
        std::string answer;
        for (int i = 0; i < 10; ++i) {
            answer = run(cv(29, 6));
            if (answer.find(answerHead) != 0) break;
        }
        onWait = nullptr;
        EXPECT_EQ("error 0040", summary(answer));
        if (shortCircuit) {
            EXPECT_LT(waits.size(), SignalManager::FIFO_WAIT_LIMIT / 5);
            EXPECT_TRUE(events->awaitCount(3));
            EXPECT_EQ("<Event System=\"1\"><ProgramMode>0</ProgramMode></Event>", events->getLines().back());
            host.station->setShortCircuit(false);
        } else {
            EXPECT_EQ(std::vector<uint32_t>{5}, waits);
        }
        station->stopSystem();
        host.station->setManual(false);
    }
}

// ---- the waits themselves, on the scheduler with the real formats ----

using formattest::FormatRig;
using formattest::programProtocol;

TEST(TrackWaitTest, AFifoThatDoesNotDrainEndsTheWaitWith40) {
    // Each write or finder step sees the FIFO full: the station has stopped asking for packets.
    struct Case {
        const char* name;
        const char* protocol;
        std::function<void(SignalManager&)> step;
        uint32_t stepWait;
    };
    const Case cases[] = {
        {"DCC write", "D", [](SignalManager& manager) { manager.writeCvRegister(29, 6); }, 5},
        {"finder step", "X",
         [](SignalManager& manager) { manager.setQuenorFinder(5, 9, vorn::Pointer<unsigned int>()); }, 3},
    };
    // How the wait ends: after the limit, when the power goes off, when the waits are cancelled.
    enum End { LIMIT, POWER_OFF, CANCELLED };
    for (const Case& c : cases) {
        for (End end : {LIMIT, POWER_OFF, CANCELLED}) {
            SCOPED_TRACE(std::string(c.name) + " end " + std::to_string(end));
            FormatRig rig;
            rig.manager->setProgramMode(programProtocol(c.protocol), 3,
                                        static_cast<SignalManager::ProgramModeEnum>(1));
            ASSERT_TRUE(rig.manager->isPower());
            FifoElement filler;
            for (int i = 0; i < 10; ++i)
                rig.manager->pushFifoElement(filler);
            const uint32_t queued = rig.manager->getFifoSize();
            if (end == POWER_OFF) rig.onWait = [&] { rig.manager->setPower(false); };
            if (end == CANCELLED) rig.onWait = [&] { rig.manager->cancelWaits(); };
            try {
                c.step(*rig.manager);
                ADD_FAILURE() << "no exception";
            } catch (const ZelException& e) {
                EXPECT_EQ(40u, e.getMessageId());
            }
            // Waits asked for count towards the limit, so that a wait function cannot make it endless.
            const size_t count =
                end == LIMIT ? (SignalManager::FIFO_WAIT_LIMIT + c.stepWait - 1) / c.stepWait : 1;
            EXPECT_EQ(std::vector<uint32_t>(count, c.stepWait), rig.waits);
            // Nothing of the step was queued.
            EXPECT_EQ(queued, rig.manager->getFifoSize());
        }
    }
}

TEST(TrackWaitTest, CancellingEndsARunningWaitAndEveryLaterOne) {
    FormatRig rig;
    rig.manager->setWaitFunction(SignalManager::WaitFunction());
    Latch done;
    unsigned int messageId = 0;
    std::thread waiter([&] {
        try {
            rig.manager->wait(60000);
        } catch (const ZelException& e) {
            messageId = e.getMessageId();
        }
        done.open();
    });
    rig.manager->cancelWaits();
    EXPECT_TRUE(done.wait());
    waiter.join();
    EXPECT_EQ(40u, messageId);
    EXPECT_THROW(rig.manager->wait(0), ZelException);
}

} // namespace
