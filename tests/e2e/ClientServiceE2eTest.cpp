// The client library against the real ZelService on both simulators: the systems, track power with its
// events, station errors, a system's configuration, and the service's shutdown and restart.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/StationService.h"
#include "vorn/core/Pointer.h"
#include "zel_client/config/CfgVelmora.h"
#include "zel_client/connection/TcpConnector.h"
#include "zel_client/errors/CommunicationException.h"
#include "zel_client/errors/ZelServiceException.h"
#include "zel_client/model/DigitalSystem.h"
#include "zel_client/model/FunctionGroupPower.h"
#include "zel_client/model/ZelService.h"
#include "zel_client/tests/doubles/ClientHandle.h"

namespace {

using e2e::LayoutStationService;
using rig::Lines;
using vorn::Pointer;
using zel_client::DigitalSystem;

// A client program's handle on the rig's service.
class Client : public rig::ClientHandle {
public:
    explicit Client(uint32_t port)
        : rig::ClientHandle(
              vorn::DynamicPointer<vorn::TcpConnector>(new vorn::TcpConnector("127.0.0.1", port))) {}

    // The calls from index on, each with its thread.
    Lines callsFrom(std::size_t index) {
        Lines calls = callsWithThreads();
        return index < calls.size() ? Lines(calls.begin() + static_cast<long>(index), calls.end()) : Lines();
    }
};

std::string describe(Pointer<DigitalSystem> system) {
    return std::to_string(system->getId()) + " " + std::to_string(system->getSystemType()) + " " +
           system->getName() + " " + system->getPort() + " " + (system->isActive() ? "active" : "inactive");
}

TEST(ClientServiceE2eTest, SystemsPowerEventsAndConfigurationOfTheSimulatedLayout) {
    LayoutStationService layout(true);
    ASSERT_TRUE(layout.start());
    Client client(layout.port);
    client.service->connect();

    Pointer<Pointer<DigitalSystem>> systems = client.service->getDigitalSystems();
    ASSERT_EQ(2, systems.size());
    EXPECT_EQ("1 1 Velmora USB0 active", describe(*systems[0]));
    EXPECT_EQ("2 2 HSI-88 USB1 active", describe(*systems[1]));
    EXPECT_EQ("HSI-88 USB1", (*systems[1])->getDescription());
    Pointer<DigitalSystem> station = *systems[0];
    station->addListener(vorn::StaticPointer<zel_client::DigitalSystemListener>(&client.log));

    // The configuration: a longer short-circuit delay, stored and put into effect by a restart.
    Pointer<zel_client::CfgVelmora> configuration(station->getCfgSystem());
    ASSERT_FALSE(configuration.isNull());
    EXPECT_EQ(20u, configuration->getShortCircuitDelay());
    configuration->setShortCircuitDelay(200);
    station->setCfgSystem(configuration);
    EXPECT_EQ((Lines{"connect @caller", "restart @caller"}), client.callsWithThreads());
    LineClient raw(layout.port);
    EXPECT_THAT(e2e::request(raw, "<Query><Config/></Query>"),
                ::testing::HasSubstr("<ShortCircuitDelay>200</ShortCircuitDelay>"));

    // Power switched by the client, then by another client.
    Pointer<zel_client::FunctionGroupPower> power = station->getFunctionGroupPower();
    power->addListener(vorn::StaticPointer<zel_client::FunctionGroupPowerListener>(&client.log));
    EXPECT_FALSE(power->isPower());
    power->setPower(true);
    EXPECT_TRUE(layout.stationPower());
    EXPECT_EQ(0u, e2e::request(raw, "<Set><Power>0</Power></Set>").find(e2e::ok));
    ASSERT_TRUE(client.log.await(4));
    EXPECT_EQ((Lines{"power 1 @caller", "power 0 @dispatcher"}), client.callsFrom(2));
    EXPECT_FALSE(power->isPower());

    // A short circuit that outlasts the delay cuts the power.
    power->setPower(true);
    ASSERT_TRUE(layout.simulate("short on"));
    ASSERT_TRUE(client.log.awaitCall("power 0", 2));
    ASSERT_TRUE(layout.simulate("short off"));
    ASSERT_TRUE(layout.simulate("error 7"));
    ASSERT_TRUE(client.log.awaitCall("error Firmwareerror 7"));
    EXPECT_EQ((Lines{"power 1 @caller", "short 1 @dispatcher", "power 0 @dispatcher", "short 0 @dispatcher",
                     "error Firmwareerror 7 @dispatcher"}),
              client.callsFrom(4));

    // With console input the service refuses to shut down or restart over TCP.
    try {
        client.service->shutdown();
        ADD_FAILURE() << "shut down";
    } catch (const zel_client::ZelServiceException& e) {
        EXPECT_EQ("Zel-service reports: Error: shutdown not possible.", e.getMessage());
    }
    try {
        client.service->restart();
        ADD_FAILURE() << "restarted";
    } catch (const zel_client::ZelServiceException& e) {
        EXPECT_EQ("Zel-service reports: Error: restart not possible.", e.getMessage());
    }
    EXPECT_TRUE(client.service->isConnected());
    EXPECT_EQ(2, client.service->getDigitalSystems().size());
    client.service->disconnect();
}

TEST(ClientServiceE2eTest, ARestartOfTheServiceEndsTheConnectionOnceAndTheNextConnectWorks) {
    LayoutStationService layout(false);
    ASSERT_TRUE(layout.start());
    Client client(layout.port);
    client.service->connect();
    ASSERT_EQ(2, client.service->getDigitalSystems().size());

    // Its answer comes only when it is written before the service closes the connection.
    try {
        client.service->restart();
    } catch (const vorn::CommunicationException&) {
    }
    ASSERT_TRUE(client.probe.awaitDisconnects(1));
    EXPECT_EQ((Lines{"connect", "disconnect"}), client.log.texts());
    EXPECT_EQ(0, client.service->getDigitalSystems().size());

    ASSERT_TRUE(layout.awaitServer(2));
    client.service->connect();
    Pointer<Pointer<DigitalSystem>> systems = client.service->getDigitalSystems();
    ASSERT_EQ(2, systems.size());
    EXPECT_EQ("1 1 Velmora USB0 active", describe(*systems[0]));
    EXPECT_EQ((Lines{"connect", "disconnect", "connect"}), client.log.texts());
    client.service->disconnect();
}

} // namespace

