// The accessory decoders of a system as the client sees them, against the scripted fake service.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorn/core/Pointer.h"
#include "zel_client/model/DecoderProtocol.h"
#include "zel_client/model/DigitalSystem.h"
#include "zel_client/model/FunctionGroupSwitch.h"
#include "zel_client/model/SwitchDecoder.h"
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
using zel_client::DecoderProtocol;
using zel_client::FunctionGroupSwitch;
using zel_client::SwitchDecoder;

std::string query(uint32_t address, const std::string& protocol) {
    return "<Query>" + Fake::decoderElement(address, protocol, -1, "") + "</Query>";
}

// The state as "state port", the port "-" while none is known.
std::string stateOf(Pointer<SwitchDecoder> decoder) {
    // The returned pointer is null until some answer or report has named a port.
    Pointer<unsigned int> port = decoder->getLastPort();
    return std::to_string(decoder->getPortState()) + " " + (port.isNull() ? "-" : std::to_string(*port));
}

// The switch group of the layout.
struct Layout : rig::LayoutClient {
    // Every test layout works on the switch group of the rig's system, so decoders and protocols
    // come from the scripted fake service.
    Layout() : accessories(system->getFunctionGroupSwitch()) {}

    // The decoder, the log listening to it.
    Pointer<SwitchDecoder> decoder(const std::string& protocol, uint32_t address) {
        // Asking again for the same protocol and address returns the decoder that already exists.
        // Registering the client log as listener is what lets heard() report the port events
        // below.
        Pointer<SwitchDecoder> made =
            accessories->getSwitchDecoder(accessories->getDecoderProtocol(protocol), address);
        made->addListener(vorn::StaticPointer<zel_client::SwitchDecoderListener>(&client.log));
        return made;
    }

    Pointer<FunctionGroupSwitch> accessories;
};

// The fake service offers D and M. The list comes back sorted by id, and only M carries the
// default flag. An unknown id throws rather than returning null.
TEST(FunctionGroupSwitchTest, ProtocolsInIdOrderWithTheServicesDefault) {
    Layout layout;
    Pointer<Pointer<DecoderProtocol>> all = layout.accessories->getDecoderProtocols();
    ASSERT_EQ(2, all.size());
    EXPECT_EQ("D", (*all[0])->getId());
    EXPECT_FALSE((*all[0])->isDefault());
    EXPECT_EQ("M", (*all[1])->getId());
    EXPECT_TRUE((*all[1])->isDefault());
    EXPECT_EQ(320u, (*all[1])->getMaxAddress());
    EXPECT_EQ("M", *layout.accessories->getDefaultDecoderProtocolId());
    EXPECT_EQ("client: Protocol 'X' invalid.", outcome([&] { layout.accessories->getDecoderProtocol("X"); }));
}

// A group built without a system reads its protocols straight from the element. A second element
// for M replaces the first, so the later MaxAddress of 320 wins and only one protocol is listed.
// Without a DefaultProtocol attribute the default id stays null.
TEST(FunctionGroupSwitchTest, ReadingTheGroupElement) {
    auto group = [](const std::string& text) {
        return vorn::DynamicPointer<FunctionGroupSwitch>(
            new FunctionGroupSwitch(Pointer<zel_client::DigitalSystem>(), xmltext::parse(text)));
    };
    Pointer<FunctionGroupSwitch> accessories =
        group("<FunctionGroup Name=\"switch\"><DecoderProtocol MaxAddress=\"100\">M</DecoderProtocol>"
              "<DecoderProtocol MaxAddress=\"320\">M</DecoderProtocol></FunctionGroup>");
    EXPECT_TRUE(accessories->getDefaultDecoderProtocolId().isNull());
    EXPECT_EQ(1, accessories->getDecoderProtocols().size());
    EXPECT_EQ(320u, accessories->getDecoderProtocol("M")->getMaxAddress());

    accessories->parse(
        xmltext::parse("<FunctionGroup Name=\"switch\" DefaultProtocol=\"D\">"
                       "<DecoderProtocol MaxAddress=\"2048\">D</DecoderProtocol></FunctionGroup>"));
    // A later parse replaces the protocol list with the element's children, here none. The default
    // id from the earlier parse survives, because this element has no DefaultProtocol attribute.
    accessories->parse(xmltext::parse("<FunctionGroup Name=\"switch\"/>"));
    EXPECT_EQ("D", *accessories->getDefaultDecoderProtocolId());
    EXPECT_EQ(0, accessories->getDecoderProtocols().size());

    // A DefaultProtocol that names none of the listed protocols makes construction throw.
    EXPECT_EQ("client: Protocol 'D' invalid.", outcome([&] {
                  group("<FunctionGroup Name=\"switch\" DefaultProtocol=\"D\">"
                        "<DecoderProtocol MaxAddress=\"320\">M</DecoderProtocol></FunctionGroup>");
              }));
}

