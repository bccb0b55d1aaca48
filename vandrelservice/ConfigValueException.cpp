#include "vandrelservice/ConfigValueException.h"

#include <utility>

#include "vorn/core/VornNls.h"
#include "vorn/text/DataConverter.h"
#include "vorn/text/DataConverterException.h"

ConfigValueException::ConfigValueException(std::string place, std::string reason)
    : vorn::Exception(place + ": " + reason), where(std::move(place)), cause(std::move(reason)) {}

ConfigValueException::~ConfigValueException() = default;

ConfigValueException ConfigValueException::attributeMissing(const std::string& element,
                                                            const std::string& attribute) {
    // "Xml-error: Attribute '%s' missing."
    return ConfigValueException(element, vorn::VornNls::msg(55, attribute.c_str()));
}

void ConfigValueException::refuseEmpty(const std::string& text, const char* type) {
    if (vorn::DataConverter::trim(text, " \t").empty()) {
        throw vorn::DataConverterException(type, text);
    }
}

void ConfigValueException::refuseEmptyChild(vorn::Pointer<vorn::XmlElement> element, const std::string& child,
                                            const char* type) {
    vorn::Pointer<vorn::XmlElement> found = element->getElement(child);
    if (!found.isNull()) {
        refuseEmpty(found->getFirstValue(), type);
    }
}
