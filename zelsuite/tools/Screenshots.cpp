// zelsuite-screenshots <directory>: puts each window of ZelSuite in a defined state and saves it as a
// PNG in the directory, so that a reviewer sees the real thing. make screenshots runs it under Xvfb.
// The main windows start the real ZelService from a program directory of their own, on velmora-sim.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "vorn/Exception.h"
#include "vorn/VornNls.h"
#include "vorn/platform/ChildProcess.h"
#include "zel_client/ZelNls.h"
#include "tests/support/LineClient.h"
#include "zelsuite/ApplicationDir.h"
#include "zelsuite/CfgSuite.h"
#include "zelsuite/ConfigManager.h"
#include "zelsuite/DialogContainer.h"
#include "zelsuite/DriverInstaller.h"
#include "zelsuite/QtText.h"
#include "zelsuite/SuiteNls.h"
#include "zelsuite/ZelSuiteDlg.h"
#include "zelsuite/ZelSuiteView.h"

namespace {

// The suite configuration written into the program directory before loading: ZelService is started
// by the suite, Vandrel is not, and the numbers of feedback and keyboard elements are fixed.
const char SUITE_FILE[] = "<Config>\n"
                          "\t<Suite>\n"
                          "\t\t<Nls>DE</Nls>\n"
                          "\t\t<StartZelService>1</StartZelService>\n"
                          "\t\t<StartVandrel>0</StartVandrel>\n"
                          "\t\t<ShownFeedbackElements>16</ShownFeedbackElements>\n"
                          "\t\t<ShownKeyboardElements>32</ShownKeyboardElements>\n"
                          "\t\t<Services/>\n"
                          "\t</Suite>\n"
                          "</Config>\n";

// Shared by save, installZelService and the window helpers. Any failure sets allSaved to false,
// and main turns that into the exit code.
QString outputDir;
bool allSaved = true;

// Grabs the widget's own rendering rather than the screen, so overlapping windows do not matter.
void save(QWidget& widget, const char* name) {
    QString path = QDir(outputDir).filePath(QString::fromLatin1(name));
    if (!widget.grab().save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        allSaved = false;
        return;
    }
    std::printf("%s\n", qPrintable(path));
}

// Replaces all three message catalogues with ones in the given language. Windows built afterwards
// show that language, which is why main calls this before opening the windows for each language.
void useLanguage(const char* code) {
    vorn::LanguageCode language(code);
    zel_client::ZelNls::pNls =
        vorn::Pointer<vorn::Nls>(vorn::DynamicPointer<vorn::Nls>(new zel_client::ZelNls(language)));
    vorn::VornNls::pNls =
        vorn::Pointer<vorn::Nls>(vorn::DynamicPointer<vorn::Nls>(new vorn::VornNls(language)));
    SuiteNls::pSuiteNls = vorn::Pointer<vorn::Nls>(vorn::DynamicPointer<vorn::Nls>(new SuiteNls(language)));
}

// The command station and ZelService's configuration in the program directory: the service listens on
// its usual port on the loopback address, or on another where that one is taken.
std::unique_ptr<vorn::platform::ChildProcess> installZelService(const QString& programDir) {
    const std::string dir = programDir.toStdString();
    std::filesystem::copy_file(ZEL_SERVICE_PROGRAM, dir + "/ZelService");
    // The usual port is probed by binding it on loopback; the probe socket lives only inside the
    // try block. If binding throws, some free loopback port is used instead.
    uint32_t port = 51400;
    try {
        vorn::ServerSocket probe;
        probe.bind(port, vorn::IpAddress("127.0.0.1"));
    } catch (const vorn::NetException&) {
        port = freeLoopbackPort();
    }
    // ZelService's configuration: its server is enabled on the chosen port and bound to loopback,
    // with one Velmora system, Id 1, on port 0.
    std::ofstream(dir + "/ZelService.xml", std::ios_base::binary)
        << "<Config>\n\t<Service>\n\t\t<Server>\n\t\t\t<Enabled>1</Enabled>\n\t\t\t<Port>" << port
        << "</Port>\n\t\t\t<Binding>127.0.0.1</Binding>\n\t\t</Server>\n\t\t<Systems>\n"
           "\t\t\t<Velmora Id=\"1\">\n\t\t\t\t<Enabled>1</Enabled>\n\t\t\t\t<Port>0</Port>\n"
           "\t\t\t</Velmora>\n\t\t</Systems>\n\t</Service>\n</Config>\n";
    // ZelService, a child of the main window, finds the station through the environment.
    qputenv("VORN_DEVICE_DIR", programDir.toLocal8Bit());
    // The simulator gets argument "0" and the same device directory. Waiting up to 60 seconds for
    // a line starting with "ZelUsb0 " tells when it is up. On timeout the failure is recorded, but
    // the station is still returned and the run continues.
    auto station =
        std::make_unique<vorn::platform::ChildProcess>(VELMORA_SIM_PROGRAM, std::vector<std::string>{"0"},
                                                       std::vector<std::string>{"VORN_DEVICE_DIR=" + dir});
    if (station->awaitLine("ZelUsb0 ", std::chrono::seconds(60)).empty()) {
        std::fprintf(stderr, "velmora-sim did not start: %s\n", station->getErrors().c_str());
        allSaved = false;
    }
    return station;
}

// The main window as the program shows it, once its local ZelService is ready.
std::unique_ptr<ZelSuiteView> openReadyWindow() {
    auto window = std::make_unique<ZelSuiteView>();
    // The spy is attached before the window is shown, so a signal emitted during startup is not
    // missed.
    QSignalSpy ready(window.get(), &ZelSuiteView::localZelStarted);
    window->resize(900, 560);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) {
        std::fprintf(stderr, "the main window was not shown\n");
        allSaved = false;
    }
    // Waits up to 60000 ms for the service; the 100 ms pause after it lets pending painting finish
    // before a grab.
    if (!ready.wait(60000)) {
        std::fprintf(stderr, "the local ZelService did not become ready\n");
        allSaved = false;
    }
    QTest::qWait(100);
    return window;
}