// Valid addresses run from 1 to the protocol's MaxAddress, here 1 to 320. Out-of-range addresses
// throw before anything is sent, so only two queries go out.
TEST(FunctionGroupSwitchTest, OneDecoderPerAddressAndProtocolWithinTheProtocolsRange) {
    Layout layout;
    EXPECT_EQ("client: Invalid address: 0.", outcome([&] { layout.decoder("M", 0); }));
    EXPECT_EQ("client: Invalid address: 321.", outcome([&] { layout.decoder("M", 321); }));
    Pointer<SwitchDecoder> highest = layout.decoder("M", 320);
    // The second request for 320 M reuses the decoder and sends no query. D 320 has its own key
    // and gets its own decoder.
    EXPECT_TRUE(layout.decoder("M", 320) == highest);
    EXPECT_TRUE(layout.decoder("D", 320) != highest);
    // findSwitchDecoder looks up by a key made of the address followed by the protocol id. It
    // returns null for a decoder never created.
    EXPECT_TRUE(layout.accessories->findSwitchDecoder("320M") == highest);
    EXPECT_TRUE(layout.accessories->findSwitchDecoder("5M").isNull());
    EXPECT_EQ((Lines{query(320, "M"), query(320, "D")}), layout.sent());
    // The service's answer for a decoder it has not switched carries neither port nor state.
    EXPECT_EQ("0 -", stateOf(highest));
    EXPECT_EQ(Lines{}, layout.heard());
}

// setPort takes port, state and timeout. A timeout of 0 leaves the Timeout attribute out of the
// message.
TEST(FunctionGroupSwitchTest, SetPortSendsTheTimeoutOnlyWhenThereIsOne) {
    Layout layout;
    Pointer<SwitchDecoder> decoder = layout.decoder("M", 6);
    layout.sent();
    decoder->setPort(1, 1, 0);
    decoder->setPort(0, 1, 250);
    // The repeated call is still sent, but listeners hear only the two calls that changed port or
    // state.
    decoder->setPort(0, 1, 250);
    EXPECT_EQ(
        (Lines{"<Set><Decoder Address=\"6\" Protocol=\"M\" Port=\"1\">1</Decoder></Set>",
               "<Set><Decoder Address=\"6\" Protocol=\"M\" Port=\"0\" Timeout=\"250\">1</Decoder></Set>",
               "<Set><Decoder Address=\"6\" Protocol=\"M\" Port=\"0\" Timeout=\"250\">1</Decoder></Set>"}),
        layout.sent());
    EXPECT_EQ((Lines{"port 6 M 1 1 @caller", "port 6 M 0 1 @caller"}), layout.heard());
    EXPECT_EQ("1 0", stateOf(decoder));

    layout.script.answer("<Set><Decoder Address=\"6\" Protocol=\"M\" Port=\"1\">0</Decoder></Set>",
                         Fake::answer(1, ""));
    // An answer to Set without a Decoder element throws, and state and port keep their last
    // values.
    EXPECT_EQ("xml: Xml-element 'Decoder' missing.", outcome([&] { decoder->setPort(1, 0, 0); }));
    EXPECT_EQ("1 0", stateOf(decoder));
}

