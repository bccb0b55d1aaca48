// The client's handle on a ZelService against the scripted fake service: the connection, the system
// list, the answers' Errors check, the routing of events and the kept configuration.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "vorn/core/Pointer.h"
#include "vorn/text/DataConverter.h"
#include "zel_client/model/DigitalSystem.h"
#include "zel_client/model/FunctionGroupPower.h"
#include "zel_client/model/Version.h"
#include "zel_client/model/ZelService.h"
#include "zel_client/tests/ClientRig.h"
#include "zel_client/tests/doubles/FakeZelServer.h"
#include "zel_client/tests/doubles/XmlText.h"

namespace {

using rig::ClientRig;
using rig::Lines;
using rig::outcome;
using Fake = FakeZelServer;
using vorn::Pointer;
using zel_client::DigitalSystem;

// Queries are compared as exact text with client.requests(), so spacing and attribute order must
// match what the client sends.
const std::string listQuery = "<Query><System/></Query>";
const std::string powerQuery = "<Query><Power/></Query>";
const std::string configQuery = "<Query><Config/></Query>";
// The configuration entries for systems 1 and 2, which station() serves as the Systems content of
// the config answer.
const std::string systems = "<Velmora Id=\"1\"><Enabled>1</Enabled><Port>0</Port></Velmora>"
                            "<Hsi88 Id=\"2\"><Enabled>1</Enabled></Hsi88>";

// Puts the rig's log on the system's listeners, so the system's events show up in
// client.log.texts().
void listenTo(ClientRig& client, Pointer<DigitalSystem> system) {
    system->addListener(vorn::StaticPointer<zel_client::DigitalSystemListener>(&client.log));
}

// Collects the ids in the order the service's array holds them, which the id-order checks compare
// against.
std::vector<uint32_t> idsOf(Pointer<Pointer<DigitalSystem>> all) {
    std::vector<uint32_t> ids;
    for (int32_t i = 0; i < all.size(); ++i)
        ids.push_back((*all[i])->getId());
    return ids;
}

// A service of a command station (1) and an HSI-88 (2), the power off.
FakeZelServer::Script station(std::vector<std::pair<std::string, std::string>> more = {}) {
    // Answers for connect (list and power), the re-query of system 1 and the config query. The
    // caller's extra pairs are appended after these.
    std::vector<std::pair<std::string, std::string>> table = {
        {listQuery, Fake::systemList({Fake::velmora(1), Fake::hsi88(2)})},
        {powerQuery, Fake::power(false)},
        {"<Query System=\"1\"><System/></Query>", Fake::systemAnswer(Fake::velmora(1))},
        {configQuery, Fake::config(systems)}};
    table.insert(table.end(), more.begin(), more.end());
    return Fake::answering(table);
}

TEST(ZelServiceTest, ErrorsAttributeDecidesBetweenAnswerAndFault) {
    struct Case {
        std::string errors;
        std::string expected;
    };
    // Errors is read as a boolean. With "0" the answer is returned. With "1" or "true" the Message
    // text becomes a service fault. A missing attribute is an xml fault, and "maybe" fails in the
    // converter.
    const std::vector<Case> cases = {
        {"", "xml: Xml-attribute 'Errors' missing."},
        {" Errors=\"0\"", "ok"},
        {" Errors=\"1\"", "service: Zel-service reports: Error: object not supported."},
        {" Errors=\"true\"", "service: Zel-service reports: Error: object not supported."},
        {" Errors=\"maybe\"", "converter: "},
    };
    // Connects to an empty system list, so no systems exist and only the scripted Nr request
    // matters.
    ClientRig client(Fake::answering({{listQuery, Fake::response("<SystemList/>")}}));
    client.service->connect();
    for (const Case& c : cases) {
        const std::string reply =
            "<Response" + c.errors +
            " System=\"0\"><Message Id=\"0019\">Error: object not supported.</Message></Response>\r\n";
        // The script is swapped on the same connection for each case, so one connect serves all
        // five replies.
        client.fake.setScript(Fake::answering({{"<Query><Nr/></Query>", reply}}));
        // StartsWith is used because the converter's message continues past its prefix.
        EXPECT_THAT(outcome([&] { client.service->sendXml(xmltext::parse("<Query><Nr/></Query>"), 60000); }),
                    ::testing::StartsWith(c.expected))
            << c.errors;
    }
}

TEST(ZelServiceTest, ConnectTellsTheListenersFirstAndThenMakesTheSystemsInIdOrder) {
    Fake::FakeSystem hsi = Fake::hsi88(2);
    hsi.versionNumber = "1.5";
    // The fake lists the HSI-88 (2) before the Velmora (1), and its version text is "1.5".
    ClientRig client(Fake::answering({{listQuery, Fake::systemList({hsi, Fake::velmora(1)})},
                                      {powerQuery, Fake::power(false)},
                                      {"<Query><Version/></Query>", Fake::version("Norvane", "2.13")}}));
    int32_t seenInConnect = -1;
    // The hook runs inside the listener's connect call. Since it sees 0 systems, listeners hear
    // connect before any system is made.
    client.log.onCall("connect", [&] { seenInConnect = client.service->getDigitalSystems().size(); });

    client.service->connect();
    EXPECT_EQ(0, seenInConnect);
    EXPECT_EQ((Lines{"connect"}), client.log.texts());
    // Connecting sends only the list and power queries; the configuration is not fetched here.
    EXPECT_EQ((Lines{listQuery, powerQuery}), client.requests());
    EXPECT_EQ((std::vector<uint32_t>{1, 2}), idsOf(client.service->getDigitalSystems()));
    // An id the list did not contain throws a client error that names the id.
    EXPECT_EQ("client: Invalid system-id:7.", outcome([&] { client.service->getDigitalSystem(7); }));

    Pointer<DigitalSystem> station = client.service->getDigitalSystem(1);
    Pointer<DigitalSystem> feedback = client.service->getDigitalSystem(2);
    EXPECT_EQ(
        (std::vector<std::string>{"1", "Velmora", "USB1", "66051", "VELMORA-SIM 1.00", "0"}),
        (std::vector<std::string>{std::to_string(station->getSystemType()), station->getName(),
                                  station->getPort(), station->getSerialNumber(), station->getVersion()->text,
                                  std::to_string(station->getVersion()->version)}));
    EXPECT_TRUE(station->isActive());
    // The test expects the version text "1.5" to yield the number 150.
    EXPECT_EQ(150u, feedback->getVersion()->version);
    // The HSI-88 answer has no serial number, so it reads as empty.
    EXPECT_EQ("", feedback->getSerialNumber());

    Pointer<zel_client::Version> version = client.service->queryVersion();
    // Likewise, "2.13" is expected as 213, with the service's name as the text.
    EXPECT_EQ(213u, version->version);
    EXPECT_EQ("Norvane", version->text);
}

TEST(ZelServiceTest, SystemsAreForgottenWhenTheConnectionEndsButTheConfigurationIsKept) {
    ClientRig client(station());
    client.service->connect();
    // The first lookup is what fetches the configuration.
    ASSERT_FALSE(client.service->findCfgXmlSystem(1).isNull());

    // disconnect drops every system, and listeners are told on a thread other than the caller's,
    // as the "@other" label shows.
    client.service->disconnect();
    EXPECT_EQ(0, client.service->getDigitalSystems().size());
    EXPECT_FALSE(client.service->isConnected());
    EXPECT_EQ((Lines{"connect", "disconnect @other"}),
              (Lines{client.log.texts()[0], client.callsWithThreads().at(1)}));
    EXPECT_FALSE(client.service->findCfgXmlSystem(2).isNull());
    const Lines requests = client.requests();
    // System 2 is found after the disconnect with still only one config query, so the kept
    // configuration is reused and not fetched again.
    EXPECT_EQ(1, std::count(requests.begin(), requests.end(), configQuery));

    // The service ends it: the same for the listeners, once.
    client.service->connect();
    ASSERT_EQ(2, client.service->getDigitalSystems().size());
    // Now the service side closes. awaitDisconnects counts both ends so far, and the log must show
    // exactly one disconnect for each connection.
    client.fake.close();
    ASSERT_TRUE(client.probe.awaitDisconnects(2));
    EXPECT_EQ((Lines{"connect", "disconnect", "connect", "disconnect"}), client.log.texts());
    EXPECT_EQ(0, client.service->getDigitalSystems().size());
}

TEST(ZelServiceTest, AFailureOfTheConnectionIsReportedOnceAndThenItsEnd) {
    ClientRig client(station());
    client.service->connect();
    // The event's tag never closes. The reader reports this one malformed text as a failure, then
    // ends the connection.
    client.fake.send("<Event System=\"1\"\r\n");
    ASSERT_TRUE(client.probe.awaitDisconnects(1));
    const Lines calls = client.log.texts();
    // Exactly connect, one failure and one disconnect; there is no second failure for the same
    // fault.
    ASSERT_EQ(3u, calls.size());
    EXPECT_THAT(calls[1], ::testing::StartsWith("failure Communicationerror: "));
    EXPECT_EQ("disconnect", calls[2]);
    EXPECT_EQ(0, client.service->getDigitalSystems().size());
}

// The connector drops an event that cannot be routed; the connection stays and later events arrive.
TEST(ZelServiceTest, EventsWithoutASystemOrGroupToGoToAreDropped) {
    ClientRig client(station());
    client.service->connect();
    client.service->getDigitalSystem(1)->addListener(
        vorn::StaticPointer<zel_client::DigitalSystemListener>(&client.log));
    // Each of these either names no known system (none, 9, "one"), goes to the HSI-88, or carries
    // content system 1 does not route: an error without ErrorCode, nothing, or a Version. None of
    // them reaches the log or ends the connection.
    const Lines dropped = {
        "<Event><Power>1</Power></Event>\r\n",
        Fake::event(9, "<Power>1</Power>"),
        "<Event System=\"one\"><Power>1</Power></Event>\r\n",
        Fake::event(2, "<Power>1</Power>"),
        Fake::event(1, "<SystemError>no code</SystemError>"),
        Fake::event(1, ""),
        Fake::event(1, "<Version Text=\"x\">1</Version>"),
    };
    for (const std::string& event : dropped)
        client.fake.send(event);
    // A well-formed error sent after the dropped ones. It arrives second in the log, so every
    // event before it was read and discarded.
    client.fake.send(Fake::event(1, "<SystemError ErrorCode=\"7\">Firmwareerror</SystemError>"));
    ASSERT_TRUE(client.log.await(2));
    EXPECT_EQ((Lines{"connect", "error Firmwareerror 7 @dispatcher"}),
              (Lines{client.log.texts()[0], client.callsWithThreads()[1]}));
    EXPECT_TRUE(client.service->isConnected());
    // The Power 1 events went nowhere; system 1 keeps the power off that it was given at connect.
    EXPECT_FALSE(client.service->getDigitalSystem(1)->getFunctionGroupPower()->isPower());
}

TEST(ZelServiceTest, ARestartEventDropsTheKeptConfiguration) {
    ClientRig client(station());
    client.service->connect();
    client.service->getDigitalSystem(1)->addListener(
        vorn::StaticPointer<zel_client::DigitalSystemListener>(&client.log));
    // Both lookups fill the kept configuration before the restart event arrives.
    client.service->findCfgXmlSystem(1);
    client.service->findCfgXmlSystem(2);
    const std::size_t before = client.requests().size();

    client.fake.send(Fake::event(1, "<Restart/>"));
    ASSERT_TRUE(client.log.await(2));
    EXPECT_EQ("restart @dispatcher", client.callsWithThreads()[1]);
    EXPECT_FALSE(client.service->findCfgXmlSystem(1).isNull());
    // After the restart event, the service re-queries system 1 and its power. The lookup at the
    // line above then has to fetch the configuration again, because the kept one was dropped.
    EXPECT_EQ((Lines{"<Query System=\"1\"><System/></Query>", powerQuery, configQuery}),
              client.requestsFrom(before));
}

TEST(ZelServiceTest, ConfigurationOfASystemIsFoundAndStoredWithinTheWholeConfiguration) {
    // The exact text the store must send: the whole Service configuration with only the Velmora
    // entry changed and its Id attribute kept.
    ClientRig client(
        station({{"<Set><Config><Service><Server><Enabled>true</Enabled><Port>51400</Port></Server>"
                  "<Systems><Velmora Id=\"1\"><Enabled>0</Enabled><Port>3</Port></Velmora>"
                  "<Hsi88 Id=\"2\"><Enabled>1</Enabled></Hsi88></Systems></Service></Config></Set>",
                  Fake::response("")}}));
    client.service->connect();
    // An id with no entry gives a null pointer, not an exception.
    EXPECT_TRUE(client.service->findCfgXmlSystem(5).isNull());
    EXPECT_EQ("<Hsi88 Id=\"2\"><Enabled>1</Enabled></Hsi88>",
              xmltext::text(client.service->qetCfgXmlSystem(2)));
    const std::size_t before = client.requests().size();

    Pointer<vorn::XmlElement> changed =
        xmltext::parse("<Velmora><Enabled>0</Enabled><Port>3</Port></Velmora>");
    // Storing for an id with no entry throws (outcome reports it as "null") and sends no request.
    EXPECT_EQ("null", outcome([&] { client.service->setCfgXmlSystem(5, changed); }));
    EXPECT_EQ(Lines{}, client.requestsFrom(before));

    EXPECT_EQ("ok", outcome([&] { client.service->setCfgXmlSystem(1, changed); }));
    EXPECT_EQ(1u, client.requestsFrom(before).size());
    // The kept configuration has the change, and only that: the caller's element is not shared.
    changed->addElement("Later");
    EXPECT_EQ("<Velmora Id=\"1\"><Enabled>0</Enabled><Port>3</Port></Velmora>",
              xmltext::text(client.service->findCfgXmlSystem(1)));

    // A failed store keeps the change all the same.
    client.fake.setScript(Fake::answering({}));
    EXPECT_THAT(outcome([&] { client.service->setCfgXmlSystem(2, xmltext::parse("<Hsi88/>")); }),
                ::testing::StartsWith("service: "));
    EXPECT_EQ("<Hsi88 Id=\"2\"/>", xmltext::text(client.service->findCfgXmlSystem(2)));
    EXPECT_EQ(2u, client.requestsFrom(before).size());
}

TEST(ZelServiceTest, ConfigurationWithoutSystemsOrWithAnEntryWithoutIdFailsTheLookup) {
    ClientRig client(Fake::answering(
        {{listQuery, Fake::response("<SystemList/>")}, {configQuery, Fake::response("<Service/>")}}));
    client.service->connect();
    EXPECT_EQ("xml: Xml-element 'Systems' missing.", outcome([&] { client.service->findCfgXmlSystem(1); }));
    // One entry without an Id makes the lookup fail even for id 1, which is present.
    client.fake.setScript(Fake::answering({{configQuery, Fake::config("<Velmora Id=\"1\"/><Hsi88/>")}}));
    // queryCfgXmlSystem fetches the configuration again explicitly and replaces the kept one.
    client.service->queryCfgXmlSystem();
    EXPECT_EQ("null", outcome([&] { client.service->findCfgXmlSystem(1); }));
    client.fake.setScript(Fake::answering({{configQuery, Fake::response("<Config/>")}}));
    // A Config without Service already fails when queried, unlike a missing Systems, which fails
    // only at lookup.
    EXPECT_EQ("xml: Xml-element 'Service' missing.", outcome([&] { client.service->queryCfgXmlSystem(); }));
}

// The power query's answer and a power event in one send: the event waits until the system it names
// has been made, and is then applied.
TEST(ZelServiceTest, APowerEventRightBehindThePowerAnswerIsNotLost) {
    ClientRig client(Fake::answering({{listQuery, Fake::systemList({Fake::velmora(1)})},
                                      {powerQuery, Fake::power(true) + Fake::event(1, "<Power>0</Power>")}}));
    client.service->connect();
    Pointer<zel_client::FunctionGroupPower> power =
        client.service->getDigitalSystem(1)->getFunctionGroupPower();
    power->addListener(vorn::StaticPointer<zel_client::FunctionGroupPowerListener>(&client.log));
    // Events are handled in order, so once this later event has been logged the earlier power
    // event has been handled too.
    client.fake.send(Fake::event(1, "<ShortCircuit>1</ShortCircuit>"));
    ASSERT_TRUE(client.log.await(2));
    // The power is off, so the event was applied after system 1 was made rather than lost.
    EXPECT_FALSE(power->isPower());
}

// A program keeps the power group of a system whose connection ended: the group stays valid, fails
// while there is no connection, and is answered over the next one.
TEST(ZelServiceTest, AHeldPowerGroupOutlivesItsConnection) {
    ClientRig client(station({{"<Set><Power>1</Power></Set>", Fake::power(true)}}));
    client.service->connect();
    Pointer<zel_client::FunctionGroupPower> power =
        client.service->getDigitalSystem(1)->getFunctionGroupPower();
    power->addListener(vorn::StaticPointer<zel_client::FunctionGroupPowerListener>(&client.log));
    client.fake.close();
    ASSERT_TRUE(client.probe.awaitDisconnects(1));
    ASSERT_EQ(0, client.service->getDigitalSystems().size());
    // The connection is known to be over: the request fails at once.
    EXPECT_EQ("communication: Communicationerror: Network error. Transport endpoint is not connected "
              "(Errorcode:107)",
              outcome([&] { power->setPower(true); }));
    // Once the connection is also ended from this side, the request still fails with a
    // communication error, and the last known power state stays as it was.
    client.service->disconnect();

    EXPECT_THAT(outcome([&] { power->setPower(true); }), ::testing::StartsWith("communication: "));
    EXPECT_FALSE(power->isPower());

    // After a new connect, the old group's request is answered. Its listener hears the change on
    // the caller's thread, as the "@caller" label shows.
    client.service->connect();
    EXPECT_EQ("ok", outcome([&] { power->setPower(true); }));
    EXPECT_TRUE(power->isPower());
    EXPECT_EQ((Lines{"connect", "disconnect", "connect", "power 1 @caller"}),
              (Lines{client.log.texts()[0], client.log.texts()[1], client.log.texts()[2],
                     client.callsWithThreads()[3]}));
    // The old system gets no events, the new one does: with the same listener on both groups, each
    // event is heard once.
    client.service->getDigitalSystem(1)->getFunctionGroupPower()->addListener(
        vorn::StaticPointer<zel_client::FunctionGroupPowerListener>(&client.log));
    client.fake.send(Fake::event(1, "<ShortCircuit>1</ShortCircuit>"));
    client.fake.send(Fake::event(1, "<ShortCircuit>0</ShortCircuit>"));
    ASSERT_TRUE(client.log.await(6));
    const Lines texts = client.log.texts();
    // Each short circuit is logged once, so only the new group receives events.
    EXPECT_EQ((Lines{"short 1", "short 0"}), Lines(texts.begin() + 4, texts.end()));
}

// A listener called on the dispatcher may use the library: requests, getters, registrations and the
// end of the connection.
TEST(ZelServiceTest, AListenerMayCallTheLibraryFromAnEvent) {
    ClientRig client(station({{"<Query><Version/></Query>", Fake::version("Norvane", "2.13")}}));
    client.service->connect();
    Pointer<DigitalSystem> system = client.service->getDigitalSystem(1);
    system->addListener(vorn::StaticPointer<zel_client::DigitalSystemListener>(&client.log));
    std::string seen;
    // Runs on the dispatcher inside the error notification: a request, getters, a listener
    // registration and a disconnect all happen from within the event.
    client.log.onCall("error", [&] {
        seen = client.service->queryVersion()->text + " " + system->getDescription() + " " +
               std::to_string(client.service->getDigitalSystems().size());
        system->getFunctionGroupPower()->addListener(
            vorn::StaticPointer<zel_client::FunctionGroupPowerListener>(&client.log));
        client.service->disconnect();
    });
    client.fake.send(Fake::event(1, "<SystemError ErrorCode=\"1\">x</SystemError>"));
    ASSERT_TRUE(client.log.await(3));
    // The description reads "Velmora USB1", and both systems still exist at the time of the call.
    EXPECT_EQ("Norvane Velmora USB1 2", seen);
    // The end comes from the reader once the event's call is over.
    EXPECT_EQ((Lines{"connect", "error x 1", "disconnect"}), client.log.texts());
    // The disconnect from the callback took effect: no systems remain.
    EXPECT_EQ(0, client.service->getDigitalSystems().size());

    // Removes the hook so that the next connect's notifications run nothing extra.
    client.log.onCall("", nullptr);
    client.service->connect();
    EXPECT_EQ(2, client.service->getDigitalSystems().size());
}

// A listener that connects again from an event: the end of the old connection is reported after the
// new one has its systems, and leaves them.
TEST(ZelServiceTest, AReconnectFromAListenerKeepsTheNewSystems) {
    ClientRig client(station());
    client.service->connect();
    listenTo(client, client.service->getDigitalSystem(1));
    // The hook runs before the log records its call. That is why the inner connect's line comes
    // before the "error" line.
    client.log.onCall("error", [&] { client.service->connect(); });
    client.fake.send(Fake::event(1, "<SystemError ErrorCode=\"1\">x</SystemError>"));
    ASSERT_TRUE(client.probe.awaitDisconnects(1));
    client.log.onCall("", nullptr);
    EXPECT_EQ((Lines{"connect", "connect", "error x 1", "disconnect"}), client.log.texts());
    // The old connection's disconnect does not remove the systems made by the new connection.
    ASSERT_EQ(2, client.service->getDigitalSystems().size());
    // The fake saw two connections.
    EXPECT_EQ(2u, client.fake.getConnectionCount());

    // The new system is a new object, so it needs the listener again; its error event must arrive.
    listenTo(client, client.service->getDigitalSystem(1));
    client.fake.send(Fake::event(1, "<SystemError ErrorCode=\"2\">y</SystemError>"));
    ASSERT_TRUE(client.log.awaitCall("error y 2"));
}

TEST(ZelServiceTest, ServiceRequestsGoOutBareAndTheirRefusalsArrive) {
    // Service-level requests carry no System attribute. The scripted refusals come with system 0.
    ClientRig client(station({{"<Shutdown/>", Fake::error(0, 23, "Error: shutdown not possible.")},
                              {"<Restart/>", Fake::error(0, 24, "Error: restart not possible.")}}));
    client.service->connect();
    EXPECT_EQ("service: Zel-service reports: Error: shutdown not possible.",
              outcome([&] { client.service->shutdown(); }));
    EXPECT_EQ("service: Zel-service reports: Error: restart not possible.",
              outcome([&] { client.service->restart(); }));
    // The location is the loopback address that the rig connects to.
    EXPECT_EQ("127.0.0.1", client.service->getLocation());
}

TEST(ZelServiceTest, RestartOfAllSystemsGoesInIdOrderAndStopsAtTheFirstFailure) {
    ClientRig client(
        station({{"<Restart System=\"1\"/>", Fake::answer(1, "")},
                 {"<Restart System=\"2\"/>", Fake::answer(2, "")},
                 {"<Query System=\"2\"><System/></Query>", Fake::systemAnswer(Fake::hsi88(2))}}));
    client.service->connect();
    std::size_t before = client.requests().size();
    client.service->restartAllDigitalSystems();
    // In id order, each restart is followed by a re-query of that system. System 1 also has its
    // power re-queried; system 2 does not.
    EXPECT_EQ((Lines{"<Restart System=\"1\"/>", "<Query System=\"1\"><System/></Query>", powerQuery,
                     "<Restart System=\"2\"/>", "<Query System=\"2\"><System/></Query>"}),
              client.requestsFrom(before));

    // With no answers scripted, the first restart fails and nothing else is sent.
    client.fake.setScript(Fake::answering({}));
    before = client.requests().size();
    EXPECT_THAT(outcome([&] { client.service->restartAllDigitalSystems(); }),
                ::testing::StartsWith("service: "));
    EXPECT_EQ((Lines{"<Restart System=\"1\"/>"}), client.requestsFrom(before));
}

// A system that restarted but does not run keeps none of the others from its restart; its refusal comes
// once all have restarted.
TEST(ZelServiceTest, RestartOfAllSystemsGoesPastASystemThatDoesNotRun) {
    ClientRig client(
        station({{"<Restart System=\"1\"/>", Fake::error(1, 64, "Error: the Velmora is inactive.")},
                 {"<Restart System=\"2\"/>", Fake::error(2, 65, "Error: the HSI-88 is inactive.")},
                 {"<Query System=\"2\"><System/></Query>", Fake::systemAnswer(Fake::hsi88(2))}}));
    client.service->connect();
    const std::size_t before = client.requests().size();
    EXPECT_EQ("service: Zel-service reports: Error: the Velmora is inactive.",
              outcome([&] { client.service->restartAllDigitalSystems(); }));
    // Both systems refuse, yet each restart is still followed by its re-query. The fault thrown is
    // system 1's, the first refusal.
    EXPECT_EQ((Lines{"<Restart System=\"1\"/>", "<Query System=\"1\"><System/></Query>", powerQuery,
                     "<Restart System=\"2\"/>", "<Query System=\"2\"><System/></Query>"}),
              client.requestsFrom(before));
}

TEST(ZelServiceTest, MapValuesComeAsACountedArrayInKeyOrder) {
    std::map<std::string, Pointer<int>> map;
    // An empty map gives an array that is empty but not null.
    EXPECT_EQ(0, vorn::DataConverter::mapValuesToArray(map).size());
    EXPECT_FALSE(vorn::DataConverter::mapValuesToArray(map).isNull());
    map["b"] = vorn::DynamicPointer<int>(new int(2));
    map["a"] = vorn::DynamicPointer<int>(new int(1));
    // The values come in key order, "a" before "b", whatever the insertion order. The array is a
    // snapshot: adding "0" afterwards leaves its size at 2.
    Pointer<Pointer<int>> values = vorn::DataConverter::mapValuesToArray(map);
    map["0"] = vorn::DynamicPointer<int>(new int(0));
    ASSERT_EQ(2, values.size());
    EXPECT_EQ(1, **values[0]);
    EXPECT_EQ(2, **values[1]);
}

} // namespace
