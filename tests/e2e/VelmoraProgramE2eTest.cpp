// ZelService programming decoders on velmora-sim: programming mode, CV writes and the decoder finder as
// the decoder models on the simulated track see them, and requests that wait for a track that no longer
// takes packets.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/E2eSupport.h"
#include "tests/e2e/StationService.h"
#include "tests/support/LineClient.h"


namespace {

using e2e::Lines;
using e2e::ok;
using e2e::patience;
using e2e::request;
using e2e::StationService;
using e2e::xmlMessage;

const std::string usbError = "<Response Errors=\"1\" System=\"0\"><Message Id=\"0040\">Error while sending a "
                             "request to the zel usb driver.</Message></Response>";

std::string event(const std::string& content) {
    return "<Event System=\"1\">" + content + "</Event>";
}

// The decoder models' lines: what "decoder get" answers before its "ok".
Lines decoders(StationService& service) {
    const size_t before = service.simulator->getLines().size();
    if (!service.simulate("decoder get")) return {};
    Lines lines = service.simulator->getLines();
    Lines models(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end());
    if (!models.empty() && models.back() == "ok") models.pop_back();
    return models;
}

// The models take a stream after the track log has it: asked again until they show what is expected.
Lines awaitDecoders(StationService& service, const Lines& expected) {
    const auto end = std::chrono::steady_clock::now() + patience;
    Lines lines = decoders(service);
    while (lines != expected && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        lines = decoders(service);
    }
    return lines;
}

// Waits until the client has received line n times; false after the time-out.
bool awaitCount(LineClient& client, const std::string& line, size_t n) {
    const auto end = std::chrono::steady_clock::now() + patience;
    for (;;) {
        Lines lines = client.getLines();
        if (static_cast<size_t>(std::count(lines.begin(), lines.end(), line)) >= n) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        client.awaitLines(lines.size() + 1, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                end - std::chrono::steady_clock::now()));
    }
}

// Index of the first track line at or after from that contains text; the size when there is none.
size_t find(const Lines& lines, const std::string& text, size_t from = 0) {
    for (size_t i = from; i < lines.size(); ++i)
        if (lines[i].find(text) != std::string::npos) return i;
    return lines.size();
}

