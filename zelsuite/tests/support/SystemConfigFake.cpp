/*
 * Runs a FakeZelServer for a Velmora (system 1) and an HSI-88 (system 2), with a zel_client
 * ZelService connected to it over loopback. The handler answers config queries, config sets,
 * restarts and the queries of restarted systems itself, using flags in a State that the test's
 * setters change under the same mutex. Every other line goes to the standard service answers.
 * Helpers then pick out the last config set and compare XML trees flattened into path-to-value
 * maps.
 */
#include "SystemConfigFake.h"

#include <QTreeWidget>
#include <set>

#include "FakeServices.h"
#include "GuiTestSupport.h"
#include "vorn/xml/XmlAttribute.h"
#include "zel_client/connection/TcpConnector.h"
#include "zel_client/tests/doubles/XmlText.h"
#include "zelsuite/main/ZelSuiteView.h"

using Fake = FakeZelServer;

// Held by a shared pointer, so the handler's own copy keeps it alive as long as the fake calls the
// handler.
struct SystemConfigFake::State {
    std::mutex mutex;
    bool failConfig = false;
    bool failSet = false;
    bool restartWithoutRunning = false;
    // The systems restarted without running.
    std::set<uint32_t> down;
};

namespace {

const char configQuery[] = "<Query><Config/></Query>";

std::vector<Fake::FakeSystem> systems() {
    Fake::FakeSystem station = plainSystem(1, 1, "Velmora", "USB1", true);
    station.versionText = "Velmora 1.07";
    station.versionNumber = "1.07";
    return {station, plainSystem(2, 2, "HSI-88", "COM1", true)};
}

} // namespace

SystemConfigFake::SystemConfigFake(const std::string& velmoraElement, const std::string& hsi88Element)
    : state(std::make_shared<State>()) {
    Fake::Script answers = Fake::answering(serviceAnswers(systems()));
    const std::string config = Fake::config(velmoraElement + hsi88Element);
    std::shared_ptr<State> shared = state;
    // The handler captures the shared state, not this.
    fake = std::make_unique<Fake>([answers, config, shared](const std::string& received) {
        std::string line = received;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // One lock per request, so each answer sees one consistent set of flags.
        std::lock_guard<std::mutex> lock(shared->mutex);
        if (line == configQuery) {
            return std::vector<Fake::Reply>{
                {shared->failConfig ? Fake::error(0, 19, "Error: object not supported.") : config}};
        }
        if (line.rfind("<Set><Config>", 0) == 0) {
            return std::vector<Fake::Reply>{{shared->failSet
                                                 ? Fake::error(0, 52, "Error: configuration not stored.")
                                                 : Fake::response("")}};
        }
        // Each system is a copy, so marking it inactive below leaves the list unchanged.
        for (Fake::FakeSystem system : systems()) {
            const std::string id = std::to_string(system.id);
            if (line == "<Restart System=\"" + id + "\"/>") {
                // A normal restart answers, then sends a Restart event. With restartWithoutRunning
                // the system is remembered as down and refuses with its inactive error before the
                // event; from then on its System query reports active "0".
                if (!shared->restartWithoutRunning) {
                    return std::vector<Fake::Reply>{{Fake::answer(system.id, "")},
                                                    {Fake::event(system.id, "<Restart/>")}};
                }
                shared->down.insert(system.id);
                const std::string refusal = system.id == 1
                                                ? Fake::error(1, 64, "Error: the Velmora is inactive.")
                                                : Fake::error(2, 65, "Error: the HSI-88 is inactive.");
                return std::vector<Fake::Reply>{{refusal}, {Fake::event(system.id, "<Restart/>")}};
            }
            if (line == "<Query System=\"" + id + "\"><System/></Query>" &&
                shared->down.count(system.id) != 0) {
                system.active = "0";
                return std::vector<Fake::Reply>{{Fake::systemAnswer(system)}};
            }
        }
        // Unmatched requests are passed on as received, carriage return included.
        return answers(received);
    });
    service = vorn::DynamicPointer<zel_client::ZelService>(new zel_client::ZelService(
        vorn::DynamicPointer<vorn::TcpConnector>(new vorn::TcpConnector("127.0.0.1", fake->getPort()))));
    service->connect();
}

