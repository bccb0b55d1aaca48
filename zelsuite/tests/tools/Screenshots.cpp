// zelsuite-screenshots <directory>: puts each window of ZelSuite in a defined state and saves it as a
// PNG in the directory, so that a reviewer sees the real thing. make screenshots runs it under Xvfb.
// The main windows start the real ZelService from a program directory of their own, on velmora-sim and
// hsi88-sim; the service entries are shown once more against the scripted fake service.
#include <QApplication>
#include <QComboBox>
#include <QDial>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/LineClient.h"
#include "vorn/core/Exception.h"
#include "vorn/core/VornNls.h"
#include "vorn/platform/ChildProcess.h"
#include "zel_client/connection/TcpConnector.h"
#include "zel_client/errors/ZelNls.h"
#include "zel_client/model/ZelService.h"
#include "zel_client/tests/doubles/FakeZelServer.h"
#include "zelsuite/common/ApplicationDir.h"
#include "zelsuite/common/BusyDialog.h"
#include "zelsuite/common/PowerDlg.h"
#include "zelsuite/common/QtText.h"
#include "zelsuite/common/SuiteNls.h"
#include "zelsuite/config/CfgSuite.h"
#include "zelsuite/config/ConfigManager.h"
#include "zelsuite/feedback/FeedbackMonitorDlg.h"
#include "zelsuite/feedback/FeedbackMonitorWidget.h"
#include "zelsuite/feedback/FeedbackWidget.h"
#include "zelsuite/finder/QuenorFinderDlg.h"
#include "zelsuite/finder/QuenorFinderWidget.h"
#include "zelsuite/keyboard/KeyboardDlg.h"
#include "zelsuite/keyboard/KeyboardWidget.h"
#include "zelsuite/main/DialogContainer.h"
#include "zelsuite/main/ZelSuiteDlg.h"
#include "zelsuite/main/ZelSuiteView.h"
#include "zelsuite/programmer/ActivationDlg.h"
#include "zelsuite/programmer/LocoProgrammerDlg.h"
#include "zelsuite/programmer/LocoProgrammerWidget.h"
#include "zelsuite/tests/support/FakeServices.h"
#include "zelsuite/tests/support/InstallerTestSupport.h"
#include "zelsuite/tests/support/ProgramStation.h"
#include "zelsuite/tests/support/ServiceChildSupport.h"
#include "zelsuite/tests/support/SystemConfigFake.h"
#include "zelsuite/traincontrol/TrainControlDlg.h"
#include "zelsuite/traincontrol/TrainControlWidget.h"
#include "zelsuite/vandrel/DriverInstaller.h"
#include "zelsuite/vandrel/VandrelView.h"

