#pragma once

#include <cstdint>

#include "vandrelservice/codec/P50XaCodec.h"
#include "vandrelservice/codec/P50XbCodec.h"
#include "vandrelservice/commands/CommandContext.h"

// The Intellibox's turnout commands carried out, in both command sets: T switches or reports an
// accessory decoder and TR sets or reports a reservation; XTrnt switches with the reservation, XTrntSts
// and XTrntGrp report one turnout or a group of eight, XTrntFree frees every reservation. A reservation
// is the interface's mark alone: it keeps nobody from switching.
class TurnoutCommands {
public:
    explicit TurnoutCommands(CommandContext& context);

    // Port 1 (green) or 0, on or off, for the time of special option 14; an accessory switched on is
    // remembered for the 6051 command that switches every solenoid off.
    void implTrnt(EmulatedTurnout& turnout, bool port, bool on);
    // Reservations, by the address cut to 16 bits.
    bool isTrntRes(uint16_t address);
    void setTrntRes(uint16_t address, bool reserve);

    // The text lines: a missing address answers message 29; a failure of the lookup or the switching
    // message 22.
    void parseT(const P50XaCodec::Command& command);
    // The query form: G or R for the last port known, then its state.
    void cmdT(EmulatedTurnout& turnout);
    void cmdT(EmulatedTurnout& turnout, int32_t port, int32_t state);
    void parseTr(const P50XaCodec::Command& command);
    void cmdTr(int32_t address);
    void cmdTr(int32_t address, int32_t reserve);

    // The binary commands.
    void cmdXTrnt(const P50XbCodec::Command& command);
    void cmdXTrntSts(const P50XbCodec::Command& command);
    void cmdXTrntGrp(const P50XbCodec::Command& command);
    void cmdXTrntFree();

private:
    CommandContext& context;
};
