#pragma once

#include <QDialog>

class QRadioButton;

// Asked before a programming mode is switched on: warns that the main track must hold one locomotive
// only, and asks how a Motorola decoder enters its programming mode. exec() gives 0 (Cancel or Escape:
// switch nothing on), 1 (Ok, first kind or no kind asked) or 2 (Ok, second kind).
class ActivationDlg : public QDialog {
    Q_OBJECT

public:
    ActivationDlg(QWidget* parent, bool showMainTrackNote, bool showActivationChoice);
    ~ActivationDlg() override;

    // Null when the choice is not shown.
    QRadioButton* getFirstActivationRadio() const { return rbFirst; }
    QRadioButton* getSecondActivationRadio() const { return rbSecond; }

public slots:
    void notifyBtnOkClicked(bool checked);
    void notifyBtnCancelClicked(bool checked);

private:
    QRadioButton* rbFirst;
    QRadioButton* rbSecond;
};
