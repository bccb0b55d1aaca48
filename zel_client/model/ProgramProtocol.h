#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlElement.h"
#include "zel_client/model/DigitalProtocol.h"

namespace zel_client {

// A protocol in which a programming track programs decoders, with its limits, as the service
// describes it. Nothing but the default flag changes once it has been read.
class ProgramProtocol : public DigitalProtocol {
public:
    // Reads a ProgramProtocol element: its text is the id; MaxAddress, MaxCvRegister, MaxCvValue and
    // ReadSupported are required, in this order (ZelXmlAttributeMissingException names the first one
    // missing); a value that does not convert throws vorn::DataConverterException.
    explicit ProgramProtocol(vorn::Pointer<vorn::XmlElement> element);
    ~ProgramProtocol() override;

    // "M", "D" or "X" from the service.
    std::string getId() override;
    uint32_t getMaxAddress() override;
    // By the id's first letter, case-sensitive: "MM", "DCC" or "Quenor"; any other id as it is.
    std::string getDescription() override;
    bool isDefault() override;

    unsigned int getMaxCvRegister();
    unsigned int getMaxCvValue();
    bool isReadSupported();
    void setDefault(bool on);

private:
    std::string id;
    uint32_t maxAddress = 0;
    uint32_t maxCvRegister = 0;
    uint32_t maxCvValue = 0;
    bool readSupported = false;
    // A program may set it while others read it.
    std::atomic<bool> defaultFlag{false};
};

} // namespace zel_client
