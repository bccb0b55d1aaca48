#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zel_client/tests/doubles/FakeZelServer.h"
#include "zelsuite/main/ZelSuiteView.h"

class QTreeWidgetItem;
class BaseDialog;
class TestProgramDir;

// A Service entry of the suite file.
struct ServiceEntry {
    bool enabled;
    std::string host;
    uint32_t port;
};

// A suite file that starts no local service and lists these services.
std::string suiteFileWith(const std::vector<ServiceEntry>& services);

// The requests of a client of the suite on the fake: the system list, each system's description, the
// track power (off) and the service's version (the text "Zel-Service" and the number given, such as
// "2.13").
std::vector<std::pair<std::string, std::string>>
serviceAnswers(const std::vector<FakeZelServer::FakeSystem>& systems,
               const std::string& versionNumber = "2.13");
FakeZelServer::Script serviceScript(const std::vector<FakeZelServer::FakeSystem>& systems,
                                    const std::string& versionNumber = "2.13");

// A system that offers no function group.
FakeZelServer::FakeSystem plainSystem(uint32_t id, int type, const std::string& name, const std::string& port,
                                      bool active);

// The texts of an item's children, in order.
QStringList childTexts(QTreeWidgetItem* item);
// The dialog the main window shows.
BaseDialog* shownDialog(ZelSuiteView& window);

// The main window of a suite file in the program directory that lists the service on that loopback port,
// at the size the program gives it, shown; the suite's configuration is loaded from that file.
std::unique_ptr<ZelSuiteView> openWindowOn(const TestProgramDir& dir, uint32_t port);
