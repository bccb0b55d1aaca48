#pragma once

#include <mutex>
#include <string>

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlElement.h"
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

    // The Event line (without its line end), built at the first call and shared by every later one: one
    // event goes to many clients. Throws what building throws, and builds again at the next call then.
    const std::string& getLine() const;

private:
    unsigned int systemId;
    vorn::Pointer<Dto> content;
    mutable std::mutex lineLock;
    mutable bool lineBuilt = false;
    mutable std::string line;
};
