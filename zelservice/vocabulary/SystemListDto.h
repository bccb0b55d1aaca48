#pragma once

#include <vector>

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlElement.h"
#include "zelservice/vocabulary/Dto.h"
#include "zelservice/vocabulary/SystemDto.h"

// The descriptions of all digital systems of the service (element SystemList); written only.
class SystemListDto : public Dto {
public:
    SystemListDto();
    ~SystemListDto() override;

    // Copied in and out; the descriptions are shared.
    std::vector<vorn::Pointer<SystemDto>> getSystemDtos() const { return systems; }
    void setSystemDtos(const std::vector<vorn::Pointer<SystemDto>>& value) { systems = value; }

    DtoType getDtoType() const override { return SYSTEM_LIST_DTO; }
    vorn::Pointer<vorn::XmlElement> toXml() const override;
    ZelServiceInterface::FunctionGroup getFunctionGroup() const override {
        return ZelServiceInterface::SERVICE;
    }

private:
    std::vector<vorn::Pointer<SystemDto>> systems;
};