namespace {

// Starts the local ZelService and connects to it.
std::string suiteFile(uint32_t port) {
    return "<Config>\n"
           "\t<Suite>\n"
           "\t\t<Nls>DE</Nls>\n"
           "\t\t<StartZelService>1</StartZelService>\n"
           "\t\t<StartVandrel>0</StartVandrel>\n"
           "\t\t<ShownFeedbackElements>16</ShownFeedbackElements>\n"
           "\t\t<ShownKeyboardElements>32</ShownKeyboardElements>\n"
           "\t\t<Services>\n"
           "\t\t\t<Service>\n"
           "\t\t\t\t<Enabled>1</Enabled>\n"
           "\t\t\t\t<Host>127.0.0.1</Host>\n"
           "\t\t\t\t<Port>" +
           std::to_string(port) +
           "</Port>\n"
           "\t\t\t</Service>\n"
           "\t\t</Services>\n"
           "\t</Suite>\n"
           "</Config>\n";
}

// The simulated devices the local ZelService runs on.
struct Devices {
    std::unique_ptr<vorn::platform::ChildProcess> station;
    std::unique_ptr<vorn::platform::ChildProcess> feedback;
};

QString outputDir;
bool allSaved = true;
// The port of the local ZelService.
uint32_t zelServicePort = 51400;

void save(QWidget& widget, const char* name) {
    QString path = QDir(outputDir).filePath(QString::fromLatin1(name));
    if (!widget.grab().save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        allSaved = false;
        return;
    }
    std::printf("%s\n", qPrintable(path));
}

void useLanguage(const char* code) {
    vorn::LanguageCode language(code);
    zel_client::ZelNls::pNls =
        vorn::Pointer<vorn::Nls>(vorn::DynamicPointer<vorn::Nls>(new zel_client::ZelNls(language)));
    vorn::VornNls::pNls =
        vorn::Pointer<vorn::Nls>(vorn::DynamicPointer<vorn::Nls>(new vorn::VornNls(language)));
    SuiteNls::pSuiteNls = vorn::Pointer<vorn::Nls>(vorn::DynamicPointer<vorn::Nls>(new SuiteNls(language)));
}

// The command station, the HSI-88 and ZelService's configuration in the program directory: the service
// listens on its usual port on the loopback address, or on another where that one is taken; the suite
// file connects to it there.
Devices installZelService(const QString& programDir) {
    const std::string dir = programDir.toStdString();
    std::filesystem::copy_file(ZEL_SERVICE_PROGRAM, dir + "/ZelService");
    uint32_t port = 51400;
    try {
        vorn::ServerSocket probe;
        probe.bind(port, vorn::IpAddress("127.0.0.1"));
    } catch (const vorn::NetException&) {
        port = freeLoopbackPort();
    }
    zelServicePort = port;
    std::ofstream(dir + "/ZelService.xml", std::ios_base::binary)
        << "<Config>\n\t<Service>\n\t\t<Server>\n\t\t\t<Enabled>1</Enabled>\n\t\t\t<Port>" << port
        << "</Port>\n\t\t\t<Binding>127.0.0.1</Binding>\n\t\t</Server>\n\t\t<Systems>\n"
           "\t\t\t<Velmora Id=\"1\">\n\t\t\t\t<Enabled>1</Enabled>\n\t\t\t\t<Port>1</Port>\n"
           "\t\t\t</Velmora>\n\t\t\t<Hsi88 Id=\"2\">\n\t\t\t\t<Enabled>1</Enabled>\n"
           "\t\t\t\t<PortType>USB</PortType>\n\t\t\t\t<Port>1</Port>\n"
           "\t\t\t\t<Moduls Port=\"Left\">2</Moduls>\n\t\t\t</Hsi88>\n\t\t</Systems>\n\t</Service>\n"
           "</Config>\n";
    std::ofstream(ConfigManager::getFilePath("ZelSuite.xml"), std::ios_base::binary) << suiteFile(port);
    // ZelService, a child of the main window, finds the devices through the environment.
    qputenv("VORN_DEVICE_DIR", programDir.toLocal8Bit());
    const std::vector<std::string> environment{"VORN_DEVICE_DIR=" + dir};
    Devices devices;
    devices.station = std::make_unique<vorn::platform::ChildProcess>(
        VELMORA_SIM_PROGRAM, std::vector<std::string>{"1"}, environment);
    if (devices.station->awaitLine("ZelUsb1 ", std::chrono::seconds(60)).empty()) {
        std::fprintf(stderr, "velmora-sim did not start: %s\n", devices.station->getErrors().c_str());
        allSaved = false;
    }
    devices.feedback = std::make_unique<vorn::platform::ChildProcess>(
        HSI88_SIM_PROGRAM, std::vector<std::string>{"usb", "1"}, environment);
    if (devices.feedback->awaitLine("USB1 ", std::chrono::seconds(60)).empty()) {
        std::fprintf(stderr, "hsi88-sim did not start: %s\n", devices.feedback->getErrors().c_str());
        allSaved = false;
    }
    return devices;
}

// The main window as the program shows it, once its local ZelService is ready.
std::unique_ptr<ZelSuiteView> openReadyWindow() {
    auto window = std::make_unique<ZelSuiteView>();
    QSignalSpy ready(window.get(), &ZelSuiteView::localZelStarted);
    window->resize(900, 560);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) {
        std::fprintf(stderr, "the main window was not shown\n");
        allSaved = false;
    }
    if (!ready.wait(60000)) {
        std::fprintf(stderr, "the local ZelService did not become ready\n");
        allSaved = false;
    }
    QTest::qWait(100);
    return window;
}

// The main window with the suite entry selected, its log as the start wrote it.
std::unique_ptr<ZelSuiteView> openMainWindow() {
    std::unique_ptr<ZelSuiteView> window = openReadyWindow();
    QTreeWidget* tree = window->findChild<QTreeWidget*>("tree");
    tree->setCurrentItem(tree->topLevelItem(0));
    QTest::qWait(100);
    return window;
}

std::string programFile(const char* name) {
    QByteArray path = QFile::encodeName(QDir(ApplicationDir::path()).filePath(QString::fromLatin1(name)));
    return std::string(path.constData(), static_cast<size_t>(path.size()));
}

