/*
 * Turns the client library's listener calls into Qt signals. The registration member attaches this
 * model to one system at a time as its listener.
 */
#include "zelsuite/system/SystemModel.h"

#include "zelsuite/common/QtText.h"

SystemModel::SystemModel() : registration(this) {}

SystemModel::~SystemModel() = default;

void SystemModel::attach(vorn::Pointer<zel_client::DigitalSystem> system) {
    registration.attach(system);
}

void SystemModel::notifySystemError(std::string text, uint32_t errorCode) {
    emit systemError(toQString(text), errorCode);
}

void SystemModel::notifySystemRestart() {
    emit systemRestarted();
}
