// The command station's settings dialog against the real ZelService on velmora-sim: Apply writes the
// service's file, restarts the station and keeps what the dialog did not change; a station that is not
// there is refused until it is.
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../support/FakeServices.h"
#include "../support/GuiTestSupport.h"
#include "tests/support/LineClient.h"
#include "vorn/core/Exception.h"
#include "vorn/core/Pointer.h"
#include "vorn/platform/ChildProcess.h"
#include "vorn/xml/XmlElement.h"
#include "zel_client/connection/TcpConnector.h"
#include "zel_client/model/ZelService.h"
#include "zel_client/tests/doubles/XmlText.h"
#include "zelsuite/common/SuiteNls.h"
#include "zelsuite/config/CfgSuite.h"
#include "zelsuite/config/ConfigManager.h"
#include "zelsuite/main/ZelSuiteView.h"
#include "zelsuite/system/DigitalSystemView.h"

namespace {

using vorn::platform::ChildProcess;

// The timeout for each awaited output line and for each process exit; the GUI waits use their own
// 60000 ms.
const std::chrono::seconds patience(60);

} // namespace

class StationSettingsE2eTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        dir = std::make_unique<TestProgramDir>();
        dir->write("ZelSuite.xml", suiteFileWith({}));
        suiteConfig = ConfigManager::loadCfgSuite();
        window = std::make_unique<ZelSuiteView>();
        window->show();
    }

    // The view goes before the service it was built on; disconnect is called only when a test got
    // as far as connecting.
    void cleanup() {
        view.reset();
        if (!service.isNull()) {
            service->disconnect();
            service.setNull();
        }
        window.reset();
        suiteConfig.setNull();
        dir.reset();
        SuiteNls::pSuiteNls = nullptr;
    }

    void shortCircuitDelayReachesTheServicesFile() {
        // The simulator is started with argument "0" and gets the test directory as its device
        // directory through the environment; the test waits for its line starting with "ZelUsb0 "
        // before the service starts.
        ChildProcess station(VELMORA_SIM_PROGRAM, {"0"}, {devices()});
        QVERIFY2(!station.awaitLine("ZelUsb0 ", patience).empty(), station.getErrors().c_str());
        std::unique_ptr<ChildProcess> zel = startService();
        QVERIFY(zel != nullptr);
        // The service prints this line each time the station comes up; after Apply the same text
        // is awaited again with a third argument, as the second such line.
        const std::string ready = "Velmora is ready.";
        QVERIFY(!zel->awaitLine(ready, patience).empty());
        QWidget* dialog = showStation(*zel);
        QVERIFY(dialog != nullptr);
        QSpinBox* delay = dialog->findChild<QSpinBox*>("shortCircuitBox");
        // 20 is the delay that startService wrote, so the dialog shows the value from the file.
        QCOMPARE(delay->value(), 20);
        delay->setValue(300);
        dialog->findChild<QPushButton*>("applyButton")->click();

        // The station restarted: the service reports it ready a second time.
        QVERIFY2(!zel->awaitLine(ready, patience, 1).empty(), zel->getErrors().c_str());
        // The check reads the file the service wrote, not the dialog; Port and Enabled must still
        // be the values startService wrote, since the dialog did not change them.
        vorn::Pointer<vorn::XmlElement> stored = xmltext::parse(dir->read("ZelService.xml"))
                                                     ->getElement("Service")
                                                     ->getElement("Systems")
                                                     ->getElement("Velmora");
        QCOMPARE(stored->getElement("ShortCircuitDelay")->getFirstValue(), std::string("300"));
        QCOMPARE(stored->getElement("Port")->getFirstValue(), std::string("0"));
        QCOMPARE(stored->getElement("Enabled")->getFirstValue(), std::string("1"));
        // The value is also checked as raw text, so the element must be written in exactly that
        // form.
        QVERIFY(dir->read("ZelService.xml").find("<ShortCircuitDelay>300</ShortCircuitDelay>") !=
                std::string::npos);
        // Its entry was read again and the dialog's panel is back at rest.
        QVERIFY(QTest::qWaitFor([&] { return view->getTreeItem()->text(0).startsWith("Velmora"); }, 60000));
        // A disabled button panel means no edit is pending after a successful Apply.
        QVERIFY(!dialog->findChild<QWidget*>("buttonPanel")->isEnabled());
        QVERIFY2(logTexts().isEmpty(), qPrintable(logTexts().join('\n')));

        // The service stops before the simulator, which is ended by closing its input and waiting
        // for it.
        stopService(*zel);
        station.closeInput();
        station.wait(patience);
    }

    // Apply restarts the station: while it is not there, the service's refusal is one error row, the
    // entry shows the station inactive and Apply stays; once it is there, the next Apply brings it up.
    void aStationThatIsNotThereIsRefusedUntilItIs() {
        // No simulator runs in this test, so the station cannot start.
        std::unique_ptr<ChildProcess> zel = startService();
        QVERIFY(zel != nullptr);
        QWidget* dialog = showStation(*zel);
        QVERIFY(dialog != nullptr);
        // Without the simulator, the service describes the station as inactive from the start.
        QVERIFY(view->getTreeItem()->text(0).endsWith("(inactive)"));
        dialog->findChild<QSpinBox*>("shortCircuitBox")->setValue(300);
        QPushButton* apply = dialog->findChild<QPushButton*>("applyButton");
        apply->click();
        QVERIFY(waitForLogRows(*window, 1));
        QCOMPARE(logTexts().size(), 1);
        // Only the end of the row is compared, because its start before " Zel:" is not fixed.
        QVERIFY2(logTexts().front().endsWith(" Zel: Zel-service reports: Error: the Velmora is inactive."),
                 qPrintable(logTexts().front()));
        // Apply stays enabled, so the same pending edit can be applied again.
        QVERIFY(dialog->findChild<QWidget*>("buttonPanel")->isEnabled());
        QVERIFY(view->getTreeItem()->text(0).endsWith("(inactive)"));

        // The station's device appears now; the dialog still holds the unapplied edit.
        ChildProcess station(VELMORA_SIM_PROGRAM, {"0"}, {devices()});
        QVERIFY2(!station.awaitLine("ZelUsb0 ", patience).empty(), station.getErrors().c_str());
        // The second Apply uses the same edit; the service's ready line shows that the station
        // came up this time.
        apply->click();
        QVERIFY2(!zel->awaitLine("Velmora is ready.", patience).empty(), zel->getErrors().c_str());
        QVERIFY(QTest::qWaitFor([&] { return !view->getTreeItem()->text(0).endsWith("(inactive)"); }, 60000));
        QVERIFY(!dialog->findChild<QWidget*>("buttonPanel")->isEnabled());
        // Still only the row from the refusal: the successful Apply adds none.
        QCOMPARE(logTexts().size(), 1);

        stopService(*zel);
        station.closeInput();
        station.wait(patience);
    }

