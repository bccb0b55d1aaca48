// P50Xb: the opcode table, the system, status and event commands, and P50 bytes carried in P50X.

#include <cstring>

#include "vandrelservice/EmulatorIB.h"
#include "vorn/Exception.h"

using vorn::Pointer;

bool EmulatorIB::parseP50XbCommand() {
    P50XbCodec::Command command;
    // An opcode that is no command completes at once without an answer.
    if (P50XbCodec::decode(framer.command(), command)) {
        runBinary(command);
    }
    return true;
}

void EmulatorIB::runBinary(const P50XbCodec::Command& command) {
    // The operations take the bytes after the opcode.
    const std::string bytes = P50XbCodec::encode(command) + std::string(4, '\0');
    const unsigned char b1 = static_cast<unsigned char>(bytes[1]);
    const unsigned char b2 = static_cast<unsigned char>(bytes[2]);
    switch (command.opcode) {
    case P50XbCodec::XLOK:
        locoCommands.cmdXLok(command);
        break;
    case P50XbCodec::XLOK_STS:
        locoCommands.cmdXLokSts(command);
        break;
    case P50XbCodec::XLOK_CFG:
        locoCommands.cmdXLokCfg(command);
        break;
    case P50XbCodec::XFUNC:
        locoCommands.cmdXFunc(command, 1);
        break;
    case P50XbCodec::XFUNCX:
        locoCommands.cmdXFunc(command, 9);
        break;
    case P50XbCodec::XFUNC_STS:
        locoCommands.cmdXFuncSts(command, 1);
        break;
    case P50XbCodec::XFUNCX_STS:
        locoCommands.cmdXFuncSts(command, 9);
        break;
    case P50XbCodec::XTRNT:
        cmdP50XbXTrnt(b1, b2);
        break;
    case P50XbCodec::XTRNT_FREE:
        cmdP50XbXTrntFree();
        break;
    case P50XbCodec::XTRNT_STS:
        cmdP50XbXTrntSts(b1, b2);
        break;
    case P50XbCodec::XTRNT_GRP:
        cmdP50XbXTrntGrp(b1);
        break;
    case P50XbCodec::XSENSOR:
        cmdP50XbXSensor(b1);
        break;
    case P50XbCodec::XSENS_OFF:
        cmdP50XbXSensOff();
        break;
    case P50XbCodec::X88P_GET:
        cmdP50XbX88pGet(b1);
        break;
    case P50XbCodec::X88P_SET:
        cmdP50XbX88pSet(b1, b2);
        break;
    case P50XbCodec::XS88_TIM:
        cmdP50XbXs88Tim(b1);
        break;
    case P50XbCodec::XS88_CNT:
        cmdP50XbXs88Cnt(b1);
        break;
    case P50XbCodec::XVER:
        cmdP50XbXVer();
        break;
    case P50XbCodec::XCH:
        cmdP50XbXCh(b1);
        break;
    case P50XbCodec::XSTATUS:
        cmdP50XbXStatus();
        break;
    case P50XbCodec::XSO_GET:
        cmdP50XbXSoGet(b1, b2);
        break;
    case P50XbCodec::XHALT:
        cmdP50XbXHalt();
        break;
    case P50XbCodec::XPWR_OFF:
        cmdP50XbXPwrOff();
        break;
    case P50XbCodec::XPWR_ON:
        cmdP50XbXPwrOn();
        break;
    case P50XbCodec::XNOP:
    case P50XbCodec::XEVT_TRN:
    case P50XbCodec::XEVT_IR:
    case P50XbCodec::XEVT_LN:
    case P50XbCodec::XEVT_PT:
    case P50XbCodec::XEVT_TKR:
    case P50XbCodec::XEVT_MEM:
        cmdP50XbXNop();
        break;
    case P50XbCodec::XP50_LEN1:
        cmdP50XbXP50Len1(static_cast<char>(b1));
        break;
    case P50XbCodec::XP50_LEN2:
        cmdP50XbXP50Len2(static_cast<char>(b1), static_cast<char>(b2));
        break;
    case P50XbCodec::XEVENT:
        cmdP50XbXEvent();
        break;
    case P50XbCodec::XEVT_LOK:
        cmdP50XbXEvtLok();
        break;
    case P50XbCodec::XEVT_SEN:
        cmdP50XbXEvtSen();
        break;
    }
}

void EmulatorIB::runBinary(std::initializer_list<unsigned char> bytes) {
    P50XbCodec::Command command;
    if (P50XbCodec::decode(std::string(bytes.begin(), bytes.end()), command)) {
        runBinary(command);
    }
}

void EmulatorIB::cmdP50XbXVer() {
    const std::string records = P50XbCodec::versionRecords();
    char* bytes = new char[records.size()];
    Pointer<char> data = vorn::DynamicPointer<char>(bytes, static_cast<int32_t>(records.size()));
    std::memcpy(bytes, records.data(), records.size());
    sendData(data);
}

void EmulatorIB::cmdP50XbXCh(unsigned char b1) {
    if (b1 >= 0x50 && b1 <= 0x5F) {
        framer.setEscapeChar(static_cast<char>(b1));
        sendData('\x00');
    } else if (b1 == 0) {
        framer.setP50xEnabled(false);
        sendData('\x00');
    } else {
        sendData('\x02');
    }
}

void EmulatorIB::cmdP50XbXStatus() {
    char status = 0;
    // Without a Power group the track counts as powered.
    if (!clientLayout->hasPower() || isTrackPowerOn()) {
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
    sendData(static_cast<char>(interfaceState.specialOptions[number]));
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
        if (clientLayout->hasPower()) {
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
        if (clientLayout->hasPower()) {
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
    if (interfaceState.shortCircuitEvent.exchange(false)) {
        second |= 0x01;
    }
    // A halt change stays pending while a power change is reported: the next poll tells it.
    if (interfaceState.powerChangedEvent.exchange(false) || isHaltModusChanged()) {
        second |= 0x40;
    }
    unsigned char first = 0;
    if (!interfaceState.changedModules.empty()) {
        first |= 0x04;
    }
    if (interfaceState.powerOffEvent.exchange(false)) {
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

// Each answers 0x00 first, as every P50Xb command begins with a status byte that a program waits
// for; what the P50 command answers follows.
void EmulatorIB::cmdP50XbXP50Len1(char b1) {
    sendData('\x00');
    runEmbeddedP50(std::string(1, b1));
}

void EmulatorIB::cmdP50XbXP50Len2(char b1, char b2) {
    sendData('\x00');
    runEmbeddedP50(std::string{b1, b2});
}

void EmulatorIB::runEmbeddedP50(const std::string& bytes) {
    P50Codec embedded;
    P50Codec::Command command;
    for (char byte : bytes) {
        if (embedded.decode(static_cast<uint8_t>(byte), command)) {
            p50Commands.run(command);
        }
    }
}
