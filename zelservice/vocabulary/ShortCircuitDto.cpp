/*
 * Reads and writes the ShortCircuit element. The state is the element's text, and the booster is
 * an optional attribute in which 0 stands for "not given" in both directions.
 */
#include "zelservice/vocabulary/ShortCircuitDto.h"

#include "vorn/text/DataConverter.h"

// booster starts at 0, so an element without Booster reads as booster 0, and toXml leaves that out
// again.
ShortCircuitDto::ShortCircuitDto(vorn::Pointer<vorn::XmlElement> element)
    : booster(0), state(vorn::DataConverter::toBool(element->getFirstValue())) {
    vorn::Pointer<unsigned int> number = readOptionalNumber(element, "Booster");
    if (!number.isNull()) {
        booster = *number;
    }
}

ShortCircuitDto::ShortCircuitDto(unsigned int boosterNumber, bool shorted)
    : booster(boosterNumber), state(shorted) {}

ShortCircuitDto::~ShortCircuitDto() = default;

vorn::Pointer<vorn::XmlElement> ShortCircuitDto::toXml() const {
    vorn::Pointer<vorn::XmlElement> element =
        vorn::DynamicPointer<vorn::XmlElement>(new vorn::XmlElement("ShortCircuit"));
    // Booster 0 is never written; an object built as (0, true) gives a ShortCircuit element with
    // only the value.
    if (booster != 0) {
        addNumberAttribute(element, "Booster", booster);
    }
    element->addValue(flagText(state));
    return element;
}
