#include "vandrelservice/codec/P50Codec.h"

bool P50Codec::decode(uint8_t byte, Command& command) {
    if (waiting != NONE) {
        // The address byte comes second.
        static const Kind kinds[] = {LOCO, LOCO, FUNCTIONS, TURNOUT_ON};
        command.kind = kinds[waiting];
        command.code = firstByte;
        command.address = byte;
        waiting = NONE;
        return true;
    }
    Waiting wait = NONE;
    command.code = byte;
    command.address = 0;
    if (byte <= 31) {
        wait = FOR_LOCO;
    } else if (byte == 32) {
        command.kind = TURNOUTS_OFF;
    } else if (byte == 33 || byte == 34) {
        wait = FOR_TURNOUT;
    } else if (byte >= 64 && byte <= 79) {
        wait = FOR_FUNCTIONS;
    } else if (byte == 96 || byte == 97) {
        command.kind = POWER;
    } else if (byte == 128 || byte == 192) {
        command.kind = FEEDBACK_MODE;
    } else if (byte >= 129 && byte <= 159) {
        command.kind = FEEDBACK_MODULES;
    } else if (byte >= 193 && byte <= 223) {
        command.kind = FEEDBACK_MODULE;
    } else {
        // No meaning: ignored.
        return false;
    }
    if (wait != NONE) {
        waiting = wait;
        firstByte = byte;
        return false;
    }
    return true;
}

void P50Codec::reset() {
    waiting = NONE;
    firstByte = 0;
}

std::string P50Codec::encode(const Command& command) {
    std::string bytes(1, static_cast<char>(command.code));
    if (command.kind == LOCO || command.kind == FUNCTIONS || command.kind == TURNOUT_ON) {
        bytes += static_cast<char>(command.address);
    }
    return bytes;
}

std::string P50Codec::module(unsigned int word) {
    return std::string{static_cast<char>((word >> 8) & 0xFF), static_cast<char>(word & 0xFF)};
}
