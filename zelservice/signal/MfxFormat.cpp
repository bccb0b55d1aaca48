#include "zelservice/signal/MfxFormat.h"

#include <string>

namespace {

const char* const BROADCAST = "100000000";

vorn::BitArray text(const char* bits) {
    return vorn::BitArray(std::string(bits));
}

} // namespace

vorn::Logger MfxFormat::logger = vorn::Logger::getInstance(vorn::Logger::ERROR, "MfxFormat");

MfxFormat::MfxFormat(SignalManager& signalManager, vorn::Pointer<ConfigMfxFormat> configuration)
    : DigitalFormat(signalManager), bakeCounter(0), config(configuration) {}

MfxFormat::~MfxFormat() = default;

vorn::BitArray MfxFormat::field(uint32_t value, unsigned char width) {
    vorn::BitArray bits(width);
    bits.setInt(value, 0, width);
    return bits;
}

vorn::BitArray MfxFormat::finish(const vorn::BitArray& fields) {
    return stuffing(fields.appendCrc8());
}

vorn::BitArray MfxFormat::createDecoderAddress(unsigned int address) {
    vorn::BitArray form;
    unsigned char width;
    if (address <= 127) {
        form = text("100000000");
        width = 7;
    } else if (address <= 511) {
        form = text("110000000000");
        width = 9;
    } else if (address <= 2047) {
        form = text("111000000000000");
        width = 11;
    } else {
        form = text("111100000000000000");
        width = 14;
    }
    form.setInt(address, 0, width);
    return form;
}

vorn::BitArray MfxFormat::stuffing(vorn::BitArray packet) {
    std::string in = packet.toString();
    std::string out;
    out.reserve(2 * in.size());
    int ones = 0;
    for (char bit : in) {
        out += bit;
        if (bit == '0') {
            ones = 0;
        } else if (++ones == 8) {
            out += '0';
            ones = 0;
        }
    }
    return vorn::BitArray(out);
}

vorn::BitArray MfxFormat::createPING(uint32_t uid) {
    return finish(text(BROADCAST) && text("111100") && field(uid, 32));
}

vorn::BitArray MfxFormat::createNADR(uint32_t uid, unsigned int address) {
    return finish(text(BROADCAST) && text("111011") && field(address, 14) && field(uid, 32));
}

vorn::BitArray MfxFormat::createBAKE(unsigned int counter) {
    return finish(text(BROADCAST) && text("111101") && field(config->getCentralId(), 32) &&
                  field(counter, 16));
}

vorn::BitArray MfxFormat::createVERIFY(unsigned int address) {
    return finish(createDecoderAddress(address));
}

vorn::BitArray MfxFormat::createSPEED_FKT(Gld& state, bool withSpeed) {
    vorn::BitArray packet = createDecoderAddress(state.getAddress());
    if (withSpeed) {
        vorn::BitArray speed =
            text(state.getDirection() == DIRECTION_REARWARDS ? "00110000000" : "00100000000");
        uint32_t value;
        if (state.isEmergencyStop()) {
            value = 1;
        } else if (state.getSpeed() == 0) {
            value = 0;
        } else {
            value = state.getSpeed() + 1;
        }
        speed.setInt(value, 0, 7);
        packet = packet && speed;
    }
    const uint16_t functions = state.getNumberOfFunctions();
    vorn::BitArray functionField;
    uint16_t width;
    if (functions <= 4) {
        functionField = text("0100000");
        width = 4;
    } else if (functions <= 7) {
        functionField = text("011000000000");
        width = 8;
    } else {
        functionField = text("01110000000000000000");
        width = 16;
    }
    for (uint16_t i = 0; i < functions && i < width; ++i) {
        if (state.getFunction(i)) {
            functionField.setInt(1, i, 1);
        }
    }
    return finish(packet && functionField);
}

FifoElement MfxFormat::createFiFoElement(Gld& state, const vorn::BitArray& bits) {
    FifoElement element = DigitalFormat::createFiFoElement(state, bits);
    element.bitStream.flags = static_cast<uint8_t>(element.bitStream.flags | BITSTREAM_MFX);
    return element;
}

