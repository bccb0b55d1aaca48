#pragma once

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlElement.h"
#include "zelservice/catalogues/DecoderProtocol.h"
#include "zelservice/vocabulary/Dto.h"

// One accessory decoder address (element Decoder): a request, an answer, an event, the stored state
// (also in the decoder state file) or a pending switch-off. Only the address is always there; the
// getters share the optional values with this object.
class DecoderDto : public Dto {
public:
    // Throws ZelException 25 without Address, 27 for an unknown Protocol, 42 for a Port above 255;
    // checks nothing against the protocol's limits.
    explicit DecoderDto(vorn::Pointer<vorn::XmlElement> element);
    DecoderDto(unsigned int address, vorn::Pointer<DecoderProtocol> protocol);
    ~DecoderDto() override;

    unsigned int getAddress() const { return address; }

    vorn::Pointer<DecoderProtocol> getProtocol() const { return protocol; }
    void setProtocol(vorn::Pointer<DecoderProtocol> value) { protocol = value; }

    vorn::Pointer<unsigned char> getPort() const { return port; }
    void setPort(vorn::Pointer<unsigned char> value) { port = value; }

    // Milliseconds after which a switched-on output goes back to level 0.
    vorn::Pointer<unsigned int> getTimeOut() const { return timeout; }

    vorn::Pointer<unsigned int> getLevel() const { return level; }
    void setLevel(vorn::Pointer<unsigned int> value) { level = value; }

    DtoType getDtoType() const override { return DECODER_DTO; }
    // Throws vorn::NullPointerException when the protocol is not set.
    vorn::Pointer<vorn::XmlElement> toXml() const override;
    ZelServiceInterface::FunctionGroup getFunctionGroup() const override {
        return ZelServiceInterface::SWITCH;
    }

private:
    unsigned int address;
    vorn::Pointer<DecoderProtocol> protocol;
    vorn::Pointer<unsigned char> port;
    vorn::Pointer<unsigned int> timeout;
    vorn::Pointer<unsigned int> level;
};
