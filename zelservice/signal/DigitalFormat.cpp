#include "zelservice/signal/DigitalFormat.h"

#include "vorn/core/Exception.h"
#include "zelservice/signal/DccFormat.h"
#include "zelservice/signal/MfxFormat.h"
#include "zelservice/signal/MotorolaFormat.h"

DigitalFormat::DigitalFormat(SignalManager& signalManager) : manager(signalManager) {}

DigitalFormat::~DigitalFormat() = default;

void DigitalFormat::startProgramMode(unsigned int, SignalManager::ProgramModeEnum) {
    if (manager.isPower()) {
        manager.setPower(false);
    }
    manager.clearZyklus();
}

void DigitalFormat::endProgramMode() {
    if (manager.isPower()) {
        manager.setPower(false);
    }
}

void DigitalFormat::writeCvRegister(unsigned int, unsigned int) {}

FifoElement DigitalFormat::createFiFoElement(Gld& state, const vorn::BitArray& bits) {
    FifoElement element;
    bitarrayToBitStream(bits, element.bitStream);
    element.address = state.getAddress();
    element.protocolType = state.getProtocol()->getType();
    element.replaceable = true;
    return element;
}

FifoElement DigitalFormat::createFiFoElement(Gad& command, const vorn::BitArray& bits) {
    FifoElement element;
    bitarrayToBitStream(bits, element.bitStream);
    element.address = command.getAddress();
    element.protocolType = command.getProtocol()->getType();
    element.repeatCount = 1;
    return element;
}

void DigitalFormat::bitarrayToBitStream(vorn::BitArray bits, BITSTREAM& out) {
    uint32_t length = bits.length();
    if (length > BITSTREAM_MAX_BITS) {
        throw vorn::IndexOutOfBoundsException(static_cast<int32_t>(BITSTREAM_MAX_BITS),
                                              static_cast<int32_t>(BITSTREAM_MAX_BITS - 1), true);
    }
    out.bitCount = static_cast<uint8_t>(length);
    out.flags = 0;
    vorn::Pointer<unsigned char> values = bits.getBits();
    for (uint32_t i = 0; i < length; ++i) {
        uint8_t mask = static_cast<uint8_t>(0x80 >> (i % 8));
        if (*values[static_cast<int32_t>(i)] != 0) {
            out.bits[i / 8] = static_cast<uint8_t>(out.bits[i / 8] | mask);
        } else {
            out.bits[i / 8] = static_cast<uint8_t>(out.bits[i / 8] & ~mask);
        }
    }
    if (bits.countNullBits() % 2 != 0) {
        out.flags = BITSTREAM_ODD_ZEROS;
    }
}

vorn::Pointer<DigitalFormat> DigitalFormat::createDigitalFormat(SignalManager& manager,
                                                                vorn::Pointer<ConfigProtocols> config,
                                                                ProtocolType type) {
    if (type == MOTOROLA)
        return vorn::DynamicPointer<DigitalFormat>(new MotorolaFormat(
            manager, vorn::StaticPointer<ConfigMotorolaFormat>(&config->getConfigMotorolaFormat())));
    if (type == DCC)
        return vorn::DynamicPointer<DigitalFormat>(
            new DccFormat(manager, vorn::StaticPointer<ConfigDccFormat>(&config->getConfigDccFormat())));
    if (type == MFX)
        return vorn::DynamicPointer<DigitalFormat>(
            new MfxFormat(manager, vorn::StaticPointer<ConfigMfxFormat>(&config->getConfigMfxFormat())));
    // Only a protocol type with an encoder has a format; the signal manager skips the locomotives and
    // accessories of the others.
    return vorn::Pointer<DigitalFormat>();
}
