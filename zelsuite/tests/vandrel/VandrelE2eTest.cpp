// The virtual serial port end to end: the main window starts the real ZelService on the simulated station
// and the real VandrelService, whose port the real installer registered in the program directory. The
// entry names the port's path, the dialog shows the registered driver's version, and the close stops both.
#include <QByteArray>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <QTreeWidget>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../support/FakeServices.h"
#include "../support/GuiTestSupport.h"
#include "../support/InstallerTestSupport.h"
#include "../support/ServiceChildSupport.h"
#include "tests/support/LineClient.h"
#include "vorn/platform/ChildProcess.h"
#include "zelsuite/common/ProcessStarter.h"
#include "zelsuite/common/SuiteNls.h"
#include "zelsuite/config/CfgSuite.h"
#include "zelsuite/config/ConfigManager.h"
#include "zelsuite/main/ZelSuiteView.h"
#include "zelsuite/vandrel/DriverInstaller.h"
#include "zelsuite/vandrel/VandrelDlg.h"
#include "zelsuite/vandrel/VandrelView.h"

namespace {

using vorn::platform::ChildProcess;

const std::chrono::seconds patience(60);

std::string zelServiceFile(uint32_t port) {
    return "<Config><Service><Server><Enabled>1</Enabled><Port>" + std::to_string(port) +
           "</Port><Binding>127.0.0.1</Binding></Server><Systems><Velmora Id=\"1\"><Enabled>1</Enabled>"
           "<Port>0</Port></Velmora></Systems></Service></Config>";
}

// Power, locomotives and accessories on the station; no feedback system.
std::string vandrelServiceFile(uint32_t port) {
    const auto group = [](const char* type) {
        return std::string("<FunctionGroup Type=\"") + type + "\"><SystemId>1</SystemId></FunctionGroup>";
    };
    return "<Config><Service><Host>127.0.0.1</Host><Port>" + std::to_string(port) +
           "</Port><Emulator><Mode>INTELLIBOX</Mode>" + group("Power") + group("Control") + group("Switch") +
           "</Emulator></Service></Config>";
}

const char SUITE_FILE[] = "<Config><Suite><Nls>EN</Nls><StartZelService>1</StartZelService>"
                          "<StartVandrel>1</StartVandrel><Services/></Suite></Config>";

} // namespace

class VandrelE2eTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        SuiteNls::pSuiteNls = nullptr;
        ProcessStarter::setTimes(ProcessTimes());
        dir = std::make_unique<TestProgramDir>();
    }

    void cleanup() {
        window.reset();
        qunsetenv("VORN_DEVICE_DIR");
        qunsetenv("VANDREL_PORT");
        if (station) {
            station->closeInput();
            station->wait(patience);
            station.reset();
        }
        suiteConfig.setNull();
        dir.reset();
        SuiteNls::pSuiteNls = nullptr;
    }

    void entryAndDriverVersionFromTheRealServices() {
        const std::string path = dir->path().toStdString();
        std::filesystem::copy_file(ZEL_SERVICE_PROGRAM, path + "/ZelService");
        std::filesystem::copy_file(VANDREL_SERVICE_PROGRAM, path + "/VandrelService");
        installRealInstaller(*dir);
        QCOMPARE(DriverInstaller().installDriver(), 0u);

        station = std::make_unique<ChildProcess>(VELMORA_SIM_PROGRAM, std::vector<std::string>{"0"},
                                                 std::vector<std::string>{"VORN_DEVICE_DIR=" + path});
        QVERIFY2(!station->awaitLine("ZelUsb0 ", patience).empty(), station->getErrors().c_str());
        // Both children find the station and the port's place through the environment they inherit.
        const std::string portPath = dir->filePath("ttyVandrel0");
        qputenv("VORN_DEVICE_DIR", QByteArray::fromStdString(path));
        qputenv("VANDREL_PORT", QByteArray::fromStdString(portPath));

        bool ready = false;
        // Another test may take the port before the service listens on it: then again on another.
        for (int attempt = 0; attempt < 10 && !ready; ++attempt) {
            window.reset();
            const uint32_t port = freeLoopbackPort();
            dir->write("ZelService.xml", zelServiceFile(port));
            dir->write("VandrelService.xml", vandrelServiceFile(port));
            dir->write("ZelSuite.xml", SUITE_FILE);
            suiteConfig = ConfigManager::loadCfgSuite();
            window = std::make_unique<ZelSuiteView>();
            connect(window.get(), &ZelSuiteView::localZelStarted, this, [&] { ready = true; });
            window->resize(900, 560);
            window->show();
            QVERIFY(QTest::qWaitFor(
                [&] { return ready || logTexts(*window).filter("Zel: Server error:").size() > 0; }, 60000));
        }
        QVERIFY2(ready, qPrintable(logTexts(*window).join('\n')));

        vorn::Pointer<VandrelView> view = window->getVandrelView();
        QVERIFY(!view.isNull());
        // The entry names the port, the dialog shows where it is.
        const QString entry = QString("Vandrel ttyVandrel0");
        QVERIFY2(QTest::qWaitFor([&] { return view->getTreeItem()->text(0) == entry; }, 60000),
                 qPrintable(view->getTreeItem()->text(0) + '\n' + logTexts(*window).join('\n')));
        QVERIFY(std::filesystem::is_symlink(portPath));

        treeOf(*window)->setCurrentItem(view->getTreeItem());
        auto* dialog = qobject_cast<VandrelDlg*>(shownDialog(*window));
        QVERIFY(dialog != nullptr);
        QCOMPARE(dialog->findChild<QLabel*>("driverVersionLabel")->text(), QString("Vandrel 1.0.0.0"));
        QCOMPARE(dialog->findChild<QLabel*>("portPathLabel")->text(), QString::fromStdString(portPath));
        // The service's own version, as "2.13".
        const QString version = dialog->findChild<QLabel*>("versionLabel")->text();
        QVERIFY2(QRegularExpression("^[0-9]+\\.[0-9]{2}$").match(version).hasMatch(), qPrintable(version));
        QVERIFY2(logTexts(*window).filter("error", Qt::CaseInsensitive).isEmpty(),
                 qPrintable(logTexts(*window).join('\n')));

        // No program has the port open: the window closes without asking and stops both children.
        QVERIFY(window->close());
        QVERIFY(!view->isProcessRunning());
        QCOMPARE(view->getExitCode(), 0);
        QVERIFY(!window->getZelServiceStarter().isProcessRunning());
        QCOMPARE(window->getZelServiceStarter().getExitCode(), 0);
        QVERIFY(!std::filesystem::exists(std::filesystem::symlink_status(portPath)));
    }

private:
    std::unique_ptr<TestProgramDir> dir;
    std::unique_ptr<ZelSuiteView> window;
    std::unique_ptr<ChildProcess> station;
};

QTEST_MAIN(VandrelE2eTest)
#include "VandrelE2eTest.moc"
