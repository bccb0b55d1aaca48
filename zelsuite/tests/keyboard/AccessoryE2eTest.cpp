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
#include "../support/SuiteOnLayout.h"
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
    void cleanup() { suite.reset(); }

    void contactAndKeyOnTheLayout() {
        // velmora-sim with its track log, hsi88-sim with one module on the left bus, and ZelService on
        // both, in the test's program directory.
        suite = std::make_unique<SuiteOnLayout>();
        SuiteOnLayout::Parts parts;
        parts.trackLog = true;
        parts.feedback = true;
        QVERIFY2(suite->startLayout(parts), suite->getErrors().c_str());
        suite->openWindow();

        // The monitor of the HSI-88 on its first page of the left bus.
        select("HSI-88", "FeedbackMonitor");
        auto* monitorDialog = qobject_cast<FeedbackMonitorDlg*>(shownDialog(suite->window()));
        QVERIFY(monitorDialog != nullptr);
        QCOMPARE(monitorDialog->findChild<QComboBox*>("busBox")->currentText(), QString("left line"));
        QTest::mouseClick(monitorDialog->findChild<QPushButton*>("applyButton"), Qt::LeftButton);
        FeedbackMonitorWidget* monitor = monitorDialog->getFeedbackMonitorWidget();
        QCOMPARE(monitor->title(), QString("FeedbackMonitor (left line/1-16)"));
        QVERIFY(!monitor->getFeedbackWidget(2)->getRadioButton()->isChecked());
        suite->layout().getFeedback().send("contact 1 3 1\n");
        QVERIFY2(QTest::qWaitFor([&] { return monitor->getFeedbackWidget(2)->getRadioButton()->isChecked(); },
                                 60000),
                 serviceOutput().c_str());
        QVERIFY(!monitor->getFeedbackWidget(1)->getRadioButton()->isChecked());

        // The keyboard of the station, track power on, MM address 6.
        select("Velmora", "Keyboard");
        auto* keyboard = qobject_cast<KeyboardDlg*>(shownDialog(suite->window()));
        QVERIFY(keyboard != nullptr);
        QTest::mouseClick(keyboard->getPowerDlg()->getGoButton(), Qt::LeftButton);
        QVERIFY(suite->layout().awaitTrack({"power on"}));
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
        QVERIFY(suite->layout().awaitTrack({"MM acc ", " on"}, 0, &on));
        // The off packet goes to the same decoder output.
        const std::string output = on.substr(on.find("MM acc "), on.find(" on") - on.find("MM acc "));
        QTest::mouseRelease(green, Qt::LeftButton, Qt::NoModifier, indicatorOf(green));
        QVERIFY(!green->isDown());
        QVERIFY(suite->layout().awaitTrack({output + " off"}));
        QVERIFY2(logTexts(suite->window()).filter("error", Qt::CaseInsensitive).isEmpty(),
                 qPrintable(logTexts(suite->window()).join('\n')));
    }

private:
    // Selects the entry of the system's function group once the service has listed it.
    void select(const QString& system, const QString& group) {
        QTreeWidgetItem* entry = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] {
                QTreeWidgetItem* services = treeOf(suite->window())->topLevelItem(0);
                for (int i = 0; entry == nullptr && i < services->childCount(); ++i) {
                    entry = childStartingWith(childStartingWith(services->child(i), system), group);
                }
                return entry != nullptr;
            },
            60000));
        treeOf(suite->window())->setCurrentItem(entry);
    }

    std::string serviceOutput() {
        std::string text;
        for (const std::string& line : suite->layout().getService().getLines())
            text += line + "\n";
        return text + logTexts(suite->window()).join(QLatin1Char('\n')).toStdString();
    }

    std::unique_ptr<SuiteOnLayout> suite;
};

QTEST_MAIN(AccessoryE2eTest)
#include "AccessoryE2eTest.moc"
