// A program of its own on the ZEL client library: it connects to a ZelService, lists the service's
// digital systems, switches the track power of system 1 on and then tells every change of that power
// (another client's switch, a short circuit) until Enter, which switches the power off and ends it.
//
// The README ("Your own program with the client library") gives the line that builds it against the
// two archives of the build; it takes the service's host and port (127.0.0.1 and 51400 when left out).

#include <exception>
#include <iostream>
#include <mutex>
#include <string>

#include "vorn/core/Exception.h"
#include "vorn/core/Pointer.h"
#include "vorn/net/Net.h"
#include "vorn/thread/Thread.h"
#include "zel_client/connection/TcpConnector.h"
#include "zel_client/model/DigitalSystem.h"
#include "zel_client/model/FunctionGroupPower.h"
#include "zel_client/model/FunctionGroupPowerListener.h"
#include "zel_client/model/ZelService.h"
#include "zel_client/model/ZelServiceListener.h"

namespace {

std::mutex outputLock;

// Listeners run on the connection's event thread beside main: one whole line at a time.
void say(const std::string& line) {
    std::lock_guard<std::mutex> lock(outputLock);
    std::cout << line << std::endl;
}

// What the program hears of its connection and of the track power it watches.
class Watcher : public zel_client::ZelServiceListener, public zel_client::FunctionGroupPowerListener {
public:
    void notifyConnect() override { say("Connected."); }
    void notifyDisconnect() override { say("Disconnected."); }
    void notifyCommunicationException(vorn::Pointer<vorn::CommunicationException> e) override {
        say("Connection failed: " + e->getMessage());
    }
    // Told for the answer to our own switch (on main) and for the service's events (on its thread).
    void notifyPowerChanged(bool on) override {
        say(std::string("Heard: track power ") + (on ? "on" : "off"));
    }
    void notifyShortCircuit(bool on) override {
        say(std::string("Heard: short circuit ") + (on ? "began" : "ended"));
    }
};

} // namespace

int main(int argc, char** argv) {
    // Before the first thread or socket of the library, and cleaned up after the last.
    vorn::Thread::init();
    vorn::Net::init();
    int exitCode = 0;
    // Lives longer than the service and its connection, which call it until they end.
    Watcher watcher;
    try {
        const std::string host = argc > 1 ? argv[1] : "127.0.0.1";
        const unsigned int port = argc > 2 ? static_cast<unsigned int>(std::stoul(argv[2])) : 51400;
        // Objects of the library live in its counted pointers: DynamicPointer takes what new made,
        // StaticPointer lends an object that the pointer must not free.
        vorn::Pointer<zel_client::ZelService> service(
            vorn::DynamicPointer<zel_client::ZelService>(new zel_client::ZelService(
                vorn::DynamicPointer<vorn::TcpConnector>(new vorn::TcpConnector(host, port)))));
        service->addListener(vorn::StaticPointer<zel_client::ZelServiceListener>(&watcher));
        service->connect();

        vorn::Pointer<vorn::Pointer<zel_client::DigitalSystem>> systems = service->getDigitalSystems();
        for (int i = 0; i < systems.size(); ++i) {
            vorn::Pointer<zel_client::DigitalSystem> system = *systems[i];
            say("System " + std::to_string(system->getId()) + ": " + system->getDescription() +
                (system->isActive() ? "" : " (inactive)"));
        }

        vorn::Pointer<zel_client::FunctionGroupPower> power =
            service->getDigitalSystem(1)->getFunctionGroupPower();
        power->addListener(vorn::StaticPointer<zel_client::FunctionGroupPowerListener>(&watcher));
        power->setPower(true);
        say(std::string("Track power of system 1: ") + (power->isPower() ? "on" : "off"));

        say("Listening. Enter switches the power off and ends.");
        std::string line;
        std::getline(std::cin, line);
        if (!service->isConnectionClosed()) {
            power->setPower(false);
        }
        power->removeListener(vorn::StaticPointer<zel_client::FunctionGroupPowerListener>(&watcher));
        service->disconnect();
        service->removeListener(vorn::StaticPointer<zel_client::ZelServiceListener>(&watcher));
    } catch (const vorn::Exception& e) {
        say("Error: " + e.getMessage());
        exitCode = 1;
    } catch (const std::exception& e) {
        say(std::string("Error: ") + e.what());
        exitCode = 1;
    }
    vorn::Net::clean();
    vorn::Thread::clean();
    return exitCode;
}
