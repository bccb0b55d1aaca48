// The command station system over a link in memory: what it asks of the station by name, and how it
// answers the station's events, with no device and no reader thread.
#include "zelservice/signal/Velmora.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/CollectingHandler.h"
#include "tests/support/DtoTestSupport.h"
#include "tests/support/FakeStation.h"
#include "tests/support/MemoryLink.h"
#include "tests/support/OneSystemService.h"
#include "tests/support/TempDirectory.h"
#include "vorn/core/Pointer.h"
#include "zelservice/catalogues/ZelException.h"
#include "zelservice/catalogues/ZelNls.h"
#include "zelservice/systems/ProgramPath.h"

namespace {

typedef std::vector<std::string> Lines;

const std::string answerHead = "<Response Errors=\"0\" System=\"1\">";

class VelmoraLinkTest : public ::testing::Test {
protected:
    VelmoraLinkTest() {
        messages = ConsoleCapture::install();
        ProgramPath::set(directory.file("ZelService"));
    }

    ~VelmoraLinkTest() override {
        handler.reset();
        service.reset();
        station.setNull();
        ProgramPath::set("");
        ConsoleCapture::uninstall();
    }

    // A station of these settings on port 7 whose every start makes a new link in memory.
    void make(const std::string& settings = "") {
        handler.reset();
        service.reset();
        vorn::Pointer<ConfigVelmora> config = vorn::DynamicPointer<ConfigVelmora>(new ConfigVelmora());
        config->update(parseLine("<Velmora><Enabled>1</Enabled><Port>7</Port>" + settings + "</Velmora>"));
        station = vorn::DynamicPointer<Velmora>(
            new Velmora(config, 1, SignalManager::FormatMaker(), [this](unsigned short port) {
                vorn::Pointer<MemoryLink> made = vorn::DynamicPointer<MemoryLink>(new MemoryLink(port));
                if (failNextInit) {
                    failNextInit = false;
                    made->failInit = [] { throw ZelException(ZelNls::FIRMWARE_EMERGENCY_MODE); };
                }
                links.push_back(made);
                return vorn::Pointer<BusInterface>(made);
            }));
        events = vorn::DynamicPointer<CapturingListener>(new CapturingListener());
        station->addListener(vorn::Pointer<DigitalSystemListener>(events));
        service.reset(new OneSystemService(station));
        handler.reset(new CollectingHandler(*service, true));
    }

    std::string run(const std::string& line) { return handler->executeXml(line); }

    MemoryLink& link() { return *links.back(); }

    Lines messagesWith(const std::string& id) {
        Lines found;
        for (const std::string& line : messages->getLines())
            if (line.find("<Message Id=\"" + id + "\"") == 0) found.push_back(line);
        return found;
    }

