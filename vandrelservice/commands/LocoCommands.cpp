#include "vandrelservice/commands/LocoCommands.h"

#include <string>

#include "vandrelservice/VandrelNls.h"
#include "vorn/core/Exception.h"
#include "vorn/text/DataConverter.h"

using vorn::DataConverter;
using vorn::Pointer;

namespace {

constexpr int32_t MISSING = P50XaCodec::MISSING;
constexpr int32_t INVALID = P50XaCodec::INVALID;
constexpr int32_t HIGHEST_SPEED = 127;

// A function or direction parameter: absent, 0 or 1.
bool isFlag(int32_t value) {
    return value == MISSING || value == 0 || value == 1;
}

} // namespace

LocoCommands::LocoCommands(CommandContext& commandContext) : context(commandContext) {}

int LocoCommands::calculateFahrstufeFromSpeed(int speed, uint32_t maxSpeedStep) const {
    const int max = static_cast<int>(maxSpeedStep);
    if (context.state().railwareFix) {
        return speed <= 0 ? 0 : (speed - 1) * max / 126 + 1;
    }
    return speed <= 1 ? 0 : (speed - 2) * max / 126 + 1;
}

int LocoCommands::calculateSpeed(EmulatedLoco& loco) const {
    const bool railwareFix = context.state().railwareFix;
    if (!railwareFix && loco.isEmergencyStop()) {
        return 1;
    }
    const int step = static_cast<int>(loco.getSpeedStep());
    const int max = static_cast<int>(loco.getMaxSpeedStep());
    // A protocol without steps has no speed to show.
    if (step == 0 || max == 0) {
        return 0;
    }
    return 126 * (step - 1) / max + (railwareFix ? 1 : 2);
}

void LocoCommands::implLok(EmulatedLoco& loco, int speed, bool forwards, bool f0, bool f1, bool f2, bool f3,
                           bool f4) {
    if (speed >= 0) {
        if (!context.state().railwareFix && speed == 1) {
            loco.setEmergencyStop(true);
        } else {
            const int step = calculateFahrstufeFromSpeed(speed, loco.getMaxSpeedStep());
            // The service keeps an emergency stop through new speeds: a driving speed ends it, as on
            // an Intellibox. Halt mode drops the speed, so the stop stays then, as it does for a step
            // the protocol does not have.
            if (loco.isEmergencyStop() && !context.layout().isHaltModus() &&
                step <= static_cast<int>(loco.getMaxSpeedStep())) {
                loco.setEmergencyStop(false);
            }
            loco.setSpeedStep(static_cast<uint32_t>(step));
        }
    }
    const EmulatedLoco::Direction wanted = forwards ? EmulatedLoco::FORWARDS : EmulatedLoco::REARWARDS;
    if (loco.getDirection() != wanted) {
        loco.setToggleImpulse(true);
        loco.setDirection(wanted);
        loco.setToggleImpulse(false);
    }
    const bool functions[] = {f0, f1, f2, f3, f4};
    const uint32_t count = loco.getMaxFunctions();
    for (uint32_t i = 0; i < 5 && i < count; ++i) {
        loco.setFunction(i, functions[i] ? 1 : 0);
    }
}

void LocoCommands::parseL(const P50XaCodec::Command& command) {
    const int32_t address = command.param(0);
    const int32_t speed = command.param(1);
    const int32_t f0 = command.param(2);
    const int32_t direction = command.param(3);
    const int32_t f1 = command.param(4);
    const int32_t f2 = command.param(5);
    const int32_t f3 = command.param(6);
    const int32_t f4 = command.param(7);
    if (address == MISSING) {
        context.answer(VandrelNls::msg(VandrelNls::ADDRESS_MISSING));
        return;
    }
    if (!isFlag(f1) || !isFlag(f2) || !isFlag(f3) || !isFlag(f4)) {
        context.answer(VandrelNls::msg(VandrelNls::PARAMETER_INVALID));
        return;
    }
    try {
        // An invalid address (-1) reads as the highest unsigned one, which the lookup refuses.
        Pointer<EmulatedLoco> loco = context.layout().findLoco(static_cast<uint32_t>(address));
        if (speed == MISSING && f0 == MISSING && direction == MISSING && f1 == MISSING && f2 == MISSING &&
            f3 == MISSING && f4 == MISSING) {
            cmdL(*loco);
        } else if (speed == INVALID || speed > HIGHEST_SPEED) {
            context.answer(VandrelNls::msg(VandrelNls::SPEED_INVALID));
        } else if (!isFlag(direction)) {
            context.answer(VandrelNls::msg(VandrelNls::DIRECTION_INVALID));
        } else if (!isFlag(f0)) {
            context.answer(VandrelNls::msg(VandrelNls::FUNCTION_INVALID, 0u));
        } else {
            cmdL(*loco, speed, f0, direction, f1, f2, f3, f4);
        }
    } catch (const vorn::Exception& e) {
        context.answer(CommandContext::errorText(e));
    }
}

