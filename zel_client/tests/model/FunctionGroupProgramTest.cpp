// A system's programming track as the client sees it, against the scripted fake service: the tracks of
// its description, the programming mode, CV registers, the decoder finder's scans and the events.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlAttribute.h"
#include "zel_client/model/DigitalSystem.h"
#include "zel_client/model/FunctionGroupPower.h"
#include "zel_client/model/FunctionGroupProgram.h"
#include "zel_client/model/ProgramMode.h"
#include "zel_client/model/ProgramTrack.h"
#include "zel_client/model/ZelService.h"
#include "zel_client/tests/ClientRig.h"
#include "zel_client/tests/doubles/FakeZelServer.h"
#include "zel_client/tests/doubles/ProgramCallLog.h"
#include "zel_client/tests/doubles/XmlText.h"

namespace {

using rig::ClientRig;
using rig::Lines;
using rig::outcome;
using rig::ProgramCallLog;
using Fake = FakeZelServer;
using vorn::Pointer;
using zel_client::FunctionGroupProgram;
using zel_client::ProgramMode;
using Table = std::vector<std::pair<std::string, std::string>>;

// The programming cases compare lines with '\r' removed, as the script below does.
const std::string listQuery = "<Query><System/></Query>";
const std::string powerQuery = "<Query><Power/></Query>";
const std::string systemQuery = "<Query System=\"1\"><System/></Query>";
// This is the request clearProgramMode sends.
const std::string clearRequest = "<Set><ProgramMode>0</ProgramMode></Set>";
const std::string mark = "error mark 0";

// A command station with the programming group on these tracks, and the power group when asked.
Fake::FakeSystem station(std::vector<Fake::FakeTrack> tracks, bool power = false) {
    Fake::FakeSystem system{1, 1, "Velmora", "USB1", "true", "", "", "", {}};
    if (power) system.groups.push_back(Fake::FakeGroup{"power", "", {}, {}, {}});
    system.groups.push_back(Fake::FakeGroup{"program", "", {}, {}, tracks});
    return system;
}

// One track, id 0, with the decoder finder and the protocols M, D and X.
const std::vector<Fake::FakeTrack> mainTrack = {Fake::FakeTrack{0, true, {"M", "D", "X"}}};

// Answers the lines of the table; then decoder finder requests as the station does, by echoing them;
// the system list and the power query with the station (the power off); anything else with error 19.
// before runs first on every line, on the fake's thread, before the answer is written.
Fake::Script
script(Fake::FakeSystem system, Table table = {},
       std::function<void(const std::string&)> before = std::function<void(const std::string&)>()) {
    // The system list and the power query are always added, so connect succeeds whatever the
    // caller's table holds.
    table.push_back({listQuery, Fake::systemList({system})});
    table.push_back({powerQuery, Fake::power(false)});
    Fake::Script answering = Fake::answering(table);
    return [answering, table, before](const std::string& received) {
        std::string line = received;
        // The '\r' is stripped only for matching. The answering script still gets the line as
        // received.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // before sees every line, scripted or not, on the fake's thread and before any answer is
        // written.
        if (before) before(line);
        for (const auto& entry : table)
            if (entry.first == line) return answering(received);
        // 19 is the length of "<Set><QuenorFinder ", so any finder Set whose line is not in the
        // table is echoed.
        if (line.compare(0, 19, "<Set><QuenorFinder ") == 0) {
            Pointer<vorn::XmlElement> finder = xmltext::parse(line)->getElement("QuenorFinder");
            Pointer<vorn::XmlAttribute> function = finder->getAttribute("Function");
            // The echo returns the request's Id, Address and Function (or none), which is what the
            // station's answer carries.
            return std::vector<Fake::Reply>{{Fake::quenorFinder(
                static_cast<uint32_t>(std::stoul(finder->getAttribute("Id")->getValue())),
                static_cast<uint32_t>(std::stoul(finder->getAttribute("Address")->getValue())),
                function.isNull() ? "" : function->getValue())}};
        }
        // Lines not handled above go to the answering script, which answers them with error 19.
        return answering(received);
    };
}

// A client connected to the fake station, listening to its programming group (and its power group, when
// it has one) and to the system.
class ProgramClient : public ClientRig {
public:
    // Connect comes first, so the system and its groups exist before listeners are added.
    explicit ProgramClient(Fake::Script script) : ClientRig(std::move(script)) {
        service->connect();
        system = service->getDigitalSystem(1);
        system->addListener(vorn::StaticPointer<zel_client::DigitalSystemListener>(&log));
        program = system->getFunctionGroupProgram();
        program->addListener(vorn::StaticPointer<zel_client::FunctionGroupProgramListener>(&heard));
        // The power listener is added only when the station has a power group, so the same check
        // guards its removal.
        if (system->isFgPowerSupported()) {
            system->getFunctionGroupPower()->addListener(
                vorn::StaticPointer<zel_client::FunctionGroupPowerListener>(&heard));
        }
    }

