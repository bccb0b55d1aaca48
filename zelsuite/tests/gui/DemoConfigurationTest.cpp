// The demo configuration as make run writes it, on the simulators at the ports it names: the settings
// dialogs of the command station and of the HSI-88 show those ports, so that a new user's first look at
// them finds a port chosen in each box.
#include <QComboBox>
#include <QTest>
#include <QTreeWidget>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../support/FakeServices.h"
#include "../support/GuiTestSupport.h"
#include "../support/ServiceChildSupport.h"
#include "tests/support/LineClient.h"
#include "vorn/platform/ChildProcess.h"
#include "zel_client/tests/doubles/XmlText.h"
#include "zelsuite/CfgSuite.h"
#include "zelsuite/SuiteNls.h"
#include "zelsuite/ZelSuiteView.h"

#if defined(ZEL_SERVICE_PROGRAM) && defined(VELMORA_SIM_PROGRAM) && defined(HSI88_SIM_PROGRAM)

namespace {

using vorn::platform::ChildProcess;

// Every wait on a child process (a startup line, a script or process ending) is bounded by this;
// the qWaitFor calls below use the same 60 seconds as 60000 ms.
const std::chrono::seconds patience(60);

// The system's entry in the tree (its text starts with the prefix) once the service is connected.
QTreeWidgetItem* systemEntry(ZelSuiteView& window, const QString& prefix) {
    // Systems sit two levels below the first top-level item: its children, then their children;
    // the first entry in tree order whose text starts with the prefix wins, and null comes back
    // until the service has listed it.
    QTreeWidgetItem* top = treeOf(window)->topLevelItem(0);
    for (int i = 0; i < top->childCount(); ++i) {
        for (int j = 0; j < top->child(i)->childCount(); ++j) {
            if (top->child(i)->child(j)->text(0).startsWith(prefix)) return top->child(i)->child(j);
        }
    }
    return nullptr;
}

} // namespace

class DemoConfigurationTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after the test function. The window goes first, so the suite lets go of
    // the service before the service is terminated; the simulators get their input closed and are
    // waited on rather than signalled. The suite configuration and the NLS pointer are cleared so
    // that a following test starts without them.
    void cleanup() {
        window.reset();
        if (service) {
            service->signal(ChildProcess::TERMINATE);
            service->wait(patience);
            service.reset();
        }
        for (std::unique_ptr<ChildProcess>* simulator : {&station, &feedback}) {
            if (*simulator) {
                (*simulator)->closeInput();
                (*simulator)->wait(patience);
                simulator->reset();
            }
        }
        suiteConfig.setNull();
        dir.reset();
        SuiteNls::pSuiteNls = nullptr;
    }

    void dialogsShowTheDemosPorts() {
        startDemo();
        QVERIFY(service != nullptr);
        window = openWindowOn(*dir, port);
        // The HSI-88 entry is awaited because the tree fills only once the suite has reached the
        // service.
        QVERIFY(QTest::qWaitFor([&] { return systemEntry(*window, "HSI-88") != nullptr; }, 60000));

        // Selecting a system's entry shows its settings dialog; with velmoraPort 0 the box must
        // read "USB0".
        treeOf(*window)->setCurrentItem(systemEntry(*window, "Velmora"));
        auto* stationPort = shownDialog(*window)->findChild<QComboBox*>("portBox");
        QVERIFY(stationPort != nullptr);
        QCOMPARE(stationPort->currentText(), QString("USB%1").arg(velmoraPort));

        treeOf(*window)->setCurrentItem(systemEntry(*window, "HSI-88"));
        QCOMPARE(shownDialog(*window)->findChild<QComboBox*>("portTypeBox")->currentText(), QString("USB"));
        QCOMPARE(shownDialog(*window)->findChild<QComboBox*>("portBox")->currentText(),
                 QString("USB%1").arg(hsiPort));
        // Any log line containing "error" in any case fails the test, and the whole log is printed
        // as the message.
        QVERIFY2(logTexts(*window).filter("error", Qt::CaseInsensitive).isEmpty(),
                 qPrintable(logTexts(*window).join('\n')));
    }

