/*
 * Builds fixtures shared by the suite's GUI tests: suite file text, the request-to-answer table
 * that fake services reply from, plain system descriptions, and helpers that find parts of the
 * main window. openWindowOn ties them together: it writes a suite file into the test's program
 * directory, loads the global suiteConfig from it and only then builds and shows the window.
 */
#include "FakeServices.h"

#include <QTreeWidgetItem>

#include "GuiTestSupport.h"
#include "zelsuite/config/CfgSuite.h"
#include "zelsuite/config/ConfigManager.h"
#include "zelsuite/main/DialogContainer.h"

std::string suiteFileWith(const std::vector<ServiceEntry>& services) {
    std::string text = "<Config><Suite><Nls>EN</Nls><StartZelService>0</StartZelService>"
                       "<StartVandrel>0</StartVandrel><ShownFeedbackElements>16</ShownFeedbackElements>"
                       "<ShownKeyboardElements>32</ShownKeyboardElements><Services>";
    for (const ServiceEntry& service : services) {
        text += "<Service><Enabled>" + std::string(service.enabled ? "1" : "0") + "</Enabled><Host>" +
                service.host + "</Host><Port>" + std::to_string(service.port) + "</Port></Service>";
    }
    return text + "</Services></Suite></Config>";
}

std::vector<std::pair<std::string, std::string>>
serviceAnswers(const std::vector<FakeZelServer::FakeSystem>& systems, const std::string& versionNumber) {
    std::vector<std::pair<std::string, std::string>> table = {
        {"<Query><System/></Query>", FakeZelServer::systemList(systems)},
        {"<Query><Version/></Query>", FakeZelServer::version("Zel-Service", versionNumber)},
        {"<Query><Power/></Query>", FakeZelServer::power(false)}};
    for (const FakeZelServer::FakeSystem& system : systems) {
        // Each system gets its own request keyed by its id, so system 3 is asked for with "<Query
        // System=\"3\"><System/></Query>".
        table.emplace_back("<Query System=\"" + std::to_string(system.id) + "\"><System/></Query>",
                           FakeZelServer::systemAnswer(system));
    }
    return table;
}

FakeZelServer::Script serviceScript(const std::vector<FakeZelServer::FakeSystem>& systems,
                                    const std::string& versionNumber) {
    return FakeZelServer::answering(serviceAnswers(systems, versionNumber));
}

FakeZelServer::FakeSystem plainSystem(uint32_t id, int type, const std::string& name, const std::string& port,
                                      bool active) {
    // The active flag becomes the text "1" or "0"; the remaining text fields stay empty and the
    // group list is empty.
    return FakeZelServer::FakeSystem{id, type, name, port, active ? "1" : "0", "", "", "", {}};
}

QStringList childTexts(QTreeWidgetItem* item) {
    QStringList texts;
    for (int i = 0; i < item->childCount(); ++i) {
        texts << item->child(i)->text(0);
    }
    return texts;
}

BaseDialog* shownDialog(ZelSuiteView& window) {
    // The container is found by its object name.
    return window.findChild<DialogContainer*>("dialogContainer")->getDialog();
}

std::unique_ptr<ZelSuiteView> openWindowOn(const TestProgramDir& dir, uint32_t port) {
    dir.write("ZelSuite.xml", suiteFileWith({{true, "127.0.0.1", port}}));
    // The configuration is loaded from the file just written, so it is in place when the window is
    // constructed.
    suiteConfig = ConfigManager::loadCfgSuite();
    auto window = std::make_unique<ZelSuiteView>();
    window->resize(900, 560);
    window->show();
    return window;
}
