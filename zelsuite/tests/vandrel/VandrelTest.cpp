// The virtual serial port in the main window: the VandrelService child (the test child stands in for
// it), its entry and queries, the settings dialog with the protocol lists of a fake ZelService, the
// close question, and installing and removing the driver with the real installer.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../support/FakeServices.h"
#include "../support/GuiTestSupport.h"
#include "../support/InstallerTestSupport.h"
#include "../support/ModalBoxAnswerer.h"
#include "../support/ServiceChildSupport.h"
#include "zelsuite/common/ProcessStarter.h"
#include "zelsuite/common/SuiteNls.h"
#include "zelsuite/config/CfgSuite.h"
#include "zelsuite/config/ConfigManager.h"
#include "zelsuite/main/DialogContainer.h"
#include "zelsuite/main/ZelSuiteDlg.h"
#include "zelsuite/main/ZelSuiteView.h"
#include "zelsuite/vandrel/DriverInstaller.h"
#include "zelsuite/vandrel/ProtocolSelector.h"
#include "zelsuite/vandrel/VandrelDlg.h"
#include "zelsuite/vandrel/VandrelView.h"

namespace {

// The path the scripted child reports as its port; the entry shows its last part, "ttyVandrel0".
const char PORT_PATH[] = "/run/user/1000/vandrel/ttyVandrel0";

// Builds ZelSuite.xml with each flag written as "1" or "0" and services placed as given inside
// Services. For example, suiteFile(false, true) starts only Vandrel, with no services.
std::string suiteFile(bool startZel, bool startVandrel, const std::string& services = "") {
    return std::string("<Config><Suite><Nls>EN</Nls><StartZelService>") + (startZel ? "1" : "0") +
           "</StartZelService><StartVandrel>" + (startVandrel ? "1" : "0") + "</StartVandrel><Services>" +
           services + "</Services></Suite></Config>";
}

// Wraps content in a Response element whose Error attribute defaults to "0"; "1" marks a failed
// query.
std::string response(const std::string& content, const char* error = "0") {
    return std::string("<Response Error=\"") + error + "\">" + content + "</Response>";
}

// A VandrelService file for the fake at the port: locomotives of system 1 with a default the fake does
// not offer, an address and a range; accessories of system 1 with "M".
std::string vandrelFile(uint32_t port) {
    // Only the Port element changes; vandrelFile(1) is used where no fake ZelService has to
    // answer.
    return "<Config><Service><Host>127.0.0.1</Host><Port>" + std::to_string(port) +
           "</Port><Emulator><Mode>INTELLIBOX</Mode><RailwareFix>1</RailwareFix>"
           "<FunctionGroup Type=\"Power\"><SystemId>1</SystemId></FunctionGroup>"
           "<FunctionGroup Type=\"Control\"><SystemId>1</SystemId><ProtocolMapping Default=\"D9\">"
           "<Address Value=\"3\">M2</Address><Range Min=\"10\" Max=\"20\">D3</Range></ProtocolMapping>"
           "</FunctionGroup><FunctionGroup Type=\"Switch\"><SystemId>1</SystemId>"
           "<ProtocolMapping Default=\"M\"/></FunctionGroup></Emulator></Service></Config>";
}

// The Service element of the file as the suite writes it back for vandrelFile, with these defaults.
std::string writtenService(uint32_t port, const std::string& locoDefault, const std::string& mode = "IB") {
    // The expected write-back of vandrelFile. Mode defaults to "IB" because the file is read with
    // INTELLIBOX and the comparisons expect IB to be written.
    return "<Service><Host>127.0.0.1</Host><Port>" + std::to_string(port) + "</Port><Emulator><Mode>" + mode +
           "</Mode><RailwareFix>1</RailwareFix><FunctionGroup Type=\"Power\"><SystemId>1</SystemId>"
           "</FunctionGroup><FunctionGroup Type=\"Control\"><SystemId>1</SystemId><ProtocolMapping "
           "Default=\"" +
           locoDefault +
           "\"><Address Value=\"3\">M2</Address><Range Min=\"10\" Max=\"20\">D3</Range></ProtocolMapping>"
           "</FunctionGroup><FunctionGroup Type=\"Switch\"><SystemId>1</SystemId><ProtocolMapping "
           "Default=\"M\"/></FunctionGroup></Emulator></Service>";
}

// Drops only tabs and newlines, so indented XML that the suite writes compares against the
// one-line expectations; spaces stay.
std::string compact(std::string text) {
    std::string out;
    for (char c : text) {
        if (c != '\t' && c != '\n') {
            out += c;
        }
    }
    return out;
}

QStringList comboTexts(QComboBox* box) {
    QStringList texts;
    for (int i = 0; i < box->count(); ++i) {
        texts << box->itemText(i);
    }
    return texts;
}

// Polls for up to 30 seconds, processing events, until column 0 of the item equals text.
bool waitForText(QTreeWidgetItem* item, const QString& text) {
    return QTest::qWaitFor([&] { return item->text(0) == text; }, 30000);
}

} // namespace

