#pragma once

#include <QTreeWidgetItem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vorn/core/Pointer.h"
#include "zel_client/model/DigitalSystem.h"
#include "zel_client/model/ZelService.h"
#include "zel_client/tests/doubles/FakeZelServer.h"
#include "zelsuite/system/DigitalSystemView.h"

class BaseDialog;
class ZelSuiteView;

// A fake ZelService with a command station (system 1) and an HSI-88 (system 2) whose configuration it
// hands out on a Query of Config. It answers a Set of Config and a Restart as the service does, the
// Restart also with the system's Restart event, and can be told to refuse either request, a Restart
// as the service refuses that of a system that restarted but does not run.
class SystemConfigFake {
public:
    // The two systems' entries in the service's Systems element.
    SystemConfigFake(const std::string& velmoraElement, const std::string& hsi88Element);
    ~SystemConfigFake();

    // The entry of the system under the window's top entry, on a connection of its own.
    DigitalSystemView* addView(ZelSuiteView& window, uint32_t systemId);
    // Selects the system's entry and returns the dialog the window then shows.
    BaseDialog* showDialog(ZelSuiteView& window, uint32_t systemId);

    void failConfigQuery(bool on);
    void failSet(bool on);
    // From now on a Restart is answered with the system's refusal (64 for the station, 65 for the
    // HSI-88), and the system described as inactive once it has been restarted so.
    void restartWithoutRunning();

    // The client side of the fake's systems, as the views get them.
    vorn::Pointer<zel_client::DigitalSystem> system(uint32_t systemId);

    // Received lines (carriage return dropped) that start with the text.
    std::vector<std::string> linesStartingWith(const std::string& start);
    // The element of that name in the Systems of the last Set of Config received.
    vorn::Pointer<vorn::XmlElement> lastSetElement(const std::string& name);

    FakeZelServer& server() { return *fake; }

private:
    struct State;
    std::shared_ptr<State> state;
    std::unique_ptr<FakeZelServer> fake;
    vorn::Pointer<zel_client::ZelService> service;
    std::vector<std::unique_ptr<DigitalSystemView>> views;
};

// An element as path to text, order-blind: "Velmora/Protocols/Motorola/Dip1" -> "0"; a Moduls child is
// keyed by its Port attribute ("Hsi88/Moduls[Left]").
std::map<std::string, std::string> flatten(vorn::Pointer<vorn::XmlElement> element);
// The element of the text, parsed.
vorn::Pointer<vorn::XmlElement> parseElement(const std::string& text);
// The keys whose texts differ, or that only one side has.
std::vector<std::string> changedKeys(const std::map<std::string, std::string>& before,
                                     const std::map<std::string, std::string>& after);
