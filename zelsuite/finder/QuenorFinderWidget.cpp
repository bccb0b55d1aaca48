/*
 * Holds the finder panel's inputs and starts its two jobs. With mode 0, a scan over a range of
 * UIDs runs as a ProgramJob around a Scanner. With mode 1, the new address is written to one known
 * UID through findQuenor. The panel stays disabled until the dialog hands it a track with
 * setTrack, and it is disabled again by clearTrack. The radio buttons set the mode and the start
 * button's text, and progress rows are worded by the mode current when they arrive.
 */
#include "zelsuite/finder/QuenorFinderWidget.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "vorn/core/Exception.h"
#include "zelsuite/common/GuiThread.h"
#include "zelsuite/common/IdLineEdit.h"
#include "zelsuite/common/MessageLog.h"
#include "zelsuite/common/QtText.h"
#include "zelsuite/common/SuiteNls.h"
#include "zelsuite/finder/Scanner.h"

namespace {

QString text(unsigned int id) {
    return toQString(SuiteNls::msg(id));
}

} // namespace

QuenorFinderWidget::QuenorFinderWidget(vorn::Pointer<zel_client::FunctionGroupProgram> programGroup)
    : QGroupBox(text(SuiteNls::QUENOR_FINDER)), mode(0), group(programGroup), writtenAddress(0),
      sbAddress(new QSpinBox()), cbFunction(new QComboBox()),
      rbScan(new QRadioButton(text(SuiteNls::UID_RANGE_SCANNING))),
      rbKnown(new QRadioButton(text(SuiteNls::UID_KNOWN))), leFirst(new IdLineEdit()),
      leSecond(new IdLineEdit()), btnStart(new QPushButton()) {
    // Disabled until setTrack; every input follows the group box's enabled state.
    setEnabled(false);
    sbAddress->setObjectName("addressBox");
    cbFunction->setObjectName("functionBox");
    rbScan->setObjectName("scanRadio");
    rbKnown->setObjectName("knownRadio");
    leFirst->setObjectName("firstUidEdit");
    leSecond->setObjectName("secondUidEdit");
    btnStart->setObjectName("startButton");
    // Addresses run from 1 to 16383. The function box lists F0 to F15, and its index is the
    // function number passed on.
    sbAddress->setRange(1, 16383);
    for (int function = 0; function < 16; ++function) {
        cbFunction->addItem(QStringLiteral("F%1").arg(function));
    }
    QButtonGroup* radios = new QButtonGroup(this);
    radios->setExclusive(true);
    radios->addButton(rbScan);
    radios->addButton(rbKnown);

    connect(rbScan, &QRadioButton::clicked, this, &QuenorFinderWidget::notifyRbScanClicked);
    connect(rbKnown, &QRadioButton::clicked, this, &QuenorFinderWidget::notifyRbFixIdClicked);
    connect(leFirst, &QLineEdit::textChanged, this, &QuenorFinderWidget::notifyLeChanged);
    connect(leSecond, &QLineEdit::textChanged, this, &QuenorFinderWidget::notifyLeChanged);
    connect(btnStart, &QPushButton::clicked, this, &QuenorFinderWidget::notifyBtnStartClicked);
    setDefaults();

    QHBoxLayout* addressRow = new QHBoxLayout();
    addressRow->addWidget(new QLabel(text(SuiteNls::NEW_LOCO_ADDRESS)));
    addressRow->addWidget(sbAddress);
    addressRow->addStretch();
    QHBoxLayout* functionRow = new QHBoxLayout();
    functionRow->addWidget(new QLabel(text(SuiteNls::CONFIRM_FUNCTION)));
    functionRow->addWidget(cbFunction);
    functionRow->addStretch();
    QHBoxLayout* modeRow = new QHBoxLayout();
    modeRow->addWidget(rbScan);
    modeRow->addWidget(rbKnown);
    modeRow->addStretch();
    QHBoxLayout* uidRow = new QHBoxLayout();
    uidRow->addWidget(new QLabel(text(SuiteNls::UID)));
    uidRow->addWidget(leFirst);
    uidRow->addWidget(new QLabel(QStringLiteral("-")));
    uidRow->addWidget(leSecond);
    uidRow->addStretch();
    QHBoxLayout* startRow = new QHBoxLayout();
    startRow->addWidget(btnStart);
    startRow->addStretch();

    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->addLayout(addressRow);
    layout->addLayout(functionRow);
    layout->addSpacing(20);
    layout->addLayout(modeRow);
    layout->addLayout(uidRow);
    layout->addSpacing(20);
    layout->addLayout(startRow);
    layout->addStretch();
}

QuenorFinderWidget::~QuenorFinderWidget() = default;