    // The listener set's lock waits for a call under way: nothing reaches the log once it is gone.
    ~ProgramClient() {
        // Listeners are removed in the reverse order of their addition, and before heard and log
        // are destroyed with the object.
        program->removeListener(vorn::StaticPointer<zel_client::FunctionGroupProgramListener>(&heard));
        if (system->isFgPowerSupported()) {
            system->getFunctionGroupPower()->removeListener(
                vorn::StaticPointer<zel_client::FunctionGroupPowerListener>(&heard));
        }
        system->removeListener(vorn::StaticPointer<zel_client::DigitalSystemListener>(&log));
    }

    // The events' contents, then a mark; returns once the mark has been heard, so every event before it
    // has been handled.
    void sendEvents(const Lines& contents) {
        for (const std::string& content : contents)
            fake.send(Fake::event(1, content));
        fake.send(Fake::event(1, "<SystemError ErrorCode=\"0\">mark</SystemError>"));
        // marks counts the marks this client has sent, so each call waits for its own mark rather
        // than an earlier one.
        ASSERT_TRUE(log.awaitCall(mark, ++marks));
    }

    // The kept mode is described as track, protocol, address and mode. For example, "0  0 0" has
    // an empty protocol.
    std::string kept() { return ProgramCallLog::describe(program->getProgramMode()); }

    // Lists each track's id, with " finder" added for tracks that support the decoder finder.
    Lines tracks() {
        Lines found;
        Pointer<Pointer<zel_client::ProgramTrack>> all = program->getProgramTracks();
        for (int32_t i = 0; i < all.size(); ++i)
            found.push_back(std::to_string((*all[i])->getId()) +
                            ((*all[i])->isQuenorFinder() ? " finder" : ""));
        return found;
    }

