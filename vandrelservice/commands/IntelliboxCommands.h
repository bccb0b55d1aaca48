#pragma once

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

// The P50X commands of the Intellibox, as the codecs decode them, handed to the commands of their
// device group: locomotives, turnouts, feedback, the system and the settings. No port, no thread and no
// client library of its own: the emulator calls it under its lock, and the tests of the codecs over a
// layout in memory.
class IntelliboxCommands {
public:
    // framer: the emulator's, whose escape character and P50 switches the commands change; p50: the
    // 6050/6051 commands, for the P50 bytes carried in P50X.
    IntelliboxCommands(CommandContext& context, LineFramer& framer, P50Commands& p50);

    // One text line and one binary command; each answers as its command set says.
    void runText(const P50XaCodec::Command& command);
    void runBinary(const P50XbCodec::Command& command);
    // The reset of the interface (see SystemCommands::reset).
    void reset() { system.reset(); }

private:
    CommandContext& context;

public:
    LocoCommands loco;
    TurnoutCommands turnouts;
    FeedbackCommands feedback;
    SystemCommands system;
    SettingsCommands settings;
};