void LocoCommands::cmdL(EmulatedLoco& loco) {
    try {
        std::string text = "Lokadr.:" + DataConverter::toStr(loco.getAddress()) +
                           " V:" + DataConverter::toStr(static_cast<int32_t>(calculateSpeed(loco))) + "(" +
                           DataConverter::toStr(loco.getSpeedStep()) + ")";
        if (loco.getDirection() == EmulatedLoco::FORWARDS) {
            text += " " + VandrelNls::msg(VandrelNls::FORWARDS);
        } else if (loco.getDirection() == EmulatedLoco::REARWARDS) {
            text += " " + VandrelNls::msg(VandrelNls::REARWARDS);
        }
        if (loco.isToggleImpulse()) {
            text += " fru";
        }
        const uint32_t count = loco.getMaxFunctions();
        for (uint32_t i = 0; i < count && i < 5; ++i) {
            text += " F" + DataConverter::toStr(i) + ":" + DataConverter::toStr(loco.getFunction(i));
        }
        context.answer(text + ".");
    } catch (const vorn::Exception& e) {
        context.answer(CommandContext::errorText(e));
    }
}

void LocoCommands::cmdL(EmulatedLoco& loco, int32_t speed, int32_t f0, int32_t direction, int32_t f1,
                        int32_t f2, int32_t f3, int32_t f4) {
    EmulatedLayout& layout = context.layout();
    try {
        // What the line leaves out stays as the decoder holds it; an absent speed leaves the step.
        if (direction == MISSING) {
            direction = loco.getDirection() == EmulatedLoco::REARWARDS ? 0 : 1;
        }
        const uint32_t count = loco.getMaxFunctions();
        int32_t functions[] = {f0, f1, f2, f3, f4};
        for (uint32_t i = 0; i < 5; ++i) {
            if (functions[i] == MISSING) {
                functions[i] = i < count ? static_cast<int32_t>(loco.getFunction(i)) : 0;
            }
        }
        implLok(loco, speed, direction > 0, functions[0] > 0, functions[1] > 0, functions[2] > 0,
                functions[3] > 0, functions[4] > 0);
        std::string text = VandrelNls::msg(VandrelNls::OK);
        if (layout.hasPower() && !layout.isTrackPowerOn()) {
            text += " " + VandrelNls::msg(VandrelNls::POWER_OFF);
        } else if (layout.isHaltModus() && speed > 1) {
            text += " " + VandrelNls::msg(VandrelNls::STOP_MODE_ENABLED);
        }
        context.answer(text);
    } catch (const vorn::Exception& e) {
        context.answer(CommandContext::errorText(e));
    }
}

void LocoCommands::parseF(const P50XaCodec::Command& command) {
    const int32_t address = command.param(0);
    int32_t functions[8];
    for (std::size_t i = 0; i < 8; ++i) {
        functions[i] = command.param(i + 1);
    }
    if (address == MISSING) {
        context.answer(VandrelNls::msg(VandrelNls::ADDRESS_MISSING));
        return;
    }
    for (int32_t value : functions) {
        if (!isFlag(value)) {
            context.answer(VandrelNls::msg(VandrelNls::PARAMETER_INVALID));
            return;
        }
    }
    try {
        cmdF(*context.layout().findLoco(static_cast<uint32_t>(address)), functions);
    } catch (const vorn::Exception& e) {
        context.answer(CommandContext::errorText(e));
    }
}

void LocoCommands::cmdF(EmulatedLoco& loco, const int32_t functions[8]) {
    try {
        const uint32_t count = loco.getMaxFunctions();
        for (uint32_t i = 1; i <= 8; ++i) {
            if (count > i && functions[i - 1] != MISSING) {
                loco.setFunction(i, static_cast<uint32_t>(functions[i - 1]));
            }
        }
        std::string text =
            VandrelNls::msg(VandrelNls::LOCO_ADDRESS, static_cast<unsigned long>(loco.getAddress()));
        for (uint32_t i = 1; i <= 8 && i < count; ++i) {
            text += " F" + DataConverter::toStr(i) + ":" + DataConverter::toStr(loco.getFunction(i));
        }
        context.answer(text);
    } catch (const vorn::Exception& e) {
        context.answer(CommandContext::errorText(e));
    }
}

void LocoCommands::parseLc(const P50XaCodec::Command& command) {
    const int32_t address = command.param(0);
    if (address == MISSING) {
        context.answer(VandrelNls::msg(VandrelNls::ADDRESS_MISSING));
        return;
    }
    try {
        context.answer(context.layout().describeLocoProtocol(static_cast<uint32_t>(address)));
    } catch (const vorn::Exception& e) {
        context.answer(CommandContext::errorText(e));
    }
}

Pointer<EmulatedLoco> LocoCommands::findOrRefuse(uint16_t address) {
    try {
        return context.layout().findLoco(address);
    } catch (const vorn::Exception&) {
        context.send(P50XbCodec::NO_LOCO);
        return Pointer<EmulatedLoco>();
    }
}

