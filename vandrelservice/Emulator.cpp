#include "vandrelservice/Emulator.h"

#include <cstring>
#include <utility>

using vorn::Pointer;

namespace {

// A new counted array holding the bytes.
Pointer<char> bytesOf(const char* bytes, size_t length) {
    char* copy = new char[length == 0 ? 1 : length];
    std::memcpy(copy, bytes, length);
    return vorn::DynamicPointer<char>(copy, static_cast<int32_t>(length));
}

} // namespace

Emulator::Emulator(ConfigEmulator& config, Pointer<zel_client::ZelService> zelService, Pointer<Vandrel> link)
    : Emulator(vorn::DynamicPointer<ClientLayout>(new ClientLayout(config, std::move(zelService))),
               std::move(link)) {}

Emulator::Emulator(Pointer<ClientLayout> layout, Pointer<Vandrel> link)
    : vandrel(std::move(link)), clientLayout(std::move(layout)), attached(false) {}

Emulator::~Emulator() {
    if (attached) {
        detach();
    }
}

void Emulator::attach() {
    attached = true;
    try {
        vandrel->addListener(vorn::StaticPointer<VandrelListener>(this));
        if (clientLayout->hasPower()) {
            clientLayout->getFgPower()->addListener(
                vorn::StaticPointer<zel_client::FunctionGroupPowerListener>(this));
        }
    } catch (...) {
        detach();
        throw;
    }
}

void Emulator::detach() {
    // The link first: once its removal returns, no byte is being handled and none will be.
    vandrel->removeListener(vorn::StaticPointer<VandrelListener>(this));
    if (clientLayout->hasPower()) {
        clientLayout->getFgPower()->removeListener(
            vorn::StaticPointer<zel_client::FunctionGroupPowerListener>(this));
    }
    attached = false;
}

void Emulator::notifyData(Pointer<char>, unsigned int) {}

void Emulator::notifyEventBreak(bool) {}

void Emulator::notifyEventClientOpened() {}

void Emulator::notifyEventClientClosed() {}

void Emulator::notifyPowerChanged(bool) {}

void Emulator::notifyShortCircuit(bool) {}

Pointer<zel_client::LocoProtocol> Emulator::findLocoProtocol(unsigned int address) {
    return clientLayout->findLocoProtocol(address);
}

Pointer<zel_client::LocoDecoder> Emulator::findLocoDecoder(unsigned int address) {
    return clientLayout->findLocoDecoder(address);
}

Pointer<zel_client::DecoderProtocol> Emulator::findDecoderProtocol(unsigned int address) {
    return clientLayout->findDecoderProtocol(address);
}

Pointer<zel_client::SwitchDecoder> Emulator::findSwitchDecoder(unsigned int address) {
    return clientLayout->findSwitchDecoder(address);
}

void Emulator::sendData(Pointer<char> data) {
    vandrel->write(data, static_cast<unsigned int>(data.size()));
}

void Emulator::sendData(const char* text) {
    sendData(bytesOf(text, std::strlen(text)));
}

void Emulator::sendData(char b1, char b2, char b3) {
    const char bytes[] = {b1, b2, b3};
    sendData(bytesOf(bytes, sizeof bytes));
}

void Emulator::sendData(char b1, char b2) {
    const char bytes[] = {b1, b2};
    sendData(bytesOf(bytes, sizeof bytes));
}

void Emulator::sendData(char b) {
    sendData(bytesOf(&b, 1));
}

void Emulator::write(const std::string& bytes) {
    sendData(bytesOf(bytes.data(), bytes.size()));
}