// The busy dialog of a driver installation over the main window; a stand-in installer waits until the
// picture is taken.
void saveInstallBusy(ZelSuiteView& window) {
    const std::string installer = programFile("Vandrel/64/VandrelInstaller64");
    const std::string release = programFile("release");
    std::filesystem::create_directories(std::filesystem::path(installer).parent_path());
    {
        std::ofstream script(installer, std::ios_base::binary);
        script << "#!/bin/sh\nn=0\nwhile [ ! -e '" << release
               << "' ] && [ $n -lt 600 ]; do sleep 0.05; n=$((n+1)); done\n";
    }
    std::filesystem::permissions(installer, std::filesystem::perms::owner_all);
    QTimer::singleShot(0, [release] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog == nullptr || !QTest::qWaitForWindowExposed(dialog)) {
            std::fprintf(stderr, "the busy dialog was not shown\n");
            allSaved = false;
        } else {
            QTest::qWait(200);
            save(*dialog, "install-busy.png");
        }
        std::ofstream(release).flush();
    });
    DriverInstaller runner;
    try {
        runner.runJob(&window, true);
    } catch (const vorn::Pointer<vorn::Exception>& failure) {
        std::fprintf(stderr, "%s\n", failure->getMessage().c_str());
        allSaved = false;
    }
}

// The main window with these suite settings, shown; null (and noted) when it is not.
std::unique_ptr<ZelSuiteView> openWith(const std::string& settings) {
    std::ofstream(ConfigManager::getFilePath("ZelSuite.xml"), std::ios_base::binary) << settings;
    suiteConfig = ConfigManager::loadCfgSuite();
    auto window = std::make_unique<ZelSuiteView>();
    window->resize(900, 560);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) {
        std::fprintf(stderr, "the main window was not shown\n");
        allSaved = false;
        return nullptr;
    }
    return window;
}

// The main window with the fake service at the port as its one service.
std::unique_ptr<ZelSuiteView> openOn(uint32_t port) {
    return openWith(suiteFileWith({{true, "127.0.0.1", port}}));
}

// A service's entry against the scripted fake service: a command station, an inactive HSI-88 and a
// system of a type the suite has no settings for; the service's dialog and that system's.
void saveServiceEntries() {
    FakeZelServer::FakeSystem feedback = FakeZelServer::hsi88(2);
    feedback.port = "USB2";
    feedback.active = "false";
    FakeZelServer fake(
        serviceScript({FakeZelServer::velmora(1), feedback, plainSystem(3, 0, "Booster", "COM4", true)}));
    std::unique_ptr<ZelSuiteView> shown = openOn(fake.getPort());
    if (!shown) return;
    ZelSuiteView& window = *shown;
    QTreeWidget* tree = window.findChild<QTreeWidget*>("tree");
    QTreeWidgetItem* entry = window.getServiceViews().at(0)->getTreeItem();
    tree->setCurrentItem(entry);
    QTest::qWait(100);
    save(window, "tree.png");
    save(*window.findChild<DialogContainer*>("dialogContainer")->getDialog(), "zelservice-dlg.png");
    tree->setCurrentItem(entry->child(2));
    QTest::qWait(100);
    save(window, "unknown-system.png");
}

// The settings dialog of the local ZelService's command station, on each of its tabs, and of its
// HSI-88.
void saveSystemDialogs(ZelSuiteView& window) {
    QTreeWidget* tree = window.findChild<QTreeWidget*>("tree");
    DialogContainer* container = window.findChild<DialogContainer*>("dialogContainer");
    QTreeWidgetItem* service =
        window.getServiceViews().empty() ? nullptr : window.getServiceViews().at(0)->getTreeItem();
    if (service == nullptr || service->childCount() < 2) {
        std::fprintf(stderr, "the local ZelService's systems are not listed\n");
        allSaved = false;
        return;
    }
    tree->setCurrentItem(service->child(0));
    QTest::qWait(100);
    QWidget* station = container->getDialog();
    QTabWidget* tabs = station->findChild<QTabWidget*>("tabs");
    const char* names[] = {"velmora-basic.png", "velmora-mm.png", "velmora-dcc.png", "velmora-quenor.png"};
    for (int tab = 0; tab < 4; ++tab) {
        tabs->setCurrentIndex(tab);
        QTest::qWait(50);
        save(*station, names[tab]);
    }
    tree->setCurrentItem(service->child(1));
    QTest::qWait(100);
    save(*container->getDialog(), "hsi88.png");
    tree->setCurrentItem(tree->topLevelItem(0));
}

// Chooses the protocol whose entry starts with the id, the address, and applies them.
void applyLoco(TrainControlDlg& dialog, const char* protocol, int address) {
    QComboBox* protocolBox = dialog.findChild<QComboBox*>("protocolBox");
    protocolBox->setCurrentIndex(
        protocolBox->findText(QString::fromLatin1(protocol) + " ", Qt::MatchStartsWith));
    dialog.findChild<QSpinBox*>("addressBox")->setValue(address);
    QTest::mouseClick(dialog.findChild<QPushButton*>("applyButton"), Qt::LeftButton);
}

