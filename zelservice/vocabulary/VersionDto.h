#pragma once

#include <string>
#include <utility>

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlElement.h"
#include "zelservice/vocabulary/Dto.h"

// A name and a version text (element Version). As a request it only asks for the version.
class VersionDto : public Dto {
public:
    VersionDto();
    // The element is not read.
    explicit VersionDto(vorn::Pointer<vorn::XmlElement> element);
    ~VersionDto() override;

    void setName(std::string value) { name = std::move(value); }
    void setVersion(std::string value) { version = std::move(value); }

    DtoType getDtoType() const override { return VERSION_DTO; }
    vorn::Pointer<vorn::XmlElement> toXml() const override;
    ZelServiceInterface::FunctionGroup getFunctionGroup() const override {
        return ZelServiceInterface::SERVICE;
    }

private:
    std::string name;
    std::string version;
};
