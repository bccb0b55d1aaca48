// Events for locomotives, accessory decoders and feedback contacts as the system routes them: the
// faults that end their routing, and events that arrive while their object is being made.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorn/core/Pointer.h"
#include "zel_client/model/DigitalSystem.h"
#include "zel_client/model/Feedback.h"
#include "zel_client/model/FunctionGroupControl.h"
#include "zel_client/model/FunctionGroupFeedback.h"
#include "zel_client/model/FunctionGroupSwitch.h"
#include "zel_client/model/LocoDecoder.h"
#include "zel_client/model/SwitchDecoder.h"
#include "zel_client/tests/ClientRig.h"
#include "zel_client/tests/LayoutScript.h"
#include "zel_client/tests/doubles/FakeZelServer.h"
#include "zel_client/tests/doubles/XmlText.h"

namespace {

using rig::Lines;
using rig::outcome;
using Fake = FakeZelServer;
using vorn::Pointer;

// A bad event content throws out of the routing (the connector then ends the connection); the cached
// object does not change.
TEST(DecoderEventsTest, ABadEventFailsInItsGroupAndChangesNothing) {
    // Each event is paired with the start of its expected outcome; converter faults are matched by
    // prefix only. For Loco and Decoder, Protocol is checked before Address: Address="99" with
    // Protocol="X" still fails on the protocol. For Feedback, Bus is checked before Address, and
    // Address before the value.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<Loco Address=\"3\"/>", "xml: Xml-attribute 'Protocol' missing."},
        {"<Loco Protocol=\"M2\"/>", "xml: Xml-attribute 'Address' missing."},
        {"<Loco Address=\"3\" Protocol=\"Q9\"/>", "client: Protocol 'Q9' invalid."},
        {"<Loco Address=\"three\" Protocol=\"M2\"/>", "converter: "},
        {"<Decoder Address=\"6\">1</Decoder>", "xml: Xml-attribute 'Protocol' missing."},
        {"<Decoder Protocol=\"X\">1</Decoder>", "client: Protocol 'X' invalid."},
        {"<Decoder Address=\"99\" Protocol=\"X\">1</Decoder>", "client: Protocol 'X' invalid."},
        {"<Decoder Protocol=\"M\">1</Decoder>", "xml: Xml-attribute 'Address' missing."},
        {"<Decoder Address=\"6\" Protocol=\"M\" Port=\"one\">1</Decoder>", "converter: "},
        {"<Decoder Address=\"6\" Protocol=\"M\">on</Decoder>", "converter: "},
        {"<Feedback Address=\"5\">1</Feedback>", "xml: Xml-attribute 'Bus' missing."},
        {"<Feedback Bus=\"x\" Address=\"5\">1</Feedback>", "client: Feedbackbus 'x' invalid."},
        {"<Feedback Bus=\"right\">1</Feedback>", "xml: Xml-attribute 'Address' missing."},
        {"<Feedback Bus=\"right\" Address=\"five\">1</Feedback>", "converter: "},
        {"<Feedback Bus=\"right\" Address=\"5\">high</Feedback>", "converter: "},
    };
    // The locomotive, accessory decoder and contact are made before the events, so each event
    // finds a cached object it could wrongly change.
    rig::LayoutClient layout;
    Pointer<zel_client::FunctionGroupControl> control = layout.system->getFunctionGroupControl();
    Pointer<zel_client::FunctionGroupSwitch> accessories = layout.system->getFunctionGroupSwitch();
    Pointer<zel_client::FunctionGroupFeedback> feedback = layout.system->getFunctionGroupFeedback();
    Pointer<zel_client::LocoDecoder> loco = control->getLocoDecoder(control->getLocoProtocol("M2"), 3, false);
    Pointer<zel_client::SwitchDecoder> decoder =
        accessories->getSwitchDecoder(accessories->getDecoderProtocol("M"), 6);
    Pointer<zel_client::Feedback> contact = feedback->getFeedback(feedback->getFeedbackBus("right"), 5);
    // outcome runs the routing and returns the caught fault as a category and text, which is
    // matched against the expected prefix.
    for (const auto& c : cases) {
        EXPECT_THAT(outcome([&] { layout.system->notifyEvent(xmltext::parse(c.first)); }),
                    ::testing::StartsWith(c.second))
            << c.first;
    }
    // After all fifteen failures, the objects still hold their initial state: speed step 0, no
    // last port and a maximum value of 0.
    EXPECT_EQ(0u, loco->getSpeedStep());
    EXPECT_TRUE(decoder->getLastPort().isNull());
    EXPECT_EQ(0u, contact->getMaxValue());
}

} // namespace
