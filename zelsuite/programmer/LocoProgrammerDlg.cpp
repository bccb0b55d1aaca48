#include "zelsuite/programmer/LocoProgrammerDlg.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "zel_client/model/DigitalSystem.h"
#include "zelsuite/common/GuiThread.h"
#include "zelsuite/common/MessageLog.h"
#include "zelsuite/common/QtText.h"
#include "zelsuite/common/SuiteNls.h"
#include "zelsuite/programmer/ActivationDlg.h"
#include "zelsuite/programmer/LocoProgrammerData.h"
#include "zelsuite/programmer/LocoProgrammerWidget.h"
#include "zelsuite/programmer/Starter.h"
#include "zelsuite/programmer/Stopper.h"

namespace {

const char* const dataName = "LocoProgrammerData";

QString text(unsigned int id) {
    return toQString(SuiteNls::msg(id));
}

} // namespace

LocoProgrammerDlg::LocoProgrammerDlg(vorn::Pointer<zel_client::FunctionGroupProgram> programGroup)
    : group(programGroup), programmerWidget(new LocoProgrammerWidget(programGroup)),
      sbAddress(new QSpinBox()), cbTracks(new QComboBox()), cbProtocols(new QComboBox()),
      endPanel(new QWidget()), btnApply(new QPushButton(text(SuiteNls::APPLY))), trackIndex(-1),
      protocolIndex(-1) {
    sbAddress->setObjectName("addressBox");
    cbTracks->setObjectName("trackBox");
    cbProtocols->setObjectName("protocolBox");
    btnApply->setObjectName("applyButton");
    endPanel->setObjectName("endPanel");
    programmerWidget->setObjectName("programmerWidget");

    connect(btnApply, &QPushButton::clicked, this, &LocoProgrammerDlg::notifyApplyBtnClicked);
    connect(cbProtocols, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &LocoProgrammerDlg::notifyProtocolIndexChanged);
    connect(cbTracks, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &LocoProgrammerDlg::notifyTrackIndexChanged);
    // Without tracks there is nothing to apply.
    sbAddress->setEnabled(false);
    btnApply->setEnabled(false);
    tracks = programGroup->getProgramTracks();
    for (int32_t i = 0; i < tracks.size(); ++i) {
        cbTracks->addItem(toQString((*tracks[i])->getDescription()));
    }
    cbTracks->setCurrentIndex(tracks.size() >= 2 ? 1 : 0);

    QHBoxLayout* row = new QHBoxLayout();
    row->addWidget(new QLabel(text(SuiteNls::TRACK_PORT)));
    row->addWidget(cbTracks);
    row->addWidget(new QLabel(text(SuiteNls::PROTOCOL)));
    row->addWidget(cbProtocols);
    row->addWidget(new QLabel(text(SuiteNls::ADDRESS)));
    row->addWidget(sbAddress);
    row->addWidget(btnApply);
    row->addStretch();

    QPushButton* btnEnd = new QPushButton(text(SuiteNls::END_PROGRAMMING));
    btnEnd->setObjectName("endButton");
    connect(btnEnd, &QPushButton::clicked, this, &LocoProgrammerDlg::stopProgramming);
    QHBoxLayout* endRow = new QHBoxLayout(endPanel);
    endRow->setContentsMargins(0, 0, 0, 0);
    endRow->addWidget(btnEnd);
    endRow->addStretch();
    endPanel->setEnabled(false);

    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(programmerWidget, 1);
    layout->addWidget(endPanel);
    // The tab order follows the row from left to right, then the panel.
    setTabOrder(cbTracks, cbProtocols);
    setTabOrder(cbProtocols, sbAddress);
    setTabOrder(sbAddress, btnApply);

    connect(&model, &ProgramModel::shortCircuit, this, &LocoProgrammerDlg::showShortCircuit);
    connect(&model, &ProgramModel::programModeChanged, this, &LocoProgrammerDlg::showProgramMode);
    model.attach(programGroup);
    repository = Repository::getRepository(programGroup->getSystem()->getId());
    loadData();
}

