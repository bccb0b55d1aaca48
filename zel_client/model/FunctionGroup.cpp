/*
 * Holds the owning system of a function group and forwards the group's requests to the system's
 * sendXml, so every group sends through its system and the service behind it.
 */
#include "zel_client/model/FunctionGroup.h"

#include "zel_client/model/DigitalSystem.h"

namespace zel_client {

vorn::Logger FunctionGroup::logger = vorn::Logger::getInstance(vorn::Logger::ERROR, "FunctionGroup");

// The system pointer is const after construction, so getSystem needs no lock.
FunctionGroup::FunctionGroup(vorn::Pointer<DigitalSystem> digitalSystem) : system(digitalSystem) {}

FunctionGroup::~FunctionGroup() = default;

vorn::Pointer<DigitalSystem> FunctionGroup::getSystem() {
    return system;
}

vorn::Pointer<vorn::XmlElement> FunctionGroup::sendXml(vorn::Pointer<vorn::XmlElement> request,
                                                       uint32_t timeout) {
    return system->sendXml(request, timeout);
}

vorn::Pointer<vorn::XmlElement> FunctionGroup::sendXml(vorn::Pointer<vorn::XmlElement> request) {
    return system->sendXml(request);
}

} // namespace zel_client
