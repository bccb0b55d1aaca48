#pragma once

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlElement.h"
#include "zelservice/vocabulary/Dto.h"

// Writes one configuration variable of the decoder in programming mode (element CvRegister).
class CvRegisterDto : public Dto {
public:
    // Throws ZelException 25 without RegisterAddress; no text gives value 0.
    explicit CvRegisterDto(vorn::Pointer<vorn::XmlElement> element);
    CvRegisterDto(unsigned int registerAddress, unsigned int value);
    ~CvRegisterDto() override;

    unsigned int getRegisterAddress() const { return registerAddress; }

    unsigned int getValue() const { return value; }
    void setValue(unsigned int newValue) { value = newValue; }

    // The decoder being programmed; the command station fills it in for its answer.
    vorn::Pointer<unsigned int> getProgramAddress() const { return programAddress; }
    void setProgramAddress(vorn::Pointer<unsigned int> address) { programAddress = address; }

    DtoType getDtoType() const override { return CV_REGISTER_DTO; }
    vorn::Pointer<vorn::XmlElement> toXml() const override;
    ZelServiceInterface::FunctionGroup getFunctionGroup() const override {
        return ZelServiceInterface::PROGRAM;
    }

private:
    vorn::Pointer<unsigned int> programAddress;
    unsigned int registerAddress;
    unsigned int value;
};
