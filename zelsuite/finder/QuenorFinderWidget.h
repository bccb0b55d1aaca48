#pragma once

#include <QGroupBox>
#include <QString>
#include <cstdint>

#include "vorn/core/Pointer.h"
#include "zel_client/model/FunctionGroupProgram.h"
#include "zel_client/model/ProgramTrack.h"

class IdLineEdit;
class QComboBox;
class QPushButton;
class QRadioButton;
class QSpinBox;

// The decoder finder's panel: scans a range of mfx decoder ids, or writes the new address to one known
// id; enabled only while the finder dialog has the programming mode on.
//
// Threads: GUI thread.
class QuenorFinderWidget : public QGroupBox {
    Q_OBJECT

public:
    explicit QuenorFinderWidget(vorn::Pointer<zel_client::FunctionGroupProgram> programGroup);
    ~QuenorFinderWidget() override;

    void setTrack(vorn::Pointer<zel_client::ProgramTrack> track);
    void clearTrack();
    // Logs an answered id: scanned, or the address written to it.
    void showFinderProgress(uint32_t uid);

    QSpinBox* getAddressBox() const { return sbAddress; }
    QComboBox* getFunctionBox() const { return cbFunction; }
    QRadioButton* getScanRadio() const { return rbScan; }
    QRadioButton* getKnownRadio() const { return rbKnown; }
    IdLineEdit* getFirstUidEdit() const { return leFirst; }
    IdLineEdit* getSecondUidEdit() const { return leSecond; }
    QPushButton* getStartButton() const { return btnStart; }

public slots:
    void setDefaults();
    void notifyRbScanClicked(bool checked);
    void notifyRbFixIdClicked(bool checked);
    void notifyBtnStartClicked(bool checked);
    void notifyLeChanged(const QString& text);
    void startScanning();

private:
    void updateTitle();

    // 0 scans a range, 1 writes to a known id.
    int mode;
    vorn::Pointer<zel_client::FunctionGroupProgram> group;
    vorn::Pointer<zel_client::ProgramTrack> track;
    // The address of a write to a known id, for its row.
    int writtenAddress;
    QSpinBox* sbAddress;
    QComboBox* cbFunction;
    QRadioButton* rbScan;
    QRadioButton* rbKnown;
    IdLineEdit* leFirst;
    IdLineEdit* leSecond;
    QPushButton* btnStart;
};
