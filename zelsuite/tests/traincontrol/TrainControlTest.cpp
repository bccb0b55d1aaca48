// The train control against the scripted fake service: what each user action sends, how the panel
// follows the decoder whoever changes it, the function buttons per protocol, the dialog's protocol and
// address with the choice it keeps per system, and the entry of the station in the tree.
#include <QApplication>
#include <QComboBox>
#include <QDial>
#include <QLCDNumber>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../support/FakeServices.h"
#include "../support/GuiTestSupport.h"
#include "../support/LocoStation.h"
#include "../support/ServiceChildSupport.h"
#include "zel_client/FunctionGroupControl.h"
#include "zel_client/FunctionGroupPower.h"
#include "zelsuite/common/PowerDlg.h"
#include "zelsuite/common/Repository.h"
#include "zelsuite/common/SuiteNls.h"
#include "zelsuite/config/CfgSuite.h"
#include "zelsuite/config/ConfigManager.h"
#include "zelsuite/main/ZelSuiteView.h"
#include "zelsuite/system/DigitalSystemView.h"
#include "zelsuite/traincontrol/TrainControlData.h"
#include "zelsuite/traincontrol/TrainControlDlg.h"
#include "zelsuite/traincontrol/TrainControlWidget.h"

namespace {

using Fake = FakeZelServer;
using Lines = std::vector<std::string>;

std::string speedSet(uint32_t address, const std::string& protocol, uint32_t step, const char* direction) {
    return LocoStation::setLoco(address, protocol,
                                "<Speed Direction=\"" + std::string(direction) + "\">" +
                                    std::to_string(step) + "</Speed>");
}

std::string flagSet(uint32_t address, const std::string& protocol, const char* name, int on) {
    return LocoStation::setLoco(address, protocol,
                                "<" + std::string(name) + ">" + std::to_string(on) + "</" + name + ">");
}

std::string functionSet(uint32_t address, const std::string& protocol, int id, int on) {
    return LocoStation::setLoco(address, protocol,
                                "<Function Id=\"" + std::to_string(id) + "\">" + std::to_string(on) +
                                    "</Function>");
}

// A press and a release where a user's finger would be: radio buttons take it on their indicator.
void pressAndRelease(QAbstractButton* button) {
    const QPoint where = qobject_cast<QRadioButton*>(button) != nullptr ? QPoint(6, button->height() / 2)
                                                                        : button->rect().center();
    QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, where);
    QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, where);
}

// A red row of the service source with the station's error text.
bool isErrorRow(ZelSuiteView& window, int row) {
    QListWidgetItem* item = messageListOf(window)->item(row);
    return item != nullptr && logTexts(window)[row].startsWith("Zel: ") &&
           logTexts(window)[row].contains(LocoStation::errorText) &&
           item->foreground().color() == QColor(Qt::red);
}

} // namespace

class TrainControlTest : public QObject {
    Q_OBJECT

private slots:
    void init() { suite = std::make_unique<SuiteWindow>(); }

    void cleanup() {
        dialog.reset();
        systemView.reset();
        connection.reset();
        fake.reset();
        station.reset();
        for (uint32_t id : {1u, 2u})
            Repository::clear(id);
        suite.reset();
    }

