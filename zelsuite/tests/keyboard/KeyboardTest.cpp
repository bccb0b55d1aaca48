// The keyboard of accessory decoders against the scripted fake service: the address ranges per
// protocol and page size, what each key sends and how the keys follow the decoders, the track power
// that enables the page, and the choice the dialog keeps per system.
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../support/AccessoryStation.h"
#include "../support/FakeServices.h"
#include "../support/GuiTestSupport.h"
#include "../support/LocoStation.h"
#include "../support/ServiceChildSupport.h"
#include "zel_client/FunctionGroupSwitch.h"
#include "zelsuite/common/PowerDlg.h"
#include "zelsuite/common/Repository.h"
#include "zelsuite/config/CfgSuite.h"
#include "zelsuite/feedback/FeedbackMonitorDlg.h"
#include "zelsuite/keyboard/DecoderWidget.h"
#include "zelsuite/keyboard/KeyboardData.h"
#include "zelsuite/keyboard/KeyboardDlg.h"
#include "zelsuite/keyboard/KeyboardWidget.h"
#include "zelsuite/system/DigitalSystemView.h"

namespace {

using Fake = FakeZelServer;
using Station = AccessoryStation;
using Lines = std::vector<std::string>;

// Where a user's finger would be: radio buttons take it on their indicator.
QPoint indicatorOf(QAbstractButton* button) {
    // The point is 6 pixels in from the left edge and halfway down. For example, a button 20
    // pixels high is pressed at (6, 10).
    return QPoint(6, button->height() / 2);
}

// Only presses, without releasing, so a step can check the key while it is held down and see the
// request sent for the press alone.
void press(QAbstractButton* button) {
    QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, indicatorOf(button));
}

void release(QAbstractButton* button) {
    QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, indicatorOf(button));
}

// Returns the texts in index order. An empty box gives an empty list.
QStringList itemsOf(QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

} // namespace