void LocoCommands::cmdXLok(const P50XbCodec::Command& command) {
    Pointer<EmulatedLoco> loco = findOrRefuse(command.address);
    if (loco.isNull()) {
        return;
    }
    const uint8_t flags = command.flags;
    try {
        bool f[4];
        const uint32_t count = loco->getMaxFunctions();
        for (uint32_t i = 1; i <= 4; ++i) {
            if ((flags & 0x80) != 0) {
                f[i - 1] = (flags >> (i - 1)) & 1u;
            } else {
                f[i - 1] = count > i && loco->getFunction(i) != 0;
            }
        }
        implLok(*loco, command.value, (flags & 0x20) != 0, (flags & 0x10) != 0, f[0], f[1], f[2], f[3]);
    } catch (const vorn::Exception&) {
        context.send(P50XbCodec::LOCO_FAILED);
        return;
    }
    EmulatedLayout& layout = context.layout();
    if (layout.hasPower() && !layout.isTrackPowerOn()) {
        context.send(P50XbCodec::LOCO_POWER_OFF);
    } else if (layout.isHaltModus()) {
        context.send(P50XbCodec::LOCO_HALTED);
    } else {
        context.send(P50XbCodec::OK);
    }
}

void LocoCommands::cmdXFunc(const P50XbCodec::Command& command, uint32_t first) {
    Pointer<EmulatedLoco> loco = findOrRefuse(command.address);
    if (loco.isNull()) {
        return;
    }
    try {
        const uint32_t count = loco->getMaxFunctions();
        for (uint32_t i = 0; i < 8; ++i) {
            if (count > first + i) {
                loco->setFunction(first + i, (command.value >> i) & 1u);
            }
        }
    } catch (const vorn::Exception&) {
        context.send(P50XbCodec::LOCO_FAILED);
        return;
    }
    context.send(P50XbCodec::OK);
}

unsigned char LocoCommands::getFunctionByte(EmulatedLoco& loco, uint32_t first) {
    unsigned char bits = 0;
    try {
        const uint32_t count = loco.getMaxFunctions();
        for (uint32_t i = 0; i < 8; ++i) {
            if (count > first + i && loco.getFunction(first + i) != 0) {
                bits |= static_cast<unsigned char>(1u << i);
            }
        }
    } catch (const vorn::Exception&) {
        // The bits gathered so far.
    }
    return bits;
}

void LocoCommands::cmdXFuncSts(const P50XbCodec::Command& command, uint32_t first) {
    Pointer<EmulatedLoco> loco = findOrRefuse(command.address);
    if (loco.isNull()) {
        return;
    }
    const unsigned char bits = getFunctionByte(*loco, first);
    context.send(P50XbCodec::OK);
    context.send(bits);
}

void LocoCommands::cmdXFunc34() {
    // Control programs send these for every locomotive with more functions; a refusal keeps them going
    // where silence would leave them waiting for an answer.
    context.send(P50XbCodec::PARAMETER_OUT_OF_RANGE);
}

void LocoCommands::cmdXLokSts(const P50XbCodec::Command& command) {
    Pointer<EmulatedLoco> loco = findOrRefuse(command.address);
    if (loco.isNull()) {
        return;
    }
    unsigned char bytes[3] = {0, 0, 0};
    try {
        bytes[0] = static_cast<unsigned char>(calculateSpeed(*loco));
        const uint32_t count = loco->getMaxFunctions();
        bool functions[5];
        for (uint32_t i = 0; i < 5; ++i) {
            functions[i] = count > i && loco->getFunction(i) != 0;
        }
        bytes[1] = P50XbCodec::locoFlags(functions, count, loco->getDirection() == EmulatedLoco::REARWARDS);
        if (loco->isEmergencyStop() || loco->isToggleImpulse()) {
            bytes[2] = 1;
        } else if (loco->getSpeedStep() != 0) {
            bytes[2] = static_cast<unsigned char>(loco->getSpeedStep() + 1);
        }
    } catch (const vorn::Exception&) {
        // The bytes filled so far.
    }
    context.send(P50XbCodec::OK);
    context.send(std::string(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

void LocoCommands::cmdXLokCfg(const P50XbCodec::Command& command) {
    Pointer<EmulatedLoco> loco = findOrRefuse(command.address);
    if (loco.isNull()) {
        return;
    }
    unsigned char bytes[4] = {0, 0, 0, 0};
    try {
        bytes[0] = DataConverter::startsWith(loco->getProtocolId(), "D") ? 2 : 0;
        const uint32_t steps = loco->getMaxSpeedStep();
        bytes[1] = static_cast<unsigned char>(steps > 255 ? 255 : steps);
        // The address as received, but for bits 6 and 7 of its high byte.
        bytes[2] = static_cast<unsigned char>(command.address & 0xFF);
        bytes[3] = static_cast<unsigned char>(((command.address >> 8) & 0x3F) | 0x40);
    } catch (const vorn::Exception&) {
        // The bytes filled so far.
    }
    context.send(P50XbCodec::OK);
    context.send(std::string(reinterpret_cast<const char*>(bytes), sizeof bytes));
}