    // Each action and the exact requests it sends, in order, on one dialog.
    void requestsOfEachAction() {
        connectTo({LocoStation::station(1)});
        station->presetLoco(5, "D2", Fake::speed("D2", 10, "forwards"));
        openDialog();
        TrainControlWidget* panel = dialog->getTrainControlWidget();
        QDial* dial = panel->findChild<QDial*>("speedDial");
        QLCDNumber* display = panel->findChild<QLCDNumber*>("speedDisplay");
        auto* forwards = panel->findChild<QRadioButton*>("forwardsButton");
        auto* rearwards = panel->findChild<QRadioButton*>("rearwardsButton");
        auto* toggle = panel->findChild<QPushButton*>("toggleButton");
        auto* emergencyStop = panel->findChild<QPushButton*>("emergencyStopButton");
        QVERIFY(!panel->isEnabled());

        struct Step {
            const char* name;
            std::function<void()> action;
            Lines requests;
            std::function<void()> check;
        };
        const std::vector<Step> steps = {
            {"a locomotive running at 10 applied",
             [&] { apply("D2", 5); },
             {LocoStation::queryLoco(5, "D2")},
             [&] {
                 QCOMPARE(dial->value(), 10);
                 QCOMPARE(display->intValue(), 10);
             }},
            {"another client's speed 20",
             [&] {
                 fake->send(Fake::event(1, Fake::locoElement(5, "D2", Fake::speed("D2", 20, "forwards"))));
                 QVERIFY(
                     QTest::qWaitFor([&] { return panel->getLocoDecoder()->getSpeedStep() == 20; }, 60000));
                 // The queued update runs in the next pass of the event loop.
                 QCoreApplication::processEvents();
             },
             {},
             [&] {
                 QCOMPARE(dial->value(), 20);
                 QCOMPARE(display->intValue(), 20);
             }},
            {"M2 at 3 applied the first time, the dial standing at 20",
             [&] { apply("M2", 3); },
             {LocoStation::queryLoco(3, "M2")},
             [&] {
                 QCOMPARE(panel->title(), QString("TrainControl (M2/3)"));
                 QVERIFY(panel->isEnabled());
                 QCOMPARE(dial->value(), 0);
                 QCOMPARE(dial->maximum(), 14);
                 QCOMPARE(display->intValue(), 0);
                 QVERIFY(forwards->isChecked());
             }},
            {"the dial moved to 10",
             [&] { dial->setValue(10); },
             {speedSet(3, "M2", 10, "forwards")},
             [&] { QCOMPARE(display->intValue(), 10); }},
            {"Rearwards pressed and released",
             [&] { pressAndRelease(rearwards); },
             {flagSet(3, "M2", "ToggleImpulse", 1), speedSet(3, "M2", 10, "rearwards"),
              flagSet(3, "M2", "ToggleImpulse", 0)},
             [&] {
                 QVERIFY(rearwards->isChecked());
                 // Drawn pressed only while the impulse lasted.
                 QVERIFY(!rearwards->isDown());
                 QVERIFY(!forwards->isDown());
             }},
            {"the direction in effect pressed and released",
             [&] { pressAndRelease(rearwards); },
             {},
             [&] { QVERIFY(rearwards->isChecked()); }},
            {"Emergencystop",
             [&] { QTest::mouseClick(emergencyStop, Qt::LeftButton); },
             {flagSet(3, "M2", "EmergencyStop", 1)},
             [&] { QVERIFY(emergencyStop->isChecked()); }},
            {"F3 on and off",
             [&] {
                 QTest::mouseClick(panel->getFunctionButton(3), Qt::LeftButton);
                 QVERIFY(panel->getFunctionButton(3)->isChecked());
                 QTest::mouseClick(panel->getFunctionButton(3), Qt::LeftButton);
             },
             {functionSet(3, "M2", 3, 1), functionSet(3, "M2", 3, 0)},
             [&] { QVERIFY(!panel->getFunctionButton(3)->isChecked()); }},
            {"M1 at 4 applied",
             [&] { apply("M1", 4); },
             {LocoStation::queryLoco(4, "M1")},
             [&] {
                 QVERIFY(forwards->isHidden());
                 QVERIFY(rearwards->isHidden());
                 QVERIFY(!toggle->isHidden());
                 QCOMPARE(panel->getFunctionButtonCount(), 1);
             }},
            {"Toggle pressed and released",
             [&] { pressAndRelease(toggle); },
             {flagSet(4, "M1", "ToggleImpulse", 1), flagSet(4, "M1", "ToggleImpulse", 0)},
             [&] { QVERIFY(!toggle->isDown()); }},
            {"an error answer to a speed change",
             [&] {
                 station->failRequestsWith("<Speed");
                 dial->setValue(5);
             },
             {speedSet(4, "M1", 5, "forwards")},
             [&] {
                 QCOMPARE(dial->value(), 0);
                 QCOMPARE(display->intValue(), 0);
                 QVERIFY(isErrorRow(suite->get(), 0));
             }},
        };
        for (const Step& step : steps) {
            const std::size_t mark = fake->getLines().size();
            step.action();
            if (QTest::currentTestFailed()) QFAIL(step.name);
            QCOMPARE(linesFrom(*fake, mark), toList(step.requests));
            step.check();
            if (QTest::currentTestFailed()) QFAIL(step.name);
        }
        QCOMPARE(logTexts(suite->get()).size(), 1);
    }

