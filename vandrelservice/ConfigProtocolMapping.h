#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "vorn/core/Pointer.h"
#include "vorn/xml/Configuration.h"
#include "vorn/xml/XmlElement.h"

// The ProtocolMapping element of a function group: a default protocol id, single addresses and address
// ranges, each with the protocol id it uses. Only stored here, in the order read; the emulator resolves
// the ids and fills the ranges.
class ConfigProtocolMapping : public vorn::Configuration {
public:
    struct AddressRange {
        uint32_t min;
        uint32_t max;
        std::string protocol;
    };

    using AddressEntry = std::pair<uint32_t, std::string>;

    ConfigProtocolMapping();
    ~ConfigProtocolMapping() override;

    // "" when the file gives none.
    std::string getDefault() const { return defaultProtocol; }
    std::vector<AddressEntry>& getAddresses() { return addresses; }
    std::vector<AddressRange>& getRanges() { return ranges; }

    // Appends every Address, then every Range of the element to what is there.
    void update(vorn::Pointer<vorn::XmlElement> element) override;
    vorn::Pointer<vorn::XmlElement> toXml() override;

private:
    std::string defaultProtocol;
    std::vector<AddressEntry> addresses;
    std::vector<AddressRange> ranges;
};
