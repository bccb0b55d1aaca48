/*
 * Decodes a DCC track stream in stages. The stream's bits are copied out in track order. readFrame
 * checks the preamble, start bit, byte separators, end bit and XOR check byte. decodeDcc then
 * checks the format flags and classifies the data by its first byte: idle, basic accessory, or a
 * multi-function decoder packet with a short or long address whose instruction bytes
 * readInstruction interprets. Locomotive packets must also match the parity flag. describeDcc
 * turns the result into one log text.
 */
#include "simulators/velmora/DccDecoder.h"

#include <cstdio>

namespace velmora {

namespace {

// A packet with fewer ones than this before its start bit is rejected.
const uint32_t minimumPreamble = 14;

// The stream's bits, first on the track first; the bit count is clipped to what a stream holds.
std::vector<bool> trackBits(const TrackStream& stream) {
    std::vector<bool> bits;
    uint32_t count = stream.bitCount;
    // A bitCount beyond what the bytes hold is cut back, e.g. 100 with 10 bytes becomes 80.
    if (count > 8 * stream.bits.size()) count = 8 * stream.bits.size();
    for (uint32_t i = 0; i < count; ++i)
        bits.push_back(stream.bit(i));
    return bits;
}

// The packet is taken by value, so the preamble, bytes and check already decoded remain for
// describeDcc to print.
DccPacket invalid(DccPacket packet, const std::string& why) {
    packet.kind = DccPacket::INVALID;
    packet.error = why;
    return packet;
}

std::string hexByte(uint32_t byte) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", byte & 0xFF);
    return text;
}

// Cuts the frame into bytes; false with packet.error set when it does not hold.
bool readFrame(const std::vector<bool>& bits, DccPacket& packet) {
    size_t i = 0;
    while (i < bits.size() && bits[i])
        ++i;
    // The run of leading ones is the preamble; the first 0 after it is the packet start bit.
    packet.preamble = static_cast<uint32_t>(i);
    if (i == bits.size()) {
        packet.error = "no packet start bit";
        return false;
    }
    if (packet.preamble < minimumPreamble) {
        packet.error = "preamble of " + std::to_string(packet.preamble) + " ones";
        return false;
    }
    ++i; // the packet start bit
    std::vector<uint8_t> bytes;
    for (;;) {
        // Each byte needs 8 data bits plus the separator after it, which is 0 between bytes and 1
        // as the end bit.
        if (i + 9 > bits.size()) {
            packet.error = "no packet end bit";
            return false;
        }
        uint32_t byte = 0;
        for (size_t k = 0; k < 8; ++k)
            byte = byte << 1 | (bits[i + k] ? 1 : 0);
        bytes.push_back(static_cast<uint8_t>(byte));
        i += 8;
        if (bits[i++]) break; // the packet end bit
    }
    // A decoder ignores what follows the end bit; the station adds one 0 there, anything else is not ours.
    if (bits.size() - i > 1 || (i < bits.size() && bits[i])) {
        packet.error = "after the packet end bit: ";
        for (; i < bits.size(); ++i)
            packet.error += bits[i] ? '1' : '0';
        return false;
    }
    // Two data bytes and the check byte are the least a packet can have.
    if (bytes.size() < 3) {
        packet.error = "packet of " + std::to_string(bytes.size()) + " bytes";
        return false;
    }
    packet.check = bytes.back();
    bytes.pop_back();
    packet.bytes = bytes;
    // The XOR of the data bytes and the check byte is zero when they agree; otherwise sum ^ check
    // is what the data bytes give, e.g. 03 76 give 75.
    uint8_t sum = packet.check;
    for (uint8_t byte : bytes)
        sum = static_cast<uint8_t>(sum ^ byte);
    if (sum != 0) {
        packet.error = "error detection byte " + hexByte(packet.check) + " where the bytes give " +
                       hexByte(sum ^ packet.check);
        return false;
    }
    return true;
}

DccSpeed speedValue(uint32_t value) {
    // 0 stop, 1 emergency stop, then the steps from 1.
    DccSpeed speed;
    // For example, 0 is stop, 1 is emergency stop, 2 is step 1 and 127 is step 126.
    if (value == 1)
        speed.emergencyStop = true;
    else if (value > 1)
        speed.step = value - 1;
    return speed;
}

// Bit k of bits becomes function first + k.
void readFunctions(DccPacket& packet, uint32_t first, uint32_t bits, uint32_t count) {
    packet.kind = DccPacket::FUNCTIONS;
    packet.firstFunction = first;
    for (uint32_t k = 0; k < count; ++k)
        packet.functions.push_back(((bits >> k) & 1) != 0);
}

// The instruction bytes of a multi-function decoder, from position at.
void readInstruction(DccPacket& packet, size_t at) {
    const std::vector<uint8_t>& b = packet.bytes;
    const size_t left = b.size() - at;
    packet.kind = DccPacket::OTHER_INSTRUCTION;
    if (left == 0) return;
    const uint32_t first = b[at];
    // For example, 0x76 = 0111 0110: D=1 is forwards, C=1 and SSSS=6. The 28-step reading is
    // (6<<1|1)-3 = 10, the 14-step reading is 5, and the light is on.
    if ((first & 0xC0) == 0x40 && left == 1) {
        packet.kind = DccPacket::SPEED;
        packet.forwards = (first & 0x20) != 0;
        const uint32_t s = first & 0x0F;
        const uint32_t c = (first >> 4) & 1;
        // 28 steps: C is the least significant speed bit; 0 and 1 in SSSS are stop and emergency stop.
        if (s == 1)
            packet.speed28.emergencyStop = true;
        else if (s > 1)
            packet.speed28.step = (s << 1 | c) - 3;
        // 14 steps: C is the headlight.
        packet.speed14 = speedValue(s);
        packet.light = c != 0;
    } else if (first == 0x3F && left == 2) {
        packet.kind = DccPacket::SPEED_128;
        packet.forwards = (b[at + 1] & 0x80) != 0;
        packet.speed128 = speedValue(b[at + 1] & 0x7F);
    } else if ((first & 0xE0) == 0x80 && left == 1) {
        // In 100DDDDD, bit 4 is F0 and bits 0 to 3 are F1 to F4; shifting the low nibble up one
        // places F0 at bit 0 ahead of them.
        readFunctions(packet, 0, (first & 0x0F) << 1 | (first >> 4 & 1), 5);
    } else if ((first & 0xF0) == 0xB0 && left == 1) {
        // 1011 carries F5 to F8; 1010 below carries F9 to F12.
        readFunctions(packet, 5, first & 0x0F, 4);
    } else if ((first & 0xF0) == 0xA0 && left == 1) {
        readFunctions(packet, 9, first & 0x0F, 4);
    } else if (first == 0xDE && left == 2) {
        readFunctions(packet, 13, b[at + 1], 8);
    } else if (first == 0xDF && left == 2) {
        readFunctions(packet, 21, b[at + 1], 8);
    } else if ((first & 0xFC) == 0xEC && left == 3) {
        packet.kind = DccPacket::CV_WRITE;
        // The two low bits of the first byte and the next byte give 0 to 1023, read as CV 1 to
        // 1024.
        packet.cv = ((first & 0x03) << 8 | b[at + 1]) + 1;
        packet.value = b[at + 2];
    }
}

uint32_t countZeros(const std::vector<bool>& bits) {
    uint32_t zeros = 0;
    for (bool bit : bits)
        if (!bit) ++zeros;
    return zeros;
}

std::string onOff(bool on) {
    return on ? "on" : "off";
}

std::string speedText(const DccSpeed& speed) {
    return speed.emergencyStop ? "estop" : std::to_string(speed.step);
}

} // namespace

