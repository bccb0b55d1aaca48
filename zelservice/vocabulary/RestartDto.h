#pragma once

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlElement.h"
#include "zelservice/vocabulary/Dto.h"

// Tells the other clients that a digital system was restarted; carries nothing.
class RestartDto : public Dto {
public:
    RestartDto();
    ~RestartDto() override;

    DtoType getDtoType() const override { return RESTART_DTO; }
    vorn::Pointer<vorn::XmlElement> toXml() const override;
    ZelServiceInterface::FunctionGroup getFunctionGroup() const override {
        return ZelServiceInterface::SERVICE;
    }
};
