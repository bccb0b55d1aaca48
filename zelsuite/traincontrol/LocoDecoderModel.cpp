/*
 * Relays a locomotive decoder's listener calls as Qt signals. attach passes the decoder to the
 * registration. Each notify call drops its decoder argument and emits the matching signal with the
 * values reported.
 */
#include "zelsuite/traincontrol/LocoDecoderModel.h"

using zel_client::LocoDecoder;

// The registration gets this model as the listener it puts on whichever decoder attach names
// later.
LocoDecoderModel::LocoDecoderModel() : registration(this) {}

LocoDecoderModel::~LocoDecoderModel() = default;

void LocoDecoderModel::attach(vorn::Pointer<LocoDecoder> decoder) {
    registration.attach(decoder);
}

void LocoDecoderModel::notifySpeedChanged(vorn::Pointer<LocoDecoder> /*decoder*/, uint32_t speedStep,
                                          LocoDecoder::LocoDirection direction) {
    // The direction enum is cast to the signal's int parameter.
    emit speedChanged(speedStep, static_cast<int>(direction));
}

void LocoDecoderModel::notifyEmergencyStopChanged(vorn::Pointer<LocoDecoder> /*decoder*/,
                                                  bool emergencyStop) {
    emit emergencyStopChanged(emergencyStop);
}

void LocoDecoderModel::notifyToggleImpulseChanged(vorn::Pointer<LocoDecoder> /*decoder*/,
                                                  bool toggleImpulse) {
    emit toggleImpulseChanged(toggleImpulse);
}

void LocoDecoderModel::notifyFunctionChanged(vorn::Pointer<LocoDecoder> /*decoder*/, uint32_t functionId,
                                             uint32_t value) {
    emit functionChanged(functionId, value);
}

void LocoDecoderModel::notifyProtocolChanged(vorn::Pointer<LocoDecoder> /*decoder*/,
                                             vorn::Pointer<zel_client::LocoProtocol> /*protocol*/) {
    // The new protocol is not passed on. A receiver reads it from the decoder itself, as
    // TrainControlWidget::showDecoder does through updateProtocol.
    emit protocolChanged();
}
