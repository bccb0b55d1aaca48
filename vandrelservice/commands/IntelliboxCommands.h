#pragma once

#include <cstdint>

#include "vandrelservice/codec/LineFramer.h"
#include "vandrelservice/codec/P50XaCodec.h"
#include "vandrelservice/codec/P50XbCodec.h"
#include "vandrelservice/commands/CommandContext.h"
#include "vandrelservice/commands/FeedbackCommands.h"
#include "vandrelservice/commands/LocoCommands.h"
#include "vandrelservice/commands/P50Commands.h"
#include "vandrelservice/commands/SettingsCommands.h"
#include "vandrelservice/commands/SystemCommands.h"
#include "vandrelservice/commands/TurnoutCommands.h"
#include "vorn/log/Logger.h"

// The Intellibox's commands from the received bytes on: the framer separates P50 from P50X, the codecs
// decode, and each command goes to the commands of its device group (locomotives, turnouts, feedback,
// the system and the settings), or to the 6050/6051 commands. No port, no thread and no client library
// of its own: the emulator calls it under its lock, the tests of the codecs and the fuzz target over a
// layout in memory.
class IntelliboxCommands {
public:
    // framer: the emulator's, whose escape character and P50 switches the commands change; p50: the
    // 6050/6051 commands, for the P50 bytes carried in P50X.
    IntelliboxCommands(CommandContext& context, LineFramer& framer, P50Commands& p50);

    // One received byte: a P50 command it completes runs; a P50X command it completes is decoded and
    // run, and a failure that leaves it drops the command without a further answer.
    void receive(uint8_t byte);
    // The P50X command the framer has just completed, decoded and run; a line of an unknown word and an
    // opcode that is no command are consumed without an answer.
    void runFramedText();
    void runFramedBinary();
    // One text line and one binary command; each answers as its command set says.
    void runText(const P50XaCodec::Command& command);
    void runBinary(const P50XbCodec::Command& command);
    // The reset of the interface (see SystemCommands::reset).
    void reset() { system.reset(); }

private:
    CommandContext& context;
    LineFramer& framer;
    P50Commands& p50;

    static vorn::Logger logger;

public:
    LocoCommands loco;
    TurnoutCommands turnouts;
    FeedbackCommands feedback;
    SystemCommands system;
    SettingsCommands settings;
};