class VandrelTest : public QObject {
    Q_OBJECT

private slots:
    // Each test starts with the real installer in a fresh directory and with default process
    // times.
    void init() {
        SuiteNls::pSuiteNls = nullptr;
        dir = std::make_unique<TestProgramDir>();
        ProcessStarter::setTimes(ProcessTimes());
        installRealInstaller(*dir);
    }

    // The window goes first, so its children stop before the program directory is removed; the
    // times are reset because tests shorten the query time.
    void cleanup() {
        window.reset();
        suiteConfig.setNull();
        dir.reset();
        ProcessStarter::setTimes(ProcessTimes());
    }

    // The child's release names the entry after the port; the queries and their failures.
    void entryAndQueries() {
        // installDriver returns 0 when the real installer succeeds.
        QVERIFY(DriverInstaller().installDriver() == 0);
        ChildInstallation child(dir->path(), "VandrelService");
        // The answers follow the order of the queries: the port for the entry, then two client
        // counts (the second with Error="1"), the version, the driver version, and the port again
        // for the dialog. Each "await" holds the child until that request line arrives.
        child.setScript(
            {"print " + messageLine(1, "Service is ready."), "await <ComPort/>",
             "print " + response(std::string("<ComPort>") + PORT_PATH + "</ComPort>"), "await <Clients/>",
             "print " + response("<Clients>2</Clients>"), "await <Clients/>",
             "print " + response("<Message>Error: command not supported.</Message>", "1"), "await <Version/>",
             "print " + response("<Version>VandrelService 1.00</Version>"), "await <DriverVersion/>",
             "print " + response("<DriverVersion>Vandrel 1.0.0.0</DriverVersion>"), "await <ComPort/>",
             "print " + response(std::string("<ComPort>") + PORT_PATH + "</ComPort>")});
        dir->write("VandrelService.xml", vandrelFile(1));
        openWindow(suiteFile(false, true));
        vorn::Pointer<VandrelView> view = window->getVandrelView();
        QVERIFY(!view.isNull());
        QTreeWidgetItem* top = treeOf(*window)->topLevelItem(0);
        QCOMPARE(top->child(0), view->getTreeItem());
        // The entry names the port; the dialog shows where it is.
        QVERIFY(waitForText(view->getTreeItem(), "Vandrel ttyVandrel0"));
        QVERIFY(logTexts(*window).contains("Vandrel: Service is ready."));
        // The recorded arguments show the language and message options the child was started with.
        QVERIFY(child.recorded("arg").contains("<Meta LanguageCode='EN' XmlMessages='1' ConsoleInput='1'/>"));

        QCOMPARE(view->queryClients(), 2u);
        ProcessTimes times;
        // With a 500 ms query time, the failed second Clients query yields 0 only after at least
        // 400 ms.
        times.query = 500;
        ProcessStarter::setTimes(times);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(view->queryClients(), 0u);
        QVERIFY(clock.elapsed() >= 400);

        // The dialog's header asks the child; a stop empties it and renames the entry.
        ProcessStarter::setTimes(ProcessTimes());
        treeOf(*window)->setCurrentItem(view->getTreeItem());
        // Selecting the entry shows its dialog; the header is filled from the Version,
        // DriverVersion and second ComPort answers.
        VandrelDlg* dialog = qobject_cast<VandrelDlg*>(shownDialog(*window));
        QVERIFY(dialog != nullptr);
        QCOMPARE(dialog->findChild<QLabel*>("versionLabel")->text(), QString("VandrelService 1.00"));
        QCOMPARE(dialog->findChild<QLabel*>("driverVersionLabel")->text(), QString("Vandrel 1.0.0.0"));
        QCOMPARE(dialog->findChild<QLabel*>("portPathLabel")->text(), QString(PORT_PATH));
        // Apply and Discard in sight at the window's size; the tabs' pages scroll instead.
        QCoreApplication::processEvents();
        auto* container = window->findChild<DialogContainer*>("dialogContainer");
        // Each button's rectangle, mapped into the container, must lie wholly inside it.
        for (const char* name : {"applyButton", "discardButton"}) {
            QWidget* button = dialog->findChild<QWidget*>(name);
            QVERIFY2(
                container->rect().contains(QRect(button->mapTo(container, QPoint(0, 0)), button->size())),
                name);
        }
        // With the driver installed, the first toolbar action offers removal.
        QCOMPARE(window->findChild<QToolBar*>("toolbar")->actions().at(0)->text(),
                 QString("Uninstall Vandrel"));
        // Stopping the child renames the entry back to "Vandrel" and clears all three header
        // labels.
        view->stopProcess();
        QCOMPARE(view->getTreeItem()->text(0), QString("Vandrel"));
        QCOMPARE(dialog->findChild<QLabel*>("versionLabel")->text(), QString());
        QCOMPARE(dialog->findChild<QLabel*>("driverVersionLabel")->text(), QString());
        QCOMPARE(dialog->findChild<QLabel*>("portPathLabel")->text(), QString());
        clock.restart();
        // With no child running, the query gives 0 at once, well under the 400 ms seen before.
        QCOMPARE(view->queryClients(), 0u);
        QVERIFY(clock.elapsed() < 400);
    }

