#include "zelsuite/BaseDialog.h"

BaseDialog::BaseDialog() : QWidget(nullptr) {}

BaseDialog::~BaseDialog() = default;

void BaseDialog::shutdown() {}
