// ZelSuite programs decoders through the real ZelService on the simulated station, which offers the
// main track only: the locomotive programmer writes CV 1 of a DCC decoder, and the decoder finder gives
// an mfx decoder, by its known UID, a new address; the station's decoder models show both.
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "../support/FakeServices.h"
#include "../support/GuiTestSupport.h"
#include "../support/ServiceChildSupport.h"
#include "../support/SuiteOnLayout.h"
#include "tests/support/LineClient.h"
#include "zelsuite/common/IdLineEdit.h"
#include "zelsuite/common/PowerDlg.h"
#include "zelsuite/common/SuiteNls.h"
#include "zelsuite/config/CfgSuite.h"
#include "zelsuite/finder/QuenorFinderDlg.h"
#include "zelsuite/finder/QuenorFinderWidget.h"
#include "zelsuite/main/ZelSuiteView.h"
#include "zelsuite/programmer/ActivationDlg.h"
#include "zelsuite/programmer/LocoProgrammerDlg.h"
#include "zelsuite/programmer/LocoProgrammerWidget.h"
#include "zelsuite/traincontrol/TrainControlDlg.h"

namespace {

// Time limit for every console answer and decoder check in this file.
const std::chrono::seconds patience(60);

// A null item or a missing prefix gives nullptr, so calls can be nested without checks.
QTreeWidgetItem* childStartingWith(QTreeWidgetItem* item, const QString& prefix) {
    for (int i = 0; item != nullptr && i < item->childCount(); ++i) {
        if (item->child(i)->text(0).startsWith(prefix)) return item->child(i);
    }
    return nullptr;
}

} // namespace

class ProgrammerE2eTest : public QObject {
    Q_OBJECT

private slots:
    // Dropping the suite after each test stops whatever startLayout started.
    void cleanup() { suite.reset(); }

