// The Velmora's event bytes and requests as the codecs read them, on any bytes. A read is taken up to
// its first byte that is no event or an event cut off, and every event of it written back gives the
// bytes it came from. A request that reads as one of the three is written again with the same meaning.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "zelservice/signal/StationEvent.h"
#include "zelservice/signal/StationRequest.h"

namespace {

void checkEvents(const std::vector<unsigned char>& bytes, const std::string& shown) {
    const StationEvent::Read read = StationEvent::decodeRead(bytes.data(), bytes.size());
    fuzz::check(read.stoppedAt <= bytes.size(), "a read stops inside its bytes", shown);
    fuzz::check((read.outcome == StationEvent::EVENT) == (read.stoppedAt == bytes.size()),
                "only a byte that is no event or an event cut off stops a read early", shown);
    std::vector<unsigned char> again;
    for (const StationEvent& event : read.events) {
        again.push_back(event.kind);
        if (event.length == 2) {
            fuzz::check(event.kind == StationEvent::BUFFER_EMPTY || event.kind == StationEvent::STATION_ERROR,
                        "only counts and errors carry a value", shown);
            fuzz::check(event.kind != StationEvent::BUFFER_EMPTY || event.value <= 255, "a count is a byte",
                        shown);
            fuzz::check(event.kind != StationEvent::STATION_ERROR || event.value <= 127 ||
                            event.value >= 0xFFFFFF80u,
                        "an error code is a signed byte", shown);
            again.push_back(static_cast<unsigned char>(event.value));
        } else {
            fuzz::check(event.length == 1 && event.value == 0, "a short circuit is one byte", shown);
        }
    }
    fuzz::check(again == std::vector<unsigned char>(bytes.begin(), bytes.begin() + read.stoppedAt),
                "the events written back are the bytes they came from", shown);
}

void checkRequest(const std::vector<unsigned char>& bytes, const std::string& shown) {
    StationRequest::Decoded request;
    if (!StationRequest::decode(bytes.data(), bytes.size(), request)) return;
    fuzz::check(bytes.size() == bytes[0], "a request is as long as its first byte says", shown);
    StationRequest::Decoded again;
    bool reread = false;
    switch (request.command) {
    case StationRequest::TRACK_POWER: {
        StationRequest::SwitchRequest written = StationRequest::trackPower(request.on);
        reread = StationRequest::decode(written.data(), written.size(), again) && again.on == request.on;
        break;
    }
    case StationRequest::ENABLE_EVENTS: {
        StationRequest::SwitchRequest written = StationRequest::enableEvents(request.on);
        reread = StationRequest::decode(written.data(), written.size(), again) && again.on == request.on;
        break;
    }
    case StationRequest::BIT_STREAM: {
        StationRequest::BitStreamRequest written = StationRequest::bitStream(request.stream);
        reread = std::vector<unsigned char>(written.begin(), written.end()) == bytes;
        break;
    }
    }
    fuzz::check(reread, "a request written again means the same", shown);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input's size, so that the sanitizer sees any read beyond it.
    const std::vector<unsigned char> bytes(data, data + size);
    const std::string shown = fuzz::text(data, size);
    checkEvents(bytes, shown);
    checkRequest(bytes, shown);
    return 0;
}
