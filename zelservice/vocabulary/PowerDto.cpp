/*
 * Carries the power state of one booster. It is read from a request with an optional Booster
 * attribute and optional state text, or built by booster number for an answer, and written as a
 * Power element.
 */
#include "zelservice/vocabulary/PowerDto.h"

#include <string>

#include "vorn/text/DataConverter.h"
#include "vorn/xml/XmlAttribute.h"

PowerDto::PowerDto(vorn::Pointer<vorn::XmlElement> element) : booster(0) {
    vorn::Pointer<vorn::XmlAttribute> attribute = element->getAttribute("Booster");
    if (!attribute.isNull()) {
        // Read as a signed number and kept as its unsigned bit pattern.
        booster = static_cast<unsigned int>(vorn::DataConverter::toInt(attribute->getValue()));
    }
    std::string text = element->getFirstValue();
    // Empty text marks a query: state stays null, so toXml writes none.
    if (!text.empty()) {
        state = newFlag(vorn::DataConverter::toBool(text));
    }
}

PowerDto::PowerDto(unsigned int boosterNumber) : booster(boosterNumber) {}

PowerDto::~PowerDto() = default;

vorn::Pointer<vorn::XmlElement> PowerDto::toXml() const {
    vorn::Pointer<vorn::XmlElement> element =
        vorn::DynamicPointer<vorn::XmlElement>(new vorn::XmlElement("Power"));
    // Booster 0 is also the default, so a Booster of "0" and an absent Booster are written alike.
    if (booster != 0) {
        addNumberAttribute(element, "Booster", booster);
    }
    if (!state.isNull()) {
        element->addValue(flagText(*state));
    }
    return element;
}
