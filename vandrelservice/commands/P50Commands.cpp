#include "vandrelservice/commands/P50Commands.h"

#include <vector>

#include "vorn/core/Exception.h"

using vorn::Pointer;

vorn::Logger P50Commands::logger = vorn::Logger::getInstance(vorn::Logger::ERROR, "P50Commands");

P50Commands::P50Commands(CommandContext& commandContext) : context(commandContext) {}

void P50Commands::run(const P50Codec::Command& command) {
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
        context.state().feedbackAutoReset = command.code == 192;
        break;
    case P50Codec::FEEDBACK_MODULES:
        cmdFeedbackMulti(command.code);
        break;
    case P50Codec::FEEDBACK_MODULE:
        cmdFeedbackSingle(command.code);
        break;
    }
}

void P50Commands::cmdPower(bool on) {
    EmulatedLayout& layout = context.layout();
    try {
        if (layout.hasPower()) {
            layout.switchTrackPower(on);
        }
        if (on) {
            layout.setHaltModus(false);
        }
    } catch (const vorn::Exception& e) {
        logger.info("Power %s: %s", on ? "on" : "off", e.what());
    }
}

void P50Commands::cmdLoc(uint8_t address, uint8_t speedByte) {
    try {
        Pointer<EmulatedLoco> loco = context.layout().findLoco(address);
        const unsigned int speed = speedByte & 0x0F;
        const unsigned int light = (speedByte >> 4) & 0x01;
        if (speed == 15) {
            loco->setToggleImpulse(true);
            loco->setDirection(loco->getDirection() == EmulatedLoco::REARWARDS ? EmulatedLoco::FORWARDS
                                                                               : EmulatedLoco::REARWARDS);
        } else {
            loco->setSpeedStep(static_cast<unsigned char>(speed * loco->getMaxSpeedStep() / 14));
            loco->setToggleImpulse(false);
        }
        loco->setFunction(0, light);
    } catch (const vorn::Exception& e) {
        logger.info("Locomotive %u: %s", static_cast<unsigned int>(address), e.what());
    }
}

void P50Commands::cmdSonderFkt(uint8_t address, uint8_t functionByte) {
    try {
        Pointer<EmulatedLoco> loco = context.layout().findLoco(address);
        const uint32_t functions = loco->getMaxFunctions();
        for (uint32_t f = 1; f <= 4; ++f) {
            if (f < functions) {
                loco->setFunction(f, (functionByte >> (f - 1)) & 0x01);
            }
        }
    } catch (const vorn::Exception& e) {
        logger.info("Functions of locomotive %u: %s", static_cast<unsigned int>(address), e.what());
    }
}

void P50Commands::cmdDecoderOn(uint8_t address, uint8_t command) {
    const uint32_t decoderAddress = address == 0 ? 256 : address;
    try {
        context.layout().findTurnout(decoderAddress)->setPort(34u - command, 1, 0);
        context.state().switchedOnDecoders.insert(decoderAddress);
    } catch (const vorn::Exception& e) {
        logger.info("Accessory %u: %s", decoderAddress, e.what());
    }
}

void P50Commands::cmdDecoderOff() {
    // The set keeps its members, so a later 32 switches them off again.
    for (uint32_t address : context.state().switchedOnDecoders) {
        try {
            Pointer<EmulatedTurnout> turnout = context.layout().findTurnout(address);
            uint32_t port = 0;
            if (turnout->getLastPort(port)) {
                turnout->setPort(port, 0, 0);
            }
        } catch (const vorn::Exception& e) {
            logger.info("Switching accessory %u off: %s", address, e.what());
        }
    }
}

void P50Commands::cmdFeedbackMulti(uint8_t command) {
    answerFeedback(0, static_cast<unsigned char>(command - 128));
}

void P50Commands::cmdFeedbackSingle(uint8_t command) {
    answerFeedback(static_cast<unsigned char>(command - 193), 1);
}

void P50Commands::answerFeedback(unsigned char first, unsigned char count) {
    std::vector<unsigned int> words(count, 0);
    try {
        context.layout().readModules(first, count, context.state().feedbackAutoReset, words);
    } catch (const vorn::Exception& e) {
        logger.info("Reading feedback modules: %s", e.what());
    }
    try {
        for (unsigned int word : words) {
            context.send(P50Codec::module(word));
        }
    } catch (const vorn::Exception& e) {
        logger.info("Answering feedback modules: %s", e.what());
    }
}
