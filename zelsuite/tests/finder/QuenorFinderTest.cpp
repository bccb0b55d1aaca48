// The decoder finder against a fake station: the ids a scan sends, its stop, and the write to a known id.
#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../support/FakeServices.h"
#include "../support/GuiTestSupport.h"
#include "../support/ProgramStation.h"
#include "../support/ServiceChildSupport.h"
#include "zelsuite/common/BusyDialog.h"
#include "zelsuite/common/IdLineEdit.h"
#include "zelsuite/common/SuiteNls.h"
#include "zelsuite/config/CfgSuite.h"
#include "zelsuite/config/ConfigManager.h"
#include "zelsuite/finder/QuenorFinderDlg.h"
#include "zelsuite/finder/QuenorFinderWidget.h"
#include "zelsuite/main/ZelSuiteView.h"

namespace {

using Lines = std::vector<std::string>;

// Every finder request carries address 3; the Function="0" attribute is added only when the id is
// one that confirms.
std::string finderRequest(uint32_t uid, bool function) {
    return "<Set><QuenorFinder Id=\"" + std::to_string(uid) + "\" Address=\"3\"" +
           (function ? " Function=\"0\"" : "") + "/></Set>";
}

// Runs the action once the scan's busy dialog is up, from a timer inside its event loop.
void whenScanning(std::function<void(BusyDialog*)> action) {
    // The timer has no parent and deletes itself after firing. It polls every 10 ms because
    // clicking Start blocks inside the busy dialog's modal loop, and only events in that loop can
    // reach the dialog.
    QTimer* timer = new QTimer();
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        BusyDialog* busy = qobject_cast<BusyDialog*>(QApplication::activeModalWidget());
        // Before the busy dialog is shown, the timer keeps running and tries again on the next
        // tick.
        if (busy == nullptr || !busy->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        action(busy);
    });
    timer->start(10);
}

} // namespace