private:
    // The environment entry that points the device directory to the test's directory; both
    // processes get it.
    std::string devices() const { return "VORN_DEVICE_DIR=" + dir->path().toStdString(); }

    // ZelService in the test's directory with the station as system 1 on ZelUsb0, up with its server;
    // null when it does not come up.
    std::unique_ptr<ChildProcess> startService() {
        // The service runs from a copy in the test directory and with that directory as its
        // working directory, where it finds the ZelService.xml written here.
        std::filesystem::copy_file(ZEL_SERVICE_PROGRAM, dir->filePath("ZelService"));
        // A loopback port that is free now; servicePort keeps it for showStation's connector.
        const uint32_t port = freeLoopbackPort();
        servicePort = port;
        // The server listens on that port, bound to loopback, and there is one system: the Velmora
        // with Id 1 on Port 0 with a delay of 20.
        dir->write("ZelService.xml",
                   "<Config>\n\t<Service>\n\t\t<Server>\n\t\t\t<Enabled>1</Enabled>\n\t\t\t<Port>" +
                       std::to_string(port) +
                       "</Port>\n\t\t\t<Binding>127.0.0.1</Binding>\n\t\t</Server>\n\t\t<Systems>\n"
                       "\t\t\t<Velmora Id=\"1\">\n\t\t\t\t<Enabled>1</Enabled>\n\t\t\t\t<Port>0</Port>\n"
                       "\t\t\t\t<ShortCircuitDelay>20</ShortCircuitDelay>\n\t\t\t</Velmora>\n"
                       "\t\t</Systems>\n\t</Service>\n</Config>\n");
        auto zel =
            std::make_unique<ChildProcess>(dir->filePath("ZelService"), std::vector<std::string>{},
                                           std::vector<std::string>{devices()}, dir->path().toStdString());
        // If the ready line never comes, the server line is not awaited; either failure logs the
        // service's errors and returns null.
        if (zel->awaitLine("Service is ready.", patience).empty() ||
            // The server reports its start on a thread of its own, also after the service's ready line.
            zel->awaitLine("Server at Port " + std::to_string(port) + " started", patience).empty()) {
            qWarning("%s", zel->getErrors().c_str());
            return nullptr;
        }
        return zel;
    }

    // Connects to the service and selects the station's entry; the dialog shown, or null.
    QWidget* showStation(ChildProcess& zel) {
        // Each call makes a new client, connecting to the port that startService picked.
        service = vorn::DynamicPointer<zel_client::ZelService>(new zel_client::ZelService(
            vorn::DynamicPointer<vorn::TcpConnector>(new vorn::TcpConnector("127.0.0.1", servicePort))));
        try {
            service->connect();
        } catch (const vorn::Exception& e) {
            std::string lines;
            for (const std::string& line : zel.getLines()) {
                lines += line + "\n";
            }
            qWarning("%s", (e.getMessage() + "\n" + lines + zel.getErrors()).c_str());
            return nullptr;
        }
        // System id 1 is the station as startService configured it.
        view = std::make_unique<DigitalSystemView>(treeOf(*window)->topLevelItem(0),
                                                   service->getDigitalSystem(1));
        treeOf(*window)->setCurrentItem(view->getTreeItem());
        // Selecting the entry makes the window show the system's dialog; the result is null when
        // there is none.
        return shownDialog(*window);
    }

    void stopService(ChildProcess& zel) {
        service->disconnect();
        service.setNull();
        // After the terminate signal, the service must exit with code 0 within the timeout.
        zel.signal(ChildProcess::TERMINATE);
        QCOMPARE(zel.wait(patience), 0);
    }

    // The texts of all rows in the window's message list, in order.
    QStringList logTexts() {
        QStringList texts;
        for (int i = 0; i < messageListOf(*window)->count(); ++i) {
            texts << messageListOf(*window)->item(i)->text();
        }
        return texts;
    }

    std::unique_ptr<TestProgramDir> dir;
    std::unique_ptr<ZelSuiteView> window;
    vorn::Pointer<zel_client::ZelService> service;
    std::unique_ptr<DigitalSystemView> view;
    uint32_t servicePort = 0;
};

QTEST_MAIN(StationSettingsE2eTest)
#include "StationSettingsE2eTest.moc"
