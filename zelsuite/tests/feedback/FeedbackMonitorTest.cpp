// The feedback monitor against the scripted fake service: the address ranges per bus and page size, the
// contacts following the service with one query per shown change, clicks that only query, pages
// replaced and broken off by a failure, and the choice the dialog keeps per system.
#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "../support/AccessoryStation.h"
#include "../support/FakeServices.h"
#include "../support/GuiTestSupport.h"
#include "../support/LocoStation.h"
#include "../support/ServiceChildSupport.h"
#include "zel_client/FunctionGroupFeedback.h"
#include "zelsuite/common/Repository.h"
#include "zelsuite/config/CfgSuite.h"
#include "zelsuite/feedback/FeedbackMonitorData.h"
#include "zelsuite/feedback/FeedbackMonitorDlg.h"
#include "zelsuite/feedback/FeedbackMonitorWidget.h"
#include "zelsuite/feedback/FeedbackWidget.h"

namespace {

using Fake = FakeZelServer;
using Station = AccessoryStation;

QStringList itemsOf(QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

QStringList queries(uint32_t from, uint32_t to) {
    QStringList lines;
    for (uint32_t address = from; address <= to; ++address)
        lines << QString::fromStdString(Station::queryFeedback("left", address));
    return lines;
}

} // namespace

class FeedbackMonitorTest : public QObject {
    Q_OBJECT

private slots:
    void init() { suite = std::make_unique<SuiteWindow>(); }

    void cleanup() {
        dialog.reset();
        connection.reset();
        fake.reset();
        station.reset();
        Repository::clear(1);
        suite.reset();
    }

    // The ranges of the left bus (40 contacts) by page size and the page of the last one; sizes out of
    // the settings dialog's range act as its nearest end.
    void rangesByPageSize_data() {
        QTest::addColumn<uint32_t>("configured");
        QTest::addColumn<QStringList>("ranges");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("contacts");
        QTest::newRow("16") << 16u << QStringList{"1 - 16", "17 - 32", "33 - 40"}
                            << "FeedbackMonitor (left line/33-40)" << 8;
        QTest::newRow("larger than the bus")
            << 64u << QStringList{"1 - 40"} << "FeedbackMonitor (left line/1-40)" << 40;
        QTest::newRow("300 acts as 256")
            << 300u << QStringList{"1 - 40"} << "FeedbackMonitor (left line/1-40)" << 40;
        QStringList single;
        for (int i = 1; i <= 40; ++i)
            single << QString("%1 - %1").arg(i);
        QTest::newRow("0 acts as 1") << 0u << single << "FeedbackMonitor (left line/40-40)" << 1;
    }

    void rangesByPageSize() {
        QFETCH(uint32_t, configured);
        QFETCH(QStringList, ranges);
        QFETCH(QString, title);
        QFETCH(int, contacts);
        suiteConfig->setShownFeedbackElements(configured);
        connectTo(Station::system(1));
        openDialog();
        QCOMPARE(itemsOf(busBox()), (QStringList{"left line", "middle line"}));
        QCOMPARE(itemsOf(rangeBox()), ranges);
        QCOMPARE(monitor()->title(), QString("FeedbackMonitor"));
        QVERIFY(applyButton()->isEnabled());

        apply(0, ranges.size() - 1);
        QCOMPARE(monitor()->title(), title);
        QCOMPARE(monitor()->getFeedbackCount(), contacts);
        QCOMPARE(monitor()->getFeedbackWidget(contacts - 1)->title(), QString("40"));
        QCOMPARE(monitor()->getFeedbackWidget(0)->title(), QString::number(41 - contacts));

        // The bus without modules: no range, nothing to apply; the page stays until Apply.
        busBox()->setCurrentIndex(1);
        QCOMPARE(rangeBox()->count(), 0);
        QVERIFY(!applyButton()->isEnabled());
        QCOMPARE(monitor()->getFeedbackCount(), contacts);
        QVERIFY(logTexts(suite->get()).isEmpty());
    }

    // A contact follows the service and is queried once for each change shown; a click queries once and
    // shows the contact again; the first page queries each new contact once and each occupied one once
    // more.
    void contactsFollowTheService() {
        connectTo(Station::system(1));
        station->setContact("left", 2, 1);
        openDialog();
        std::size_t mark = fake->getLines().size();
        apply(0, 0);
        QStringList expected = queries(1, 16);
        expected.insert(2, QString::fromStdString(Station::queryFeedback("left", 2)));
        QCOMPARE(linesFrom(*fake, mark), expected);
        QRadioButton* two = radio(1);
        QRadioButton* three = radio(2);
        QVERIFY(two->isChecked());
        QVERIFY(!three->isChecked());

        // Another change of the contact at the station.
        mark = fake->getLines().size();
        station->setContact("left", 3, 1);
        fake->send(Fake::event(1, Fake::feedbackElement("left", 3, 1)));
        QVERIFY(QTest::qWaitFor([&] { return three->isChecked(); }, 60000));
        QCOMPARE(linesFrom(*fake, mark), queries(3, 3));

        // Clicks in both directions: the contact is asked and stays as the station has it.
        for (QRadioButton* button : {two, radio(4)}) {
            const bool before = button->isChecked();
            mark = fake->getLines().size();
            QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(6, button->height() / 2));
            QCOMPARE(button->isChecked(), before);
            QCOMPARE(linesFrom(*fake, mark).size(), 1);
        }

