// The protocol selector: entries of single addresses and of ranges, each with a protocol offered.
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <string>
#include <vector>

#include "vorn/core/Pointer.h"
#include "zel_client/model/DigitalProtocol.h"
#include "zelsuite/common/SuiteNls.h"
#include "zelsuite/vandrel/ProtocolSelector.h"

namespace {

// A DigitalProtocol with a fixed id and highest address; its description is "Protocol " plus the
// id, and it is never the default.
class TestProtocol : public zel_client::DigitalProtocol {
public:
    TestProtocol(std::string protocolId, uint32_t highest) : id(std::move(protocolId)), maxAddress(highest) {}
    std::string getId() override { return id; }
    uint32_t getMaxAddress() override { return maxAddress; }
    std::string getDescription() override { return "Protocol " + id; }
    bool isDefault() override { return false; }

private:
    std::string id;
    uint32_t maxAddress;
};

// M2 up to 80, D3 up to 16127.
ProtocolSelector::Protocols protocols() {
    // A two-element DynamicPointer array whose slots are filled through *list[i]. Index 0 is M2
    // and index 1 is D3, which matches the combo indices used in the data rows.
    ProtocolSelector::Protocols list = vorn::DynamicPointer<vorn::Pointer<zel_client::DigitalProtocol>>(
        new vorn::Pointer<zel_client::DigitalProtocol>[2], 2);
    *list[0] = vorn::DynamicPointer<zel_client::DigitalProtocol>(new TestProtocol("M2", 80));
    *list[1] = vorn::DynamicPointer<zel_client::DigitalProtocol>(new TestProtocol("D3", 16127));
    return list;
}

// Collects the texts of the "entryList" child in display order; it assumes that child exists.
QStringList rows(ProtocolSelector& selector) {
    QStringList texts;
    QListWidget* list = selector.findChild<QListWidget*>("entryList");
    for (int i = 0; i < list->count(); ++i) {
        texts << list->item(i)->text();
    }
    return texts;
}

} // namespace

class ProtocolSelectorTest : public QObject {
    Q_OBJECT

private slots:
    void init() { SuiteNls::pSuiteNls = nullptr; }

    // first and second go to the two spin boxes, and second matters only in range mode. In "range
    // clamped to the protocol", M2 allows up to 80, so 200 becomes 80 and the row reads "70 - 80
    // -> M2". An equal or backwards pair leaves Add disabled.
    void addingEntries_data() {
        QTest::addColumn<bool>("rangeMode");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<bool>("addEnabled");
        QTest::addColumn<QString>("row");
        QTest::newRow("range 5 to 6") << true << 1 << 5 << 6 << true << "5 - 6 -> D3";
        QTest::newRow("range 5 to 5 is no range") << true << 1 << 5 << 5 << false << "";
        QTest::newRow("range backwards") << true << 0 << 9 << 5 << false << "";
        QTest::newRow("range clamped to the protocol") << true << 0 << 70 << 200 << true << "70 - 80 -> M2";
        QTest::newRow("address") << false << 0 << 3 << 1 << true << "3 -> M2";
        QTest::newRow("address clamped") << false << 0 << 500 << 1 << true << "80 -> M2";
    }

