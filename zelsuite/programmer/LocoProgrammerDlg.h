#pragma once

#include <cstdint>

#include "vorn/core/Pointer.h"
#include "zel_client/model/FunctionGroupProgram.h"
#include "zel_client/model/FunctionGroupProgramListener.h"
#include "zel_client/model/ProgramMode.h"
#include "zel_client/model/ProgramProtocol.h"
#include "zel_client/model/ProgramTrack.h"
#include "zelsuite/common/BaseDialog.h"
#include "zelsuite/common/Repository.h"
#include "zelsuite/programmer/ProgramModel.h"

class LocoProgrammerWidget;
class QComboBox;
class QPushButton;
class QSpinBox;

// The locomotive programmer: the choice of track, protocol and address, switching the programming mode
// on and off, and the CV panel while it is on. Motorola jobs run behind a busy dialog on a thread of
// their own; the others, and every read, on the GUI thread.
//
// Threads: GUI thread. The group's events come as signals of the dialog's ProgramModel
// (common/GuiThread.h).
class LocoProgrammerDlg : public BaseDialog, public zel_client::FunctionGroupProgramListener {
    Q_OBJECT

public:
    explicit LocoProgrammerDlg(vorn::Pointer<zel_client::FunctionGroupProgram> programGroup);
    // The mode was ended by shutdown().
    ~LocoProgrammerDlg() override;

    // Ends a programming mode that is on, before the dialog goes or the window closes.
    void shutdown() override;

    // The group's listener operations: each hands its call to the model.
    void notifyProgramShortCircuit(bool on) override;
    void notifyProgramModeChanged(vorn::Pointer<zel_client::ProgramMode> mode) override;
    void notifyFinderProgress(uint32_t uid) override;

    void loadData();
    void saveData();

    LocoProgrammerWidget* getProgrammerWidget() const { return programmerWidget; }

public slots:
    void notifyProtocolIndexChanged(int index);
    void notifyApplyBtnClicked(bool checked);
    void notifyTrackIndexChanged(int index);
    void startProgramming(zel_client::ProgramMode::ProgramModeEnum mode);
    void stopProgramming();

private slots:
    // A mode event reached the GUI thread: 0 ends the programming (notifyProgrammingEnded).
    void showProgramMode(int mode);
    // A mode event of 0 reached the GUI thread: the dialog goes off when it was on.
    void notifyProgrammingEnded();
    void showShortCircuit(bool on);

private:
    void showOff();

    vorn::Pointer<zel_client::FunctionGroupProgram> group;
    LocoProgrammerWidget* programmerWidget;
    QSpinBox* sbAddress;
    QComboBox* cbTracks;
    QComboBox* cbProtocols;
    QWidget* endPanel;
    QPushButton* btnApply;
    vorn::Pointer<vorn::Pointer<zel_client::ProgramTrack>> tracks;
    vorn::Pointer<vorn::Pointer<zel_client::ProgramProtocol>> protocols;
    int trackIndex;
    int protocolIndex;
    vorn::Pointer<Repository> repository;
    // The group's listener; it goes first, leaving the group and waiting for a call under way.
    ProgramModel model;
};
