// The Intellibox's line as the framer and the codecs read it, on any bytes. Every P50 command, text line
// and binary command framed is written back by its codec, and what was written reads as the same
// command again; a binary command's bytes come back as they were, but for the bits that mean nothing.
// Then the same bytes drive the commands of the Intellibox and of the 6050/6051 interface over a layout
// in memory: nothing may crash, hang or trip the sanitizers. The first byte sets the framing as the
// commands can leave it: bit 0 no P50 between P50X commands, bit 1 no P50X, bit 2 the escape 'U'.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "vandrelservice/codec/LineFramer.h"
#include "vandrelservice/codec/P50Codec.h"
#include "vandrelservice/codec/P50XaCodec.h"
#include "vandrelservice/codec/P50XbCodec.h"
#include "vandrelservice/tests/MemoryLayout.h"

namespace {

void setMode(LineFramer& framer, uint8_t mode) {
    framer.setP50Enabled((mode & 0x01) == 0);
    framer.setP50xEnabled((mode & 0x02) == 0);
    framer.setEscapeChar((mode & 0x04) != 0 ? 'U' : 'X');
}

void checkP50(const P50Codec::Command& command, uint8_t last, const std::string& shown) {
    const std::string bytes = P50Codec::encode(command);
    fuzz::check(!bytes.empty() && static_cast<uint8_t>(bytes.back()) == last,
                "a P50 command ends with the byte that completed it", shown);
    P50Codec codec;
    P50Codec::Command again;
    bool read = false;
    for (char byte : bytes) {
        read = codec.decode(static_cast<uint8_t>(byte), again);
    }
    fuzz::check(read && again == command, "a P50 command written back reads the same", shown);
}

void checkText(const std::string& line, const std::string& shown) {
    fuzz::check(line.size() < LineFramer::BUFFER_SIZE, "a text line fits the buffer with its carriage return",
                shown);
    P50XaCodec::Command command;
    if (!P50XaCodec::decode(line, command)) return;
    const std::string written = P50XaCodec::encode(command);
    fuzz::check(written.find('\r') == std::string::npos, "a line written back holds no carriage return", shown);
    P50XaCodec::Command again;
    fuzz::check(P50XaCodec::decode(written, again) && again == command, "a text line written back reads the same",
                shown + "\nwritten: " + written);
}

void checkBinary(const std::string& bytes, const std::string& shown) {
    const unsigned int length = P50XbCodec::length(static_cast<uint8_t>(bytes[0]));
    fuzz::check(bytes.size() == (length == 0 ? 1u : length), "a binary command is as long as its opcode says",
                shown);
    P50XbCodec::Command command;
    fuzz::check(P50XbCodec::decode(bytes, command) == (length != 0), "only a known opcode is a command", shown);
    if (length == 0) return;
    std::string expected = bytes;
    if (command.opcode == P50XbCodec::XLOK) {
        // Bit 7 of the speed means nothing.
        expected[3] = static_cast<char>(expected[3] & 0x7F);
    }
    const std::string written = P50XbCodec::encode(command);
    fuzz::check(written == expected, "a binary command written back gives its bytes", shown);
    P50XbCodec::Command again;
    fuzz::check(P50XbCodec::decode(written, again) && again == command, "a binary command written back reads the same",
                shown);
}

void checkFraming(const uint8_t* data, size_t size, const std::string& shown) {
    LineFramer framer;
    setMode(framer, data[0]);
    for (size_t i = 1; i < size; ++i) {
        switch (framer.push(data[i])) {
        case LineFramer::NOTHING:
            break;
        case LineFramer::P50:
            checkP50(framer.p50Command(), data[i], shown);
            break;
        case LineFramer::P50XA:
            checkText(framer.command(), shown);
            framer.endCommand();
            break;
        case LineFramer::P50XB:
            checkBinary(framer.command(), shown);
            framer.endCommand();
            break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string shown = fuzz::text(data, size);
    checkFraming(data, size, shown);

    const std::vector<int> bytes(data + 1, data + size);
    emu::MemoryInterface intellibox;
    setMode(intellibox.framer, data[0]);
    intellibox.intelliboxBytes(bytes);
    emu::MemoryInterface p50;
    p50.p50Bytes(bytes);
    return 0;
}