private:
    // The demo's ZelService.xml written by the script, both simulators at the ports it names, and
    // ZelService on them.
    void startDemo() {
        dir = std::make_unique<TestProgramDir>();
        const std::string path = dir->path().toStdString();
        std::filesystem::copy_file(ZEL_SERVICE_PROGRAM, path + "/ZelService");
        // All three processes get the same VORN_DEVICE_DIR, so the simulated devices and the
        // service meet in the test's directory.
        const std::string devices = "VORN_DEVICE_DIR=" + path;
        // Another test may take the port before the service listens on it: then again on another.
        for (int attempt = 0; attempt < 10; ++attempt) {
            port = freeLoopbackPort();
            // The old file is removed so that what is read afterwards is the script's output for
            // this attempt's port.
            std::filesystem::remove(path + "/ZelService.xml");
            ChildProcess script(DEMO_CONFIG_SCRIPT, {path, std::to_string(port)});
            // A script that fails or does not end within patience makes QCOMPARE return from
            // startDemo with the test failed.
            QCOMPARE(script.wait(patience), 0);
            // The simulators start only on the first attempt, at the ports named by that first
            // script; later attempts keep them running.
            if (!station) startSimulators(devices);
            // A failed check inside startSimulators returns only from that helper, so the failure
            // is checked here before the service starts.
            if (QTest::currentTestFailed()) return;
            service = std::make_unique<ChildProcess>(
                path + "/ZelService", std::vector<std::string>{"<Meta XmlMessages='1' ConsoleInput='1'/>"},
                std::vector<std::string>{devices}, path);
            // Bound to the loopback address, the server reports its start with the binding.
            if (!service->awaitLine("<Message Id=\"0012\"", patience).empty()) return;
            // This attempt's service did not report its server; it is stopped before another port
            // is tried.
            service->signal(ChildProcess::TERMINATE);
            service->wait(patience);
            service.reset();
        }
        // Reached after 10 attempts without a started server.
        QFAIL("ZelService did not start its server");
    }

    void startSimulators(const std::string& devices) {
        vorn::Pointer<vorn::XmlElement> systems =
            xmltext::parse(dir->read("ZelService.xml"))->getElement("Service")->getElement("Systems");
        // std::stoi throws if the Port text is not a number.
        velmoraPort = std::stoi(systems->getElement("Velmora")->getElement("Port")->getFirstValue());
        hsiPort = std::stoi(systems->getElement("Hsi88")->getElement("Port")->getFirstValue());
        QCOMPARE(systems->getElement("Hsi88")->getElement("PortType")->getFirstValue(), std::string("USB"));
        station = std::make_unique<ChildProcess>(VELMORA_SIM_PROGRAM,
                                                 std::vector<std::string>{std::to_string(velmoraPort)},
                                                 std::vector<std::string>{devices});
        // The simulator reports its device as "ZelUsb" and the port, e.g. "ZelUsb2 " for port 2.
        QVERIFY2(!station->awaitLine("ZelUsb" + std::to_string(velmoraPort) + " ", patience).empty(),
                 station->getErrors().c_str());
        feedback = std::make_unique<ChildProcess>(HSI88_SIM_PROGRAM,
                                                  std::vector<std::string>{"usb", std::to_string(hsiPort)},
                                                  std::vector<std::string>{devices});
        QVERIFY2(!feedback->awaitLine("USB" + std::to_string(hsiPort) + " ", patience).empty(),
                 feedback->getErrors().c_str());
    }

    std::unique_ptr<TestProgramDir> dir;
    std::unique_ptr<ChildProcess> station;
    std::unique_ptr<ChildProcess> feedback;
    std::unique_ptr<ChildProcess> service;
    uint32_t port = 0;
    // Stays -1 until startSimulators has read the port from the demo's file.
    int velmoraPort = -1;
    int hsiPort = -1;
    std::unique_ptr<ZelSuiteView> window;
};

#else

class DemoConfigurationTest : public QObject {
    Q_OBJECT
private slots:
    // This variant keeps the test listed but skipped when the programs were not built.
    void dialogsShowTheDemosPorts() { QSKIP("built without ZelService and the simulators"); }
};

#endif

QTEST_MAIN(DemoConfigurationTest)
#include "DemoConfigurationTest.moc"
