// A locomotive as the client sees it, against the scripted fake service: its setters, the replies and
// events it takes, its restart.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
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

// The query a decoder for locomotive 3 sends when it is made and again on a restart. The scripted
// service matches this exact text, so Loco3 and the restart cases answer it by this string.
const std::string query3 = "<Query><Loco Address=\"3\" Protocol=\"M2\"/></Query>";
// Set requests are built as set3, then only the children that change, then end3. Each expected
// sent line therefore names exactly the values the decoder chose to send.
const std::string set3 = "<Set><Loco Address=\"3\" Protocol=\"M2\">";
const std::string end3 = "</Loco></Set>";
// The whole state of locomotive 3 at rest, all functions off, as the decoder sends it.
const std::string atRest3 = set3 +
                            "<Speed>0</Speed><EmergencyStop>0</EmergencyStop><ToggleImpulse>0</ToggleImpulse>"
                            "<Function Id=\"0\">0</Function><Function Id=\"1\">0</Function>"
                            "<Function Id=\"2\">0</Function><Function Id=\"3\">0</Function>"
                            "<Function Id=\"4\">0</Function>" +
                            end3;

// The state as "step direction emergency-stop toggle-impulse f0 f1 f2 f3 f4".
std::string stateOf(Pointer<LocoDecoder> decoder) {
    // Direction prints as a number: 0 while unknown, 1 for forwards and 2 for rearwards, as the
    // heard lines show. A decoder at step 5, forwards, with function 1 on reads "5 1 0 0 0 1 0 0
    // 0".
    std::string text = std::to_string(decoder->getSpeedStep()) + " " +
                       std::to_string(decoder->getDirection()) + (decoder->isEmergencyStop() ? " 1" : " 0") +
                       (decoder->isToggleImpulse() ? " 1" : " 0");
    // The function list follows the protocol's count, so the string's length changes with it. M2
    // gives five function values; M1 gives one, as in "0 0 0 0 0" after setProtocol.
    for (uint32_t id = 0; id < decoder->getProtocol()->getMaxFunctions(); ++id)
        text += " " + std::to_string(decoder->getFunction(id));
    return text;
}

// Locomotive 3 in "M2" (14 steps, five functions) on the layout, its state first read from the
// children given, the log listening to it and to the system.
struct Loco3 : rig::LayoutClient {
    // The answer is scripted before getLocoDecoder because making the decoder queries the service
    // at once. sent() then drains that query, so a test sees only what its own call sends.
    explicit Loco3(const std::string& children, bool multiProtocol = false)
        : control(system->getFunctionGroupControl()) {
        // The children become the Loco element the service returns, and that element is the
        // decoder's starting state.
        script.answer(query3, Fake::loco(3, "M2", children));
        decoder = control->getLocoDecoder(control->getLocoProtocol("M2"), 3, multiProtocol);
        // The log records each listener call with the thread it came on, so "@caller" and
        // "@dispatcher" in heard lines tell direct calls from dispatched events.
        decoder->addListener(vorn::StaticPointer<zel_client::LocoDecoderListener>(&client.log));
        sent();
    }

    // The control is kept for halt mode, protocol lookups and making decoders in the tests.
    Pointer<FunctionGroupControl> control;
    Pointer<LocoDecoder> decoder;
};

