// The ZelService entries of the main window on the scripted fake service: their names, the connection
// with the entries of the digital systems, and what a service that fails leaves behind.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>
#include <memory>
#include <string>
#include <vector>

#include "../support/FakeServices.h"
#include "../support/GuiTestSupport.h"
#include "../support/ServiceChildSupport.h"
#include "zelsuite/common/SuiteNls.h"
#include "zelsuite/config/CfgSuite.h"
#include "zelsuite/config/ConfigManager.h"
#include "zelsuite/main/ZelSuiteDlg.h"
#include "zelsuite/main/ZelSuiteView.h"
#include "zelsuite/service/ZelServiceDlg.h"
#include "zelsuite/service/ZelServiceView.h"
#include "zelsuite/system/ConfigUnknownSystemDlg.h"

namespace {

using Fake = FakeZelServer;

// The station, an inactive HSI-88 and a system of a type the suite has no settings for.
std::vector<Fake::FakeSystem> threeSystems() {
    Fake::FakeSystem feedback = Fake::hsi88(2);
    feedback.port = "USB2";
    feedback.active = "false";
    return {Fake::velmora(1), feedback, plainSystem(3, 0, "Booster", "COM4", true)};
}

} // namespace

class ZelServiceViewTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() {
        window.reset();
        suiteConfig.setNull();
        dir.reset();
        SuiteNls::pSuiteNls = nullptr;
    }

    void entryNames_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("name");
        QTest::newRow("localhost") << "localhost" << true << "Digitalsystems at local computer";
        QTest::newRow("loopback address after a blank")
            << " 127.0.0.1" << true << "Digitalsystems at local computer";
        QTest::newRow("blanks, capitals and a tab")
            << "  LocalHost\t" << true << "Digitalsystems at local computer";
        QTest::newRow("another machine") << "192.168.0.20" << false << "Digitalsystems at 192.168.0.20";
        QTest::newRow("another machine, trimmed and lower-cased")
            << " Zentrale.Local " << false << "Digitalsystems at zentrale.local";
    }

    // The name is made of the trimmed, lower-cased host; the connection goes to the host as written.
    void entryNames() {
        QFETCH(QString, host);
        QFETCH(bool, enabled);
        QFETCH(QString, name);
        Fake fake(serviceScript({Fake::velmora(1)}));
        open({{enabled, host.toStdString(), fake.getPort()}});
        ZelServiceView& view = *window->getServiceViews().at(0);
        QCOMPARE(view.getTreeItem()->text(0), name);
        QCOMPARE(view.getTreeItem()->parent(), treeOf(*window)->topLevelItem(0));
        QVERIFY(!view.getTreeItem()->icon(0).isNull());
        if (enabled) {
            QVERIFY(!view.getService().isNull());
            QCOMPARE(QString::fromStdString(view.getService()->getLocation()), host);
        }
    }

    // The tree's side is widened for its entries as the program shows them, up to half the window;
    // beyond that the tree scrolls and still cuts nothing.
    void entriesAreReadWhole_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("fits");
        QTest::newRow("a long name") << "zentrale-im-keller.modellbahn.local" << true;
        QTest::newRow("wider than half the window") << QString(120, 'x') << false;
    }

    void entriesAreReadWhole() {
        QFETCH(QString, host);
        QFETCH(bool, fits);
        Fake fake(serviceScript({Fake::velmora(1)}));
        open({{true, "127.0.0.1", fake.getPort()}, {false, host.toStdString(), 51400}}, QSize(900, 560));
        QTreeWidget* tree = treeOf(*window);
        QVERIFY(tree->columnWidth(0) >= tree->fontMetrics().horizontalAdvance("Digitalsystems at " + host));
        QCOMPARE(tree->viewport()->width() >= tree->columnWidth(0), fits);
        QVERIFY(tree->width() <= 450);
    }

    void disabledEntryMakesNoConnection() {
        Fake fake(serviceScript({Fake::velmora(1)}));
        open({{false, "127.0.0.1", fake.getPort()}});
        ZelServiceView& view = *window->getServiceViews().at(0);
        QVERIFY(view.connect().isNull());
        QCOMPARE(view.getTreeItem()->childCount(), 0);
        QCOMPARE(fake.getConnectionCount(), size_t(0));
        QVERIFY(logTexts(*window).isEmpty());
        // Nothing to end at the close either.
        window->close();
        QVERIFY(logTexts(*window).isEmpty());
    }

    // One entry per system in the service's order, under an expanded service entry; the dialogs by type.
    void systemsOfTheService() {
        Fake fake(serviceScript(threeSystems()));
        open({{true, "127.0.0.1", fake.getPort()}});
        QTreeWidgetItem* entry = window->getServiceViews().at(0)->getTreeItem();
        QCOMPARE(childTexts(entry), (QStringList{"Velmora USB1", "HSI-88 USB2 (inactive)", "Booster COM4"}));
        QVERIFY(entry->isExpanded());
        // The station's function groups; the inactive HSI-88 and the plain system have none.
        QCOMPARE(childTexts(entry->child(0)), (QStringList{"TrainControl", "Keyboard", "LocoProgrammer"}));
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(entry->child(i)->childCount(), i == 0 ? 3 : 0);
            QVERIFY(!entry->child(i)->icon(0).isNull());
        }
        QVERIFY(logTexts(*window).isEmpty());

        treeOf(*window)->setCurrentItem(entry->child(2));
        ConfigUnknownSystemDlg* unknown = qobject_cast<ConfigUnknownSystemDlg*>(shownDialog(*window));
        QVERIFY(unknown != nullptr);
        const QList<QWidget*> widgets = unknown->findChildren<QWidget*>();
        QCOMPARE(widgets.size(), 1);
        QLabel* label = qobject_cast<QLabel*>(widgets[0]);
        QVERIFY(label != nullptr);
        QCOMPARE(label->text(), QString("Unknown digitalsystem"));

        treeOf(*window)->setCurrentItem(entry);
        QVERIFY(qobject_cast<ZelServiceDlg*>(shownDialog(*window)) != nullptr);

        // The close ends the connection.
        window->close();
        QVERIFY(fake.awaitEnds(1));
        QCOMPARE(entry->childCount(), 0);
    }

    // A type the suite does not know makes no dialog; a name is shown as it is, never as markup.
    void unknownTypeAndMarkupInAName() {
        Fake fake(serviceScript({plainSystem(1, 3, "<b>x</b>", "USB1", true)}));
        open({{true, "localhost", fake.getPort()}});
        QTreeWidgetItem* entry = window->getServiceViews().at(0)->getTreeItem();
        QCOMPARE(childTexts(entry), QStringList{"<b>x</b> USB1"});
        treeOf(*window)->setCurrentItem(treeOf(*window)->topLevelItem(0));
        QVERIFY(qobject_cast<ZelSuiteDlg*>(shownDialog(*window)) != nullptr);
        treeOf(*window)->setCurrentItem(entry->child(0));
        QCOMPARE(shownDialog(*window), nullptr);
    }

    // The service takes the connection and never answers: one error row once the request gives up,
    // and the next entry connects all the same.
    void serviceThatNeverAnswers() {
        Fake silent;
        Fake other(serviceScript({Fake::velmora(1)}));
        open({{true, "127.0.0.1", silent.getPort()}, {true, "127.0.0.1", other.getPort()}});
        QCOMPARE(logTexts(*window).size(), 1);
        QVERIFY2(logTexts(*window)[0].startsWith("Zel: "), qPrintable(logTexts(*window)[0]));
        QCOMPARE(messageListOf(*window)->item(0)->foreground().color(), QColor(Qt::red));
        ZelServiceView& view = *window->getServiceViews().at(0);
        QCOMPARE(view.getTreeItem()->childCount(), 0);
        QVERIFY(!view.getService().isNull());
        QVERIFY(view.getService()->isConnected());
        QCOMPARE(childTexts(window->getServiceViews().at(1)->getTreeItem()), QStringList{"Velmora USB1"});

        // The window goes on answering.
        treeOf(*window)->setCurrentItem(treeOf(*window)->topLevelItem(0));
        QVERIFY(qobject_cast<ZelSuiteDlg*>(shownDialog(*window)) != nullptr);
        QCOMPARE(logTexts(*window).size(), 1);

        // The entry's dialog shows its settings though the version is not answered either.
        treeOf(*window)->setCurrentItem(view.getTreeItem());
        ZelServiceDlg* dialog = qobject_cast<ZelServiceDlg*>(shownDialog(*window));
        QVERIFY(dialog != nullptr);
        QCOMPARE(logTexts(*window).size(), 2);
        QVERIFY2(logTexts(*window)[1].startsWith("Zel: "), qPrintable(logTexts(*window)[1]));
        QCOMPARE(dialog->findChild<QLineEdit*>("hostEdit")->text(), QString("127.0.0.1"));
        QCOMPARE(dialog->findChild<QSpinBox*>("portBox")->value(), int(silent.getPort()));
        QVERIFY(dialog->findChild<QCheckBox*>("activeBox")->isChecked());
        QVERIFY(!dialog->findChild<QWidget*>("buttonBar")->isEnabled());
    }

    void portOutOfRange_data() {
        QTest::addColumn<bool>("zero");
        QTest::newRow("above 65535, the fake's port in its low 16 bits") << false;
        QTest::newRow("0") << true;
    }

    // Such a port is never contacted: one row names it, and the other entries connect.
    void portOutOfRange() {
        QFETCH(bool, zero);
        Fake aliased(serviceScript({Fake::velmora(1)}));
        Fake other(serviceScript({Fake::hsi88(2)}));
        const uint32_t port = zero ? 0 : aliased.getPort() + 65536;
        open({{true, "127.0.0.1", port}, {true, "127.0.0.1", other.getPort()}});
        QCOMPARE(logTexts(*window), QStringList{"Zel: Error at configfile. Port " + QString::number(port)});
        QCOMPARE(messageListOf(*window)->item(0)->foreground().color(), QColor(Qt::red));
        ZelServiceView& view = *window->getServiceViews().at(0);
        QVERIFY(view.getService().isNull());
        QCOMPARE(view.getTreeItem()->childCount(), 0);
        QCOMPARE(childTexts(window->getServiceViews().at(1)->getTreeItem()), QStringList{"HSI-88 USB1"});
        QVERIFY(!aliased.awaitConnections(1, std::chrono::milliseconds(200)));
    }

    // The service closes the connection while a system's entry is selected: the system entries go on the
    // GUI thread, the service's entry stays and shows its dialog, and the service reads as not
    // connected.
    void connectionDroppedWhileASystemIsSelected() {
        Fake fake(serviceScript({plainSystem(1, 0, "Booster", "COM4", true),
                                 plainSystem(2, 0, "Relay", "COM5", true),
                                 plainSystem(3, 0, "Turntable", "COM6", true)}));
        open({{true, "127.0.0.1", fake.getPort()}});
        ZelServiceView& view = *window->getServiceViews().at(0);
        QTreeWidgetItem* entry = view.getTreeItem();
        treeOf(*window)->setCurrentItem(entry->child(1));
        QPointer<BaseDialog> systemDialog = shownDialog(*window);
        QVERIFY(qobject_cast<ConfigUnknownSystemDlg*>(systemDialog) != nullptr);

        fake.close();
        QVERIFY(QTest::qWaitFor([&] { return entry->childCount() == 0; }, 60000));
        QCOMPARE(treeOf(*window)->topLevelItem(0)->child(0), entry);
        QVERIFY(systemDialog.isNull());
        QCOMPARE(treeOf(*window)->currentItem(), entry);
        ZelServiceDlg* dialog = qobject_cast<ZelServiceDlg*>(shownDialog(*window));
        QVERIFY(dialog != nullptr);
        QCOMPARE(dialog->findChild<QLabel*>("versionLabel")->text(), QString("Not connected"));
        QVERIFY(!view.getService()->isConnected());
        QVERIFY(logTexts(*window).isEmpty());

        // Connected again, the systems are back.
        view.connect();
        QCOMPARE(childTexts(entry), (QStringList{"Booster COM4", "Relay COM5", "Turntable COM6"}));
    }

private:
    void open(const std::vector<ServiceEntry>& services, QSize size = QSize()) {
        dir = std::make_unique<TestProgramDir>();
        dir->write("ZelSuite.xml", suiteFileWith(services));
        suiteConfig = ConfigManager::loadCfgSuite();
        // As the dialog stores them: the file's reader trims its texts.
        for (size_t i = 0; i < services.size(); ++i) {
            suiteConfig->getServices().at(i)->setHost(services[i].host);
        }
        window = std::make_unique<ZelSuiteView>();
        if (size.isValid()) {
            window->resize(size);
        }
        window->show();
    }

    std::unique_ptr<TestProgramDir> dir;
    std::unique_ptr<ZelSuiteView> window;
};

QTEST_MAIN(ZelServiceViewTest)
#include "ZelServiceViewTest.moc"
