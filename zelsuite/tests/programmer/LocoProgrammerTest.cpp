// The locomotive programmer, its activation question and its jobs, against a fake station.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "../support/FakeServices.h"
#include "../support/GuiTestSupport.h"
#include "../support/ProgramStation.h"
#include "../support/ServiceChildSupport.h"
#include "zelsuite/common/BusyDialog.h"
#include "zelsuite/common/SuiteNls.h"
#include "zelsuite/config/CfgSuite.h"
#include "zelsuite/config/ConfigManager.h"
#include "zelsuite/main/ZelSuiteView.h"
#include "zelsuite/programmer/ActivationDlg.h"
#include "zelsuite/programmer/LocoProgrammerDlg.h"
#include "zelsuite/programmer/LocoProgrammerWidget.h"
#include "zelsuite/programmer/ProgramJob.h"

namespace {

using Lines = std::vector<std::string>;

// Hands every modal window that opens, once, to the handler, from a timer inside its own event loop.
class ModalDriver : public QObject {
public:
    // Each 10 ms tick looks at the active modal widget and passes it to the handler only if it is
    // shown and is not the one handled last. Because QTimer also fires inside the nested loop of
    // exec(), the handler runs while that dialog blocks the test.
    explicit ModalDriver(std::function<void(QWidget*)> onDialog) : handler(std::move(onDialog)) {
        connect(&timer, &QTimer::timeout, this, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            // The isVisible check makes the handler wait until the dialog is actually shown, so
            // clicks and key presses land on a live window.
            if (modal != nullptr && modal != last && modal->isVisible()) {
                last = modal;
                // Keeps the class names in the order the dialogs appeared, one entry per dialog.
                seen.push_back(modal->metaObject()->className());
                this->handler(modal);
            }
        });
        timer.start(10);
    }
    // Read by tests that need to know which modal windows opened.
    std::vector<std::string> seen;

private:
    std::function<void(QWidget*)> handler;
    QTimer timer;
    // The QPointer goes null when the handled dialog is destroyed, so a later dialog at the same
    // address still counts as new.
    QPointer<QWidget> last;
};

// Answers the activation question: 0 Cancel, 1 Ok, 2 the second kind and Ok; records what it showed.
struct Activation {
    int answer = 1;
    // Counts the ActivationDlg windows handled; note and choice hold what the most recent one
    // showed.
    int shown = 0;
    bool note = false;
    bool choice = false;
    void handle(QWidget* modal) {
        ActivationDlg* dialog = qobject_cast<ActivationDlg*>(modal);
        // Other modal windows, such as busy dialogs, pass through untouched so the caller's own
        // handler can deal with them.
        if (dialog == nullptr) return;
        ++shown;
        // The note label by object name and the second radio together tell which of the question's
        // forms appeared.
        note = dialog->findChild<QLabel*>("mainTrackNote") != nullptr;
        choice = dialog->getSecondActivationRadio() != nullptr;
        if (answer == 2) dialog->getSecondActivationRadio()->setChecked(true);
        (dialog->findChild<QPushButton*>(answer == 0 ? "cancelButton" : "okButton"))->click();
    }
};

// Fails in a way the service never does.
class BrokenJob : public ProgramJob {
public:
    // Gives the base an empty program pointer; execute throws before that pointer is used.
    explicit BrokenJob(QProgressDialog* dialog) : ProgramJob(dialog, vorn::Pointer<zel_client::FunctionGroupProgram>()) {}

protected:
    // The test below expects this text back as the log row "Suite: out of memory".
    void execute() override { throw std::runtime_error("out of memory"); }
};

} // namespace

class LocoProgrammerTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test function. It writes a suite file that points at the fresh station's
    // loopback port, then loads the configuration and builds the window, which must happen in that
    // order.
    void init() {
        station = std::make_unique<ProgramStation>();
        dir = std::make_unique<TestProgramDir>();
        dir->write("ZelSuite.xml", suiteFileWith({{true, "127.0.0.1", station->getPort()}}));
        suiteConfig = ConfigManager::loadCfgSuite();
        window = std::make_unique<ZelSuiteView>();
        window->show();
    }

    // Runs after each test function: the window goes before the station, and the loaded
    // configuration is dropped before its directory is removed.
    void cleanup() {
        window.reset();
        station.reset();
        suiteConfig.setNull();
        dir.reset();
        // Clears the global text instance so the next test starts without one left over.
        SuiteNls::pSuiteNls = nullptr;
    }

    // One session, step by step: what each action sends and what it logs.
    void sessionRequestsAndRows() {
        Activation activation;
        // Collects the label of each busy dialog in the order seen, so the test can count mode
        // changes that showed one.
        std::vector<std::string> busyTexts;
        ModalDriver driver([&](QWidget* modal) {
            activation.handle(modal);
            if (BusyDialog* busy = qobject_cast<BusyDialog*>(modal)) {
                busyTexts.push_back(busy->labelText().toStdString());
                // Escape changes nothing: the job ends the dialog.
                QTest::keyClick(busy, Qt::Key_Escape);
                // The job, not the user, closes the busy dialog, so Escape must leave it visible.
                QVERIFY(busy->isVisible());
            }
        });
        LocoProgrammerDlg* dialog = openProgrammer();
        QComboBox* tracks = dialog->findChild<QComboBox*>("trackBox");
        QComboBox* protocols = dialog->findChild<QComboBox*>("protocolBox");
        QSpinBox* address = dialog->findChild<QSpinBox*>("addressBox");
        LocoProgrammerWidget* panel = dialog->getProgrammerWidget();
        QWidget* endPanel = dialog->findChild<QWidget*>("endPanel");
        // Starting state: programming track 1 is preselected, three protocols are offered with DCC
        // first, and the address goes up to 16127. Both panels stay off until a mode is active.
        QCOMPARE(tracks->currentText(), QString("Programming track 1"));
        QCOMPARE(protocols->count(), 3);
        QCOMPARE(protocols->itemText(0) + protocols->itemText(1) + protocols->itemText(2), QString("DCCMMQuenor"));
        QCOMPARE(protocols->currentText(), QString("DCC"));
        QCOMPARE(address->maximum(), 16127);
        QVERIFY(!panel->isEnabled());
        QVERIFY(!endPanel->isEnabled());

        // One step of the session: the action, the station lines it must add and the log rows it
        // must add, compared exactly.
        struct Step {
            const char* name;
            std::function<void()> act;
            Lines requests;
            QStringList rows;
        };
        // Should keep each mode change's busy dialog up long enough for the 10 ms driver to catch
        // it, which busyTexts relies on.
        station->modeDelayMs = 300;
        // Trace of the steps: DCC on track 1 sends one mode request with kind 1. Switching to MM
        // while active first clears and then requests kind 2, giving two rows. The end button only
        // clears. A cancelled question sends nothing and logs nothing. DCC on the main track sends
        // track 0.
        const std::vector<Step> steps = {
            {"DCC on track 1", [&] { apply(dialog, 1, "DCC", 3); }, {modeRequest(1, "D", 3, 1)},
             {"Suite: Programming mode activated."}},
            {"MM, second kind", [&] { activation.answer = 2; apply(dialog, 1, "MM", 4); },
             {CLEAR_REQUEST, modeRequest(1, "M", 4, 2)},
             {"Suite: Programming mode deactivated.", "Suite: Programming mode activated."}},
            {"End programming", [&] { (dialog->findChild<QPushButton*>("endButton"))->click(); },
             {CLEAR_REQUEST}, {"Suite: Programming mode deactivated."}},
            {"MM cancelled on the main track", [&] { activation.answer = 0; apply(dialog, 0, "MM", 5); }, {}, {}},
            {"DCC on the main track", [&] { apply(dialog, 0, "DCC", 3); }, {modeRequest(0, "D", 3, 1)},
             {"Suite: Programming mode activated."}},
        };
        for (const Step& step : steps) {
            // Takes counts before acting so only this step's lines and rows are compared.
            const size_t linesBefore = station->programLines().size();
            const int rowsBefore = logTexts(*window).size();
            step.act();
            // Waits until the log reaches the expected total; for the cancelled step that is the
            // current count and returns at once.
            QVERIFY2(waitForLogRows(*window, rowsBefore + static_cast<int>(step.rows.size())), step.name);
            // One more pass of the event loop before the exact comparison, so a late extra line or
            // row is counted too.
            QCoreApplication::processEvents();
            Lines lines = station->programLines();
            QCOMPARE(Lines(lines.begin() + static_cast<long>(linesBefore), lines.end()), step.requests);
            QCOMPARE(logTexts(*window).mid(rowsBefore), step.rows);
            // On the programming track the question offers the second kind without the main-track
            // note. MM limits CVs to 80 and values to 79, and so far only the activation has shown
            // a busy dialog.
            if (std::string(step.name) == "MM, second kind") {
                QVERIFY(activation.choice);
                QVERIFY(!activation.note);
                QCOMPARE(busyTexts, (std::vector<std::string>{"The programming mode is activating..."}));
                QCOMPARE(panel->title(), QString("LocoProgrammer (Programming track 1/MM/4)"));
                QCOMPARE(panel->getCvBox()->maximum(), 80);
                QCOMPARE(panel->getValueBox()->maximum(), 79);
            }
            // Ending shows the deactivating busy dialog, turns both panels off and drops the
            // track, protocol and address from the title.
            if (std::string(step.name) == "End programming") {
                QCOMPARE(busyTexts.back(), std::string("The programming mode is deactivating..."));
                QVERIFY(!panel->isEnabled());
                QVERIFY(!endPanel->isEnabled());
                QCOMPARE(panel->title(), QString("LocoProgrammer"));
            }
            // On the main track the note appears; this is the second question shown, after the MM
            // step.
            if (std::string(step.name) == "MM cancelled on the main track") {
                QVERIFY(activation.note);
                QCOMPARE(activation.shown, 2);
            }
        }
        // The DCC steps open no dialog of their own.
        QCOMPARE(activation.shown, 2);
        // Two busy dialogs in all, one activating MM and one ending it; the clear before the MM
        // switch showed none of its own.
        QCOMPARE(busyTexts.size(), size_t(2));
        QCOMPARE(panel->title(), QString("LocoProgrammer (Main track/DCC/3)"));
        QVERIFY(panel->isEnabled());
        QVERIFY(endPanel->isEnabled());
        // DCC limits: CV up to 1024, value up to 255. Reading is not offered on the main track.
        QCOMPARE(panel->getCvBox()->maximum(), 1024);
        QCOMPARE(panel->getValueBox()->maximum(), 255);
        QVERIFY(!panel->getReadButton()->isEnabled());

        // Chosen again, the entry shows the last choice, off, the cancelled one included.
        selectOther();
        // Selecting another entry and then this one again rebuilds the view from the stored
        // choice.
        dialog = openProgrammer();
        QCOMPARE(dialog->findChild<QComboBox*>("trackBox")->currentText(), QString("Main track"));
        QCOMPARE(dialog->findChild<QComboBox*>("protocolBox")->currentText(), QString("DCC"));
        QCOMPARE(dialog->findChild<QSpinBox*>("addressBox")->value(), 3);
        QVERIFY(!dialog->getProgrammerWidget()->isEnabled());
    }

    // Reads and writes on the programming track: a failed read shows 0 and one red row; a write that
    // moves the decoder gives the title its new address.
    void readsAndWrites() {
        LocoProgrammerDlg* dialog = openProgrammer();
        apply(dialog, 1, "DCC", 3);
        QVERIFY(waitForLogRows(*window, 1));
        LocoProgrammerWidget* panel = dialog->getProgrammerWidget();
        // On the programming track the read button is on, unlike the main track above.
        QVERIFY(panel->getReadButton()->isEnabled());

        panel->getCvBox()->setValue(29);
        panel->getReadButton()->click();
        QVERIFY(waitForLogRows(*window, 2));
        // The fake station answers a read of CV 29 with 7.
        QCOMPARE(panel->getValueBox()->value(), 7);
        QCOMPARE(logTexts(*window).last(), QString("Suite: CV-register 29, value 7 read."));

        station->failReads = true;
        panel->getReadButton()->click();
        QVERIFY(waitForLogRows(*window, 3));
        // A failed read resets the value box to 0 rather than keeping the 7 from before.
        QCOMPARE(panel->getValueBox()->value(), 0);
        QListWidget* log = messageListOf(*window);
        // Item 2 is the third row: the apply row, the good read and then this failure.
        QCOMPARE(log->item(2)->foreground().color(), QColor(Qt::red));
        QVERIFY(logTexts(*window).last().contains("no answer of the decoder"));

        // The title is expected to follow this station-side address after the write.
        station->programAddress = 5;
        panel->getCvBox()->setValue(1);
        panel->getValueBox()->setValue(5);
        panel->getWriteButton()->click();
        QVERIFY(waitForLogRows(*window, 4));
        QCOMPARE(logTexts(*window).last(), QString("Suite: CV-register 1, value 5 written."));
        QCOMPARE(panel->title(), QString("LocoProgrammer (Programming track 1/DCC/5)"));
        // Exactly one CV set went out, carrying register 1 and value 5.
        QCOMPARE(station->linesStartingWith("<Set><CvRegister"),
                 Lines{"<Set><CvRegister RegisterAddress=\"1\">5</CvRegister></Set>"});
        // Four rows in all: the write added one and nothing else.
        QCOMPARE(log->count(), 4);
    }

    // Motorola programming is on and ends behind its busy dialog while the dialog goes or the user ends
    // it; the connection is answered or dropped meanwhile. The mode is ended before the dialog goes, and
    // the area then shows the dialog of the entry selected at the end.
    void endingMotorolaWhileTheTreeChanges_data() {
        // how is "leave", "leave twice" or "end"; drop closes the connection instead of answering;
        // entry and dialogClass name the tree item and dialog expected at the end.
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("drop");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("dialogClass");
        QTest::newRow("leaving, answered") << "leave" << false << "system" << "ConfigVelmoraDlg";
        QTest::newRow("leaving, dropped") << "leave" << true << "service" << "ZelServiceDlg";
        QTest::newRow("leaving, another entry meanwhile") << "leave twice" << false << "TrainControl"
                                                          << "TrainControlDlg";
        QTest::newRow("end button, dropped") << "end" << true << "service" << "ZelServiceDlg";
    }

    void endingMotorolaWhileTheTreeChanges() {
        QFETCH(QString, how);
        QFETCH(bool, drop);
        QFETCH(QString, entry);
        QFETCH(QString, dialogClass);
        Activation activation;
        // A QPointer, so the test can see when the programmer dialog has been destroyed.
        QPointer<LocoProgrammerDlg> dialog;
        bool dialogAliveAtStop = false;
        // Set just before the stop, so the handler waits only for the clear request that this stop
        // sends.
        size_t clearsBefore = 0;
        ModalDriver driver([&](QWidget* modal) {
            activation.handle(modal);
            BusyDialog* busy = qobject_cast<BusyDialog*>(modal);
            // Only the deactivating busy dialog matters here; the activation question is answered
            // by activation.handle above.
            if (busy == nullptr || busy->labelText() != "The programming mode is deactivating...") return;
            // The request to end the mode goes out while the dialog still stands.
            QVERIFY(QTest::qWaitFor([&] { return station->linesStartingWith(CLEAR_REQUEST).size() > clearsBefore; },
                                    60000));
            // Shows whether the mode was ended while the programmer dialog still existed.
            dialogAliveAtStop = !dialog.isNull();
            // In the "leave twice" case another entry is chosen while the stop is still pending.
            if (how == "leave twice") treeOf(*window)->setCurrentItem(childNamed("TrainControl"));
            if (drop) {
                // Closing the connection leaves the clear unanswered; the else branch answers it
                // with mode 0 instead.
                station->server().close();
            } else {
                station->server().send(FakeZelServer::programMode(0));
            }
        });
        dialog = openProgrammer();
        QVERIFY(dialog != nullptr);
        apply(dialog, 1, "MM", 4);
        QVERIFY(waitForLogRows(*window, 1));
        QVERIFY(dialog->getProgrammerWidget()->isEnabled());
        // The stop waits for the test's answer or drop.
        station->ignoreClear = true;
        clearsBefore = station->linesStartingWith(CLEAR_REQUEST).size();
        const size_t linesBefore = station->programLines().size();
        if (how == "end") {
            (dialog->findChild<QPushButton*>("endButton"))->click();
        } else {
            selectOther();
        }
        QVERIFY(dialogAliveAtStop);
        Lines lines = station->programLines();
        // The stop sent exactly one clear request and nothing else.
        QCOMPARE(Lines(lines.begin() + static_cast<long>(linesBefore), lines.end()), Lines{CLEAR_REQUEST});
        // After a drop the selection is expected on the service's own item; otherwise it is on the
        // system entry or the named child.
        QTreeWidgetItem* expected = entry == "service"  ? window->getServiceViews().at(0)->getTreeItem()
                                    : entry == "system" ? systemEntry()
                                                        : childNamed(entry);
        QVERIFY(QTest::qWaitFor(
            [&] { return treeOf(*window)->currentItem() == expected && shownDialog(*window) != nullptr &&
                         dialogClass == shownDialog(*window)->metaObject()->className(); },
            60000));
        // By then the programmer dialog has been destroyed.
        QVERIFY(dialog.isNull());
        QVERIFY(shownDialog(*window)->isVisible());
        // The deactivation row appears only when the station answered; a dropped connection gives
        // no such row.
        if (!drop) {
            QVERIFY(waitForLogRows(*window, 2));
            QVERIFY(logTexts(*window).contains("Suite: Programming mode deactivated."));
        }
        // Nothing left to run that reaches for what went.
        QTest::qWait(200);
    }

    // Another client ends the programming mode: the panel and the end button go off, with one row.
    void modeEndedElsewhere() {
        LocoProgrammerDlg* dialog = openProgrammer();
        apply(dialog, 1, "DCC", 3);
        QVERIFY(waitForLogRows(*window, 1));
        // The station announces that the mode is off without any request from this client.
        station->sendModeOff();
        QVERIFY(QTest::qWaitFor([&] { return !dialog->getProgrammerWidget()->isEnabled(); }, 60000));
        QVERIFY(!dialog->findChild<QWidget*>("endPanel")->isEnabled());
        QVERIFY(waitForLogRows(*window, 2));
        QCOMPARE(logTexts(*window).last(), QString("Suite: Programming mode deactivated."));
        // As with the end button, the title loses its track, protocol and address.
        QCOMPARE(dialog->getProgrammerWidget()->title(), QString("LocoProgrammer"));
    }

    // A job that fails in a way of its own still ends its busy dialog, with one row of the suite.
    void foreignFailureStillEndsTheJob() {
        // The factory builds the job on the busy dialog that perform supplies; BrokenJob throws as
        // soon as it runs.
        ProgramJob::perform(window.get(), "LocoProgrammer", "Writing CV-register...", QString(),
                            [](QProgressDialog* busy) {
                                return vorn::Pointer<ProgramJob>(vorn::DynamicPointer<BrokenJob>(new BrokenJob(busy)));
                            });
        QVERIFY(waitForLogRows(*window, 1));
        // The exception's text becomes a single log row prefixed with "Suite: ", shown in red.
        QCOMPARE(logTexts(*window), QStringList{"Suite: out of memory"});
        QCOMPARE(messageListOf(*window)->item(0)->foreground().color(), QColor(Qt::red));
    }

    // The question's four forms and what each answer gives.
    void activationAnswers_data() {
        // note and choice are the constructor flags; result is the exec code: 0 for Cancel or
        // Escape, 1 for Ok, 2 for Ok with the second radio checked.
        QTest::addColumn<bool>("note");
        QTest::addColumn<bool>("choice");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("result");
        QTest::newRow("no choice, Ok") << true << false << "ok" << 1;
        QTest::newRow("no choice, Cancel") << true << false << "cancel" << 0;
        QTest::newRow("choice untouched, Ok") << false << true << "ok" << 1;
        QTest::newRow("second kind, Ok") << false << true << "second" << 2;
        QTest::newRow("choice, Escape") << true << true << "escape" << 0;
        QTest::newRow("both flags off, Ok") << false << false << "ok" << 1;
    }

    void activationAnswers() {
        QFETCH(bool, note);
        QFETCH(bool, choice);
        QFETCH(QString, action);
        QFETCH(int, result);
        ActivationDlg dialog(window.get(), note, choice);
        QCOMPARE(dialog.windowTitle(), QString("Activation of the programming mode"));
        // Without a close button the only ways out are the two buttons or Escape.
        QVERIFY(!(dialog.windowFlags() & Qt::WindowCloseButtonHint));
        QCOMPARE(dialog.findChild<QLabel*>("mainTrackNote") != nullptr, note);
        QCOMPARE(dialog.getFirstActivationRadio() != nullptr, choice);
        // The radio pair exists only with the choice, and there is one label for each flag that is
        // set.
        QCOMPARE(dialog.findChildren<QRadioButton*>().size(), choice ? 2 : 0);
        QCOMPARE(dialog.findChildren<QLabel*>().size(), (note ? 1 : 0) + (choice ? 1 : 0));
        QCOMPARE(dialog.findChildren<QPushButton*>().size(), 2);
        // The first kind is checked by default, so Ok without touching the radios gives 1.
        if (choice) QVERIFY(dialog.getFirstActivationRadio()->isChecked());
        // A zero-time shot runs inside exec's own event loop, once the dialog is up.
        QTimer::singleShot(0, &dialog, [&] {
            if (action == "escape") {
                QTest::keyClick(&dialog, Qt::Key_Escape);
                return;
            }
            if (action == "second") dialog.getSecondActivationRadio()->setChecked(true);
            (dialog.findChild<QPushButton*>(action == "cancel" ? "cancelButton" : "okButton"))->click();
        });
        QCOMPARE(dialog.exec(), result);
    }

