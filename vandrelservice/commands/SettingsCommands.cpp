#include "vandrelservice/commands/SettingsCommands.h"

#include <string>

#include "vandrelservice/VandrelNls.h"
#include "vandrelservice/codec/P50XaCodec.h"
#include "vorn/text/DataConverter.h"

using vorn::DataConverter;

namespace {

constexpr int32_t MISSING = P50XaCodec::MISSING;
constexpr int32_t INVALID = P50XaCodec::INVALID;

std::string msg(unsigned int id) {
    return VandrelNls::msg(id);
}

std::string number(unsigned int value) {
    return DataConverter::toStr(static_cast<int32_t>(value));
}

// ST and SC: checked alike, neither supported.
unsigned int checkTimerOrCounter(int32_t which, int32_t value, unsigned int unsupported) {
    if (which == INVALID || value == INVALID) {
        return VandrelNls::PARAMETER_INVALID;
    }
    if (which == MISSING) {
        return VandrelNls::PARAMETER_MISSING;
    }
    if (which >= 1 && which <= 8 && (value == MISSING || value == 0 || value == 1)) {
        return unsupported;
    }
    return VandrelNls::PARAMETER_INVALID;
}

} // namespace

SettingsCommands::SettingsCommands(CommandContext& commandContext, LineFramer& lineFramer)
    : context(commandContext), framer(lineFramer) {}

void SettingsCommands::cmdB(int32_t rate) {
    uint32_t& baudRate = context.state().baudRate;
    switch (rate) {
    case 2400:
    case 4800:
    case 9600:
    case 19200:
    case 38400:
    case 57600:
    case 115200:
        baudRate = static_cast<uint32_t>(rate);
        context.answer(VandrelNls::msg(VandrelNls::BAUDRATE_CHANGED, static_cast<unsigned long>(rate)));
        break;
    case MISSING:
        context.answer(VandrelNls::msg(VandrelNls::BAUDRATE_IS, static_cast<unsigned long>(baudRate)));
        break;
    default:
        context.answer(msg(VandrelNls::BAUDRATE_INVALID));
        break;
    }
}

void SettingsCommands::cmdCt(int32_t value) {
    bool& leadingCr = context.state().leadingCr;
    if (value == INVALID || value > 1) {
        context.answer(msg(VandrelNls::PARAMETER_INVALID));
    } else if (value == MISSING) {
        context.answer(leadingCr ? "1" : "0");
    } else {
        leadingCr = value == 1;
        context.answer(msg(leadingCr ? VandrelNls::LEADING_CR_ON : VandrelNls::LEADING_CR_OFF));
    }
}

void SettingsCommands::cmdId(int32_t value) {
    unsigned char& id = context.state().specialOptions[InterfaceState::INTERFACE_ID];
    if (value == MISSING) {
        context.answer(number(id));
    } else if (value == 1) {
        id = 1;
        context.answer(msg(VandrelNls::OK));
    } else if (value == 4 || value == 5) {
        id = static_cast<unsigned char>(value);
        context.answer(msg(VandrelNls::VALUE_SET_NOT_SUPPORTED));
    } else {
        context.answer(msg(VandrelNls::PARAMETER_INVALID));
    }
}

void SettingsCommands::cmdMt(int32_t min, int32_t max) {
    unsigned char* options = context.state().specialOptions;
    if (min == INVALID || max == INVALID || min > 255 || max > 255) {
        context.answer(msg(VandrelNls::PARAMETER_INVALID));
    } else if (min == MISSING && max == MISSING) {
        const unsigned int low = options[InterfaceState::TURNOUT_MIN];
        const unsigned int high = options[InterfaceState::TURNOUT_MAX];
        context.answer("min=" + number(low) + "(" + number(low * 50) + "ms) max=" + number(high) + "(" +
                       number(high * 50) + "ms).");
    } else if (min >= 1 && max >= 1 && min > max) {
        context.answer(msg(VandrelNls::MAX_BELOW_MIN));
    } else {
        if (min != MISSING) {
            options[InterfaceState::TURNOUT_MIN] = static_cast<unsigned char>(min);
        }
        if (max != MISSING) {
            options[InterfaceState::TURNOUT_MAX] = static_cast<unsigned char>(max);
        }
        context.answer(msg(VandrelNls::OK));
    }
}