    ProgramCallLog heard;
    Pointer<zel_client::DigitalSystem> system;
    Pointer<FunctionGroupProgram> program;

private:
    std::size_t marks = 0;
};

// The description lists track 2 before track 0, yet the tracks come sorted by id.
TEST(FunctionGroupProgramTest, TracksComeFromTheDescriptionAndARestartReadsThemAgain) {
    const std::vector<Fake::FakeTrack> two = {Fake::FakeTrack{2, true, {"X"}},
                                              Fake::FakeTrack{0, false, {"M", "D"}}};
    // The system query is answered with a station without tracks, so the first restart reads an
    // empty track list.
    ProgramClient client(script(station(two), {{systemQuery, Fake::systemAnswer(station({}))}}));
    EXPECT_TRUE(client.program->isQuenorFinderSupported());
    EXPECT_EQ((Lines{"0", "2 finder"}), client.tracks());
    Pointer<Pointer<zel_client::ProgramTrack>> before = client.program->getProgramTracks();
    EXPECT_EQ("Programming track 2", (*before[1])->getDescription());
    EXPECT_EQ("X", (*(*before[1])->getProgramProtocols()[0])->getId());
    EXPECT_EQ((Lines{listQuery}), client.requests());

    // A restart reads the description again: no tracks now; what was handed out stays as it was.
    client.sendEvents({"<Restart/>"});
    EXPECT_EQ((Lines{listQuery, systemQuery}), client.requests());
    EXPECT_FALSE(client.program->isQuenorFinderSupported());
    EXPECT_EQ(Lines{}, client.tracks());
    // The array handed out earlier still holds its two tracks after the replacement.
    EXPECT_EQ(2, before.size());
    // The restart keeps the group object itself.
    EXPECT_TRUE(client.system->getFunctionGroupProgram() == client.program);

    // Two tracks of one id: the later is kept. A description that cannot be read leaves the tracks.
    Fake::FakeSystem twice = station({Fake::FakeTrack{1, false, {"D"}}, Fake::FakeTrack{1, true, {"X"}}});
    client.fake.setScript(script(twice, {{systemQuery, Fake::systemAnswer(twice)}}));
    client.sendEvents({"<Restart/>"});
    EXPECT_EQ((Lines{"1 finder"}), client.tracks());
    // A ProgramTrack without Id cannot be read, so the tracks from before stay. The log shows no
    // restart for this third one, only its mark.
    client.fake.setScript(script(
        twice,
        {{systemQuery, Fake::answer(1, "<System Id=\"1\" Type=\"1\" Name=\"V\" Port=\"USB1\" Active=\"1\">"
                                       "<FunctionGroups><FunctionGroup Name=\"program\"><ProgramTrack/>"
                                       "</FunctionGroup></FunctionGroups></System>")}}));
    client.sendEvents({"<Restart/>"});
    EXPECT_EQ((Lines{"1 finder"}), client.tracks());
    EXPECT_TRUE(client.program->isQuenorFinderSupported());
    EXPECT_EQ((Lines{"connect", "restart", mark, "restart", mark, mark}), client.log.texts());
}

// A description whose program group has a track without Id fails the connect.
TEST(FunctionGroupProgramTest, ATrackWithoutIdFailsTheDescription) {
    // Here the system's only track lacks an Id.
    const std::string system =
        "<System Id=\"1\" Type=\"1\" Name=\"V\" Port=\"USB1\" Active=\"1\"><FunctionGroups>"
        "<FunctionGroup Name=\"program\"><ProgramTrack QuenorFinder=\"1\"/></FunctionGroup>"
        "</FunctionGroups></System>";
    ClientRig client(
        Fake::answering({{listQuery, Fake::response("<SystemList>" + system + "</SystemList>")}}));
    // The failed description fails connect with the outcome text "null" and leaves no systems.
    EXPECT_EQ("null", outcome([&] { client.service->connect(); }));
    EXPECT_EQ(0, client.service->getDigitalSystems().size());
}

// Every case starts from a kept mode of "2 M 9 1" that the service reported by event. It then
// checks the single request sent, the result or error, the kept mode, and whether the same object
// is still kept.
TEST(FunctionGroupProgramTest, ModeAndCvRequestsAndWhatTheyKeep) {
    const std::string setD3 =
        "<Set><ProgramMode Track=\"0\" Protocol=\"D\" Address=\"3\">1</ProgramMode></Set>";
    const std::string writeCv1 = "<Set><CvRegister RegisterAddress=\"1\">5</CvRegister></Set>";
    const std::string readCv29 = "<Query><CvRegister RegisterAddress=\"29\"/></Query>";
    const std::string inMode = "is in programming mode.";
    struct Case {
        std::string name;
        // The request and its answer.
        std::string request;
        std::string answer;
        // Returns the mode or value it gives, described.
        std::function<std::string(FunctionGroupProgram&)> act;
        std::string outcome;
        // The kept mode afterwards, and whether it is the object that was kept before.
        std::string kept;
        bool same;
    };
    // The returned closure also checks that the confirmed mode is the object now kept.
    const auto setMode = [](unsigned int track, std::string protocol, unsigned int address, uint32_t mode) {
        return [=](FunctionGroupProgram& p) {
            Pointer<ProgramMode> confirmed =
                p.setProgramMode(track, protocol, address, static_cast<ProgramMode::ProgramModeEnum>(mode));
            EXPECT_TRUE(confirmed == p.getProgramMode());
            return ProgramCallLog::describe(confirmed);
        };
    };
    const auto clear = [](FunctionGroupProgram& p) {
        Pointer<ProgramMode> confirmed = p.clearProgramMode();
        EXPECT_TRUE(confirmed == p.getProgramMode());
        return ProgramCallLog::describe(confirmed);
    };
    const auto write = [](FunctionGroupProgram& p) {
        p.writeCvRegister(1, 5);
        return std::string("written");
    };
    // Reads register 29 and returns its value as text; case "CV read" expects 6.
    const auto read = [](FunctionGroupProgram& p) { return std::to_string(p.readCvRegister(29)); };
    const std::vector<Case> cases = {
        {"programming mode D 3", setD3, Fake::programMode(1, "3", "D", "0"), setMode(0, "D", 3, 1), "0 D 3 1",
         "0 D 3 1", false},
        {"a long toggle the station did not start",
         "<Set><ProgramMode Track=\"0\" Protocol=\"M\" Address=\"3\">2"
         "</ProgramMode></Set>",
         Fake::programMode(0), setMode(0, "M", 3, 2), "0  0 0", "0  0 0", false},
        {"mode 7 passed through",
         "<Set><ProgramMode Track=\"0\" Protocol=\"X\" Address=\"1\">7</ProgramMode></Set>",
         Fake::programMode(7, "1", "X", "0"), setMode(0, "X", 1, 7), "0 X 1 7", "0 X 1 7", false},
        {"clear", clearRequest, Fake::programMode(0), clear, "0  0 0", "0  0 0", false},
        {"clear answered by the query form", clearRequest, Fake::programMode(0, "0", "", "0"), clear,
         "0  0 0", "0  0 0", false},
        {"mode answer without ProgramMode", setD3, Fake::answer(1, ""), setMode(0, "D", 3, 1),
         "xml: Xml-element 'ProgramMode' missing.", "2 M 9 1", true},
        {"mode refused", setD3,
         Fake::error(0, 57, "Error: function is not available, since the system " + inMode),
         setMode(0, "D", 3, 1),
         "service: Zel-service reports: Error: function is not available, since the system " + inMode,
         "2 M 9 1", true},
        {"mode answer that is no number", clearRequest, Fake::answer(1, "<ProgramMode>off</ProgramMode>"),
         clear, "converter: ", "2 M 9 1", true},
        {"CV write that moves the decoder", writeCv1, Fake::cvRegister(1, 5, "5"), write, "written",
         "2 M 5 1", true},
        {"CV write answered without ProgramAddress", writeCv1, Fake::cvRegister(1, 5), write, "written",
         "2 M 9 1", true},
        {"CV write answer without CvRegister", writeCv1, Fake::answer(1, ""), write,
         "xml: Xml-element 'CvRegister' missing.", "2 M 9 1", true},
        {"CV write answer whose ProgramAddress is no number", writeCv1,
         Fake::answer(1, "<CvRegister RegisterAddress=\"1\" ProgramAddress=\"five\">5</CvRegister>"), write,
         "converter: ", "2 M 9 1", true},
        {"CV read", readCv29, Fake::cvRegister(29, 6), read, "6", "2 M 9 1", true},
        {"CV read refused", readCv29, Fake::error(0, 19, "Error: object not supported."), read,
         "service: Zel-service reports: Error: object not supported.", "2 M 9 1", true},
    };
    // Cases in the table show the rules. A confirmed mode, even mode 0 or the pass-through mode 7,
    // replaces the kept object. A failed answer keeps the old one. A CV write answer with
    // ProgramAddress 5 moves the kept object's address to 5 in place.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramClient client(script(station(mainTrack), {{c.request, c.answer}}));
        // The kept mode before: one the service reported.
        client.sendEvents({Fake::programModeElement(1, "9", "M", "2")});
        Pointer<ProgramMode> before = client.program->getProgramMode();
        const std::size_t sent = client.requests().size();

        std::string result;
        // Failures are compared only up to the expected text's length, so "converter: " matches
        // any converter message.
        const std::string failure = outcome([&] { result = c.act(*client.program); });
        EXPECT_EQ(c.outcome,
                  failure == "ok" ? result : failure.substr(0, std::min(failure.size(), c.outcome.size())));
        EXPECT_EQ(Lines{c.request}, client.requestsFrom(sent));
        EXPECT_EQ(c.kept, client.kept());
        EXPECT_EQ(c.same, client.program->getProgramMode() == before);
        // Only the event told the listeners.
        EXPECT_EQ((Lines{"mode 2 M 9 1"}), client.heard.texts());
    }
}

