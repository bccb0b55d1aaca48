/*
 * Builds a feedback bus either from a request element, which only names the bus, or from a name
 * and address range given by a system. It is written back as a FeedbackBus element with its range
 * and with any contacts added as child elements.
 */
#include "zelservice/vocabulary/FeedbackBusDto.h"

#include <utility>

#include "vorn/xml/XmlAttribute.h"
#include "zelservice/catalogues/ZelException.h"
#include "zelservice/catalogues/ZelNls.h"

// The defaults put the minimum above the maximum until a system sets real limits.
FeedbackBusDto::FeedbackBusDto(vorn::Pointer<vorn::XmlElement> element) : minAddress(1), maxAddress(0) {
    vorn::Pointer<vorn::XmlAttribute> attribute = element->getAttribute("Bus");
    if (attribute.isNull()) {
        throw ZelException(ZelNls::FEEDBACKBUS_INVALID);
    }
    // The name is kept as written: it is not checked against any bus, and an empty value passes.
    id = attribute->getValue();
}

FeedbackBusDto::FeedbackBusDto(std::string busId, unsigned int lowest, unsigned int highest)
    : id(std::move(busId)), minAddress(lowest), maxAddress(highest) {}

FeedbackBusDto::~FeedbackBusDto() = default;

vorn::Pointer<vorn::XmlElement> FeedbackBusDto::toXml() const {
    vorn::Pointer<vorn::XmlElement> element =
        vorn::DynamicPointer<vorn::XmlElement>(new vorn::XmlElement("FeedbackBus"));
    element->addAttribute("Bus", id);
    addNumberAttribute(element, "MinAddress", minAddress);
    addNumberAttribute(element, "MaxAddress", maxAddress);
    // Contacts follow both address attributes; a bus without contacts gives an element with no
    // children.
    for (const vorn::Pointer<FeedbackDto>& contact : contacts) {
        element->addElement(contact->toXml());
    }
    return element;
}
