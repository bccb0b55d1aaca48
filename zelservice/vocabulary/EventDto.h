#pragma once

#include "vorn/Pointer.h"
#include "vorn/XmlElement.h"
#include "zelservice/vocabulary/Dto.h"

// A notification of one changed data object, sent to the clients as an Event line.
class EventDto : public Dto {
public:
    // content may be null.
    EventDto(unsigned int systemId, vorn::Pointer<Dto> content);
    ~EventDto() override;

    DtoType getDtoType() const override { return EVENT_DTO; }
    vorn::Pointer<vorn::XmlElement> toXml() const override;
    ZelServiceInterface::FunctionGroup getFunctionGroup() const override {
        return ZelServiceInterface::NO_GROUP;
    }

private:
    unsigned int systemId;
    vorn::Pointer<Dto> content;
};
