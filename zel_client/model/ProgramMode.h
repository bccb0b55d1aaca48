#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlElement.h"

namespace zel_client {

// A programming mode of a digital system: the track, the programming protocol, the decoder's address
// and the mode number. Only the address changes once the object has been handed out (a CV write may
// move the decoder); it may be read on any thread meanwhile.
class ProgramMode {
public:
    // Carried on the wire as its number and passed through uninterpreted: the service gives it its
    // meaning, and a number beyond these comes back as it went.
    enum ProgramModeEnum : uint32_t {
        // No programming mode; a request with it ends the programming mode.
        NO_PROGRAM_MODE = 0,
        PROGRAM_MODE_STANDARD = 1,
        // Entered by a long direction change.
        PROGRAM_MODE_LONG_TOGGLE = 2
    };

    // Track 0, no protocol, address 0.
    explicit ProgramMode(ProgramModeEnum programMode);
    ProgramMode(unsigned int trackId, std::string protocol, unsigned int decoderAddress,
                ProgramModeEnum programMode);
    // Reads a ProgramMode element: the optional Track, Protocol and Address, and the mode as its text
    // (vorn::DataConverterException when that is no number).
    explicit ProgramMode(vorn::Pointer<vorn::XmlElement> element);
    ~ProgramMode();

    // A new ProgramMode element: the mode as its text; Track, Protocol and Address, in this order,
    // only when the mode is not 0.
    vorn::Pointer<vorn::XmlElement> toXml();

    unsigned int getTrackId();
    std::string getProtocolId();
    unsigned int getAddress();
    ProgramModeEnum getMode();
    void setAddress(unsigned int address);

private:
    uint32_t track = 0;
    std::string protocolId;
    std::atomic<uint32_t> address{0};
    ProgramModeEnum mode = NO_PROGRAM_MODE;
};

} // namespace zel_client
