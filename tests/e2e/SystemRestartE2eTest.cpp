// A digital system's restart against the real ZelService, its hardware first absent, then there: while
// the system does not run after its start the requester is refused as the system's requests are, and the
// other clients hear of the restart all the same; with the simulator there the restart succeeds.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/E2eSupport.h"
#include "tests/e2e/StationService.h"
#include "tests/support/LineClient.h"
#include "vorn/core/Pointer.h"
#include "vorn/platform/ChildProcess.h"
#include "zel_client/connection/TcpConnector.h"
#include "zel_client/errors/ZelServiceException.h"
#include "zel_client/model/DigitalSystem.h"
#include "zel_client/model/ZelService.h"
#include "zel_client/tests/doubles/ClientHandle.h"

namespace {

using e2e::patience;
using rig::Lines;
using vorn::platform::ChildProcess;

struct Case {
    const char* name;
    uint32_t systemId;
    const char* simulator;
    std::vector<std::string> simulatorArguments;
    // The line with which the simulator tells that its device is there.
    const char* ready;
    // The message with which the system's requests are refused while it does not run.
    const char* messageId;
    const char* refusal;
    // How the system list describes the system while it does not run.
    const char* listedInactive;
};

// Names the case in the test's output.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

// The refusal as the client library reports it, and the answer line that carries it.
std::string reported(const Case& c) {
    return std::string("Zel-service reports: ") + c.refusal;
}

std::string answer(const Case& c) {
    const std::string id = std::to_string(c.systemId);
    return "<Response Errors=\"1\" System=\"" + id + "\"><Message Id=\"" + c.messageId + "\">" + c.refusal +
           "</Message></Response>";
}

// Waits until the client has received count lines equal to line; false after the safety time-out.
bool awaitCount(LineClient& client, const std::string& line, std::size_t count) {
    const auto end = std::chrono::steady_clock::now() + patience;
    for (;;) {
        const Lines lines = client.getLines();
        if (static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line)) >= count) return true;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        // No new line: the time-out, or the connection has ended.
        if (client.awaitLines(lines.size() + 1, left).size() == lines.size()) return false;
    }
}

class SystemRestartE2eTest : public ::testing::TestWithParam<Case> {};

TEST_P(SystemRestartE2eTest, WithoutItsHardwareTheRestartIsRefusedAndAnnouncedWithItSucceeds) {
    const Case& c = GetParam();
    e2e::ServiceInstallation installation;
    const std::string devices = "VORN_DEVICE_DIR=" + installation.directory.getPath();
    uint32_t port = 0;
    // Both systems configured, neither simulator there yet.
    std::unique_ptr<ChildProcess> service = e2e::startOnFreePort(
        installation, [](uint32_t servicePort) { return e2e::layoutConfiguration(servicePort); },
        {"<Meta XmlMessages='1'/>"}, {devices}, port);
    ASSERT_TRUE(service != nullptr);

    LineClient other(port);
    rig::ClientHandle client(
        vorn::DynamicPointer<vorn::TcpConnector>(new vorn::TcpConnector("127.0.0.1", port)));
    client.service->connect();
    // Both taken by the service: an event that comes before a client is taken is not its to hear.
    const std::string connected = e2e::xmlMessage(15, "Client connected.");
    ASSERT_EQ(service->awaitLine(connected, patience, 1), connected);
    vorn::Pointer<zel_client::DigitalSystem> system = client.service->getDigitalSystem(c.systemId);
    system->addListener(vorn::StaticPointer<zel_client::DigitalSystemListener>(&client.log));
    ASSERT_FALSE(system->isActive());

    // The library reads the system again and tells its listeners, then reports the refusal.
    try {
        system->restart();
        ADD_FAILURE() << "a restart without the hardware succeeded";
    } catch (const zel_client::ZelServiceException& e) {
        EXPECT_EQ(reported(c), e.getMessage());
        EXPECT_EQ(c.systemId, e.getSystemId());
    }
    EXPECT_FALSE(system->isActive());
    const std::string restartEvent =
        "<Event System=\"" + std::to_string(c.systemId) + "\"><Restart/></Event>";
    EXPECT_TRUE(awaitCount(other, restartEvent, 1));
    // The other client's own restart: its answer, and the event for the library's client.
    EXPECT_EQ(answer(c), e2e::request(other, "<Restart System=\"" + std::to_string(c.systemId) + "\"/>"));
    ASSERT_TRUE(client.log.awaitCall("restart", 2));
    EXPECT_EQ((Lines{"connect @caller", "restart @caller", "restart @dispatcher"}),
              client.callsWithThreads());
    const std::string systems = e2e::request(other, "<Query><System/></Query>");
    EXPECT_NE(std::string::npos, systems.find(c.listedInactive)) << systems;

    ChildProcess simulator(c.simulator, c.simulatorArguments, {devices});
    ASSERT_NE("", simulator.awaitLine(c.ready, patience)) << simulator.getErrors();
    system->restart();
    EXPECT_TRUE(system->isActive());
    EXPECT_TRUE(awaitCount(other, restartEvent, 2));
    EXPECT_EQ((Lines{"connect @caller", "restart @caller", "restart @dispatcher", "restart @caller"}),
              client.callsWithThreads());

    system->removeListener(vorn::StaticPointer<zel_client::DigitalSystemListener>(&client.log));
    client.service->disconnect();
    service->signal(ChildProcess::TERMINATE);
    EXPECT_EQ(0, service->wait(patience));
    EXPECT_EQ("", service->getErrors());
    simulator.closeInput();
    simulator.wait(patience);
}

INSTANTIATE_TEST_SUITE_P(
    Systems, SystemRestartE2eTest,
    ::testing::Values(Case{"Velmora",
                           1,
                           VELMORA_SIM_PROGRAM,
                           {"0"},
                           "ZelUsb0 ",
                           "0064",
                           "Error: the Velmora is inactive.",
                           "<System Id=\"1\" Type=\"1\" Name=\"Velmora\" Port=\"USB0\" Active=\"false\""},
                      Case{"Hsi88",
                           2,
                           HSI88_SIM_PROGRAM,
                           {"usb", "1"},
                           "USB1 ",
                           "0065",
                           "Error: the HSI-88 is inactive.",
                           "<System Id=\"2\" Type=\"2\" Name=\"HSI-88\" Port=\"USB1\" Active=\"false\""}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

} // namespace
