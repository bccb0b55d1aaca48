/*
 * Decodes an mfx track stream. decodeMfx reverses the stored bits into sent order, drops the 0
 * stuffed after every eight 1s, and checks the CRC over all but the last eight bits. It then
 * checks the format flags and parity, and parses the data with a Reader: readAddress takes one of
 * four prefixed address widths, and readCommand reads the rest as a verify, a system command to
 * address 0, or a speed and function packet. describeMfx renders the result as one log text.
 */
#include "simulators/velmora/MfxDecoder.h"

#include <cstdio>

namespace velmora {

namespace {

MfxPacket invalid(MfxPacket packet, const std::string& why) {
    packet.kind = MfxPacket::INVALID;
    packet.error = why;
    return packet;
}

// Reads fields off the front of a bit text.
class Reader {
public:
    // Only a reference is kept, so the text must outlive the Reader.
    explicit Reader(const std::string& text) : bits(text), at(0) {}

    size_t left() const { return bits.size() - at; }
    bool startsWith(const std::string& prefix) const { return bits.compare(at, prefix.size(), prefix) == 0; }
    void skip(size_t count) { at += count; }
    // Bits are read most significant first; callers compare left() before taking.
    uint32_t take(size_t width) {
        uint32_t value = 0;
        for (size_t k = 0; k < width; ++k)
            value = value << 1 | (bits[at + k] == '1' ? 1 : 0);
        at += width;
        return value;
    }

private:
    const std::string& bits;
    size_t at;
};

// The CRC register run over the data followed by 8 zero bits.
uint32_t crc8(const std::string& data) {
    // Each bit shifts in at the bottom; when bit 8 comes up, 0x107 is XORed in to keep the
    // register to 8 bits.
    uint32_t crc = 0x7F;
    const std::string augmented = data + "00000000";
    for (char bit : augmented) {
        crc = crc << 1 | (bit == '1' ? 1 : 0);
        if (crc & 0x100) crc ^= 0x107;
    }
    return crc & 0xFF;
}

bool readAddress(Reader& in, MfxPacket& packet) {
    struct Form {
        const char* prefix;
        uint32_t width;
    };
    // Prefixes 10, 110, 1110 and 1111 select 7, 9, 11 or 14 address bits; e.g. 10 0000011 is
    // address 3 in 7 bits.
    for (const Form& form : {Form{"10", 7}, Form{"110", 9}, Form{"1110", 11}, Form{"1111", 14}}) {
        const std::string prefix = form.prefix;
        if (in.startsWith(prefix)) {
            if (in.left() < prefix.size() + form.width) return false;
            in.skip(prefix.size());
            packet.addressBits = form.width;
            packet.address = in.take(form.width);
            return true;
        }
    }
    return false;
}

// What follows the address; false when the fields do not fill the packet exactly.
bool readCommand(Reader& in, MfxPacket& packet) {
    if (in.left() == 0) {
        packet.kind = MfxPacket::VERIFY;
        return true;
    }
    // System commands are read only after a 7-bit address 0 and 111; anything else there fails.
    if (packet.address == 0 && packet.addressBits == 7 && in.startsWith("111")) {
        if (in.startsWith("111100") && in.left() == 6 + 32) {
            in.skip(6);
            packet.kind = MfxPacket::PING;
            packet.uid = in.take(32);
            return true;
        }
        if (in.startsWith("111011") && in.left() == 6 + 14 + 32) {
            in.skip(6);
            packet.kind = MfxPacket::NADR;
            packet.newAddress = in.take(14);
            packet.uid = in.take(32);
            return true;
        }
        if (in.startsWith("111101") && in.left() == 6 + 32 + 16) {
            in.skip(6);
            packet.kind = MfxPacket::BAKE;
            packet.centralId = in.take(32);
            packet.counter = in.take(16);
            return true;
        }
        return false;
    }
    // All other packets count as speed and function, with an optional 001 speed field first.
    packet.kind = MfxPacket::SPEED_FKT;
    if (in.startsWith("001")) {
        // Three prefix bits, one direction bit and seven speed bits make 11.
        if (in.left() < 11) return false;
        in.skip(3);
        packet.withSpeed = true;
        packet.rearwards = in.take(1) == 1;
        // 0 stop, 1 emergency stop, then the steps from 1.
        const uint32_t value = in.take(7);
        packet.emergencyStop = value == 1;
        // For example, value 0 is stop, 1 is emergency stop and 10 is speed 9.
        packet.speed = value > 1 ? value - 1 : 0;
    }
    struct Field {
        const char* prefix;
        uint32_t count;
    };
    for (const Field& field : {Field{"010", 4}, Field{"0110", 8}, Field{"0111", 16}}) {
        const std::string prefix = field.prefix;
        // The field must end the packet exactly; the speed field alone, or trailing bits, fail.
        if (in.startsWith(prefix) && in.left() == prefix.size() + field.count) {
            in.skip(prefix.size());
            // The last bit of the field is F0.
            packet.functions.assign(field.count, false);
            // For example, 010 then 1000 sets functions[3], i.e. F3 on.
            for (uint32_t k = field.count; k-- > 0;)
                packet.functions[k] = in.take(1) == 1;
            return true;
        }
    }
    return false;
}

std::string hex32(uint32_t value) {
    char text[12];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

} // namespace

MfxPacket decodeMfx(const TrackStream& stream) {
    MfxPacket packet;
    uint32_t count = stream.bitCount;
    if (count > 8 * stream.bits.size()) count = 8 * stream.bits.size();

    // The stream holds the packet last bit first.
    std::string sent;
    uint32_t zeros = 0;
    // bit(count - 1) is the first bit sent; zeros are counted here, before unstuffing, so stuffed
    // 0s count toward parity.
    for (uint32_t i = count; i-- > 0;) {
        sent += stream.bit(i) ? '1' : '0';
        if (!stream.bit(i)) ++zeros;
    }

    std::string bits;
    int ones = 0;
    for (size_t i = 0; i < sent.size(); ++i) {
        // After eight 1s in a row, the next bit must be a stuffed 0 and is dropped: eight 1s, 0, 1
        // become nine 1s.
        if (ones == 8) {
            if (sent[i] != '0') return invalid(packet, "no 0 after eight 1s at bit " + std::to_string(i));
            ones = 0;
            continue;
        }
        bits += sent[i];
        ones = sent[i] == '1' ? ones + 1 : 0;
    }
    // A stream ending right after eight 1s lacks its stuffed 0.
    if (ones == 8) return invalid(packet, "no 0 after the last eight 1s");
    packet.bits = bits;

    // The shortest address is 2 prefix bits plus 7, so 9 data bits plus the 8 CRC bits.
    if (bits.size() < 9 + 8) return invalid(packet, "packet of " + std::to_string(bits.size()) + " bits");
    const std::string data = bits.substr(0, bits.size() - 8);
    Reader check(bits);
    check.skip(data.size());
    const uint32_t crc = check.take(8);
    if (crc != crc8(data)) {
        char why[48];
        std::snprintf(why, sizeof why, "CRC %02X where the packet gives %02X", crc, crc8(data));
        return invalid(packet, why);
    }

    if ((stream.flags & 0x7F) != MFX) {
        char why[40];
        std::snprintf(why, sizeof why, "flags %02X are not mfx alone", stream.flags);
        return invalid(packet, why);
    }
    if ((zeros % 2 != 0) != ((stream.flags & 0x80) != 0)) {
        return invalid(packet, std::string("flag 80 ") + (zeros % 2 != 0 ? "missing" : "set") + " with " +
                                   std::to_string(zeros) + " zero bits");
    }

    Reader in(data);
    if (!readAddress(in, packet)) return invalid(packet, "no address");
    if (!readCommand(in, packet)) return invalid(packet, "unknown fields after the address");
    return packet;
}

std::string describeMfx(const TrackStream& stream) {
    const MfxPacket packet = decodeMfx(stream);
    switch (packet.kind) {
    case MfxPacket::INVALID:
        // The unstuffed bits are shown only when unstuffing got that far.
        return "mfx invalid: " + packet.error + (packet.bits.empty() ? "" : " [" + packet.bits + "]");
    case MfxPacket::VERIFY:
        return "mfx verify a=" + std::to_string(packet.address);
    case MfxPacket::PING:
        return "mfx ping uid=" + hex32(packet.uid);
    case MfxPacket::NADR:
        return "mfx assign uid=" + hex32(packet.uid) + " a=" + std::to_string(packet.newAddress);
    case MfxPacket::BAKE:
        return "mfx beacon central=" + std::to_string(packet.centralId) +
               " counter=" + std::to_string(packet.counter);
    default:
        break;
    }
    std::string text = "mfx loco a=" + std::to_string(packet.address);
    if (packet.withSpeed) {
        text += packet.rearwards ? " rearwards" : " forwards";
        text += " speed=" + (packet.emergencyStop ? std::string("estop") : std::to_string(packet.speed));
    }
    // The count is the field width: 0, 4, 8 or 16.
    text += " f" + std::to_string(packet.functions.size()) + " on=";
    std::string on;
    for (size_t k = 0; k < packet.functions.size(); ++k)
        if (packet.functions[k]) on += (on.empty() ? "f" : ",f") + std::to_string(k);
    return text + (on.empty() ? "none" : on);
}

} // namespace velmora
