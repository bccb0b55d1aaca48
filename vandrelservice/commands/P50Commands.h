#pragma once

#include <cstdint>

#include "vandrelservice/codec/P50Codec.h"
#include "vandrelservice/commands/CommandContext.h"
#include "vorn/log/Logger.h"

// The 6050/6051 commands carried out: each becomes calls of the layout, each changed value its own
// request. Only the feedback reads answer. A command that fails (a bad address, a missing group, a failed
// request) shows no effect and answers nothing, as the interface would; the log tells why.
class P50Commands {
public:
    explicit P50Commands(CommandContext& context);

    void run(const P50Codec::Command& command);

    // Switching the power on ends halt mode; a failed power request leaves it.
    void cmdPower(bool on);
    // Speed 0 to 14 as a share of the protocol's highest step and toggle impulse off, or 15: toggle
    // impulse on and the direction flipped; then the light (F0) from bit 4.
    void cmdLoc(uint8_t address, uint8_t speedByte);
    // F1 to F4 from bits 0 to 3, as far as the protocol has them.
    void cmdSonderFkt(uint8_t address, uint8_t functionByte);
    // Port 1 (command 33) or 0 (34) on, without a time-out; address 0 is 256. The accessory is
    // remembered for cmdDecoderOff.
    void cmdDecoderOn(uint8_t address, uint8_t command);
    // Every accessory remembered, its last port off again; one that fails does not keep the others on.
    void cmdDecoderOff();
    // Modules 1 to command - 128, and module command - 192: two bytes each, a module that could not be
    // read as 0 so that the answer keeps its length; a failed write ends it.
    void cmdFeedbackMulti(uint8_t command);
    void cmdFeedbackSingle(uint8_t command);

private:
    void answerFeedback(unsigned char first, unsigned char count);

    CommandContext& context;

    static vorn::Logger logger;
};