    service_test::TempDirectory directory;
    vorn::Pointer<ConsoleCapture> messages;
    bool failNextInit = false;
    std::vector<vorn::Pointer<MemoryLink>> links;
    vorn::Pointer<Velmora> station;
    vorn::Pointer<CapturingListener> events;
    std::unique_ptr<OneSystemService> service;
    std::unique_ptr<CollectingHandler> handler;
};

TEST_F(VelmoraLinkTest, EachStartTakesANewLinkOnTheConfiguredPortAndAStopLetsItGo) {
    make();
    station->startSystem();
    ASSERT_TRUE(station->isActive());
    ASSERT_EQ(1u, links.size());
    EXPECT_EQ(7, link().getPort());
    EXPECT_TRUE(link().isOpen());
    // The scheduler takes the station's events; the station itself hears only of its loss.
    EXPECT_EQ(2, link().getListenerCount());
    // The scheduler starts the station without track power, whatever it had.
    EXPECT_EQ(Lines{"power off"}, link().takeRequests());
    EXPECT_EQ(
        Lines{
            "<Message Id=\"0009\" Type=\"0\">Velmora is ready. System-Id: 1, version: MEMORY 1.00</Message>"},
        messages->getLines());
    EXPECT_EQ("66051", station->getSerialNumber());

    station->stopSystem();
    EXPECT_FALSE(station->isActive());
    EXPECT_EQ(0, link().getListenerCount());
    EXPECT_EQ(Lines{"power off"}, link().takeRequests());

    station->startSystem();
    ASSERT_EQ(2u, links.size());
    EXPECT_TRUE(station->isActive());
}

TEST_F(VelmoraLinkTest, ALinkThatCannotOpenLeavesTheStationStoppedAndTheNextStartWorks) {
    make();
    failNextInit = true;
    station->startSystem();
    EXPECT_FALSE(station->isActive());
    EXPECT_EQ(1u, messagesWith("0043").size()) << testing::PrintToString(messages->getLines());
    EXPECT_EQ(Lines{}, link().takeRequests());

    station->startSystem();
    EXPECT_TRUE(station->isActive());
    EXPECT_EQ(Lines{"power off"}, link().takeRequests());
}

TEST_F(VelmoraLinkTest, PowerAndBufferEmptyEventsBecomeRequests) {
    make();
    station->startSystem();
    link().takeRequests();
    ASSERT_EQ(answerHead + "<Power>1</Power></Response>", run("<Set><Power>1</Power></Set>"));
    // A first bit stream reaches the station before its power comes on.
    EXPECT_EQ((Lines{"bit stream", "power on"}), link().takeRequests());

    struct Case {
        std::string read;
        size_t streams;
    } cases[] = {
        {"#\x01", 3},
        {"#\x04", 0},
        {std::string("#\x00#\x03", 4), 5},
        {"#\xC8", 0},
    };
    for (const Case& c : cases) {
        link().deliver(c.read);
        EXPECT_EQ(Lines(c.streams, "bit stream"), link().takeRequests()) << testing::PrintToString(c.read);
    }

    ASSERT_EQ(answerHead + "<Power>0</Power></Response>", run("<Set><Power>0</Power></Set>"));
    EXPECT_EQ(Lines{"power off"}, link().takeRequests());
}

TEST_F(VelmoraLinkTest, StationErrorsAndShortCircuitsReachTheClients) {
    make("<ShortCircuitDelay>1</ShortCircuitDelay>");
    station->startSystem();
    ASSERT_EQ(answerHead + "<Power>1</Power></Response>", run("<Set><Power>1</Power></Set>"));
    link().takeRequests();

    link().deliver("$\x85");
    ASSERT_TRUE(events->awaitCount(1));
    EXPECT_NE(std::string::npos, events->getLines()[0].find("4294967173")) << events->getLines()[0];

    // The short circuit outlasts its delay: the power goes off, then its end is reported.
    link().deliver("!");
    ASSERT_TRUE(events->awaitCount(3));
    link().deliver("\"");
    ASSERT_TRUE(events->awaitCount(4));
    Lines lines = events->getLines();
    EXPECT_EQ((Lines{"<Event System=\"1\"><ShortCircuit>1</ShortCircuit></Event>",
                     "<Event System=\"1\"><Power>0</Power></Event>",
                     "<Event System=\"1\"><ShortCircuit>0</ShortCircuit></Event>"}),
              Lines(lines.begin() + 1, lines.end()));
    EXPECT_EQ(Lines{"power off"}, link().takeRequests());
}

TEST_F(VelmoraLinkTest, ALostStationIsToldToEveryClientAndRefusesWhatNeedsItUntilARestart) {
    const std::string lost = "<Event System=\"1\"><SystemError ErrorCode=\"64\">Error: the Velmora is "
                             "inactive.</SystemError></Event>";
    const std::string inactive = "<Response Errors=\"1\" System=\"0\"><Message Id=\"0064\">Error: the "
                                 "Velmora is inactive.</Message></Response>";
    struct Case {
        const char* what;
        std::string setUp;
        // What the clients hear after the SystemError.
        std::string trackEvent;
    };
    const Case cases[] = {
        {"power on", "<Set><Power>1</Power></Set>", "<Event System=\"1\"><Power>0</Power></Event>"},
        {"programming", "<Set><ProgramMode Address=\"3\" Protocol=\"D\" Track=\"0\">1</ProgramMode></Set>",
         "<Event System=\"1\"><ProgramMode>0</ProgramMode></Event>"},
        {"power off", "<Query><Power/></Query>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make("<ShortCircuitDelay>1</ShortCircuitDelay>");
        station->startSystem();
        ASSERT_EQ(
            0u,
            run("<Set><Loco Address=\"3\" Protocol=\"D2\"><Speed>5</Speed></Loco></Set>").find(answerHead));
        const std::string setUp = run(c.setUp);
        ASSERT_EQ(0u, setUp.find(answerHead)) << setUp;
        size_t seen = events->getLines().size();
        const auto heardSince = [&] {
            Lines lines = events->getLines();
            Lines since(lines.begin() + static_cast<std::ptrdiff_t>(seen), lines.end());
            seen = lines.size();
            return since;
        };
        link().takeRequests();

        link().loseStation();
        Lines heard = c.trackEvent.empty() ? Lines{lost} : Lines{lost, c.trackEvent};
        EXPECT_EQ(heard, heardSince());
        // Once only, and no short circuit reported afterwards cuts anything.
        link().loseStation();
        link().deliver("!");
        EXPECT_EQ(Lines{}, heardSince());
        EXPECT_FALSE(station->isActive());
        EXPECT_EQ("", station->getSerialNumber());

        for (const char* request : {"<Set><Power>1</Power></Set>", "<Set><Power>0</Power></Set>",
                                    "<Set><Loco Address=\"3\" Protocol=\"D2\"><Speed>7</Speed></Loco></Set>",
                                    "<Set><Decoder Address=\"6\" Protocol=\"M\" Port=\"1\">1</Decoder></Set>",
                                    "<Set><ProgramMode>0</ProgramMode></Set>",
                                    "<Set><CvRegister RegisterAddress=\"1\">3</CvRegister></Set>",
                                    "<Set><ShortCircuit>1</ShortCircuit></Set>"})
            EXPECT_EQ(inactive, run(request)) << request;
        EXPECT_EQ(answerHead + "<Power>0</Power></Response>", run("<Query><Power/></Query>"));
        EXPECT_EQ(answerHead + "<ProgramMode Address=\"0\" Track=\"0\">0</ProgramMode></Response>",
                  run("<Query><ProgramMode/></Query>"));
        // What the station's memory knows is still told.
        const std::string loco = run("<Query><Loco Address=\"3\" Protocol=\"D2\"/></Query>");
        EXPECT_EQ(0u, loco.find(answerHead)) << loco;
        EXPECT_NE(std::string::npos, loco.find(">5</Speed>")) << loco;
        EXPECT_EQ(Lines{}, link().takeRequests());

        // A restart takes a new link, and the station works again.
        ASSERT_EQ(answerHead.substr(0, answerHead.size() - 1) + "/>", run("<Restart System=\"1\"/>"));
        EXPECT_TRUE(station->isActive());
        EXPECT_EQ(answerHead + "<Power>1</Power></Response>", run("<Set><Power>1</Power></Set>"));
        EXPECT_EQ((Lines{"power off", "bit stream", "power on"}), link().takeRequests());
        station->stopSystem();
    }
}

} // namespace