    // The dialog against a fake ZelService: the protocol lists fetched on the first visit of a page and
    // after a change of the port; what Apply writes, and the restart of the child.
    void dialogFetchesAndApplies() {
        QVERIFY(DriverInstaller().installDriver() == 0);
        ChildInstallation child(dir->path(), "VandrelService");
        child.setScript({"print " + messageLine(1, "Service is ready.")});
        // This child answers no query.
        ProcessTimes times;
        times.query = 200;
        ProcessStarter::setTimes(times);
        // Two fakes, each offering Velmora system 1; the second is used only after the port is
        // changed.
        FakeZelServer fake(serviceScript({FakeZelServer::velmora(1)}));
        FakeZelServer other(serviceScript({FakeZelServer::velmora(1)}));
        dir->write("VandrelService.xml", vandrelFile(fake.getPort()));
        openWindow(suiteFile(false, true));
        vorn::Pointer<VandrelView> view = window->getVandrelView();
        // One recorded pid means the child has been started once.
        QTRY_COMPARE_WITH_TIMEOUT(child.recorded("pid").size(), 1, 30000);
        treeOf(*window)->setCurrentItem(view->getTreeItem());
        VandrelDlg* dialog = qobject_cast<VandrelDlg*>(shownDialog(*window));
        QVERIFY(dialog != nullptr);
        QCOMPARE(dialog->findChild<QComboBox*>("modeBox")->currentText(), QString("Intellibox"));
        QCOMPARE(dialog->findChild<QComboBox*>("modeBox")->itemText(0),
                 QString::fromLatin1("M\xE4rklin 6051"));
        QVERIFY(dialog->findChild<QCheckBox*>("activeBox")->isChecked());
        // The button bar stays disabled until something is edited.
        QVERIFY(!dialog->findChild<QWidget*>("buttonBar")->isEnabled());

        // Apply without a visit of a protocol page: the defaults and entries as they were loaded.
        dialog->save();
        QCOMPARE(compact(dir->read("VandrelService.xml")),
                 "<Config>" + writtenService(fake.getPort(), "D9") + "</Config>");
        QCOMPARE(fake.getConnectionCount(), 0u);

        QTabWidget* tabs = dialog->findChild<QTabWidget*>("tabs");
        QComboBox* locoDefault = dialog->findChild<QComboBox*>("locoDefaultBox");
        // The first visit of the locomotive page fetches from the fake: one connection, 10
        // protocols, and the file's single Address entry in locoAddresses.
        tabs->setCurrentIndex(1);
        QCOMPARE(fake.getConnectionCount(), 1u);
        QCOMPARE(locoDefault->count(), 10);
        // D9 is not offered: the first protocol shows, and Apply stores it.
        QCOMPARE(locoDefault->currentIndex(), 0);
        QCOMPARE(dialog->findChild<ProtocolSelector*>("locoAddresses")->getItems().size(), 1u);
        // The accessory page fetches its own list over a second connection.
        tabs->setCurrentIndex(2);
        QCOMPARE(fake.getConnectionCount(), 2u);
        QCOMPARE(comboTexts(dialog->findChild<QComboBox*>("decoderDefaultBox")).size(), 2);
        // Returning to the locomotive page reuses its list, so the count stays at 2.
        tabs->setCurrentIndex(0);
        tabs->setCurrentIndex(1);
        QCOMPARE(fake.getConnectionCount(), 2u);
        // Another protocol chosen, then Discard: the stored default again, which is not offered.
        locoDefault->setCurrentIndex(2);
        QVERIFY(dialog->findChild<QWidget*>("buttonBar")->isEnabled());
        QTest::mouseClick(dialog->findChild<QPushButton*>("discardButton"), Qt::LeftButton);
        QCOMPARE(locoDefault->currentIndex(), 0);
        QVERIFY(!dialog->findChild<QWidget*>("buttonBar")->isEnabled());

        // Another port: the lists come from there on the next visit.
        dialog->findChild<QSpinBox*>("portBox")->setValue(static_cast<int>(other.getPort()));
        QCOMPARE(locoDefault->count(), 0);
        tabs->setCurrentIndex(0);
        tabs->setCurrentIndex(1);
        QCOMPARE(other.getConnectionCount(), 1u);
        QCOMPARE(fake.getConnectionCount(), 2u);
        QCOMPARE(locoDefault->count(), 10);

        // The protocols come in id order: the third is D2.
        locoDefault->setCurrentIndex(2);
        QTest::mouseClick(dialog->findChild<QPushButton*>("applyButton"), Qt::LeftButton);
        QCOMPARE(compact(dir->read("VandrelService.xml")),
                 "<Config>" + writtenService(other.getPort(), "D2") + "</Config>");
        // Apply keeps StartVandrel at 1 while "active" is checked.
        QVERIFY(dir->read("ZelSuite.xml").find("<StartVandrel>1</StartVandrel>") != std::string::npos);
        // Each Apply restarts the child.
        QTRY_COMPARE_WITH_TIMEOUT(child.recorded("pid").size(), 3, 30000);
        QVERIFY(view->isRunning());

        // "active" cleared: the setting goes off and the child stops for good.
        tabs->setCurrentIndex(0);
        // Clearing "active" disables the tabs.
        dialog->findChild<QCheckBox*>("activeBox")->setChecked(false);
        QVERIFY(!tabs->isEnabled());
        QTest::mouseClick(dialog->findChild<QPushButton*>("applyButton"), Qt::LeftButton);
        QVERIFY(dir->read("ZelSuite.xml").find("<StartVandrel>0</StartVandrel>") != std::string::npos);
        QVERIFY(!view->isRunning());
        // No fourth start, and all three started children have exited.
        QCOMPARE(child.recorded("pid").size(), 3);
        QVERIFY(child.recorded("exit").size() == 3);
    }

