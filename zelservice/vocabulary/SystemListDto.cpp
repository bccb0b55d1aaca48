/*
 * Writes a SystemList element with one System child per stored description, in list order. An
 * empty list gives an empty element.
 */
#include "zelservice/vocabulary/SystemListDto.h"

SystemListDto::SystemListDto() {}

SystemListDto::~SystemListDto() = default;

vorn::Pointer<vorn::XmlElement> SystemListDto::toXml() const {
    vorn::Pointer<vorn::XmlElement> element =
        vorn::DynamicPointer<vorn::XmlElement>(new vorn::XmlElement("SystemList"));
    // Each description is written in full by its own toXml, function groups included.
    for (const vorn::Pointer<SystemDto>& system : systems) {
        element->addElement(system->toXml());
    }
    return element;
}
