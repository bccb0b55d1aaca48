/*
 * Runs the decoder finder's dialog. The constructor builds the list of finder tracks, connects the
 * ProgramModel's signals before attaching it to the group, and restores the last saved track.
 * Apply ends any running programming mode, then switches the mode on for the chosen track, asking
 * through an ActivationDlg first when that track's id is 0, and saves the choice. A mode event of
 * 0 from the group ends the dialog's programming state unless the dialog ended it itself; the
 * programming bar's enabled state marks the mode as the dialog's own.
 */
#include "zelsuite/finder/QuenorFinderDlg.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <vector>

#include "vorn/core/Exception.h"
#include "zel_client/model/DigitalSystem.h"
#include "zelsuite/common/GuiThread.h"
#include "zelsuite/common/MessageLog.h"
#include "zelsuite/common/QtText.h"
#include "zelsuite/common/SuiteNls.h"
#include "zelsuite/finder/QuenorFinderData.h"
#include "zelsuite/finder/QuenorFinderWidget.h"
#include "zelsuite/programmer/ActivationDlg.h"

namespace {

const char* const dataName = "QuenorFinderData";

QString text(unsigned int id) {
    return toQString(SuiteNls::msg(id));
}

void logError(const vorn::Exception& e) {
    MessageLog::post(MessageLog::MESSAGE_ERROR, MessageLog::SOURCE_ZEL, e.getMessage());
}

} // namespace

QuenorFinderDlg::QuenorFinderDlg(vorn::Pointer<zel_client::FunctionGroupProgram> programGroup)
    : cbTracks(new QComboBox()), programmingBar(nullptr), group(programGroup),
      finderWidget(new QuenorFinderWidget(programGroup)), trackIndex(-1) {
    finderWidget->setObjectName("finderWidget");
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->addLayout(createTrackLayout());
    layout->addWidget(finderWidget, 1);
    layout->addWidget(createProgrammingBar());
    // Connected before attach, so events that arrive right after attaching already find their
    // slots.
    connect(&model, &ProgramModel::shortCircuit, this, &QuenorFinderDlg::showShortCircuit);
    connect(&model, &ProgramModel::programModeChanged, this, &QuenorFinderDlg::showProgramMode);
    connect(&model, &ProgramModel::finderProgress, finderWidget, &QuenorFinderWidget::showFinderProgress);
    model.attach(programGroup);
    repository = Repository::getRepository(programGroup->getSystem()->getId());
    // Needs both the repository and the track list built by createTrackLayout, so it comes last.
    loadData();
}

QuenorFinderDlg::~QuenorFinderDlg() = default;

QHBoxLayout* QuenorFinderDlg::createTrackLayout() {
    cbTracks->setObjectName("trackBox");
    // Connected before any items are added: the first addItem moves the index from -1 to 0 and so
    // sets trackIndex through the slot.
    connect(cbTracks, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &QuenorFinderDlg::notifyTrackIndexChanged);
    vorn::Pointer<vorn::Pointer<zel_client::ProgramTrack>> all = group->getProgramTracks();
    std::vector<vorn::Pointer<zel_client::ProgramTrack>> found;
    for (int32_t i = 0; i < all.size(); ++i) {
        // Only tracks that report isQuenorFinder are listed. List positions match finderTracks, so
        // the box index is used directly as an index into that array.
        if ((*all[i])->isQuenorFinder()) {
            found.push_back(*all[i]);
        }
    }
    finderTracks = vorn::DynamicPointer<vorn::Pointer<zel_client::ProgramTrack>>(
        new vorn::Pointer<zel_client::ProgramTrack>[found.size()], static_cast<int32_t>(found.size()));
    for (size_t i = 0; i < found.size(); ++i) {
        *finderTracks[static_cast<int32_t>(i)] = found[i];
        cbTracks->addItem(toQString(found[i]->getDescription()));
    }
    // With two or more finder tracks the second is preselected, otherwise the first. On an empty
    // list the index stays -1 and Apply stays disabled. Example: three tracks give index 1.
    cbTracks->setCurrentIndex(found.size() < 2 ? 0 : 1);

    QPushButton* btnApply = new QPushButton(text(SuiteNls::APPLY));
    btnApply->setObjectName("applyButton");
    btnApply->setEnabled(!found.empty());
    connect(btnApply, &QPushButton::clicked, this, &QuenorFinderDlg::notifyApplyBtnClicked);
    QHBoxLayout* row = new QHBoxLayout();
    row->addWidget(new QLabel(text(SuiteNls::TRACK_PORT)));
    row->addWidget(cbTracks);
    row->addWidget(btnApply);
    row->addStretch();
    return row;
}

QWidget* QuenorFinderDlg::createProgrammingBar() {
    programmingBar = new QWidget();
    programmingBar->setObjectName("programmingBar");
    QPushButton* btnEnd = new QPushButton(text(SuiteNls::END_PROGRAMMING));
    btnEnd->setObjectName("endButton");
    connect(btnEnd, &QPushButton::clicked, this, &QuenorFinderDlg::stopProgramming);
    QHBoxLayout* row = new QHBoxLayout(programmingBar);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(btnEnd);
    row->addStretch();
    programmingBar->setEnabled(false);
    return programmingBar;
}

