#pragma once

#include <string>

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlElement.h"
#include "zelservice/vocabulary/Dto.h"

// An error that a digital system reports on its own, as the content of an event.
class SystemErrorDto : public Dto {
public:
    SystemErrorDto(std::string message, unsigned int errorCode);
    ~SystemErrorDto() override;

    std::string getMessage() const { return message; }
    unsigned int getErrorcode() const { return errorCode; }

    DtoType getDtoType() const override { return SYSTEM_ERROR_DTO; }
    vorn::Pointer<vorn::XmlElement> toXml() const override;
    ZelServiceInterface::FunctionGroup getFunctionGroup() const override {
        return ZelServiceInterface::NO_GROUP;
    }

private:
    std::string message;
    unsigned int errorCode;
};
