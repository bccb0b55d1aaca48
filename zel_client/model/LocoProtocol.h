#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlElement.h"
#include "zel_client/model/DigitalProtocol.h"

namespace zel_client {

// A locomotive protocol of a digital system as the service describes it: its id and the limits that
// bound every locomotive command. Read once from a LocoProtocol element; only the default flag changes
// afterwards, so any thread may read it.
class LocoProtocol : public DigitalProtocol {
public:
    // Reads the element: its text is the id; MaxAddress, MaxSpeedStep, Functions and
    // AbsoluteDirection are required, in this order (ZelXmlAttributeMissingException naming the first
    // one missing, vorn::DataConverterException for a value that does not convert).
    explicit LocoProtocol(vorn::Pointer<vorn::XmlElement> element);
    ~LocoProtocol() override;

    std::string getId() override;
    uint32_t getMaxAddress() override;
    // The catalogue's text for the ids M1 to M5, D0 to D4 and X0 (only the first two characters
    // count); any other id as it is.
    std::string getDescription() override;
    bool isDefault() override;

    // Speed steps run from 0 to this.
    uint32_t getMaxSpeedStep();
    // Function ids run from 0 to this minus 1.
    uint32_t getMaxFunctions();
    bool isAbsoluteDirection();
    void setDefault(bool isDefault);

private:
    std::string id;
    uint32_t maxAddress;
    uint32_t maxSpeedStep;
    uint32_t maxFunctions;
    bool absoluteDirection;
    std::atomic<bool> defaultFlag;
};

} // namespace zel_client