// The train control dialog as the dialog area shows it, on the local ZelService: a DCC locomotive
// with its 29 functions running with the power on, then a Motorola one of the first version.
void saveTrainControl() {
    vorn::Pointer<zel_client::ZelService> service(
        vorn::DynamicPointer<zel_client::ZelService>(new zel_client::ZelService(
            vorn::DynamicPointer<vorn::TcpConnector>(new vorn::TcpConnector("127.0.0.1", zelServicePort)))));
    service->connect();
    vorn::Pointer<zel_client::DigitalSystem> system = service->getDigitalSystem(1);
    {
        TrainControlDlg dialog(system->getFunctionGroupControl(), system->getFunctionGroupPower());
        dialog.resize(640, 420);
        dialog.show();
        if (!QTest::qWaitForWindowExposed(&dialog)) {
            std::fprintf(stderr, "the train control dialog was not shown\n");
            allSaved = false;
        }
        QTest::mouseClick(dialog.getPowerDlg()->getGoButton(), Qt::LeftButton);
        applyLoco(dialog, "D2", 3);
        TrainControlWidget* panel = dialog.getTrainControlWidget();
        panel->findChild<QDial*>("speedDial")->setValue(40);
        for (int function : {0, 3}) {
            QTest::mouseClick(panel->getFunctionButton(function), Qt::LeftButton);
        }
        QTest::qWait(100);
        save(dialog, "train-dcc.png");
        applyLoco(dialog, "M1", 4);
        QTest::qWait(100);
        save(dialog, "train-m1.png");
        QTest::mouseClick(dialog.getPowerDlg()->getStopButton(), Qt::LeftButton);
    }
    service->disconnect();
}

// The main window with the train control of its command station, a DCC locomotive of 29 functions
// applied: the tree keeps its width, the log its height.
void saveTrainControlEntry(ZelSuiteView& window) {
    QTreeWidget* tree = window.findChild<QTreeWidget*>("tree");
    QTreeWidgetItem* service =
        window.getServiceViews().empty() ? nullptr : window.getServiceViews().at(0)->getTreeItem();
    if (service == nullptr || service->childCount() < 1 || service->child(0)->childCount() < 1) {
        std::fprintf(stderr, "the local command station's entries are not listed\n");
        allSaved = false;
        return;
    }
    tree->expandAll();
    tree->setCurrentItem(service->child(0)->child(0));
    auto* dialog =
        qobject_cast<TrainControlDlg*>(window.findChild<DialogContainer*>("dialogContainer")->getDialog());
    if (dialog == nullptr) {
        std::fprintf(stderr, "the train control was not shown\n");
        allSaved = false;
        return;
    }
    applyLoco(*dialog, "D4", 3);
    QTest::qWait(100);
    save(window, "main-train.png");
    tree->setCurrentItem(tree->topLevelItem(0));
}

// The keyboard and the feedback monitor as the dialog area shows them, on the local ZelService: the
// first Motorola range with the power on and a key held, and the first page of the left bus with three
// contacts occupied at hsi88-sim.
void saveKeyboardAndFeedback(Devices& devices) {
    vorn::Pointer<zel_client::ZelService> service(
        vorn::DynamicPointer<zel_client::ZelService>(new zel_client::ZelService(
            vorn::DynamicPointer<vorn::TcpConnector>(new vorn::TcpConnector("127.0.0.1", zelServicePort)))));
    service->connect();
    vorn::Pointer<zel_client::DigitalSystem> station = service->getDigitalSystem(1);
    {
        KeyboardDlg dialog(station->getFunctionGroupSwitch(), station->getFunctionGroupPower());
        dialog.resize(640, 420);
        dialog.show();
        if (!QTest::qWaitForWindowExposed(&dialog)) {
            std::fprintf(stderr, "the keyboard dialog was not shown\n");
            allSaved = false;
        }
        QTest::mouseClick(dialog.getPowerDlg()->getGoButton(), Qt::LeftButton);
        QComboBox* protocolBox = dialog.findChild<QComboBox*>("protocolBox");
        protocolBox->setCurrentIndex(protocolBox->findText("MM"));
        QTest::mouseClick(dialog.findChild<QPushButton*>("applyButton"), Qt::LeftButton);
        QRadioButton* key = dialog.getKeyboardWidget()->getDecoderWidget(5)->getGreenButton();
        const QPoint indicator(6, key->height() / 2);
        QTest::mousePress(key, Qt::LeftButton, Qt::NoModifier, indicator);
        QTest::qWait(100);
        save(dialog, "keyboard.png");
        QTest::mouseRelease(key, Qt::LeftButton, Qt::NoModifier, indicator);
        QTest::mouseClick(dialog.getPowerDlg()->getStopButton(), Qt::LeftButton);
    }
    vorn::Pointer<zel_client::DigitalSystem> hsi88 = service->getDigitalSystem(2);
    {
        FeedbackMonitorDlg dialog(hsi88->getFunctionGroupFeedback(),
                                  vorn::Pointer<zel_client::FunctionGroupPower>());
        dialog.resize(640, 420);
        dialog.show();
        if (!QTest::qWaitForWindowExposed(&dialog)) {
            std::fprintf(stderr, "the feedback monitor was not shown\n");
            allSaved = false;
        }
        QTest::mouseClick(dialog.findChild<QPushButton*>("applyButton"), Qt::LeftButton);
        for (const char* command : {"contact 1 3 1\n", "contact 1 4 1\n", "contact 1 11 1\n"})
            devices.feedback->send(command);
        FeedbackMonitorWidget* monitor = dialog.getFeedbackMonitorWidget();
        if (!QTest::qWaitFor([&] { return monitor->getFeedbackWidget(10)->getRadioButton()->isChecked(); },
                             60000)) {
            std::fprintf(stderr, "the contacts did not show\n");
            allSaved = false;
        }
        QTest::qWait(100);
        save(dialog, "feedback.png");
        for (const char* command : {"contact 1 3 0\n", "contact 1 4 0\n", "contact 1 11 0\n"})
            devices.feedback->send(command);
    }
    service->disconnect();
}