// One case per setter path: a value equal to the held one sends nothing, and an out-of-range value
// fails before sending. In halt mode a speed is neither sent nor range-checked, yet a direction is
// sent with speed 0.
TEST(LocoDecoderTest, SettersSendOnlyWhatDiffersAndTakeTheStateFromTheReply) {
    struct Case {
        std::string name;
        // When true, halt mode is switched on and its request drained before the call. Only the
        // decoder's own sending is then compared.
        bool halt;
        // The state the service reports when the decoder is made.
        std::string state;
        // The setter under test, run on the freshly made decoder.
        std::function<void(LocoDecoder&)> call;
        // Sent after the decoder was made (and halt mode set); empty when nothing.
        std::string sent;
        // "ok", or the start of the failure text that outcome reports.
        std::string outcome;
        // The listener lines the call causes; each is marked "@caller", since the reply is taken
        // on the calling thread.
        Lines heard;
    };
    // Replies at step 5 with no direction, forwards and rearwards, used as the starting state of
    // the cases that need one.
    const std::string at5 = Fake::speed("M2", 5);
    const std::string at5forwards = Fake::speed("M2", 5, "forwards");
    const std::string at5rearwards = Fake::speed("M2", 5, "rearwards");
    // In "speed keeps the direction" the held rearwards direction is sent along with step 14. In
    // "the function count as id" the id 5 equals M2's count of five, so it fails even though the
    // value 0 would change nothing.
    const std::vector<Case> cases = {
        {"speed without a known direction",
         false,
         "",
         [](LocoDecoder& d) { d.setSpeedStep(5); },
         set3 + "<Speed>5</Speed>" + end3,
         "ok",
         {"speed 3 M2 5 0 @caller"}},
        {"speed keeps the direction",
         false,
         at5rearwards,
         [](LocoDecoder& d) { d.setSpeedStep(14); },
         set3 + "<Speed Direction=\"rearwards\">14</Speed>" + end3,
         "ok",
         {"speed 3 M2 14 2 @caller"}},
        {"the current speed", false, at5, [](LocoDecoder& d) { d.setSpeedStep(5); }, "", "ok", {}},
        {"a speed above the protocol's",
         false,
         "",
         [](LocoDecoder& d) { d.setSpeedStep(15); },
         "",
         "client: Invalid speed: 15.",
         {}},
        {"a speed in halt mode", true, "", [](LocoDecoder& d) { d.setSpeedStep(5); }, "", "ok", {}},
        {"a speed above the protocol's in halt mode",
         true,
         "",
         [](LocoDecoder& d) { d.setSpeedStep(15); },
         "",
         "ok",
         {}},
        {"direction at step 5",
         false,
         at5,
         [](LocoDecoder& d) { d.setDirection(LocoDecoder::DIRECTION_FORWARDS); },
         set3 + "<Speed Direction=\"forwards\">5</Speed>" + end3,
         "ok",
         {"speed 3 M2 5 1 @caller"}},
        {"the current direction",
         false,
         at5forwards,
         [](LocoDecoder& d) { d.setDirection(LocoDecoder::DIRECTION_FORWARDS); },
         "",
         "ok",
         {}},
        {"direction in halt mode",
         true,
         "",
         [](LocoDecoder& d) { d.setDirection(LocoDecoder::DIRECTION_REARWARDS); },
         set3 + "<Speed Direction=\"rearwards\">0</Speed>" + end3,
         "ok",
         {"speed 3 M2 0 2 @caller"}},
        {"a function",
         false,
         "",
         [](LocoDecoder& d) { d.setFunction(2, 1); },
         set3 + "<Function Id=\"2\">1</Function>" + end3,
         "ok",
         {"function 3 M2 2 1 @caller"}},
        {"a function's current value",
         false,
         "<Function Id=\"4\">1</Function>",
         [](LocoDecoder& d) { d.setFunction(4, 1); },
         "",
         "ok",
         {}},
        {"the function count as id, value unchanged",
         false,
         "",
         [](LocoDecoder& d) { d.setFunction(5, 0); },
         "",
         "client: Invalid function-id: 5.",
         {}},
        {"emergency stop",
         false,
         "",
         [](LocoDecoder& d) { d.setEmergencyStop(true); },
         set3 + "<EmergencyStop>1</EmergencyStop>" + end3,
         "ok",
         {"stop 3 M2 1 @caller"}},
        {"the current emergency stop",
         false,
         "<EmergencyStop>1</EmergencyStop>",
         [](LocoDecoder& d) { d.setEmergencyStop(true); },
         "",
         "ok",
         {}},
        {"toggle impulse in halt mode",
         true,
         "<ToggleImpulse>1</ToggleImpulse>",
         [](LocoDecoder& d) { d.setToggleImpulse(false); },
         set3 + "<ToggleImpulse>0</ToggleImpulse>" + end3,
         "ok",
         {"impulse 3 M2 0 @caller"}},
        {"the current toggle impulse",
         false,
         "",
         [](LocoDecoder& d) { d.setToggleImpulse(false); },
         "",
         "ok",
         {}},
    };
    // Each case gets a new Loco3, so no state or scripted answer carries over from the case
    // before.
    for (const Case& c : cases) {
        Loco3 loco(c.state);
        if (c.halt) {
            loco.control->setHaltModus(true);
            // Drains the halt-mode request so it is not counted as the decoder's sending.
            loco.sent();
        }
        // Taken before the call so the cases that send nothing can prove the state is untouched.
        const std::string stateBefore = stateOf(loco.decoder);
        // outcome runs the call and turns any failure into a prefixed message, so a throwing
        // setter fails the comparison instead of the test run.
        EXPECT_EQ(c.outcome, outcome([&] { c.call(*loco.decoder); })) << c.name;
        // An empty expected string means no request at all, not one empty request.
        EXPECT_EQ(c.sent.empty() ? Lines{} : Lines{c.sent}, loco.sent()) << c.name;
        EXPECT_EQ(c.heard, loco.heard()) << c.name;
        // When something was sent, the new state comes from the service's reply. The heard lines
        // check it instead.
        if (c.sent.empty()) {
            EXPECT_EQ(stateBefore, stateOf(loco.decoder)) << c.name;
        }
    }
}