TEST(VelmoraProgramE2eTest, ADccDecoderIsProgrammedOnTheTrack) {
    StationService service;
    ASSERT_TRUE(service.start({"decoder add dcc 3"}));
    LineClient a(service.port);
    LineClient b(service.port);
    ASSERT_TRUE(service.awaitClients(2));
    EXPECT_EQ(ok + "<Power>1</Power></Response>", request(a, "<Set><Power>1</Power></Set>"));
    ASSERT_TRUE(b.awaitLine(event("<Power>1</Power>")));
    const size_t before = service.track().size();

    const std::string dcc3 = "<ProgramMode Address=\"3\" Protocol=\"D\" Track=\"0\">1</ProgramMode>";
    EXPECT_EQ(ok + dcc3 + "</Response>",
              request(a, "<Set><ProgramMode Address=\"3\" Protocol=\"D\" Track=\"0\">1</ProgramMode></Set>"));
    // Every client hears that the power is off for them; the others hear of programming mode as well.
    EXPECT_TRUE(a.awaitLine(event("<Power>0</Power>")));
    EXPECT_TRUE(b.awaitLine(event("<Power>0</Power>")));
    EXPECT_TRUE(b.awaitLine(event(dcc3)));
    EXPECT_FALSE(service.process->awaitLine(event("<Power>0</Power>"), patience).empty());
    // The station powers the track again for programming, with one idle packet ready.
    Lines track = service.track();
    size_t off = find(track, "power off bytes 04 02 00 00", before);
    size_t idle = find(track, "bytes 12 03 02 12 AA", off);
    size_t on = find(track, "power on bytes 04 02 01 00", off);
    EXPECT_LT(off, idle);
    EXPECT_LT(idle, on);
    EXPECT_LT(on, track.size());
    EXPECT_EQ("<Response Errors=\"1\" System=\"0\"><Message Id=\"0057\">Error: function is not available, "
              "since the "
              "system is in programming mode.</Message></Response>",
              request(a, "<Set><Power>1</Power></Set>"));
    EXPECT_EQ(ok + "<Power>0</Power></Response>", request(a, "<Query><Power/></Query>"));

    // CV 1 is the short address: the decoder moves, and the answer names it where it is now.
    EXPECT_EQ(ok + "<CvRegister RegisterAddress=\"1\" ProgramAddress=\"5\">5</CvRegister></Response>",
              request(a, "<Set><CvRegister RegisterAddress=\"1\">5</CvRegister></Set>"));
    const std::string write = "bytes 12 03 04 3D FF FC 06 EC 00 01 5D 50";
    ASSERT_TRUE(service.awaitTrack(write, 6));
    Lines streams = service.trackWith("stream ");
    std::vector<size_t> at;
    for (size_t i = 0; i < streams.size(); ++i)
        if (streams[i].find(write) != std::string::npos) at.push_back(i);
    ASSERT_EQ(6u, at.size());
    for (size_t i = 1; i < at.size(); ++i)
        EXPECT_EQ(2u, at[i] - at[i - 1]);
    EXPECT_EQ(Lines{"dcc 3 address 5 cv 1=5"}, awaitDecoders(service, {"dcc 3 address 5 cv 1=5"}));

    EXPECT_EQ(ok + "<ProgramMode>0</ProgramMode></Response>",
              request(a, "<Set><ProgramMode>0</ProgramMode></Set>"));
    EXPECT_TRUE(b.awaitLine(event("<ProgramMode>0</ProgramMode>")));
    EXPECT_EQ(ok + "<ProgramMode Address=\"0\" Track=\"0\">0</ProgramMode></Response>",
              request(a, "<Query><ProgramMode/></Query>"));
    EXPECT_EQ(
        "<Response Errors=\"1\" System=\"0\"><Message Id=\"0019\">Error: object not supported.</Message>"
        "</Response>",
        request(a, "<Query><CvRegister RegisterAddress=\"1\"/></Query>"));
    EXPECT_EQ(ok + "<Version Text=\"VELMORA-SIM 1.00\"/></Response>",
              request(a, "<Query System=\"1\"><Version/></Query>"));
}

TEST(VelmoraProgramE2eTest, TheDecoderFinderGivesAnMfxDecoderItsAddress) {
    StationService service;
    ASSERT_TRUE(service.start({"decoder add mfx 12345678", "decoder add mfx 0000ABCD"},
                              "<Protocols><Quenor><Enabled>1</Enabled></Quenor></Protocols>"));
    EXPECT_EQ(
        ok + "<ProgramMode Address=\"1\" Protocol=\"X\" Track=\"0\">1</ProgramMode></Response>",
        service.console("<Set><ProgramMode Address=\"1\" Protocol=\"X\" Track=\"0\">1</ProgramMode></Set>"));
    EXPECT_EQ(ok + "<QuenorFinder Id=\"305419896\" Address=\"5\" Function=\"3\"/></Response>",
              service.console("<Set><QuenorFinder Id=\"h12345678\" Address=\"5\" Function=\"3\"/></Set>"));
    ASSERT_TRUE(service.awaitTrack("packet mfx loco a=5 f16 on=f3", 8));

    // A new beacon counter makes every decoder register again: 16 beacons with it, 16 with the old one,
    // the first ready before the power comes.
    Lines track = service.track();
    const size_t on = find(track, "power on bytes 04 02 01 00");
    const size_t firstBeacon = find(track, "mfx beacon ");
    EXPECT_LT(firstBeacon, on);
    Lines beacons;
    for (const std::string& line : service.trackWith("mfx beacon "))
        beacons.push_back(line.substr(line.find("counter=")));
    ASSERT_LE(32u, beacons.size());
    EXPECT_EQ(Lines(16, "counter=1"), Lines(beacons.begin(), beacons.begin() + 16));
    EXPECT_EQ(Lines(16, "counter=0"), Lines(beacons.begin() + 16, beacons.begin() + 32));
    const size_t assign = find(track, "mfx assign uid=12345678 a=5");
    EXPECT_LT(assign, find(track, "packet mfx loco a=5 f16 on=f3"));
    EXPECT_EQ(8u, service.trackWith("packet mfx loco a=5 f16 on=f3").size());

    // Function 16 is beyond the decoder's: the address alone.
    EXPECT_EQ(ok + "<QuenorFinder Id=\"43981\" Address=\"7\" Function=\"16\"/></Response>",
              service.console("<Set><QuenorFinder Id=\"h0000ABCD\" Address=\"7\" Function=\"16\"/></Set>"));
    ASSERT_TRUE(service.awaitTrack("mfx assign uid=0000ABCD a=7"));
    const Lines found = {"mfx 0000ABCD address 7 functions none", "mfx 12345678 address 5 functions 3"};
    EXPECT_EQ(found, awaitDecoders(service, found));
    EXPECT_TRUE(service.trackWith("packet mfx loco a=7 ").empty());
}