// The main window with the suite entry selected and a row of each kind after ZelService's.
std::unique_ptr<ZelSuiteView> openMainWindow() {
    std::unique_ptr<ZelSuiteView> window = openReadyWindow();
    QTreeWidget* tree = window->findChild<QTreeWidget*>("tree");
    // Selecting the first top-level item is what makes a dialog appear in the dialog container,
    // which suiteDialog later reads.
    tree->setCurrentItem(tree->topLevelItem(0));
    // One message each of info, notice and error, from three sources, so the log shows every kind.
    // The error names a sample path.
    window->showMessage(ZelSuiteView::MESSAGE_INFO, ZelSuiteView::SOURCE_INSTALLER,
                        toQString(SuiteNls::msg(111)));
    window->showMessage(ZelSuiteView::MESSAGE_NOTICE, ZelSuiteView::SOURCE_VELMORA,
                        toQString(SuiteNls::msg(23)));
    window->showMessage(
        ZelSuiteView::MESSAGE_ERROR, ZelSuiteView::SOURCE_SUITE,
        toQString(SuiteNls::msg(SuiteNls::CONFIGFILE_WRITE_ERROR, "/opt/zelsuite/bin/ZelSuite.xml")));
    QTest::qWait(100);
    return window;
}

// Builds a path under the program directory and converts it with QFile::encodeName into local
// 8-bit bytes, keeping the exact byte length.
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
        // The script polls every 0.05 seconds until the release file exists, giving up after 600
        // rounds, about 30 seconds.
        script << "#!/bin/sh\nn=0\nwhile [ ! -e '" << release
               << "' ] && [ $n -lt 600 ]; do sleep 0.05; n=$((n+1)); done\n";
    }
    // Replaces the file's permissions with owner read, write and execute, so the script can be
    // run.
    std::filesystem::permissions(installer, std::filesystem::perms::owner_all);
    // A zero timer fires once an event loop runs, here the modal loop entered by runJob. The
    // callback grabs the active modal dialog and then creates the release file on every path, so
    // the script ends and runJob can return.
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
        // runJob blocks until the installer finishes; its failures arrive as a thrown
        // vorn::Pointer to an exception.
        runner.runJob(&window, true);
    } catch (const vorn::Pointer<vorn::Exception>& failure) {
        std::fprintf(stderr, "%s\n", failure->getMessage().c_str());
        allSaved = false;
    }
}

ZelSuiteDlg* suiteDialog(ZelSuiteView& window) {
    // The cast yields null if the container holds some other dialog; this assumes a child named
    // "dialogContainer" exists.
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
    // The temporary program directory is removed when main returns. Pointing ApplicationDir at it
    // keeps every file the suite reads or writes inside it.
    QTemporaryDir programDir;
    ApplicationDir::setPath(programDir.path());
    {
        // The file is closed at the end of this block, before loadCfgSuite reads it.
        std::ofstream file(ConfigManager::getFilePath("ZelSuite.xml"), std::ios_base::binary);
        file << SUITE_FILE;
    }
    // The station is kept for the whole run, so every window's ZelService finds it.
    std::unique_ptr<vorn::platform::ChildProcess> station = installZelService(programDir.path());
    try {
        suiteConfig = ConfigManager::loadCfgSuite();

        useLanguage("EN");
        {
            // The first capture is taken before any tree item is selected. Each window lives in
            // its own block, so it is destroyed before the next one is created.
            std::unique_ptr<ZelSuiteView> window = openReadyWindow();
            save(*window, "main-log.png");
        }
        {
            std::unique_ptr<ZelSuiteView> window = openMainWindow();
            save(*window, "main-en.png");
            ZelSuiteDlg* dialog = suiteDialog(*window);
            save(*dialog, "suite-info.png");
            // Tab index 1 is the settings page; the 50 ms wait lets it repaint before the grab.
            dialog->findChild<QTabWidget*>("tabs")->setCurrentIndex(1);
            QTest::qWait(50);
            save(*dialog, "suite-settings.png");
            saveInstallBusy(*window);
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
    } catch (const vorn::Exception& e) {
        std::fprintf(stderr, "%s\n", e.getMessage().c_str());
        return 1;
    }
    // The configuration and catalogues are released here, while the application object and the
    // program directory still exist.
    suiteConfig.setNull();
    zel_client::ZelNls::pNls = nullptr;
    vorn::VornNls::pNls = nullptr;
    SuiteNls::pSuiteNls = nullptr;
    return allSaved ? 0 : 1;
}
