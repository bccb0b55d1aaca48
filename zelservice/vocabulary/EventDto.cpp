#include "zelservice/vocabulary/EventDto.h"

#include <utility>

EventDto::EventDto(unsigned int systemId, vorn::Pointer<Dto> content)
    : systemId(systemId), content(std::move(content)) {}

EventDto::~EventDto() = default;

vorn::Pointer<vorn::XmlElement> EventDto::toXml() const {
    vorn::Pointer<vorn::XmlElement> element =
        vorn::DynamicPointer<vorn::XmlElement>(new vorn::XmlElement("Event"));
    addNumberAttribute(element, "System", systemId);
    if (!content.isNull()) {
        element->addElement(content->toXml());
    }
    return element;
}