// The screen's pixels under the window and what lies over it (a modal dialog is a window of its own).
void saveScreenOf(QWidget& window, const char* name) {
    const QRect area = window.frameGeometry();
    QPixmap pixels =
        QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    QString path = QDir(outputDir).filePath(QString::fromLatin1(name));
    if (!pixels.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        allSaved = false;
        return;
    }
    std::printf("%s\n", qPrintable(path));
}

// The entry of the fake station's command station with that text.
QTreeWidgetItem* systemChild(ZelSuiteView& window, const QString& text) {
    QTreeWidgetItem* system = window.getServiceViews().at(0)->getTreeItem()->child(0);
    for (int i = 0; system != nullptr && i < system->childCount(); ++i) {
        if (system->child(i)->text(0) == text) return system->child(i);
    }
    std::fprintf(stderr, "no entry %s\n", qPrintable(text));
    allSaved = false;
    return nullptr;
}

// The locomotive programmer and the decoder finder against the scripted fake station with its
// programming track: DCC programming on, the activation question of a Motorola decoder, the finder
// on, and a scan over its busy dialog.
void saveProgramming() {
    ProgramStation station;
    std::unique_ptr<ZelSuiteView> shown = openOn(station.getPort());
    if (!shown) return;
    ZelSuiteView& window = *shown;
    QTreeWidget* tree = window.findChild<QTreeWidget*>("tree");
    DialogContainer* container = window.findChild<DialogContainer*>("dialogContainer");
    QTreeWidgetItem* programmerEntry = systemChild(window, "LocoProgrammer");
    QTreeWidgetItem* finderEntry = systemChild(window, "QuenorFinder");
    if (programmerEntry == nullptr || finderEntry == nullptr) return;

    tree->setCurrentItem(programmerEntry);
    auto* programmer = qobject_cast<LocoProgrammerDlg*>(container->getDialog());
    programmer->findChild<QSpinBox*>("addressBox")->setValue(3);
    QTest::mouseClick(programmer->findChild<QPushButton*>("applyButton"), Qt::LeftButton);
    QTest::qWait(100);
    save(window, "programmer-on.png");

    // The question over the programmer, then Cancel.
    QComboBox* protocols = programmer->findChild<QComboBox*>("protocolBox");
    protocols->setCurrentIndex(protocols->findText("MM"));
    QTimer::singleShot(0, [] {
        auto* question = qobject_cast<ActivationDlg*>(QApplication::activeModalWidget());
        if (question == nullptr || !QTest::qWaitForWindowExposed(question)) {
            std::fprintf(stderr, "the activation question was not shown\n");
            allSaved = false;
            if (question != nullptr) question->reject();
            return;
        }
        QTest::qWait(100);
        save(*question, "activation.png");
        question->findChild<QPushButton*>("cancelButton")->click();
    });
    QTest::mouseClick(programmer->findChild<QPushButton*>("applyButton"), Qt::LeftButton);

    tree->setCurrentItem(finderEntry);
    auto* finder = qobject_cast<QuenorFinderDlg*>(container->getDialog());
    QTest::mouseClick(finder->findChild<QPushButton*>("applyButton"), Qt::LeftButton);
    QTest::qWait(100);
    save(window, "finder.png");

    // A scan from FF-FF-FF-FF down, stopped once the picture is taken.
    station.finderDelayMs = 40;
    QTimer::singleShot(0, [&window] {
        auto* busy = qobject_cast<BusyDialog*>(QApplication::activeModalWidget());
        if (busy == nullptr || !QTest::qWaitForWindowExposed(busy)) {
            std::fprintf(stderr, "the scan's busy dialog was not shown\n");
            allSaved = false;
            return;
        }
        QTest::qWait(600);
        saveScreenOf(window, "finder-scanning.png");
        QTest::keyClick(busy, Qt::Key_Escape);
    });
    QTest::mouseClick(finder->getFinderWidget()->getStartButton(), Qt::LeftButton);
    station.finderDelayMs = 0;
    QTest::qWait(100);
}

