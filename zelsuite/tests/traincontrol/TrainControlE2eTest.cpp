// ZelSuite drives a locomotive through the real ZelService on the simulated station: the train control
// entry of the station, track power, protocol D2 at address 3, speed and F0 as DCC packets on the
// track, and "stop" as the station's power-off request; after a restart of the station the panel shows
// what the service holds.
#include <QComboBox>
#include <QDial>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../support/FakeServices.h"
#include "../support/GuiTestSupport.h"
#include "../support/ServiceChildSupport.h"
#include "../support/SuiteOnLayout.h"
#include "tests/support/LineClient.h"
#include "zelsuite/common/PowerDlg.h"
#include "zelsuite/common/SuiteNls.h"
#include "zelsuite/config/CfgSuite.h"
#include "zelsuite/main/DialogContainer.h"
#include "zelsuite/main/ZelSuiteView.h"
#include "zelsuite/traincontrol/TrainControlDlg.h"
#include "zelsuite/traincontrol/TrainControlWidget.h"

namespace {

const std::chrono::seconds patience(60);

// The entry under item whose text starts with the prefix; null when there is none.
QTreeWidgetItem* childStartingWith(QTreeWidgetItem* item, const QString& prefix) {
    for (int i = 0; item != nullptr && i < item->childCount(); ++i) {
        if (item->child(i)->text(0).startsWith(prefix)) return item->child(i);
    }
    return nullptr;
}

} // namespace

class TrainControlE2eTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { suite.reset(); }

    void drivesALocomotiveOnTheTrack() {
        openWindow();
        // The tree keeps its width and the log its height, however much room the panel needs.
        const int treeWidth = treeOf(suite->window())->width();
        const int logHeight = messageListOf(suite->window())->height();
        auto* dialog = selectTrainControl();
        QVERIFY(dialog != nullptr);
        PowerDlg* power = dialog->getPowerDlg();
        QVERIFY(power != nullptr);
        QVERIFY(power->getStopButton()->isChecked());

        QTest::mouseClick(power->getGoButton(), Qt::LeftButton);
        QVERIFY2(power->getGoButton()->isChecked(), serviceOutput().c_str());
        QVERIFY(suite->layout().awaitTrack({"power on"}));

        TrainControlWidget* panel = applyLoco(dialog, "D2 ", 3);
        QVERIFY(panel->isEnabled());
        QCOMPARE(panel->title(), QString("TrainControl (D2/3)"));
        QCOMPARE(panel->getFunctionButtonCount(), 29);
        QCoreApplication::processEvents();
        QCOMPARE(treeOf(suite->window())->width(), treeWidth);
        QCOMPARE(messageListOf(suite->window())->height(), logHeight);
        // The power buttons and the emergency stop stay in sight beside the long protocol name.
        auto* container = suite->window().findChild<DialogContainer*>("dialogContainer");
        for (QWidget* button : std::vector<QWidget*>{power->getStopButton(), power->getGoButton(),
                                                     panel->findChild<QPushButton*>("emergencyStopButton")}) {
            QVERIFY2(
                container->rect().contains(QRect(button->mapTo(container, QPoint(0, 0)), button->size())),
                qPrintable(button->objectName()));
        }

        panel->findChild<QDial*>("speedDial")->setValue(10);
        QTest::mouseClick(panel->getFunctionButton(0), Qt::LeftButton);
        QVERIFY(panel->getFunctionButton(0)->isChecked());
        QVERIFY(suite->layout().awaitTrack({"loco a=3 ", "forwards speed128=10"}));
        QVERIFY(suite->layout().awaitTrack({"loco a=3 ", "f0=1"}));

        QTest::mouseClick(power->getStopButton(), Qt::LeftButton);
        QVERIFY(power->getStopButton()->isChecked());
        QVERIFY(suite->layout().awaitTrack({"power off"}));
        QVERIFY2(logTexts(suite->window()).filter("error", Qt::CaseInsensitive).isEmpty(),
                 qPrintable(logTexts(suite->window()).join('\n')));
    }

    // M2/3 driven at 7 with F0 to F3 on and stopped, then a setting of the station applied: the station
    // restarts and the service holds the locomotive at rest, all off. Chosen again, the panel shows
    // that; speed 7 reaches the track again, a function needs one click, and what a second client does
    // with the locomotive (as a control program on the virtual port would) is shown as well.
    void aRestartedStationShowsTheLocomotiveAtRest() {
        openWindow();
        auto* dialog = selectTrainControl();
        QVERIFY(dialog != nullptr);
        QTest::mouseClick(dialog->getPowerDlg()->getGoButton(), Qt::LeftButton);
        TrainControlWidget* panel = applyLoco(dialog, "M2 ", 3);
        panel->findChild<QDial*>("speedDial")->setValue(7);
        for (int id = 0; id < 4; ++id)
            QTest::mouseClick(panel->getFunctionButton(id), Qt::LeftButton);
        QTest::mouseClick(panel->findChild<QPushButton*>("emergencyStopButton"), Qt::LeftButton);
        QVERIFY(suite->layout().awaitTrack({"loco a=3 ", "f0=1"}));

        QTreeWidgetItem* station = stationEntry();
        QVERIFY(station != nullptr);
        treeOf(suite->window())->setCurrentItem(station);
        QWidget* settings = shownDialog(suite->window());
        QVERIFY(settings != nullptr);
        QSpinBox* delay = settings->findChild<QSpinBox*>("shortCircuitBox");
        QVERIFY(delay != nullptr);
        delay->setValue(delay->value() + 10);
        settings->findChild<QPushButton*>("applyButton")->click();
        QVERIFY2(!suite->layout().getService().awaitLine("<Message Id=\"0009\"", patience, 1).empty(),
                 serviceOutput().c_str());
        // The entries of the restarted station are made again by calls queued to the window.
        QCoreApplication::processEvents();

        dialog = selectTrainControl();
        QVERIFY(dialog != nullptr);
        panel = applyLoco(dialog, "M2 ", 3);
        QDial* dial = panel->findChild<QDial*>("speedDial");
        QVERIFY(dial->isEnabled());
        QCOMPARE(dial->value(), 0);
        QVERIFY(!panel->findChild<QPushButton*>("emergencyStopButton")->isChecked());
        for (int id = 0; id < panel->getFunctionButtonCount(); ++id)
            QVERIFY2(!panel->getFunctionButton(id)->isChecked(), qPrintable(QString("F%1").arg(id)));

        QTest::mouseClick(dialog->getPowerDlg()->getGoButton(), Qt::LeftButton);
        const std::size_t restarted = suite->layout().trackLines();
        dial->setValue(7);
        QTest::mouseClick(panel->getFunctionButton(1), Qt::LeftButton);
        QVERIFY(panel->getFunctionButton(1)->isChecked());
        QVERIFY(suite->layout().awaitTrack({"loco a=3 ", "v=8"}, restarted));

        LineClient other(suite->layout().getPort());
        other.send("<Set><Loco Address=\"3\" Protocol=\"M2\"><Speed Direction=\"forwards\">3</Speed>"
                   "<Function Id=\"2\">1</Function></Loco></Set>\r\n");
        QVERIFY(QTest::qWaitFor(
            [&] { return dial->value() == 3 && panel->getFunctionButton(2)->isChecked(); }, 60000));
        QTest::mouseClick(panel->getFunctionButton(2), Qt::LeftButton);
        QVERIFY(!panel->getFunctionButton(2)->isChecked());
        QVERIFY(suite->layout().awaitTrack({"loco a=3 ", "v=4"}, restarted));
        other.close();
        QVERIFY2(logTexts(suite->window()).filter("error", Qt::CaseInsensitive).isEmpty(),
                 qPrintable(logTexts(suite->window()).join('\n')));
    }