// Each test builds a scripted station, a fake service running its script, and a connection to that
// service's port, then opens a keyboard dialog on system 1 of that connection. The fields hold all
// of these so cleanup can end them in a set order.
class KeyboardTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test function and before each row of a data-driven one, so every case
    // starts with a new suite window and an empty log.
    void init() { suite = std::make_unique<SuiteWindow>(); }

    // Objects are reset in the reverse of how they were built. The dialog was made from the
    // connection's function groups, the connection talks to the fake's port, and the fake runs the
    // station's script.
    void cleanup() {
        dialog.reset();
        systemView.reset();
        connection.reset();
        fake.reset();
        station.reset();
        // Systems 1 and 2 are the ids these tests connect. Clearing their records keeps a choice
        // stored in one test from coming back in the next.
        for (uint32_t id : {1u, 2u})
            Repository::clear(id);
        // Goes last because steps above and the dialog itself post their rows to this window's
        // log.
        suite.reset();
    }

    // The ranges of each protocol by page size, the last range and the title of its page; sizes out of
    // the settings dialog's range act as its nearest end.
    void rangesByProtocolAndPageSize_data() {
        // Columns: the page size given to the settings, the protocol picked, how many ranges it
        // yields, the first and last range texts, the page title after applying the last range,
        // and the number of panels it holds.
        QTest::addColumn<uint32_t>("configured");
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<int>("ranges");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("panels");
        // MM ranges end at 320, so 320 / 32 gives 10 ranges.
        QTest::newRow("M by 32") << 32u << "M" << 10 << "1 - 32"
                                 << "289 - 320"
                                 << "Keyboard (MM/289-320)" << 32;
        // DCC ranges end at 2048, so 2048 / 32 gives 64 ranges.
        QTest::newRow("D by 32") << 32u << "D" << 64 << "1 - 32"
                                 << "2017 - 2048"
                                 << "Keyboard (DCC/2017-2048)" << 32;
        // 100 does not divide 320. The ranges are 1-100, 101-200, 201-300 and 301-320, so the last
        // one holds only 20 panels.
        QTest::newRow("M by 100, short last") << 100u << "M" << 4 << "1 - 100"
                                              << "301 - 320"
                                              << "Keyboard (MM/301-320)" << 20;
        // A size of 1 makes one range per address, giving 320 ranges of one panel each.
        QTest::newRow("0 acts as 1") << 0u << "M" << 320 << "1 - 1"
                                     << "320 - 320"
                                     << "Keyboard (MM/320-320)" << 1;
        // With 256 per page there are two ranges, 1-256 and 257-320, so the last holds 320 - 256 =
        // 64 panels.
        QTest::newRow("300 acts as 256") << 300u << "M" << 2 << "1 - 256"
                                         << "257 - 320"
                                         << "Keyboard (MM/257-320)" << 64;
    }

    void rangesByProtocolAndPageSize() {
        QFETCH(uint32_t, configured);
        QFETCH(QString, protocol);
        QFETCH(int, ranges);
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(QString, title);
        QFETCH(int, panels);
        // Set before the dialog opens, since the dialog builds its lists when it opens.
        suiteConfig->setShownKeyboardElements(configured);
        connectTo({Station::system(1)});
        openDialog();
        QComboBox* protocolBox = dialog->findChild<QComboBox*>("protocolBox");
        QComboBox* rangeBox = dialog->findChild<QComboBox*>("rangeBox");
        // DCC comes before MM, so index 1 below picks MM and index 0 picks DCC.
        QCOMPARE(itemsOf(protocolBox), (QStringList{"DCC", "MM"}));
        // The service's default.
        QCOMPARE(protocolBox->currentText(), QString("MM"));
        protocolBox->setCurrentIndex(protocol == "M" ? 1 : 0);
        QCOMPARE(rangeBox->count(), ranges);
        QCOMPARE(rangeBox->itemText(0), first);
        QCOMPARE(rangeBox->itemText(ranges - 1), last);

        // The last range is chosen so the short-range case is the one that gets built.
        rangeBox->setCurrentIndex(ranges - 1);
        QTest::mouseClick(dialog->findChild<QPushButton*>("applyButton"), Qt::LeftButton);
        KeyboardWidget* page = dialog->getKeyboardWidget();
        QCOMPARE(page->title(), title);
        QCOMPARE(page->getDecoderCount(), panels);
        // A panel's title is its decoder address. The last range's upper end is the last panel;
        // for example, "289 - 320" gives "320".
        QCOMPARE(page->getDecoderWidget(panels - 1)->title(), last.section(" - ", 1));
        // Neither building the lists nor applying them writes a log row.
        QVERIFY(logTexts(suite->get()).isEmpty());
    }

    // The page follows the track power whoever switches it; the keys send every press and release and
    // follow the decoders as the service reports them; a failure is logged and the key shows the
    // decoder again.
    void keysAndPower() {
        // Built here, not through connectTo, which passes true as the second argument. The first
        // step below expects the page to be disabled right after Apply.
        station = std::make_unique<Station>(std::vector<Fake::FakeSystem>{Station::system(1)}, false);
        fake = std::make_unique<Fake>(station->script());
        connection = std::make_unique<FakeConnection>(fake->getPort());
        openDialog();
        // Index 1 picks MM and index 0 picks the first range, 1 - 32.
        apply(1, 0);
        KeyboardWidget* page = dialog->getKeyboardWidget();
        QCOMPARE(page->title(), QString("Keyboard (MM/1-32)"));
        // Panels are counted from zero, so panel 4 is decoder 5 and panel 5 is decoder 6. Red
        // sends output 0 and green sends output 1.
        QRadioButton* red5 = page->getDecoderWidget(4)->getRedButton();
        QRadioButton* green6 = page->getDecoderWidget(5)->getGreenButton();
        QRadioButton* red6 = page->getDecoderWidget(5)->getRedButton();

        // One step of the scenario: what the user or the service does, the exact requests the fake
        // must receive meanwhile, and what the keys must show afterwards.
        struct Step {
            const char* name;
            std::function<void()> action;
            Lines requests;
            std::function<void()> check;
        };
        // The steps run in order, and each relies on the state left by the step before it. For
        // example, the release of r 5 follows its press.
        const std::vector<Step> steps = {
            {"power off", [] {}, {}, [&] { QVERIFY(!page->isEnabled()); }},
            {"another client's power on",
             [&] { event("<Power>1</Power>", [&] { return page->isEnabled(); }); },
             {},
             [&] { QVERIFY(page->isEnabled()); }},
            {"a short circuit",
             [&] {
                 // The short circuit writes the first log row but leaves the page enabled.
                 fake->send(Fake::event(1, "<ShortCircuit>1</ShortCircuit>"));
                 QVERIFY(waitForLogRows(suite->get(), 1));
             },
             {},
             [&] { QVERIFY(page->isEnabled()); }},
            {"r of 5 pressed",
             [&] { press(red5); },
             {Station::setDecoder(5, "M", 0, 1)},
             [&] {
                 QVERIFY(red5->isChecked());
                 QVERIFY(red5->isDown());
             }},
            {"r of 5 released",
             [&] { release(red5); },
             {Station::setDecoder(5, "M", 0, 0)},
             [&] {
                 QVERIFY(red5->isChecked());
                 QVERIFY(!red5->isDown());
             }},
            {"r of 5 pressed and released again",
             [&] {
                 press(red5);
                 release(red5);
             },
             {Station::setDecoder(5, "M", 0, 1), Station::setDecoder(5, "M", 0, 0)},
             [&] { QVERIFY(!red5->isDown()); }},
            {"another client switches g of 6 on",
             [&] {
                 // A report from another client checks green on decoder 6 and draws it pressed,
                 // and red on 6 is no longer checked. The test waits because the report arrives
                 // asynchronously.
                 event(Fake::decoderElement(6, "M", 1, "1"), [&] { return green6->isDown(); });
             },
             {},
             [&] {
                 QVERIFY(green6->isChecked());
                 QVERIFY(green6->isDown());
                 QVERIFY(!red6->isChecked());
             }},
            {"and off",
             [&] {
                 // Off only lifts the key. Green stays the checked one of the pair.
                 event(Fake::decoderElement(6, "M", 1, "0"), [&] { return !green6->isDown(); });
             },
             {},
             [&] {
                 QVERIFY(green6->isChecked());
                 QVERIFY(!green6->isDown());
             }},
            {"g of 6 pressed, its release failing",
             [&] {
                 // The failure is armed between press and release, so the press goes through and
                 // only the release fails. Both requests still reach the fake.
                 press(green6);
                 station->failRequestsWith("Port=\"1\">0<");
                 release(green6);
             },
             {Station::setDecoder(6, "M", 1, 1), Station::setDecoder(6, "M", 1, 0)},
             [&] {
                 // The failure is the second row, since the short circuit wrote the first. It is
                 // shown in red.
                 QVERIFY(waitForLogRows(suite->get(), 2));
                 QVERIFY(logTexts(suite->get())[1].contains(Station::errorText));
                 QCOMPARE(messageListOf(suite->get())->item(1)->foreground().color(), QColor(Qt::red));
                 // Still on as far as the service told.
                 QVERIFY(green6->isChecked());
                 QVERIFY(green6->isDown());
             }},
            {"another client's power off while g of 6 is drawn pressed: no release sent",
             [&] { event("<Power>0</Power>", [&] { return !page->isEnabled(); }); },
             {},
             [&] { QVERIFY(!page->isEnabled()); }},
        };
        // Counting the fake's lines before each action lets the check compare only what this step
        // sent. A QVERIFY inside a lambda only leaves the lambda, so currentTestFailed turns it
        // into a failure of the whole test that names the step.
        for (const Step& step : steps) {
            const std::size_t mark = fake->getLines().size();
            step.action();
            if (QTest::currentTestFailed()) QFAIL(step.name);
            // The requests are compared in order as one list. On a mismatch, the message lists
            // what actually arrived.
            QVERIFY2(linesFrom(*fake, mark) == toList(step.requests),
                     qPrintable(QString(step.name) + ": " + linesFrom(*fake, mark).join(" | ")));
            step.check();
            if (QTest::currentTestFailed()) QFAIL(step.name);
        }
        // Exactly two rows: the short circuit and the failed release. No other step logs anything.
        QCOMPARE(logTexts(suite->get()).size(), 2);
    }

    // A system without a power group: the page is usable at once and the row has no power buttons.
    void withoutPowerGroup() {
        // The second argument gives a system without a power group. openDialog then passes a null
        // power pointer.
        connectTo({Station::system(1, false)});
        openDialog();
        QVERIFY(dialog->getPowerDlg() == nullptr);
        QVERIFY(dialog->findChild<QPushButton*>("goButton") == nullptr);
        // Index 0 picks DCC and index 1 picks the second range, 33-64.
        apply(0, 1);
        QCOMPARE(dialog->getKeyboardWidget()->title(), QString("Keyboard (DCC/33-64)"));
        QVERIFY(dialog->getKeyboardWidget()->isEnabled());
        QVERIFY(logTexts(suite->get()).isEmpty());
    }

    // The last choice comes back applied with a new dialog of the system; a choice that names no entry
    // of the lists just built (another service's system of the same id, a larger page size since) is
    // left alone: the dialog shows its defaults and asks nothing.
    void choiceComesBackOrIsIgnored_data() {
        // Columns: the stored protocol index, the stored range index, the page size set before the
        // new dialog, and the title expected after opening.
        QTest::addColumn<int>("protocolIndex");
        QTest::addColumn<int>("rangeIndex");
        QTest::addColumn<uint32_t>("laterSize");
        QTest::addColumn<QString>("title");
        // DCC with range index 3 at 32 per page starts at 3 * 32 + 1 = 97.
        QTest::newRow("kept") << 0 << 3 << 32u << "Keyboard (DCC/97-128)";
        // Index 9 names the last of MM's 10 ranges at 32 per page, but at 256 per page MM has only
        // 2 ranges.
        QTest::newRow("range beyond a larger page size") << 1 << 9 << 256u << "Keyboard";
        // The protocol list has two entries, so index 2 names nothing.
        QTest::newRow("protocol beyond the list") << 2 << 0 << 32u << "Keyboard";
        // Both -1 cases store no selection at all.
        QTest::newRow("no protocol") << -1 << 0 << 32u << "Keyboard";
        QTest::newRow("no range") << 0 << -1 << 32u << "Keyboard";
    }

    void choiceComesBackOrIsIgnored() {
        QFETCH(int, protocolIndex);
        QFETCH(int, rangeIndex);
        QFETCH(uint32_t, laterSize);
        QFETCH(QString, title);
        connectTo({Station::system(1)});
        // Stored before the dialog opens, as an earlier dialog on system 1 would have left it.
        Repository::getRepository(1)->setData(
            KeyboardData::recordName,
            vorn::DynamicPointer<KeyboardData>(new KeyboardData(protocolIndex, rangeIndex)));
        suiteConfig->setShownKeyboardElements(laterSize);
        // Marked after connecting, so only requests caused by opening the dialog are counted.
        const std::size_t mark = fake->getLines().size();
        openDialog();
        KeyboardWidget* page = dialog->getKeyboardWidget();
        QCOMPARE(page->title(), title);
        // A bare title means no range was applied, so no panels were built and no request should
        // have been sent.
        if (title == "Keyboard") {
            QCOMPARE(dialog->findChild<QComboBox*>("protocolBox")->currentText(), QString("MM"));
            QCOMPARE(dialog->findChild<QComboBox*>("rangeBox")->currentIndex(), 0);
            QCOMPARE(page->getDecoderCount(), 0);
            QVERIFY(!page->isEnabled());
            QCOMPARE(linesFrom(*fake, mark), QStringList());
        } else {
            QCOMPARE(page->getDecoderCount(), 32);
            QVERIFY(page->isEnabled());
        }
        QVERIFY(logTexts(suite->get()).isEmpty());
    }

    // A switch group without protocols: nothing to choose, Apply disabled.
    void noProtocols() {
        Fake::FakeSystem bare = Station::system(1);
        // The switch group is at index 1 of the system's groups. Its default is cleared too, so
        // nothing is left to preselect.
        bare.groups[1].protocols.clear();
        bare.groups[1].defaultProtocol.clear();
        connectTo({bare});
        openDialog();
        QCOMPARE(dialog->findChild<QComboBox*>("protocolBox")->count(), 0);
        QCOMPARE(dialog->findChild<QComboBox*>("rangeBox")->count(), 0);
        QVERIFY(!dialog->findChild<QPushButton*>("applyButton")->isEnabled());
        // The button is disabled, so its handler is called directly. With no protocol it builds no
        // panels and logs nothing.
        dialog->notifyApplyBtnClicked(false);
        QCOMPARE(dialog->getKeyboardWidget()->getDecoderCount(), 0);
        QVERIFY(logTexts(suite->get()).isEmpty());
    }

    // The system's entries in their order: train control, keyboard, feedback monitor, programmer; the
    // keyboard and the feedback monitor show their dialogs.
    void entriesOfTheSystem() {
        // The station of system 2 gets the feedback group of an HSI-88 system, so it offers all
        // four entries.
        Fake::FakeSystem full = LocoStation::station(2);
        full.groups.push_back(Fake::hsi88(2).groups[0]);
        connectTo({Station::system(1), full});
        QTreeWidgetItem* top = treeOf(suite->get())->topLevelItem(0);
        // Kept in a field so cleanup removes it before the connection it was built on.
        systemView = std::make_unique<DigitalSystemView>(top, connection->system(1));
        // System 1 offers no train control and no programmer. Each entry it does have carries an
        // icon.
        QCOMPARE(childTexts(systemView->getTreeItem()), (QStringList{"Keyboard", "FeedbackMonitor"}));
        for (int i = 0; i < 2; ++i)
            QVERIFY(!systemView->getTreeItem()->child(i)->icon(0).isNull());
        // A local view, destroyed at the end of this function, well before the connection it uses.
        DigitalSystemView stationView(top, connection->system(2));
        QCOMPARE(childTexts(stationView.getTreeItem()),
                 (QStringList{"TrainControl", "Keyboard", "FeedbackMonitor", "LocoProgrammer"}));

        // Selecting an entry in the suite's tree shows the dialog that entry makes.
        treeOf(suite->get())->setCurrentItem(systemView->getTreeItem()->child(0));
        QVERIFY(qobject_cast<KeyboardDlg*>(shownDialog(suite->get())) != nullptr);
        treeOf(suite->get())->setCurrentItem(systemView->getTreeItem()->child(1));
        QVERIFY(qobject_cast<FeedbackMonitorDlg*>(shownDialog(suite->get())) != nullptr);
        QVERIFY(logTexts(suite->get()).isEmpty());
    }

