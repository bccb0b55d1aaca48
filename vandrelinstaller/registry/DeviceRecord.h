#pragma once

#include <string>
#include <vector>

namespace vandrel_registry {

// One registered device as its file in the registry directory holds it: one "Key=Value" line per
// field, a "HardwareId" line per hardware id in their order. Values are single-byte text without
// line breaks.
struct DeviceRecord {
    std::string id;          // instance id, e.g. "ROOT\PORTS\0000"
    std::string classGuid;   // the device setup class
    std::string description; // device description
    std::vector<std::string> hardwareIds;
    std::string inf;           // full path of the installed INF file; empty while no package is installed
    std::string driverDate;    // the date part of the INF's DriverVer
    std::string driverVersion; // the version part of the INF's DriverVer, e.g. "1.0.0.0"

    // False when a value holds a line break and cannot be stored.
    bool isStorable() const;
    // The file text; only for a storable record.
    std::string toText() const;
    // Reads a file text; false when it is not a whole record (no final line break, a line without
    // '=', no id or class). Unknown keys are passed over.
    bool parse(const std::string& text);
};

} // namespace vandrel_registry
