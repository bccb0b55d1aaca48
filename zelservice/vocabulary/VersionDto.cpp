/*
 * Writes the Version element with the name as its Text attribute and the version text as its
 * value. Reading an element leaves both empty.
 */
#include "zelservice/vocabulary/VersionDto.h"

VersionDto::VersionDto() {}

VersionDto::VersionDto(vorn::Pointer<vorn::XmlElement> /*element*/) {}

VersionDto::~VersionDto() = default;

vorn::Pointer<vorn::XmlElement> VersionDto::toXml() const {
    vorn::Pointer<vorn::XmlElement> element =
        vorn::DynamicPointer<vorn::XmlElement>(new vorn::XmlElement("Version"));
    element->addAttribute("Text", name);
    // An empty version text leaves out the value, so the element carries only Text.
    if (!version.empty()) {
        element->addValue(version);
    }
    return element;
}
