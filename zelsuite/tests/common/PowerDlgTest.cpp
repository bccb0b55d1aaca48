// The track power buttons against the scripted fake service: the state they show from the start and
// after events, what a click sends, a failed switch, the short circuits in the log, and a system
// without power group.
#include <QPushButton>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "../support/FakeServices.h"
#include "../support/GuiTestSupport.h"
#include "../support/LocoStation.h"
#include "../support/ServiceChildSupport.h"
#include "zel_client/FunctionGroupPower.h"
#include "zelsuite/common/PowerDlg.h"
#include "zelsuite/common/Repository.h"
#include "zelsuite/common/SuiteNls.h"
#include "zelsuite/config/CfgSuite.h"
#include "zelsuite/config/ConfigManager.h"
#include "zelsuite/main/ZelSuiteView.h"
#include "zelsuite/traincontrol/TrainControlDlg.h"

namespace {

using Fake = FakeZelServer;

} // namespace

class PowerDlgTest : public QObject {
    Q_OBJECT

private slots:
    void init() { suite = std::make_unique<SuiteWindow>(); }

    void cleanup() {
        power.reset();
        connection.reset();
        fake.reset();
        station.reset();
        Repository::clear(1);
        suite.reset();
    }

    // The known state from the start; a click on it sends nothing, a click on the other switches.
    void buttonsShowAndSwitchThePower_data() {
        QTest::addColumn<bool>("on");
        QTest::newRow("power on") << true;
        QTest::newRow("power off") << false;
    }

    void buttonsShowAndSwitchThePower() {
        QFETCH(bool, on);
        open(on);
        QPushButton* current = on ? power->getGoButton() : power->getStopButton();
        QPushButton* other = on ? power->getStopButton() : power->getGoButton();
        QCOMPARE(power->getGoButton()->text(), QString("go"));
        QCOMPARE(power->getStopButton()->text(), QString("stop"));
        QVERIFY(current->isChecked());
        QVERIFY(!other->isChecked());

        std::size_t mark = fake->getLines().size();
        QTest::mouseClick(current, Qt::LeftButton);
        QCOMPARE(linesFrom(*fake, mark), QStringList());
        QVERIFY(current->isChecked());

        QTest::mouseClick(other, Qt::LeftButton);
        QCOMPARE(linesFrom(*fake, mark),
                 QStringList{QString("<Set><Power>%1</Power></Set>").arg(on ? 0 : 1)});
        QVERIFY(other->isChecked());
        QCOMPARE(powerGroup()->isPower(), !on);
        QVERIFY(logTexts(suite->get()).isEmpty());
    }

    // Another client's switch reaches the buttons without a click.
    void powerEventFlipsTheButtons() {
        open(false);
        const std::size_t mark = fake->getLines().size();
        fake->send(Fake::event(1, "<Power>1</Power>"));
        QVERIFY(QTest::qWaitFor([&] { return power->getGoButton()->isChecked(); }, 60000));
        QVERIFY(!power->getStopButton()->isChecked());
        fake->send(Fake::event(1, "<Power>0</Power>"));
        QVERIFY(QTest::qWaitFor([&] { return power->getStopButton()->isChecked(); }, 60000));
        QCOMPARE(linesFrom(*fake, mark), QStringList());
    }

    // A failed switch is one red row, and the buttons show the known state again.
    void failedSwitchPutsTheButtonsBack() {
        open(false);
        station->failRequestsWith("<Set><Power>");
        QTest::mouseClick(power->getGoButton(), Qt::LeftButton);
        QVERIFY(power->getStopButton()->isChecked());
        QVERIFY(!power->getGoButton()->isChecked());
        QCOMPARE(logTexts(suite->get()).size(), 1);
        QVERIFY(logTexts(suite->get())[0].startsWith("Zel: "));
        QVERIFY(logTexts(suite->get())[0].contains(LocoStation::errorText));
        QCOMPARE(messageListOf(suite->get())->item(0)->foreground().color(), QColor(Qt::red));
    }

    // Every reported short circuit is one blue row of the station; its end is none.
    void shortCircuitsAreLogged() {
        open(true);
        fake->send(Fake::event(1, "<ShortCircuit>1</ShortCircuit>"));
        QVERIFY(waitForLogRows(suite->get(), 1, 60000));
        fake->send(Fake::event(1, "<ShortCircuit>0</ShortCircuit>"));
        fake->send(Fake::event(1, "<ShortCircuit>1</ShortCircuit>"));
        QVERIFY(waitForLogRows(suite->get(), 2, 60000));
        // The end came before the second one: had it been logged, it would stand between them.
        QCOMPARE(logTexts(suite->get()), (QStringList{"Velmora: Short-circuit", "Velmora: Short-circuit"}));
        QCOMPARE(messageListOf(suite->get())->item(0)->foreground().color(), QColor(Qt::blue));
    }

    // A system without a power group: the train control dialog has no power buttons.
    void noPowerGroupNoButtons() {
        station = std::make_unique<LocoStation>(std::vector<Fake::FakeSystem>{LocoStation::station(1, false)},
                                                false);
        fake = std::make_unique<Fake>(station->script());
        connection = std::make_unique<FakeConnection>(fake->getPort());
        QVERIFY(!connection->system(1)->isFgPowerSupported());
        TrainControlDlg dialog(connection->system(1)->getFunctionGroupControl(),
                               vorn::Pointer<zel_client::FunctionGroupPower>());
        QVERIFY(dialog.getPowerDlg() == nullptr);
        QVERIFY(dialog.findChild<PowerDlg*>() == nullptr);
        QVERIFY(dialog.findChild<QPushButton*>("goButton") == nullptr);
    }

    // Within the train control dialog, the power buttons stand at the right end of its row.
    void trainControlDialogEmbedsThePower() {
        open(true);
        TrainControlDlg dialog(connection->system(1)->getFunctionGroupControl(), powerGroup());
        QVERIFY(dialog.getPowerDlg() != nullptr);
        QVERIFY(dialog.getPowerDlg()->getGoButton()->isChecked());
    }

private:
    void open(bool on) {
        station = std::make_unique<LocoStation>(std::vector<Fake::FakeSystem>{LocoStation::station(1)}, on);
        fake = std::make_unique<Fake>(station->script());
        connection = std::make_unique<FakeConnection>(fake->getPort());
        power = std::make_unique<PowerDlg>(powerGroup());
        power->show();
        QVERIFY(QTest::qWaitForWindowExposed(power.get()));
    }

    vorn::Pointer<zel_client::FunctionGroupPower> powerGroup() {
        return connection->system(1)->getFunctionGroupPower();
    }

    std::unique_ptr<SuiteWindow> suite;
    std::unique_ptr<LocoStation> station;
    std::unique_ptr<Fake> fake;
    std::unique_ptr<FakeConnection> connection;
    std::unique_ptr<PowerDlg> power;
};

QTEST_MAIN(PowerDlgTest)
#include "PowerDlgTest.moc"
