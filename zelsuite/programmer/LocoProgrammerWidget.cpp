#include "zelsuite/programmer/LocoProgrammerWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "vorn/core/Exception.h"
#include "zelsuite/common/GuiThread.h"
#include "zelsuite/common/MessageLog.h"
#include "zelsuite/common/QtText.h"
#include "zelsuite/common/SuiteNls.h"
#include "zelsuite/programmer/Writer.h"

LocoProgrammerWidget::LocoProgrammerWidget(vorn::Pointer<zel_client::FunctionGroupProgram> programGroup)
    : QGroupBox(toQString(SuiteNls::msg(SuiteNls::LOCO_PROGRAMMER))), sbCv(new QSpinBox()),
      sbValue(new QSpinBox()), btnRead(new QPushButton(toQString(SuiteNls::msg(SuiteNls::CV_READ)))),
      btnWrite(new QPushButton(toQString(SuiteNls::msg(SuiteNls::CV_WRITE)))), group(programGroup),
      address(0) {
    setEnabled(false);
    sbCv->setObjectName("cvBox");
    sbValue->setObjectName("valueBox");
    btnRead->setObjectName("readButton");
    btnWrite->setObjectName("writeButton");
    // Until a protocol gives its ranges.
    sbCv->setRange(1, 1024);
    sbValue->setRange(0, 255);

    QHBoxLayout* values = new QHBoxLayout();
    values->addWidget(new QLabel(toQString(SuiteNls::msg(SuiteNls::CV))));
    values->addWidget(sbCv);
    values->addWidget(new QLabel(toQString(SuiteNls::msg(SuiteNls::CV_VALUE))));
    values->addWidget(sbValue);
    values->addStretch();

    QHBoxLayout* buttons = new QHBoxLayout();
    buttons->addWidget(btnRead);
    buttons->addWidget(btnWrite);
    buttons->addStretch();
    connect(btnRead, &QPushButton::clicked, this, &LocoProgrammerWidget::notifyBtnReadClicked);
    connect(btnWrite, &QPushButton::clicked, this, &LocoProgrammerWidget::notifyBtnWriteClicked);

    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->addLayout(values);
    layout->addSpacing(20);
    layout->addLayout(buttons);
    layout->addStretch();
    resetValues();
}

LocoProgrammerWidget::~LocoProgrammerWidget() = default;

void LocoProgrammerWidget::resetValues() {
    sbCv->setValue(1);
    sbValue->setValue(3);
}

void LocoProgrammerWidget::updateTitle() {
    std::string title = SuiteNls::msg(SuiteNls::LOCO_PROGRAMMER);
    if (address != 0 && !track.isNull() && !protocol.isNull()) {
        title += " (" + track->getDescription() + "/" + protocol->getDescription() + "/" +
                 std::to_string(address) + ")";
    }
    setTitle(toQString(title));
}

void LocoProgrammerWidget::enableProgramming(vorn::Pointer<zel_client::ProgramTrack> newTrack,
                                             vorn::Pointer<zel_client::ProgramProtocol> newProtocol,
                                             unsigned int newAddress) {
    assertGuiThread("LocoProgrammerWidget::enableProgramming");
    track = newTrack;
    protocol = newProtocol;
    address = newAddress;
    updateTitle();
    sbCv->setRange(1, static_cast<int>(protocol->getMaxCvRegister()));
    sbValue->setRange(0, static_cast<int>(protocol->getMaxCvValue()));
    btnRead->setEnabled(protocol->isReadSupported());
    setEnabled(true);
}

void LocoProgrammerWidget::disableProgramming() {
    assertGuiThread("LocoProgrammerWidget::disableProgramming");
    track.setNull();
    protocol.setNull();
    address = 0;
    resetValues();
    updateTitle();
    setEnabled(false);
}

void LocoProgrammerWidget::notifyBtnReadClicked(bool /*checked*/) {
    sbValue->setValue(static_cast<int>(readCv(static_cast<unsigned int>(sbCv->value()))));
}

void LocoProgrammerWidget::notifyBtnWriteClicked(bool /*checked*/) {
    writeCv(static_cast<unsigned int>(sbCv->value()), static_cast<unsigned int>(sbValue->value()));
}

unsigned int LocoProgrammerWidget::readCv(unsigned int cv) {
    assertGuiThread("LocoProgrammerWidget::readCv");
    unsigned int value = 0;
    try {
        value = group->readCvRegister(cv);
        MessageLog::post(MessageLog::MESSAGE_INFO, MessageLog::SOURCE_SUITE,
                         toQString(SuiteNls::msg(SuiteNls::CV_READ_DONE, static_cast<uint32_t>(cv),
                                                 static_cast<uint32_t>(value))));
    } catch (const vorn::Exception& e) {
        MessageLog::post(MessageLog::MESSAGE_ERROR, MessageLog::SOURCE_ZEL, e.getMessage());
        value = 0;
    }
    return value;
}

void LocoProgrammerWidget::writeCv(unsigned int cv, unsigned int value) {
    assertGuiThread("LocoProgrammerWidget::writeCv");
    if (protocol.isNull()) {
        return;
    }
    vorn::Pointer<zel_client::FunctionGroupProgram> programGroup = group;
    const bool motorola = protocol->getId() == "M";
    ProgramJob::perform(this, toQString(SuiteNls::msg(SuiteNls::LOCO_PROGRAMMER)),
                        motorola ? toQString(SuiteNls::msg(SuiteNls::WRITING_CV)) : QString(), QString(),
                        [&](QProgressDialog* dialog) {
                            return vorn::Pointer<ProgramJob>(
                                vorn::DynamicPointer<Writer>(new Writer(dialog, programGroup, cv, value)));
                        });
    // A write of the address register moves the decoder; the service says where to.
    const unsigned int reported = group->getProgramMode()->getAddress();
    if (reported != address && reported != 0 && !track.isNull()) {
        address = reported;
        updateTitle();
    }
}
