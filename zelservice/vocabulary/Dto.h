#pragma once

#include <string>

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlElement.h"
#include "zelservice/vocabulary/DtoType.h"
#include "zelservice/vocabulary/ZelServiceInterface.h"

// A data object: one XML element of the ZEL protocol. Optional values are held as shared pointers
// that are null when absent; an absent value is not written.
class Dto {
public:
    virtual ~Dto();

    virtual DtoType getDtoType() const = 0;
    // A new element tree on every call, unless a class says otherwise.
    virtual vorn::Pointer<vorn::XmlElement> toXml() const = 0;
    virtual ZelServiceInterface::FunctionGroup getFunctionGroup() const = 0;

protected:
    // An attribute that must be there: absent throws ZelException with messageId.
    static unsigned int readRequiredNumber(vorn::Pointer<vorn::XmlElement> element, const std::string& name,
                                           unsigned int messageId);
    // Null when the attribute is absent.
    static vorn::Pointer<unsigned int> readOptionalNumber(vorn::Pointer<vorn::XmlElement> element,
                                                          const std::string& name);

    static vorn::Pointer<unsigned int> newNumber(unsigned int value);
    static vorn::Pointer<bool> newFlag(bool value);

    static void addNumberAttribute(vorn::Pointer<vorn::XmlElement> element, const std::string& name,
                                   unsigned int value);
    // Nothing is added for a null value.
    static void addOptionalNumberAttribute(vorn::Pointer<vorn::XmlElement> element, const std::string& name,
                                           const vorn::Pointer<unsigned int>& value);
    static std::string flagText(bool value);
};
