// ZelSuite's keyboard and feedback monitor through the real ZelService on the simulated station and
// HSI-88: a contact closed at hsi88-sim shows on the monitor, and a key of the keyboard pressed and
// released reaches the track as the accessory packets for on and for off.
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../support/FakeServices.h"
#include "../support/GuiTestSupport.h"
#include "../support/ServiceChildSupport.h"
#include "tests/support/LineClient.h"
#include "vorn/platform/ChildProcess.h"
#include "zelsuite/CfgSuite.h"
#include "zelsuite/DecoderWidget.h"
#include "zelsuite/FeedbackMonitorDlg.h"
#include "zelsuite/FeedbackMonitorWidget.h"
#include "zelsuite/FeedbackWidget.h"
#include "zelsuite/KeyboardDlg.h"
#include "zelsuite/KeyboardWidget.h"
#include "zelsuite/PowerDlg.h"
#include "zelsuite/SuiteNls.h"
#include "zelsuite/ZelSuiteView.h"

#if defined(ZEL_SERVICE_PROGRAM) && defined(HSI88_SIM_PROGRAM)

namespace {

using vorn::platform::ChildProcess;

const std::chrono::seconds patience(60);

// The entry under item whose text starts with the prefix; null when there is none.
QTreeWidgetItem* childStartingWith(QTreeWidgetItem* item, const QString& prefix) {
    for (int i = 0; item != nullptr && i < item->childCount(); ++i) {
        if (item->child(i)->text(0).startsWith(prefix)) return item->child(i);
    }
    return nullptr;
}

QPoint indicatorOf(QAbstractButton* button) {
    return QPoint(6, button->height() / 2);
}

} // namespace

class AccessoryE2eTest : public QObject {
    Q_OBJECT

private slots:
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

