// The main window with its local ZelService: the real service on the simulated station, closing while
// the child still starts, destroying the window while it runs, and ZelSuite killed outright.
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/FakeServices.h"
#include "../support/GuiTestSupport.h"
#include "../support/ServiceChildSupport.h"
#include "tests/support/LineClient.h"
#include "vorn/Exception.h"
#include "vorn/XmlDocument.h"
#include "vorn/XmlParser.h"
#include "vorn/platform/ChildProcess.h"
#include "zelsuite/common/ProcessStarter.h"
#include "zelsuite/common/Repository.h"
#include "zelsuite/common/SuiteNls.h"
#include "zelsuite/config/CfgSuite.h"
#include "zelsuite/config/ConfigManager.h"
#include "zelsuite/main/ZelSuiteView.h"

namespace {

using vorn::platform::ChildProcess;

const std::chrono::seconds patience(60);

const char SUITE_FILE[] = "<Config><Suite><Nls>EN</Nls><StartZelService>1</StartZelService>"
                          "<StartVandrel>0</StartVandrel><Services/></Suite></Config>";

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The name of the main element of a whole document; empty when the text is none.
std::string mainElementName(const std::string& text) {
    std::istringstream in(text);
    try {
        return vorn::XmlParser().parse(in)->getMainElement()->getName();
    } catch (const vorn::Exception&) {
        return std::string();
    }
}

// The processes whose parent is the given one and whose name is given.
std::vector<int> childrenNamed(int parent, const std::string& name) {
    std::vector<int> found;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string id = entry.path().filename().string();
        if (id.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        if (!std::getline(stat, text)) {
            continue;
        }
        // "pid (name) state ppid ..."
        std::string::size_type open = text.find('(');
        std::string::size_type close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos ||
            text.substr(open + 1, close - open - 1) != name) {
            continue;
        }
        std::istringstream rest(text.substr(close + 2));
        std::string state;
        int ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent) {
            found.push_back(std::stoi(id));
        }
    }
    return found;
}

bool hasThreadWarning(const QStringList& warnings) {
    for (const QString& warning : warnings) {
        if (warning.contains("QThread") || warning.contains("QProcess")) {
            return true;
        }
    }
    return false;
}

} // namespace

class LocalZelServiceTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        dir = std::make_unique<TestProgramDir>();
        dir->write("ZelSuite.xml", SUITE_FILE);
        suiteConfig = ConfigManager::loadCfgSuite();
        ProcessStarter::setTimes(ProcessTimes());
    }

    void cleanup() {
        window.reset();
        suiteConfig.setNull();
        dir.reset();
        SuiteNls::pSuiteNls = nullptr;
    }

    // ZelService from the program directory on velmora-sim: its messages in the log, one release on the
    // GUI thread, and at the close a clean stop that saves the decoder states.
    void realZelServiceOnTheStation() {
        std::filesystem::copy_file(ZEL_SERVICE_PROGRAM, dir->filePath("ZelService"));
        const std::string devices = dir->path().toStdString();
        ChildProcess station(VELMORA_SIM_PROGRAM, {"0"}, {"VORN_DEVICE_DIR=" + devices});
        QVERIFY2(!station.awaitLine("ZelUsb0 ", patience).empty(), station.getErrors().c_str());
        // The child finds the station through the environment it inherits.
        qputenv("VORN_DEVICE_DIR", QByteArray::fromStdString(devices));

        uint32_t port = 0;
        QThread* releaseThread = nullptr;
        int releases = 0;
        // Another test may take the port before the service listens on it: then again on another.
        for (int attempt = 0; attempt < 10 && releases == 0; ++attempt) {
            window.reset();
            port = freeLoopbackPort();
            dir->write(
                "ZelService.xml",
                "<Config><Service><Server><Enabled>1</Enabled><Port>" + std::to_string(port) +
                    "</Port><Binding>127.0.0.1</Binding></Server><Systems><Velmora "
                    "Id=\"1\"><Enabled>1</Enabled>"
                    "<Port>0</Port><SaveDecoderStates>1</SaveDecoderStates></Velmora></Systems></Service>"
                    "</Config>");
            window = std::make_unique<ZelSuiteView>();
            connect(window.get(), &ZelSuiteView::localZelStarted, this, [&] {
                releaseThread = QThread::currentThread();
                ++releases;
            });
            window->show();
            QVERIFY(QTest::qWaitFor(
                [&] { return releases > 0 || logTexts(*window).filter("Zel: Server error:").size() > 0; },
                60000));
        }
        qunsetenv("VORN_DEVICE_DIR");
        QCOMPARE(releases, 1);
        QCOMPARE(releaseThread, QThread::currentThread());
        QStringList rows = logTexts(*window);
        QVERIFY2(
            rows.contains("Zel: Server at Port " + QString::number(port) + " started. Bound at 127.0.0.1"),
            qPrintable(rows.join('\n')));
        QVERIFY2(rows.contains("Zel: Service is ready."), qPrintable(rows.join('\n')));
        QVERIFY2(rows.contains("Zel: Velmora is ready. System-Id: 1, version: VELMORA-SIM 1.00"),
                 qPrintable(rows.join('\n')));
        QVERIFY(window->getZelServiceStarter().isProcessRunning());
        QVERIFY(!std::filesystem::exists(dir->filePath("ZelDecoderState.xml")));

        window->close();
        QVERIFY(!window->getZelServiceStarter().isProcessRunning());
        QCOMPARE(window->getZelServiceStarter().getExitCode(), 0);
        QCOMPARE(mainElementName(readFile(dir->filePath("ZelDecoderState.xml"))), std::string("Decoders"));
        // Its last words still reach the log.
        QVERIFY(
            QTest::qWaitFor([&] { return logTexts(*window).contains("Zel: Service has stopped."); }, 60000));
        QCOMPARE(releases, 1);
    }

    // The local ZelService on both simulated devices: its systems under the local entry with the names
    // the service reports, and a restart of the station that another client asks for reaches the
    // station's entry.
    void realServiceSystemsInTheTree() {
        std::filesystem::copy_file(ZEL_SERVICE_PROGRAM, dir->filePath("ZelService"));
        const std::string devices = dir->path().toStdString();
        ChildProcess station(VELMORA_SIM_PROGRAM, {"0"}, {"VORN_DEVICE_DIR=" + devices});
        QVERIFY2(!station.awaitLine("ZelUsb0 ", patience).empty(), station.getErrors().c_str());
        ChildProcess feedback(HSI88_SIM_PROGRAM, {"usb", "1"}, {"VORN_DEVICE_DIR=" + devices});
        QVERIFY2(!feedback.awaitLine("USB1 ", patience).empty(), feedback.getErrors().c_str());
        qputenv("VORN_DEVICE_DIR", QByteArray::fromStdString(devices));

        uint32_t port = 0;
        bool ready = false;
        for (int attempt = 0; attempt < 10 && !ready; ++attempt) {
            window.reset();
            port = freeLoopbackPort();
            dir->write(
                "ZelService.xml",
                "<Config><Service><Server><Enabled>1</Enabled><Port>" + std::to_string(port) +
                    "</Port><Binding>127.0.0.1</Binding></Server><Systems><Velmora Id=\"1\"><Enabled>1"
                    "</Enabled><Port>0</Port></Velmora><Hsi88 Id=\"2\"><Enabled>1</Enabled><PortType>USB"
                    "</PortType><Port>1</Port><Moduls Port=\"Left\">1</Moduls></Hsi88></Systems>"
                    "</Service></Config>");
            dir->write("ZelSuite.xml", "<Config><Suite><Nls>EN</Nls><StartZelService>1</StartZelService>"
                                       "<StartVandrel>0</StartVandrel><Services><Service><Enabled>1</Enabled>"
                                       "<Host>127.0.0.1</Host><Port>" +
                                           std::to_string(port) +
                                           "</Port></Service></Services></Suite></Config>");
            suiteConfig = ConfigManager::loadCfgSuite();
            window = std::make_unique<ZelSuiteView>();
            connect(window.get(), &ZelSuiteView::localZelStarted, this, [&] { ready = true; });
            window->show();
            QVERIFY(QTest::qWaitFor(
                [&] { return ready || logTexts(*window).filter("Zel: Server error:").size() > 0; }, 60000));
        }
        qunsetenv("VORN_DEVICE_DIR");
        QVERIFY(ready);
        QTreeWidgetItem* entry = window->getServiceViews().at(0)->getTreeItem();
        QCOMPARE(entry->text(0), QString("Digitalsystems at local computer"));
        QVERIFY(entry->isExpanded());
        QCOMPARE(childTexts(entry), (QStringList{"Velmora USB0", "HSI-88 USB1"}));
        QVERIFY2(logTexts(*window).filter("Zel: Error").isEmpty(), qPrintable(logTexts(*window).join('\n')));

        // The station's view settings go with its restart, on the GUI thread.
        class Record : public RepositoryData {};
        Repository::getRepository(1)->setData("TrainControlData", vorn::DynamicPointer<Record>(new Record()));
        Repository::getRepository(2)->setData("FeedbackMonitorData",
                                              vorn::DynamicPointer<Record>(new Record()));
        LineClient other(port);
        other.send("<Restart System=\"1\"/>\r\n");
        QVERIFY(QTest::qWaitFor(
            [] { return Repository::getRepository(1)->getData("TrainControlData").isNull(); }, 60000));
        QVERIFY(!Repository::getRepository(2)->getData("FeedbackMonitorData").isNull());
        QCOMPARE(childTexts(entry), (QStringList{"Velmora USB0", "HSI-88 USB1"}));

        window->close();
        QCOMPARE(entry->childCount(), 0);
        QCOMPARE(window->getZelServiceStarter().getExitCode(), 0);
    }

    // Killed outright, ZelSuite leaves no ZelService behind: the child's input ends, and so does it.
    void killedSuiteLeavesNoZelService() {
        std::filesystem::copy_file(ZEL_SERVICE_PROGRAM, dir->filePath("ZelService"));
        std::filesystem::copy_file(ZELSUITE_PROGRAM, dir->filePath("ZelSuite"));
        const uint32_t port = freeLoopbackPort();
        dir->write("ZelService.xml", "<Config><Service><Server><Enabled>1</Enabled><Port>" +
                                         std::to_string(port) +
                                         "</Port></Server><Systems/></Service></Config>");
        ChildProcess suite(dir->filePath("ZelSuite"), {}, {"QT_QPA_PLATFORM=offscreen"},
                           dir->path().toStdString());

        // The service is up once it is there and its server takes a connection.
        const auto end = std::chrono::steady_clock::now() + patience;
        std::vector<int> services;
        bool connected = false;
        while (!(connected && services.size() == 1) && std::chrono::steady_clock::now() < end) {
            services = childrenNamed(suite.getProcessId(), "ZelService");
            try {
                LineClient client(port, false);
                connected = true;
            } catch (const vorn::Exception&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        QVERIFY2(connected, suite.getErrors().c_str());
        QCOMPARE(services.size(), size_t(1));

        suite.signal(ChildProcess::KILL);
        QCOMPARE(suite.wait(patience), 128 + 9);
        QVERIFY(QTest::qWaitFor([&] { return isProcessGone(services[0]); }, 60000));
    }

    void windowEndsItsChild_data() {
        QTest::addColumn<bool>("released");
        QTest::newRow("closed while the child still starts") << false;
        QTest::newRow("destroyed while the child runs") << true;
    }

    // Whenever the window goes, its child goes first, the ordinary way, and no thread is left running.
    void windowEndsItsChild() {
        QFETCH(bool, released);
        ChildInstallation child(dir->path());
        child.setScript({"print " + messageLine(1, "Service is ready."),
                         "print " + messageLine(11, "Server at Port 51400 started.")});
        WarningCapture warnings;
        window = std::make_unique<ZelSuiteView>();
        QSignalSpy releases(window.get(), &ZelSuiteView::localZelStarted);
        window->show();
        if (released) {
            QVERIFY(releases.wait(60000));
        } else {
            // The child is stopped as soon as it is up.
            window->close();
            QVERIFY(window->getZelServiceStarter().isFinished());
            QVERIFY(!window->getZelServiceStarter().isProcessRunning());
            // A release that was posted meanwhile reaches nobody.
            QCoreApplication::processEvents();
            QCOMPARE(releases.count(), 0);
        }
        window.reset();
        QVERIFY(child.processId() != 0);
        QVERIFY(isProcessGone(child.processId()));
        QCOMPARE(child.recorded("in"), QStringList{"<Shutdown/>"});
        QVERIFY2(!hasThreadWarning(warnings.getWarnings()), qPrintable(warnings.getWarnings().join('\n')));
    }

private:
    std::unique_ptr<TestProgramDir> dir;
    std::unique_ptr<ZelSuiteView> window;
};

QTEST_MAIN(LocalZelServiceTest)
#include "LocalZelServiceTest.moc"
