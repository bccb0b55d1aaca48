#pragma once

#include <string>
#include <vector>

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlElement.h"
#include "zelservice/vocabulary/Dto.h"
#include "zelservice/vocabulary/FeedbackDto.h"

// One feedback bus (element FeedbackBus) with its address range and, when answered, its contacts.
class FeedbackBusDto : public Dto {
public:
    // Throws ZelException 53 without Bus; reads nothing else (addresses 1 to 0, no contacts).
    explicit FeedbackBusDto(vorn::Pointer<vorn::XmlElement> element);
    FeedbackBusDto(std::string id, unsigned int minAddress, unsigned int maxAddress);
    ~FeedbackBusDto() override;

    // The bus name.
    std::string getId() const { return id; }

    unsigned int getMinAddress() const { return minAddress; }
    void setMinAddress(unsigned int value) { minAddress = value; }
    // 0 for a bus without modules.
    unsigned int getMaxAddress() const { return maxAddress; }
    void setMaxAddress(unsigned int value) { maxAddress = value; }

    // Written in the order added.
    void addFeedbackDto(vorn::Pointer<FeedbackDto> feedback) { contacts.push_back(feedback); }

    DtoType getDtoType() const override { return FEEDBACK_BUS_DTO; }
    vorn::Pointer<vorn::XmlElement> toXml() const override;
    ZelServiceInterface::FunctionGroup getFunctionGroup() const override {
        return ZelServiceInterface::FEEDBACK;
    }

private:
    std::string id;
    unsigned int minAddress;
    unsigned int maxAddress;
    std::vector<vorn::Pointer<FeedbackDto>> contacts;
};