DccPacket decodeDcc(const TrackStream& stream) {
    DccPacket packet;
    const std::vector<bool> bits = trackBits(stream);
    if (!readFrame(bits, packet)) return invalid(packet, packet.error);
    // The low seven bits must equal DCC exactly; bit 0x80 is the parity flag checked below for
    // locomotive packets.
    if ((stream.flags & 0x7F) != DCC) {
        char why[40];
        std::snprintf(why, sizeof why, "flags %02X are not DCC alone", stream.flags);
        return invalid(packet, why);
    }

    const std::vector<uint8_t>& b = packet.bytes;
    const uint32_t first = b[0];
    if (first == 0xFF) {
        // Only FF 00 is idle; any other packet beginning with 0xFF is an other instruction.
        packet.kind = b.size() == 2 && b[1] == 0 ? DccPacket::IDLE : DccPacket::OTHER_INSTRUCTION;
    } else if ((first & 0xC0) == 0x80) {
        // 10AAAAAA 1AAACDDD: the high three address bits go out complemented.
        if (b.size() != 2 || (b[1] & 0x80) == 0) return invalid(packet, "not a basic accessory packet");
        packet.kind = DccPacket::BASIC_ACCESSORY;
        // For example, 0x81 then 0xF9 gives module 1, port 1, on; with 0xE9 as the second byte,
        // the complemented bits give 1, adding 64 to make module 65.
        packet.module = (first & 0x3F) | ((~b[1] >> 4) & 0x07) << 6;
        packet.on = (b[1] & 0x08) != 0;
        packet.port = b[1] & 0x07;
    } else if ((first & 0xC0) == 0xC0) {
        if (b.size() < 3) return invalid(packet, "long address without instruction");
        packet.longAddress = true;
        packet.address = (first & 0x3F) << 8 | b[1];
        // First bytes above 0xE7 mean addresses above 0x27 << 8 | 0xFF = 10239.
        packet.reservedAddress = first > 0xE7;
        readInstruction(packet, 2);
    } else {
        packet.address = first;
        readInstruction(packet, 1);
    }

    if (packet.isLocomotive()) {
        // Parity counts the zeros in every bit of the stream, preamble and end bits included.
        const bool odd = countZeros(bits) % 2 != 0;
        if (odd != ((stream.flags & 0x80) != 0)) {
            return invalid(packet, std::string("flag 80 ") + (odd ? "missing" : "set") + " with " +
                                       std::to_string(countZeros(bits)) + " zero bits");
        }
    }
    return packet;
}

