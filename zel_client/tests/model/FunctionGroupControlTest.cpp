// The locomotives of a system as the client sees them, against the scripted fake service: the
// protocols, the decoder cache, the commands for all locomotives, events and restarts.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorn/core/Pointer.h"
#include "zel_client/model/DigitalSystem.h"
#include "zel_client/model/FunctionGroupControl.h"
#include "zel_client/model/LocoDecoder.h"
#include "zel_client/model/LocoProtocol.h"
#include "zel_client/tests/ClientRig.h"
#include "zel_client/tests/LayoutScript.h"
#include "zel_client/tests/doubles/FakeZelServer.h"
#include "zel_client/tests/doubles/XmlText.h"

namespace {

using rig::ClientRig;
using rig::Lines;
using rig::outcome;
using Fake = FakeZelServer;
using vorn::Pointer;
using zel_client::FunctionGroupControl;
using zel_client::LocoDecoder;
using zel_client::LocoProtocol;

// Builds the request the client sends to read one locomotive, which is the fake's loco element
// wrapped in Query. The tests script answers for it and compare sent lines against it, as with
// query(3, "M1").
std::string query(uint32_t address, const std::string& protocol) {
    return "<Query>" + Fake::locoElement(address, protocol) + "</Query>";
}

// Builds by hand the Set that a speed change produces, so a test can script an answer for it or
// compare it with what was sent. For example, setSpeed(10, "D2", 7) gives Address="10"
// Protocol="D2" and Speed 7, with no Direction attribute.
std::string setSpeed(uint32_t address, const std::string& protocol, uint32_t step) {
    return "<Set><Loco Address=\"" + std::to_string(address) + "\" Protocol=\"" + protocol + "\"><Speed>" +
           std::to_string(step) + "</Speed></Loco></Set>";
}

// The control group of the layout.
struct Layout : rig::LayoutClient {
    // The group is taken from the rig's system, so every decoder it hands out talks to the
    // scripted fake.
    Layout() : control(system->getFunctionGroupControl()) {}

    // The decoder, the log listening to it.
    Pointer<LocoDecoder> loco(const std::string& protocol, uint32_t address) {
        // The first request for an address and family sends the query seen later in sent(). The
        // listener is added only after the decoder is returned, so the log hears nothing of that
        // first read.
        Pointer<LocoDecoder> decoder =
            control->getLocoDecoder(control->getLocoProtocol(protocol), address, false);
        decoder->addListener(vorn::StaticPointer<zel_client::LocoDecoderListener>(&client.log));
        return decoder;
    }

