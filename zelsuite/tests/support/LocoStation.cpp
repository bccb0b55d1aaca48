/*
 * Plays a fake service for locomotive tests and adds the client and window fixtures those tests
 * use. answer handles each received line in order: the failure marker, the track power, Loco
 * queries and sets, then the exact-match table built at construction; presets and the marker are
 * set by the test under the same mutex that answer takes. FakeConnection connects a client library
 * service to the fake on construction and disconnects it on destruction, and SuiteWindow builds a
 * main window on its own program directory and tears the pieces down in reverse.
 */
#include "LocoStation.h"

#include "FakeServices.h"
#include "zel_client/connection/TcpConnector.h"
#include "zelsuite/common/SuiteNls.h"
#include "zelsuite/config/CfgSuite.h"
#include "zelsuite/config/ConfigManager.h"

using Fake = FakeZelServer;

namespace {

// The value of the first attribute of that name in the line; empty when there is none.
std::string attributeOf(const std::string& line, const std::string& name) {
    const std::string key = " " + name + "=\"";
    const std::size_t start = line.find(key);
    if (start == std::string::npos) return "";
    const std::size_t value = start + key.size();
    return line.substr(value, line.find('"', value) - value);
}

} // namespace

const char LocoStation::errorText[] = "Error: command failed.";

LocoStation::LocoStation(std::vector<Fake::FakeSystem> systems, bool powerOn)
    : table(serviceAnswers(systems)), power(powerOn) {}

Fake::Script LocoStation::script() {
    return [this](const std::string& line) { return answer(line); };
}

void LocoStation::presetLoco(uint32_t address, const std::string& protocol, const std::string& children) {
    std::lock_guard<std::mutex> lock(mutex);
    // Keyed by the decimal address followed by the protocol, as answer looks it up; a second
    // preset for the same locomotive replaces the first.
    presets[std::to_string(address) + protocol] = children;
}

void LocoStation::failRequestsWith(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    failing = text;
}

Fake::FakeSystem LocoStation::station(uint32_t id, bool withPower) {
    Fake::FakeSystem system = Fake::velmora(id);
    std::vector<Fake::FakeGroup> groups;
    for (Fake::FakeGroup group : system.groups) {
        // X0 is added to the control group's protocols; every group but power is kept, and power
        // only when withPower is set.
        if (group.name == "control") group.protocols.push_back("X0");
        if (group.name != "power" || withPower) groups.push_back(group);
    }
    system.groups = groups;
    return system;
}

std::string LocoStation::queryLoco(uint32_t address, const std::string& protocol) {
    return "<Query><Loco Address=\"" + std::to_string(address) + "\" Protocol=\"" + protocol +
           "\" MultiProtocol=\"1\"/></Query>";
}

std::string LocoStation::setLoco(uint32_t address, const std::string& protocol, const std::string& children) {
    return "<Set><Loco Address=\"" + std::to_string(address) + "\" Protocol=\"" + protocol +
           "\" MultiProtocol=\"1\">" + children + "</Loco></Set>";
}

std::vector<Fake::Reply> LocoStation::answer(const std::string& received) {
    std::string line = received;
    // A trailing carriage return is dropped so that the exact comparisons below match.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::lock_guard<std::mutex> lock(mutex);
    // The marker is checked first, so it also fails power queries and table requests whose text
    // contains it.
    if (!failing.empty() && line.find(failing) != std::string::npos) {
        return {{Fake::error(1, 19, errorText)}};
    }
    // The station's own power state is answered here, ahead of the table's power entry, which
    // always reports off.
    if (line == "<Query><Power/></Query>") return {{Fake::power(power)}};
    if (line == "<Set><Power>1</Power></Set>" || line == "<Set><Power>0</Power></Set>") {
        power = line == "<Set><Power>1</Power></Set>";
        return {{Fake::power(power)}};
    }
    const bool query = line.rfind("<Query><Loco ", 0) == 0;
    if (query || line.rfind("<Set><Loco ", 0) == 0) {
        const uint32_t address = static_cast<uint32_t>(std::stoul(attributeOf(line, "Address")));
        const std::string protocol = attributeOf(line, "Protocol");
        if (query) {
            // A query reports the preset children or, without a preset, speed 0 forwards from
            // Fake::speed; a Set never changes what later queries get.
            auto preset = presets.find(std::to_string(address) + protocol);
            return {{Fake::loco(address, protocol,
                                preset != presets.end() ? preset->second
                                                        : Fake::speed(protocol, 0, "forwards"))}};
        }
        const std::size_t start = line.find('>', line.find("<Loco ")) + 1;
        // The children are the text between the '>' that closes the Loco start tag and the last
        // "</Loco>".
        std::string children = line.substr(start, line.rfind("</Loco>") - start);
        // The service reports the speed with its base.
        const std::size_t speed = children.find("<Speed");
        if (speed != std::string::npos) {
            // The Base attribute goes before the '>' of the first Speed tag, so
            // "<Speed>10</Speed>" comes back as "<Speed Base=\"N\">10</Speed>", with N from
            // Fake::maxSpeedStep for the protocol.
            children.insert(children.find('>', speed),
                            " Base=\"" + std::to_string(Fake::maxSpeedStep(protocol)) + "\"");
        }
        return {{Fake::loco(address, protocol, children)}};
    }
    for (const auto& entry : table) {
        if (entry.first == line) return {{entry.second}};
    }
    return {{Fake::error(0, 19, "Error: object not supported.")}};
}

FakeConnection::FakeConnection(uint32_t port)
    : service(vorn::DynamicPointer<zel_client::ZelService>(new zel_client::ZelService(
          vorn::DynamicPointer<vorn::TcpConnector>(new vorn::TcpConnector("127.0.0.1", port))))) {
    // The service connects as soon as the object is built; the destructor disconnects it.
    service->connect();
}

FakeConnection::~FakeConnection() {
    service->disconnect();
}

QStringList toList(const std::vector<std::string>& lines) {
    QStringList list;
    for (const std::string& line : lines)
        list << QString::fromStdString(line);
    return list;
}

QStringList linesFrom(Fake& fake, std::size_t mark) {
    std::vector<std::string> lines = fake.getLines();
    QStringList result;
    // The mark is an index into all of the fake's lines; a mark at or past the end gives an empty
    // list.
    for (std::size_t i = mark; i < lines.size(); ++i) {
        std::string line = lines[i];
        if (!line.empty() && line.back() == '\r') line.pop_back();
        result << QString::fromStdString(line);
    }
    return result;
}

SuiteWindow::SuiteWindow() : dir(std::make_unique<TestProgramDir>()) {
    // The empty list gives a suite file with no services, and the configuration is loaded from it
    // before the window is built.
    dir->write("ZelSuite.xml", suiteFileWith({}));
    suiteConfig = ConfigManager::loadCfgSuite();
    window = std::make_unique<ZelSuiteView>();
    window->show();
}

SuiteWindow::~SuiteWindow() {
    // Teardown runs in reverse of construction: the window goes before the configuration it was
    // built with, and the directory last, which also resets the program path.
    window.reset();
    suiteConfig.setNull();
    dir.reset();
    // The catalogue pointer is cleared so that nothing after this window reaches it.
    SuiteNls::pSuiteNls = nullptr;
}
