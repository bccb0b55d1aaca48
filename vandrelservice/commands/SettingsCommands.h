#pragma once

#include <cstdint>

#include "vandrelservice/codec/LineFramer.h"
#include "vandrelservice/commands/CommandContext.h"

// The Intellibox's text lines for the settings of the interface, carried out: the special options (SO
// reads any; SE, RT, ID, MT and SX read or set their own), the serial dialogue (B baud rate, CT leading
// carriage return, PX escape character, ZzA P50 between P50X commands), SR the feedback mode, and NR, RW,
// ST and SC, which are checked and answered but change nothing. Only the interface's memory changes;
// each answers once. The parameters come as the codec read them: MISSING, INVALID or the value.
class SettingsCommands {
public:
    SettingsCommands(CommandContext& context, LineFramer& framer);

    // Only the stored value: the virtual port has no rate of its own.
    void cmdB(int32_t rate);
    // The setting changes before the answer, which so shows it.
    void cmdCt(int32_t value);
    void cmdId(int32_t value);
    // Options 13 and 14: the turnout times in units of 50 ms.
    void cmdMt(int32_t min, int32_t max);
    void cmdNr(int32_t value);
    void cmdPx(int32_t value);
    void cmdRt(int32_t value);
    void cmdRw();
    void cmdSc(int32_t counter, int32_t value);
    // The stored option only: the contacts followed stay those registered at the start.
    void cmdSe(int32_t value);
    void cmdSo(int32_t option);
    void cmdSr(int32_t value);
    void cmdSt(int32_t timer, int32_t value);
    void cmdSx(int32_t timerSource, int32_t counterSource);
    // From the byte after this line: without P50 the next byte begins the next P50X command.
    void cmdZzA(int32_t value);

private:
    CommandContext& context;
    LineFramer& framer;
};
