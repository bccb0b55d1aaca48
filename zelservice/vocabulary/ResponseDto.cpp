/*
 * Builds the Response element that answers one command. The Errors flag and the System number are
 * written every time. An error answer adds a Message child that carries the padded catalogue
 * number and the catalogue text with the detail filled in. A data answer adds the content object's
 * own element instead. The event content is not written here.
 */
#include "zelservice/vocabulary/ResponseDto.h"

#include <utility>

#include "vorn/text/DataConverter.h"
#include "zelservice/catalogues/ZelNls.h"

ResponseDto::ResponseDto() : errors(false), messageId(0), systemId(0) {}

// The detail is kept unformatted; it becomes part of the catalogue text only when toXml runs, so
// one answer object can be written more than once.
ResponseDto::ResponseDto(unsigned int messageNumber, std::string detailText)
    : errors(true), messageId(messageNumber), detail(std::move(detailText)), systemId(0) {}

ResponseDto::ResponseDto(vorn::Pointer<Dto> payload)
    : errors(false), messageId(0), content(std::move(payload)), systemId(0) {}

ResponseDto::~ResponseDto() = default;

vorn::Pointer<vorn::XmlElement> ResponseDto::toXml() const {
    vorn::Pointer<vorn::XmlElement> element =
        vorn::DynamicPointer<vorn::XmlElement>(new vorn::XmlElement("Response"));
    // The two constructors that are not for errors leave errors false, so only the two-argument
    // constructor ever produces a Message child.
    element->addAttribute("Errors", flagText(errors));
    addNumberAttribute(element, "System", systemId);
    if (errors) {
        vorn::Pointer<vorn::XmlElement> message = element->addElement("Message");
        // Clients show the number as it stands in the catalogue listing: four digits.
        message->addAttribute("Id",
                              vorn::DataConverter::padLeft(vorn::DataConverter::toStr(messageId), '0', 4));
        message->addValue(ZelNls::msg(messageId, detail.c_str()));
    }
    // An error answer has null content, so it carries only its Message; a data answer carries its
    // object in place of a Message.
    if (!content.isNull()) {
        element->addElement(content->toXml());
    }
    return element;
}
