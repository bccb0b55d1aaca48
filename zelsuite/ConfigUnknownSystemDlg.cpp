/*
 * Shows a dialog that holds only the catalogue notice that the selected system is unknown, kept at
 * the top of the panel.
 */
#include "zelsuite/ConfigUnknownSystemDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "zelsuite/QtText.h"
#include "zelsuite/SuiteNls.h"

ConfigUnknownSystemDlg::ConfigUnknownSystemDlg() {
    QLabel* label = new QLabel(toQString(SuiteNls::msg(SuiteNls::UNKNOWN_SYSTEM)));
    label->setObjectName("unknownSystemLabel");
    // Plain text keeps the catalogue message from being read as rich-text markup.
    label->setTextFormat(Qt::PlainText);
    QHBoxLayout* row = new QHBoxLayout();
    row->addWidget(label);
    QVBoxLayout* layout = new QVBoxLayout();
    layout->addLayout(row);
    // The stretch takes up the remaining height, so the label stays at the top instead of being
    // centred.
    layout->addStretch(1);
    setLayout(layout);
}

ConfigUnknownSystemDlg::~ConfigUnknownSystemDlg() = default;