        // A click while the contact has changed at the station unnoticed: the answer shows the change.
        station->setContact("left", 5, 1);
        mark = fake->getLines().size();
        QTest::mouseClick(radio(4), Qt::LeftButton, Qt::NoModifier, QPoint(6, radio(4)->height() / 2));
        QVERIFY(radio(4)->isChecked());
        QCOMPARE(linesFrom(*fake, mark), queries(5, 5));
        QVERIFY(logTexts(suite->get()).isEmpty());
    }

    // Apply twice: each contact shown by one widget, the replaced widgets gone and no longer told.
    void applyingTwiceReplacesTheContacts() {
        connectTo(Station::system(1));
        openDialog();
        apply(0, 0);
        std::vector<QPointer<FeedbackWidget>> first;
        for (int i = 0; i < 16; ++i)
            first.emplace_back(monitor()->getFeedbackWidget(i));
        const std::size_t mark = fake->getLines().size();
        apply(0, 0);
        // The contacts are cached: nothing asked again.
        QCOMPARE(linesFrom(*fake, mark), QStringList());
        QCOMPARE(monitor()->getFeedbackCount(), 16);
        QCOMPARE(monitor()->findChildren<FeedbackWidget*>().size(), 16);
        for (const QPointer<FeedbackWidget>& gone : first)
            QVERIFY(gone.isNull());

        station->setContact("left", 7, 1);
        fake->send(Fake::event(1, Fake::feedbackElement("left", 7, 1)));
        QVERIFY(QTest::qWaitFor([&] { return radio(6)->isChecked(); }, 60000));
    }

    // An error answer for contact 5 while the page is built: one red row, contacts 1 to 4 shown, the
    // dialog goes on.
    void failureEndsThePage() {
        connectTo(Station::system(1));
        openDialog();
        station->failRequestsWith("Address=\"5\" Bus=\"left\"");
        const std::size_t mark = fake->getLines().size();
        apply(0, 0);
        QCOMPARE(linesFrom(*fake, mark), queries(1, 5));
        QCOMPARE(monitor()->getFeedbackCount(), 4);
        QCOMPARE(monitor()->title(), QString("FeedbackMonitor (left line/1-16)"));
        QVERIFY(waitForLogRows(suite->get(), 1));
        QCOMPARE(logTexts(suite->get()).size(), 1);
        QVERIFY(logTexts(suite->get())[0].contains(Station::errorText));
        QCOMPARE(messageListOf(suite->get())->item(0)->foreground().color(), QColor(Qt::red));
    }

    // The last applied page comes back with a new dialog of the system; a choice that names no entry of
    // the lists just built (a larger page size since, another service's system of the same id) is left
    // alone: the dialog shows its defaults, asks nothing and shows no error.
    void choiceComesBackOrIsIgnored_data() {
        QTest::addColumn<int>("busIndex");
        QTest::addColumn<int>("rangeIndex");
        QTest::addColumn<uint32_t>("laterSize");
        QTest::addColumn<QString>("title");
        QTest::newRow("kept") << 0 << 2 << 16u << "FeedbackMonitor (left line/33-40)";
        QTest::newRow("range beyond a larger page size") << 0 << 2 << 256u << "FeedbackMonitor";
        QTest::newRow("bus without modules") << 1 << 0 << 16u << "FeedbackMonitor";
        QTest::newRow("bus beyond the list") << 2 << 0 << 16u << "FeedbackMonitor";
        QTest::newRow("no bus") << -1 << 0 << 16u << "FeedbackMonitor";
        QTest::newRow("no range") << 0 << -1 << 16u << "FeedbackMonitor";
    }

