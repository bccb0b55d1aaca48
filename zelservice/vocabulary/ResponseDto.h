#pragma once

#include <string>

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlElement.h"
#include "zelservice/vocabulary/Dto.h"

// The answer to one command: either an error (a catalogue message) or the data object answered.
// The event content goes to the other clients as an event and is never part of the answer itself.
class ResponseDto : public Dto {
public:
    ResponseDto();
    // An error answer; detail fills the message's place holder.
    ResponseDto(unsigned int messageId, std::string detail);
    explicit ResponseDto(vorn::Pointer<Dto> content);
    ~ResponseDto() override;

    void setSystemId(unsigned int id) { systemId = id; }
    unsigned int getSystemId() const { return systemId; }

    vorn::Pointer<Dto> getContentDto() const { return content; }
    vorn::Pointer<Dto> getEventContentDto() const { return eventContent; }
    void setEventContentDto(vorn::Pointer<Dto> dto) { eventContent = dto; }

    DtoType getDtoType() const override { return RESPONSE_DTO; }
    // The message text is in the language of the service's catalogue at the time of writing.
    vorn::Pointer<vorn::XmlElement> toXml() const override;
    ZelServiceInterface::FunctionGroup getFunctionGroup() const override { return ZelServiceInterface::NONE; }

private:
    bool errors;
    unsigned int messageId;
    std::string detail;
    vorn::Pointer<Dto> content;
    vorn::Pointer<Dto> eventContent;
    unsigned int systemId;
};
