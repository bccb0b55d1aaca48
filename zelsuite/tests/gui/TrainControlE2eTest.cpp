// ZelSuite drives a locomotive through the real ZelService on the simulated station: the train control
// entry of the station, track power, protocol D2 at address 3, speed and F0 as DCC packets on the
// track, and "stop" as the station's power-off request.
#include <QComboBox>
#include <QDial>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../support/FakeServices.h"
#include "../support/GuiTestSupport.h"
#include "../support/ServiceChildSupport.h"
#include "vorn/platform/ChildProcess.h"
#include "tests/support/LineClient.h"
#include "zelsuite/CfgSuite.h"
#include "zelsuite/ConfigManager.h"
#include "zelsuite/PowerDlg.h"
#include "zelsuite/SuiteNls.h"
#include "zelsuite/TrainControlDlg.h"
#include "zelsuite/TrainControlWidget.h"
#include "zelsuite/ZelSuiteView.h"

#ifdef ZEL_SERVICE_PROGRAM

namespace {

using vorn::platform::ChildProcess;

const std::chrono::seconds patience(60);

// The entry under item whose text starts with the prefix; null when there is none.
QTreeWidgetItem* childStartingWith(QTreeWidgetItem* item, const QString& prefix) {
    // The null check lets nested calls pass the result of an outer lookup that found nothing; the
    // first matching child in order is returned.
    for (int i = 0; item != nullptr && i < item->childCount(); ++i) {
        if (item->child(i)->text(0).startsWith(prefix)) return item->child(i);
    }
    return nullptr;
}

} // namespace

class TrainControlE2eTest : public QObject {
    Q_OBJECT

private slots:
    // Runs after each test function: the window is closed before the service is terminated, the
    // station's input is closed and it is waited on, and then the shared suite state is cleared.
    void cleanup() {
        window.reset();
        if (service) {
            service->signal(ChildProcess::TERMINATE);
            service->wait(patience);
            service.reset();
        }
        if (station) {
            station->closeInput();
            station->wait(patience);
            station.reset();
        }
        suiteConfig.setNull();
        dir.reset();
        SuiteNls::pSuiteNls = nullptr;
    }

    void drivesALocomotiveOnTheTrack() {
        startService();
        QVERIFY(service != nullptr);
        // The suite file must be written before loadCfgSuite reads it, and suiteConfig must be
        // loaded before the window is built. Its single entry holds true, the loopback address and
        // the service's port.
        dir->write("ZelSuite.xml", suiteFileWith({{true, "127.0.0.1", port}}));
        suiteConfig = ConfigManager::loadCfgSuite();
        window = std::make_unique<ZelSuiteView>();
        // The size the program gives its window.
        window->resize(900, 560);
        window->show();

        // The station's TrainControl entry appears only after the suite has connected and the
        // service has listed its systems.
        QTreeWidgetItem* entry = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] {
                QTreeWidgetItem* services = treeOf(*window)->topLevelItem(0);
                for (int i = 0; entry == nullptr && i < services->childCount(); ++i) {
                    entry =
                        childStartingWith(childStartingWith(services->child(i), "Velmora"), "TrainControl");
                }
                return entry != nullptr;
            },
            60000));
        treeOf(*window)->setCurrentItem(entry);
        auto* dialog = qobject_cast<TrainControlDlg*>(shownDialog(*window));
        QVERIFY(dialog != nullptr);
        PowerDlg* power = dialog->getPowerDlg();
        QVERIFY(power != nullptr);
        // Track power starts off, shown by the checked Stop button.
        QVERIFY(power->getStopButton()->isChecked());

        QTest::mouseClick(power->getGoButton(), Qt::LeftButton);
        // On failure the service's lines and the window's log are printed.
        QVERIFY2(power->getGoButton()->isChecked(), serviceOutput().c_str());
        QVERIFY(awaitTrack({"power on"}));

        auto* protocolBox = dialog->findChild<QComboBox*>("protocolBox");
        // Matched by prefix, so the first protocol whose text starts with "D2 " is chosen.
        protocolBox->setCurrentIndex(protocolBox->findText("D2 ", Qt::MatchStartsWith));
        dialog->findChild<QSpinBox*>("addressBox")->setValue(3);
        QTest::mouseClick(dialog->findChild<QPushButton*>("applyButton"), Qt::LeftButton);
        TrainControlWidget* panel = dialog->getTrainControlWidget();
        QVERIFY(panel->isEnabled());
        // The panel is enabled and titled only after Apply takes protocol and address.
        QCOMPARE(panel->title(), QString("TrainControl (D2/3)"));

        panel->findChild<QDial*>("speedDial")->setValue(10);
        QTest::mouseClick(panel->getFunctionButton(0), Qt::LeftButton);
        QVERIFY(panel->getFunctionButton(0)->isChecked());
        // Speed step 10 appears on the track as a 128-step packet for address 3. Each awaitTrack
        // scans the whole log, so the order of the speed and F0 lines is not checked.
        QVERIFY(awaitTrack({"loco a=3 ", "forwards speed128=10"}));
        QVERIFY(awaitTrack({"loco a=3 ", "f0=1"}));

        // Stop must turn up in the log as "power off".
        QTest::mouseClick(power->getStopButton(), Qt::LeftButton);
        QVERIFY(power->getStopButton()->isChecked());
        QVERIFY(awaitTrack({"power off"}));
        QVERIFY2(logTexts(*window).filter("error", Qt::CaseInsensitive).isEmpty(),
                 qPrintable(logTexts(*window).join('\n')));
    }

