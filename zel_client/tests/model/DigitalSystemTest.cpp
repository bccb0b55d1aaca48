// A digital system as the client sees it, against the scripted fake service: its description, its
// function groups, its restart, its events and its configuration.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorn/core/Pointer.h"
#include "zel_client/config/CfgHsi88.h"
#include "zel_client/config/CfgSystem.h"
#include "zel_client/config/CfgVelmora.h"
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
using vorn::Pointer;
using zel_client::DigitalSystem;

// The fake matches these request texts verbatim. connect begins with listQuery, and systemQuery
// rereads system 1.
const std::string listQuery = "<Query><System/></Query>";
const std::string powerQuery = "<Query><Power/></Query>";
const std::string configQuery = "<Query><Config/></Query>";
const std::string systemQuery = "<Query System=\"1\"><System/></Query>";

// A system of id 1 with these groups and nothing else.
Fake::FakeSystem bare(std::vector<std::string> groups, int type = 1) {
    // Id 1 of the given type, named "Velmora" on port "USB1" with active "true". The remaining
    // texts stay empty and the group list starts empty.
    Fake::FakeSystem system{1, type, "Velmora", "USB1", "true", "", "", "", {}};
    // Each word becomes one group of that name with all other fields empty, so each test decides
    // exactly which group names the service reports.
    for (const std::string& word : groups)
        system.groups.push_back(Fake::FakeGroup{word, "", {}, {}, {}});
    return system;
}

void listen(ClientRig& client, Pointer<DigitalSystem> system) {
    // Makes the rig's log a listener of the system, so the system's calls appear in client.log in
    // order, together with the thread they ran on.
    system->addListener(vorn::StaticPointer<zel_client::DigitalSystemListener>(&client.log));
}

TEST(DigitalSystemTest, DescriptionNamesTheHostUnlessItIsThisMachine) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"LocalHost ", "Velmora USB1"},      {"127.0.0.1", "Velmora USB1"},
        {"\tlocalhost", "Velmora USB1"},     {"192.168.0.5", "192.168.0.5 Velmora USB1"},
        {"ZELHOST", "zelhost Velmora USB1"},
    };
    for (const auto& c : cases) {
        ClientRig client(Fake::answering({{listQuery, Fake::systemList({bare({})})}}), c.first);
        client.service->connect();
        EXPECT_EQ(c.second, client.service->getDigitalSystem(1)->getDescription()) << "'" << c.first << "'";
    }
}

// Group words are matched exactly. "Power", "POWER" and "turbo" in the list make no group.
// Lowercase "power" in the reread makes one, and listing it twice still gives one group and one
// power query.
TEST(DigitalSystemTest, OnlyTheWordPowerMakesThePowerGroupAndOnlyOnce) {
    ClientRig client(Fake::answering({{listQuery, Fake::systemList({bare({"Power", "turbo", "POWER"})})},
                                      {systemQuery, Fake::systemAnswer(bare({"power", "power"}))},
                                      {powerQuery, Fake::power(true)}}));
    client.service->connect();
    Pointer<DigitalSystem> system = client.service->getDigitalSystem(1);
    // Connecting only read the list, so no power group exists yet and no power query was sent.
    EXPECT_FALSE(system->isFgPowerSupported());
    EXPECT_EQ((Lines{listQuery}), client.requests());

    system->querySystem();
    EXPECT_TRUE(system->isFgPowerSupported());
    Pointer<zel_client::FunctionGroupPower> power = system->getFunctionGroupPower();
    EXPECT_TRUE(power->isPower());
    EXPECT_TRUE(power->getSystem() == system);
    // A single power query follows the reread, and isPower reports the scripted true.
    EXPECT_EQ((Lines{listQuery, systemQuery, powerQuery}), client.requests());

    // A later reading, with or without the word, leaves the group in place.
    client.fake.setScript(Fake::answering({{systemQuery, Fake::systemAnswer(bare({}))}}));
    system->querySystem();
    // The same group object is returned, and no further power query is sent.
    EXPECT_TRUE(system->getFunctionGroupPower() == power);
    EXPECT_EQ((Lines{listQuery, systemQuery, powerQuery, systemQuery}), client.requests());
}

