// ZelService driving velmora-sim as its command station: console, TCP clients and the decoded track.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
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

TEST(VelmoraE2eTest, TheStationStartsAndDescribesItself) {
    StationService service;
    ASSERT_TRUE(service.start());
    EXPECT_EQ((Lines{xmlMessage(9, "Velmora is ready. System-Id: 1, version: VELMORA-SIM 1.00")}),
              service.messages("0009"));
    Lines track = service.track();
    // At least two lines are required before the slice below, since taking begin() + 2 on a
    // shorter log would run past its end.
    ASSERT_LE(2u, track.size());
    EXPECT_EQ((Lines{"events on bytes 04 04 01 00", "power off bytes 04 02 00 00"}),
              Lines(track.begin(), track.begin() + 2));
    std::string system = service.console("<Query System=\"1\"><System/></Query>");
    for (const char* text :
         {"Type=\"1\" Name=\"Velmora\" Port=\"USB0\" Active=\"true\" SerialNumber=\"66051\"",
          "<Version Text=\"VELMORA-SIM 1.00\"/>", "<FunctionGroup Name=\"power\"/>",
          "<FunctionGroup Name=\"control\" DefaultProtocol=\"M2\">",
          "<FunctionGroup Name=\"switch\" DefaultProtocol=\"M\">", "<FunctionGroup Name=\"program\">"})
        EXPECT_NE(std::string::npos, system.find(text)) << text << " in " << system;
    // No feedback function group may be listed, in addition to the groups that must be present
    // above.
    EXPECT_EQ(std::string::npos, system.find("feedback")) << system;
}

// A start refused for emergency mode yields one 0043 message whose third argument is 2; stopping
// the service afterwards must write neither a 0010 nor a 0009 message.
TEST(VelmoraE2eTest, AStationInEmergencyModeIsReportedAndNeverStopped) {
    StationService service;
    ASSERT_TRUE(service.start({"emergency 1"}));
    EXPECT_EQ((Lines{xmlMessage(43, "Velmora starting failed: Emergencymode of firmware.", 2)}),
              service.messages("0043"));
    service.stopService();
    EXPECT_TRUE(service.messages("0010").empty());
    EXPECT_TRUE(service.messages("0009").empty());
}

// The simulator's fail line makes the first start report one 0043; the console Restart answers
// without errors, after which exactly one 0009 exists and the 0043 count stays at one, so the
// restart adds no second failure.
TEST(VelmoraE2eTest, ARestartAfterAFailedStartSucceeds) {
    StationService service;
    ASSERT_TRUE(service.start({"fail 0x222004 5"}));
    EXPECT_EQ(1u, service.messages("0043").size());
    EXPECT_EQ("<Response Errors=\"0\" System=\"1\"/>", service.console("<Restart System=\"1\"/>"));
    EXPECT_EQ(1u, service.messages("0009").size());
    EXPECT_EQ(1u, service.messages("0043").size());
}