void SettingsCommands::cmdNr(int32_t value) {
    if (value == INVALID || value > 1) {
        context.answer(msg(VandrelNls::PARAMETER_INVALID));
    } else if (value == MISSING) {
        context.answer("0");
    } else {
        context.answer(msg(value == 0 ? VandrelNls::OK : VandrelNls::VALUE_NOT_SUPPORTED));
    }
}

void SettingsCommands::cmdPx(int32_t value) {
    if (value == MISSING) {
        context.answer(std::string(1, framer.getEscapeChar()));
    } else if (value == 0) {
        framer.setP50xEnabled(false);
        context.answer(msg(VandrelNls::P50X_DISABLED));
    } else if (value >= 0x50 && value <= 0x5F) {
        framer.setEscapeChar(static_cast<char>(value));
        context.answer("'" + std::string(1, framer.getEscapeChar()) + "' " + msg(VandrelNls::VALUE_SET));
    } else {
        context.answer(msg(VandrelNls::PARAMETER_INVALID));
    }
}

void SettingsCommands::cmdRt(int32_t value) {
    unsigned char& time = context.state().specialOptions[InterfaceState::TURNOUT_TIME];
    if (value == INVALID || value > 255) {
        context.answer(msg(VandrelNls::PARAMETER_INVALID));
    } else if (value == MISSING) {
        context.answer(number(time));
    } else {
        time = static_cast<unsigned char>(value);
        context.answer(msg(VandrelNls::OK));
    }
}

void SettingsCommands::cmdRw() {
    context.answer(msg(VandrelNls::OK));
}

void SettingsCommands::cmdSc(int32_t counter, int32_t value) {
    context.answer(msg(checkTimerOrCounter(counter, value, VandrelNls::COUNTER_NOT_SUPPORTED)));
}

void SettingsCommands::cmdSt(int32_t timer, int32_t value) {
    context.answer(msg(checkTimerOrCounter(timer, value, VandrelNls::TIMER_NOT_SUPPORTED)));
}

void SettingsCommands::cmdSe(int32_t value) {
    unsigned char& groups = context.state().specialOptions[InterfaceState::FEEDBACK_GROUPS];
    if (value == INVALID) {
        context.answer(msg(VandrelNls::PARAMETER_INVALID));
    } else if (value == MISSING) {
        context.answer(number(groups));
    } else {
        groups = static_cast<unsigned char>(value % 256);
        context.answer(msg(VandrelNls::OK));
    }
}

void SettingsCommands::cmdSo(int32_t option) {
    if (option == INVALID || option >= static_cast<int32_t>(InterfaceState::SPECIAL_OPTIONS)) {
        context.answer(msg(VandrelNls::PARAMETER_INVALID));
    } else if (option == MISSING) {
        context.answer(msg(VandrelNls::PARAMETER_MISSING));
    } else {
        context.answer(number(context.state().specialOptions[option]));
    }
}

void SettingsCommands::cmdSr(int32_t value) {
    bool& autoReset = context.state().feedbackAutoReset;
    if (value == INVALID || value > 1) {
        context.answer(msg(VandrelNls::PARAMETER_INVALID));
    } else if (value == MISSING) {
        context.answer(autoReset ? "1" : "0");
    } else {
        autoReset = value == 1;
        context.answer(msg(VandrelNls::OK));
    }
}

void SettingsCommands::cmdSx(int32_t timerSource, int32_t counterSource) {
    unsigned char* options = context.state().specialOptions;
    if (timerSource == INVALID || counterSource == INVALID) {
        context.answer(msg(VandrelNls::PARAMETER_INVALID));
    } else if (timerSource == MISSING && counterSource == MISSING) {
        context.answer("TimerSource:" + number(options[InterfaceState::TIMER_SOURCE]) +
                       " CounterSource:" + number(options[InterfaceState::COUNTER_SOURCE]) + ".");
    } else {
        if (timerSource != MISSING) {
            options[InterfaceState::TIMER_SOURCE] = static_cast<unsigned char>(timerSource % 256);
        }
        if (counterSource != MISSING) {
            options[InterfaceState::COUNTER_SOURCE] = static_cast<unsigned char>(counterSource % 256);
        }
        context.answer(msg(VandrelNls::OK));
    }
}

void SettingsCommands::cmdZzA(int32_t value) {
    if (value == 0 || value == 1) {
        framer.setP50Enabled(value == 0);
        context.answer(msg(VandrelNls::OK));
    } else {
        context.answer(msg(VandrelNls::PARAMETER_INVALID));
    }
}
