#include "vandrelservice/Emulator6051.h"

#include <utility>
#include <vector>

#include "vorn/core/Exception.h"

using vorn::Pointer;

vorn::Logger Emulator6051::logger = vorn::Logger::getInstance(vorn::Logger::ERROR, "Emulator6051");

Emulator6051::Emulator6051(ConfigEmulator& config, Pointer<zel_client::ZelService> zelService,
                           Pointer<Vandrel> link)
    : Emulator6051(vorn::DynamicPointer<ClientLayout>(new ClientLayout(config, std::move(zelService))),
                   std::move(link)) {}

Emulator6051::Emulator6051(Pointer<ClientLayout> layout, Pointer<Vandrel> link)
    : Emulator(std::move(layout), std::move(link)),
      context(*clientLayout, interfaceState, [this](const std::string& bytes) { write(bytes); }),
      p50Commands(context) {
    Emulator6051::reset();
}

Emulator6051::~Emulator6051() {
    // No byte or line event may reach the parts that are about to go.
    if (isAttached()) {
        detach();
    }
    switchPowerOff();
}

void Emulator6051::switchPowerOff() {
    if (!clientLayout->hasPower()) {
        return;
    }
    try {
        switchTrackPower(false);
    } catch (const vorn::Exception& e) {
        logger.warn("Switching the track power off failed: %s", e.what());
    }
}

void Emulator6051::notifyData(Pointer<char> data, unsigned int length) {
    try {
        // A stop does not wait for the rest of a chunk: each command could wait for room for its answer.
        for (unsigned int i = 0; i < length && !vandrel->isClosing(); ++i) {
            handleReceivedData(static_cast<unsigned char>(*data[static_cast<int32_t>(i)]));
        }
    } catch (const vorn::Exception& e) {
        logger.info("The rest of the received bytes is dropped: %s", e.what());
    }
}

void Emulator6051::notifyEventClientOpened() {
    reset();
}

void Emulator6051::notifyEventClientClosed() {
    // Its commands have all been carried out; a command it left half sent goes with it.
    reset();
    switchPowerOff();
}

void Emulator6051::handleReceivedData(unsigned char byte) {
    P50Codec::Command command;
    if (p50Codec.decode(byte, command)) {
        p50Commands.run(command);
    }
}

void Emulator6051::init() {
    interfaceState.feedbackAutoReset = true;
    interfaceState.switchedOnDecoders.clear();
    reset();
}

void Emulator6051::reset() {
    p50Codec.reset();
}

Pointer<unsigned int> Emulator6051::readFeedbackModuls(unsigned char first, unsigned char count) {
    std::vector<unsigned int> words;
    clientLayout->readModules(first, count, interfaceState.feedbackAutoReset, words);
    unsigned int* values = new unsigned int[count == 0 ? 1 : count]();
    Pointer<unsigned int> result = vorn::DynamicPointer<unsigned int>(values, count);
    for (unsigned int i = 0; i < count; ++i) {
        values[i] = words[i];
    }
    return result;
}