// Listeners hear a report for their decoder only when it changes the state or the port. A state
// change while no port is known updates the state silently. A report without a port keeps the last
// port, and an empty text reads as state 0.
TEST(FunctionGroupSwitchTest, WhatAReportTellsTheListeners) {
    struct Case {
        std::string name;
        // The state and port (-1: none) the first query reports.
        std::string state;
        int port;
        std::string event;
        std::string after;
        Lines heard;
    };
    const std::vector<Case> cases = {
        {"the same state on the same port", "1", 1, Fake::decoderElement(6, "M", 1, "1"), "1 1", {}},
        {"the same state on another port",
         "1",
         1,
         Fake::decoderElement(6, "M", 0, "1"),
         "1 0",
         {"port 6 M 0 1 @dispatcher"}},
        {"another state without port",
         "1",
         1,
         Fake::decoderElement(6, "M", -1, "0"),
         "0 1",
         {"port 6 M 1 0 @dispatcher"}},
        {"a first port, the state unchanged",
         "0",
         -1,
         Fake::decoderElement(6, "M", 1, "0"),
         "0 1",
         {"port 6 M 1 0 @dispatcher"}},
        {"a state while no port is known", "0", -1, Fake::decoderElement(6, "M", -1, "1"), "1 -", {}},
        {"no text reads as state 0",
         "1",
         0,
         Fake::decoderElement(6, "M", 0, ""),
         "0 0",
         {"port 6 M 0 0 @dispatcher"}},
        {"for another decoder", "1", 1, Fake::decoderElement(7, "M", 0, "0"), "1 1", {}},
        {"in another protocol", "1", 1, Fake::decoderElement(6, "D", 0, "0"), "1 1", {}},
    };
    for (const Case& c : cases) {
        // A fresh layout for each case keeps the decoders, logs and scripts from carrying over
        // between cases.
        Layout layout;
        layout.script.answer(query(6, "M"), Fake::decoder(6, "M", c.port, c.state));
        Pointer<SwitchDecoder> decoder = layout.decoder("M", 6);
        layout.events({c.event});
        EXPECT_EQ(c.after, stateOf(decoder)) << c.name;
        Lines expected = c.heard;
        // Besides any port line, the log records "error mark 0" from the dispatcher once the
        // case's event has been handled.
        expected.push_back("error mark 0 @dispatcher");
        EXPECT_EQ(expected, layout.heard()) << c.name;
        // Reports never trigger further queries; only the query made when the decoder was created
        // is sent.
        EXPECT_EQ((Lines{query(6, "M")}), layout.sent()) << c.name;
    }
}

TEST(FunctionGroupSwitchTest, ARestartQueriesInKeyOrderAndForgetsWhatTheServiceRefuses) {
    Layout layout;
    layout.script.answer(query(5, "M"), Fake::decoder(5, "M", 1, "1"));
    layout.script.answer(query(10, "M"), Fake::decoder(10, "M", 0, "1"));
    Pointer<SwitchDecoder> five = layout.decoder("M", 5);
    Pointer<SwitchDecoder> ten = layout.decoder("M", 10);
    layout.sent();

    // After the restart the service refuses 10 M with an error, while 5 M keeps its earlier
    // scripted answer.
    layout.script.answer(query(10, "M"), Fake::error(1, 25, "Error: address is invalid."));
    layout.script.answer("<Restart System=\"1\"/>", Fake::answer(1, ""));
    layout.system->restart();
    // After the Restart request and the system and power queries, the decoders are queried by key
    // as text. "10M" sorts before "5M", so 10 M is queried first.
    EXPECT_EQ(
        (Lines{"<Restart System=\"1\"/>", rig::systemQuery, rig::powerQuery, query(10, "M"), query(5, "M")}),
        layout.sent());
    // The refused decoder loses its port and state and returns to "0 -". The restart itself raises
    // no port events, only the restart line.
    EXPECT_EQ("0 -", stateOf(ten));
    EXPECT_EQ("1 1", stateOf(five));
    EXPECT_EQ((Lines{"restart @caller"}), layout.heard());

    // A restart query without answer fails, and the decoder keeps state and port.
    layout.client.fake.setScript([](const std::string&) { return std::vector<Fake::Reply>{}; });
    EXPECT_THAT(outcome([&] { five->notifyRestart(); }), ::testing::StartsWith("communication: "));
    EXPECT_EQ("1 1", stateOf(five));
}

TEST(FunctionGroupSwitchTest, AQueryAnswerWithoutDecoderChangesNothing) {
    Layout layout;
    // The two replies answer the two queries for 5 M in turn. The query at creation gets the
    // decoder, and the explicit query gets a bare answer.
    layout.script.answer(query(5, "M"),
                         std::vector<std::string>{Fake::decoder(5, "M", 1, "1"), Fake::answer(1, "")});
    Pointer<SwitchDecoder> decoder = layout.decoder("M", 5);
    // A successful answer that names no decoder neither throws nor resets the state.
    EXPECT_EQ("ok", outcome([&] { decoder->queryDecoderData(); }));
    EXPECT_EQ("1 1", stateOf(decoder));
}

} // namespace
