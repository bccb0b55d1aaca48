#include "zelservice/signal/DccFormat.h"

#include "zelservice/catalogues/ZelException.h"

namespace {

// Function groups in the order they are tried: the group, the function count a state must exceed to
// carry it, and its functions.
struct GroupRange {
    unsigned char group;
    uint16_t exceeds;
    uint16_t first;
    uint16_t last;
};

const GroupRange groupRanges[] = {
    {1, 0, 0, 4}, {2, 5, 5, 8}, {3, 9, 9, 12}, {4, 13, 13, 20}, {5, 21, 21, 28},
};

bool differs(const Gld& state, const Gld& previous, const GroupRange& range) {
    for (uint16_t i = range.first; i <= range.last; ++i) {
        if (state.getFunction(i) != previous.getFunction(i)) {
            return true;
        }
    }
    return false;
}

// Function first up to first + count - 1 as bits 0 upwards.
unsigned char functionBits(const Gld& state, uint16_t first, uint16_t count) {
    unsigned char bits = 0;
    for (uint16_t i = 0; i < count; ++i) {
        if (state.getFunction(static_cast<uint16_t>(first + i))) {
            bits = static_cast<unsigned char>(bits | (1u << i));
        }
    }
    return bits;
}

vorn::Pointer<FifoElement> newElements(int32_t size) {
    return vorn::DynamicPointer<FifoElement>(new FifoElement[size], size);
}

} // namespace

vorn::Logger DccFormat::logger = vorn::Logger::getInstance(vorn::Logger::ERROR, "DccFormat");

DccFormat::DccFormat(SignalManager& signalManager, vorn::Pointer<ConfigDccFormat> configuration)
    : DigitalFormat(signalManager), config(configuration) {}

DccFormat::~DccFormat() = default;

vorn::BitArray DccFormat::createBitArray(const unsigned char* bytes, unsigned int n) {
    // Built from the end of the packet upwards, then turned round so that the preamble comes first.
    const uint32_t length = 9 * n + 25;
    vorn::BitArray bits(length);
    bits.setInt(2, 0, 2);
    bits.setInt(0x3FFF, 9 * n + 11, 14);
    unsigned char check = 0;
    for (unsigned int i = 0; i < n; ++i) {
        bits.setInt(bytes[i], 9 * n + 2 - 9 * i, 8);
        check = static_cast<unsigned char>(check ^ bytes[i]);
    }
    bits.setInt(check, 2, 8);
    return bits.reverse();
}

unsigned int DccFormat::putLongAddress(unsigned int address, unsigned char* bytes) {
    bytes[0] = static_cast<unsigned char>(0xC0 | ((address >> 8) & 0xFF));
    bytes[1] = static_cast<unsigned char>(address & 0xFF);
    return 2;
}

unsigned int DccFormat::putLocoAddress(Gld& state, unsigned char* bytes) {
    // The protocol alone chooses the form: a D3 or D4 locomotive is driven with the long form at any address.
    if (state.getProtocol()->getVersion() >= 3) {
        return putLongAddress(state.getAddress(), bytes);
    }
    bytes[0] = static_cast<unsigned char>(state.getAddress() & 0xFF);
    return 1;
}

unsigned char DccFormat::createSpeedByte(Gld& state) {
    const unsigned int speed = state.getSpeed();
    const bool fourteenSteps = state.getProtocol()->getVersion() == 0;
    unsigned int bits;
    if (state.isEmergencyStop()) {
        bits = 0x01;
    } else if (speed == 0) {
        bits = 0x00;
    } else if (fourteenSteps) {
        bits = speed + 1;
    } else {
        // The intermediate step is the least significant speed bit, carried in bit 4.
        bits = (speed + 3) / 2 | (speed % 2 == 0 ? 0x10 : 0x00);
    }
    // With 14 steps bit 4 is the headlight, at every step: a stopped locomotive keeps its light.
    if (fourteenSteps && state.getFunction(0)) {
        bits |= 0x10;
    }
    unsigned int byte = 0x40 | (bits & 0x1F);
    if (state.getDirection() != DIRECTION_REARWARDS) {
        byte |= 0x20;
    }
    return static_cast<unsigned char>(byte);
}

