/*
 * Writes a system's own error as a SystemError element. The code is always an attribute; the text
 * becomes the value only when it is not empty.
 */
#include "zelservice/vocabulary/SystemErrorDto.h"

#include <utility>

SystemErrorDto::SystemErrorDto(std::string text, unsigned int code)
    : message(std::move(text)), errorCode(code) {}

SystemErrorDto::~SystemErrorDto() = default;

vorn::Pointer<vorn::XmlElement> SystemErrorDto::toXml() const {
    vorn::Pointer<vorn::XmlElement> element =
        vorn::DynamicPointer<vorn::XmlElement>(new vorn::XmlElement("SystemError"));
    addNumberAttribute(element, "ErrorCode", errorCode);
    // An empty message writes no value, so the element then carries only ErrorCode.
    if (!message.empty()) {
        element->addValue(message);
    }
    return element;
}
