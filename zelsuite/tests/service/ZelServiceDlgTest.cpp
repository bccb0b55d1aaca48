// The dialog of a ZelService entry on the scripted fake service: the version shown, the editing of the
// settings, and Apply, which writes the suite file and connects the entry anew.
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "../support/FakeServices.h"
#include "../support/GuiTestSupport.h"
#include "../support/ModalBoxAnswerer.h"
#include "../support/ServiceChildSupport.h"
#include "zelsuite/common/SuiteNls.h"
#include "zelsuite/config/CfgSuite.h"
#include "zelsuite/config/ConfigManager.h"
#include "zelsuite/main/ZelSuiteView.h"
#include "zelsuite/service/ZelServiceDlg.h"
#include "zelsuite/service/ZelServiceView.h"

namespace {

using Fake = FakeZelServer;

// The named controls that Tab reaches, in their order from the first one; a spin box's own line edit
// is part of its box.
QStringList tabOrder(QWidget* dialog, QWidget* first) {
    QStringList names;
    QWidget* widget = first;
    do {
        if ((widget->focusPolicy() & Qt::TabFocus) && !widget->objectName().isEmpty() &&
            !widget->objectName().startsWith("qt_") && dialog->isAncestorOf(widget)) {
            names << widget->objectName();
        }
        widget = widget->nextInFocusChain();
    } while (widget != first);
    return names;
}

} // namespace

class ZelServiceDlgTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() {
        window.reset();
        suiteConfig.setNull();
        dir.reset();
        SuiteNls::pSuiteNls = nullptr;
    }

    void versionOfTheConnectedService_data() {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("shown");
        QTest::newRow("213") << "2.13"
                             << "Zel-Service 2.13";
        QTest::newRow("1005") << "10.05"
                              << "Zel-Service 10.05";
        QTest::newRow("7") << "0.07"
                           << "Zel-Service 0.07";
    }

    void versionOfTheConnectedService() {
        QFETCH(QString, number);
        QFETCH(QString, shown);
        Fake fake(serviceScript({Fake::velmora(1)}, number.toStdString()));
        open({{true, "127.0.0.1", fake.getPort()}});
        ZelServiceDlg* dialog = select();
        QCOMPARE(label(dialog), shown);
        QVERIFY(dialog->findChild<QCheckBox*>("activeBox")->isChecked());
        QVERIFY(dialog->findChild<QGroupBox*>("settingsGroup")->isEnabled());
        QCOMPARE(dialog->findChild<QLineEdit*>("hostEdit")->text(), QString("127.0.0.1"));
        QCOMPARE(dialog->findChild<QSpinBox*>("portBox")->value(), int(fake.getPort()));
        QVERIFY(!buttons(dialog)->isEnabled());
        QVERIFY(logTexts(*window).isEmpty());
    }

    // A disabled entry: "Not connected", nothing to edit until the box is checked; typing enables the
    // buttons, and Discard brings back what the file holds.
    void editingAndDiscard() {
        open({{false, "zentrale", 51400}});
        ZelServiceDlg* dialog = select();
        QCOMPARE(label(dialog), QString("Not connected"));
        QCheckBox* active = dialog->findChild<QCheckBox*>("activeBox");
        QGroupBox* group = dialog->findChild<QGroupBox*>("settingsGroup");
        QLineEdit* host = dialog->findChild<QLineEdit*>("hostEdit");
        QSpinBox* port = dialog->findChild<QSpinBox*>("portBox");
        QVERIFY(!active->isChecked());
        QVERIFY(!group->isEnabled());
        QCOMPARE(port->minimum(), 1);
        QCOMPARE(port->maximum(), 65535);
        QCOMPARE(tabOrder(dialog, active),
                 (QStringList{"activeBox", "hostEdit", "portBox", "applyButton", "discardButton"}));

        active->setChecked(true);
        QVERIFY(group->isEnabled());
        QVERIFY(buttons(dialog)->isEnabled());
        dialog->findChild<QPushButton*>("discardButton")->click();
        QVERIFY(!active->isChecked());
        QVERIFY(!group->isEnabled());
        QVERIFY(!buttons(dialog)->isEnabled());

        active->setChecked(true);
        QTest::keyClicks(host, "-2");
        QCOMPARE(host->text(), QString("zentrale-2"));
        QVERIFY(buttons(dialog)->isEnabled());
        dialog->findChild<QPushButton*>("discardButton")->click();
        QCOMPARE(host->text(), QString("zentrale"));
        QVERIFY(!active->isChecked());
        QVERIFY(!buttons(dialog)->isEnabled());
        QCOMPARE(suiteConfig->getServices().at(0)->getHost(), std::string("zentrale"));
        QVERIFY(logTexts(*window).isEmpty());
    }

    // Apply with the port of another service: the file is written, the entry ends its connection before
    // it opens the new one, and shows the other service's systems and version.
    void applyMovesTheConnection() {
        Fake first(serviceScript({Fake::velmora(1)}, "2.13"));
        std::atomic<int> endedFirst{-1};
        Fake second;
        const auto answers = serviceAnswers({Fake::hsi88(2)}, "3.01");
        second.setScript([&](const std::string& line) {
            if (endedFirst < 0) endedFirst = first.awaitEnds(1, std::chrono::milliseconds(700)) ? 1 : 0;
            return Fake::answering(answers)(line);
        });
        open({{true, "127.0.0.1", first.getPort()}});
        ZelServiceView& view = *window->getServiceViews().at(0);
        ZelServiceDlg* dialog = select();
        QCOMPARE(label(dialog), QString("Zel-Service 2.13"));

        dialog->findChild<QSpinBox*>("portBox")->setValue(int(second.getPort()));
        QVERIFY(buttons(dialog)->isEnabled());
        dialog->findChild<QPushButton*>("applyButton")->click();
        QCOMPARE(endedFirst.load(), 1);
        QCOMPARE(first.getLiveConnectionCount(), size_t(0));
        QCOMPARE(second.getLiveConnectionCount(), size_t(1));
        QCOMPARE(childTexts(view.getTreeItem()), QStringList{"HSI-88 USB1"});
        QCOMPARE(label(dialog), QString("Zel-Service 3.01"));
        QVERIFY(!buttons(dialog)->isEnabled());
        QVERIFY2(dir->read("ZelSuite.xml").find("<Port>" + std::to_string(second.getPort()) + "</Port>") !=
                     std::string::npos,
                 dir->read("ZelSuite.xml").c_str());
        QCOMPARE(view.getTreeItem()->text(0), QString("Digitalsystems at local computer"));
        QVERIFY(logTexts(*window).isEmpty());
    }

    // A dialog made before the entry connected, then Apply twice: one connection all along.
    void applyFromADialogMadeBeforeTheConnection() {
        Fake fake(serviceScript({Fake::velmora(1)}));
        fake.serveConcurrently();
        dir = std::make_unique<TestProgramDir>();
        dir->write("ZelSuite.xml", suiteFileWith({{true, "127.0.0.1", fake.getPort()}}));
        suiteConfig = ConfigManager::loadCfgSuite();
        window = std::make_unique<ZelSuiteView>();
        ZelServiceView& view = *window->getServiceViews().at(0);
        // Shown while the local ZelService still starts.
        ZelServiceDlg* dialog = select();
        dialog->load();
        QCOMPARE(label(dialog), QString("Not connected"));
        view.connect();
        QVERIFY(fake.awaitConnections(1));
        QCOMPARE(fake.getLiveConnectionCount(), size_t(1));

        for (size_t apply = 1; apply <= 2; ++apply) {
            dialog->save();
            QVERIFY(fake.awaitEnds(apply));
            QCOMPARE(fake.getConnectionCount(), apply + 1);
            QCOMPARE(fake.getLiveConnectionCount(), size_t(1));
            QCOMPARE(childTexts(view.getTreeItem()), QStringList{"Velmora USB1"});
        }
        QVERIFY(logTexts(*window).isEmpty());
    }

    // Apply with the box cleared: the connection ends and stays ended.
    void applyInactive() {
        Fake fake(serviceScript({Fake::velmora(1)}));
        open({{true, "127.0.0.1", fake.getPort()}});
        ZelServiceView& view = *window->getServiceViews().at(0);
        ZelServiceDlg* dialog = select();
        dialog->findChild<QCheckBox*>("activeBox")->setChecked(false);
        QVERIFY(!dialog->findChild<QGroupBox*>("settingsGroup")->isEnabled());
        dialog->findChild<QPushButton*>("applyButton")->click();
        QVERIFY(fake.awaitEnds(1));
        QCOMPARE(fake.getConnectionCount(), size_t(1));
        QCOMPARE(label(dialog), QString("Not connected"));
        QVERIFY(view.getService().isNull());
        QCOMPARE(view.getTreeItem()->childCount(), 0);
        QVERIFY(dir->read("ZelSuite.xml").find("<Enabled>0</Enabled>") != std::string::npos);
        QVERIFY(logTexts(*window).isEmpty());
    }

    // Apply with an empty host, or one of blanks only, active or not: a message box in the suite's
    // language refuses it, and nothing changes: not the settings, the file, the entry or its connection.
    void emptyHostIsRefused_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("active");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << "EN"
                               << "" << true << "Error"
                               << "The Zel-host must not be empty.";
        QTest::newRow("blanks, inactive") << "DE"
                                          << "   " << false << "Fehler"
                                          << "Der Zel-Host darf nicht leer sein.";
        QTest::newRow("blanks and a tab") << "NL"
                                          << " \t " << true << "Fout"
                                          << "De Zel-host mag niet leeg zijn.";
    }

    void emptyHostIsRefused() {
        QFETCH(QString, language);
        QFETCH(QString, typed);
        QFETCH(bool, active);
        QFETCH(QString, title);
        QFETCH(QString, message);
        SuiteNls::pSuiteNls =
            vorn::DynamicPointer<vorn::Nls>(new SuiteNls(vorn::LanguageCode(language.toStdString())));
        Fake fake(serviceScript({Fake::velmora(1)}));
        open({{true, "127.0.0.1", fake.getPort()}});
        ZelServiceView& view = *window->getServiceViews().at(0);
        const QString entry = view.getTreeItem()->text(0);
        const std::string file = dir->read("ZelSuite.xml");
        ZelServiceDlg* dialog = select();
        QVERIFY(fake.awaitConnections(1));

        dialog->findChild<QCheckBox*>("activeBox")->setChecked(active);
        QLineEdit* host = dialog->findChild<QLineEdit*>("hostEdit");
        // As typed or pasted over the old host.
        host->selectAll();
        host->insert(typed);
        QCOMPARE(host->text(), typed);
        ModalBoxAnswerer answerer;
        dialog->findChild<QPushButton*>("applyButton")->click();
        QCOMPARE(answerer.getBoxes().size(), size_t(1));
        QCOMPARE(answerer.getBoxes().at(0).title, title);
        QCOMPARE(answerer.getBoxes().at(0).text, message);
        QCOMPARE(answerer.getBoxes().at(0).icon, QMessageBox::Warning);

        QCOMPARE(suiteConfig->getServices().at(0)->getHost(), std::string("127.0.0.1"));
        QVERIFY(suiteConfig->getServices().at(0)->isEnabled());
        QCOMPARE(dir->read("ZelSuite.xml"), file);
        QCOMPARE(view.getTreeItem()->text(0), entry);
        QCOMPARE(fake.getConnectionCount(), size_t(1));
        QCOMPARE(fake.getLiveConnectionCount(), size_t(1));
        QCOMPARE(host->text(), typed);
        QVERIFY(buttons(dialog)->isEnabled());
        QVERIFY(logTexts(*window).isEmpty());

        // Discard brings the stored host back.
        dialog->findChild<QPushButton*>("discardButton")->click();
        QCOMPARE(host->text(), QString("127.0.0.1"));
        QVERIFY(!buttons(dialog)->isEnabled());
    }

private:
    void open(const std::vector<ServiceEntry>& services) {
        dir = std::make_unique<TestProgramDir>();
        dir->write("ZelSuite.xml", suiteFileWith(services));
        suiteConfig = ConfigManager::loadCfgSuite();
        window = std::make_unique<ZelSuiteView>();
        window->show();
    }

    // Selects the first service's entry and returns its dialog.
    ZelServiceDlg* select() {
        treeOf(*window)->setCurrentItem(window->getServiceViews().at(0)->getTreeItem());
        return qobject_cast<ZelServiceDlg*>(shownDialog(*window));
    }

    static QString label(ZelServiceDlg* dialog) { return dialog->findChild<QLabel*>("versionLabel")->text(); }
    static QWidget* buttons(ZelServiceDlg* dialog) { return dialog->findChild<QWidget*>("buttonBar"); }

    std::unique_ptr<TestProgramDir> dir;
    std::unique_ptr<ZelSuiteView> window;
};

QTEST_MAIN(ZelServiceDlgTest)
#include "ZelServiceDlgTest.moc"
