#pragma once

#include <QObject>
#include <cstdint>

#include "vorn/Pointer.h"
#include "zel_client/FunctionGroupProgram.h"
#include "zel_client/FunctionGroupProgramListener.h"
#include "zel_client/ProgramMode.h"
#include "zelsuite/common/ListenerRegistration.h"

// The programming group of one digital system of the client library as signals: the group's listener,
// which emits each event it reports, on the thread that reports it (the rule of common/GuiThread.h): the
// event dispatcher for short circuits and modes, the thread of the decoder finder's scan for its
// progress.
class ProgramModel : public QObject, public zel_client::FunctionGroupProgramListener {
    Q_OBJECT

public:
    ProgramModel();
    // Leaves the group; a call under way is waited for.
    ~ProgramModel() override;

    // Listens to this group instead of the one before; null listens to none.
    void attach(vorn::Pointer<zel_client::FunctionGroupProgram> group);

    void notifyProgramShortCircuit(bool on) override;
    void notifyProgramModeChanged(vorn::Pointer<zel_client::ProgramMode> mode) override;
    void notifyFinderProgress(uint32_t uid) override;

signals:
    void shortCircuit(bool on);
    // mode: a zel_client::ProgramMode::ProgramModeEnum, 0 when the programming mode has ended.
    void programModeChanged(int mode);
    // The decoder finder has an answer from the decoder of this id.
    void finderProgress(unsigned int uid);

private:
    ListenerRegistration<zel_client::FunctionGroupProgram, zel_client::FunctionGroupProgramListener>
        registration;
};
