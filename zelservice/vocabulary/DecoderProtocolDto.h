#pragma once

#include <cstdint>

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlElement.h"
#include "zelservice/catalogues/DecoderProtocol.h"
#include "zelservice/vocabulary/Dto.h"

// One accessory protocol of a system with its highest address (element DecoderProtocol). As a request
// it only names the protocol.
class DecoderProtocolDto : public Dto {
public:
    // Highest address 0 until set.
    explicit DecoderProtocolDto(vorn::Pointer<DecoderProtocol> protocol);
    // Reads the protocol id from the element's text and nothing else; an unknown id throws
    // ZelException 27.
    explicit DecoderProtocolDto(vorn::Pointer<vorn::XmlElement> element);
    ~DecoderProtocolDto() override;

    vorn::Pointer<DecoderProtocol> getProtocol() const { return protocol; }

    unsigned int getMaxAddress() const { return maxAddress; }
    void setMaxAddress(unsigned int value) { maxAddress = value; }

    DtoType getDtoType() const override { return DECODER_PROTOCOL_DTO; }
    vorn::Pointer<vorn::XmlElement> toXml() const override;
    ZelServiceInterface::FunctionGroup getFunctionGroup() const override {
        return ZelServiceInterface::SWITCH;
    }

private:
    vorn::Pointer<DecoderProtocol> protocol;
    uint32_t maxAddress;
};