// With no groups reported, each getter throws with its own group's name, and every supported flag
// is false.
TEST(DigitalSystemTest, EachGroupGetterNamesItsOwnGroup) {
    ClientRig client(Fake::answering({{listQuery, Fake::systemList({bare({})})}}));
    client.service->connect();
    Pointer<DigitalSystem> system = client.service->getDigitalSystem(1);
    const std::string prefix = "client: Functiongroup '";
    EXPECT_EQ(prefix + "Power' not supported.", outcome([&] { system->getFunctionGroupPower(); }));
    EXPECT_EQ(prefix + "Switch' not supported.", outcome([&] { system->getFunctionGroupSwitch(); }));
    EXPECT_EQ(prefix + "Control' not supported.", outcome([&] { system->getFunctionGroupControl(); }));
    EXPECT_EQ(prefix + "Feedback' not supported.", outcome([&] { system->getFunctionGroupFeedback(); }));
    EXPECT_EQ(prefix + "Program' not supported.", outcome([&] { system->getFunctionGroupProgram(); }));
    EXPECT_EQ((std::vector<bool>{false, false, false, false, false}),
              (std::vector<bool>{system->isFgPowerSupported(), system->isFgSwitchSupported(),
                                 system->isFgControlSupported(), system->isFgFeedbackSupported(),
                                 system->isFgProgramSupported()}));
}

// The second reading carries no serial number or version, so those keep the values from the list,
// while name and active take the new ones.
TEST(DigitalSystemTest, ASecondReadingKeepsWhatItDoesNotMention) {
    Fake::FakeSystem first = bare({});
    first.serialNumber = "66051";
    first.versionText = "VELMORA-SIM 1.00";
    first.versionNumber = "1.05";
    Fake::FakeSystem second = bare({});
    second.name = "Station";
    second.active = "0";
    ClientRig client(
        Fake::answering({{listQuery, Fake::systemList({first})}, {systemQuery, Fake::systemAnswer(second)}}));
    client.service->connect();
    Pointer<DigitalSystem> system = client.service->getDigitalSystem(1);
    system->querySystem();
    EXPECT_EQ("Station", system->getName());
    EXPECT_FALSE(system->isActive());
    EXPECT_EQ("66051", system->getSerialNumber());
    // The version number text "1.05" is kept as 105.
    EXPECT_EQ(105u, system->getVersion()->version);
    EXPECT_EQ("VELMORA-SIM 1.00", system->getVersion()->text);
}

