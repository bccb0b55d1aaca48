// P50Xb: the opcode table, the system, status and event commands, and P50 bytes carried in P50X.

#include <cstring>

#include "vandrelservice/EmulatorIB.h"
#include "vorn/Exception.h"

using vorn::Pointer;

namespace {

// The bytes of a command, the opcode included; 0 for a byte that is no command, which completes at
// once without an answer.
int32_t commandLength(unsigned char opcode) {
    switch (opcode) {
    case 0x80: // XLok
        return 5;
    case 0x84: // XLokSts
    case 0x85: // XLokCfg
        return 3;
    case 0x88: // XFunc
    case 0x89: // XFuncX
        return 4;
    case 0x8C: // XFuncSts
    case 0x8D: // XFuncXSts
    case 0x90: // XTrnt
    case 0x94: // XTrntSts
        return 3;
    case 0x93: // XTrntFree
        return 1;
    case 0x95: // XTrntGrp
    case 0x98: // XSensor
        return 2;
    case 0x99: // XSensOff
        return 1;
    case 0x9C: // X88pGet
        return 2;
    case 0x9D: // X88pSet
        return 3;
    case 0x9E: // Xs88Tim
    case 0x9F: // Xs88Cnt
    case 0xA1: // XCh
        return 2;
    case 0xA0: // XVer
    case 0xA2: // XStatus
        return 1;
    case 0xA4: // XSoGet
        return 3;
    case 0xA5: // XHalt
    case 0xA6: // XPwrOff
    case 0xA7: // XPwrOn
    case 0xC4: // XNop
    case 0xC8: // XEvent
    case 0xC9: // XEvtLok
    case 0xCA: // XEvtTrn
    case 0xCB: // XEvtSen
    case 0xCC: // XEvtIr
    case 0xCD: // XEvtLN
    case 0xCE: // XEvtPT
    case 0xCF: // XEvtTkR
    case 0xD0: // XEvtMem
        return 1;
    case 0xC6: // XP50Len1
        return 2;
    case 0xC7: // XP50Len2
        return 3;
    default:
        return 0;
    }
}

// The version records: length-prefixed, ended by a zero length.
const unsigned char versionRecords[] = {0x02, 0x00, 0x10, 0x02, 0x00, 0x10, 0x01, 0x10, 0x01, 0x10,
                                        0x01, 0x10, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

} // namespace

bool EmulatorIB::parseP50XbCommand() {
    const unsigned char opcode = buffer[0];
    const int32_t length = commandLength(opcode);
    if (length == 0) {
        return true;
    }
    if (bufferCount < length) {
        return false;
    }
    const unsigned char b1 = buffer[1];
    const unsigned char b2 = buffer[2];
    switch (opcode) {
    case 0x80:
        cmdP50XbXLok(b1, b2, buffer[3], buffer[4]);
        break;
    case 0x84:
        cmdP50XbXLokSts(b1, b2);
        break;
    case 0x85:
        cmdP50XbXLokCfg(b1, b2);
        break;
    case 0x88:
        cmdP50XbXFunc(b1, b2, buffer[3]);
        break;
    case 0x89:
        cmdP50XbXFuncX(b1, b2, buffer[3]);
        break;
    case 0x8C:
        cmdP50XbXFuncSts(b1, b2);
        break;
    case 0x8D:
        cmdP50XbXFuncXSts(b1, b2);
        break;
    case 0x90:
        cmdP50XbXTrnt(b1, b2);
        break;
    case 0x93:
        cmdP50XbXTrntFree();
        break;
    case 0x94:
        cmdP50XbXTrntSts(b1, b2);
        break;
    case 0x95:
        cmdP50XbXTrntGrp(b1);
        break;
    case 0x98:
        cmdP50XbXSensor(b1);
        break;
    case 0x99:
        cmdP50XbXSensOff();
        break;
    case 0x9C:
        cmdP50XbX88pGet(b1);
        break;
    case 0x9D:
        cmdP50XbX88pSet(b1, b2);
        break;
    case 0x9E:
        cmdP50XbXs88Tim(b1);
        break;
    case 0x9F:
        cmdP50XbXs88Cnt(b1);
        break;
    case 0xA0:
        cmdP50XbXVer();
        break;
    case 0xA1:
        cmdP50XbXCh(b1);
        break;
    case 0xA2:
        cmdP50XbXStatus();
        break;
    case 0xA4:
        cmdP50XbXSoGet(b1, b2);
        break;
    case 0xA5:
        cmdP50XbXHalt();
        break;
    case 0xA6:
        cmdP50XbXPwrOff();
        break;
    case 0xA7:
        cmdP50XbXPwrOn();
        break;
    case 0xC4:
    case 0xCA:
    case 0xCC:
    case 0xCD:
    case 0xCE:
    case 0xCF:
    case 0xD0:
        cmdP50XbXNop();
        break;
    case 0xC6:
        cmdP50XbXP50Len1(static_cast<char>(b1));
        break;
    case 0xC7:
        cmdP50XbXP50Len2(static_cast<char>(b1), static_cast<char>(b2));
        break;
    case 0xC8:
        cmdP50XbXEvent();
        break;
    case 0xC9:
        cmdP50XbXEvtLok();
        break;
    case 0xCB:
        cmdP50XbXEvtSen();
        break;
    default:
        break;
    }
    return true;
}

void EmulatorIB::cmdP50XbXVer() {
    char* bytes = new char[sizeof versionRecords];
    Pointer<char> data = vorn::DynamicPointer<char>(bytes, static_cast<int32_t>(sizeof versionRecords));
    std::memcpy(bytes, versionRecords, sizeof versionRecords);
    sendData(data);
}

void EmulatorIB::cmdP50XbXCh(unsigned char b1) {
    if (b1 >= 0x50 && b1 <= 0x5F) {
        escapeChar = static_cast<char>(b1);
        sendData('\x00');
    } else if (b1 == 0) {
        p50xEnabled = false;
        sendData('\x00');
    } else {
        sendData('\x02');
    }
}

void EmulatorIB::cmdP50XbXStatus() {
    char status = 0;
    // Without a Power group the track counts as powered.
    if (fgPower.isNull() || isTrackPowerOn()) {
        status |= 0x08;
    }
    if (isHaltModus()) {
        status |= 0x10;
    }
    sendData(status);
}

void EmulatorIB::cmdP50XbXSoGet(unsigned char b1, unsigned char b2) {
    const unsigned int number = b1 + 256u * b2;
    if (number >= SPECIAL_OPTIONS) {
        sendData('\x02');
        return;
    }
    sendData('\x00');
    sendData(static_cast<char>(specialOptions[number]));
}

void EmulatorIB::cmdP50XbXHalt() {
    try {
        setHaltModus(true);
    } catch (const vorn::Exception& e) {
        logger.info("Halt: %s", e.what());
    }
    sendData('\x00');
}

void EmulatorIB::cmdP50XbXPwrOff() {
    try {
        if (!fgPower.isNull()) {
            switchTrackPower(false);
        }
    } catch (const vorn::Exception& e) {
        logger.info("Power off: %s", e.what());
    }
    sendData('\x00');
}

void EmulatorIB::cmdP50XbXPwrOn() {
    bool done = true;
    try {
        if (!fgPower.isNull()) {
            switchTrackPower(true);
        }
        setHaltModus(false);
    } catch (const vorn::Exception& e) {
        logger.info("Power on: %s", e.what());
        done = false;
    }
    sendData(done ? '\x00' : '\x06');
}

void EmulatorIB::cmdP50XbXNop() {
    sendData('\x00');
}

void EmulatorIB::cmdP50XbXEvtLok() {
    sendData(static_cast<char>(0x80));
}

void EmulatorIB::cmdP50XbXEvent() {
    unsigned char second = 0;
    if (shortCircuitEvent.exchange(false)) {
        second |= 0x01;
    }
    // A halt change stays pending while a power change is reported: the next poll tells it.
    if (powerChangedEvent.exchange(false) || isHaltModusChanged()) {
        second |= 0x40;
    }
    unsigned char first = 0;
    if (!changedModules.empty()) {
        first |= 0x04;
    }
    if (powerOffEvent.exchange(false)) {
        first |= 0x08;
    }
    if (second != 0) {
        first |= 0x80;
    }
    sendData(static_cast<char>(first));
    if (second != 0) {
        sendData(static_cast<char>(second));
    }
}

namespace {

// Runs P50 bytes from an idle decoder and gives the P50X command its state back, also when the P50
// command fails; a P50 command left waiting for its second byte is dropped with it.
class P50Embedded {
public:
    P50Embedded(int32_t& state) : state(state), saved(state) { state = 0; }
    ~P50Embedded() { state = saved; }

private:
    int32_t& state;
    int32_t saved;
};

} // namespace

// Each answers 0x00 first, as every P50Xb command begins with a status byte that a program waits
// for; what the P50 command answers follows.
void EmulatorIB::cmdP50XbXP50Len1(char b1) {
    sendData('\x00');
    P50Embedded embedded(state);
    Emulator6051::handleReceivedData(static_cast<unsigned char>(b1));
}

void EmulatorIB::cmdP50XbXP50Len2(char b1, char b2) {
    sendData('\x00');
    P50Embedded embedded(state);
    Emulator6051::handleReceivedData(static_cast<unsigned char>(b1));
    Emulator6051::handleReceivedData(static_cast<unsigned char>(b2));
}
