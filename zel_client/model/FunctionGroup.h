#pragma once

#include <cstdint>

#include "vorn/core/Pointer.h"
#include "vorn/log/Logger.h"
#include "vorn/xml/XmlElement.h"

namespace zel_client {

class DigitalSystem;

// Base of the function groups of a digital system (power, switch, control, feedback, program). The
// system owns its groups; a group refers back to it without keeping it alive.
class FunctionGroup {
public:
    explicit FunctionGroup(vorn::Pointer<DigitalSystem> digitalSystem);
    virtual ~FunctionGroup();

    vorn::Pointer<DigitalSystem> getSystem();

    // The group's requests, passed on unchanged (no System attribute: the service answers them from
    // its first system that has the group) and answered with Errors checked; timeout in milliseconds.
    vorn::Pointer<vorn::XmlElement> sendXml(vorn::Pointer<vorn::XmlElement> request, uint32_t timeout);
    // The same with 1000 ms.
    vorn::Pointer<vorn::XmlElement> sendXml(vorn::Pointer<vorn::XmlElement> request);

private:
    const vorn::Pointer<DigitalSystem> system;

    static vorn::Logger logger;
};

} // namespace zel_client