    // The buttons of 29 functions in reading order, in rows without overlap, at the panel's own width
    // and at 300 pixels; M1 has F0 only.
    void functionButtonsPerProtocol() {
        connectTo({LocoStation::station(1)});
        TrainControlWidget panel;
        panel.setLocoDecoder(control()->getLocoDecoder(protocol("D2"), 3, true));
        panel.resize(300, 400);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QCOMPARE(panel.getFunctionButtonCount(), 29);
        for (int i = 0; i < 29; ++i) {
            QCOMPARE(panel.getFunctionButton(i)->text(), QString("F%1").arg(i));
            QVERIFY(panel.getFunctionButton(i)->isVisible());
        }
        QWidget* container = panel.findChild<QWidget*>("functionContainer");
        QVERIFY(container->width() <= panel.width());
        checkRows(panel, container->rect());
        // The function area 300 pixels wide.
        const QRect narrow(0, 0, 300, container->layout()->heightForWidth(300));
        container->layout()->setGeometry(narrow);
        checkRows(panel, narrow);

        panel.setLocoDecoder(control()->getLocoDecoder(protocol("M1"), 4, true));
        QCOMPARE(panel.getFunctionButtonCount(), 1);
        QCOMPARE(panel.getFunctionButton(0)->text(), QString("F0"));
    }

    // The service reports the shown locomotive in another protocol of its family: the panel is rebuilt
    // for it without sending anything, and a function update meant for the old protocol is ignored.
    void protocolChangeRebuildsThePanel() {
        connectTo({LocoStation::station(1)});
        station->presetLoco(3, "M2", Fake::speed("M2", 7, "forwards") + "<Function Id=\"4\">1</Function>");
        TrainControlWidget panel;
        panel.setLocoDecoder(control()->getLocoDecoder(protocol("M2"), 3, true));
        QCOMPARE(panel.getFunctionButtonCount(), 5);
        QVERIFY(panel.getFunctionButton(4)->isChecked());
        QDial* dial = panel.findChild<QDial*>("speedDial");
        QCOMPARE(dial->value(), 7);
        const std::size_t mark = fake->getLines().size();

        fake->send(Fake::event(1, Fake::locoElement(3, "M1", Fake::speed("M1", 9))));
        QVERIFY(QTest::qWaitFor([&] { return panel.getFunctionButtonCount() == 1; }, 60000));
        QVERIFY(QTest::qWaitFor([&] { return dial->value() == 9; }, 60000));
        QCOMPARE(panel.title(), QString("TrainControl (M1/3)"));
        QCOMPARE(dial->maximum(), 14);
        QVERIFY(!panel.findChild<QPushButton*>("toggleButton")->isHidden());
        QVERIFY(panel.findChild<QRadioButton*>("forwardsButton")->isHidden());

        QMetaObject::invokeMethod(
            &panel, [&panel] { panel.updateFunction(40u); }, Qt::QueuedConnection);
        QMetaObject::invokeMethod(
            &panel, [&panel] { panel.updateFunction(4u); }, Qt::QueuedConnection);
        QCoreApplication::processEvents();
        QCOMPARE(panel.getFunctionButtonCount(), 1);
        QVERIFY(!panel.getFunctionButton(0)->isChecked());
        QCOMPARE(linesFrom(*fake, mark), QStringList());
    }