// The multi-protocol flag made at creation is carried as an attribute in the query and in every
// later set.
TEST(LocoDecoderTest, RequestsNameTheMultiProtocolDecoder) {
    Loco3 loco("", true);
    // The starting state has no direction, so step 1 goes out as a bare Speed.
    loco.decoder->setSpeedStep(1);
    EXPECT_EQ(
        (Lines{"<Query><Loco Address=\"3\" Protocol=\"M2\" MultiProtocol=\"1\"/></Query>",
               "<Set><Loco Address=\"3\" Protocol=\"M2\" MultiProtocol=\"1\"><Speed>1</Speed></Loco></Set>"}),
        loco.client.requestsFrom(loco.before - 1));
    EXPECT_TRUE(loco.decoder->isMultiProtocol());
}

// Three failing replies: an answer without a Loco element, a service error, and a Loco element
// given twice. Each must leave step 5 forwards and tell no listener.
TEST(LocoDecoderTest, AFailedSetChangesNothing) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {Fake::answer(1, ""), "xml: Xml-element 'Loco' missing."},
        {Fake::error(1, 25, "Error: address is invalid."),
         "service: Zel-service reports: Error: address is invalid."},
        {Fake::answer(1, Fake::locoElement(3, "M2") + Fake::locoElement(3, "M2")), "exception: "},
    };
    for (const auto& c : cases) {
        Loco3 loco(Fake::speed("M2", 5, "forwards"));
        // The exact set the decoder sends for step 7, forwards being held, answered with the
        // case's failing reply.
        loco.script.answer(set3 + "<Speed Direction=\"forwards\">7</Speed>" + end3, c.first);
        // Only the prefix is compared, since the rest of a failure message comes from the part
        // that threw.
        EXPECT_THAT(outcome([&] { loco.decoder->setSpeedStep(7); }), ::testing::StartsWith(c.second));
        EXPECT_EQ("5 1 0 0 0 0 0 0 0", stateOf(loco.decoder));
        EXPECT_EQ(Lines{}, loco.heard());
    }
}

