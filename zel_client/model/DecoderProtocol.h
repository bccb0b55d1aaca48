#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlElement.h"
#include "zel_client/model/DigitalProtocol.h"

namespace zel_client {

// An accessory decoder protocol of a digital system as the service describes it: its id ("M", "D")
// and highest decoder address. Read once from a DecoderProtocol element; only the default flag
// changes afterwards, so any thread may read it.
class DecoderProtocol : public DigitalProtocol {
public:
    // Reads the element: its text is the id, MaxAddress is required (ZelXmlAttributeMissingException,
    // vorn::DataConverterException for a value that does not convert).
    explicit DecoderProtocol(vorn::Pointer<vorn::XmlElement> element);
    ~DecoderProtocol() override;

    std::string getId() override;
    uint32_t getMaxAddress() override;
    // By the id's first character: "D" gives "DCC", "M" gives "MM"; any other id as it is.
    std::string getDescription() override;
    bool isDefault() override;

    void setDefault(bool isDefault);

private:
    std::string id;
    uint32_t maxAddress;
    std::atomic<bool> defaultFlag;
};

} // namespace zel_client
