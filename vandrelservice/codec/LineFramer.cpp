#include "vandrelservice/codec/LineFramer.h"

#include <cctype>

#include "vandrelservice/codec/P50XbCodec.h"

LineFramer::LineFramer()
    : p50x(false), escapeChar('X'), p50Enabled(true), p50xEnabled(true), buffer(), count(0), completed(0) {}

LineFramer::Frame LineFramer::push(uint8_t byte) {
    if (!p50x) {
        if (!p50.isWaiting() && p50xEnabled && std::toupper(byte) == static_cast<unsigned char>(escapeChar)) {
            // The escape character is not stored; the received byte alone is upper-cased.
            p50x = true;
            return NOTHING;
        }
        // The address byte of a P50 command is dropped while P50 is not allowed.
        if (p50.isWaiting() && !p50Enabled) {
            return NOTHING;
        }
        return p50.decode(byte, p50Done) ? P50 : NOTHING;
    }
    if (byte == 8 && count > 0 && buffer[0] < 0x80) {
        // A backspace edits a text line; in a binary command, or first, it is data.
        --count;
        return NOTHING;
    }
    buffer[count++] = byte;
    if (buffer[0] >= 0x80) {
        const unsigned int length = P50XbCodec::length(buffer[0]);
        if (length == 0 || count >= length) {
            completed = count;
            count = 0;
            return P50XB;
        }
    } else if (byte == '\r') {
        completed = count - 1;
        count = 0;
        return P50XA;
    }
    if (count >= BUFFER_SIZE) {
        // Overlong: dropped silently; what follows is a new command.
        count = 0;
    }
    return NOTHING;
}

std::string LineFramer::command() const {
    return std::string(reinterpret_cast<const char*>(buffer), completed);
}

void LineFramer::endCommand() {
    completed = 0;
    if (p50Enabled) {
        p50x = false;
    }
}

void LineFramer::reset() {
    escapeChar = 'X';
    p50Enabled = true;
    p50xEnabled = true;
    p50.reset();
    p50x = false;
    count = 0;
    completed = 0;
}

void LineFramer::dropHalfCommand() {
    // A break cannot pass the virtual port, so nothing else would ever end the half command.
    p50.reset();
    count = 0;
    completed = 0;
    if (p50Enabled) {
        p50x = false;
    }
}
