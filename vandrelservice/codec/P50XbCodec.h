#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The binary P50X commands (P50Xb): after the escape character an opcode from 0x80 up and a fixed
// number of argument bytes; the answers are raw bytes without framing, a status byte first. The
// framer collects a command's bytes by length(); decode gives its meaning and encode its bytes again.
// No port, no thread, no client library.
class P50XbCodec {
public:
    enum Opcode : uint8_t {
        XLOK = 0x80,
        XLOK_STS = 0x84,
        XLOK_CFG = 0x85,
        XFUNC = 0x88,
        XFUNCX = 0x89,
        // Functions 17 to 28 and their state: taken whole, so that the line stays in step, and refused,
        // since the interface carries functions up to 16 only.
        XFUNC34 = 0x8A,
        XFUNC_STS = 0x8C,
        XFUNCX_STS = 0x8D,
        XFUNC34_STS = 0x8E,
        XTRNT = 0x90,
        XTRNT_FREE = 0x93,
        XTRNT_STS = 0x94,
        XTRNT_GRP = 0x95,
        XSENSOR = 0x98,
        XSENS_OFF = 0x99,
        X88P_GET = 0x9C,
        X88P_SET = 0x9D,
        XS88_TIM = 0x9E,
        XS88_CNT = 0x9F,
        XVER = 0xA0,
        XCH = 0xA1,
        XSTATUS = 0xA2,
        XSO_GET = 0xA4,
        XHALT = 0xA5,
        XPWR_OFF = 0xA6,
        XPWR_ON = 0xA7,
        XNOP = 0xC4,
        XP50_LEN1 = 0xC6,
        XP50_LEN2 = 0xC7,
        XEVENT = 0xC8,
        XEVT_LOK = 0xC9,
        // The event queries of what the emulator does not keep: XEvtTrn, XEvtIr, XEvtLN, XEvtPT, XEvtTkR
        // and XEvtMem answer as XNop.
        XEVT_TRN = 0xCA,
        XEVT_SEN = 0xCB,
        XEVT_IR = 0xCC,
        XEVT_LN = 0xCD,
        XEVT_PT = 0xCE,
        XEVT_TKR = 0xCF,
        XEVT_MEM = 0xD0
    };

    // Status bytes, the first byte of every answer.
    enum Status : uint8_t {
        OK = 0x00,
        PARAMETER_OUT_OF_RANGE = 0x02,
        // Track power is off (XTrnt), or switching it on failed (XPwrOn).
        POWER_OFF = 0x06,
        ACCESSORY_FAILED = 0x07,
        LOCO_FAILED = 0x0B,
        NO_LOCO = 0x0C,
        NO_ACCESSORY = 0x0E,
        // XLok done, in halt mode or with track power off.
        LOCO_HALTED = 0x41,
        LOCO_POWER_OFF = 0x42
    };

    // One command. The fields a command does not use are 0.
    struct Command {
        Opcode opcode = XNOP;
        // A locomotive (XLok to XFunc34Sts, both bytes, low first); a turnout (XTrnt: 11 bits,
        // XTrntSts: 16 bits); a special option's number (XSoGet).
        uint16_t address = 0;
        // The speed of XLok (bit 7 is not part of it); the function bits of XFunc and XFuncX, and the
        // first function byte of XFunc34; the group of XTrntGrp; the module of XSensor; the parameter of
        // X88pGet and X88pSet; the byte of XCh, of Xs88Tim and Xs88Cnt (which do not look at it); the
        // first P50 byte of XP50Len1 and XP50Len2.
        uint8_t value = 0;
        // The flags of XLok; the second function byte of XFunc34; the bits 3 to 7 of XTrnt's second byte
        // (0x80 green, 0x40 on, 0x20 reserve, 0x10 only the reservation); the value of X88pSet; the
        // second P50 byte of XP50Len2.
        uint8_t flags = 0;

        bool operator==(const Command& other) const {
            return opcode == other.opcode && address == other.address && value == other.value &&
                   flags == other.flags;
        }
    };

    // The bytes of a command, the opcode included; 0 for a byte from 0x80 up that is no command, which
    // is complete at once and answered with nothing.
    static unsigned int length(uint8_t opcode);
    // The command of a complete command's bytes; false for an opcode that is no command.
    static bool decode(const std::string& bytes, Command& command);
    // The bytes of a command; decoded, they give the command again.
    static std::string encode(const Command& command);

    // XVer's answer: length-prefixed records ended by a zero length, in one write.
    static std::string versionRecords();
    // XEvent's answer: the first byte, and a second one when there is something to tell in it.
    struct Events {
        bool changedModules = false;
        bool powerOff = false;
        bool shortCircuit = false;
        bool powerOrHaltChanged = false;
    };
    static std::string events(const Events& events);
    // The status byte of a locomotive (XLokSts, second data byte): F1 to F4 as far as the protocol
    // has them, F0 when it has any function, forwards unless rearwards.
    static uint8_t locoFlags(const bool functions[5], uint32_t count, bool rearwards);
};
