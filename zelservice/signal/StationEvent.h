#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zelservice/signal/BusListener.h"

// The events of the Velmora, apart from the link that reads them: one read holds one or more events
// back to back, each starting with its event byte.
class StationEvent {
public:
    enum Kind : unsigned char {
        SHORT_CIRCUIT_ON = '!',
        SHORT_CIRCUIT_OFF = '"',
        // The station has room for bit streams; the next byte is a count.
        BUFFER_EMPTY = '#',
        // The next byte is an error code, signed: 0x80 and up arrive as 0xFFFFFF80 and up.
        STATION_ERROR = '$'
    };

    enum Outcome {
        EVENT,
        // No event byte: where the next event would start is unknown.
        UNKNOWN_BYTE,
        // An event byte whose value byte is not in this read: events never continue into the next.
        CUT_OFF
    };

    Kind kind = SHORT_CIRCUIT_ON;
    // The count of BUFFER_EMPTY, the code of STATION_ERROR; 0 for the others.
    uint32_t value = 0;
    // Bytes the event takes: 1 or 2.
    unsigned int length = 0;

    // The listener call the event stands for.
    void notify(BusListener& listener) const;

    // The event at position of the first count bytes.
    static Outcome decode(const unsigned char* bytes, size_t count, size_t position, StationEvent& event);

    // Every event of one read, in order, up to the first byte that is no event or an event cut off;
    // outcome tells which ended the read (EVENT when all of it was events) and stoppedAt where.
    struct Read {
        std::vector<StationEvent> events;
        Outcome outcome = EVENT;
        size_t stoppedAt = 0;
    };
    static Read decodeRead(const unsigned char* bytes, size_t count);
};