void QuenorFinderDlg::notifyTrackIndexChanged(int index) {
    trackIndex = index;
}

void QuenorFinderDlg::notifyApplyBtnClicked(bool /*checked*/) {
    assertGuiThread("QuenorFinderDlg::notifyApplyBtnClicked");
    // Any mode that is on is ended first, so the new mode starts from no programming mode.
    if (group->getProgramMode()->getMode() != zel_client::ProgramMode::NO_PROGRAM_MODE) {
        stopProgramming();
    }
    if (trackIndex >= 0 && trackIndex < finderTracks.size()) {
        // A track with id 0 needs the user's confirmation in a modal ActivationDlg; only an
        // accepted dialog (exec not 0) switches the mode on.
        if ((*finderTracks[trackIndex])->getId() == 0) {
            BaseDialog::ModalWait wait(this);
            ActivationDlg activation(this, true, false);
            if (activation.exec() != 0) {
                startProgramming();
            }
        } else {
            startProgramming();
        }
    }
    // Saved even when no track was started, including an index of -1, which loadData later
    // ignores.
    saveData();
}

void QuenorFinderDlg::startProgramming() {
    assertGuiThread("QuenorFinderDlg::startProgramming");
    if (trackIndex < 0 || trackIndex >= finderTracks.size()) {
        return;
    }
    try {
        vorn::Pointer<zel_client::ProgramTrack> track = *finderTracks[trackIndex];
        // When this throws, the panel and the bar keep their off state and only the log shows the
        // failure.
        group->setProgramMode(track->getId(), "X", 1, zel_client::ProgramMode::PROGRAM_MODE_STANDARD);
        finderWidget->setTrack(track);
        programmingBar->setEnabled(true);
        MessageLog::post(MessageLog::MESSAGE_INFO, MessageLog::SOURCE_SUITE,
                         text(SuiteNls::PROGRAMMING_MODE_ACTIVATED));
    } catch (const vorn::Exception& e) {
        logError(e);
    }
}

void QuenorFinderDlg::stopProgramming() {
    assertGuiThread("QuenorFinderDlg::stopProgramming");
    try {
        // A failure here leaves the panel and the bar as they were, still showing the mode as on.
        group->clearProgramMode();
        finderWidget->clearTrack();
        programmingBar->setEnabled(false);
        MessageLog::post(MessageLog::MESSAGE_INFO, MessageLog::SOURCE_SUITE,
                         text(SuiteNls::PROGRAMMING_MODE_DEACTIVATED));
    } catch (const vorn::Exception& e) {
        logError(e);
    }
}

void QuenorFinderDlg::shutdown() {
    // Only a mode that is on gets ended, so closing without programming sends no clear to the
    // group.
    if (group->getProgramMode()->getMode() != zel_client::ProgramMode::NO_PROGRAM_MODE) {
        stopProgramming();
    }
}

void QuenorFinderDlg::notifyProgramShortCircuit(bool on) {
    model.notifyProgramShortCircuit(on);
}

void QuenorFinderDlg::notifyProgramModeChanged(vorn::Pointer<zel_client::ProgramMode> mode) {
    model.notifyProgramModeChanged(mode);
}

void QuenorFinderDlg::showShortCircuit(bool on) {
    if (on) {
        // Only the start of a short circuit is logged; its end shows nothing.
        MessageLog::postShortCircuit(static_cast<int>(group->getSystem()->getSystemType()));
    }
}

void QuenorFinderDlg::showProgramMode(int mode) {
    if (mode == zel_client::ProgramMode::NO_PROGRAM_MODE) {
        notifyProgrammingEnded();
    }
}

void QuenorFinderDlg::notifyProgrammingEnded() {
    assertGuiThread("QuenorFinderDlg::notifyProgrammingEnded");
    // The dialog's own stop has shown this already; a mode switched on since then stays.
    if (!programmingBar->isEnabled() ||
        group->getProgramMode()->getMode() != zel_client::ProgramMode::NO_PROGRAM_MODE) {
        return;
    }
    // Stops a scan that may still be running, then shows the mode as off.
    group->cancelQuenor();
    finderWidget->clearTrack();
    programmingBar->setEnabled(false);
    MessageLog::post(MessageLog::MESSAGE_INFO, MessageLog::SOURCE_SUITE,
                     text(SuiteNls::PROGRAMMING_MODE_DEACTIVATED));
}

void QuenorFinderDlg::notifyFinderProgress(uint32_t uid) {
    model.notifyFinderProgress(uid);
}

void QuenorFinderDlg::saveData() {
    // Each save replaces the record under the same name with a new one holding the current index.
    repository->setData(dataName, vorn::DynamicPointer<RepositoryData>(new QuenorFinderData(trackIndex)));
}

void QuenorFinderDlg::loadData() {
    vorn::Pointer<RepositoryData> record = repository->getData(dataName);
    // Null when the stored record is not a QuenorFinderData.
    QuenorFinderData* finderData = dynamic_cast<QuenorFinderData*>(~record);
    // A record of another service's system with the same id may name a track this one lacks.
    if (finderData == nullptr || finderData->trackIndex < 0 ||
        finderData->trackIndex >= finderTracks.size()) {
        return;
    }
    trackIndex = finderData->trackIndex;
    cbTracks->setCurrentIndex(trackIndex);
}