// Programming empties the refresh cycle and switches the power off. However it ends, the locomotives
// come back: once the power is on again the track carries what a query answers, and a change of speed
// reaches the rails.
TEST(VelmoraProgramE2eTest, LocomotivesAreRefreshedAgainAfterProgramming) {
    struct Row {
        const char* protocol;
        const char* base;     // the speed steps a query answers with
        const char* moving;   // locomotive 3 at speed 5 forwards, as the track log reads it
        const char* stopped;  // the same at speed 0
    };
    const Row rows[] = {
        {"M2", "14", "MM loco a=3 f0=0 v=6 ", "MM loco a=3 f0=0 v=0 "},
        {"D1", "28", "loco a=3 forwards speed28=5 ", "loco a=3 forwards speed28=0 "},
    };
    const char* const endings[] = {"mode 0", "short circuit"};
    for (const Row& row : rows) {
        for (const std::string ending : endings) {
            SCOPED_TRACE(std::string(row.protocol) + ", " + ending);
            StationService service;
            ASSERT_TRUE(service.start());
            LineClient a(service.port);
            const std::string loco = std::string("<Loco Address=\"3\" Protocol=\"") + row.protocol + "\">";
            EXPECT_EQ(ok + "<Power>1</Power></Response>", request(a, "<Set><Power>1</Power></Set>"));
            EXPECT_EQ(0u, request(a, "<Set>" + loco + "<Speed Direction=\"forwards\">5</Speed></Loco></Set>")
                              .find(ok));
            // Refreshed for a while: no packet of the Set itself (eleven for a new Motorola locomotive)
            // is still on its way.
            ASSERT_TRUE(service.awaitTrack(row.moving, 16));

            EXPECT_EQ(0u,
                      request(a, "<Set><ProgramMode Address=\"9\" Protocol=\"D\" Track=\"0\">1</ProgramMode></Set>")
                          .find(ok));
            const size_t programming = service.track().size();
            EXPECT_EQ(0u, request(a, "<Set><CvRegister RegisterAddress=\"29\">6</CvRegister></Set>").find(ok));
            ASSERT_TRUE(service.awaitTrack("cv-write cv=29 value=6", 6));
            if (ending == "mode 0") {
                EXPECT_EQ(ok + "<ProgramMode>0</ProgramMode></Response>",
                          request(a, "<Set><ProgramMode>0</ProgramMode></Set>"));
            } else {
                ASSERT_TRUE(service.simulate("short on"));
                EXPECT_TRUE(a.awaitLine(event("<ProgramMode>0</ProgramMode>")));
                ASSERT_TRUE(service.simulate("short off"));
                EXPECT_TRUE(a.awaitLine(event("<ShortCircuit>0</ShortCircuit>")));
            }
            // Nothing of the locomotive while programming, up to the power-off that ended it (the
            // station may be handed a refresh after it); the power stays off.
            const Lines during = service.track();
            size_t ended = during.size();
            while (ended > programming && during[ended - 1].find("power off ") != 0)
                --ended;
            ASSERT_GT(ended, programming);
            EXPECT_EQ(ended, find(Lines(during.begin(), during.begin() + static_cast<std::ptrdiff_t>(ended)),
                                  "loco a=3 ", programming));
            EXPECT_EQ(ok + "<Power>0</Power></Response>", request(a, "<Query><Power/></Query>"));
            EXPECT_EQ(ok + loco + "<Speed Direction=\"forwards\" Base=\"" + row.base + "\">5</Speed></Loco></Response>",
                      request(a, "<Query>" + loco + "</Loco></Query>"));

            const size_t refreshed = service.trackWith(row.moving).size();
            EXPECT_EQ(ok + "<Power>1</Power></Response>", request(a, "<Set><Power>1</Power></Set>"));
            EXPECT_TRUE(service.awaitTrack(row.moving, refreshed + 2));
            EXPECT_EQ(0u, request(a, "<Set>" + loco + "<Speed Direction=\"forwards\">0</Speed></Loco></Set>")
                              .find(ok));
            EXPECT_TRUE(service.awaitTrack(row.stopped));
        }
    }
}