// What a decoder at step 5, forwards, with function 1 on makes of a reply: each part is stored and told
// before the next is read; a failing part leaves those before it.
TEST(LocoDecoderTest, ARepliesPartsAreTakenOneAfterTheOther) {
    // Each case is a reply fed straight into the decoder, with the state and listener lines it
    // leaves.
    struct Case {
        std::string name;
        std::string reply;
        std::string outcome;
        std::string state;
        Lines heard;
    };
    // Step 5, direction 1 (forwards), both flags off, function 1 on.
    const std::string start = "5 1 0 0 0 1 0 0 0";
    // Speed needs a Base equal to the protocol's 14 steps, and a bad Base changes nothing. An
    // empty or capitalised direction sets it to 0, while a Speed without one keeps it. A failure
    // partway leaves the earlier parts: in the function case, speed 7 and function 0 are stored
    // and told, then id 5 fails and function 2 is never read.
    const std::vector<Case> cases = {
        {"a repeat", Fake::speed("M2", 5, "forwards") + "<Function Id=\"1\">1</Function>", "ok", start, {}},
        {"no Base",
         "<Speed Direction=\"rearwards\">7</Speed>",
         "xml: Xml-attribute 'Base' missing.",
         start,
         {}},
        {"another Base",
         "<Speed Direction=\"rearwards\" Base=\"28\">7</Speed>",
         "client: Invalid speedbase: 28.",
         start,
         {}},
        {"a Base that is no number", "<Speed Base=\"many\">7</Speed>", "converter: ", start, {}},
        {"an empty direction",
         "<Speed Direction=\"\" Base=\"14\">5</Speed>",
         "ok",
         "5 0 0 0 0 1 0 0 0",
         {"speed 3 M2 5 0 @caller"}},
        {"a direction in capitals",
         "<Speed Direction=\"Forwards\" Base=\"14\">5</Speed>",
         "ok",
         "5 0 0 0 0 1 0 0 0",
         {"speed 3 M2 5 0 @caller"}},
        {"a speed without a direction keeps it",
         "<Speed Base=\"14\">9</Speed>",
         "ok",
         "9 1 0 0 0 1 0 0 0",
         {"speed 3 M2 9 1 @caller"}},
        {"only a function",
         "<Function Id=\"2\">1</Function>",
         "ok",
         "5 1 0 0 0 1 1 0 0",
         {"function 3 M2 2 1 @caller"}},
        {"the flags",
         "<EmergencyStop>yes</EmergencyStop><ToggleImpulse>TRUE</ToggleImpulse>",
         "ok",
         "5 1 1 1 0 1 0 0 0",
         {"stop 3 M2 1 @caller", "impulse 3 M2 1 @caller"}},
        {"a changed speed, then a function out of range",
         Fake::speed("M2", 7, "forwards") + "<Function Id=\"0\">1</Function><Function Id=\"5\">1</Function>"
                                            "<Function Id=\"2\">1</Function>",
         "client: Invalid function-id: 5.",
         "7 1 0 0 1 1 0 0 0",
         {"speed 3 M2 7 1 @caller", "function 3 M2 0 1 @caller"}},
        {"a speed, then a flag that is no boolean",
         Fake::speed("M2", 7, "forwards") + "<EmergencyStop>maybe</EmergencyStop>",
         "converter: ",
         "7 1 0 0 0 1 0 0 0",
         {"speed 3 M2 7 1 @caller"}},
        {"a function without Id", "<Function>1</Function>", "xml: Xml-attribute 'Id' missing.", start, {}},
        {"two Speed children", Fake::speed("M2", 7) + Fake::speed("M2", 8), "exception: ", start, {}},
    };
    for (const Case& c : cases) {
        // Every case starts from the same state, the one in start.
        Loco3 loco(Fake::speed("M2", 5, "forwards") + "<Function Id=\"1\">1</Function>");
        // Taken on the calling thread, as the control group hands it on.
        EXPECT_THAT(outcome([&] {
                        // Called directly with a parsed Loco element, on the test's thread, so the
                        // heard lines read "@caller".
                        loco.decoder->notifyLocoEvent(xmltext::parse(Fake::locoElement(3, "M2", c.reply)));
                    }),
                    ::testing::StartsWith(c.outcome))
            << c.name;
        EXPECT_EQ(c.state, stateOf(loco.decoder)) << c.name;
        EXPECT_EQ(c.heard, loco.heard()) << c.name;
    }
}