// A short circuit reaches both the power listener ("short") and the program listener ("program
// short"), and Reason is ignored. All calls arrive on the dispatcher thread.
TEST(FunctionGroupProgramTest, EventsReachTheListenersOnTheDispatcher) {
    ProgramClient client(
        script(station(mainTrack, true), {{systemQuery, Fake::systemAnswer(station(mainTrack, true))}}));
    client.sendEvents({"<ShortCircuit>1</ShortCircuit>", Fake::programModeElement(0),
                       Fake::programModeElement(1, "3", "D", "0"),
                       "<ShortCircuit Reason=\"x\">false</ShortCircuit>"});
    EXPECT_EQ((Lines{"short 1 @dispatcher", "program short 1 @dispatcher", "mode 0  0 0 @dispatcher",
                     "mode 0 D 3 1 @dispatcher", "short 0 @dispatcher", "program short 0 @dispatcher"}),
              client.heard.withThreads(client));
    // A mode change hands over the kept object itself.
    std::vector<ProgramCallLog::Call> calls = client.heard.all();
    // calls[3] is the mode 0 D 3 1 event, and it carries the very object the group now keeps.
    EXPECT_TRUE(calls[3].mode == client.program->getProgramMode());

    // A restart replaces the kept mode by a new one of mode 0 and tells no listener of the group.
    Pointer<ProgramMode> before = client.program->getProgramMode();
    // The restart replaces the kept mode with a new mode-0 object and tells no group listener. The
    // old object keeps "0 D 3 1".
    client.sendEvents({"<Restart/>"});
    EXPECT_EQ("0  0 0", client.kept());
    EXPECT_FALSE(client.program->getProgramMode() == before);
    EXPECT_EQ("0 D 3 1", ProgramCallLog::describe(before));
    EXPECT_EQ(6u, client.heard.all().size());
    EXPECT_EQ((Lines{"connect", mark, "restart", mark}), client.log.texts());

    // A short circuit that is no boolean stops at the power group; a mode that is no number changes
    // nothing. Neither ends the connection.
    client.sendEvents(
        {"<ShortCircuit>perhaps</ShortCircuit>", "<ProgramMode Address=\"3\">on</ProgramMode>"});
    EXPECT_EQ(6u, client.heard.all().size());
    EXPECT_EQ("0  0 0", client.kept());
    EXPECT_TRUE(client.service->isConnected());
}

