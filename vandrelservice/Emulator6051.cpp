#include "vandrelservice/Emulator6051.h"

#include <utility>

#include "vorn/Exception.h"
#include "vorn/Logger.h"

using vorn::Pointer;

vorn::Logger Emulator6051::logger = vorn::Logger::getInstance(vorn::Logger::ERROR, "Emulator6051");

Emulator6051::Emulator6051(ConfigEmulator& config, Pointer<zel_client::ZelService> zelService,
                           Pointer<Vandrel> vandrel)
    : Emulator(config, std::move(zelService), std::move(vandrel)) {
    Emulator6051::reset();
}

Emulator6051::Emulator6051(Pointer<ClientLayout> layout, Pointer<Vandrel> vandrel)
    : Emulator(std::move(layout), std::move(vandrel)) {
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
    switchPowerOff();
}

void Emulator6051::handleReceivedData(unsigned char byte) {
    P50Codec::Command command;
    if (p50Codec.decode(byte, command)) {
        runP50(command);
    }
}

void Emulator6051::runP50(const P50Codec::Command& command) {
    switch (command.kind) {
    // The address byte comes second and is passed first.
    case P50Codec::LOCO:
        cmdLoc(command.address, command.code);
        break;
    case P50Codec::FUNCTIONS:
        cmdSonderFkt(command.address, command.code);
        break;
    case P50Codec::TURNOUT_ON:
        cmdDecoderOn(command.address, command.code);
        break;
    case P50Codec::TURNOUTS_OFF:
        cmdDecoderOff();
        break;
    case P50Codec::POWER:
        cmdPower(command.code == 96);
        break;
    case P50Codec::FEEDBACK_MODE:
        interfaceState.feedbackAutoReset = command.code == 192;
        break;
    case P50Codec::FEEDBACK_MODULES:
        cmdFeedbackMulti(command.code);
        break;
    case P50Codec::FEEDBACK_MODULE:
        cmdFeedbackSingle(command.code);
        break;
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

void Emulator6051::cmdPower(bool on) {
    try {
        if (clientLayout->hasPower()) {
            switchTrackPower(on);
        }
        // Switching the power on ends halt mode.
        if (on) {
            setHaltModus(false);
        }
    } catch (const vorn::Exception& e) {
        logger.info("Power %s: %s", on ? "on" : "off", e.what());
    }
}

void Emulator6051::cmdLoc(unsigned char address, unsigned char speedByte) {
    try {
        Pointer<zel_client::LocoDecoder> decoder = findLocoDecoder(address);
        unsigned int speed = speedByte & 0x0F;
        unsigned int light = (speedByte >> 4) & 0x01;
        if (speed == 15) {
            decoder->setToggleImpulse(true);
            decoder->setDirection(decoder->getDirection() == zel_client::LocoDecoder::DIRECTION_REARWARDS
                                      ? zel_client::LocoDecoder::DIRECTION_FORWARDS
                                      : zel_client::LocoDecoder::DIRECTION_REARWARDS);
        } else {
            unsigned char step =
                static_cast<unsigned char>(speed * decoder->getProtocol()->getMaxSpeedStep() / 14);
            decoder->setSpeedStep(step);
            decoder->setToggleImpulse(false);
        }
        decoder->setFunction(0, light);
    } catch (const vorn::Exception& e) {
        logger.info("Locomotive %u: %s", static_cast<unsigned int>(address), e.what());
    }
}

void Emulator6051::cmdSonderFkt(unsigned char address, unsigned char functionByte) {
    try {
        Pointer<zel_client::LocoDecoder> decoder = findLocoDecoder(address);
        unsigned int functions = decoder->getProtocol()->getMaxFunctions();
        for (unsigned int f = 1; f <= 4; ++f) {
            if (f < functions) {
                decoder->setFunction(f, (functionByte >> (f - 1)) & 0x01);
            }
        }
    } catch (const vorn::Exception& e) {
        logger.info("Functions of locomotive %u: %s", static_cast<unsigned int>(address), e.what());
    }
}

void Emulator6051::cmdDecoderOn(unsigned char address, unsigned char command) {
    uint32_t decoderAddress = address == 0 ? 256 : address;
    try {
        Pointer<zel_client::SwitchDecoder> decoder = findSwitchDecoder(decoderAddress);
        decoder->setPort(34u - command, 1, 0);
        interfaceState.switchedOnDecoders.insert(decoderAddress);
    } catch (const vorn::Exception& e) {
        logger.info("Accessory %u: %s", decoderAddress, e.what());
    }
}

void Emulator6051::cmdDecoderOff() {
    // Every decoder gets its chance: one that fails must not leave the solenoids after it energised.
    // The set keeps its members, so a later 32 switches them off again.
    for (uint32_t address : interfaceState.switchedOnDecoders) {
        try {
            Pointer<zel_client::SwitchDecoder> decoder = findSwitchDecoder(address);
            Pointer<unsigned int> port = decoder->getLastPort();
            if (!port.isNull()) {
                decoder->setPort(*port, 0, 0);
            }
        } catch (const vorn::Exception& e) {
            logger.info("Switching accessory %u off: %s", address, e.what());
        }
    }
}

void Emulator6051::cmdFeedbackMulti(unsigned char command) {
    answerFeedback(0, static_cast<unsigned char>(command - 128));
}

void Emulator6051::cmdFeedbackSingle(unsigned char command) {
    answerFeedback(static_cast<unsigned char>(command - 193), 1);
}

void Emulator6051::answerFeedback(unsigned char first, unsigned char count) {
    // The interface has no framing: an answer short of bytes would shift every later one, so a module
    // that could not be read answers 0.
    std::vector<unsigned int> words(count, 0);
    try {
        clientLayout->readModules(first, count, interfaceState.feedbackAutoReset, words);
    } catch (const vorn::Exception& e) {
        logger.info("Reading feedback modules: %s", e.what());
    }
    try {
        for (unsigned int word : words) {
            sendFeedbackValue(word);
        }
    } catch (const vorn::Exception& e) {
        logger.info("Answering feedback modules: %s", e.what());
    }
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

void Emulator6051::sendFeedbackValue(unsigned int value) {
    sendData(static_cast<char>((value >> 8) & 0xFF), static_cast<char>(value & 0xFF));
}