LocoProgrammerDlg::~LocoProgrammerDlg() = default;

void LocoProgrammerDlg::shutdown() {
    if (group->getProgramMode()->getMode() != zel_client::ProgramMode::NO_PROGRAM_MODE) {
        stopProgramming();
    }
}

void LocoProgrammerDlg::notifyTrackIndexChanged(int index) {
    assertGuiThread("LocoProgrammerDlg::notifyTrackIndexChanged");
    trackIndex = index;
    cbProtocols->clear();
    protocolIndex = 0;
    protocols.setNull();
    if (index < 0 || index >= tracks.size()) {
        sbAddress->setEnabled(false);
        btnApply->setEnabled(false);
        return;
    }
    protocols = (*tracks[index])->getProgramProtocols();
    if (protocols.size() == 0) {
        sbAddress->setEnabled(false);
        btnApply->setEnabled(false);
        return;
    }
    for (int32_t i = 0; i < protocols.size(); ++i) {
        cbProtocols->addItem(toQString((*protocols[i])->getDescription()));
    }
    sbAddress->setEnabled(true);
    btnApply->setEnabled(true);
}

void LocoProgrammerDlg::notifyProtocolIndexChanged(int index) {
    assertGuiThread("LocoProgrammerDlg::notifyProtocolIndexChanged");
    protocolIndex = index;
    if (index >= 0 && index < protocols.size()) {
        sbAddress->setRange(1, static_cast<int>((*protocols[index])->getMaxAddress()));
    }
}

void LocoProgrammerDlg::notifyApplyBtnClicked(bool /*checked*/) {
    assertGuiThread("LocoProgrammerDlg::notifyApplyBtnClicked");
    if (group->getProgramMode()->getMode() != zel_client::ProgramMode::NO_PROGRAM_MODE) {
        stopProgramming();
    }
    if (trackIndex >= 0 && trackIndex < tracks.size() && protocolIndex >= 0 &&
        protocolIndex < protocols.size()) {
        vorn::Pointer<zel_client::ProgramTrack> track = *tracks[trackIndex];
        vorn::Pointer<zel_client::ProgramProtocol> protocol = *protocols[protocolIndex];
        zel_client::ProgramMode::ProgramModeEnum mode = zel_client::ProgramMode::PROGRAM_MODE_STANDARD;
        if (protocol->getId() == "M") {
            BaseDialog::ModalWait wait(this);
            ActivationDlg activation(this, track->getId() == 0, true);
            mode = static_cast<zel_client::ProgramMode::ProgramModeEnum>(activation.exec());
        }
        if (mode != zel_client::ProgramMode::NO_PROGRAM_MODE) {
            startProgramming(mode);
        }
    }
    saveData();
}

void LocoProgrammerDlg::startProgramming(zel_client::ProgramMode::ProgramModeEnum mode) {
    assertGuiThread("LocoProgrammerDlg::startProgramming");
    if (trackIndex < 0 || trackIndex >= tracks.size() || protocolIndex < 0 ||
        protocolIndex >= protocols.size()) {
        return;
    }
    vorn::Pointer<zel_client::ProgramTrack> track = *tracks[trackIndex];
    vorn::Pointer<zel_client::ProgramProtocol> protocol = *protocols[protocolIndex];
    const unsigned int address = static_cast<unsigned int>(sbAddress->value());
    vorn::Pointer<zel_client::FunctionGroupProgram> programGroup = group;
    ProgramJob::perform(this, text(SuiteNls::LOCO_PROGRAMMER),
                        protocol->getId() == "M" ? text(SuiteNls::PROGRAMMING_MODE_ACTIVATING) : QString(),
                        QString(), [&](QProgressDialog* dialog) {
                            return vorn::Pointer<ProgramJob>(vorn::DynamicPointer<Starter>(new Starter(
                                dialog, programGroup, track->getId(), protocol->getId(), address, mode)));
                        });
    if (group->getProgramMode()->getMode() != zel_client::ProgramMode::NO_PROGRAM_MODE) {
        programmerWidget->enableProgramming(track, protocol, address);
        endPanel->setEnabled(true);
        MessageLog::post(MessageLog::MESSAGE_INFO, MessageLog::SOURCE_SUITE,
                         text(SuiteNls::PROGRAMMING_MODE_ACTIVATED));
    }
}