// A description that cannot be read fails the list; the systems made before it stay.
TEST(DigitalSystemTest, ABadDescriptionFailsTheConnectAfterTheSystemsBeforeIt) {
    struct Case {
        std::string system;
        std::string expected;
    };
    const std::string groups = "<FunctionGroups/>";
    // Each case is a second system that follows one valid system. The cases are: no Id, no
    // FunctionGroups, an Active the converter cannot read, a Version without Text, a group without
    // Name, and FunctionGroups given twice. The last one fails with a fault outside the xml and
    // converter kinds.
    const std::vector<Case> cases = {
        {"<System Type=\"1\" Name=\"V\" Port=\"P\" Active=\"1\">" + groups + "</System>",
         "xml: Xml-attribute 'Id' missing."},
        {"<System Id=\"3\" Type=\"1\" Name=\"V\" Port=\"P\" Active=\"1\"/>",
         "xml: Xml-element 'FunctionGroups' missing."},
        {"<System Id=\"3\" Type=\"1\" Name=\"V\" Port=\"P\" Active=\"perhaps\">" + groups + "</System>",
         "converter: "},
        {"<System Id=\"3\" Type=\"1\" Name=\"V\" Port=\"P\" Active=\"1\"><Version>1</Version>" + groups +
             "</System>",
         "xml: Xml-attribute 'Text' missing."},
        {"<System Id=\"3\" Type=\"1\" Name=\"V\" Port=\"P\" Active=\"1\"><FunctionGroups><FunctionGroup/>"
         "</FunctionGroups></System>",
         "xml: Xml-attribute 'Name' missing."},
        {"<System Id=\"3\" Type=\"1\" Name=\"V\" Port=\"P\" Active=\"1\">" + groups + groups + "</System>",
         "exception: "},
    };
    for (const Case& c : cases) {
        ClientRig client(Fake::answering(
            {{listQuery,
              Fake::response("<SystemList>" + Fake::systemElement(bare({})) + c.system + "</SystemList>")}}));
        EXPECT_THAT(outcome([&] { client.service->connect(); }), ::testing::StartsWith(c.expected))
            << c.system;
        // connect throws, but the service stays connected. The count of 1 shows the valid first
        // system was kept and the bad one was not added.
        EXPECT_TRUE(client.service->isConnected());
        EXPECT_EQ(1, client.service->getDigitalSystems().size());
    }
}

// A restart sends Restart, rereads the system and, because the power group is told, queries power
// again. The listener callback records the requests sent so far, which proves all three were sent
// before the listeners heard of the restart.
TEST(DigitalSystemTest, RestartRereadsTheSystemTellsItsGroupsAndThenItsListeners) {
    ClientRig client(Fake::answering({{listQuery, Fake::systemList({bare({"power"})})},
                                      {powerQuery, Fake::power(false)},
                                      {"<Restart System=\"1\"/>", Fake::answer(1, "")},
                                      {systemQuery, Fake::systemAnswer(bare({"power"}))}}));
    client.service->connect();
    Pointer<DigitalSystem> system = client.service->getDigitalSystem(1);
    listen(client, system);
    // before marks where this test's requests start, so the connect's requests are left out of the
    // comparisons.
    const std::size_t before = client.requests().size();
    Lines seenAtRestart;
    client.log.onCall("restart", [&] { seenAtRestart = client.requestsFrom(before); });

    system->restart();
    const Lines expected = {"<Restart System=\"1\"/>", systemQuery, powerQuery};
    EXPECT_EQ(expected, seenAtRestart);
    EXPECT_EQ(expected, client.requestsFrom(before));
    // Both listener calls run on the caller's thread, because restart is called directly.
    EXPECT_EQ((Lines{"connect @caller", "restart @caller"}), client.callsWithThreads());

    // A refused restart reads nothing and tells nobody.
    client.fake.setScript(Fake::answering({}));
    // An empty script refuses every request, so restart fails with a service fault after its
    // single Restart request.
    EXPECT_THAT(outcome([&] { system->restart(); }), ::testing::StartsWith("service: "));
    // The three requests of the first restart plus the refused Restart make four. The log still
    // holds only connect and restart.
    EXPECT_EQ(4u, client.requestsFrom(before).size());
    EXPECT_EQ(2u, client.log.size());
}

