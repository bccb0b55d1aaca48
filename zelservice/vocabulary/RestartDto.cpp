/*
 * Writes the Restart event as an empty element with no attributes or value.
 */
#include "zelservice/vocabulary/RestartDto.h"

RestartDto::RestartDto() = default;

RestartDto::~RestartDto() = default;

vorn::Pointer<vorn::XmlElement> RestartDto::toXml() const {
    return vorn::DynamicPointer<vorn::XmlElement>(new vorn::XmlElement("Restart"));
}
