#pragma once

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlElement.h"
#include "zelservice/catalogues/ProgramProtocol.h"
#include "zelservice/vocabulary/Dto.h"

// Starts, ends or reports the programming mode (element ProgramMode). Mode 0 is off. Address, protocol
// and track are optional and shared with whoever gets or sets them.
class ProgramModeDto : public Dto {
public:
    // Throws ZelException 27 for an unknown Protocol; a mode of 0 read here keeps the attributes.
    explicit ProgramModeDto(vorn::Pointer<vorn::XmlElement> element);
    explicit ProgramModeDto(unsigned int mode);
    ~ProgramModeDto() override;

    unsigned int getMode() const { return mode; }
    // Mode 0 also drops address, protocol and track: programming is off, so none of them applies.
    void setMode(unsigned int value);

    vorn::Pointer<unsigned int> getAddress() const { return address; }
    void setAddress(vorn::Pointer<unsigned int> value) { address = value; }

    vorn::Pointer<ProgramProtocol> getProtocol() const { return protocol; }
    void setProtocol(vorn::Pointer<ProgramProtocol> value) { protocol = value; }

    vorn::Pointer<unsigned int> getTrack() const { return track; }
    void setTrack(vorn::Pointer<unsigned int> value) { track = value; }

    DtoType getDtoType() const override { return PROGRAM_MODE_DTO; }
    vorn::Pointer<vorn::XmlElement> toXml() const override;
    ZelServiceInterface::FunctionGroup getFunctionGroup() const override {
        return ZelServiceInterface::PROGRAM;
    }

private:
    vorn::Pointer<unsigned int> address;
    vorn::Pointer<ProgramProtocol> protocol;
    vorn::Pointer<unsigned int> track;
    unsigned int mode;
};