void QuenorFinderWidget::setDefaults() {
    assertGuiThread("QuenorFinderWidget::setDefaults");
    mode = 0;
    sbAddress->setValue(3);
    cbFunction->setCurrentIndex(0);
    // setChecked emits no clicked signal, so the mode and the texts are set here directly rather
    // than through notifyRbScanClicked.
    rbScan->setChecked(true);
    leSecond->setEnabled(true);
    // The scan range defaults to the largest 32-bit UID as first and 0 as second.
    leFirst->setValue(0xFFFFFFFFu);
    leSecond->setValue(0);
    btnStart->setText(text(SuiteNls::SCANNING));
}

void QuenorFinderWidget::notifyRbScanClicked(bool /*checked*/) {
    // Switching back to scanning re-enables the second field but keeps its value.
    mode = 0;
    leSecond->setEnabled(true);
    btnStart->setText(text(SuiteNls::SCANNING));
}

void QuenorFinderWidget::notifyRbFixIdClicked(bool /*checked*/) {
    mode = 1;
    // A known UID needs only the first field, so the second is cleared and locked.
    leSecond->setEnabled(false);
    leSecond->setValue(0);
    btnStart->setText(text(SuiteNls::ADDRESS_WRITING));
}

void QuenorFinderWidget::notifyLeChanged(const QString& /*text*/) {
    // Start is offered only while both UID fields are complete.
    btnStart->setEnabled(leFirst->isComplete() && leSecond->isComplete());
}

void QuenorFinderWidget::setTrack(vorn::Pointer<zel_client::ProgramTrack> newTrack) {
    // Setting or clearing the track also retitles the panel, which shows the track's description
    // while a track is set.
    track = newTrack;
    updateTitle();
    setEnabled(true);
}

void QuenorFinderWidget::clearTrack() {
    track.setNull();
    updateTitle();
    setEnabled(false);
}

void QuenorFinderWidget::updateTitle() {
    std::string title = SuiteNls::msg(SuiteNls::QUENOR_FINDER);
    if (!track.isNull()) {
        title += " (" + track->getDescription() + ")";
    }
    setTitle(toQString(title));
}

void QuenorFinderWidget::notifyBtnStartClicked(bool /*checked*/) {
    assertGuiThread("QuenorFinderWidget::notifyBtnStartClicked");
    try {
        // Either path logs any failure thrown while starting, and the panel keeps its state.
        if (mode == 0) {
            startScanning();
        } else {
            // Kept for showFinderProgress, which uses it to word the written-address row.
            writtenAddress = sbAddress->value();
            const uint32_t uid = leFirst->getValue();
            // The single UID is passed as both bounds of the search.
            group->findQuenor(static_cast<unsigned int>(sbAddress->value()),
                              static_cast<unsigned int>(cbFunction->currentIndex()), uid, uid);
        }
    } catch (const vorn::Exception& e) {
        MessageLog::post(MessageLog::MESSAGE_ERROR, MessageLog::SOURCE_ZEL, e.getMessage());
    }
}

void QuenorFinderWidget::startScanning() {
    assertGuiThread("QuenorFinderWidget::startScanning");
    // The inputs are read once, so the scan uses the values shown when start was pressed.
    const int address = sbAddress->value();
    const int function = cbFunction->currentIndex();
    const uint32_t firstUid = leFirst->getValue();
    const uint32_t lastUid = leSecond->getValue();
    vorn::Pointer<zel_client::FunctionGroupProgram> programGroup = group;
    // The factory builds a Scanner over the job's progress dialog from the values read above;
    // stopping from that dialog calls cancelQuenor on the group.
    ProgramJob::perform(
        this, text(SuiteNls::QUENOR_FINDER), text(SuiteNls::SCANNING_RUNNING), text(SuiteNls::STOP_SCANNING),
        [&](QProgressDialog* dialog) {
            return vorn::Pointer<ProgramJob>(vorn::DynamicPointer<Scanner>(
                new Scanner(dialog, programGroup, address, function, firstUid, lastUid)));
        },
        [&] { programGroup->cancelQuenor(); });
}

void QuenorFinderWidget::showFinderProgress(uint32_t uid) {
    assertGuiThread("QuenorFinderWidget::showFinderProgress");
    const std::string uidText = IdLineEdit::toText(uid);
    std::string row;
    // The row follows the mode at arrival: a scan reports each UID scanned, while a known-UID
    // write reports the stored address and the UID.
    if (mode == 0) {
        row = SuiteNls::msg(SuiteNls::UID_SCANNED, uidText.c_str());
    } else {
        row = SuiteNls::msg(SuiteNls::ADDRESS_AT_UID_WRITTEN, static_cast<uint32_t>(writtenAddress),
                            uidText.c_str());
    }
    MessageLog::post(MessageLog::MESSAGE_INFO, MessageLog::SOURCE_SUITE, row);
}
