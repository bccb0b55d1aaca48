#pragma once

#include <cstdint>

#include "vorn/Pointer.h"
#include "zel_client/FunctionGroupProgram.h"
#include "zel_client/FunctionGroupProgramListener.h"
#include "zel_client/ProgramMode.h"
#include "zel_client/ProgramTrack.h"
#include "zelsuite/common/BaseDialog.h"
#include "zelsuite/common/Repository.h"

class QComboBox;
class QHBoxLayout;
class QPushButton;
class QuenorFinderWidget;

// The decoder finder: the choice of a track that can find mfx decoders, switching the programming mode
// on there (after a warning on the main track) and off, and the finder panel while it is on.
//
// Threads: GUI thread, except the listener calls: mode and short-circuit events come on the
// connection's event dispatcher and only post their work; a scan's progress comes on its thread.
class QuenorFinderDlg : public BaseDialog, public zel_client::FunctionGroupProgramListener {
    Q_OBJECT

public:
    explicit QuenorFinderDlg(vorn::Pointer<zel_client::FunctionGroupProgram> group);
    // Leaves the group's listeners; the mode was ended by shutdown().
    ~QuenorFinderDlg() override;

    // Ends a programming mode that is on, before the dialog goes or the window closes.
    void shutdown() override;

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
    // A mode event of 0 reached the GUI thread: a scan stops and the dialog goes off when it was on.
    void notifyProgrammingEnded();

private:
    QComboBox* cbTracks;
    QWidget* programmingBar;
    vorn::Pointer<zel_client::FunctionGroupProgram> group;
    QuenorFinderWidget* finderWidget;
    vorn::Pointer<vorn::Pointer<zel_client::ProgramTrack>> finderTracks;
    int trackIndex;
    vorn::Pointer<Repository> repository;
};