    // Closing asks while programs use the port; Yes stops the children, VandrelService first.
    void closeWithConnectedPrograms() {
        QVERIFY(DriverInstaller().installDriver() == 0);
        FakeZelServer fake(serviceScript({FakeZelServer::velmora(1)}));
        ChildInstallation zel(dir->path(), "ZelService");
        ChildInstallation vandrel(dir->path(), "VandrelService");
        // One script for both: ZelService is released by messages 1 and 11, VandrelService by 1.
        const std::vector<std::string> script = {
            "print " + messageLine(1, "Service is ready."),
            "print " + messageLine(11, "Server started."),
            "await <ComPort/>",
            "print " + response("<ComPort>/tmp/vandrel-0/ttyVandrel1</ComPort>"),
            "await <Clients/>",
            "print " + response("<Clients>two</Clients>"),
            "await <Clients/>",
            "print " + response("<Clients>2</Clients>")};
        zel.setScript(script);
        dir->write("VandrelService.xml", vandrelFile(fake.getPort()));
        openWindow(suiteFile(true, true,
                             "<Service><Enabled>1</Enabled><Host>127.0.0.1</Host><Port>" +
                                 std::to_string(fake.getPort()) + "</Port></Service>"));
        vorn::Pointer<VandrelView> view = window->getVandrelView();
        QVERIFY(waitForText(view->getTreeItem(), "Vandrel ttyVandrel1"));
        QVERIFY(fake.awaitConnections(1));

        // An answer that is no number asks as well.
        {
            // The answerer replies No to each box: the close is refused, the window stays, both
            // children keep running, and the fake's connection stays live.
            ModalBoxAnswerer answerer(QMessageBox::No);
            QVERIFY(!window->close());
            QCOMPARE(answerer.getBoxes().size(), 1u);
            QCOMPARE(answerer.getBoxes()[0].title, QString("Are you sure?"));
            QCOMPARE(
                answerer.getBoxes()[0].text,
                QString("There is a application connected with the Vandrel-Interface. Do you really want "
                        "to close the ZelSuite?"));
        }
        QVERIFY(window->isVisible());
        // The non-numeric answer appears exactly once in the log, on a line starting with
        // "Vandrel: ".
        QVERIFY(logTexts(*window).filter(QRegularExpression("^Vandrel: .*two")).size() == 1);
        QVERIFY(view->isProcessRunning());
        QVERIFY(window->getZelServiceStarter().isProcessRunning());
        QCOMPARE(fake.getLiveConnectionCount(), 1u);

        {
            // The second Clients answer, 2, asks again, and Yes lets the close go ahead.
            ModalBoxAnswerer answerer(QMessageBox::Yes);
            QVERIFY(window->close());
            QCOMPARE(answerer.getBoxes().size(), 1u);
        }
        QVERIFY(!view->isProcessRunning());
        QVERIFY(!window->getZelServiceStarter().isProcessRunning());
        // The fake sees its single connection end.
        QVERIFY(fake.awaitEnds(1));
        QVERIFY(vandrel.recorded("in").contains("<Shutdown/>"));
        QVERIFY(zel.recorded("in").contains("<Shutdown/>"));
        // VandrelService had ended before ZelService was asked to: its end comes before the last line
        // ZelService read, the "<Shutdown/>".
        QCOMPARE(vandrel.recorded("exit-at").size(), 1);
        QVERIFY(!zel.recorded("in-at").empty());
        // The timestamps compare as numbers: VandrelService's exit comes before ZelService's last
        // input, the <Shutdown/>.
        QVERIFY(vandrel.recorded("exit-at").last().toLongLong() < zel.recorded("in-at").last().toLongLong());
    }

