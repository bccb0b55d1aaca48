/*
 * Shared helpers for the Dto classes. They read number attributes as required or optional, and box
 * values into new pointers so that an absent value and 0 stay distinct. They also write numbers
 * and switches in the element's textual forms.
 */
#include "zelservice/vocabulary/Dto.h"

#include "vorn/text/DataConverter.h"
#include "vorn/xml/XmlAttribute.h"
#include "zelservice/catalogues/ZelException.h"

Dto::~Dto() = default;

// An absent attribute throws ZelException with the caller's message id; for example, CvRegisterDto
// passes ZelNls::ADDRESS_INVALID for RegisterAddress.
unsigned int Dto::readRequiredNumber(vorn::Pointer<vorn::XmlElement> element, const std::string& name,
                                     unsigned int messageId) {
    vorn::Pointer<vorn::XmlAttribute> attribute = element->getAttribute(name);
    if (attribute.isNull()) {
        throw ZelException(messageId);
    }
    return vorn::DataConverter::toUnsignedInt(attribute->getValue());
}

// Returns null for an absent attribute and a new number otherwise, so "0" and no attribute differ.
vorn::Pointer<unsigned int> Dto::readOptionalNumber(vorn::Pointer<vorn::XmlElement> element,
                                                    const std::string& name) {
    vorn::Pointer<vorn::XmlAttribute> attribute = element->getAttribute(name);
    if (attribute.isNull()) {
        return vorn::Pointer<unsigned int>();
    }
    return newNumber(vorn::DataConverter::toUnsignedInt(attribute->getValue()));
}

// Each call allocates its own value, so two Dtos given the same number do not share it.
vorn::Pointer<unsigned int> Dto::newNumber(unsigned int value) {
    return vorn::DynamicPointer<unsigned int>(new unsigned int(value));
}

vorn::Pointer<bool> Dto::newFlag(bool value) {
    return vorn::DynamicPointer<bool>(new bool(value));
}

void Dto::addNumberAttribute(vorn::Pointer<vorn::XmlElement> element, const std::string& name,
                             unsigned int value) {
    element->addAttribute(name, vorn::DataConverter::toStr(static_cast<uint32_t>(value)));
}

// A null value writes nothing, leaving the attribute out altogether.
void Dto::addOptionalNumberAttribute(vorn::Pointer<vorn::XmlElement> element, const std::string& name,
                                     const vorn::Pointer<unsigned int>& value) {
    if (!value.isNull()) {
        addNumberAttribute(element, name, *value);
    }
}

// Gives 1 for true and 0 for false, the same form the settings switches use.
std::string Dto::flagText(bool value) {
    return vorn::DataConverter::toStr(value, vorn::DataConverter::ONE_ZERO);
}
