#pragma once

#include <cstdint>

#include "vandrelservice/codec/P50XaCodec.h"
#include "vandrelservice/codec/P50XbCodec.h"
#include "vandrelservice/commands/CommandContext.h"
#include "vorn/core/Pointer.h"

// The Intellibox's locomotive commands carried out, in both command sets: the text lines L, F and LC
// and the binary XLok, XLokSts, XLokCfg, XFunc, XFuncX, XFuncSts and XFuncXSts (XFunc34 and XFunc34Sts
// are only refused), over one drive operation and the conversions between the Intellibox's speeds and
// a protocol's speed steps.
//
// Intellibox speeds: 0 stop, 1 emergency stop, 2 to 127 driving; with the RailwareFix 1 to 127 drive.
// The emulation keeps no locomotive state: every answer is read from the layout's decoder.
class LocoCommands {
public:
    explicit LocoCommands(CommandContext& context);

    // The speed step of the protocol for a speed, and the decoder's state as a speed.
    int calculateFahrstufeFromSpeed(int speed, uint32_t maxSpeedStep) const;
    int calculateSpeed(EmulatedLoco& loco) const;
    // Speed (a negative one leaves the speed and the emergency stop as they are), direction and F0 to
    // F4, each sent only when it changes; a failure ends it. A new driving speed ends an emergency stop
    // outside halt mode.
    void implLok(EmulatedLoco& loco, int speed, bool forwards, bool f0, bool f1, bool f2, bool f3, bool f4);

    // The text lines: the parameters are checked before the lookup, the rest answers a failure with
    // message 22.
    void parseL(const P50XaCodec::Command& command);
    // The query form of L: the locomotive's state as a text.
    void cmdL(EmulatedLoco& loco);
    // The set form of L: what is missing stays as the decoder holds it.
    void cmdL(EmulatedLoco& loco, int32_t speed, int32_t f0, int32_t direction, int32_t f1, int32_t f2,
              int32_t f3, int32_t f4);
    void parseF(const P50XaCodec::Command& command);
    // F1 to F8, each unless missing and as far as the protocol has them; answers them after.
    void cmdF(EmulatedLoco& loco, const int32_t functions[8]);
    void parseLc(const P50XaCodec::Command& command);

    // The binary commands: a failed lookup answers 0C, a failure carrying out XLok, XFunc or XFuncX 0B,
    // and a failure reading a state the bytes gathered so far.
    void cmdXLok(const P50XbCodec::Command& command);
    void cmdXLokSts(const P50XbCodec::Command& command);
    void cmdXLokCfg(const P50XbCodec::Command& command);
    // XFunc and XFuncX: functions first to first + 7 from the bits.
    void cmdXFunc(const P50XbCodec::Command& command, uint32_t first);
    // XFuncSts and XFuncXSts: functions first to first + 7 into the bits.
    void cmdXFuncSts(const P50XbCodec::Command& command, uint32_t first);
    // XFunc34 and XFunc34Sts: functions 17 to 28 are not carried; refused with 02 and nothing asked.
    void cmdXFunc34();

private:
    // The locomotive of a binary command; null after answering 0C when the lookup fails.
    vorn::Pointer<EmulatedLoco> findOrRefuse(uint16_t address);
    // Functions first to first + 7 into the bits of a byte; stops at a failure with the bits so far.
    unsigned char getFunctionByte(EmulatedLoco& loco, uint32_t first);

    CommandContext& context;
};