std::string describeDcc(const TrackStream& stream) {
    const DccPacket packet = decodeDcc(stream);
    std::string text = "DCC";
    // Bytes are empty when framing failed before the check byte was split off.
    if (!packet.bytes.empty()) {
        text += " [";
        for (uint8_t byte : packet.bytes)
            text += hexByte(byte) + " ";
        text += "| " + hexByte(packet.check) + "]";
    }
    if (packet.kind == DccPacket::INVALID) return text + " invalid: " + packet.error;
    if (packet.kind == DccPacket::IDLE) return text + " idle";
    if (packet.kind == DccPacket::BASIC_ACCESSORY) {
        return text + " acc module=" + std::to_string(packet.module) +
               " port=" + std::to_string(packet.port) + " " + onOff(packet.on);
    }
    // Every remaining kind comes from a multi-function decoder branch.
    text += " loco a=" + std::to_string(packet.address) + (packet.longAddress ? " long" : "");
    if (packet.reservedAddress) text += " (reserved range)";
    switch (packet.kind) {
    case DccPacket::SPEED:
        text += std::string(packet.forwards ? " forwards" : " rearwards") +
                " speed28=" + speedText(packet.speed28) + " speed14=" + speedText(packet.speed14) +
                " light=" + onOff(packet.light);
        break;
    case DccPacket::SPEED_128:
        text += std::string(packet.forwards ? " forwards" : " rearwards") +
                " speed128=" + speedText(packet.speed128);
        break;
    case DccPacket::FUNCTIONS:
        for (size_t k = 0; k < packet.functions.size(); ++k)
            text += " f" + std::to_string(packet.firstFunction + k) + "=" + (packet.functions[k] ? "1" : "0");
        break;
    case DccPacket::CV_WRITE:
        text += " cv-write cv=" + std::to_string(packet.cv) + " value=" + std::to_string(packet.value);
        break;
    default:
        text += " other instruction";
        break;
    }
    return text;
}

} // namespace velmora
