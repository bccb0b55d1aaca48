// Turnouts in both command sets: switching, state reports and the reservations.

#include <cstdint>
#include <string>

#include "vandrelservice/EmulatorIB.h"
#include "vandrelservice/VandrelNls.h"
#include "vorn/DataConverter.h"
#include "vorn/Exception.h"
#include "zel_client/DecoderProtocol.h"

using vorn::Pointer;

namespace {

constexpr int32_t MISSING = -2;
constexpr int32_t INVALID = -1;
// Special option 14: the switching time in units of 50 ms.
constexpr unsigned int SWITCH_TIME = 14;

std::string errorText(const vorn::Exception& e) {
    return VandrelNls::msg(VandrelNls::ERROR_TEXT, e.getMessage().c_str());
}

// Whether the decoder's last known port is green (1).
bool isGreen(const Pointer<zel_client::SwitchDecoder>& decoder) {
    Pointer<unsigned int> port = decoder->getLastPort();
    return !port.isNull() && *port != 0;
}

} // namespace

void EmulatorIB::implTrnt(Pointer<zel_client::SwitchDecoder> decoder, bool port, bool on) {
    decoder->setPort(port ? 1 : 0, on ? 1 : 0, specialOptions[SWITCH_TIME] * 50u);
    if (on) {
        switchedOnDecoders.insert(decoder->getAddress());
    }
}

bool EmulatorIB::isTrntRes(uint16_t address) {
    return reservedTurnouts.count(address) != 0;
}

void EmulatorIB::setTrntRes(uint16_t address, bool reserve) {
    if (reserve) {
        reservedTurnouts.insert(address);
    } else {
        reservedTurnouts.erase(address);
    }
}

void EmulatorIB::parseP50XaT(std::string& line) {
    std::string text = line.substr(1);
    const int32_t address = parseParam(text, 0);
    const int32_t port = parseParam(text, 1, 'R', 'G');
    const int32_t state = parseParam(text, 2);
    if (address == MISSING) {
        answer(VandrelNls::msg(VandrelNls::ADDRESS_MISSING));
        return;
    }
    try {
        // An invalid address (-1) reads as the highest unsigned one, which the lookup refuses.
        Pointer<zel_client::SwitchDecoder> decoder = findSwitchDecoder(static_cast<uint32_t>(address));
        if (port == MISSING && state == MISSING) {
            cmdP50XaT(decoder);
        } else if (port != 0 && port != 1) {
            answer(VandrelNls::msg(VandrelNls::POSITION_INVALID));
        } else if (state == INVALID || state > 1) {
            answer(VandrelNls::msg(VandrelNls::STATE_INVALID));
        } else {
            cmdP50XaT(decoder, port, state);
        }
    } catch (const vorn::Exception& e) {
        answer(errorText(e));
    }
}

void EmulatorIB::cmdP50XaT(Pointer<zel_client::SwitchDecoder> decoder) {
    std::string text;
    Pointer<unsigned int> port = decoder->getLastPort();
    if (!port.isNull() && *port == 1) {
        text = "G";
    } else if (!port.isNull() && *port == 0) {
        text = "R";
    }
    answer(text + vorn::DataConverter::toStr(decoder->getPortState()));
}

void EmulatorIB::cmdP50XaT(Pointer<zel_client::SwitchDecoder> decoder, int32_t port, int32_t state) {
    try {
        // A missing state switches off.
        implTrnt(decoder, port > 0, state > 0);
        answer(VandrelNls::msg(VandrelNls::OK));
    } catch (const vorn::Exception& e) {
        answer(errorText(e));
    }
}

void EmulatorIB::parseP50XaTr(std::string& line) {
    std::string text = line.substr(2);
    const int32_t address = parseParam(text, 0);
    const int32_t value = parseParam(text, 1);
    if (address == MISSING) {
        answer(VandrelNls::msg(VandrelNls::ADDRESS_MISSING));
        return;
    }
    if (value == INVALID) {
        answer(VandrelNls::msg(VandrelNls::PARAMETER_INVALID));
        return;
    }
    try {
        // Only the address is checked: a reservation needs no decoder.
        findDecoderProtocol(static_cast<uint32_t>(address));
        if (value == MISSING) {
            cmdP50XaTr(address);
        } else if (value > 1) {
            answer(VandrelNls::msg(VandrelNls::PARAMETER_INVALID));
        } else {
            cmdP50XaTr(address, value);
        }
    } catch (const vorn::Exception& e) {
        answer(errorText(e));
    }
}

void EmulatorIB::cmdP50XaTr(int32_t address) {
    answer(isTrntRes(static_cast<uint16_t>(address)) ? "1" : "0");
}

void EmulatorIB::cmdP50XaTr(int32_t address, int32_t reserve) {
    setTrntRes(static_cast<uint16_t>(address), reserve == 1);
    answer(VandrelNls::msg(VandrelNls::OK));
}

void EmulatorIB::cmdP50XbXTrnt(unsigned char b1, unsigned char b2) {
    const uint32_t address = b1 + 256u * (b2 & 0x07u);
    if (!fgPower.isNull() && !isTrackPowerOn()) {
        sendData('\x06');
        return;
    }
    Pointer<zel_client::SwitchDecoder> decoder;
    try {
        decoder = findSwitchDecoder(address);
    } catch (const vorn::Exception&) {
        sendData('\x0E');
        return;
    }
    setTrntRes(static_cast<uint16_t>(address), (b2 & 0x20) != 0);
    if ((b2 & 0x10) != 0) {
        // The reservation alone: done.
        sendData('\x00');
        return;
    }
    try {
        implTrnt(decoder, (b2 & 0x80) != 0, (b2 & 0x40) != 0);
    } catch (const vorn::Exception&) {
        sendData('\x07');
        return;
    }
    sendData('\x00');
}

void EmulatorIB::cmdP50XbXTrntSts(unsigned char b1, unsigned char b2) {
    const uint32_t address = b1 + 256u * b2;
    Pointer<zel_client::SwitchDecoder> decoder;
    try {
        decoder = findSwitchDecoder(address);
    } catch (const vorn::Exception&) {
        sendData('\x0E');
        return;
    }
    unsigned char status = 0;
    try {
        if (vorn::DataConverter::startsWith(decoder->getProtocol()->getId(), "D")) {
            status |= 0x01;
        }
        if (isTrntRes(static_cast<uint16_t>(address))) {
            status |= 0x02;
        }
        if (isGreen(decoder)) {
            status |= 0x04;
        }
    } catch (const vorn::Exception&) {
        // The bits found so far.
    }
    sendData('\x00', static_cast<char>(status));
}

void EmulatorIB::cmdP50XbXTrntGrp(unsigned char group) {
    if (group == 0) {
        sendData('\x02');
        return;
    }
    unsigned char green = 0;
    unsigned char reserved = 0;
    for (unsigned int i = 1; i <= 8; ++i) {
        const uint32_t address = 8u * (group - 1u) + i;
        const unsigned char bit = static_cast<unsigned char>(1u << (i - 1));
        try {
            Pointer<zel_client::SwitchDecoder> decoder = findSwitchDecoder(address);
            if (isGreen(decoder)) {
                green |= bit;
            }
            if (isTrntRes(static_cast<uint16_t>(address))) {
                reserved |= bit;
            }
        } catch (const vorn::Exception&) {
            // Reported red and not reserved.
        }
    }
    sendData('\x00', static_cast<char>(green), static_cast<char>(reserved));
}

void EmulatorIB::cmdP50XbXTrntFree() {
    reservedTurnouts.clear();
    sendData('\x00');
}
