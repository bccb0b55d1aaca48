// A system's track power as the client sees it, against the scripted fake service.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vorn/core/Pointer.h"
#include "zel_client/model/DigitalSystem.h"
#include "zel_client/model/FunctionGroupPower.h"
#include "zel_client/model/ZelService.h"
#include "zel_client/tests/ClientRig.h"
#include "zel_client/tests/doubles/FakeZelServer.h"

namespace {

using rig::ClientRig;
using rig::Lines;
using rig::outcome;
using Fake = FakeZelServer;
using Power = vorn::Pointer<zel_client::FunctionGroupPower>;

// Requests are compared after their last character is cut off in the script below.
const std::string listQuery = "<Query><System/></Query>";
const std::string powerQuery = "<Query><Power/></Query>";
const std::string setOn = "<Set><Power>1</Power></Set>";
const std::string setOff = "<Set><Power>0</Power></Set>";
// This is the text the log writes when it hears the mark event that sendEvents sends.
const std::string mark = "error mark 0";

// The events' contents, then a mark; returns once the mark has been heard, so every event before it
// has been handled.
void sendEvents(ClientRig& client, const Lines& contents) {
    for (const std::string& content : contents)
        client.fake.send(Fake::event(1, content));
    // A SystemError with code 0 serves as the mark. Events are handled in order, so hearing it
    // means every event sent before it has been handled.
    client.fake.send(Fake::event(1, "<SystemError ErrorCode=\"0\">mark</SystemError>"));
    // ASSERT_TRUE inside a void helper leaves only the helper, so the case goes on to its checks.
    ASSERT_TRUE(client.log.awaitCall(mark));
}

// Each case states a service, an action and what must follow from it: the requests, the calls
// heard, the outcome and the power state.
struct Case {
    std::string name;
    // What the service answers to the first power query, and to those after it.
    bool first;
    bool later;
    // The answer to a Set of Power 1 and of Power 0.
    std::string onAnswer;
    std::string offAnswer;
    // The action runs on the test's thread. Any exception it throws becomes the case's outcome
    // text.
    std::function<void(ClientRig&, Power)> act;
    // What the service received after the system list and the first query.
    Lines requests;
    // What the group's listeners heard, with the thread ("caller" or "dispatcher").
    Lines calls;
    std::string outcome;
    // This is the power state the group reports after the action.
    bool power;
};

// Each case builds its own rig and script, so no state carries from one to the next.
TEST(FunctionGroupPowerTest, StateRequestsAndReports) {
    const std::vector<Case> cases = {
        {"station off", false, false, "", "", [](ClientRig&, Power) {}, {}, {}, "ok", false},
        {"station on", true, true, "", "", [](ClientRig&, Power) {}, {}, {}, "ok", true},
        {"switched on",
         false,
         true,
         Fake::power(true),
         "",
         [](ClientRig&, Power p) { p->setPower(true); },
         {setOn},
         {"power 1 @caller"},
         "ok",
         true},
        {"switched off",
         true,
         false,
         "",
         Fake::power(false),
         [](ClientRig&, Power p) { p->setPower(false); },
         {setOff},
         {"power 0 @caller"},
         "ok",
         false},
        {"switched on while on (the station went off without an event)",
         true,
         false,
         "",
         "",
         [](ClientRig&, Power p) { p->setPower(true); },
         {},
         {},
         "ok",
         true},
        {"answer the station refused to follow",
         false,
         false,
         Fake::power(false),
         "",
         [](ClientRig&, Power p) { p->setPower(true); },
         {setOn},
         {},
         "ok",
         false},
        {"answer without Power",
         false,
         false,
         Fake::response(""),
         "",
         [](ClientRig&, Power p) { p->setPower(true); },
         {setOn},
         {},
         "xml: Xml-element 'Power' missing.",
         false},
        {"error answer",
         false,
         false,
         Fake::error(1, 61, "Error: power."),
         "",
         [](ClientRig&, Power p) { p->setPower(true); },
         {setOn},
         {},
         "service: Zel-service reports: Error: power.",
         false},
        {"power event 0 while off",
         false,
         false,
         "",
         "",
         [](ClientRig& c, Power) { sendEvents(c, {"<Power>0</Power>"}); },
         {},
         {mark + " @dispatcher"},
         "ok",
         false},
        {"power event 1",
         false,
         false,
         "",
         "",
         [](ClientRig& c, Power) { sendEvents(c, {"<Power>1</Power>"}); },
         {},
         {"power 1 @dispatcher", mark + " @dispatcher"},
         "ok",
         true},
        {"power event that is no boolean",
         true,
         true,
         "",
         "",
         [](ClientRig& c, Power) { sendEvents(c, {"<Power>on</Power>"}); },
         {},
         {mark + " @dispatcher"},
         "ok",
         true},
        {"two short circuits",
         true,
         true,
         "",
         "",
         [](ClientRig& c, Power) {
             // Both identical short circuits are told, while a power event that repeats the
             // current state is not.
             sendEvents(c, {"<ShortCircuit>1</ShortCircuit>", "<ShortCircuit>1</ShortCircuit>"});
         },
         {},
         {"short 1 @dispatcher", "short 1 @dispatcher", mark + " @dispatcher"},
         "ok",
         true},
        {"restart while the service switched the power on",
         false,
         true,
         "",
         "",
         [](ClientRig&, Power p) { p->notifyRestart(); },
         {powerQuery},
         {"power 1 @caller"},
         "ok",
         true},
    };
    for (const Case& c : cases) {
        // Counts the power queries across the script's calls. The first gets c.first and all later
        // ones c.later. In the restart case, connect reads off and the restart's query reads on.
        auto queries = std::make_shared<int>(0);
        ClientRig client([c, queries](const std::string& received) {
            // Cuts off the final terminator character so the line can be compared with the
            // constants.
            std::string line = received.substr(0, received.size() - 1);
            // Anything the case did not script gets error 19.
            std::string reply = Fake::error(0, 19, "Error: object not supported.");
            if (line == listQuery) reply = Fake::systemList({Fake::velmora(1)});
            if (line == powerQuery) reply = Fake::power((*queries)++ == 0 ? c.first : c.later);
            // An empty onAnswer or offAnswer leaves that Set on the default error reply.
            if (line == setOn && !c.onAnswer.empty()) reply = c.onAnswer;
            if (line == setOff && !c.offAnswer.empty()) reply = c.offAnswer;
            return std::vector<Fake::Reply>{{reply}};
        });
        // Connecting sends the system list and the first power query, which is why exactly two
        // requests exist before the action.
        client.service->connect();
        vorn::Pointer<zel_client::DigitalSystem> system = client.service->getDigitalSystem(1);
        system->addListener(vorn::StaticPointer<zel_client::DigitalSystemListener>(&client.log));
        Power power = system->getFunctionGroupPower();
        power->addListener(vorn::StaticPointer<zel_client::FunctionGroupPowerListener>(&client.log));
        const std::size_t before = client.requests().size();
        ASSERT_EQ(2u, before) << c.name;

        EXPECT_EQ(c.outcome, outcome([&] { c.act(client, power); })) << c.name;
        EXPECT_EQ(c.requests, client.requestsFrom(before)) << c.name;
        Lines calls = client.callsWithThreads();
        // The first logged call comes from before the action, so only the calls after it are
        // compared.
        EXPECT_EQ(c.calls, Lines(calls.begin() + 1, calls.end())) << c.name;
        EXPECT_EQ(c.power, power->isPower()) << c.name;
    }
}

} // namespace