private:
    // The main window connected to the service, at the size the program gives it.
    // velmora-sim with its track log and ZelService on it, in the test's program directory.
    void openWindow() {
        suite = std::make_unique<SuiteOnLayout>();
        SuiteOnLayout::Parts parts;
        parts.trackLog = true;
        QVERIFY2(suite->startLayout(parts), suite->getErrors().c_str());
        suite->openWindow();
        QVERIFY(QTest::qWaitFor([&] { return stationEntry() != nullptr; }, 60000));
    }

    // The station's entry in the tree once the service is connected; null before.
    QTreeWidgetItem* stationEntry() {
        QTreeWidgetItem* services = treeOf(suite->window())->topLevelItem(0);
        for (int i = 0; i < services->childCount(); ++i) {
            QTreeWidgetItem* station = childStartingWith(services->child(i), "Velmora");
            if (childStartingWith(station, "TrainControl") != nullptr) return station;
        }
        return nullptr;
    }

    // The train control dialog of the station, selected in the tree.
    TrainControlDlg* selectTrainControl() {
        QTreeWidgetItem* station = stationEntry();
        if (station == nullptr) return nullptr;
        treeOf(suite->window())->setCurrentItem(childStartingWith(station, "TrainControl"));
        return qobject_cast<TrainControlDlg*>(shownDialog(suite->window()));
    }

    // The locomotive of the protocol whose description starts so, applied.
    TrainControlWidget* applyLoco(TrainControlDlg* dialog, const char* protocol, int address) {
        auto* protocolBox = dialog->findChild<QComboBox*>("protocolBox");
        protocolBox->setCurrentIndex(protocolBox->findText(protocol, Qt::MatchStartsWith));
        dialog->findChild<QSpinBox*>("addressBox")->setValue(address);
        QTest::mouseClick(dialog->findChild<QPushButton*>("applyButton"), Qt::LeftButton);
        return dialog->getTrainControlWidget();
    }

    std::string serviceOutput() {
        std::string text;
        for (const std::string& line : suite->layout().getService().getLines())
            text += line + "\n";
        return text + logTexts(suite->window()).join(QLatin1Char('\n')).toStdString();
    }

    std::unique_ptr<SuiteOnLayout> suite;
};

QTEST_MAIN(TrainControlE2eTest)
#include "TrainControlE2eTest.moc"
