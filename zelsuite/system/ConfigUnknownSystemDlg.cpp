/*
 * Lays out a single plain-text label saying that the system's type has no settings, with a stretch
 * below it that keeps the label at the top; the dialog has nothing to load or apply.
 */
#include "zelsuite/system/ConfigUnknownSystemDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "zelsuite/common/QtText.h"
#include "zelsuite/common/SuiteNls.h"

ConfigUnknownSystemDlg::ConfigUnknownSystemDlg() {
    QLabel* label = new QLabel(toQString(SuiteNls::msg(SuiteNls::UNKNOWN_SYSTEM)));
    label->setObjectName("unknownSystemLabel");
    label->setTextFormat(Qt::PlainText);
    QHBoxLayout* row = new QHBoxLayout();
    row->addWidget(label);
    QVBoxLayout* layout = new QVBoxLayout();
    layout->addLayout(row);
    layout->addStretch(1);
    setLayout(layout);
}

ConfigUnknownSystemDlg::~ConfigUnknownSystemDlg() = default;
