/*
 * Reads a QuenorFinder request with its id, decoder address and optional function, and writes the
 * same three back as a QuenorFinder element.
 */
#include "zelservice/vocabulary/QuenorFinderDto.h"

#include "vorn/text/DataConverter.h"
#include "vorn/xml/XmlAttribute.h"
#include "zelservice/catalogues/ZelException.h"
#include "zelservice/catalogues/ZelNls.h"

QuenorFinderDto::QuenorFinderDto(vorn::Pointer<vorn::XmlElement> element) : id(0), address(0) {
    vorn::Pointer<vorn::XmlAttribute> attribute = element->getAttribute("Id");
    // A missing Id has its own message, separate from the address error.
    if (attribute.isNull()) {
        throw ZelException(ZelNls::QUENOR_ID_INVALID);
    }
    id = vorn::DataConverter::toUnsignedLong(attribute->getValue(), 0);
    // Id is checked first, so an element missing both Id and Address throws the Id error.
    address = readRequiredNumber(element, "Address", ZelNls::ADDRESS_INVALID);
    function = readOptionalNumber(element, "Function");
}

QuenorFinderDto::~QuenorFinderDto() = default;

vorn::Pointer<vorn::XmlElement> QuenorFinderDto::toXml() const {
    vorn::Pointer<vorn::XmlElement> element =
        vorn::DynamicPointer<vorn::XmlElement>(new vorn::XmlElement("QuenorFinder"));
    // Id is written with toStr instead of addNumberAttribute, in line with the toUnsignedLong
    // conversion used when reading it.
    element->addAttribute("Id", vorn::DataConverter::toStr(id));
    addNumberAttribute(element, "Address", address);
    // Function is left out when the request had none.
    addOptionalNumberAttribute(element, "Function", function);
    return element;
}
