/*
 * Wraps one changed data object with the system id it belongs to and writes it as an Event element
 * that nests the object's own element. The serialized line is cached under a lock, so one event
 * sent to many clients is serialized only once.
 */
#include "zelservice/vocabulary/EventDto.h"

#include <sstream>
#include <utility>

#include "vorn/xml/XmlBuilder.h"

EventDto::EventDto(unsigned int assignedId, vorn::Pointer<Dto> payload)
    : systemId(assignedId), content(std::move(payload)) {}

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

const std::string& EventDto::getLine() const {
    // The lock makes check-and-build one step: two threads calling at once build the line only
    // once, and neither reads a half-written string.
    std::lock_guard<std::mutex> lock(lineLock);
    if (!lineBuilt) {
        std::ostringstream out;
        vorn::XmlBuilder builder(toXml());
        builder.build(out);
        line = out.str();
        lineBuilt = true;
    }
    return line;
}