private:
    // Each call replaces the previous station, fake and connection. The fake runs the script the
    // station writes, and the connection uses the fake's port.
    void connectTo(const std::vector<Fake::FakeSystem>& systems) {
        station = std::make_unique<Station>(systems, true);
        fake = std::make_unique<Fake>(station->script());
        connection = std::make_unique<FakeConnection>(fake->getPort());
    }

    // Sends an event of system 1 and waits until the page shows it: the library takes the event on its
    // own thread and queues the update, which may need more than one pass of the event loop.
    void event(const std::string& content, const std::function<bool()>& shown) {
        fake->send(Fake::event(1, content));
        // qWaitFor returns as soon as shown() is true, so the 60-second limit only matters on
        // failure.
        QVERIFY(QTest::qWaitFor(shown, 60000));
    }

    // Always opens on system 1. The power group is requested only when the system supports one;
    // otherwise the dialog gets a null pointer.
    void openDialog() {
        vorn::Pointer<zel_client::DigitalSystem> system = connection->system(1);
        vorn::Pointer<zel_client::FunctionGroupPower> power;
        if (system->isFgPowerSupported()) power = system->getFunctionGroupPower();
        dialog = std::make_unique<KeyboardDlg>(system->getFunctionGroupSwitch(), power);
        dialog->resize(700, 500);
        dialog->show();
        // The window must be exposed before any mouse event is sent to its keys.
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    }

    // Picks both indices and clicks the real Apply button, as a user would.
    void apply(int protocolIndex, int rangeIndex) {
        dialog->findChild<QComboBox*>("protocolBox")->setCurrentIndex(protocolIndex);
        dialog->findChild<QComboBox*>("rangeBox")->setCurrentIndex(rangeIndex);
        QTest::mouseClick(dialog->findChild<QPushButton*>("applyButton"), Qt::LeftButton);
        // New panels of a shown container are shown by a queued call.
        QCoreApplication::processEvents();
    }

    // Declared in a different order from the one cleanup resets them in; cleanup's order is the
    // one that matters.
    std::unique_ptr<SuiteWindow> suite;
    std::unique_ptr<Station> station;
    std::unique_ptr<Fake> fake;
    std::unique_ptr<FakeConnection> connection;
    std::unique_ptr<DigitalSystemView> systemView;
    std::unique_ptr<KeyboardDlg> dialog;
};

// Creates the application object that the widgets in these tests need, then runs every private
// slot as a test.
QTEST_MAIN(KeyboardTest)
#include "KeyboardTest.moc"