    void programsADccDecoderAndFindsAnMfxDecoder() {
        // velmora-sim and ZelService on it with mfx enabled, in the test's program directory.
        suite = std::make_unique<SuiteOnLayout>();
        // quenor enables mfx on the service, which the finder step needs.
        SuiteOnLayout::Parts parts;
        parts.quenor = true;
        QVERIFY2(suite->startLayout(parts), suite->getErrors().c_str());
        // Adds a DCC decoder at address 3 and an mfx decoder with UID 12345678 to the simulated
        // station.
        QVERIFY(simulate("decoder add dcc 3"));
        QVERIFY(simulate("decoder add mfx 12345678"));
        suite->openWindow();
        // The finder entry shows up in the tree only some time after the window opens, so the test
        // waits for it.
        QVERIFY(QTest::qWaitFor([&] { return entry("QuenorFinder") != nullptr; }, 60000));

        // The decoders take packets only with the track powered.
        treeOf(suite->window())->setCurrentItem(entry("TrainControl"));
        auto* control = qobject_cast<TrainControlDlg*>(shownDialog(suite->window()));
        QVERIFY(control != nullptr);
        // Go powers the track, which the decoder models need before they take packets.
        QTest::mouseClick(control->getPowerDlg()->getGoButton(), Qt::LeftButton);
        QVERIFY(control->getPowerDlg()->getGoButton()->isChecked());

        // DCC on the main track, address 3: CV 1 = 5 moves the decoder to 5.
        treeOf(suite->window())->setCurrentItem(entry("LocoProgrammer"));
        auto* programmer = qobject_cast<LocoProgrammerDlg*>(shownDialog(suite->window()));
        QVERIFY(programmer != nullptr);
        auto* tracks = programmer->findChild<QComboBox*>("trackBox");
        // This station offers only the main track, so it is the single and preselected choice.
        QCOMPARE(tracks->count(), 1);
        QCOMPARE(tracks->currentText(), QString("Main track"));
        auto* protocols = programmer->findChild<QComboBox*>("protocolBox");
        QCOMPARE(protocols->currentText(), QString("DCC"));
        programmer->findChild<QSpinBox*>("addressBox")->setValue(3);
        QTest::mouseClick(programmer->findChild<QPushButton*>("applyButton"), Qt::LeftButton);
        LocoProgrammerWidget* panel = programmer->getProgrammerWidget();
        // On failure the message carries the whole log, to show why the mode did not start.
        QVERIFY2(panel->isEnabled(), qPrintable(logTexts(suite->window()).join('\n')));
        QCOMPARE(panel->title(), QString("LocoProgrammer (Main track/DCC/3)"));
        panel->getCvBox()->setValue(1);
        panel->getValueBox()->setValue(5);
        QTest::mouseClick(panel->getWriteButton(), Qt::LeftButton);
        QVERIFY(logTexts(suite->window()).contains("Suite: CV-register 1, value 5 written."));
        // The title follows the decoder to its new address 5.
        QCOMPARE(panel->title(), QString("LocoProgrammer (Main track/DCC/5)"));
        // Checks that the simulated decoder itself moved to address 5 with CV 1 set to 5, not just
        // what the suite logged.
        QVERIFY(awaitDecoder("dcc 3 address 5 cv 1=5"));

        // Leaving the entry ends the programming mode.
        treeOf(suite->window())->setCurrentItem(entry("QuenorFinder"));
        QVERIFY(logTexts(suite->window()).contains("Suite: Programming mode deactivated."));
        auto* finder = qobject_cast<QuenorFinderDlg*>(shownDialog(suite->window()));
        QVERIFY(finder != nullptr);
        QCOMPARE(finder->findChild<QComboBox*>("trackBox")->currentText(), QString("Main track"));
        // The main-track note, answered Ok.
        int notes = 0;
        // Polls every 10 ms for the activation question and answers it with Ok, counting each one
        // seen.
        QTimer answer;
        connect(&answer, &QTimer::timeout, [&] {
            if (auto* note = qobject_cast<ActivationDlg*>(QApplication::activeModalWidget())) {
                ++notes;
                note->findChild<QPushButton*>("okButton")->click();
            }
        });
        answer.start(10);
        QTest::mouseClick(finder->findChild<QPushButton*>("applyButton"), Qt::LeftButton);
        answer.stop();
        // The main-track question came up exactly once for the finder.
        QCOMPARE(notes, 1);
        auto* widget = finder->findChild<QuenorFinderWidget*>("finderWidget");
        QVERIFY2(widget->isEnabled(), qPrintable(logTexts(suite->window()).join('\n')));
        // The known-UID form: the decoder with UID 12345678 gets address 5.
        QTest::mouseClick(widget->getKnownRadio(), Qt::LeftButton);
        widget->getAddressBox()->setValue(5);
        widget->getFirstUidEdit()->setValue(0x12345678u);
        QTest::mouseClick(widget->getStartButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor(
            [&] {
                return logTexts(suite->window()).contains("Suite: Address 5 at UID 12-34-56-78 written.");
            },
            60000));
        QVERIFY(awaitDecoder("mfx 12345678 address 5"));
        // No log row may mention an error, checked without regard to case; on failure the whole
        // log is printed.
        QVERIFY2(logTexts(suite->window()).filter("error", Qt::CaseInsensitive).isEmpty(),
                 qPrintable(logTexts(suite->window()).join('\n')));
    }

private:
    // Searches each service's child whose text starts with "Velmora", then that item's children
    // for one starting with name; the first match wins.
    QTreeWidgetItem* entry(const QString& name) {
        QTreeWidgetItem* services = treeOf(suite->window())->topLevelItem(0);
        for (int i = 0; i < services->childCount(); ++i) {
            QTreeWidgetItem* found =
                childStartingWith(childStartingWith(services->child(i), "Velmora"), name);
            if (found != nullptr) return found;
        }
        return nullptr;
    }

    // A command of the station's console, answered "ok".
    bool simulate(const std::string& command) {
        // Counts the "ok" lines already there and passes that count on, so only a newer "ok"
        // answers this command.
        const std::vector<std::string> lines = suite->layout().getStation().getLines();
        std::size_t answered = 0;
        for (const std::string& line : lines)
            if (line == "ok") ++answered;
        suite->layout().getStation().send(command + "\n");
        return !suite->layout().getStation().awaitLine("ok", patience, answered).empty();
    }

    // The decoder models take a packet some time after the service has answered.
    bool awaitDecoder(const std::string& start) {
        const auto end = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < end) {
            const std::size_t before = suite->layout().getStation().getLines().size();
            if (!simulate("decoder get")) return false;
            const std::vector<std::string> lines = suite->layout().getStation().getLines();
            for (std::size_t i = before; i < lines.size(); ++i)
                if (lines[i].compare(0, start.size(), start) == 0) return true;
            // A short pause between polls, which also keeps the Qt event loop running.
            QTest::qWait(20);
        }
        return false;
    }

    std::unique_ptr<SuiteOnLayout> suite;
};

QTEST_MAIN(ProgrammerE2eTest)
#include "ProgrammerE2eTest.moc"