SystemConfigFake::~SystemConfigFake() {
    // The views go first, then the service is disconnected and released while the fake is still
    // running.
    views.clear();
    service->disconnect();
    service.setNull();
    fake.reset();
}

DigitalSystemView* SystemConfigFake::addView(ZelSuiteView& window, uint32_t systemId) {
    // Each view hangs under the tree's first top-level item and lives in views until the
    // destructor.
    views.push_back(std::make_unique<DigitalSystemView>(treeOf(window)->topLevelItem(0),
                                                        service->getDigitalSystem(systemId)));
    return views.back().get();
}

BaseDialog* SystemConfigFake::showDialog(ZelSuiteView& window, uint32_t systemId) {
    treeOf(window)->setCurrentItem(addView(window, systemId)->getTreeItem());
    return shownDialog(window);
}

void SystemConfigFake::failConfigQuery(bool on) {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->failConfig = on;
}

void SystemConfigFake::failSet(bool on) {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->failSet = on;
}

void SystemConfigFake::restartWithoutRunning() {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->restartWithoutRunning = true;
}

vorn::Pointer<zel_client::DigitalSystem> SystemConfigFake::system(uint32_t systemId) {
    return service->getDigitalSystem(systemId);
}

std::vector<std::string> SystemConfigFake::linesStartingWith(const std::string& start) {
    std::vector<std::string> found;
    for (std::string line : fake->getLines()) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.rfind(start, 0) == 0) {
            found.push_back(line);
        }
    }
    return found;
}

vorn::Pointer<vorn::XmlElement> SystemConfigFake::lastSetElement(const std::string& name) {
    // A null pointer when no set was sent. Otherwise the last set is parsed and followed down
    // Config/Service/Systems to the named element.
    std::vector<std::string> sets = linesStartingWith("<Set><Config>");
    if (sets.empty()) {
        return vorn::Pointer<vorn::XmlElement>();
    }
    return parseElement(sets.back())
        ->getElement("Config")
        ->getElement("Service")
        ->getElement("Systems")
        ->getElement(name);
}

namespace {

void flattenInto(vorn::Pointer<vorn::XmlElement> element, const std::string& path,
                 std::map<std::string, std::string>& into) {
    // A leaf maps its path to its first value. For example, `<Velmora><Moduls
    // Port="Left">1</Moduls></Velmora>` gives "Velmora/Moduls[Left]" → "1". The Port suffix keeps
    // such siblings apart; other siblings of one name share a key, and the later one overwrites
    // it.
    if (element->getElementCount() == 0) {
        into[path] = element->getFirstValue();
        return;
    }
    vorn::XmlElementIterator children = element->getElementIterator();
    while (children.hasMore()) {
        vorn::Pointer<vorn::XmlElement> child = children.next();
        std::string key = path + "/" + child->getName();
        vorn::Pointer<vorn::XmlAttribute> port = child->getAttribute("Port");
        if (!port.isNull()) {
            key += "[" + port->getValue() + "]";
        }
        flattenInto(child, key, into);
    }
}

} // namespace

std::map<std::string, std::string> flatten(vorn::Pointer<vorn::XmlElement> element) {
    std::map<std::string, std::string> into;
    flattenInto(element, element->getName(), into);
    return into;
}

vorn::Pointer<vorn::XmlElement> parseElement(const std::string& text) {
    return xmltext::parse(text);
}

std::vector<std::string> changedKeys(const std::map<std::string, std::string>& before,
                                     const std::map<std::string, std::string>& after) {
    std::vector<std::string> keys;
    // First come keys changed or dropped, in key order, then keys only in after. For example,
    // before {a:1, b:2} and after {a:1, b:3, c:4} give b, c.
    for (const auto& entry : before) {
        auto found = after.find(entry.first);
        if (found == after.end() || found->second != entry.second) {
            keys.push_back(entry.first);
        }
    }
    for (const auto& entry : after) {
        if (before.find(entry.first) == before.end()) {
            keys.push_back(entry.first);
        }
    }
    return keys;
}