// A system that restarted but does not run is refused in its own name. As after any restart it is read
// again, its groups are told (the power group, refused too, takes the power as off) and then its
// listeners; only then does the refusal reach the caller. A Restart event of such a system, as the
// other clients get it, is told to the listeners the same way.
TEST(DigitalSystemTest, ARestartAfterWhichTheSystemDoesNotRunIsToldAndThenRefused) {
    const std::string restartRequest = "<Restart System=\"1\"/>";
    const std::string inactive = "Error: the Velmora is inactive.";
    Fake::FakeSystem down = bare({});
    down.active = "false";
    ClientRig client(
        Fake::answering({{listQuery, Fake::systemList({bare({"power"})})}, {powerQuery, Fake::power(true)}}));
    client.service->connect();
    Pointer<DigitalSystem> system = client.service->getDigitalSystem(1);
    listen(client, system);
    Pointer<zel_client::FunctionGroupPower> power = system->getFunctionGroupPower();
    power->addListener(vorn::StaticPointer<zel_client::FunctionGroupPowerListener>(&client.log));
    ASSERT_TRUE(power->isPower());
    // Restart and the power query both answer with error 64, while the reread reports the system
    // inactive. So the power group ends off instead of keeping its earlier true.
    client.fake.setScript(Fake::answering({{restartRequest, Fake::error(1, 64, inactive)},
                                           {systemQuery, Fake::systemAnswer(down)},
                                           {powerQuery, Fake::error(0, 64, inactive)}}));
    std::size_t before = client.requests().size();

    // The thrown text is the Restart answer's error, reported only after the reread and the power
    // query.
    EXPECT_EQ("service: Zel-service reports: " + inactive, outcome([&] { system->restart(); }));
    EXPECT_EQ((Lines{restartRequest, systemQuery, powerQuery}), client.requestsFrom(before));
    EXPECT_FALSE(system->isActive());
    EXPECT_FALSE(power->isPower());
    // The power listener hears the change to off before the system listeners hear the restart.
    EXPECT_EQ((Lines{"connect @caller", "power 0 @caller", "restart @caller"}), client.callsWithThreads());

    // Another client's restart, announced by the service.
    before = client.requests().size();
    // An event that no request of this client caused. The client rereads the system for it on the
    // dispatcher.
    client.fake.send(Fake::event(1, "<Restart/>"));
    // Four entries: connect, power 0, the first restart and now this one.
    ASSERT_TRUE(client.log.await(4));
    EXPECT_EQ((Lines{systemQuery, powerQuery}), client.requestsFrom(before));
    EXPECT_EQ("restart @dispatcher", client.callsWithThreads().back());
}

TEST(DigitalSystemTest, SystemErrorsAndRestartsReachTheListenersOnTheDispatcher) {
    ClientRig client(Fake::answering(
        {{listQuery, Fake::systemList({bare({})})}, {systemQuery, Fake::systemAnswer(bare({}))}}));
    client.service->connect();
    listen(client, client.service->getDigitalSystem(1));
    // A SystemError without ErrorCode reaches no listener, as the expected calls show.
    client.fake.send(Fake::event(1, "<SystemError>no code</SystemError>"));
    client.fake.send(Fake::event(1, "<SystemError ErrorCode=\"7\">Firmwareerror</SystemError>"));
    client.fake.send(Fake::event(1, "<Restart/>"));
    // This event carries no text, so the listener gets an empty text before the code.
    client.fake.send(Fake::event(1, "<SystemError ErrorCode=\"4294967173\"/>"));
    // Four entries: connect plus the three events that reach the listener. The restart rereads
    // through the scripted systemQuery.
    ASSERT_TRUE(client.log.await(4));
    EXPECT_EQ((Lines{"connect @caller", "error Firmwareerror 7 @dispatcher", "restart @dispatcher",
                     "error  4294967173 @dispatcher"}),
              client.callsWithThreads());
}