    void choiceComesBackOrIsIgnored() {
        QFETCH(int, busIndex);
        QFETCH(int, rangeIndex);
        QFETCH(uint32_t, laterSize);
        QFETCH(QString, title);
        connectTo(Station::system(1));
        if (busIndex == 0 && rangeIndex == 2) {
            // Applied by a dialog of its own.
            openDialog();
            apply(0, 2);
            dialog.reset();
        } else {
            Repository::getRepository(1)->setData(
                FeedbackMonitorData::recordName,
                vorn::DynamicPointer<FeedbackMonitorData>(new FeedbackMonitorData(busIndex, rangeIndex)));
        }
        suiteConfig->setShownFeedbackElements(laterSize);
        const std::size_t mark = fake->getLines().size();
        openDialog();
        QCOMPARE(monitor()->title(), title);
        if (title == "FeedbackMonitor") {
            QCOMPARE(busBox()->currentIndex(), 0);
            QCOMPARE(rangeBox()->currentIndex(), 0);
            QCOMPARE(monitor()->getFeedbackCount(), 0);
            QCOMPARE(linesFrom(*fake, mark), QStringList());
        } else {
            QCOMPARE(busBox()->currentIndex(), 0);
            QCOMPARE(rangeBox()->currentIndex(), 2);
            QCOMPARE(monitor()->getFeedbackCount(), 8);
            // Cached: nothing asked again.
            QCOMPARE(linesFrom(*fake, mark), QStringList());
        }
        QVERIFY(logTexts(suite->get()).isEmpty());
    }

    // A bus that starts above address 1 is paged from its lowest address, in the list and on the page.
    void busStartingAboveOne() {
        Fake::FakeSystem system = Station::system(1);
        station = std::make_unique<Station>(std::vector<Fake::FakeSystem>{system}, true);
        fake = std::make_unique<Fake>(station->script());
        Fake::Script base = station->script();
        fake->setScript([base](const std::string& line) {
            std::vector<Fake::Reply> replies = base(line);
            const std::string from = "Bus=\"left\" MinAddress=\"1\" MaxAddress=\"40\"";
            for (Fake::Reply& reply : replies) {
                const std::size_t at = reply.text.find(from);
                if (at != std::string::npos)
                    reply.text.replace(at, from.size(), "Bus=\"left\" MinAddress=\"5\" MaxAddress=\"40\"");
            }
            return replies;
        });
        connection = std::make_unique<FakeConnection>(fake->getPort());
        openDialog();
        QCOMPARE(itemsOf(rangeBox()), (QStringList{"5 - 20", "21 - 36", "37 - 40"}));
        apply(0, 1);
        QCOMPARE(monitor()->title(), QString("FeedbackMonitor (left line/21-36)"));
        QCOMPARE(monitor()->getFeedbackWidget(0)->title(), QString("21"));
        QCOMPARE(monitor()->getFeedbackCount(), 16);
    }

    // With a power group the row ends with the power buttons; without one it has none.
    void powerButtonsWithThePowerGroup() {
        connectTo(Station::system(1));
        openDialog();
        QVERIFY(dialog->getPowerDlg() != nullptr);
        dialog.reset();
        connection.reset();
        fake.reset();
        connectTo(Station::system(1, false));
        openDialog();
        QVERIFY(dialog->getPowerDlg() == nullptr);
        QVERIFY(dialog->findChild<QPushButton*>("goButton") == nullptr);
    }

private:
    void connectTo(const Fake::FakeSystem& system) {
        station = std::make_unique<Station>(std::vector<Fake::FakeSystem>{system}, true);
        fake = std::make_unique<Fake>(station->script());
        connection = std::make_unique<FakeConnection>(fake->getPort());
    }

    void openDialog() {
        vorn::Pointer<zel_client::DigitalSystem> system = connection->system(1);
        vorn::Pointer<zel_client::FunctionGroupPower> power;
        if (system->isFgPowerSupported()) power = system->getFunctionGroupPower();
        dialog = std::make_unique<FeedbackMonitorDlg>(system->getFunctionGroupFeedback(), power);
        dialog->resize(700, 500);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    }

    void apply(int busIndex, int rangeIndex) {
        busBox()->setCurrentIndex(busIndex);
        rangeBox()->setCurrentIndex(rangeIndex);
        QTest::mouseClick(applyButton(), Qt::LeftButton);
        // New contacts of a shown container are shown by a queued call.
        QCoreApplication::processEvents();
    }

    QComboBox* busBox() { return dialog->findChild<QComboBox*>("busBox"); }
    QComboBox* rangeBox() { return dialog->findChild<QComboBox*>("rangeBox"); }
    QPushButton* applyButton() { return dialog->findChild<QPushButton*>("applyButton"); }
    FeedbackMonitorWidget* monitor() { return dialog->getFeedbackMonitorWidget(); }
    QRadioButton* radio(int index) { return monitor()->getFeedbackWidget(index)->getRadioButton(); }

    std::unique_ptr<SuiteWindow> suite;
    std::unique_ptr<Station> station;
    std::unique_ptr<Fake> fake;
    std::unique_ptr<FakeConnection> connection;
    std::unique_ptr<FeedbackMonitorDlg> dialog;
};

QTEST_MAIN(FeedbackMonitorTest)
#include "FeedbackMonitorTest.moc"