// Hands each modal window that opens, once, to the handler, from a timer inside its own event loop.
class ModalWatcher : public QObject {
public:
    explicit ModalWatcher(std::function<void(QWidget*)> onModal) : handler(std::move(onModal)) {
        connect(&timer, &QTimer::timeout, this, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal != nullptr && modal != last && modal->isVisible()) {
                last = modal;
                handler(modal);
            }
        });
        timer.start(20);
    }

private:
    std::function<void(QWidget*)> handler;
    QTimer timer;
    QPointer<QWidget> last;
};

// A modal window as the window manager frames it, title bar included.
void saveFramed(QWidget& window, const std::string& name) {
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "%s was not shown\n", name.c_str());
        allSaved = false;
        return;
    }
    // The frame comes with the window manager's answer to the new window.
    QTest::qWait(300);
    saveScreenOf(window, name.c_str());
}

// Apply in a service's dialog with the host cleared: the refusal over the main window.
void saveEmptyHostRefusal() {
    FakeZelServer fake(serviceScript({FakeZelServer::velmora(1)}));
    std::unique_ptr<ZelSuiteView> shown = openOn(fake.getPort());
    if (!shown) return;
    ZelSuiteView& window = *shown;
    window.findChild<QTreeWidget*>("tree")->setCurrentItem(window.getServiceViews().at(0)->getTreeItem());
    QWidget* dialog = window.findChild<DialogContainer*>("dialogContainer")->getDialog();
    QLineEdit* host = dialog->findChild<QLineEdit*>("hostEdit");
    host->selectAll();
    host->insert(QString());
    bool refused = false;
    ModalWatcher watcher([&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            refused = true;
            saveFramed(*box, "zelservice-empty-host-box.png");
            saveScreenOf(window, "zelservice-empty-host.png");
            box->accept();
        }
    });
    QTest::mouseClick(dialog->findChild<QPushButton*>("applyButton"), Qt::LeftButton);
    if (!refused) {
        std::fprintf(stderr, "the empty host was not refused\n");
        allSaved = false;
    }
}

// The programmer's Motorola jobs behind their busy dialogs (the programming mode switched on, a CV
// written, the mode switched off) and the activation question before them, framed as on a desktop.
void saveMotorolaJobs(ZelSuiteView& window, ProgramStation& station, const std::string& suffix) {
    QTreeWidgetItem* programmerEntry =
        systemChild(window, toQString(SuiteNls::msg(SuiteNls::LOCO_PROGRAMMER)));
    if (programmerEntry == nullptr) return;
    window.findChild<QTreeWidget*>("tree")->setCurrentItem(programmerEntry);
    auto* programmer =
        qobject_cast<LocoProgrammerDlg*>(window.findChild<DialogContainer*>("dialogContainer")->getDialog());

    // The busy dialogs in the order the jobs open them; each answer waits long enough for the picture.
    const std::vector<std::string> busyNames = {"busy-activating" + suffix, "busy-writing" + suffix,
                                                "busy-deactivating" + suffix};
    size_t busyShown = 0;
    ModalWatcher watcher([&](QWidget* modal) {
        if (auto* question = qobject_cast<ActivationDlg*>(modal)) {
            saveFramed(*question, "activation" + suffix);
            question->findChild<QPushButton*>("okButton")->click();
        } else if (qobject_cast<BusyDialog*>(modal) != nullptr && busyShown < busyNames.size()) {
            saveFramed(*modal, busyNames[busyShown++]);
        }
    });
    station.modeDelayMs = 1500;
    QComboBox* protocols = programmer->findChild<QComboBox*>("protocolBox");
    protocols->setCurrentIndex(protocols->findText("MM"));
    programmer->findChild<QSpinBox*>("addressBox")->setValue(3);
    QTest::mouseClick(programmer->findChild<QPushButton*>("applyButton"), Qt::LeftButton);
    LocoProgrammerWidget* panel = programmer->getProgrammerWidget();
    if (panel->isEnabled()) {
        panel->getCvBox()->setValue(2);
        panel->getValueBox()->setValue(5);
        QTest::mouseClick(panel->getWriteButton(), Qt::LeftButton);
        QTest::mouseClick(programmer->findChild<QPushButton*>("endButton"), Qt::LeftButton);
    }
    station.modeDelayMs = 0;
    if (busyShown != busyNames.size()) {
        std::fprintf(stderr, "%zu of the busy dialogs were shown\n", busyShown);
        allSaved = false;
    }
}

