#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlElement.h"
#include "zel_client/model/ProgramProtocol.h"

namespace zel_client {

// One track of a digital system on which decoders can be programmed, as the service describes it:
// its number (0 the main track), whether the decoder finder works there, and its protocols. It does
// not change once it has been read.
class ProgramTrack {
public:
    // Reads a ProgramTrack element. Id is required and read without a test, so that a missing one
    // throws vorn::NullPointerException; QuenorFinder is optional; each ProgramProtocol child is kept
    // under its id, a later one replacing an earlier one of the same id.
    explicit ProgramTrack(vorn::Pointer<vorn::XmlElement> element);
    ~ProgramTrack();

    unsigned int getId();
    bool isQuenorFinder();
    // "Main track" for 0, else "Programming track" and the number, in the catalogue's language.
    std::string getDescription();
    // The protocols in the order of their ids; an array of size 0 when there are none.
    vorn::Pointer<vorn::Pointer<ProgramProtocol>> getProgramProtocols();

private:
    uint32_t id = 0;
    bool quenorFinder = false;
    std::map<std::string, vorn::Pointer<ProgramProtocol>> protocols;
};

} // namespace zel_client
