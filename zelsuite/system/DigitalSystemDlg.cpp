/*
 * Base system dialog: the constructor and destructor are defaults, and showSystemInfo does nothing
 * until a subclass overrides it.
 */
#include "zelsuite/system/DigitalSystemDlg.h"

DigitalSystemDlg::DigitalSystemDlg() = default;

DigitalSystemDlg::~DigitalSystemDlg() = default;

void DigitalSystemDlg::showSystemInfo() {}
