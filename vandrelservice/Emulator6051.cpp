#include "vandrelservice/Emulator6051.h"

#include <utility>

#include "vorn/Exception.h"
#include "vorn/Logger.h"
#include "zel_client/Feedback.h"
#include "zel_client/FeedbackBus.h"

using vorn::Pointer;

namespace {

// States of the byte decoder: the command byte that waits for its address byte.
enum : int32_t { IDLE = 0, LOCO = 1, FUNCTIONS = 2, TURNOUT = 3 };

} // namespace

vorn::Logger Emulator6051::logger = vorn::Logger::getInstance(vorn::Logger::ERROR, "Emulator6051");

Emulator6051::Emulator6051(ConfigEmulator& config, Pointer<zel_client::ZelService> zelService,
                           Pointer<Vandrel> vandrel)
    : Emulator(config, std::move(zelService), std::move(vandrel)), state(IDLE), firstByte(0),
      feedbackAutoReset(true) {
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
    if (fgPower.isNull()) {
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
    switch (state) {
    case IDLE:
        if (byte <= 31) {
            state = LOCO;
            firstByte = byte;
        } else if (byte == 32) {
            cmdDecoderOff();
        } else if (byte == 33 || byte == 34) {
            state = TURNOUT;
            firstByte = byte;
        } else if (byte >= 64 && byte <= 79) {
            state = FUNCTIONS;
            firstByte = byte;
        } else if (byte == 96) {
            cmdPower(true);
        } else if (byte == 97) {
            cmdPower(false);
        } else if (byte == 128) {
            feedbackAutoReset = false;
        } else if (byte >= 129 && byte <= 159) {
            cmdFeedbackMulti(byte);
        } else if (byte == 192) {
            feedbackAutoReset = true;
        } else if (byte >= 193 && byte <= 223) {
            cmdFeedbackSingle(byte);
        }
        break;
    // The address byte comes second and is passed first.
    case LOCO:
        cmdLoc(byte, firstByte);
        state = IDLE;
        break;
    case FUNCTIONS:
        cmdSonderFkt(byte, firstByte);
        state = IDLE;
        break;
    case TURNOUT:
        cmdDecoderOn(byte, firstByte);
        state = IDLE;
        break;
    default:
        break;
    }
}

void Emulator6051::init() {
    feedbackAutoReset = true;
    switchedOnDecoders.clear();
    reset();
}

void Emulator6051::reset() {
    state = IDLE;
    firstByte = 0;
}

void Emulator6051::cmdPower(bool on) {
    try {
        if (!fgPower.isNull()) {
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
        switchedOnDecoders.insert(decoderAddress);
    } catch (const vorn::Exception& e) {
        logger.info("Accessory %u: %s", decoderAddress, e.what());
    }
}

void Emulator6051::cmdDecoderOff() {
    // Every decoder gets its chance: one that fails must not leave the solenoids after it energised.
    // The set keeps its members, so a later 32 switches them off again.
    for (uint32_t address : switchedOnDecoders) {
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
        readFeedbackWords(first, count, words);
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
    std::vector<unsigned int> words(count, 0);
    readFeedbackWords(first, count, words);
    unsigned int* values = new unsigned int[count == 0 ? 1 : count]();
    Pointer<unsigned int> result = vorn::DynamicPointer<unsigned int>(values, count);
    for (unsigned int i = 0; i < count; ++i) {
        values[i] = words[i];
    }
    return result;
}

void Emulator6051::readFeedbackWords(unsigned char first, unsigned char count,
                                     std::vector<unsigned int>& words) {
    if (fgFeedback.isNull()) {
        return;
    }
    // The contacts of all busses form one sequence, bus after bus, each from address 1 to its highest.
    Pointer<Pointer<zel_client::FeedbackBus>> busses = fgFeedback->getFeedbackBusses();
    int32_t bus = 0;
    uint32_t contact = 16u * first + 1u;
    auto skipFinishedBusses = [&] {
        while (bus < busses.size() && contact > (*busses[bus])->getMaxAddress()) {
            contact -= (*busses[bus])->getMaxAddress();
            ++bus;
        }
    };
    skipFinishedBusses();
    for (unsigned int module = 0; module < count; ++module) {
        unsigned int word = 0;
        for (int k = 0; k < 16; ++k) {
            unsigned int bit = 0;
            if (bus < busses.size()) {
                Pointer<zel_client::Feedback> feedback = fgFeedback->getFeedback(*busses[bus], contact);
                unsigned int value = feedbackAutoReset ? feedback->getMaxValue() : feedback->getValue();
                bit = value != 0 ? 1 : 0;
                ++contact;
                skipFinishedBusses();
            }
            word = (word << 1) | bit;
        }
        words[module] = word;
    }
}

void Emulator6051::sendFeedbackValue(unsigned int value) {
    sendData(static_cast<char>((value >> 8) & 0xFF), static_cast<char>(value & 0xFF));
}