    // Set in the initializer list from the system the base provides, so it is ready once
    // construction ends.
    Pointer<FunctionGroupControl> control;
};

// The ids come sorted as text, so the D family precedes M, and the star marks the one default, M2.
// Lookups match the id exactly, so "m2" is refused like the unknown "X0".
TEST(FunctionGroupControlTest, ProtocolsInIdOrderWithTheServicesDefault) {
    Layout layout;
    Pointer<Pointer<LocoProtocol>> all = layout.control->getLocoProtocols();
    std::string ids;
    for (int32_t i = 0; i < all.size(); ++i)
        ids += (*all[i])->getId() + ((*all[i])->isDefault() ? "* " : " ");
    // Each id is followed by a space, including the last one, so the expected text ends in a
    // space.
    EXPECT_EQ("D0 D1 D2 D3 D4 M1 M2* M3 M4 M5 ", ids);
    ASSERT_FALSE(layout.control->getDefaultLocoProtocolId().isNull());
    EXPECT_EQ("M2", *layout.control->getDefaultLocoProtocolId());
    EXPECT_EQ("client: Protocol 'X0' invalid.", outcome([&] { layout.control->getLocoProtocol("X0"); }));
    EXPECT_EQ("client: Protocol 'm2' invalid.", outcome([&] { layout.control->getLocoProtocol("m2"); }));
}

// Each group is built straight from XML with a null system, so only the reading of the element is
// exercised and no request is sent.
TEST(FunctionGroupControlTest, ReadingTheGroupElement) {
    const std::string m1 = "<LocoProtocol MaxAddress=\"80\" MaxSpeedStep=\"14\" Functions=\"1\" "
                           "AbsoluteDirection=\"0\">M1</LocoProtocol>";
    const std::string m1again = "<LocoProtocol MaxAddress=\"60\" MaxSpeedStep=\"14\" Functions=\"1\" "
                                "AbsoluteDirection=\"0\">M1</LocoProtocol>";
    auto group = [](const std::string& text) {
        return vorn::DynamicPointer<FunctionGroupControl>(
            new FunctionGroupControl(Pointer<zel_client::DigitalSystem>(), xmltext::parse(text)));
    };
    // M1 appears twice. The second element, with MaxAddress 60, replaces the first, as the check
    // two lines below shows.
    Pointer<FunctionGroupControl> control =
        group("<FunctionGroup Name=\"control\">" + m1 + m1again + "</FunctionGroup>");
    // Without a DefaultProtocol attribute the default id stays null, and no protocol reports
    // itself as default.
    EXPECT_TRUE(control->getDefaultLocoProtocolId().isNull());
    EXPECT_EQ(60u, control->getLocoProtocol("M1")->getMaxAddress());
    EXPECT_FALSE(control->isHaltModus());

    // A default is kept by a later reading that names none; the protocols are those of the new reading.
    control->parse(
        xmltext::parse("<FunctionGroup Name=\"control\" DefaultProtocol=\"M1\">" + m1 + "</FunctionGroup>"));
    EXPECT_TRUE(control->getLocoProtocol("M1")->isDefault());
    // An empty group element keeps the default id M1 from the previous reading, but it leaves no
    // protocols at all.
    control->parse(xmltext::parse("<FunctionGroup Name=\"control\"/>"));
    EXPECT_EQ("M1", *control->getDefaultLocoProtocolId());
    EXPECT_EQ(0, control->getLocoProtocols().size());

    // A DefaultProtocol that names an id absent from the same reading fails construction with the
    // same message as a lookup of an unknown id.
    EXPECT_EQ("client: Protocol 'M2' invalid.", outcome([&] {
                  group("<FunctionGroup Name=\"control\" DefaultProtocol=\"M2\">" + m1 + "</FunctionGroup>");
              }));
    // The missing Functions attribute is reported by the XML layer while the protocol element is
    // read.
    EXPECT_EQ("xml: Xml-attribute 'Functions' missing.", outcome([&] {
                  group("<FunctionGroup Name=\"control\"><LocoProtocol MaxAddress=\"1\" MaxSpeedStep=\"1\"/>"
                        "</FunctionGroup>");
              }));
}

// Decoders are cached under the address followed by the family letter. "3M" serves every M
// protocol at address 3, and "3D" the D protocols.
TEST(FunctionGroupControlTest, OneDecoderPerAddressAndProtocolFamily) {
    Layout layout;
    Pointer<LocoDecoder> m1 = layout.loco("M1", 3);
    // findLocoDecoder only looks in the cache. It sends nothing, and it gives null for a key never
    // requested.
    EXPECT_TRUE(layout.control->findLocoDecoder("3M") == m1);
    EXPECT_TRUE(layout.control->findLocoDecoder("3D").isNull());
    EXPECT_EQ((Lines{query(3, "M1")}), layout.sent());
    // Scripting a moving state and restarting the decoder gives it speed 5. The reset to 0 after
    // the switch to M2 is then visible.
    layout.script.answer(query(3, "M1"), Fake::loco(3, "M1", Fake::speed("M1", 5, "forwards")));
    m1->notifyRestart();
    // sent() drains the requests so far, so the next check sees only new ones.
    layout.sent();

    // The same family in another version: the same decoder, switched and reset, nothing sent.
    Pointer<LocoDecoder> m2 = layout.loco("M2", 3);
    EXPECT_TRUE(m2 == m1);
    EXPECT_EQ("M2", m1->getProtocol()->getId());
    EXPECT_EQ(0u, m1->getSpeedStep());
    // After the switch, asking again with M2 hits the cache too, and no query goes out.
    EXPECT_TRUE(layout.loco("M2", 3) == m1);
    EXPECT_EQ(Lines{}, layout.sent());

    Pointer<LocoDecoder> d2 = layout.loco("D2", 3);
    EXPECT_TRUE(d2 != m1);
    EXPECT_TRUE(layout.control->findLocoDecoder("3D") == d2);
    EXPECT_EQ((Lines{query(3, "D2")}), layout.sent());
    // The speed line comes from the restart's answer, with forwards heard as 1. The protocol line
    // comes from the switch to M2. Both are told on the calling thread.
    EXPECT_EQ((Lines{"speed 3 M1 5 1 @caller", "protocol 3 M2 @caller"}), layout.heard());
}

// For M2, address 80 is accepted while 0 and 81 are refused, and D4 still takes 16127. The check
// runs before any query, since only the two valid addresses appear in sent().
TEST(FunctionGroupControlTest, AddressesRunFromOneToTheProtocolsHighest) {
    Layout layout;
    for (uint32_t address : {0u, 81u}) {
        EXPECT_EQ("client: Invalid address: " + std::to_string(address) + ".",
                  outcome([&] { layout.loco("M2", address); }));
    }
    EXPECT_EQ("ok", outcome([&] { layout.loco("M2", 80); }));
    EXPECT_EQ("ok", outcome([&] { layout.loco("D4", 16127); }));
    EXPECT_EQ((Lines{query(80, "M2"), query(16127, "D4")}), layout.sent());
}

// The first query is answered with an error and the second with a locomotive. The failure leaves
// the cache empty, so the retry sends the query again and succeeds.
TEST(FunctionGroupControlTest, AFailedFirstQueryCachesNothing) {
    Layout layout;
    layout.script.answer(
        query(7, "M2"),
        std::vector<std::string>{Fake::error(1, 25, "Error: address is invalid."), Fake::loco(7, "M2")});
    EXPECT_EQ("service: Zel-service reports: Error: address is invalid.",
              outcome([&] { layout.loco("M2", 7); }));
    EXPECT_TRUE(layout.control->findLocoDecoder("7M").isNull());
    EXPECT_EQ("ok", outcome([&] { layout.loco("M2", 7); }));
    EXPECT_EQ((Lines{query(7, "M2"), query(7, "M2")}), layout.sent());
}

// Entering halt mode sends a speed-0 Set, with the decoder's direction kept, only to the decoder
// that was moving. The one standing at 0 gets nothing.
TEST(FunctionGroupControlTest, HaltModeStopsTheMovingOnesThenRefusesSpeeds) {
    Layout layout;
    layout.script.answer(query(5, "M2"), Fake::loco(5, "M2", Fake::speed("M2", 5, "forwards")));
    Pointer<LocoDecoder> moving = layout.loco("M2", 5);
    Pointer<LocoDecoder> standing = layout.loco("D2", 10);
    layout.sent();

    layout.control->setHaltModus(true);
    EXPECT_TRUE(layout.control->isHaltModus());
    EXPECT_EQ(
        (Lines{
            "<Set><Loco Address=\"5\" Protocol=\"M2\"><Speed Direction=\"forwards\">0</Speed></Loco></Set>"}),
        layout.sent());
    // While halted, these speed requests, stopAllLoco and a repeated setHaltModus(true) send
    // nothing at all.
    moving->setSpeedStep(7);
    standing->setSpeedStep(7);
    layout.control->stopAllLoco();
    layout.control->setHaltModus(true);
    EXPECT_EQ(Lines{}, layout.sent());

    // Leaving halt mode sends nothing by itself. A later speed goes out as the plain Set again.
    layout.control->setHaltModus(false);
    EXPECT_EQ(Lines{}, layout.sent());
    standing->setSpeedStep(7);
    EXPECT_EQ((Lines{setSpeed(10, "D2", 7)}), layout.sent());
}

// Commands for all decoders walk the cache keys as text: "10M" < "20M" < "5M". That is why the
// Sets go to 10, 20 and 5 in that order.
TEST(FunctionGroupControlTest, CommandsForAllWalkTheKeysAsTextAndStopAtTheFirstFailure) {
    Layout layout;
    for (uint32_t address : {5u, 10u, 20u})
        layout.script.answer(query(address, "M2"), Fake::loco(address, "M2", Fake::speed("M2", 3)));
    for (uint32_t address : {5u, 10u, 20u})
        layout.loco("M2", address);
    layout.sent();

    layout.control->setEmergencyStop(true);
    const std::string stop = "><EmergencyStop>1</EmergencyStop></Loco></Set>";
    EXPECT_EQ((Lines{"<Set><Loco Address=\"10\" Protocol=\"M2\"" + stop,
                     "<Set><Loco Address=\"20\" Protocol=\"M2\"" + stop,
                     "<Set><Loco Address=\"5\" Protocol=\"M2\"" + stop}),
              layout.sent());

    // The second stop fails: the third locomotive keeps its speed, halt mode stays off.
    layout.script.answer(setSpeed(20, "M2", 0), Fake::error(1, 44, "Error: power off."));
    EXPECT_EQ("service: Zel-service reports: Error: power off.",
              outcome([&] { layout.control->setHaltModus(true); }));
    EXPECT_FALSE(layout.control->isHaltModus());
    EXPECT_EQ((Lines{setSpeed(10, "M2", 0), setSpeed(20, "M2", 0)}), layout.sent());
    // Address 5 keeps the step 3 it read at creation, because no stop reached it.
    EXPECT_EQ(3u, layout.control->findLocoDecoder("5M")->getSpeedStep());
}

// Events for keys not in the cache, here 4M and 3D, are dropped. An event for 3 with M2 switches
// the cached 3M decoder to M2 before its speed is told, and the mark is heard last.
TEST(FunctionGroupControlTest, EventsReachOnlyCachedDecodersAndSwitchTheirProtocol) {
    Layout layout;
    Pointer<LocoDecoder> decoder = layout.loco("M1", 3);
    layout.sent();
    layout.events({Fake::locoElement(4, "M2", Fake::speed("M2", 5)),
                   Fake::locoElement(3, "D2", Fake::speed("D2", 5)),
                   Fake::locoElement(3, "M2", Fake::speed("M2", 6, "rearwards")),
                   Fake::locoElement(3, "M2", "<Function Id=\"4\">1</Function>")});
    // Rearwards is heard as 2, and the function event is heard as its id 4 and value 1.
    EXPECT_EQ((Lines{"protocol 3 M2 @dispatcher", "speed 3 M2 6 2 @dispatcher",
                     "function 3 M2 4 1 @dispatcher", "error mark 0 @dispatcher"}),
              layout.heard());
    EXPECT_EQ("M2", decoder->getProtocol()->getId());
    EXPECT_TRUE(layout.control->findLocoDecoder("4M").isNull());
    EXPECT_TRUE(layout.control->findLocoDecoder("3D").isNull());
    EXPECT_EQ(Lines{}, layout.sent());
}

// The Restart request is followed by the system and power queries and then one query per cached
// decoder in key order, "10M" < "5M" < "7D". All of them are sent before the restart listener is
// called.
TEST(FunctionGroupControlTest, ARestartQueriesTheDecodersInKeyOrderBeforeTheListenersHear) {
    Layout layout;
    layout.loco("M2", 5);
    layout.loco("M2", 10);
    layout.loco("D2", 7);
    layout.sent();
    // Fake::answer(1, "") is scripted as the answer to the Restart request.
    layout.script.answer("<Restart System=\"1\"/>", Fake::answer(1, ""));
    Lines seenAtRestart;
    // This snapshots the requests at the moment the log hears restart. Comparing it with the full
    // list shows that nothing is sent after the call.
    layout.client.log.onCall("restart", [&] { seenAtRestart = layout.client.requestsFrom(layout.before); });
    layout.system->restart();
    const Lines expected = {"<Restart System=\"1\"/>", rig::systemQuery, rig::powerQuery,
                            query(10, "M2"),           query(5, "M2"),   query(7, "D2")};
    EXPECT_EQ(expected, seenAtRestart);
    EXPECT_EQ(expected, layout.sent());
}

} // namespace