private:
    // velmora-sim with its track log and ZelService on it, in the test's program directory.
    void startService() {
        dir = std::make_unique<TestProgramDir>();
        const std::string path = dir->path().toStdString();
        std::filesystem::copy_file(ZEL_SERVICE_PROGRAM, path + "/ZelService");
        const std::string devices = "VORN_DEVICE_DIR=" + path;
        // Station port 0 with the track log in the program directory; the simulator reports
        // "ZelUsb0 " once it is ready.
        station = std::make_unique<ChildProcess>(VELMORA_SIM_PROGRAM,
                                                 std::vector<std::string>{"0", "--log", path + "/track.log"},
                                                 std::vector<std::string>{devices});
        QVERIFY2(!station->awaitLine("ZelUsb0 ", patience).empty(), station->getErrors().c_str());
        // Another test may take the port before the service listens on it: then again on another.
        for (int attempt = 0; attempt < 10; ++attempt) {
            port = freeLoopbackPort();
            dir->write("ZelService.xml",
                       "<Config><Service><Server><Enabled>1</Enabled><Port>" + std::to_string(port) +
                           "</Port><Binding>127.0.0.1</Binding></Server><Systems><Velmora Id=\"1\">"
                           "<Enabled>1</Enabled><Port>0</Port></Velmora></Systems></Service></Config>");
            service = std::make_unique<ChildProcess>(
                path + "/ZelService", std::vector<std::string>{"<Meta XmlMessages='1' ConsoleInput='1'/>"},
                std::vector<std::string>{devices}, path);
            // Bound to the loopback address, the server reports its start with the binding.
            if (!service->awaitLine("<Message Id=\"0012\"", patience).empty()) return;
            service->signal(ChildProcess::TERMINATE);
            service->wait(patience);
            service.reset();
        }
        QFAIL("ZelService did not start its server");
    }

    // Builds a failure message from every line the service has written, followed by the window's
    // log.
    std::string serviceOutput() {
        std::string text;
        for (const std::string& line : service->getLines())
            text += line + "\n";
        return text + logTexts(*window).join(QLatin1Char('\n')).toStdString();
    }

    // Waits until a line of the track log holds every text.
    bool awaitTrack(const std::vector<std::string>& texts) {
        // The file is reopened on each pass and read from the start, so lines written since the
        // last pass are seen. A line matches when it contains every text in any order.
        const auto end = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < end) {
            std::ifstream file(dir->filePath("track.log"));
            std::string line;
            while (std::getline(file, line)) {
                bool all = true;
                for (const std::string& text : texts)
                    all = all && line.find(text) != std::string::npos;
                if (all) return true;
            }
            // qWait keeps processing events, so the window and its connection go on working while
            // the log is polled every 20 ms.
            QTest::qWait(20);
        }
        // On timeout the whole log is printed so the failure shows what did reach the track.
        qWarning("track log without the line: %s", dir->read("track.log").c_str());
        return false;
    }

    std::unique_ptr<TestProgramDir> dir;
    std::unique_ptr<ChildProcess> station;
    std::unique_ptr<ChildProcess> service;
    // The service's server port, chosen by freeLoopbackPort and written into both configuration
    // files.
    uint32_t port = 0;
    std::unique_ptr<ZelSuiteView> window;
};

#else

class TrainControlE2eTest : public QObject {
    Q_OBJECT
private slots:
    // Without the ZelService program the test is listed but skipped.
    void drivesALocomotiveOnTheTrack() { QSKIP("built without ZelService and velmora-sim"); }
};

#endif

// QTEST_MAIN creates the Qt application object that the widgets need and runs the test functions.
QTEST_MAIN(TrainControlE2eTest)
#include "TrainControlE2eTest.moc"
