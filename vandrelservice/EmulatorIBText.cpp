// P50Xa: the completion of a text line, its command words, the parameter grammar, and the power, halt,
// status and boot commands.

#include <cstdint>
#include <string>

#include "vandrelservice/EmulatorIB.h"
#include "vandrelservice/VandrelNls.h"
#include "vorn/DataConverter.h"
#include "vorn/Exception.h"
#include "zel_client/Version.h"

using vorn::DataConverter;
using vorn::Pointer;

namespace {

std::string errorText(const vorn::Exception& e) {
    return VandrelNls::msg(VandrelNls::ERROR_TEXT, e.getMessage().c_str());
}

} // namespace

bool EmulatorIB::parseP50XaCommand() {
    P50XaCodec::Command command;
    // A line whose word is not known is consumed without an answer.
    if (P50XaCodec::decode(framer.command(), command)) {
        runText(command);
    }
    return true;
}

void EmulatorIB::runText(const P50XaCodec::Command& command) {
    // The operations that read their parameters themselves get the line again.
    std::string line = P50XaCodec::encode(command);
    switch (command.word) {
    case P50XaCodec::EMPTY:
        answer("");
        break;
    case P50XaCodec::AT_AT:
        cmdP50XaAtAt();
        break;
    case P50XaCodec::AT:
        cmdP50XaAt();
        break;
    case P50XaCodec::B:
        cmdP50XaB(command.param(0));
        break;
    case P50XaCodec::CT:
        cmdP50XaCt(command.param(0));
        break;
    case P50XaCodec::F:
        locoCommands.parseF(command);
        break;
    case P50XaCodec::GO:
        cmdP50XaGo();
        break;
    case P50XaCodec::HALT:
        cmdP50XaHalt();
        break;
    case P50XaCodec::HL:
        cmdP50XaHL();
        break;
    case P50XaCodec::HT:
        cmdP50XaHT();
        break;
    case P50XaCodec::HF:
        cmdP50XaHF();
        break;
    case P50XaCodec::H:
        cmdP50XaH();
        break;
    case P50XaCodec::ID:
        cmdP50XaId(command.param(0));
        break;
    case P50XaCodec::LC:
        locoCommands.parseLc(command);
        break;
    case P50XaCodec::L:
        locoCommands.parseL(command);
        break;
    case P50XaCodec::MT:
        cmdP50XaMt(command.param(0), command.param(1));
        break;
    case P50XaCodec::NR:
        cmdP50XaNr(command.param(0));
        break;
    case P50XaCodec::PX:
        cmdP50XaPx(command.param(0));
        break;
    case P50XaCodec::RT:
        cmdP50XaRt(command.param(0));
        break;
    case P50XaCodec::RW:
        cmdP50XaRw(command.param(0), command.param(1), command.param(2));
        break;
    case P50XaCodec::SC:
        cmdP50XaSc(command.param(0), command.param(1));
        break;
    case P50XaCodec::SE:
        cmdP50XaSe(command.param(0));
        break;
    case P50XaCodec::SO:
        cmdP50XaSo(command.param(0));
        break;
    case P50XaCodec::SR:
        cmdP50XaSr(command.param(0));
        break;
    case P50XaCodec::SS:
        cmdP50XaSs(command.param(0));
        break;
    case P50XaCodec::STOP:
        cmdP50XaStop();
        break;
    case P50XaCodec::ST:
        cmdP50XaSt(command.param(0), command.param(1));
        break;
    case P50XaCodec::SX:
        cmdP50XaSx(command.param(0), command.param(1));
        break;
    case P50XaCodec::TR:
        parseP50XaTr(line);
        break;
    case P50XaCodec::T:
        parseP50XaT(line);
        break;
    case P50XaCodec::V:
        cmdP50XaV();
        break;
    case P50XaCodec::Y:
        cmdP50XaY();
        break;
    case P50XaCodec::ZZA:
        cmdP50XaZzA(command.param(0));
        break;
    }
}

