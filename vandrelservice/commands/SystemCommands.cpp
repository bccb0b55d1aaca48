#include "vandrelservice/commands/SystemCommands.h"

#include "vandrelservice/VandrelNls.h"
#include "vandrelservice/codec/P50Codec.h"
#include "vandrelservice/codec/P50XbCodec.h"
#include "vorn/core/Exception.h"
#include "vorn/text/DataConverter.h"

using vorn::DataConverter;

vorn::Logger SystemCommands::logger = vorn::Logger::getInstance(vorn::Logger::ERROR, "SystemCommands");

SystemCommands::SystemCommands(CommandContext& commandContext, LineFramer& lineFramer,
                               P50Commands& p50Commands)
    : context(commandContext), framer(lineFramer), p50(p50Commands) {}

void SystemCommands::reset() {
    framer.reset();
    context.state().reset();
}

void SystemCommands::cmdGo() {
    EmulatedLayout& layout = context.layout();
    try {
        const bool wasHalted = layout.isHaltModus();
        if (layout.hasPower()) {
            layout.switchTrackPower(true);
        }
        layout.setHaltModus(false);
        std::string text = VandrelNls::msg(VandrelNls::POWER_ON);
        if (wasHalted && !layout.isHaltModus()) {
            text += " " + VandrelNls::msg(VandrelNls::STOP_MODE_DISABLED);
        }
        context.answer(text);
    } catch (const vorn::Exception& e) {
        context.answer(CommandContext::errorText(e));
    }
}

void SystemCommands::cmdStop() {
    try {
        if (context.layout().hasPower()) {
            context.layout().switchTrackPower(false);
        }
        context.answer(VandrelNls::msg(VandrelNls::POWER_OFF));
    } catch (const vorn::Exception& e) {
        context.answer(CommandContext::errorText(e));
    }
}

void SystemCommands::cmdHalt() {
    try {
        context.layout().setHaltModus(true);
    } catch (const vorn::Exception& e) {
        // One answer per command: halt mode did not come on.
        context.answer(CommandContext::errorText(e));
        return;
    }
    context.answer(VandrelNls::msg(VandrelNls::STOP_MODE_ENABLED));
}

void SystemCommands::cmdY() {
    EmulatedLayout& layout = context.layout();
    try {
        std::string text;
        if (!layout.hasPower()) {
            text = VandrelNls::msg(VandrelNls::POWER_NOT_SWITCHABLE);
        } else {
            text = VandrelNls::msg(layout.isTrackPower() ? VandrelNls::POWER_ON : VandrelNls::POWER_OFF);
        }
        text += " ";
        text += VandrelNls::msg(layout.isHaltModus() ? VandrelNls::STOP_MODE_ENABLED
                                                     : VandrelNls::STOP_MODE_DISABLED);
        context.answer(text);
    } catch (const vorn::Exception& e) {
        context.answer(CommandContext::errorText(e));
    }
}

void SystemCommands::cmdAt() {
    try {
        if (context.layout().hasPower()) {
            context.layout().switchTrackPower(false);
        }
        context.layout().stopAllLocos();
        reset();
        context.answer(VandrelNls::msg(VandrelNls::WARM_BOOT));
    } catch (const vorn::Exception& e) {
        context.answer(CommandContext::errorText(e));
    }
}

void SystemCommands::cmdAtAt() {
    try {
        context.layout().restartAllSystems();
        context.answer(VandrelNls::msg(VandrelNls::COLD_BOOT));
    } catch (const vorn::Exception& e) {
        context.answer(CommandContext::errorText(e));
    }
}

void SystemCommands::cmdV() {
    try {
        std::string text;
        uint32_t number = 0;
        context.layout().queryVersion(text, number);
        context.answer(text + " " + DataConverter::toStr(number / 100) + "." +
                       DataConverter::padLeft(DataConverter::toStr(number % 100), '0', 2));
    } catch (const vorn::Exception& e) {
        context.answer(CommandContext::errorText(e));
    }
}

void SystemCommands::cmdH() {
    context.answer(VandrelNls::msg(VandrelNls::NO_HELP));
}

void SystemCommands::cmdXVer() {
    context.send(P50XbCodec::versionRecords());
}

void SystemCommands::cmdXCh(unsigned char character) {
    if (character >= 0x50 && character <= 0x5F) {
        framer.setEscapeChar(static_cast<char>(character));
        context.send(P50XbCodec::OK);
    } else if (character == 0) {
        framer.setP50xEnabled(false);
        context.send(P50XbCodec::OK);
    } else {
        context.send(P50XbCodec::PARAMETER_OUT_OF_RANGE);
    }
}

void SystemCommands::cmdXStatus() {
    EmulatedLayout& layout = context.layout();
    uint8_t status = 0;
    // Without a Power group the track counts as powered.
    if (!layout.hasPower() || layout.isTrackPowerOn()) {
        status |= 0x08;
    }
    if (layout.isHaltModus()) {
        status |= 0x10;
    }
    context.send(status);
}

void SystemCommands::cmdXSoGet(uint16_t option) {
    if (option >= InterfaceState::SPECIAL_OPTIONS) {
        context.send(P50XbCodec::PARAMETER_OUT_OF_RANGE);
        return;
    }
    context.send(P50XbCodec::OK);
    context.send(context.state().specialOptions[option]);
}

void SystemCommands::cmdXHalt() {
    try {
        context.layout().setHaltModus(true);
    } catch (const vorn::Exception& e) {
        logger.info("Halt: %s", e.what());
    }
    context.send(P50XbCodec::OK);
}

void SystemCommands::cmdXPwrOff() {
    try {
        if (context.layout().hasPower()) {
            context.layout().switchTrackPower(false);
        }
    } catch (const vorn::Exception& e) {
        logger.info("Power off: %s", e.what());
    }
    context.send(P50XbCodec::OK);
}

void SystemCommands::cmdXPwrOn() {
    bool done = true;
    try {
        if (context.layout().hasPower()) {
            context.layout().switchTrackPower(true);
        }
        context.layout().setHaltModus(false);
    } catch (const vorn::Exception& e) {
        logger.info("Power on: %s", e.what());
        done = false;
    }
    context.send(done ? P50XbCodec::OK : P50XbCodec::POWER_OFF);
}

void SystemCommands::cmdXNop() {
    context.send(P50XbCodec::OK);
}

void SystemCommands::cmdXEvent() {
    InterfaceState& state = context.state();
    P50XbCodec::Events events;
    // In this order: a halt change is asked for only when no power change is told.
    events.shortCircuit = state.shortCircuitEvent.exchange(false);
    events.powerOrHaltChanged =
        state.powerChangedEvent.exchange(false) || context.layout().isHaltModusChanged();
    events.changedModules = !state.changedModules.empty();
    events.powerOff = state.powerOffEvent.exchange(false);
    const std::string bytes = P50XbCodec::events(events);
    for (char byte : bytes) {
        context.send(static_cast<uint8_t>(byte));
    }
}

void SystemCommands::cmdXEvtLok() {
    // No locomotive events are kept.
    context.send(0x80);
}

void SystemCommands::cmdXP50Len(const std::string& bytes) {
    context.send(P50XbCodec::OK);
    P50Codec embedded;
    P50Codec::Command command;
    for (char byte : bytes) {
        if (embedded.decode(static_cast<uint8_t>(byte), command)) {
            p50.run(command);
        }
    }
}
