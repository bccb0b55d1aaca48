#pragma once

#include <cstdint>
#include <string>

namespace zel_client {

// What the client knows of any protocol a digital system offers (locomotive, accessory, programming),
// so that lists of protocols of any kind are shown the same way.
class DigitalProtocol {
public:
    virtual ~DigitalProtocol() = default;

    // The id as the service reports it ("M2", "D", ...).
    virtual std::string getId() = 0;
    // The highest decoder address; addresses run from 1.
    virtual uint32_t getMaxAddress() = 0;
    // The text shown to the user, in the client catalogue's language.
    virtual std::string getDescription() = 0;
    // Whether the service names this protocol as its default.
    virtual bool isDefault() = 0;
};

} // namespace zel_client