// In one language, against the fake station: the programmer's Motorola jobs, and the question the
// decoder finder asks before the main track, with the note only; each framed as on a desktop.
void saveProgrammingDialogs(const char* language) {
    useLanguage(language);
    const std::string suffix = std::string("-") + language + ".png";
    ProgramStation station;
    std::unique_ptr<ZelSuiteView> shown = openOn(station.getPort());
    if (!shown) return;
    ZelSuiteView& window = *shown;
    saveMotorolaJobs(window, station, suffix);

    ActivationDlg question(&window, true, false);
    QTimer::singleShot(0, [&question, &suffix] {
        saveFramed(question, "finder-activation" + suffix);
        question.reject();
    });
    question.exec();
}

// The virtual port installed and VandrelService (the tests' child standing in for it) beside the local
// ZelService: the whole tree, and the port's dialog on each tab with the protocols of the real service.
void saveVandrel() {
    const std::string programDir = ApplicationDir::path().toStdString();
    installRealInstaller(programDir);
    if (DriverInstaller().installDriver() != 0) {
        std::fprintf(stderr, "the virtual port was not installed\n");
        allSaved = false;
        return;
    }
    ChildInstallation child(ApplicationDir::path(), "VandrelService");
    // Where make run has its port.
    const std::string port = "<ComPort>" + programDir + "/ttyVandrel0</ComPort>";
    std::vector<std::string> script = {"print " + messageLine(1, "Service is ready."), "await <ComPort/>",
                                       "print <Response Error=\"0\">" + port + "</Response>"};
    for (int i = 0; i < 4; ++i) {
        script.push_back("await <Version/>");
        script.push_back("print <Response Error=\"0\"><Version>VandrelService 1.00</Version></Response>");
        script.push_back("await <DriverVersion/>");
        script.push_back(
            "print <Response Error=\"0\"><DriverVersion>Vandrel 1.0.0.0</DriverVersion></Response>");
        script.push_back("await <ComPort/>");
        script.push_back("print <Response Error=\"0\">" + port + "</Response>");
    }
    child.setScript(script);
    std::ofstream(programDir + "/VandrelService.xml", std::ios_base::binary)
        << "<Config><Service><Host>127.0.0.1</Host><Port>" << zelServicePort
        << "</Port><Emulator><Mode>IB</Mode><FunctionGroup "
           "Type=\"Power\"><SystemId>1</SystemId></FunctionGroup>"
           "<FunctionGroup Type=\"Control\"><SystemId>1</SystemId><ProtocolMapping Default=\"M2\">"
           "<Address Value=\"3\">D3</Address><Range Min=\"10\" Max=\"20\">M4</Range></ProtocolMapping>"
           "</FunctionGroup><FunctionGroup Type=\"Switch\"><SystemId>1</SystemId><ProtocolMapping "
           "Default=\"M\"><Range Min=\"1\" Max=\"64\">D</Range></ProtocolMapping></FunctionGroup>"
           "<FunctionGroup Type=\"Feedback\"><SystemId>2</SystemId></FunctionGroup></Emulator></Service>"
           "</Config>";
    suiteConfig->setStartVandrel(true);

    std::unique_ptr<ZelSuiteView> window = openReadyWindow();
    vorn::Pointer<VandrelView> view = window->getVandrelView();
    if (view.isNull() ||
        !QTest::qWaitFor([&] { return view->getTreeItem()->text(0).contains("ttyVandrel0"); }, 30000)) {
        std::fprintf(stderr, "VandrelService was not released\n");
        allSaved = false;
        DriverInstaller().uninstallDriver();
        return;
    }
    QTreeWidget* tree = window->findChild<QTreeWidget*>("tree");
    QTreeWidgetItem* service = window->getServiceViews().at(0)->getTreeItem();
    tree->expandAll();
    tree->setCurrentItem(service->childCount() > 0 ? service->child(0) : service);
    QTest::qWait(200);
    save(*window, "main-full.png");

    tree->setCurrentItem(view->getTreeItem());
    QWidget* dialog = window->findChild<DialogContainer*>("dialogContainer")->getDialog();
    QTest::qWait(100);
    save(*window, "vandrel-main.png");
    save(*dialog, "vandrel-basic.png");
    QTabWidget* tabs = dialog->findChild<QTabWidget*>("tabs");
    tabs->setCurrentIndex(1);
    QTest::qWait(100);
    save(*dialog, "vandrel-loco.png");
    tabs->setCurrentIndex(2);
    QTest::qWait(100);
    save(*dialog, "vandrel-switch.png");
    suiteConfig->setStartVandrel(false);
    window.reset();
    // The other pictures show no virtual port.
    DriverInstaller().uninstallDriver();
}