// events() has the service push the two elements and waits until they are handled. Every line,
// including the trailing "error mark 0", is marked "@dispatcher".
TEST(LocoDecoderTest, EventsAreTakenOnTheDispatcher) {
    Loco3 loco("");
    loco.events({Fake::locoElement(3, "M2", Fake::speed("M2", 5, "forwards")),
                 Fake::locoElement(3, "M2", "<Function Id=\"3\">1</Function>")});
    EXPECT_EQ(
        (Lines{"speed 3 M2 5 1 @dispatcher", "function 3 M2 3 1 @dispatcher", "error mark 0 @dispatcher"}),
        loco.heard());
    // The speed event set step 5 forwards; the function event set function 3.
    EXPECT_EQ("5 1 0 0 0 0 0 1 0", stateOf(loco.decoder));
    // Taking events sends nothing back to the service.
    EXPECT_EQ(Lines{}, loco.sent());
}

// When the query's answer holds no Loco element, the decoder starts at rest and sends that whole
// state (atRest3) to the service.
TEST(LocoDecoderTest, AnUnknownLocomotiveLearnsTheDecodersWholeState) {
    rig::LayoutClient layout;
    layout.script.answer(query3, Fake::answer(1, ""));
    Pointer<FunctionGroupControl> control = layout.system->getFunctionGroupControl();
    Pointer<LocoDecoder> decoder = control->getLocoDecoder(control->getLocoProtocol("M2"), 3, false);
    EXPECT_EQ((Lines{query3, atRest3}), layout.sent());
    EXPECT_EQ("0 0 0 0 0 0 0 0 0", stateOf(decoder));
}

// After a restart the service's answer is the whole state: what it leaves out is at rest and off, as
// a station that has lost its locomotives reports them. Each value that changed is told.
TEST(LocoDecoderTest, ARestartTakesTheServicesStateWhole) {
    // One restart answer each, against a decoder holding step 7, forwards, emergency stop and
    // functions 0, 1 and 3 on.
    struct Case {
        std::string name;
        std::string answer;
        std::string state;
        Lines heard;
    };
    // Only changed values are told. In "nothing held", toggle impulse and functions 2 and 4 stay
    // 0, so they are not told. Reported values are told first, then the ones reset for being left
    // out; an error answer is taken like an empty locomotive.
    const std::vector<Case> cases = {
        {"nothing held",
         Fake::loco(3, "M2", ""),
         "0 0 0 0 0 0 0 0 0",
         {"speed 3 M2 0 0 @caller", "stop 3 M2 0 @caller", "function 3 M2 0 0 @caller",
          "function 3 M2 1 0 @caller", "function 3 M2 3 0 @caller"}},
        {"a speed without a direction and one function",
         Fake::loco(3, "M2", "<Speed Base=\"14\">4</Speed><Function Id=\"2\">1</Function>"),
         "4 0 0 0 0 0 1 0 0",
         {"speed 3 M2 4 0 @caller", "stop 3 M2 0 @caller", "function 3 M2 2 1 @caller",
          "function 3 M2 0 0 @caller", "function 3 M2 1 0 @caller", "function 3 M2 3 0 @caller"}},
        {"the same state",
         Fake::loco(3, "M2",
                    Fake::speed("M2", 7, "forwards") +
                        "<EmergencyStop>1</EmergencyStop><Function Id=\"0\">1</Function>"
                        "<Function Id=\"1\">1</Function><Function Id=\"3\">1</Function>"),
         "7 1 1 0 1 1 0 1 0",
         {}},
        {"an error answer",
         Fake::error(1, 25, "Error: address is invalid."),
         "0 0 0 0 0 0 0 0 0",
         {"speed 3 M2 0 0 @caller", "stop 3 M2 0 @caller", "function 3 M2 0 0 @caller",
          "function 3 M2 1 0 @caller", "function 3 M2 3 0 @caller"}},
    };
    for (const Case& c : cases) {
        Loco3 loco(Fake::speed("M2", 7, "forwards") +
                   "<EmergencyStop>1</EmergencyStop><Function Id=\"0\">1</Function>"
                   "<Function Id=\"1\">1</Function><Function Id=\"3\">1</Function>");
        // Replaces Loco3's answer to the same query, so the restart's query gets the case's
        // answer.
        loco.script.answer(query3, c.answer);
        // A restart queries again and takes the answer as the whole state. Even an error answer
        // ends in "ok" here.
        EXPECT_EQ("ok", outcome([&] { loco.decoder->notifyRestart(); })) << c.name;
        EXPECT_EQ(c.state, stateOf(loco.decoder)) << c.name;
        EXPECT_EQ(c.heard, loco.heard()) << c.name;
        // Nothing is sent for what the service reported.
        EXPECT_EQ(Lines{query3}, loco.sent()) << c.name;
    }

    // An answer without the locomotive: it is at rest here, and the service learns that.
    Loco3 unknown(Fake::speed("M2", 7, "forwards") + "<Function Id=\"4\">1</Function>");
    // An answer with no Loco element, as for a locomotive the service does not know.
    unknown.script.answer(query3, Fake::answer(1, ""));
    unknown.decoder->notifyRestart();
    EXPECT_EQ("0 0 0 0 0 0 0 0 0", stateOf(unknown.decoder));
    // Only speed and function 4 differed from rest, so only those two are told.
    EXPECT_EQ((Lines{"speed 3 M2 0 0 @caller", "function 3 M2 4 0 @caller"}), unknown.heard());
    // After the query, the rest state is sent, as when an unknown locomotive is made.
    EXPECT_EQ((Lines{query3, atRest3}), unknown.sent());
}

