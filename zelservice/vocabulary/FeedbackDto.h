#pragma once

#include <string>

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlElement.h"
#include "zelservice/vocabulary/Dto.h"

// One feedback contact (element Feedback), named by its bus and address. A request never carries the
// value; the executing system sets it.
class FeedbackDto : public Dto {
public:
    // Throws ZelException 25 without Address; the bus is taken as written, the text is not read.
    explicit FeedbackDto(vorn::Pointer<vorn::XmlElement> element);
    explicit FeedbackDto(unsigned int address);
    FeedbackDto(const std::string& bus, unsigned int address);
    ~FeedbackDto() override;

    unsigned int getAddress() const { return address; }
    // Empty when not given.
    std::string getBus() const { return bus; }

    vorn::Pointer<unsigned int> getValue() const { return value; }
    void setValue(vorn::Pointer<unsigned int> newValue) { value = newValue; }

    DtoType getDtoType() const override { return FEEDBACK_DTO; }
    vorn::Pointer<vorn::XmlElement> toXml() const override;
    ZelServiceInterface::FunctionGroup getFunctionGroup() const override {
        return ZelServiceInterface::FEEDBACK;
    }

private:
    unsigned int address;
    std::string bus;
    vorn::Pointer<unsigned int> value;
};
