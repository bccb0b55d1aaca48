#pragma once

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlElement.h"
#include "zelservice/vocabulary/Dto.h"

// The service's configuration as one element, kept as received or set. The element is shared with
// whoever handed it over; it is written as it stands.
class ConfigDto : public Dto {
public:
    explicit ConfigDto(vorn::Pointer<vorn::XmlElement> element);
    ~ConfigDto() override;

    vorn::Pointer<vorn::XmlElement> getXmlElementConfig() const { return element; }
    void setXmlElementConfig(vorn::Pointer<vorn::XmlElement> config) { element = config; }

    DtoType getDtoType() const override { return CONFIG_DTO; }
    // The kept element itself, not a copy.
    vorn::Pointer<vorn::XmlElement> toXml() const override { return element; }
    ZelServiceInterface::FunctionGroup getFunctionGroup() const override {
        return ZelServiceInterface::SERVICE;
    }

private:
    vorn::Pointer<vorn::XmlElement> element;
};