    // "Install Vandrel" and "Uninstall Vandrel" with the real installer.
    void installAndUninstall() {
        // The test starts with no driver and with StartVandrel off, so the window has no
        // VandrelView.
        QVERIFY(DriverInstaller().getDriverVersion() == 0);
        dir->write("VandrelService.xml", vandrelFile(1));
        openWindow(suiteFile(false, false,
                             "<Service><Enabled>0</Enabled><Host>localhost</Host><Port>1</Port></Service>"));
        QVERIFY(window->getVandrelView().isNull());
        QTreeWidget* tree = treeOf(*window);
        QTreeWidgetItem* top = tree->topLevelItem(0);
        tree->setCurrentItem(top);
        QToolBar* toolbar = window->findChild<QToolBar*>("toolbar");
        QAction* install = window->findChild<QAction*>("installVandrelAction");
        QVERIFY(toolbar->actions().contains(install));
        QVERIFY(install->isEnabled());

        // Both questions start with the localized about text, followed by the install or uninstall
        // question.
        const QString about = QString::fromStdString(SuiteNls::msg(SuiteNls::VANDREL_ABOUT));
        {
            ModalBoxAnswerer answerer(QMessageBox::Yes);
            install->trigger();
            QCOMPARE(answerer.getBoxes().size(), 1u);
            QCOMPARE(answerer.getBoxes()[0].title, QString("Vandrel installation"));
            QCOMPARE(answerer.getBoxes()[0].text, about + " Do you want to install the Vandrel-Driver?");
        }
        // After the install, the version is 1000 and a view exists, but its child does not run
        // because StartVandrel is 0.
        QCOMPARE(DriverInstaller().getDriverVersion(), 1000u);
        vorn::Pointer<VandrelView> view = window->getVandrelView();
        QVERIFY(!view.isNull());
        QCOMPARE(top->child(0)->text(0), QString("Vandrel"));
        QVERIFY(!install->isEnabled());
        QVERIFY(!view->isRunning());
        QVERIFY(logTexts(*window).contains("Vandrel-Installer: The Vandrel-Driver was installed."));

        QTreeWidgetItem* item = view->getTreeItem();
        tree->setCurrentItem(item);
        QVERIFY(qobject_cast<VandrelDlg*>(shownDialog(*window)) != nullptr);
        QAction* uninstall = toolbar->actions().at(0);
        QCOMPARE(uninstall->text(), QString("Uninstall Vandrel"));
        // A QPointer follows the view's QObject, and the test's own vorn pointer is dropped so it
        // does not hold the view after the removal.
        QPointer<VandrelView> watched(view.operator->());
        view = vorn::Pointer<VandrelView>();
        {
            ModalBoxAnswerer answerer(QMessageBox::Yes);
            uninstall->trigger();
            QCOMPARE(answerer.getBoxes().size(), 1u);
            QCOMPARE(answerer.getBoxes()[0].title, QString("Vandrel uninstallation"));
            QCOMPARE(answerer.getBoxes()[0].text, about + " Do you want to uninstall the Vandrel-Driver?");
        }
        QCOMPARE(DriverInstaller().getDriverVersion(), 0u);
        // After the removal, the view and its entry are gone, the top item keeps one other child,
        // and a dialog other than VandrelDlg is shown.
        QVERIFY(window->getVandrelView().isNull());
        QCOMPARE(top->childCount(), 1);
        QVERIFY(top->child(0)->text(0) != QString("Vandrel"));
        QVERIFY(qobject_cast<VandrelDlg*>(shownDialog(*window)) == nullptr);
        QVERIFY(shownDialog(*window) != nullptr);
        // Install is offered again once the driver is removed.
        QVERIFY(install->isEnabled());
        QVERIFY(logTexts(*window).contains("Vandrel-Installer: The Vandrel-Driver was deinstalled."));
        // The view goes once the event loop runs again.
        QTRY_VERIFY_WITH_TIMEOUT(watched.isNull(), 30000);
    }

private:
    // Writes ZelSuite.xml and loads it into suiteConfig before the window is built, then waits
    // until the window is exposed.
    void openWindow(const std::string& suite) {
        dir->write("ZelSuite.xml", suite);
        suiteConfig = ConfigManager::loadCfgSuite();
        window = std::make_unique<ZelSuiteView>();
        window->resize(900, 560);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    std::unique_ptr<TestProgramDir> dir;
    std::unique_ptr<ZelSuiteView> window;
};

QTEST_MAIN(VandrelTest)
#include "VandrelTest.moc"
