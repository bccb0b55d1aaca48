#pragma once

#include <QGroupBox>

#include "vorn/core/Pointer.h"
#include "zel_client/model/FunctionGroupProgram.h"
#include "zel_client/model/ProgramProtocol.h"
#include "zel_client/model/ProgramTrack.h"

class QPushButton;
class QSpinBox;

// Reads and writes the CV registers of the decoder in programming mode; enabled only while the mode is
// on. GUI thread only.
class LocoProgrammerWidget : public QGroupBox {
    Q_OBJECT

public:
    explicit LocoProgrammerWidget(vorn::Pointer<zel_client::FunctionGroupProgram> programGroup);
    ~LocoProgrammerWidget() override;

    // The mode is on for this decoder: the title names it, the ranges are the protocol's.
    void enableProgramming(vorn::Pointer<zel_client::ProgramTrack> track,
                           vorn::Pointer<zel_client::ProgramProtocol> protocol, unsigned int address);
    void disableProgramming();
    void updateTitle();
    void resetValues();
    // The register's value; 0 after a failure, which is logged.
    unsigned int readCv(unsigned int cv);
    // Writes behind a busy dialog for Motorola; takes over the address the service then reports.
    void writeCv(unsigned int cv, unsigned int value);

    QSpinBox* getCvBox() const { return sbCv; }
    QSpinBox* getValueBox() const { return sbValue; }
    QPushButton* getReadButton() const { return btnRead; }
    QPushButton* getWriteButton() const { return btnWrite; }

public slots:
    void notifyBtnReadClicked(bool checked);
    void notifyBtnWriteClicked(bool checked);

private:
    QSpinBox* sbCv;
    QSpinBox* sbValue;
    QPushButton* btnRead;
    QPushButton* btnWrite;
    vorn::Pointer<zel_client::FunctionGroupProgram> group;
    vorn::Pointer<zel_client::ProgramTrack> track;
    vorn::Pointer<zel_client::ProgramProtocol> protocol;
    unsigned int address;
};
