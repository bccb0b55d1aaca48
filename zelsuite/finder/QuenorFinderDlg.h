#pragma once

#include <cstdint>

#include "vorn/core/Pointer.h"
#include "zel_client/model/FunctionGroupProgram.h"
#include "zel_client/model/FunctionGroupProgramListener.h"
#include "zel_client/model/ProgramMode.h"
#include "zel_client/model/ProgramTrack.h"
#include "zelsuite/common/BaseDialog.h"
#include "zelsuite/common/Repository.h"
#include "zelsuite/programmer/ProgramModel.h"

class QComboBox;
class QHBoxLayout;
class QPushButton;
class QuenorFinderWidget;

// The decoder finder: the choice of a track that can find mfx decoders, switching the programming mode
// on there (after a warning on the main track) and off, and the finder panel while it is on.
//
// Threads: GUI thread. The group's events come as signals of the dialog's ProgramModel
// (common/GuiThread.h): modes and short circuits from the connection, a scan's progress from its thread.
class QuenorFinderDlg : public BaseDialog, public zel_client::FunctionGroupProgramListener {
    Q_OBJECT

public:
    explicit QuenorFinderDlg(vorn::Pointer<zel_client::FunctionGroupProgram> programGroup);
    // The mode was ended by shutdown().
    ~QuenorFinderDlg() override;

    // Ends a programming mode that is on, before the dialog goes or the window closes.
    void shutdown() override;

    // The group's listener operations: each hands its call to the model.
    void notifyProgramShortCircuit(bool on) override;
    void notifyProgramModeChanged(vorn::Pointer<zel_client::ProgramMode> mode) override;
    void notifyFinderProgress(uint32_t uid) override;

    QHBoxLayout* createTrackLayout();
    QWidget* createProgrammingBar();
    void loadData();
    void saveData();

    QuenorFinderWidget* getFinderWidget() const { return finderWidget; }

public slots:
    void notifyTrackIndexChanged(int index);
    void notifyApplyBtnClicked(bool checked);
    void startProgramming();
    void stopProgramming();

private slots:
    // A mode event reached the GUI thread: 0 ends the programming (notifyProgrammingEnded).
    void showProgramMode(int mode);
    // A mode event of 0 reached the GUI thread: a scan stops and the dialog goes off when it was on.
    void notifyProgrammingEnded();
    void showShortCircuit(bool on);

private:
    QComboBox* cbTracks;
    QWidget* programmingBar;
    vorn::Pointer<zel_client::FunctionGroupProgram> group;
    QuenorFinderWidget* finderWidget;
    vorn::Pointer<vorn::Pointer<zel_client::ProgramTrack>> finderTracks;
    int trackIndex;
    vorn::Pointer<Repository> repository;
    // The group's listener; it goes first, leaving the group and waiting for a call under way.
    ProgramModel model;
};
