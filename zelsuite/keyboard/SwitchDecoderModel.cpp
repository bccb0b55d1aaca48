/*
 * Turns the client library's decoder listener callback into a Qt signal, with the listener
 * registration bound to this object from construction.
 */
#include "zelsuite/keyboard/SwitchDecoderModel.h"

SwitchDecoderModel::SwitchDecoderModel() : registration(this) {}

SwitchDecoderModel::~SwitchDecoderModel() = default;

void SwitchDecoderModel::attach(vorn::Pointer<zel_client::SwitchDecoder> decoder) {
    registration.attach(decoder);
}

void SwitchDecoderModel::notifyPortChanged(vorn::Pointer<zel_client::SwitchDecoder> /*decoder*/,
                                           uint32_t port, uint32_t state) {
    // The decoder argument is dropped, so a receiver sees only the port and its state.
    emit portChanged(port, state);
}