unsigned char DccFormat::createSpeedAdvancedByte(Gld& state) {
    unsigned int value;
    if (state.isEmergencyStop()) {
        value = 1;
    } else if (state.getSpeed() == 0) {
        value = 0;
    } else {
        value = state.getSpeed() + 1;
    }
    unsigned int byte = value & 0x7F;
    if (state.getDirection() != DIRECTION_REARWARDS) {
        byte |= 0x80;
    }
    return static_cast<unsigned char>(byte);
}

vorn::BitArray DccFormat::createBitArrayGldSpeedDirection(Gld& state) {
    unsigned char bytes[4];
    unsigned int n;
    switch (state.getProtocol()->getVersion()) {
    case 0:
    case 1:
    case 3:
        n = putLocoAddress(state, bytes);
        bytes[n++] = createSpeedByte(state);
        break;
    case 2:
    case 4:
        n = putLocoAddress(state, bytes);
        bytes[n++] = 0x3F;
        bytes[n++] = createSpeedAdvancedByte(state);
        break;
    default:
        return vorn::BitArray();
    }
    return createBitArray(bytes, n);
}

vorn::BitArray DccFormat::createBitArrayGldFunctionGroup(Gld& state, unsigned char group) {
    unsigned char bytes[3];
    unsigned int n = putLocoAddress(state, bytes);
    unsigned int instruction;
    switch (group) {
    case 1:
        instruction = 0x80 | functionBits(state, 1, 4) | (state.getFunction(0) ? 0x10 : 0x00);
        break;
    case 2:
        instruction = 0xB0 | functionBits(state, 5, 4);
        break;
    case 3:
        instruction = 0xA0 | functionBits(state, 9, 4);
        break;
    default:
        instruction = 0x80;
        break;
    }
    bytes[n++] = static_cast<unsigned char>(instruction);
    return createBitArray(bytes, n);
}

vorn::BitArray DccFormat::createBitArrayGldFunctionGroupEx(Gld& state, unsigned char group) {
    unsigned char bytes[4];
    unsigned int n = putLocoAddress(state, bytes);
    switch (group) {
    case 4:
        bytes[n++] = 0xDE;
        bytes[n++] = functionBits(state, 13, 8);
        break;
    case 5:
        bytes[n++] = 0xDF;
        bytes[n++] = functionBits(state, 21, 8);
        break;
    default:
        bytes[n++] = 0x00;
        break;
    }
    return createBitArray(bytes, n);
}

vorn::BitArray DccFormat::createBitArray(Gad& command) {
    const unsigned int module = command.getAddress();
    if (module > MAX_MODULE) {
        throw ZelException(25);
    }
    unsigned int port = command.getPort() & 0x07u;
    if (config->isReverseSwitch()) {
        port ^= 0x01;
    }
    unsigned char bytes[2];
    bytes[0] = static_cast<unsigned char>(0x80 | (module & 0x3F));
    // The high address bits go out complemented.
    bytes[1] = static_cast<unsigned char>(0x80 | ((~(module >> 6) & 0x07) << 4) |
                                          (command.getAction() != 0 ? 0x08 : 0x00) | port);
    return createBitArray(bytes, 2);
}

vorn::BitArray DccFormat::createBitArrayCvWrite(unsigned int address, unsigned int cv, unsigned int value) {
    unsigned char bytes[5];
    unsigned int n;
    if (address >= 127) {
        n = putLongAddress(address, bytes);
    } else {
        bytes[0] = static_cast<unsigned char>(address);
        n = 1;
    }
    const unsigned int index = cv - 1;
    bytes[n++] = static_cast<unsigned char>(0xEC | ((index >> 8) & 0x03));
    bytes[n++] = static_cast<unsigned char>(index & 0xFF);
    bytes[n++] = static_cast<unsigned char>(value & 0xFF);
    return createBitArray(bytes, n);
}

