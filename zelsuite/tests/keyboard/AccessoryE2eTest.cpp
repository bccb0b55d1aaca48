// ZelSuite's keyboard and feedback monitor through the real ZelService on the simulated station and
// HSI-88: a contact closed at hsi88-sim shows on the monitor, and a key of the keyboard pressed and
// released reaches the track as the accessory packets for on and for off.
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "../support/FakeServices.h"
#include "../support/GuiTestSupport.h"
#include "../support/ServiceChildSupport.h"
#include "../support/SimulatedLayout.h"
#include "tests/support/LineClient.h"
#include "zelsuite/common/PowerDlg.h"
#include "zelsuite/common/SuiteNls.h"
#include "zelsuite/config/CfgSuite.h"
#include "zelsuite/feedback/FeedbackMonitorDlg.h"
#include "zelsuite/feedback/FeedbackMonitorWidget.h"
#include "zelsuite/feedback/FeedbackWidget.h"
#include "zelsuite/keyboard/DecoderWidget.h"
#include "zelsuite/keyboard/KeyboardDlg.h"
#include "zelsuite/keyboard/KeyboardWidget.h"
#include "zelsuite/main/ZelSuiteView.h"

namespace {

// The entry under item whose text starts with the prefix; null when there is none.
QTreeWidgetItem* childStartingWith(QTreeWidgetItem* item, const QString& prefix) {
    for (int i = 0; item != nullptr && i < item->childCount(); ++i) {
        if (item->child(i)->text(0).startsWith(prefix)) return item->child(i);
    }
    return nullptr;
}

QPoint indicatorOf(QAbstractButton* button) {
    return QPoint(6, button->height() / 2);
}

} // namespace

class AccessoryE2eTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() {
        window.reset();
        layout.reset();
        suiteConfig.setNull();
        dir.reset();
        SuiteNls::pSuiteNls = nullptr;
    }

    void contactAndKeyOnTheLayout() {
        // velmora-sim with its track log, hsi88-sim with one module on the left bus, and ZelService on
        // both, in the test's program directory.
        dir = std::make_unique<TestProgramDir>();
        layout = std::make_unique<SimulatedLayout>(*dir);
        QVERIFY2(layout->startStation(1, true), layout->getErrors().c_str());
        QVERIFY2(layout->startFeedback(1), layout->getErrors().c_str());
        QVERIFY2(layout->startService([](uint32_t port) {
            return "<Config><Service><Server><Enabled>1</Enabled><Port>" + std::to_string(port) +
                   "</Port><Binding>127.0.0.1</Binding></Server><Systems><Velmora Id=\"1\">"
                   "<Enabled>1</Enabled><Port>1</Port></Velmora><Hsi88 Id=\"2\"><Enabled>1</Enabled>"
                   "<PortType>USB</PortType><Port>1</Port><Moduls Port=\"Left\">1</Moduls>"
                   "<Moduls Port=\"Middle\">0</Moduls><Moduls Port=\"Right\">0</Moduls></Hsi88>"
                   "</Systems></Service></Config>";
        }),
                 layout->getErrors().c_str());
        window = openWindowOn(*dir, layout->getPort());

        // The monitor of the HSI-88 on its first page of the left bus.
        select("HSI-88", "FeedbackMonitor");
        auto* monitorDialog = qobject_cast<FeedbackMonitorDlg*>(shownDialog(*window));
        QVERIFY(monitorDialog != nullptr);
        QCOMPARE(monitorDialog->findChild<QComboBox*>("busBox")->currentText(), QString("left line"));
        QTest::mouseClick(monitorDialog->findChild<QPushButton*>("applyButton"), Qt::LeftButton);
        FeedbackMonitorWidget* monitor = monitorDialog->getFeedbackMonitorWidget();
        QCOMPARE(monitor->title(), QString("FeedbackMonitor (left line/1-16)"));
        QVERIFY(!monitor->getFeedbackWidget(2)->getRadioButton()->isChecked());
        layout->getFeedback().send("contact 1 3 1\n");
        QVERIFY2(QTest::qWaitFor([&] { return monitor->getFeedbackWidget(2)->getRadioButton()->isChecked(); },
                                 60000),
                 serviceOutput().c_str());
        QVERIFY(!monitor->getFeedbackWidget(1)->getRadioButton()->isChecked());

        // The keyboard of the station, track power on, MM address 6.
        select("Velmora", "Keyboard");
        auto* keyboard = qobject_cast<KeyboardDlg*>(shownDialog(*window));
        QVERIFY(keyboard != nullptr);
        QTest::mouseClick(keyboard->getPowerDlg()->getGoButton(), Qt::LeftButton);
        QVERIFY(layout->awaitTrack({"power on"}));
        auto* protocolBox = keyboard->findChild<QComboBox*>("protocolBox");
        protocolBox->setCurrentIndex(protocolBox->findText("MM"));
        QTest::mouseClick(keyboard->findChild<QPushButton*>("applyButton"), Qt::LeftButton);
        KeyboardWidget* page = keyboard->getKeyboardWidget();
        QCOMPARE(page->title(), QString("Keyboard (MM/1-32)"));
        QVERIFY(page->isEnabled());
        QRadioButton* green = page->getDecoderWidget(5)->getGreenButton();
        QTest::mousePress(green, Qt::LeftButton, Qt::NoModifier, indicatorOf(green));
        QVERIFY(green->isChecked());
        QVERIFY(green->isDown());
        std::string on;
        QVERIFY(layout->awaitTrack({"MM acc ", " on"}, 0, &on));
        // The off packet goes to the same decoder output.
        const std::string output = on.substr(on.find("MM acc "), on.find(" on") - on.find("MM acc "));
        QTest::mouseRelease(green, Qt::LeftButton, Qt::NoModifier, indicatorOf(green));
        QVERIFY(!green->isDown());
        QVERIFY(layout->awaitTrack({output + " off"}));
        QVERIFY2(logTexts(*window).filter("error", Qt::CaseInsensitive).isEmpty(),
                 qPrintable(logTexts(*window).join('\n')));
    }

private:
    // Selects the entry of the system's function group once the service has listed it.
    void select(const QString& system, const QString& group) {
        QTreeWidgetItem* entry = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] {
                QTreeWidgetItem* services = treeOf(*window)->topLevelItem(0);
                for (int i = 0; entry == nullptr && i < services->childCount(); ++i) {
                    entry = childStartingWith(childStartingWith(services->child(i), system), group);
                }
                return entry != nullptr;
            },
            60000));
        treeOf(*window)->setCurrentItem(entry);
    }

    std::string serviceOutput() {
        std::string text;
        for (const std::string& line : layout->getService().getLines())
            text += line + "\n";
        return text + logTexts(*window).join(QLatin1Char('\n')).toStdString();
    }

    std::unique_ptr<TestProgramDir> dir;
    std::unique_ptr<SimulatedLayout> layout;
    std::unique_ptr<ZelSuiteView> window;
};

QTEST_MAIN(AccessoryE2eTest)
#include "AccessoryE2eTest.moc"