TEST(LocoDecoderTest, ARestartWithoutAnAnswerKeepsTheState) {
    Loco3 late(Fake::speed("M2", 5, "forwards"));
    // A script that returns no replies leaves the restart's query unanswered.
    late.client.fake.setScript([](const std::string&) { return std::vector<Fake::Reply>{}; });
    // The restart fails with a communication error instead of treating silence as an empty answer.
    EXPECT_THAT(outcome([&] { late.decoder->notifyRestart(); }), ::testing::StartsWith("communication: "));
    // The held state and the listeners stay as they were.
    EXPECT_EQ("5 1 0 0 0 0 0 0 0", stateOf(late.decoder));
    EXPECT_EQ(Lines{}, late.heard());
}

// Changing the protocol resets every value and resizes the function list, telling only the
// protocol change. Nothing is sent.
TEST(LocoDecoderTest, AnotherProtocolResetsTheStateAndSizesTheFunctions) {
    Loco3 loco(Fake::speed("M2", 5, "forwards") + "<Function Id=\"4\">1</Function>");
    Pointer<zel_client::LocoProtocol> m1 = loco.control->getLocoProtocol("M1");
    loco.decoder->setProtocol(m1);
    EXPECT_TRUE(loco.decoder->getProtocol() == m1);
    EXPECT_EQ("0 0 0 0 0", stateOf(loco.decoder));
    // M1 has one function, so id 1 is out of range.
    EXPECT_EQ("client: Invalid function-id: 1.", outcome([&] { loco.decoder->getFunction(1); }));
    loco.decoder->setProtocol(loco.control->getLocoProtocol("M3"));
    // Under M3, id 4 is valid again and reads 0, since the reset cleared the function 4 set
    // before.
    EXPECT_EQ(0u, loco.decoder->getFunction(4));
    EXPECT_EQ((Lines{"protocol 3 M1 @caller", "protocol 3 M3 @caller"}), loco.heard());
    EXPECT_EQ(Lines{}, loco.sent());
}

} // namespace