// System 1 of type 1 gets a CfgVelmora, system 2 a CfgHsi88, and system 3 of type 3 none.
TEST(DigitalSystemTest, ConfigurationObjectFollowsTheSystemType) {
    const std::string config = "<Velmora Id=\"1\"><ShortCircuitDelay>200</ShortCircuitDelay></Velmora>"
                               "<Hsi88 Id=\"2\"><PortType>COM</PortType></Hsi88><Other Id=\"3\"/>";
    Fake::FakeSystem other = bare({}, 3);
    other.id = 3;
    ClientRig client(Fake::answering({{listQuery, Fake::systemList({bare({}), Fake::hsi88(2), other})},
                                      {configQuery, Fake::config(config)}}));
    client.service->connect();

    Pointer<zel_client::CfgVelmora> station(client.service->getDigitalSystem(1)->getCfgSystem());
    EXPECT_EQ(200u, station->getShortCircuitDelay());
    Pointer<zel_client::CfgHsi88> feedback(client.service->getDigitalSystem(2)->getCfgSystem());
    EXPECT_EQ(zel_client::CfgHsi88::PORT_TYPE_COM, feedback->getPortType());
    EXPECT_TRUE(client.service->getDigitalSystem(3)->getCfgSystem().isNull());
    // Three lookups but one config query: the configuration is read once and kept for all systems.
    EXPECT_EQ((Lines{listQuery, configQuery}), client.requests());

    // A restart of any system drops the kept configuration: the next lookup finds the new one.
    client.fake.setScript(
        Fake::answering({{configQuery, Fake::config("")},
                         {"<Query System=\"2\"><System/></Query>", Fake::systemAnswer(Fake::hsi88(2))}}));
    // A listener on system 2 lets the test wait until that system's restart has been handled.
    listen(client, client.service->getDigitalSystem(2));
    client.fake.send(Fake::event(2, "<Restart/>"));
    // Two entries: connect and the restart.
    ASSERT_TRUE(client.log.await(2));
    // System 1 did not restart, yet its lookup reads the emptied answer anew and ends in the rig's
    // "null" outcome.
    EXPECT_EQ("null", outcome([&] { client.service->getDigitalSystem(1)->getCfgSystem(); }));
}

// The script accepts only the exact stored document built from the three changed values. A
// successful store is followed by Restart and a reread, and the listeners hear the restart.
TEST(DigitalSystemTest, StoringAConfigurationRestartsTheSystemOnlyWhenItWasStored) {
    const std::string stored =
        "<Set><Config><Service><Server><Enabled>true</Enabled><Port>51400</Port></Server>"
        "<Systems><Hsi88 Id=\"2\"><Enabled>1</Enabled><Port>4</Port><PortType>COM</PortType>"
        "<Moduls Port=\"Left\">0</Moduls><Moduls Port=\"Middle\">0</Moduls>"
        "<Moduls Port=\"Right\">2</Moduls></Hsi88></Systems></Service></Config></Set>";
    ClientRig client(Fake::answering(
        {{listQuery, Fake::systemList({Fake::hsi88(2)})},
         {configQuery, Fake::config("<Hsi88 Id=\"2\"><Enabled>1</Enabled><Port>1</Port></Hsi88>")},
         {stored, Fake::response("")},
         {"<Restart System=\"2\"/>", Fake::answer(2, "")},
         {"<Query System=\"2\"><System/></Query>", Fake::systemAnswer(Fake::hsi88(2))}}));
    client.service->connect();
    Pointer<DigitalSystem> system = client.service->getDigitalSystem(2);
    listen(client, system);
    Pointer<zel_client::CfgHsi88> configuration(system->getCfgSystem());
    configuration->setPort(4);
    configuration->setPortType(zel_client::CfgHsi88::PORT_TYPE_COM);
    configuration->setModulsRight(2);
    std::size_t before = client.requests().size();
    // setCfgSystem sends a full Set document with every field, changed or not, as the stored
    // request shows.
    system->setCfgSystem(configuration);
    EXPECT_EQ((Lines{stored, "<Restart System=\"2\"/>", "<Query System=\"2\"><System/></Query>"}),
              client.requestsFrom(before));
    EXPECT_EQ((Lines{"connect", "restart"}), client.log.texts());

    configuration->setPort(5);
    before = client.requests().size();
    // Port 5 produces a request the script does not match, so the Set is refused: one request, no
    // restart and no further listener call.
    EXPECT_THAT(outcome([&] { system->setCfgSystem(configuration); }), ::testing::StartsWith("service: "));
    EXPECT_EQ(1u, client.requestsFrom(before).size());
    EXPECT_EQ(2u, client.log.size());
}

} // namespace