vorn::BitArray DccFormat::functionPacket(Gld& state, unsigned char group) {
    return group <= 3 ? createBitArrayGldFunctionGroup(state, group)
                      : createBitArrayGldFunctionGroupEx(state, group);
}

FifoElement DccFormat::createFiFoElement(Gld& state, const vorn::BitArray& bits) {
    FifoElement element = DigitalFormat::createFiFoElement(state, bits);
    element.bitStream.flags = static_cast<uint8_t>(element.bitStream.flags | BITSTREAM_DCC);
    return element;
}

FifoElement DccFormat::createFiFoElement(Gad& command) {
    FifoElement element = DigitalFormat::createFiFoElement(command, createBitArray(command));
    element.bitStream.flags = BITSTREAM_DCC;
    return element;
}

FifoElement DccFormat::stateElement(Gld& state, const vorn::BitArray& bits, uint8_t kind) {
    FifoElement element = createFiFoElement(state, bits);
    element.packetKind = kind;
    return element;
}

vorn::Pointer<FifoElement> DccFormat::createFiFoElements(Gld& state, vorn::Pointer<Gld> previous,
                                                         unsigned char& count) {
    vorn::Pointer<FifoElement> elements = newElements(6);
    int32_t n = 0;
    *elements[n++] = stateElement(state, createBitArrayGldSpeedDirection(state), SPEED_PACKET);
    const uint16_t functions = state.getNumberOfFunctions();
    for (const GroupRange& range : groupRanges) {
        if (functions > range.exceeds && (previous.isNull() || differs(state, *previous, range))) {
            *elements[n++] = stateElement(state, functionPacket(state, range.group), range.group);
        }
    }
    count = static_cast<unsigned char>(n);
    return elements;
}

vorn::Pointer<FifoElement> DccFormat::createFiFoElements(Gad& command, unsigned char& count) {
    vorn::Pointer<FifoElement> elements = newElements(1);
    *elements[0] = createFiFoElement(command);
    count = 1;
    return elements;
}

vorn::Pointer<FifoElement> DccFormat::handleRefresh(Gld& state, unsigned char& count, uint32_t counter) {
    vorn::Pointer<FifoElement> elements = newElements(2);
    vorn::BitArray speed = createBitArrayGldSpeedDirection(state);
    *elements[0] = stateElement(state, speed, SPEED_PACKET);
    const uint16_t functions = state.getNumberOfFunctions();
    if (functions == 0) {
        *elements[1] = stateElement(state, speed, SPEED_PACKET);
    } else {
        // The more groups a locomotive has, the more refreshes it takes to send them all once.
        uint32_t groups = functions <= 5    ? 1
                          : functions <= 9  ? 2
                          : functions <= 13 ? 3
                          : functions <= 21 ? 4
                                            : 5;
        unsigned char group = static_cast<unsigned char>(counter % groups + 1);
        *elements[1] = stateElement(state, functionPacket(state, group), group);
    }
    count = 2;
    return elements;
}

void DccFormat::startProgramMode(unsigned int address, SignalManager::ProgramModeEnum mode) {
    DigitalFormat::startProgramMode(address, mode);
    manager.setPower(true);
}

void DccFormat::writeCvRegister(unsigned int cv, unsigned int value) {
    // Each write goes out six times; queueing more while earlier ones wait would only delay the refresh.
    manager.waitForFifoBelow(5, 5);
    const unsigned int address = manager.getProgramAddress();
    FifoElement element;
    bitarrayToBitStream(createBitArrayCvWrite(address, cv, value), element.bitStream);
    element.bitStream.flags = BITSTREAM_DCC;
    element.address = address;
    element.protocolType = manager.getProgramProtocol()->getType();
    element.repeatCount = 5;
    manager.pushFifoElement(element);
    if (cv == 1) {
        // CV 1 is the decoder's short address: later writes must reach it there.
        manager.setProgramAddress(value);
    }
}
