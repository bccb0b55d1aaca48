// The line edit of 32-bit identifiers: its text form, the value read back, and what typing does.
#include <QTest>
#include <cstdint>
#include <random>

#include "zelsuite/common/IdLineEdit.h"

// Each slot drives a real IdLineEdit: the data rows give a value and its text, and the test checks
// the static conversions, setValue, typed keys and getValue against each other.
class IdLineEditTest : public QObject {
    Q_OBJECT

private slots:
    // The text has two upper-case hex digits per byte, most significant byte first, joined by
    // dashes. For example, 4779 is 0x12AB, so only the last two groups are non-zero:
    // "00-00-12-AB".
    void textOfAValue_data() {
        QTest::addColumn<quint32>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << quint32(0) << "00-00-00-00";
        QTest::newRow("most significant byte first") << quint32(4779) << "00-00-12-AB";
        QTest::newRow("every digit") << quint32(0x1234ABCD) << "12-34-AB-CD";
        QTest::newRow("largest") << quint32(0xFFFFFFFF) << "FF-FF-FF-FF";
    }

    // The static toText and the widget must agree on the text. A value set in full must also read
    // as complete and come back unchanged through getValue.
    void textOfAValue() {
        QFETCH(quint32, value);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(IdLineEdit::toText(value)), text);
        IdLineEdit edit;
        edit.setValue(value);
        QCOMPARE(edit.text(), text);
        QVERIFY(edit.isComplete());
        QCOMPARE(edit.getValue(), value);
    }

    void valueSurvivesItsText() {
        IdLineEdit edit;
        // The fixed seed makes the thousand values the same on every run, so a failing value can
        // be reproduced.
        std::mt19937 random(4711);
        std::uniform_int_distribution<uint32_t> any;
        for (int i = 0; i < 1000; ++i) {
            const uint32_t value = any(random);
            edit.setValue(value);
            QCOMPARE(edit.getValue(), value);
        }
    }

    // The shown text keeps the dashes of the mask even where digits are missing. The value is the
    // hex digits present, read as one number: "123" gives 0x123 = 291. In "1G2" the G is not
    // accepted, so "12" is left and reads as 0x12.
    void incompleteEntryReadsTheDigitsPresent_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<quint32>("value");
        QTest::newRow("three digits") << "123"
                                      << "12-3--" << false << quint32(291);
        QTest::newRow("seven digits") << "1234567"
                                      << "12-34-56-7" << false << quint32(0x1234567);
        QTest::newRow("lower case shown upper") << "ab"
                                                << "AB---" << false << quint32(0xAB);
        QTest::newRow("beyond F refused") << "1G2"
                                          << "12---" << false << quint32(0x12);
        QTest::newRow("eight digits") << "deadbeef"
                                      << "DE-AD-BE-EF" << true << quint32(0xDEADBEEF);
        QTest::newRow("nothing") << ""
                                 << "---" << false << quint32(0);
    }

    void incompleteEntryReadsTheDigitsPresent() {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(bool, complete);
        QFETCH(quint32, value);
        IdLineEdit edit;
        edit.setFocus();
        QTest::keyClicks(&edit, typed);
        QCOMPARE(edit.text(), shown);
        QCOMPARE(edit.isComplete(), complete);
        QCOMPARE(edit.getValue(), value);
        // toValue reads a partial text the same way the widget does: "12-3" holds the digits 1, 2
        // and 3, so it gives 0x123 = 291, as the "three digits" row does.
        QCOMPARE(IdLineEdit::toValue("12-3"), uint32_t(291));
    }
};

QTEST_MAIN(IdLineEditTest)
#include "IdLineEditTest.moc"