// A CV write is answered as soon as its packets are queued; leaving programming mode at once must not
// cut them off: all six, and the streams that push the last out of the station's buffer, go out before
// the power goes off, and the decoder has its new value.
TEST(VelmoraProgramE2eTest, LeavingRightAfterACvWriteLetsTheWriteReachTheDecoder) {
    StationService service;
    ASSERT_TRUE(service.start({"decoder add dcc 3"}));
    LineClient a(service.port);
    EXPECT_EQ(ok + "<Power>1</Power></Response>", request(a, "<Set><Power>1</Power></Set>"));
    EXPECT_EQ(0u,
              request(a, "<Set><ProgramMode Address=\"3\" Protocol=\"D\" Track=\"0\">1</ProgramMode></Set>")
                  .find(ok));
    const size_t from = service.track().size();
    const size_t before = a.getLines().size();
    a.send("<Set><CvRegister RegisterAddress=\"29\">6</CvRegister></Set>\r\n"
           "<Set><ProgramMode>0</ProgramMode></Set>\r\n");
    Lines answers = a.awaitLines(before + 2);
    answers.erase(answers.begin(), answers.begin() + static_cast<std::ptrdiff_t>(before));
    EXPECT_EQ((Lines{ok + "<CvRegister RegisterAddress=\"29\" ProgramAddress=\"3\">6</CvRegister></Response>",
                     ok + "<ProgramMode>0</ProgramMode></Response>"}),
              answers);

    const Lines track = service.track();
    const size_t off = find(track, "power off bytes 04 02 00 00", from);
    ASSERT_LT(off, track.size());
    std::vector<size_t> writes;
    for (size_t i = from; i < off; ++i)
        if (track[i].find("cv-write cv=29 value=6") != std::string::npos) writes.push_back(i);
    ASSERT_EQ(6u, writes.size());
    size_t after = 0;
    for (size_t i = writes.back() + 1; i < off; ++i)
        after += track[i].find("stream ") != std::string::npos ? 1 : 0;
    EXPECT_LE(4u, after);
    EXPECT_EQ(track.size(), find(track, "cv-write ", off));
    EXPECT_EQ(Lines{"dcc 3 address 3 cv 29=6"}, awaitDecoders(service, {"dcc 3 address 3 cv 29=6"}));
}

