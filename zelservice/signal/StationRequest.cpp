/*
 * Builds the request byte arrays and reads them back. Each builder writes the length byte and the
 * command, and decode checks that same layout before copying the fields out.
 */
#include "zelservice/signal/StationRequest.h"

#include <cstring>

namespace {

StationRequest::SwitchRequest switchRequest(StationRequest::Command command, bool on) {
    // The switch is a 16-bit value of 1 or 0, so its high byte is always 0.
    return StationRequest::SwitchRequest{4, command, static_cast<unsigned char>(on ? 1 : 0), 0};
}

} // namespace

StationRequest::SwitchRequest StationRequest::trackPower(bool on) {
    return switchRequest(TRACK_POWER, on);
}

StationRequest::BitStreamRequest StationRequest::bitStream(const BITSTREAM& stream) {
    BitStreamRequest request;
    request[0] = static_cast<unsigned char>(request.size());
    request[1] = BIT_STREAM;
    // The stream is copied as it lies in memory, after the two header bytes.
    std::memcpy(request.data() + 2, &stream, sizeof(BITSTREAM));
    return request;
}

StationRequest::SwitchRequest StationRequest::enableEvents(bool on) {
    return switchRequest(ENABLE_EVENTS, on);
}

bool StationRequest::decode(const unsigned char* bytes, size_t length, Decoded& request) {
    // A length over 255 can never equal byte 0, so it is refused.
    if (length < 2 || bytes[0] != length) return false;
    switch (bytes[1]) {
    case TRACK_POWER:
    case ENABLE_EVENTS:
        if (length != 4) return false;
        request.command = static_cast<Command>(bytes[1]);
        // Either byte being non-zero counts as on: 04 02 00 01 reads as 256, so it is on.
        request.on = (bytes[2] | bytes[3] << 8) != 0;
        return true;
    case BIT_STREAM:
        if (length != 2 + sizeof(BITSTREAM)) return false;
        request.command = BIT_STREAM;
        request.on = false;
        std::memcpy(&request.stream, bytes + 2, sizeof(BITSTREAM));
        return true;
    default:
        return false;
    }
}