    // A locomotive chosen again shows what the service reports now, though the library kept it: the
    // station lost it (a restart the suite did not hear of, a control program that took it over).
    // The panel then sends what differs from that, and a function needs one click.
    void chosenAgainShowsWhatTheServiceReports() {
        connectTo({LocoStation::station(1)});
        station->presetLoco(3, "M2",
                            Fake::speed("M2", 7, "forwards") +
                                "<EmergencyStop>1</EmergencyStop><Function Id=\"0\">1</Function>"
                                "<Function Id=\"1\">1</Function><Function Id=\"2\">1</Function>"
                                "<Function Id=\"3\">1</Function>");
        openDialog();
        apply("M2", 3);
        TrainControlWidget* panel = dialog->getTrainControlWidget();
        auto* emergencyStop = panel->findChild<QPushButton*>("emergencyStopButton");
        QDial* dial = panel->findChild<QDial*>("speedDial");
        QVERIFY(emergencyStop->isChecked());
        for (int id = 0; id < 4; ++id)
            QVERIFY(panel->getFunctionButton(id)->isChecked());

        // Nothing held: at rest, all off.
        station->presetLoco(3, "M2", "");
        std::size_t mark = fake->getLines().size();
        apply("M2", 3);
        QCOMPARE(linesFrom(*fake, mark), toList({LocoStation::queryLoco(3, "M2")}));
        QVERIFY(!emergencyStop->isChecked());
        QVERIFY(dial->isEnabled());
        QCOMPARE(dial->value(), 0);
        for (int id = 0; id < 5; ++id)
            QVERIFY(!panel->getFunctionButton(id)->isChecked());

        mark = fake->getLines().size();
        dial->setValue(7);
        QTest::mouseClick(panel->getFunctionButton(0), Qt::LeftButton);
        QVERIFY(panel->getFunctionButton(0)->isChecked());
        QCOMPARE(linesFrom(*fake, mark),
                 toList({LocoStation::setLoco(3, "M2", "<Speed>7</Speed>"), functionSet(3, "M2", 0, 1)}));
        QVERIFY(logTexts(suite->get()).isEmpty());
    }

    // While an emergency stop holds, the dial and the display show 0 and the dial takes no step; when
    // it is released, whoever releases it, they show the step the locomotive drives on with.
    void emergencyStopHoldsTheDialAtZero() {
        connectTo({LocoStation::station(1)});
        station->presetLoco(3, "M2", Fake::speed("M2", 9, "forwards"));
        openDialog();
        apply("M2", 3);
        TrainControlWidget* panel = dialog->getTrainControlWidget();
        QDial* dial = panel->findChild<QDial*>("speedDial");
        QLCDNumber* display = panel->findChild<QLCDNumber*>("speedDisplay");
        QCOMPARE(dial->value(), 9);

        const std::size_t mark = fake->getLines().size();
        QTest::mouseClick(panel->findChild<QPushButton*>("emergencyStopButton"), Qt::LeftButton);
        QCOMPARE(linesFrom(*fake, mark), toList({flagSet(3, "M2", "EmergencyStop", 1)}));
        QCOMPARE(dial->value(), 0);
        QCOMPARE(display->intValue(), 0);
        QVERIFY(!dial->isEnabled());
        QCOMPARE(panel->getLocoDecoder()->getSpeedStep(), 9u);

        fake->send(Fake::event(1, Fake::locoElement(3, "M2", "<EmergencyStop>0</EmergencyStop>")));
        QVERIFY(QTest::qWaitFor([&] { return dial->isEnabled(); }, 60000));
        QCOMPARE(dial->value(), 9);
        QCOMPARE(display->intValue(), 9);
        QCOMPARE(linesFrom(*fake, mark), toList({flagSet(3, "M2", "EmergencyStop", 1)}));
    }

    // The first dialog of a system shows the service's default protocol with its address range and a
    // disabled panel; another protocol changes the range at once.
    void firstDialogShowsTheDefaults() {
        connectTo({LocoStation::station(1)});
        const std::size_t mark = fake->getLines().size();
        openDialog();
        auto* protocolBox = dialog->findChild<QComboBox*>("protocolBox");
        auto* addressBox = dialog->findChild<QSpinBox*>("addressBox");
        QCOMPARE(protocolBox->count(), 11);
        QCOMPARE(protocolBox->currentText(), QString::fromStdString(protocol("M2")->getDescription()));
        QCOMPARE(addressBox->minimum(), 1);
        QCOMPARE(addressBox->maximum(), 80);
        QVERIFY(!dialog->getTrainControlWidget()->isEnabled());
        QCOMPARE(linesFrom(*fake, mark), QStringList());

        choose("D4");
        QCOMPARE(addressBox->maximum(), 16127);
        addressBox->setValue(10000);
        choose("X0");
        QCOMPARE(addressBox->maximum(), 16383);
        QCOMPARE(addressBox->value(), 10000);
        choose("M2");
        QCOMPARE(addressBox->value(), 80);
    }