// The simulator in manual mode takes no more packets, as a station that stopped asking for them.
TEST(VelmoraProgramE2eTest, ACvWriteThatTheTrackDoesNotTakeEndsWith40) {
    StationService service;
    ASSERT_TRUE(service.start({"decoder add dcc 3"}, "<ShortCircuitDelay>200</ShortCircuitDelay>"));
    LineClient a(service.port);
    EXPECT_EQ(ok + "<Power>1</Power></Response>", request(a, "<Set><Power>1</Power></Set>"));
    EXPECT_EQ(0u,
              request(a, "<Set><ProgramMode Address=\"3\" Protocol=\"D\" Track=\"0\">1</ProgramMode></Set>")
                  .find(ok));
    ASSERT_TRUE(service.simulate("mode manual"));
    const std::string write = "<Set><CvRegister RegisterAddress=\"29\">6</CvRegister></Set>";
    // The writes queue until one has to wait for the track.
    std::string answer;
    for (int i = 0; i < 20 && answer != usbError; ++i)
        answer = request(a, write);
    EXPECT_EQ(usbError, answer);

    // A power cut ends the next wait: the short circuit outlasts its delay while the write waits.
    a.send(write + "\r\n");
    ASSERT_TRUE(service.simulate("short on"));
    EXPECT_TRUE(a.awaitLine(event("<ShortCircuit>1</ShortCircuit>")));
    EXPECT_TRUE(a.awaitLine(event("<ProgramMode>0</ProgramMode>")));
    EXPECT_TRUE(awaitCount(a, usbError, 2));
}

// A Shutdown from the console must not wait for a request that waits for the track: the service stops
// at once, saving the decoder states as always.
TEST(VelmoraProgramE2eTest, AShutdownDoesNotWaitForTheTrack) {
    struct Case {
        const char* name;
        Lines before;        // requests answered before
        std::string waiting; // the request under way when the Shutdown comes
        bool manual;         // the simulator takes no more packets
    };
    const Case cases[] = {
        // The long toggle of a Motorola decoder takes 10 s; it begins with a Power event.
        {"Motorola activation",
         {"<Set><Power>1</Power></Set>"},
         "<Set><ProgramMode Address=\"3\" Protocol=\"M\" Track=\"0\">2</ProgramMode></Set>",
         false},
        {"CV write",
         {"<Set><Power>1</Power></Set>",
          "<Set><ProgramMode Address=\"3\" Protocol=\"D\" Track=\"0\">1</ProgramMode></Set>"},
         "<Set><CvRegister RegisterAddress=\"29\">6</CvRegister></Set>",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StationService service;
        ASSERT_TRUE(service.start({}, "<SaveDecoderStates>1</SaveDecoderStates>"));
        LineClient a(service.port);
        for (const std::string& line : c.before)
            EXPECT_EQ(0u, request(a, line).find(ok)) << line;
        if (c.manual) {
            ASSERT_TRUE(service.simulate("mode manual"));
            // Writes until one answers 40: the FIFO is full, and every later write waits.
            std::string answer;
            for (int i = 0; i < 20 && answer != usbError; ++i)
                answer = request(a, c.waiting);
            ASSERT_EQ(usbError, answer);
        }
        a.send(c.waiting + "\r\n");
        if (!c.manual) {
            ASSERT_TRUE(a.awaitLine(event("<Power>0</Power>")));
        }
        service.process->send("<Shutdown/>\n");
        // The server's stop ends the connections: whether the 40 of the request that gave up gets out
        // first is left to chance. What shows that it gave up is the end of the service well before
        // the 10 s of the activation have passed (a bound for the sanitizer build on a loaded machine).
        EXPECT_EQ(0, service.process->wait(c.manual ? patience : std::chrono::milliseconds(8000)));
        Lines all = service.process->getLines();
        ASSERT_FALSE(all.empty());
        EXPECT_EQ(xmlMessage(2, "Service has stopped."), all.back());
        EXPECT_EQ(1u, service.messages("0010").size());
        EXPECT_TRUE(std::ifstream(service.installation.directory.file("ZelDecoderState.xml")).good());
    }
}

} // namespace