int32_t EmulatorIB::parseParam(std::string& text, int index) {
    return P50XaCodec::parseParam(text, index);
}

int32_t EmulatorIB::parseParam(std::string& text, int index, char first, char second) {
    return P50XaCodec::parseParam(text, index, first, second);
}

int32_t EmulatorIB::parseNumber(std::string& text) {
    return P50XaCodec::parseNumber(text);
}

int32_t EmulatorIB::parseNumber(std::string text, int base) {
    return P50XaCodec::parseNumber(text, base);
}

void EmulatorIB::cmdP50XaGo() {
    try {
        const bool wasHalted = isHaltModus();
        if (clientLayout->hasPower()) {
            switchTrackPower(true);
        }
        setHaltModus(false);
        std::string text = VandrelNls::msg(VandrelNls::POWER_ON);
        if (wasHalted && !isHaltModus()) {
            text += " " + VandrelNls::msg(VandrelNls::STOP_MODE_DISABLED);
        }
        answer(text);
    } catch (const vorn::Exception& e) {
        answer(errorText(e));
    }
}

void EmulatorIB::cmdP50XaStop() {
    try {
        if (clientLayout->hasPower()) {
            switchTrackPower(false);
        }
        answer(VandrelNls::msg(VandrelNls::POWER_OFF));
    } catch (const vorn::Exception& e) {
        answer(errorText(e));
    }
}

void EmulatorIB::cmdP50XaHalt() {
    try {
        setHaltModus(true);
    } catch (const vorn::Exception& e) {
        // One answer per command: halt mode did not come on.
        answer(errorText(e));
        return;
    }
    answer(VandrelNls::msg(VandrelNls::STOP_MODE_ENABLED));
}

void EmulatorIB::cmdP50XaY() {
    try {
        std::string text;
        if (!clientLayout->hasPower()) {
            text = VandrelNls::msg(VandrelNls::POWER_NOT_SWITCHABLE);
        } else {
            text = VandrelNls::msg(isTrackPower() ? VandrelNls::POWER_ON : VandrelNls::POWER_OFF);
        }
        text += " ";
        text +=
            VandrelNls::msg(isHaltModus() ? VandrelNls::STOP_MODE_ENABLED : VandrelNls::STOP_MODE_DISABLED);
        answer(text);
    } catch (const vorn::Exception& e) {
        answer(errorText(e));
    }
}

void EmulatorIB::cmdP50XaAt() {
    try {
        if (clientLayout->hasPower()) {
            switchTrackPower(false);
        }
        clientLayout->stopAllLocos();
        reset();
        answer(VandrelNls::msg(VandrelNls::WARM_BOOT));
    } catch (const vorn::Exception& e) {
        answer(errorText(e));
    }
}

void EmulatorIB::cmdP50XaAtAt() {
    try {
        clientLayout->restartAllSystems();
        answer(VandrelNls::msg(VandrelNls::COLD_BOOT));
    } catch (const vorn::Exception& e) {
        answer(errorText(e));
    }
}

void EmulatorIB::cmdP50XaV() {
    try {
        std::string text;
        uint32_t number = 0;
        clientLayout->queryVersion(text, number);
        answer(text + " " + DataConverter::toStr(number / 100) + "." +
               DataConverter::padLeft(DataConverter::toStr(number % 100), '0', 2));
    } catch (const vorn::Exception& e) {
        answer(errorText(e));
    }
}

void EmulatorIB::cmdP50XaH() {
    answer(VandrelNls::msg(VandrelNls::NO_HELP));
}

void EmulatorIB::cmdP50XaHF() {
    answer(VandrelNls::msg(VandrelNls::NO_HELP));
}

void EmulatorIB::cmdP50XaHT() {
    answer(VandrelNls::msg(VandrelNls::NO_HELP));
}

void EmulatorIB::cmdP50XaHL() {
    answer(VandrelNls::msg(VandrelNls::NO_HELP));
}