    // Tab walks the settings row from left to right, then the panel from the top left, and reaches every
    // button of the power and function groups; the direction is one stop, as radio buttons are.
    void tabFollowsWhatTheUserSees() {
        connectTo({LocoStation::station(1)});
        openDialog();
        apply("M2", 3);
        // New buttons of a shown container are shown by a queued call.
        QCoreApplication::processEvents();
        dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
        dialog->findChild<QComboBox*>("protocolBox")->setFocus();
        QStringList order;
        for (int i = 0; i < 15; ++i) {
            QWidget* focus = QApplication::focusWidget();
            QVERIFY(focus != nullptr);
            auto* button = qobject_cast<QPushButton*>(focus);
            order << (focus->objectName().isEmpty() && button != nullptr ? button->text()
                                                                         : focus->objectName());
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        QCOMPARE(order, (QStringList{"protocolBox", "addressBox", "applyButton", "stopButton", "goButton",
                                     "forwardsButton", "speedDial", "emergencyStopButton", "F0", "F1", "F2",
                                     "F3", "F4", "protocolBox", "addressBox"}));
    }

    // The last choice comes back applied with a new dialog of the system; another system keeps its own.
    void choiceComesBackWithTheNextDialog() {
        connectTo({LocoStation::station(1), LocoStation::station(2)});
        openDialog();
        apply("D2", 3);
        dialog.reset();
        const std::size_t mark = fake->getLines().size();

        openDialog();
        TrainControlWidget* panel = dialog->getTrainControlWidget();
        QVERIFY(panel->isEnabled());
        QCOMPARE(panel->title(), QString("TrainControl (D2/3)"));
        QCOMPARE(dialog->findChild<QComboBox*>("protocolBox")->currentText(),
                 QString::fromStdString(protocol("D2")->getDescription()));
        QCOMPARE(dialog->findChild<QSpinBox*>("addressBox")->value(), 3);
        // The decoder is the library's, made once; the panel shows what the service reports now.
        QCOMPARE(linesFrom(*fake, mark), toList({LocoStation::queryLoco(3, "D2")}));

        QVERIFY(Repository::getRepository(2)->getData(TrainControlData::recordName).isNull());
        TrainControlDlg other(connection->system(2)->getFunctionGroupControl(),
                              connection->system(2)->getFunctionGroupPower());
        QVERIFY(!other.getTrainControlWidget()->isEnabled());
        QVERIFY(logTexts(suite->get()).isEmpty());
    }

    // A failed Apply is logged once and its choice is still kept.
    void failedApplyStillStoresTheChoice() {
        connectTo({LocoStation::station(1)});
        station->failRequestsWith("<Query><Loco");
        openDialog();
        apply("M3", 7);
        QCOMPARE(logTexts(suite->get()).size(), 1);
        QVERIFY(isErrorRow(suite->get(), 0));
        QVERIFY(!dialog->getTrainControlWidget()->isEnabled());
        vorn::Pointer<TrainControlData> record =
            Repository::getRepository(1)->getData(TrainControlData::recordName);
        QVERIFY(!record.isNull());
        QCOMPARE(record->getProtocolIndex(), indexOf("M3"));
        QCOMPARE(record->getAddress(), 7);
    }

    // A kept choice whose protocol index is not in this system's list (another service's system of the
    // same id, fewer protocols after a reconnection) is left alone: the dialog shows its defaults.
    void choiceOutsideTheListIsIgnored_data() {
        QTest::addColumn<int>("index");
        QTest::newRow("none") << -1;
        QTest::newRow("one past the list") << 11;
        QTest::newRow("far beyond") << 99;
    }

    void choiceOutsideTheListIsIgnored() {
        QFETCH(int, index);
        connectTo({LocoStation::station(1)});
        Repository::getRepository(1)->setData(
            TrainControlData::recordName,
            vorn::DynamicPointer<TrainControlData>(new TrainControlData(index, 3)));
        const std::size_t mark = fake->getLines().size();
        openDialog();
        QCOMPARE(dialog->findChild<QComboBox*>("protocolBox")->currentIndex(), indexOf("M2"));
        QVERIFY(!dialog->getTrainControlWidget()->isEnabled());
        QCOMPARE(linesFrom(*fake, mark), QStringList());
        QVERIFY(logTexts(suite->get()).isEmpty());
    }

    // The station's entry gets a train control entry first; selecting it shows the train control dialog. An
    // inactive system has none.
    void trainControlEntryOfTheStation() {
        Fake::FakeSystem inactive = LocoStation::station(2);
        inactive.active = "0";
        connectTo({LocoStation::station(1), inactive});
        QTreeWidgetItem* top = treeOf(suite->get())->topLevelItem(0);
        systemView = std::make_unique<DigitalSystemView>(top, connection->system(1));
        DigitalSystemView idle(top, connection->system(2));
        QCOMPARE(childTexts(systemView->getTreeItem()),
                 (QStringList{"TrainControl", "Keyboard", "LocoProgrammer"}));
        QCOMPARE(childTexts(idle.getTreeItem()), QStringList());

        treeOf(suite->get())->setCurrentItem(systemView->getTreeItem()->child(0));
        auto* shown = qobject_cast<TrainControlDlg*>(shownDialog(suite->get()));
        QVERIFY(shown != nullptr);
        QVERIFY(shown->getPowerDlg() != nullptr);

        // Rebuilt: still one entry.
        systemView->organizeFunctionGroupViews();
        QCOMPARE(childTexts(systemView->getTreeItem()),
                 (QStringList{"TrainControl", "Keyboard", "LocoProgrammer"}));
    }

private:
    // Every function button inside the area, none over another, F0 onwards in reading order, in more
    // than one row.
    void checkRows(TrainControlWidget& panel, const QRect& area) {
        std::set<int> rows;
        for (int i = 0; i < panel.getFunctionButtonCount(); ++i) {
            const QRect here = panel.getFunctionButton(i)->geometry();
            QVERIFY2(area.contains(here), qPrintable(QString("F%1").arg(i)));
            for (int j = 0; j < i; ++j) {
                QVERIFY2(!here.intersects(panel.getFunctionButton(j)->geometry()),
                         qPrintable(QString("F%1 overlaps F%2").arg(i).arg(j)));
            }
            if (i > 0) {
                const QRect before = panel.getFunctionButton(i - 1)->geometry();
                QVERIFY(here.y() > before.y() || (here.y() == before.y() && here.x() > before.x()));
            }
            rows.insert(here.y());
        }
        QVERIFY(rows.size() > 1);
    }

    void connectTo(const std::vector<Fake::FakeSystem>& systems) {
        station = std::make_unique<LocoStation>(systems, true);
        fake = std::make_unique<Fake>(station->script());
        connection = std::make_unique<FakeConnection>(fake->getPort());
    }

    vorn::Pointer<zel_client::FunctionGroupControl> control() {
        return connection->system(1)->getFunctionGroupControl();
    }

    vorn::Pointer<zel_client::LocoProtocol> protocol(const std::string& id) {
        return control()->getLocoProtocol(id);
    }

    int indexOf(const std::string& id) {
        vorn::Pointer<vorn::Pointer<zel_client::LocoProtocol>> protocols = control()->getLocoProtocols();
        for (int i = 0; i < protocols.size(); ++i) {
            if ((*protocols[i])->getId() == id) return i;
        }
        return -1;
    }

    void openDialog() {
        dialog = std::make_unique<TrainControlDlg>(control(), connection->system(1)->getFunctionGroupPower());
        dialog->resize(700, 500);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    }

    void choose(const std::string& id) {
        dialog->findChild<QComboBox*>("protocolBox")->setCurrentIndex(indexOf(id));
    }

    void apply(const std::string& id, int address) {
        choose(id);
        dialog->findChild<QSpinBox*>("addressBox")->setValue(address);
        QTest::mouseClick(dialog->findChild<QPushButton*>("applyButton"), Qt::LeftButton);
    }

    std::unique_ptr<SuiteWindow> suite;
    std::unique_ptr<LocoStation> station;
    std::unique_ptr<Fake> fake;
    std::unique_ptr<FakeConnection> connection;
    std::unique_ptr<DigitalSystemView> systemView;
    std::unique_ptr<TrainControlDlg> dialog;
};

QTEST_MAIN(TrainControlTest)
#include "TrainControlTest.moc"
