/*
 * Reads a feedback contact from a request element, or builds one from a bus and an address. It is
 * written as a Feedback element whose text is the contact value once a system has set one.
 */
#include "zelservice/vocabulary/FeedbackDto.h"

#include "vorn/text/DataConverter.h"
#include "vorn/xml/XmlAttribute.h"
#include "zelservice/catalogues/ZelNls.h"

namespace {

// An absent Bus gives an empty string, which toXml leaves out, so Bus="" reads the same as no Bus
// at all.
std::string readBus(vorn::Pointer<vorn::XmlElement> element) {
    vorn::Pointer<vorn::XmlAttribute> attribute = element->getAttribute("Bus");
    return attribute.isNull() ? std::string() : attribute->getValue();
}

} // namespace

FeedbackDto::FeedbackDto(vorn::Pointer<vorn::XmlElement> element)
    : address(readRequiredNumber(element, "Address", ZelNls::ADDRESS_INVALID)), bus(readBus(element)) {}

// The bus stays empty, so toXml writes no Bus attribute.
FeedbackDto::FeedbackDto(unsigned int contactAddress) : address(contactAddress) {}

FeedbackDto::FeedbackDto(const std::string& busId, unsigned int contactAddress)
    : address(contactAddress), bus(busId) {}

FeedbackDto::~FeedbackDto() = default;

vorn::Pointer<vorn::XmlElement> FeedbackDto::toXml() const {
    vorn::Pointer<vorn::XmlElement> element =
        vorn::DynamicPointer<vorn::XmlElement>(new vorn::XmlElement("Feedback"));
    if (!bus.empty()) {
        element->addAttribute("Bus", bus);
    }
    addNumberAttribute(element, "Address", address);
    // A null value writes an element without text, the form of a request.
    if (!value.isNull()) {
        element->addValue(vorn::DataConverter::toStr(*value));
    }
    return element;
}