TEST(VelmoraE2eTest, LocomotivesAndAccessoriesReachTheTrackForEveryClient) {
    StationService service;
    ASSERT_TRUE(service.start());
    LineClient a(service.port);
    LineClient b(service.port);
    // Both clients must be registered before the power is switched, otherwise b could miss the
    // broadcast Power event awaited below.
    ASSERT_TRUE(service.awaitClients(2));

    // Without power the state is kept, and nothing reaches the track.
    EXPECT_EQ(
        ok + "<Loco Address=\"3\" Protocol=\"M2\"><Speed Direction=\"forwards\" Base=\"14\">5</Speed></Loco>"
             "</Response>",
        request(a, "<Set><Loco Address=\"3\" Protocol=\"M2\"><Speed Direction=\"forwards\">5</Speed></Loco>"
                   "</Set>"));
    // While the power is off, an accessory Set is refused with 0029, whereas the locomotive Set
    // above is accepted and its state kept.
    EXPECT_EQ(
        "<Response Errors=\"1\" System=\"0\"><Message Id=\"0029\">Error: command not excuted, because the "
        "power is off.</Message></Response>",
        request(a, "<Set><Decoder Address=\"6\" Protocol=\"M\" Port=\"1\">1</Decoder></Set>"));
    EXPECT_TRUE(service.trackWith("stream").empty());

    EXPECT_EQ(ok + "<Power>1</Power></Response>", request(a, "<Set><Power>1</Power></Set>"));
    EXPECT_TRUE(b.awaitLine("<Event System=\"1\"><Power>1</Power></Event>"));
    // Three matching packets show that the refresh of locomotive 3, stored while the power was
    // off, runs once the power is on.
    ASSERT_TRUE(service.awaitTrack("packet MM loco a=3 ", 3));
    Lines lines = service.track();
    // Indexes 2 and 3 are read below, so at least four track lines are needed.
    ASSERT_LE(4u, lines.size());
    // A find result of 0 means the line begins with this prefix; the packet's trailing fields are
    // not compared.
    EXPECT_EQ(0u, lines[2].find("stream flags 02 bits 18 bytes 12 03 02 12 30 0E 40 ")) << lines[2];
    EXPECT_EQ("power on bytes 04 02 01 00", lines[3]);

    // Addresses 0 and 81 are both refused with 0025, while 3 and 4 are accepted elsewhere in this
    // test.
    for (const char* address : {"0", "81"})
        EXPECT_EQ(
            "<Response Errors=\"1\" System=\"0\"><Message Id=\"0025\">Error: address is invalid.</Message>"
            "</Response>",
            request(a, std::string("<Set><Loco Address=\"") + address +
                           "\" Protocol=\"M2\"><Speed>1</Speed></Loco></Set>"));

    // A changed locomotive: the others hear of it, the requester only gets its answer.
    const std::string loco4 =
        "<Loco Address=\"4\" Protocol=\"M2\"><Speed Direction=\"forwards\" Base=\"14\">7</Speed></Loco>";
    EXPECT_EQ(
        ok + loco4 + "</Response>",
        request(a, "<Set><Loco Address=\"4\" Protocol=\"M2\"><Speed Direction=\"forwards\">7</Speed></Loco>"
                   "</Set>"));
    EXPECT_TRUE(b.awaitLine("<Event System=\"1\">" + loco4 + "</Event>"));
    // The console output also carries the event; awaitLine returns an empty string when it times
    // out.
    EXPECT_FALSE(service.process->awaitLine("<Event System=\"1\">" + loco4 + "</Event>", patience).empty());
    EXPECT_TRUE(service.awaitTrack("bytes 12 03 02 12 F0 04 80 ", 2));

    // Accessories: each command twice on the track, with one packet between.
    EXPECT_EQ(ok + "<Decoder Address=\"6\" Protocol=\"M\" Port=\"1\">1</Decoder></Response>",
              request(a, "<Set><Decoder Address=\"6\" Protocol=\"M\" Port=\"1\">1</Decoder></Set>"));
    // Two copies of the accessory packet must appear before the spacing between them can be
    // measured.
    ASSERT_TRUE(service.awaitTrack("bytes 12 03 03 12 80 3C C0 ", 2));
    lines = service.trackWith("stream ");
    // Positions are counted among stream lines only, so a difference of 2 means exactly one other
    // stream went out between the two copies.
    std::vector<size_t> at;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find("bytes 12 03 03 12 80 3C C0 ") != std::string::npos) at.push_back(i);
    ASSERT_EQ(2u, at.size());
    EXPECT_EQ(2u, at[1] - at[0]);
    EXPECT_EQ(
        "<Response Errors=\"1\" System=\"0\"><Message Id=\"0030\">Error: port missing.</Message></Response>",
        request(a, "<Set><Decoder Address=\"6\" Protocol=\"M\">1</Decoder></Set>"));
    // An answer that begins with the ok prefix counts as accepted; DCC address 2040 passes, and
    // 2041 below is refused with 0025.
    EXPECT_EQ(
        0u,
        request(a, "<Set><Decoder Address=\"2040\" Protocol=\"D\" Port=\"1\">1</Decoder></Set>").find(ok));
    EXPECT_TRUE(service.awaitTrack("bytes 12 03 04 2B FF FD 7C 8F 18 C0 ", 2));
    EXPECT_EQ("<Response Errors=\"1\" System=\"0\"><Message Id=\"0025\">Error: address is invalid.</Message>"
              "</Response>",
              request(a, "<Set><Decoder Address=\"2041\" Protocol=\"D\" Port=\"1\">1</Decoder></Set>"));

    // DCC: the first packet of the new state.
    EXPECT_EQ(
        0u,
        request(a, "<Set><Loco Address=\"3\" Protocol=\"D1\"><Speed Direction=\"forwards\">10</Speed></Loco>"
                   "</Set>")
            .find(ok));
    ASSERT_TRUE(service.awaitTrack("loco a=3 forwards speed28=10 "));
    Lines dcc = service.trackWith("loco a=3 forwards speed28=10 ");
    // dcc[0] is the first packet carrying the new D1 state; its bytes are compared only as a
    // prefix.
    EXPECT_NE(std::string::npos, dcc[0].find("bytes 12 03 04 2B FF FC 06 76 3A C0 ")) << dcc[0];
    // Client a requested every change, so no line it received may begin with an Event tag: it gets
    // answers only.
    for (const std::string& line : a.getLines())
        EXPECT_NE(0u, line.find("<Event ")) << line;
}