private:
    QTreeWidgetItem* systemEntry() {
        // The system entry is the first child of the first service view's item.
        return window->getServiceViews().at(0)->getTreeItem()->child(0);
    }

    // Searches the system entry's direct children by their column-0 text; returns nullptr when
    // none matches.
    QTreeWidgetItem* childNamed(const QString& text) {
        QTreeWidgetItem* system = systemEntry();
        for (int i = 0; i < system->childCount(); ++i) {
            if (system->child(i)->text(0) == text) return system->child(i);
        }
        return nullptr;
    }

    // Selecting the entry shows its dialog. The result is nullptr if the entry is missing or the
    // shown dialog is of another class.
    LocoProgrammerDlg* openProgrammer() {
        QTreeWidgetItem* entry = childNamed("LocoProgrammer");
        if (entry == nullptr) return nullptr;
        treeOf(*window)->setCurrentItem(entry);
        return qobject_cast<LocoProgrammerDlg*>(shownDialog(*window));
    }

    // Moving to the system entry leaves the programmer, which these tests use to end an active
    // mode.
    void selectOther() { treeOf(*window)->setCurrentItem(systemEntry()); }

    // The track index is 0 for the main track and 1 for programming track 1, as the titles in
    // these tests show. The protocol is picked by its text, then Apply is clicked.
    void apply(LocoProgrammerDlg* dialog, int track, const char* protocol, int address) {
        dialog->findChild<QComboBox*>("trackBox")->setCurrentIndex(track);
        QComboBox* protocols = dialog->findChild<QComboBox*>("protocolBox");
        protocols->setCurrentIndex(protocols->findText(protocol));
        dialog->findChild<QSpinBox*>("addressBox")->setValue(address);
        (dialog->findChild<QPushButton*>("applyButton"))->click();
    }

    std::unique_ptr<ProgramStation> station;
    std::unique_ptr<TestProgramDir> dir;
    std::unique_ptr<ZelSuiteView> window;
};

QTEST_MAIN(LocoProgrammerTest)
#include "LocoProgrammerTest.moc"
