#include "vandrelservice/commands/TurnoutCommands.h"

#include <string>

#include "vandrelservice/VandrelNls.h"
#include "vorn/core/Exception.h"
#include "vorn/text/DataConverter.h"

using vorn::Pointer;

namespace {

constexpr int32_t MISSING = P50XaCodec::MISSING;
constexpr int32_t INVALID = P50XaCodec::INVALID;

// Whether the decoder's last known port is green (1).
bool isGreen(EmulatedTurnout& turnout) {
    uint32_t port = 0;
    return turnout.getLastPort(port) && port != 0;
}

} // namespace

TurnoutCommands::TurnoutCommands(CommandContext& commandContext) : context(commandContext) {}

void TurnoutCommands::implTrnt(EmulatedTurnout& turnout, bool port, bool on) {
    InterfaceState& state = context.state();
    turnout.setPort(port ? 1 : 0, on ? 1 : 0, state.specialOptions[InterfaceState::TURNOUT_MAX] * 50u);
    if (on) {
        state.switchedOnDecoders.insert(turnout.getAddress());
    }
}

bool TurnoutCommands::isTrntRes(uint16_t address) {
    return context.state().reservedTurnouts.count(address) != 0;
}

void TurnoutCommands::setTrntRes(uint16_t address, bool reserve) {
    if (reserve) {
        context.state().reservedTurnouts.insert(address);
    } else {
        context.state().reservedTurnouts.erase(address);
    }
}

void TurnoutCommands::parseT(const P50XaCodec::Command& command) {
    const int32_t address = command.param(0);
    const int32_t port = command.param(1);
    const int32_t state = command.param(2);
    if (address == MISSING) {
        context.answer(VandrelNls::msg(VandrelNls::ADDRESS_MISSING));
        return;
    }
    try {
        // An invalid address (-1) reads as the highest unsigned one, which the lookup refuses.
        Pointer<EmulatedTurnout> turnout = context.layout().findTurnout(static_cast<uint32_t>(address));
        if (port == MISSING && state == MISSING) {
            cmdT(*turnout);
        } else if (port != 0 && port != 1) {
            context.answer(VandrelNls::msg(VandrelNls::POSITION_INVALID));
        } else if (state == INVALID || state > 1) {
            context.answer(VandrelNls::msg(VandrelNls::STATE_INVALID));
        } else {
            cmdT(*turnout, port, state);
        }
    } catch (const vorn::Exception& e) {
        context.answer(CommandContext::errorText(e));
    }
}

void TurnoutCommands::cmdT(EmulatedTurnout& turnout) {
    std::string text;
    uint32_t port = 0;
    const bool known = turnout.getLastPort(port);
    if (known && port == 1) {
        text = "G";
    } else if (known && port == 0) {
        text = "R";
    }
    context.answer(text + vorn::DataConverter::toStr(turnout.getPortState()));
}

void TurnoutCommands::cmdT(EmulatedTurnout& turnout, int32_t port, int32_t state) {
    try {
        // A missing state switches off.
        implTrnt(turnout, port > 0, state > 0);
        context.answer(VandrelNls::msg(VandrelNls::OK));
    } catch (const vorn::Exception& e) {
        context.answer(CommandContext::errorText(e));
    }
}

void TurnoutCommands::parseTr(const P50XaCodec::Command& command) {
    const int32_t address = command.param(0);
    const int32_t value = command.param(1);
    if (address == MISSING) {
        context.answer(VandrelNls::msg(VandrelNls::ADDRESS_MISSING));
        return;
    }
    if (value == INVALID) {
        context.answer(VandrelNls::msg(VandrelNls::PARAMETER_INVALID));
        return;
    }
    try {
        // Only the address is checked: a reservation needs no decoder.
        context.layout().checkTurnoutAddress(static_cast<uint32_t>(address));
        if (value == MISSING) {
            cmdTr(address);
        } else if (value > 1) {
            context.answer(VandrelNls::msg(VandrelNls::PARAMETER_INVALID));
        } else {
            cmdTr(address, value);
        }
    } catch (const vorn::Exception& e) {
        context.answer(CommandContext::errorText(e));
    }
}

void TurnoutCommands::cmdTr(int32_t address) {
    context.answer(isTrntRes(static_cast<uint16_t>(address)) ? "1" : "0");
}

void TurnoutCommands::cmdTr(int32_t address, int32_t reserve) {
    setTrntRes(static_cast<uint16_t>(address), reserve == 1);
    context.answer(VandrelNls::msg(VandrelNls::OK));
}

void TurnoutCommands::cmdXTrnt(const P50XbCodec::Command& command) {
    EmulatedLayout& layout = context.layout();
    if (layout.hasPower() && !layout.isTrackPowerOn()) {
        context.send(P50XbCodec::POWER_OFF);
        return;
    }
    Pointer<EmulatedTurnout> turnout;
    try {
        turnout = layout.findTurnout(command.address);
    } catch (const vorn::Exception&) {
        context.send(P50XbCodec::NO_ACCESSORY);
        return;
    }
    setTrntRes(command.address, (command.flags & 0x20) != 0);
    if ((command.flags & 0x10) != 0) {
        // The reservation alone: done.
        context.send(P50XbCodec::OK);
        return;
    }
    try {
        implTrnt(*turnout, (command.flags & 0x80) != 0, (command.flags & 0x40) != 0);
    } catch (const vorn::Exception&) {
        context.send(P50XbCodec::ACCESSORY_FAILED);
        return;
    }
    context.send(P50XbCodec::OK);
}

void TurnoutCommands::cmdXTrntSts(const P50XbCodec::Command& command) {
    Pointer<EmulatedTurnout> turnout;
    try {
        turnout = context.layout().findTurnout(command.address);
    } catch (const vorn::Exception&) {
        context.send(P50XbCodec::NO_ACCESSORY);
        return;
    }
    unsigned char status = 0;
    try {
        if (vorn::DataConverter::startsWith(turnout->getProtocolId(), "D")) {
            status |= 0x01;
        }
        if (isTrntRes(command.address)) {
            status |= 0x02;
        }
        if (isGreen(*turnout)) {
            status |= 0x04;
        }
    } catch (const vorn::Exception&) {
        // The bits found so far.
    }
    context.send(std::string{static_cast<char>(P50XbCodec::OK), static_cast<char>(status)});
}

void TurnoutCommands::cmdXTrntGrp(const P50XbCodec::Command& command) {
    const unsigned char group = command.value;
    if (group == 0) {
        context.send(P50XbCodec::PARAMETER_OUT_OF_RANGE);
        return;
    }
    unsigned char green = 0;
    unsigned char reserved = 0;
    for (unsigned int i = 1; i <= 8; ++i) {
        const uint32_t address = 8u * (group - 1u) + i;
        const unsigned char bit = static_cast<unsigned char>(1u << (i - 1));
        try {
            Pointer<EmulatedTurnout> turnout = context.layout().findTurnout(address);
            if (isGreen(*turnout)) {
                green |= bit;
            }
            if (isTrntRes(static_cast<uint16_t>(address))) {
                reserved |= bit;
            }
        } catch (const vorn::Exception&) {
            // Reported red and not reserved.
        }
    }
    context.send(std::string{static_cast<char>(P50XbCodec::OK), static_cast<char>(green),
                             static_cast<char>(reserved)});
}

void TurnoutCommands::cmdXTrntFree() {
    context.state().reservedTurnouts.clear();
    context.send(P50XbCodec::OK);
}
