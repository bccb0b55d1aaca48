/*
 * Turns the raw bytes of one read into events. decodeRead calls decode at each event start and
 * moves on by the event's length until the bytes run out or decode fails. notify maps each event
 * to one listener call.
 */
#include "zelservice/signal/StationEvent.h"

StationEvent::Outcome StationEvent::decode(const unsigned char* bytes, size_t count, size_t position,
                                           StationEvent& event) {
    // position must be below count; decodeRead only calls decode that way.
    const unsigned char byte = bytes[position];
    switch (byte) {
    case SHORT_CIRCUIT_ON:
    case SHORT_CIRCUIT_OFF:
        event.kind = static_cast<Kind>(byte);
        event.value = 0;
        event.length = 1;
        return EVENT;
    case BUFFER_EMPTY:
    case STATION_ERROR:
        // A '$' as the last byte of a read gives CUT_OFF and leaves event unfilled.
        if (position + 1 >= count) return CUT_OFF;
        event.kind = static_cast<Kind>(byte);
        // The count is read unsigned, 0 to 255; the error code goes through signed char, so 0xFE
        // becomes 0xFFFFFFFE.
        event.value = byte == BUFFER_EMPTY
                          ? bytes[position + 1]
                          : static_cast<uint32_t>(int32_t(static_cast<signed char>(bytes[position + 1])));
        event.length = 2;
        return EVENT;
    default:
        return UNKNOWN_BYTE;
    }
}

StationEvent::Read StationEvent::decodeRead(const unsigned char* bytes, size_t count) {
    Read read;
    size_t position = 0;
    while (position < count) {
        StationEvent event;
        const Outcome outcome = decode(bytes, count, position, event);
        if (outcome != EVENT) {
            read.outcome = outcome;
            break;
        }
        read.events.push_back(event);
        position += event.length;
    }
    // '!', '#', 5, '$' gives two events, outcome CUT_OFF and stoppedAt 3, the failing event byte;
    // a read that is all events stops at count.
    read.stoppedAt = position;
    return read;
}

void StationEvent::notify(BusListener& listener) const {
    switch (kind) {
    case SHORT_CIRCUIT_ON:
        listener.notifyShortCircuit(true);
        break;
    case SHORT_CIRCUIT_OFF:
        listener.notifyShortCircuit(false);
        break;
    case BUFFER_EMPTY:
        listener.notifyBufferEmpty(static_cast<unsigned char>(value));
        break;
    case STATION_ERROR:
        listener.notifyError(value);
        break;
    }
}