    void addingEntries() {
        QFETCH(bool, rangeMode);
        QFETCH(int, protocol);
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(bool, addEnabled);
        QFETCH(QString, row);
        ProtocolSelector selector("Entries", rangeMode);
        selector.show();
        QSpinBox* firstBox = selector.findChild<QSpinBox*>("firstBox");
        QSpinBox* secondBox = selector.findChild<QSpinBox*>("secondBox");
        QPushButton* add = selector.findChild<QPushButton*>("addButton");
        QCOMPARE(secondBox->isVisible(), rangeMode);
        // Range mode shows one more label than address mode: 3 against 2.
        QCOMPARE(selector.findChildren<QLabel*>().size(), rangeMode ? 3 : 2);
        // With no protocols set yet, Add starts disabled.
        QVERIFY(!add->isEnabled());

        selector.setProtocols(protocols());
        selector.findChild<QComboBox*>("protocolBox")->setCurrentIndex(protocol);
        // The spin-box ranges follow the chosen protocol: 80 for M2 at index 0, 16127 for D3 at
        // index 1.
        const int highest = protocol == 0 ? 80 : 16127;
        QCOMPARE(firstBox->maximum(), highest);
        QCOMPARE(secondBox->maximum(), highest);
        QCOMPARE(firstBox->minimum(), 1);
        secondBox->setValue(second);
        firstBox->setValue(first);
        QCOMPARE(add->isEnabled(), addEnabled);

        QSignalSpy changed(&selector, &ProtocolSelector::itemsChanged);
        if (addEnabled) {
            QTest::mouseClick(add, Qt::LeftButton);
            QCOMPARE(rows(selector), QStringList{row});
            QCOMPARE(changed.count(), 1);
            // The entry takes the clamped box values; in "address clamped" both min and max are
            // 80.
            const ProtocolSelector::Entry entry = selector.getItems().at(0);
            QCOMPARE(entry.min, static_cast<uint32_t>(firstBox->value()));
            QCOMPARE(entry.max, static_cast<uint32_t>(rangeMode ? secondBox->value() : firstBox->value()));
        }
    }

    // Add needs a protocol: an empty Protocols disables the button, and a direct appendItem call
    // adds nothing either.
    void addNeedsAProtocol() {
        ProtocolSelector selector("Entries", false);
        QPushButton* add = selector.findChild<QPushButton*>("addButton");
        selector.setProtocols(protocols());
        selector.findChild<QSpinBox*>("firstBox")->setValue(7);
        QVERIFY(add->isEnabled());
        // A failed fetch offers nothing: no protocol to give an entry.
        selector.setProtocols(ProtocolSelector::Protocols());
        QVERIFY(!add->isEnabled());
        selector.appendItem();
        QVERIFY(selector.getItems().empty());
        selector.setProtocols(protocols());
        QVERIFY(add->isEnabled());
    }

    // setItems emits no itemsChanged. It keeps entries whose protocol is not offered, such as X9,
    // and identical entries can be added twice.
    void duplicatesLoadingAndRemoving() {
        ProtocolSelector selector("Entries", false);
        QSignalSpy changed(&selector, &ProtocolSelector::itemsChanged);
        // Loaded entries may name protocols not offered; loading is no edit.
        selector.setItems({{1, 1, "X9"}, {2, 2, "M2"}});
        QCOMPARE(changed.count(), 0);
        QCOMPARE(rows(selector), (QStringList{"1 -> X9", "2 -> M2"}));

        selector.setProtocols(protocols());
        selector.findChild<QSpinBox*>("firstBox")->setValue(3);
        selector.appendItem();
        // Each appendItem emits itemsChanged once, so the count goes from 0 to 2.
        selector.appendItem();
        QCOMPARE(rows(selector), (QStringList{"1 -> X9", "2 -> M2", "3 -> M2", "3 -> M2"}));
        QCOMPARE(changed.count(), 2);

        QListWidget* list = selector.findChild<QListWidget*>("entryList");
        QPushButton* remove = selector.findChild<QPushButton*>("removeButton");
        QVERIFY(!remove->isEnabled());
        // Selecting row 1 targets "2 -> M2", which is the row the removal takes out.
        list->setCurrentRow(1);
        QVERIFY(remove->isEnabled());
        QTest::mouseClick(remove, Qt::LeftButton);
        QCOMPARE(changed.count(), 3);
        QCOMPARE(rows(selector), (QStringList{"1 -> X9", "3 -> M2", "3 -> M2"}));
        const std::vector<ProtocolSelector::Entry> expected = {{1, 1, "X9"}, {3, 3, "M2"}, {3, 3, "M2"}};
        // Entries compare with ==, so the order, both bounds and the protocol id must all match.
        QVERIFY(selector.getItems() == expected);

        // Without a selected row nothing goes.
        list->setCurrentRow(-1);
        // With the current row at -1, deleteItem removes nothing and emits no signal.
        selector.deleteItem();
        QCOMPARE(selector.getItems().size(), 3u);
        QCOMPARE(changed.count(), 3);
    }
};

QTEST_MAIN(ProtocolSelectorTest)
#include "ProtocolSelectorTest.moc"