// Each test starts with the finder already enabled: one service that points at a fresh program
// station, and programming track 1 put in programming mode by Apply.
class QuenorFinderTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        station = std::make_unique<ProgramStation>();
        dir = std::make_unique<TestProgramDir>();
        // The config file must exist before it is loaded, and the configuration must be loaded
        // before the main window is created.
        dir->write("ZelSuite.xml", suiteFileWith({{true, "127.0.0.1", station->getPort()}}));
        suiteConfig = ConfigManager::loadCfgSuite();
        window = std::make_unique<ZelSuiteView>();
        window->show();
        dialog = openFinder();
        QVERIFY(dialog != nullptr);
        widget = dialog->getFinderWidget();
        QVERIFY(!widget->isEnabled());
        QCOMPARE(dialog->findChild<QComboBox*>("trackBox")->currentText(), QString("Programming track 1"));
        QCOMPARE(dialog->findChild<QComboBox*>("trackBox")->count(), 1);
        (dialog->findChild<QPushButton*>("applyButton"))->click();
        // Apply logs one row and sends one mode request; the tests below count that row as the
        // first one in the log.
        QVERIFY(waitForLogRows(*window, 1));
        QVERIFY(widget->isEnabled());
        QCOMPARE(widget->title(), QString("QuenorFinder (Programming track 1)"));
        QCOMPARE(station->programLines(), Lines{modeRequest(1, "X", 1, 1)});
    }

    // The window is reset first, before the station it talks to, and the catalogue is cleared so
    // that no language carries into the next test.
    void cleanup() {
        window.reset();
        station.reset();
        suiteConfig.setNull();
        dir.reset();
        SuiteNls::pSuiteNls = nullptr;
    }

    // Which ids a scan sends, in which direction, and which of them carry the confirm function.
    void scanSendsTheRange_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QList<uint>>("uids");
        QTest::addColumn<QList<uint>>("withFunction");
        // An id carries the function when it is a multiple of 128 or is the last id of the scan.
        // Going down from 5 to 0, only 0 qualifies; 127 to 129 gives 128 and 129. At the top, the
        // scan ends at 0xFFFFFFFF without wrapping. A single id carries it because it is also the
        // last.
        QTest::newRow("downwards") << "00-00-00-05" << "00-00-00-00" << QList<uint>{5, 4, 3, 2, 1, 0}
                                   << QList<uint>{0};
        QTest::newRow("over a multiple of 128") << "00-00-00-7F" << "00-00-00-81" << QList<uint>{127, 128, 129}
                                                << QList<uint>{128, 129};
        QTest::newRow("top, no wrap") << "FF-FF-FF-FE" << "FF-FF-FF-FF" << QList<uint>{0xFFFFFFFEu, 0xFFFFFFFFu}
                                      << QList<uint>{0xFFFFFFFFu};
        QTest::newRow("one id") << "00-12-AB-CD" << "00-12-AB-CD" << QList<uint>{0x12ABCD} << QList<uint>{0x12ABCD};
    }

    void scanSendsTheRange() {
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(QList<uint>, uids);
        QFETCH(QList<uint>, withFunction);
        widget->getFirstUidEdit()->setText(first);
        widget->getSecondUidEdit()->setText(last);
        widget->getStartButton()->click();
        Lines expected;
        QStringList rows;
        for (uint uid : uids) {
            expected.push_back(finderRequest(uid, withFunction.contains(uid)));
            rows << QString::fromStdString("Suite: UID " + IdLineEdit::toText(uid) + " scanned.");
        }
        QCOMPARE(station->linesStartingWith("<Set><QuenorFinder"), expected);
        // One row per scanned id plus the row from Apply in init, which mid(1) then skips.
        QVERIFY(waitForLogRows(*window, 1 + static_cast<int>(uids.size())));
        QCOMPARE(logTexts(*window).mid(1), rows);
    }

    // "Stop scanning" (or Escape) lets the id in flight finish and sends one more, with the function;
    // only then is the GUI free. A long scan leaves the log's last 50 rows.
    void stopEndsTheScanAfterOneMore_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("button") << false;
        QTest::newRow("escape") << true;
    }

    void stopEndsTheScanAfterOneMore() {
        QFETCH(bool, escape);
        // Each request takes 20 ms, so the scan of 1000 ids is still running when the stop comes.
        station->finderDelayMs = 20;
        widget->getFirstUidEdit()->setValue(0);
        widget->getSecondUidEdit()->setValue(999);
        whenScanning([&](BusyDialog* busy) {
            QCOMPARE(busy->labelText(), QString("Scanning is running..."));
            // At least 60 requests are sent before stopping, so the log will pass its 50-row
            // limit.
            QVERIFY(QTest::qWaitFor([&] { return station->linesStartingWith("<Set><QuenorFinder").size() >= 60; }, 60000));
            if (escape) {
                QTest::keyClick(busy, Qt::Key_Escape);
            } else {
                busy->findChild<QPushButton*>()->click();
            }
        });
        // The click returns only after the busy dialog closes, so the lines read next are
        // everything the scan sent.
        widget->getStartButton()->click();
        // The GUI is free again: the scan has ended.
        const Lines sent = station->linesStartingWith("<Set><QuenorFinder");
        // At least the 60 seen before the stop plus the one sent after it.
        QVERIFY(sent.size() >= 61);
        QVERIFY(sent.size() < 1000);
        // Before the last request, only ids that are multiples of 128 (0 and 128 here) carry the
        // function; the last one always does.
        for (size_t i = 0; i + 1 < sent.size(); ++i) {
            QCOMPARE(sent[i], finderRequest(static_cast<uint32_t>(i), i % 128 == 0));
        }
        QCOMPARE(sent.back(), finderRequest(static_cast<uint32_t>(sent.size() - 1), true));
        QVERIFY(waitForLogRows(*window, 50));
        QCoreApplication::processEvents();
        // More than 50 rows were logged, so only the newest 50 remain, and the last one is for the
        // final id.
        QCOMPARE(messageListOf(*window)->count(), 50);
        QCOMPARE(logTexts(*window).last(),
                 QString::fromStdString("Suite: UID " + IdLineEdit::toText(static_cast<uint32_t>(sent.size() - 1)) +
                                        " scanned."));
    }

    // The programming mode ends elsewhere during a scan: it stops after one more request, the panel and
    // the bar go off, one row.
    void modeEndedDuringAScan() {
        station->finderDelayMs = 20;
        widget->getFirstUidEdit()->setValue(0);
        widget->getSecondUidEdit()->setValue(999);
        whenScanning([&](BusyDialog*) {
            QVERIFY(QTest::qWaitFor([&] { return station->linesStartingWith("<Set><QuenorFinder").size() >= 5; }, 60000));
            // Mode off is sent from inside the busy dialog's loop while the scan is still running.
            station->sendModeOff();
        });
        widget->getStartButton()->click();
        const Lines sent = station->linesStartingWith("<Set><QuenorFinder");
        QVERIFY(sent.size() < 1000);
        QCOMPARE(sent.back(), finderRequest(static_cast<uint32_t>(sent.size() - 1), true));
        // With the mode off, both the finder panel and the programming bar are disabled, and the
        // deactivation row appears exactly once.
        QVERIFY(!widget->isEnabled());
        QVERIFY(!dialog->findChild<QWidget*>("programmingBar")->isEnabled());
        QVERIFY(QTest::qWaitFor([&] { return logTexts(*window).contains("Suite: Programming mode deactivated."); }, 60000));
        QCOMPARE(logTexts(*window).count("Suite: Programming mode deactivated."), 1);
    }

    // A known id gets the address; the start button waits for complete ids.
    void knownIdGetsTheAddress() {
        // Known-id mode disables the second id field, shows it as zeros and changes the Start
        // label.
        widget->getKnownRadio()->click();
        QVERIFY(!widget->getSecondUidEdit()->isEnabled());
        QCOMPARE(widget->getSecondUidEdit()->text(), QString("00-00-00-00"));
        QCOMPARE(widget->getStartButton()->text(), QString("Address writing"));
        // An id with only three of its four groups keeps Start disabled.
        widget->getFirstUidEdit()->setText("00-12-AB");
        QVERIFY(!widget->getStartButton()->isEnabled());
        widget->getFirstUidEdit()->setText("00-12-AB-CD");
        QVERIFY(widget->getStartButton()->isEnabled());
        widget->getStartButton()->click();
        // 00-12-AB-CD is 0x12ABCD, which is 1223629 in decimal; a single write always carries the
        // function.
        QCOMPARE(station->linesStartingWith("<Set><QuenorFinder"),
                 Lines{"<Set><QuenorFinder Id=\"1223629\" Address=\"3\" Function=\"0\"/></Set>"});
        QVERIFY(waitForLogRows(*window, 2));
        QCOMPARE(logTexts(*window).last(), QString("Suite: Address 3 at UID 00-12-AB-CD written."));

        // Back in scan mode the second field can be edited again, and an incomplete id there
        // disables Start again.
        widget->getScanRadio()->click();
        QVERIFY(widget->getSecondUidEdit()->isEnabled());
        widget->getSecondUidEdit()->setText("00-00");
        QVERIFY(!widget->getStartButton()->isEnabled());
    }

    // Leaving the entry ends the programming mode before the dialog goes.
    void leavingTheEntryEndsProgramming() {
        // The QPointer becomes null when the dialog is deleted, which shows that choosing another
        // tree item closed the finder.
        QPointer<QuenorFinderDlg> shown = dialog;
        treeOf(*window)->setCurrentItem(window->getServiceViews().at(0)->getTreeItem()->child(0));
        QVERIFY(shown.isNull());
        // The clear request is the last programming line, so the mode was ended before the dialog
        // went away.
        QCOMPARE(station->programLines().back(), std::string(CLEAR_REQUEST));
        QVERIFY(waitForLogRows(*window, 2));
        QCOMPARE(logTexts(*window).at(1), QString("Suite: Programming mode deactivated."));
    }

private:
    // Looks under the first system of the first service for the item labelled QuenorFinder,
    // selects it, and returns the dialog this shows; returns null if the item is missing.
    QuenorFinderDlg* openFinder() {
        QTreeWidgetItem* system = window->getServiceViews().at(0)->getTreeItem()->child(0);
        for (int i = 0; i < system->childCount(); ++i) {
            if (system->child(i)->text(0) == "QuenorFinder") {
                treeOf(*window)->setCurrentItem(system->child(i));
                return qobject_cast<QuenorFinderDlg*>(shownDialog(*window));
            }
        }
        return nullptr;
    }

    std::unique_ptr<ProgramStation> station;
    std::unique_ptr<TestProgramDir> dir;
    std::unique_ptr<ZelSuiteView> window;
    // Both are set in init for each test; cleanup does not delete them.
    QuenorFinderDlg* dialog = nullptr;
    QuenorFinderWidget* widget = nullptr;
};

QTEST_MAIN(QuenorFinderTest)
#include "QuenorFinderTest.moc"
