// The entry of a digital system on the scripted fake service: its restart, rebuilt on the GUI thread
// with the system's view settings dropped and its dialog refreshed, and the errors it reports.
#include <QPointer>
#include <QTest>
#include <QThread>
#include <memory>
#include <string>
#include <vector>

#include "../support/FakeServices.h"
#include "../support/GuiTestSupport.h"
#include "../support/ServiceChildSupport.h"
#include "vorn/core/Pointer.h"
#include "zel_client/connection/TcpConnector.h"
#include "zel_client/model/DigitalSystem.h"
#include "zel_client/model/ZelService.h"
#include "zelsuite/common/Repository.h"
#include "zelsuite/common/SuiteNls.h"
#include "zelsuite/config/CfgSuite.h"
#include "zelsuite/config/ConfigManager.h"
#include "zelsuite/main/ZelSuiteView.h"
#include "zelsuite/system/DigitalSystemDlg.h"
#include "zelsuite/system/DigitalSystemView.h"

namespace {

using Fake = FakeZelServer;

// Where and how often the dialogs of one system were refreshed.
struct Refreshes {
    // Counts each showSystemInfo call; the test compares it with exact numbers, so one restart
    // must give exactly one refresh, and a restart while the dialog is not shown must give none.
    int count = 0;
    // The thread the latest refresh ran on; it is compared with the test's own thread, the GUI
    // thread, to show the refresh was moved there and not run on the client's thread.
    QThread* thread = nullptr;
};

// A dialog whose refresh only records how often and where it ran, and does not fill any controls.
class RecordingDialog : public DigitalSystemDlg {
public:
    // The counter belongs to the view that made the dialog, so it must outlive every dialog that
    // view makes.
    explicit RecordingDialog(Refreshes* counter) : refreshes(counter) {}
    void showSystemInfo() override {
        ++refreshes->count;
        refreshes->thread = QThread::currentThread();
    }

private:
    Refreshes* refreshes;
};

// A system entry whose dialog records its refreshes.
class RecordingSystemView : public DigitalSystemView {
public:
    RecordingSystemView(QTreeWidgetItem* parent, vorn::Pointer<zel_client::DigitalSystem> digitalSystem)
        : DigitalSystemView(parent, digitalSystem) {}
    Refreshes refreshes;

protected:
    // Replaces the view's dialog factory, so the window shows a recording dialog; every dialog
    // this view makes counts into the same Refreshes.
    DigitalSystemDlg* makeDialog() override { return new RecordingDialog(&refreshes); }
};

// An empty payload for the repositories: the test only checks whether it is there.
class Record : public RepositoryData {};

} // namespace

class DigitalSystemViewTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        dir = std::make_unique<TestProgramDir>();
        dir->write("ZelSuite.xml", suiteFileWith({}));
        suiteConfig = ConfigManager::loadCfgSuite();
        window = std::make_unique<ZelSuiteView>();
        window->show();
    }

    // The views go before the service they were built on, and the fake server after the client
    // connected to it; the window goes before the configuration and the directory it was loaded
    // from.
    void cleanup() {
        station.reset();
        feedback.reset();
        service.setNull();
        fake.reset();
        window.reset();
        suiteConfig.setNull();
        dir.reset();
        SuiteNls::pSuiteNls = nullptr;
    }

    // A restart of the station: its entry is read again and renamed on the GUI thread, its view
    // settings are gone, the other system's stay, and its dialog on show is refreshed; a later restart
    // while the other system's dialog is shown refreshes nothing.
    void restartRebuildsTheSystemsEntry() {
        // The second argument is the system's type, as the error-row test varies it; the ids 41
        // and 42 key both the repositories and the events sent below.
        Fake::FakeSystem first = plainSystem(41, 1, "Velmora", "USB1", true);
        Fake::FakeSystem second = plainSystem(42, 2, "HSI-88", "USB1", true);
        connectTo({first, second});
        // Both systems get data under the same key, so the restart can be seen to clear only the
        // station's.
        vorn::Pointer<Repository> stationStore = Repository::getRepository(41);
        stationStore->setData("KeyboardData", vorn::DynamicPointer<Record>(new Record()));
        Repository::getRepository(42)->setData("KeyboardData", vorn::DynamicPointer<Record>(new Record()));

        treeOf(*window)->setCurrentItem(station->getTreeItem());
        // QPointer becomes null once the dialog is deleted, which the check after selecting the
        // other entry relies on.
        QPointer<BaseDialog> stationDialog = shownDialog(*window);
        QVERIFY(stationDialog != nullptr);

        // The script the fake answers the re-read with now describes the station as inactive, so
        // the rebuilt entry's text ends in "(inactive)".
        first.active = "0";
        fake->setScript(serviceScript({first, second}));
        fake->send(Fake::event(41, "<Restart/>"));
        // The restart is handled asynchronously, so the test polls the refresh count for up to 60
        // s instead of sleeping.
        QVERIFY(QTest::qWaitFor([&] { return station->refreshes.count == 1; }, 60000));
        QCOMPARE(station->refreshes.thread, QThread::currentThread());
        QCOMPARE(station->getTreeItem()->text(0), QString("Velmora USB1 (inactive)"));
        QCOMPARE(station->getTreeItem()->childCount(), 0);
        QVERIFY(stationStore->getData("KeyboardData").isNull());
        QVERIFY(!Repository::getRepository(42)->getData("KeyboardData").isNull());
        // The shown dialog survives the restart: it is refreshed, not replaced.
        QVERIFY(stationDialog != nullptr);
        QCOMPARE(feedback->refreshes.count, 0);

        // Selecting the other entry replaces the shown dialog, which deletes the station's.
        treeOf(*window)->setCurrentItem(feedback->getTreeItem());
        QVERIFY(stationDialog.isNull());
        first.active = "1";
        fake->setScript(serviceScript({first, second}));
        fake->send(Fake::event(41, "<Restart/>"));
        QVERIFY(QTest::qWaitFor([&] { return station->getTreeItem()->text(0) == "Velmora USB1"; }, 60000));
        // After the rename, the remaining queued events run before the counts are read; none of
        // them may refresh a dialog, because the station's dialog is no longer shown.
        QCoreApplication::processEvents();
        QCOMPARE(station->refreshes.count, 1);
        QCOMPARE(feedback->refreshes.count, 0);
        QVERIFY(logTexts(*window).isEmpty());
    }

    // The same error event from a command station and from a feedback interface: the row names the
    // system by its type, not by the name "Station" in the script.
    void systemErrorBecomesAnOrdinaryRow_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("row");
        QTest::newRow("command station") << 1 << "Velmora: Firmwareerror (9)";
        QTest::newRow("feedback interface") << 2 << "HSI-88: Firmwareerror (9)";
    }

    void systemErrorBecomesAnOrdinaryRow() {
        QFETCH(int, type);
        QFETCH(QString, row);
        connectTo(
            {plainSystem(41, type, "Station", "USB1", true), plainSystem(42, 2, "HSI-88", "USB1", true)});
        // The event comes from system 41, the first one, whose type is the row's.
        fake->send(Fake::event(41, "<SystemError ErrorCode=\"9\">Firmwareerror</SystemError>"));
        QVERIFY(waitForLogRows(*window, 1, 60000));
        QCOMPARE(logTexts(*window), QStringList{row});
        // Black text: a system's error is an ordinary row, unlike the red rows of the service's
        // errors.
        QCOMPARE(messageListOf(*window)->item(0)->foreground().color(), QColor(Qt::black));
    }

private:
    // The two systems' entries under the top entry, on a connection of their own to the fake.
    void connectTo(const std::vector<Fake::FakeSystem>& systems) {
        // The fake listens on a port of its own, which the connector reads from getPort.
        fake = std::make_unique<Fake>(serviceScript(systems));
        service = vorn::DynamicPointer<zel_client::ZelService>(new zel_client::ZelService(
            vorn::DynamicPointer<vorn::TcpConnector>(new vorn::TcpConnector("127.0.0.1", fake->getPort()))));
        service->connect();
        QTreeWidgetItem* top = treeOf(*window)->topLevelItem(0);
        // Both views hang under the window's first top-level item; systems[0] becomes the station
        // and systems[1] the feedback view, whatever their types.
        station = std::make_unique<RecordingSystemView>(top, service->getDigitalSystem(systems[0].id));
        feedback = std::make_unique<RecordingSystemView>(top, service->getDigitalSystem(systems[1].id));
    }

    std::unique_ptr<TestProgramDir> dir;
    std::unique_ptr<ZelSuiteView> window;
    std::unique_ptr<Fake> fake;
    vorn::Pointer<zel_client::ZelService> service;
    std::unique_ptr<RecordingSystemView> station;
    std::unique_ptr<RecordingSystemView> feedback;
};

QTEST_MAIN(DigitalSystemViewTest)
#include "DigitalSystemViewTest.moc"