    void contactAndKeyOnTheLayout() {
        startService();
        QVERIFY(service != nullptr);
        window = openWindowOn(*dir, port);

        // The monitor of the HSI-88 on its first page of the left bus.
        select("HSI-88", "FeedbackMonitor");
        auto* monitorDialog = qobject_cast<FeedbackMonitorDlg*>(shownDialog(*window));
        QVERIFY(monitorDialog != nullptr);
        QCOMPARE(monitorDialog->findChild<QComboBox*>("busBox")->currentText(), QString("left line"));
        QTest::mouseClick(monitorDialog->findChild<QPushButton*>("applyButton"), Qt::LeftButton);
        FeedbackMonitorWidget* monitor = monitorDialog->getFeedbackMonitorWidget();
        QCOMPARE(monitor->title(), QString("FeedbackMonitor (left line/1-16)"));
        QVERIFY(!monitor->getFeedbackWidget(2)->getRadioButton()->isChecked());
        feedback->send("contact 1 3 1\n");
        QVERIFY2(QTest::qWaitFor([&] { return monitor->getFeedbackWidget(2)->getRadioButton()->isChecked(); },
                                 60000),
                 serviceOutput().c_str());
        QVERIFY(!monitor->getFeedbackWidget(1)->getRadioButton()->isChecked());

        // The keyboard of the station, track power on, MM address 6.
        select("Velmora", "Keyboard");
        auto* keyboard = qobject_cast<KeyboardDlg*>(shownDialog(*window));
        QVERIFY(keyboard != nullptr);
        QTest::mouseClick(keyboard->getPowerDlg()->getGoButton(), Qt::LeftButton);
        QVERIFY(awaitTrack({"power on"}));
        auto* protocolBox = keyboard->findChild<QComboBox*>("protocolBox");
        protocolBox->setCurrentIndex(protocolBox->findText("MM"));
        QTest::mouseClick(keyboard->findChild<QPushButton*>("applyButton"), Qt::LeftButton);
        KeyboardWidget* page = keyboard->getKeyboardWidget();
        QCOMPARE(page->title(), QString("Keyboard (MM/1-32)"));
        QVERIFY(page->isEnabled());
        QRadioButton* green = page->getDecoderWidget(5)->getGreenButton();
        QTest::mousePress(green, Qt::LeftButton, Qt::NoModifier, indicatorOf(green));
        QVERIFY(green->isChecked());
        QVERIFY(green->isDown());
        std::string on;
        QVERIFY(awaitTrack({"MM acc ", " on"}, &on));
        // The off packet goes to the same decoder output.
        const std::string output = on.substr(on.find("MM acc "), on.find(" on") - on.find("MM acc "));
        QTest::mouseRelease(green, Qt::LeftButton, Qt::NoModifier, indicatorOf(green));
        QVERIFY(!green->isDown());
        QVERIFY(awaitTrack({output + " off"}));
        QVERIFY2(logTexts(*window).filter("error", Qt::CaseInsensitive).isEmpty(),
                 qPrintable(logTexts(*window).join('\n')));
    }

private:
    // Selects the entry of the system's function group once the service has listed it.
    void select(const QString& system, const QString& group) {
        QTreeWidgetItem* entry = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] {
                QTreeWidgetItem* services = treeOf(*window)->topLevelItem(0);
                for (int i = 0; entry == nullptr && i < services->childCount(); ++i) {
                    entry = childStartingWith(childStartingWith(services->child(i), system), group);
                }
                return entry != nullptr;
            },
            60000));
        treeOf(*window)->setCurrentItem(entry);
    }

    // velmora-sim with its track log, hsi88-sim with one module on the left bus, and ZelService on
    // both, in the test's program directory.
    void startService() {
        dir = std::make_unique<TestProgramDir>();
        const std::string path = dir->path().toStdString();
        std::filesystem::copy_file(ZEL_SERVICE_PROGRAM, path + "/ZelService");
        const std::string devices = "VORN_DEVICE_DIR=" + path;
        station = std::make_unique<ChildProcess>(VELMORA_SIM_PROGRAM,
                                                 std::vector<std::string>{"0", "--log", path + "/track.log"},
                                                 std::vector<std::string>{devices});
        QVERIFY2(!station->awaitLine("ZelUsb0 ", patience).empty(), station->getErrors().c_str());
        feedback = std::make_unique<ChildProcess>(HSI88_SIM_PROGRAM, std::vector<std::string>{"usb", "1"},
                                                  std::vector<std::string>{devices});
        QVERIFY2(!feedback->awaitLine("USB1 ", patience).empty(), feedback->getErrors().c_str());
        // Another test may take the port before the service listens on it: then again on another.
        for (int attempt = 0; attempt < 10; ++attempt) {
            port = freeLoopbackPort();
            dir->write("ZelService.xml",
                       "<Config><Service><Server><Enabled>1</Enabled><Port>" + std::to_string(port) +
                           "</Port><Binding>127.0.0.1</Binding></Server><Systems><Velmora Id=\"1\">"
                           "<Enabled>1</Enabled><Port>0</Port></Velmora><Hsi88 Id=\"2\"><Enabled>1</Enabled>"
                           "<PortType>USB</PortType><Port>1</Port><Moduls Port=\"Left\">1</Moduls>"
                           "<Moduls Port=\"Middle\">0</Moduls><Moduls Port=\"Right\">0</Moduls></Hsi88>"
                           "</Systems></Service></Config>");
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

    std::string serviceOutput() {
        std::string text;
        for (const std::string& line : service->getLines())
            text += line + "\n";
        return text + logTexts(*window).join(QLatin1Char('\n')).toStdString();
    }

    // Waits until a line of the track log holds every text; the line goes to found when it is given.
    bool awaitTrack(const std::vector<std::string>& texts, std::string* found = nullptr) {
        const auto end = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < end) {
            std::ifstream file(dir->filePath("track.log"));
            std::string line;
            while (std::getline(file, line)) {
                bool all = true;
                for (const std::string& text : texts)
                    all = all && line.find(text) != std::string::npos;
                if (all) {
                    if (found != nullptr) *found = line;
                    return true;
                }
            }
            QTest::qWait(20);
        }
        qWarning("track log without the line: %s", dir->read("track.log").c_str());
        return false;
    }

    std::unique_ptr<TestProgramDir> dir;
    std::unique_ptr<ChildProcess> station;
    std::unique_ptr<ChildProcess> feedback;
    std::unique_ptr<ChildProcess> service;
    uint32_t port = 0;
    std::unique_ptr<ZelSuiteView> window;
};

#else

class AccessoryE2eTest : public QObject {
    Q_OBJECT
private slots:
    void contactAndKeyOnTheLayout() { QSKIP("built without ZelService and the simulators"); }
};

#endif

QTEST_MAIN(AccessoryE2eTest)
#include "AccessoryE2eTest.moc"