// Apply in the command station's settings dialog, against the scripted fake service, where the station
// restarts but does not run: the service's refusal as the log's error row, the station's entry inactive.
void saveRefusedRestart() {
    // Goes after the fake, whose views hang in its tree.
    std::unique_ptr<ZelSuiteView> shown;
    SystemConfigFake fake(
        "<Velmora Id=\"1\"><Enabled>1</Enabled><Port>2</Port></Velmora>",
        "<Hsi88 Id=\"2\"><Enabled>1</Enabled><PortType>USB</PortType><Port>1</Port></Hsi88>");
    fake.restartWithoutRunning();
    // The fake serves one connection, the one of the station's entry.
    shown = openWith(suiteFileWith({}));
    if (!shown) return;
    ZelSuiteView& window = *shown;
    QWidget* dialog = fake.showDialog(window, 1);
    if (dialog == nullptr) {
        std::fprintf(stderr, "the station's settings were not shown\n");
        allSaved = false;
        return;
    }
    QTreeWidgetItem* station = window.findChild<QTreeWidget*>("tree")->currentItem();
    QTest::qWait(100);
    dialog->findChild<QComboBox*>("portBox")->setCurrentIndex(4);
    QTest::mouseClick(dialog->findChild<QPushButton*>("applyButton"), Qt::LeftButton);
    QListWidget* log = window.findChild<QListWidget*>("messageList");
    if (!QTest::qWaitFor([&] { return station->text(0).endsWith(")") && log->count() > 0; }, 30000)) {
        std::fprintf(stderr, "the refused restart was not shown\n");
        allSaved = false;
    }
    QTest::qWait(100);
    save(window, "velmora-restart-refused.png");
}

// The busy dialog over the settings dialogs while a system's settings are stored and it restarts, framed
// as on a desktop.
void saveSettingsBusy(const std::string& suffix) {
    BusyDialog busy(toQString(SuiteNls::msg(SuiteNls::SETTINGS)),
                    toQString(SuiteNls::msg(SuiteNls::SETTINGS_APPLYING)), QString(), nullptr);
    busy.show();
    saveFramed(busy, "busy-settings" + suffix);
    busy.finish();
}

ZelSuiteDlg* suiteDialog(ZelSuiteView& window) {
    return qobject_cast<ZelSuiteDlg*>(window.findChild<DialogContainer*>("dialogContainer")->getDialog());
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: zelsuite-screenshots <directory>\n");
        return 2;
    }
    outputDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outputDir);
    QTemporaryDir programDir;
    ApplicationDir::setPath(programDir.path());
    Devices devices = installZelService(programDir.path());
    try {
        suiteConfig = ConfigManager::loadCfgSuite();

        useLanguage("EN");
        {
            std::unique_ptr<ZelSuiteView> window = openReadyWindow();
            save(*window, "main-log.png");
        }
        {
            std::unique_ptr<ZelSuiteView> window = openMainWindow();
            save(*window, "main-en.png");
            ZelSuiteDlg* dialog = suiteDialog(*window);
            save(*dialog, "suite-info.png");
            dialog->findChild<QTabWidget*>("tabs")->setCurrentIndex(1);
            QTest::qWait(50);
            save(*dialog, "suite-settings.png");
            saveInstallBusy(*window);
            saveSystemDialogs(*window);
        }
        saveVandrel();
        {
            std::unique_ptr<ZelSuiteView> window = openReadyWindow();
            saveTrainControlEntry(*window);
            saveTrainControl();
            saveKeyboardAndFeedback(devices);
        }

        useLanguage("DE");
        {
            std::unique_ptr<ZelSuiteView> window = openMainWindow();
            save(*window, "main-de.png");
            ZelSuiteDlg* dialog = suiteDialog(*window);
            dialog->findChild<QTabWidget*>("tabs")->setCurrentIndex(1);
            QTest::qWait(50);
            save(*dialog, "suite-settings-de.png");
        }

        useLanguage("EN");
        saveServiceEntries();
        saveEmptyHostRefusal();
        saveProgramming();
        saveRefusedRestart();
        for (const char* language : {"EN", "DE", "NL"}) {
            saveProgrammingDialogs(language);
            saveSettingsBusy(std::string("-") + language + ".png");
        }
        useLanguage("EN");
    } catch (const vorn::Exception& e) {
        std::fprintf(stderr, "%s\n", e.getMessage().c_str());
        return 1;
    }
    suiteConfig.setNull();
    zel_client::ZelNls::pNls = nullptr;
    vorn::VornNls::pNls = nullptr;
    SuiteNls::pSuiteNls = nullptr;
    return allSaved ? 0 : 1;
}