// One client floods the station with switch-offs of DCC outputs that are off, faster than the rails carry
// them; those beyond the service's bound are refused. A locomotive's stop answered after the flood then
// waits only behind that bound (64 accessory commands, each sent twice), not behind the whole flood.
TEST(VelmoraE2eTest, ALocomotiveStopAfterAFloodOfSwitchOffsWaitsOnlyBehindTheBound) {
    StationService service;
    ASSERT_TRUE(service.start());
    LineClient client(service.port);
    ASSERT_TRUE(service.awaitClients(1));
    ASSERT_EQ(ok + "<Power>1</Power></Response>", request(client, "<Set><Power>1</Power></Set>"));
    // Sets locomotive 3 forwards at the given speed and returns the raw answer.
    const auto loco3 = [&client](unsigned int speed) {
        return request(client, "<Set><Loco Address=\"3\" Protocol=\"M2\"><Speed Direction=\"forwards\">" +
                                   std::to_string(speed) + "</Speed></Loco></Set>");
    };
    ASSERT_EQ(0u, loco3(10).find(ok));
    // The refresh must already be running before the flood, so that the later stop is a change to
    // a known locomotive.
    ASSERT_TRUE(service.awaitTrack("packet MM loco a=3 "));

    const std::string refusal =
        "<Response Errors=\"1\" System=\"0\"><Message Id=\"0022\">Error: command not "
        "successful: too many accessory commands wait for the track</Message></Response>";
    size_t refused = 0;
    // The loop sends 2000 requests covering addresses 1 to 1000 on port 0, then again on port 1;
    // for example, i = 1500 gives address 501 and port 1.
    for (unsigned int i = 0; i < 2000; ++i) {
        const std::string answer = request(client, "<Set><Decoder Address=\"" + std::to_string(i % 1000 + 1) +
                                                       "\" Protocol=\"D\" Port=\"" +
                                                       std::to_string(i / 1000) + "\">0</Decoder></Set>");
        // Any answer that is not an ok must be exactly the bound's refusal; i is logged to locate
        // the first different one.
        if (answer.find(ok) != 0) {
            ASSERT_EQ(refusal, answer) << i;
            ++refused;
        }
    }
    // At least one refusal proves that the bound was reached.
    EXPECT_GT(refused, 0u);

    // The stream count taken before the stop serves as the starting index for the scan over the
    // stream lines below.
    const uint64_t before = service.streams();
    ASSERT_EQ(0u, loco3(0).find(ok));
    const std::string stop = "packet MM loco a=3 f0=0 v=0 ";
    ASSERT_TRUE(service.awaitTrack(stop));
    const Lines streams = service.trackWith("stream ");
    size_t accessories = 0;
    size_t at = before;
    // DCC accessory packets are counted from that index up to the first stream that carries the
    // stop.
    for (; at < streams.size() && streams[at].find(stop) == std::string::npos; ++at) {
        const std::string& line = streams[at];
        if (line.find("packet DCC ") != std::string::npos && line.find(" acc module=") != std::string::npos)
            ++accessories;
    }
    // The scan must have stopped at the stop packet, not at the end of the log.
    ASSERT_LT(at, streams.size());
    // What waited when the stop was sent: at most 64 accessory commands, each sent twice, two repeat
    // copies due and one stream on its way to the station.
    EXPECT_LE(accessories, 2u * 64 + 3);
}

} // namespace