void LocoProgrammerDlg::stopProgramming() {
    assertGuiThread("LocoProgrammerDlg::stopProgramming");
    vorn::Pointer<zel_client::FunctionGroupProgram> programGroup = group;
    const bool motorola = group->getProgramMode()->getProtocolId() == "M";
    ProgramJob::perform(this, text(SuiteNls::LOCO_PROGRAMMER),
                        motorola ? text(SuiteNls::PROGRAMMING_MODE_DEACTIVATING) : QString(), QString(),
                        [&](QProgressDialog* dialog) {
                            return vorn::Pointer<ProgramJob>(
                                vorn::DynamicPointer<Stopper>(new Stopper(dialog, programGroup)));
                        });
    if (group->getProgramMode()->getMode() == zel_client::ProgramMode::NO_PROGRAM_MODE) {
        showOff();
    }
}

void LocoProgrammerDlg::showOff() {
    programmerWidget->disableProgramming();
    endPanel->setEnabled(false);
    MessageLog::post(MessageLog::MESSAGE_INFO, MessageLog::SOURCE_SUITE,
                     text(SuiteNls::PROGRAMMING_MODE_DEACTIVATED));
}

void LocoProgrammerDlg::notifyProgramShortCircuit(bool on) {
    model.notifyProgramShortCircuit(on);
}

void LocoProgrammerDlg::notifyProgramModeChanged(vorn::Pointer<zel_client::ProgramMode> mode) {
    model.notifyProgramModeChanged(mode);
}

void LocoProgrammerDlg::showShortCircuit(bool on) {
    if (on) {
        MessageLog::postShortCircuit(static_cast<int>(group->getSystem()->getSystemType()));
    }
}

void LocoProgrammerDlg::showProgramMode(int mode) {
    if (mode == zel_client::ProgramMode::NO_PROGRAM_MODE) {
        notifyProgrammingEnded();
    }
}

void LocoProgrammerDlg::notifyProgrammingEnded() {
    assertGuiThread("LocoProgrammerDlg::notifyProgrammingEnded");
    // The dialog's own stop has shown this already; a mode switched on since then stays.
    if (endPanel->isEnabled() &&
        group->getProgramMode()->getMode() == zel_client::ProgramMode::NO_PROGRAM_MODE) {
        showOff();
    }
}

void LocoProgrammerDlg::notifyFinderProgress(uint32_t uid) {
    model.notifyFinderProgress(uid);
}

void LocoProgrammerDlg::saveData() {
    repository->setData(dataName, vorn::DynamicPointer<RepositoryData>(
                                      new LocoProgrammerData(trackIndex, protocolIndex, sbAddress->value())));
}

void LocoProgrammerDlg::loadData() {
    vorn::Pointer<RepositoryData> record = repository->getData(dataName);
    LocoProgrammerData* programmerData = dynamic_cast<LocoProgrammerData*>(~record);
    if (programmerData == nullptr) {
        return;
    }
    // A record of another service's system with the same id may name tracks or protocols this one lacks.
    if (programmerData->trackIndex < 0 || programmerData->trackIndex >= tracks.size()) {
        return;
    }
    cbTracks->setCurrentIndex(programmerData->trackIndex);
    if (programmerData->protocolIndex < 0 || programmerData->protocolIndex >= protocols.size()) {
        return;
    }
    cbProtocols->setCurrentIndex(programmerData->protocolIndex);
    sbAddress->setValue(programmerData->address);
}