// Each row: the scan's first and last id, the ids sent ("f" marks those with Function), the ids reported.
TEST(FunctionGroupProgramTest, ScansVisitEveryIdOnceAndEndAtTheLast) {
    // The scan runs from first to last, whether up or down, and each id is sent once.
    struct Case {
        uint32_t first;
        uint32_t last;
        std::string sent;
        std::string reported;
    };
    // The rows cover a single id, descending scans, scans that reach or cross the uint32_t
    // maximum, and 1 down to 0. Function appears on the last id, and the rows also show it on 0
    // and 128.
    const std::vector<Case> cases = {
        {5, 5, "5f", "5"},
        {126, 130, "126 127 128f 129 130f", "126 127 128 129 130"},
        {10, 8, "10 9 8f", "10 9 8"},
        {4294967294u, 4294967295u, "4294967294 4294967295f", "4294967294 4294967295"},
        {1, 0, "1 0f", "1 0"},
        {4294967295u, 4294967295u, "4294967295f", "4294967295"},
        {0, 1, "0f 1f", "0 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " to " + std::to_string(c.last));
        ProgramClient client(script(station(mainTrack)));
        const std::size_t before = client.requests().size();
        client.program->findQuenor(5, 3, c.first, c.last);

        std::string sent;
        for (const std::string& line : client.requestsFrom(before)) {
            Pointer<vorn::XmlElement> finder = xmltext::parse(line)->getElement("QuenorFinder");
            ASSERT_FALSE(finder.isNull()) << line;
            EXPECT_EQ("5", finder->getAttribute("Address")->getValue());
            Pointer<vorn::XmlAttribute> function = finder->getAttribute("Function");
            sent += (sent.empty() ? "" : " ") + finder->getAttribute("Id")->getValue() +
                    (function.isNull()             ? ""
                     : function->getValue() == "3" ? "f"
                                                   : "?");
        }
        EXPECT_EQ(c.sent, sent);
        std::string reported;
        for (const std::string& call : client.heard.withThreads(client))
            reported += (reported.empty() ? "" : " ") + call.substr(9, call.find(' ', 9) - 9) +
                        (call.substr(call.size() - 7) == "@caller" ? "" : "?");
        EXPECT_EQ(c.reported, reported);
    }

    // The requests are Id, then Address, then Function when present. requestsFrom(1) skips the
    // system list.
    ProgramClient client(script(station(mainTrack)));
    client.program->findQuenor(5, 3, 127, 128);
    EXPECT_EQ((Lines{"<Set><QuenorFinder Id=\"127\" Address=\"5\"/></Set>",
                     "<Set><QuenorFinder Id=\"128\" Address=\"5\" Function=\"3\"/></Set>"}),
              client.requestsFrom(1));
}

TEST(FunctionGroupProgramTest, ACancelEndsTheScanAfterOneMoreRequest) {
    // The hook runs on the fake's thread, so the group pointer is shared through an atomic.
    std::atomic<FunctionGroupProgram*> scanning{nullptr};
    ProgramClient client(script(station(mainTrack), {}, [&scanning](const std::string& line) {
        if (line.find(" Id=\"500\" ") != std::string::npos) scanning.load()->cancelQuenor();
    }));
    scanning = ~client.program;

    // A cancel before the scan has no effect on it.
    client.program->cancelQuenor();
    client.program->findQuenor(5, 3, 0, 2);
    EXPECT_EQ(4u, client.requests().size());

    // The hook cancels while id 500 is being sent. One more request, 501, still goes out and
    // carries Function as the scan's last, so 502 are sent.
    client.program->findQuenor(5, 3, 0, 1000);
    Lines sent = client.requestsFrom(4);
    ASSERT_EQ(502u, sent.size());
    EXPECT_EQ("<Set><QuenorFinder Id=\"500\" Address=\"5\"/></Set>", sent[500]);
    EXPECT_EQ("<Set><QuenorFinder Id=\"501\" Address=\"5\" Function=\"3\"/></Set>", sent[501]);
    Lines heard = client.heard.texts();
    // The 505 heard calls are 3 from the first scan plus 502 from this one, ending with progress
    // 501.
    ASSERT_EQ(505u, heard.size());
    EXPECT_EQ("progress 501", heard.back());
}

// Id 3 gets error 58. The error is thrown out of findQuenor and the scan stops there. Ids 1 and 2
// were reported, 3 was not, and 4 and 5 were never sent.
TEST(FunctionGroupProgramTest, AFailedRequestEndsTheScanUnreported) {
    ProgramClient client(
        script(station(mainTrack), {{"<Set><QuenorFinder Id=\"3\" Address=\"5\"/></Set>",
                                     Fake::error(0, 58,
                                                 "Error: function is not available, since the system is not "
                                                 "in programming mode.")}}));
    EXPECT_EQ("service: Zel-service reports: Error: function is not available, since the system is not in "
              "programming mode.",
              outcome([&] { client.program->findQuenor(5, 3, 1, 5); }));
    EXPECT_EQ(4u, client.requests().size());
    EXPECT_EQ((Lines{"progress 1", "progress 2"}), client.heard.texts());
}

// A programming request waits 20 s for its answer where the other requests give up after 1 s; an
// answer that comes after its request gave up is not taken for the next one's.
TEST(FunctionGroupProgramTest, AnAnswerAfterASecondAndAHalfCompletesAProgrammingRequest) {
    // Both the CV write and the power Set are answered after 1.5 s. The write completes, while the
    // power Set fails with a communication error.
    const std::string late = "<Set><CvRegister RegisterAddress=\"1\">5</CvRegister></Set>";
    ProgramClient client([&late](const std::string& received) {
        std::string line = received.substr(0, received.size() - 1);
        if (line == late)
            return std::vector<Fake::Reply>{{Fake::cvRegister(1, 5, "5"), std::chrono::milliseconds(1500)}};
        if (line == "<Set><Power>1</Power></Set>")
            return std::vector<Fake::Reply>{{Fake::power(true), std::chrono::milliseconds(1500)}};
        return script(station(mainTrack, true), {{"<Query><CvRegister RegisterAddress=\"29\"/></Query>",
                                                  Fake::cvRegister(29, 6)}})(received);
    });
    EXPECT_EQ("ok", outcome([&] { client.program->writeCvRegister(1, 5); }));
    // The late answer's ProgramAddress 5 lands in the kept mode, which had no mode set before.
    EXPECT_EQ("0  5 0", client.kept());
    EXPECT_THAT(outcome([&] { client.system->getFunctionGroupPower()->setPower(true); }),
                ::testing::StartsWith("communication: "));
    // The CV read gets its own value 6, not the late power answer, and the power stays off.
    EXPECT_EQ(6u, client.program->readCvRegister(29));
    EXPECT_FALSE(client.system->getFunctionGroupPower()->isPower());
}

// The kept mode and the tracks are read on several threads while events replace them and CV writes move
// the kept mode's decoder.
TEST(FunctionGroupProgramTest, ModeAndTracksCanBeReadWhileEventsReplaceThem) {
    const std::vector<Fake::FakeTrack> two = {Fake::FakeTrack{0, false, {"M", "D"}},
                                              Fake::FakeTrack{1, true, {"X"}}};
    ProgramClient client(script(station(two), {{systemQuery, Fake::systemAnswer(station(two))},
                                               {"<Set><CvRegister RegisterAddress=\"1\">7</CvRegister></Set>",
                                                Fake::cvRegister(1, 7, "7")}}));
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> reads{0};
    std::vector<std::thread> readers;
    // Four readers loop until stop. reads counts the passes that read every kept object without
    // failing.
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            while (!stop) {
                Pointer<ProgramMode> mode = client.program->getProgramMode();
                std::string seen =
                    ProgramCallLog::describe(mode) + std::to_string(mode->toXml()->getElementCount());
                Pointer<Pointer<zel_client::ProgramTrack>> tracks = client.program->getProgramTracks();
                for (int32_t t = 0; t < tracks.size(); ++t) {
                    seen += (*tracks[t])->getDescription();
                    Pointer<Pointer<zel_client::ProgramProtocol>> protocols =
                        (*tracks[t])->getProgramProtocols();
                    for (int32_t p = 0; p < protocols.size(); ++p)
                        seen += (*protocols[p])->getDescription();
                }
                seen += client.program->isQuenorFinderSupported() ? "1" : "0";
                if (!seen.empty()) ++reads;
            }
        });
    }
    // The writer keeps moving the kept mode's address through CV writes answered with
    // ProgramAddress 7.
    std::thread writer([&] {
        while (!stop)
            client.program->writeCvRegister(1, 7);
    });
    Lines events;
    // Every tenth event (i % 10 == 9) is a Restart. That gives 20 restarts and 180 mode events,
    // with mode i % 3 and address i.
    for (int i = 0; i < 200; ++i)
        events.push_back(i % 10 == 9 ? "<Restart/>"
                                     : Fake::programModeElement(i % 3, std::to_string(i), "D", "0"));
    client.sendEvents(events);
    stop = true;
    writer.join();
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_LT(0u, reads.load());
    // Only the 180 mode events were heard, since restarts tell the group's listeners nothing.
    EXPECT_EQ(180u, client.heard.all().size());
    // The last event, i = 199, is a restart, so the tracks are those of the final description
    // read.
    EXPECT_EQ((Lines{"0", "1 finder"}), client.tracks());
}

} // namespace
