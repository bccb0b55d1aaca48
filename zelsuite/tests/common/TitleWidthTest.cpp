// The fixed-size dialogs that a window manager frames (the busy dialogs of the programming jobs and of
// the scan, the activation question): each is wide enough for its whole title beside the title bar's
// icon and buttons, and shows all of its own text, in every language.
#include <QByteArray>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QRadioButton>
#include <QTest>
#include <memory>

#include "vorn/core/LanguageCode.h"
#include "vorn/core/Pointer.h"
#include "zelsuite/common/BusyDialog.h"
#include "zelsuite/common/QtText.h"
#include "zelsuite/common/SuiteNls.h"
#include "zelsuite/common/TitleWidth.h"
#include "zelsuite/programmer/ActivationDlg.h"

namespace {

QString text(unsigned int id) {
    return toQString(SuiteNls::msg(id));
}

// The dialog of a row: "busy <title id> <text id>", "scan", or "question <note> <choice>".
std::unique_ptr<QDialog> makeDialog(const QString& kind) {
    const QStringList words = kind.split(' ');
    if (words[0] == "busy") {
        return std::make_unique<BusyDialog>(text(words[1].toUInt()), text(words[2].toUInt()), QString(),
                                            nullptr);
    }
    if (words[0] == "scan") {
        return std::make_unique<BusyDialog>(text(SuiteNls::QUENOR_FINDER), text(SuiteNls::SCANNING_RUNNING),
                                            text(SuiteNls::STOP_SCANNING), nullptr);
    }
    return std::make_unique<ActivationDlg>(nullptr, words[1] == "1", words[2] == "1");
}

} // namespace

class TitleWidthTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { SuiteNls::pSuiteNls = nullptr; }

    void dialogsShowTheirWholeTitleAndText_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("kind");
        const std::pair<const char*, QString> kinds[] = {
            {"writing a CV", QString("busy %1 %2").arg(SuiteNls::LOCO_PROGRAMMER).arg(SuiteNls::WRITING_CV)},
            {"activating",
             QString("busy %1 %2").arg(SuiteNls::LOCO_PROGRAMMER).arg(SuiteNls::PROGRAMMING_MODE_ACTIVATING)},
            {"deactivating", QString("busy %1 %2")
                                 .arg(SuiteNls::LOCO_PROGRAMMER)
                                 .arg(SuiteNls::PROGRAMMING_MODE_DEACTIVATING)},
            {"scanning", "scan"},
            {"finder's question", "question 1 0"},
            {"programmer's question on the main track", "question 1 1"},
            {"programmer's question", "question 0 1"},
            {"bare question", "question 0 0"},
        };
        for (const char* language : {"EN", "DE", "NL"}) {
            for (const auto& kind : kinds) {
                const QByteArray name = QByteArray(language) + ", " + kind.first;
                QTest::newRow(name.constData()) << QString(language) << kind.second;
            }
        }
    }

    void dialogsShowTheirWholeTitleAndText() {
        QFETCH(QString, language);
        QFETCH(QString, kind);
        SuiteNls::pSuiteNls =
            vorn::DynamicPointer<vorn::Nls>(new SuiteNls(vorn::LanguageCode(language.toStdString())));
        std::unique_ptr<QDialog> dialog = makeDialog(kind);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));

        QCOMPARE(dialog->minimumSize(), dialog->maximumSize());
        QVERIFY2(dialog->width() >= titleFitWidth(*dialog),
                 qPrintable(QString("%1 < %2").arg(dialog->width()).arg(titleFitWidth(*dialog))));
        for (QLabel* label : dialog->findChildren<QLabel*>()) {
            if (label->wordWrap()) {
                QVERIFY2(label->height() >= label->heightForWidth(label->width()), qPrintable(label->text()));
            } else {
                QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->text()));
            }
        }
        for (QRadioButton* radio : dialog->findChildren<QRadioButton*>()) {
            QVERIFY2(radio->width() >= radio->sizeHint().width(), qPrintable(radio->text()));
        }
    }

    // The title in bold beside room for an icon and three buttons of a line's height each; a longer
    // title and a larger font take more.
    void roomForTheTitleBar() {
        QWidget window;
        window.setWindowTitle("LocoProgrammer");
        QFont bold = window.font();
        bold.setBold(true);
        const QFontMetrics metrics(bold);
        const int shortTitle = titleFitWidth(window);
        QVERIFY(shortTitle >= metrics.horizontalAdvance("LocoProgrammer") + 4 * metrics.height());

        window.setWindowTitle("Activation of the programming mode");
        const int longTitle = titleFitWidth(window);
        QVERIFY(longTitle > shortTitle);
        QFont larger = window.font();
        larger.setPointSizeF(larger.pointSizeF() * 2);
        window.setFont(larger);
        QVERIFY(titleFitWidth(window) > longTitle);
    }
};

QTEST_MAIN(TitleWidthTest)
#include "TitleWidthTest.moc"