FifoElement MfxFormat::createFiFoElement(const vorn::BitArray& bits) {
    FifoElement element;
    bitarrayToBitStream(bits, element.bitStream);
    element.bitStream.flags = static_cast<uint8_t>(element.bitStream.flags | BITSTREAM_MFX);
    element.address = 0;
    element.protocolType = MFX;
    return element;
}

FifoElement MfxFormat::stateElement(Gld& state, const vorn::BitArray& bits, uint8_t kind) {
    FifoElement element = createFiFoElement(state, bits);
    element.packetKind = kind;
    return element;
}

vorn::Pointer<FifoElement> MfxFormat::createFiFoElements(Gld& state, vorn::Pointer<Gld> previous,
                                                         unsigned char& count) {
    vorn::Pointer<FifoElement> elements = vorn::DynamicPointer<FifoElement>(new FifoElement[2], 2);
    int32_t n = 0;
    if (previous.isNull()) {
        *elements[n++] = stateElement(state, createSPEED_FKT(state, true), FULL_STATE);
    } else {
        // An emergency stop (or its release) at an unchanged step must carry the speed field too, or the
        // locomotive runs on until its next refresh packet.
        const bool moved = state.getSpeed() != previous->getSpeed() ||
                           state.getDirection() != previous->getDirection() ||
                           state.isEmergencyStop() != previous->isEmergencyStop();
        if (state.isToggleImpulse()) {
            Gld stop = state;
            stop.setEmergencyStop(true);
            *elements[n++] = stateElement(stop, createSPEED_FKT(stop, true), FULL_STATE);
        }
        *elements[n++] =
            stateElement(state, createSPEED_FKT(state, moved), moved ? FULL_STATE : FUNCTIONS_ONLY);
    }
    count = static_cast<unsigned char>(n);
    return elements;
}

vorn::Pointer<FifoElement> MfxFormat::createFiFoElements(Gad&, unsigned char& count) {
    count = 0;
    return vorn::Pointer<FifoElement>();
}

vorn::Pointer<FifoElement> MfxFormat::handleRefresh(Gld& state, unsigned char& count, uint32_t) {
    vorn::Pointer<FifoElement> elements = vorn::DynamicPointer<FifoElement>(new FifoElement[1], 1);
    // The cycle's beacon placeholder stands for the station itself.
    *elements[0] =
        createFiFoElement(state, state.isIdle() ? createBAKE(bakeCounter) : createSPEED_FKT(state, true));
    count = 1;
    return elements;
}

void MfxFormat::pushTimes(const FifoElement& element, int times) {
    for (int i = 0; i < times; ++i) {
        FifoElement copy = element;
        manager.pushFifoElement(copy);
    }
}

void MfxFormat::startProgramMode(unsigned int address, SignalManager::ProgramModeEnum mode) {
    DigitalFormat::startProgramMode(address, mode);
    // A beacon with a new counter makes every decoder register again.
    pushTimes(createFiFoElement(createBAKE(bakeCounter + 1)), 16);
    pushTimes(createFiFoElement(createBAKE(bakeCounter)), 16);
    manager.setPower(true);
}

void MfxFormat::endProgramMode() {
    DigitalFormat::endProgramMode();
    manager.wait(200);
}

void MfxFormat::setQuenorFinder(uint32_t uid, unsigned int address, vorn::Pointer<unsigned int> function) {
    // One step at a time: a client scanning ids must not run far ahead of the track.
    manager.waitForFifoBelow(10, 3);
    pushTimes(createFiFoElement(createNADR(uid, address)), 1);
    if (function.isNull() || *function >= MAX_FUNCTIONS) {
        return;
    }
    vorn::Pointer<bool> functions = vorn::DynamicPointer<bool>(new bool[MAX_FUNCTIONS]{}, MAX_FUNCTIONS);
    *functions[static_cast<int32_t>(*function)] = true;
    Gld probe(vorn::DynamicPointer<LocoProtocol>(new LocoProtocol("X0")), address, DIRECTION_FORWARDS, 0,
              functions);
    FifoElement element = createFiFoElement(probe, createSPEED_FKT(probe, false));
    // Eight packets on purpose: none may take the place of another.
    element.replaceable = false;
    pushTimes(element, 8);
}
