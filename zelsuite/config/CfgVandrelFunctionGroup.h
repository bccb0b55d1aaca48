#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vorn/Logger.h"
#include "vorn/Pointer.h"
#include "vorn/XmlElement.h"
#include "zel_client/CfgSystem.h"

// One FunctionGroup of the VandrelService file: the digital system serving it and, for locomotives and
// accessory decoders, which protocol each address gets.
class CfgVandrelFunctionGroup : public zel_client::CfgSystem {
public:
    // Type codes, after the Type attribute.
    enum Type : uint32_t { TYPE_NONE = 0, TYPE_POWER = 1, TYPE_CONTROL = 2, TYPE_SWITCH = 3, TYPE_FEEDBACK = 4 };

    // An address (min and max equal) or a range of addresses, both included, with its protocol id.
    struct AddressRange {
        uint32_t min = 0;
        uint32_t max = 0;
        std::string protocol;
        bool operator==(const AddressRange& other) const {
            return min == other.min && max == other.max && protocol == other.protocol;
        }
    };

    explicit CfgVandrelFunctionGroup(vorn::Pointer<vorn::XmlElement> element);
    ~CfgVandrelFunctionGroup() override;

    // Type, SystemId (only when the file had one or it was changed since), and the mapping of the
    // locomotive and accessory groups.
    vorn::Pointer<vorn::XmlElement> toXml() override;

    uint32_t getType() const { return type; }
    // 0 when the file names no system: VandrelService then leaves the group out of use.
    uint32_t getSystemId() const { return systemId; }
    void setSystemId(uint32_t value);
    std::string getDefault() const { return defaultProtocol; }
    void setDefault(std::string value) { defaultProtocol = std::move(value); }
    std::vector<AddressRange> getAddresses() const { return addresses; }
    void setAddresses(std::vector<AddressRange> entries) { addresses = std::move(entries); }
    std::vector<AddressRange> getRanges() const { return ranges; }
    void setRanges(std::vector<AddressRange> entries) { ranges = std::move(entries); }

    static const char* typeName(uint32_t type);

private:
    void parseXml(vorn::Pointer<vorn::XmlElement> element);

    static vorn::Logger logger;

    uint32_t systemId;
    uint32_t type;
    std::string defaultProtocol;
    std::vector<AddressRange> addresses;
    std::vector<AddressRange> ranges;
    // Whether SystemId is written: an absent one means "no system" to VandrelService, not system 1.
    bool systemIdPresent;
};
