#include "zelsuite/programmer/ActivationDlg.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "zelsuite/common/QtText.h"
#include "zelsuite/common/SuiteNls.h"
#include "zelsuite/common/TitleWidth.h"

ActivationDlg::ActivationDlg(QWidget* parent, bool showMainTrackNote, bool showActivationChoice)
    : QDialog(parent), rbFirst(nullptr), rbSecond(nullptr) {
    // Title bar only: the dialog is left through its buttons or Escape.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(toQString(SuiteNls::msg(SuiteNls::ACTIVATION_TITLE)));
    QVBoxLayout* layout = new QVBoxLayout(this);

    if (showMainTrackNote) {
        QLabel* note = new QLabel(QStringLiteral("<font color='red'><B>") +
                                  toQString(SuiteNls::msg(SuiteNls::MAIN_TRACK_NOTE)).toHtmlEscaped() +
                                  QStringLiteral("</B></font>"));
        note->setObjectName("mainTrackNote");
        note->setTextFormat(Qt::RichText);
        note->setWordWrap(true);
        layout->addWidget(note);
        layout->addSpacing(20);
    }
    if (showActivationChoice) {
        layout->addWidget(new QLabel(toQString(SuiteNls::msg(SuiteNls::ACTIVATION_QUESTION))));
        rbFirst = new QRadioButton(toQString(SuiteNls::msg(SuiteNls::ACTIVATION_BY_POWER_ON)));
        rbSecond = new QRadioButton(toQString(SuiteNls::msg(SuiteNls::ACTIVATION_BY_LONG_TOGGLE)));
        QButtonGroup* group = new QButtonGroup(this);
        group->setExclusive(true);
        group->addButton(rbFirst);
        group->addButton(rbSecond);
        rbFirst->setChecked(true);
        layout->addWidget(rbFirst);
        layout->addWidget(rbSecond);
        layout->addSpacing(20);
    }

    QPushButton* ok = new QPushButton(toQString(SuiteNls::msg(SuiteNls::OK)));
    ok->setObjectName("okButton");
    ok->setDefault(true);
    QPushButton* cancel = new QPushButton(toQString(SuiteNls::msg(SuiteNls::CANCEL)));
    cancel->setObjectName("cancelButton");
    connect(ok, &QPushButton::clicked, this, &ActivationDlg::notifyBtnOkClicked);
    connect(cancel, &QPushButton::clicked, this, &ActivationDlg::notifyBtnCancelClicked);
    QHBoxLayout* buttons = new QHBoxLayout();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addStretch();
    layout->addLayout(buttons);
    // Window managers on Linux take no fixed-size hint: the size is fixed here, wide enough for the
    // title bar to show the whole title; the wrapped note then takes the height it needs at that width.
    const int width = std::max(sizeHint().width(), titleFitWidth(*this));
    setFixedSize(width,
                 layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : sizeHint().height());
}

ActivationDlg::~ActivationDlg() = default;

void ActivationDlg::notifyBtnOkClicked(bool /*checked*/) {
    done(rbSecond != nullptr && rbSecond->isChecked() ? 2 : 1);
}

void ActivationDlg::notifyBtnCancelClicked(bool /*checked*/) {
    done(0);
}
