/*
 * Converts a DeviceRecord to and from the text of its device file. toText writes the fields in a
 * fixed order, one "Key=Value" line each, and parse reads such a text back, so a storable record
 * with an id and a class survives the round trip.
 */
#include "vandrelinstaller/registry/DeviceRecord.h"

namespace vandrel_registry {

namespace {

// True when the value holds neither a carriage return nor a line feed, so it cannot split into a
// second line.
bool isLine(const std::string& value) {
    return value.find_first_of("\r\n") == std::string::npos;
}

void addLine(std::string& text, const char* key, const std::string& value) {
    text += key;
    text += '=';
    text += value;
    text += '\n';
}

} // namespace

// Every hardware id and every single field must pass, because one line break would break the
// one-line-per-field layout.
bool DeviceRecord::isStorable() const {
    for (const std::string& hardwareId : hardwareIds) {
        if (!isLine(hardwareId)) {
            return false;
        }
    }
    return isLine(id) && isLine(classGuid) && isLine(description) && isLine(inf) && isLine(driverDate) &&
           isLine(driverVersion);
}

std::string DeviceRecord::toText() const {
    std::string text;
    addLine(text, "Id", id);
    addLine(text, "Class", classGuid);
    addLine(text, "Description", description);
    for (const std::string& hardwareId : hardwareIds) {
        addLine(text, "HardwareId", hardwareId);
    }
    addLine(text, "Inf", inf);
    addLine(text, "DriverDate", driverDate);
    addLine(text, "DriverVersion", driverVersion);
    return text;
}

// Example: "Id=R\nClass=C\nHardwareId=A\nHardwareId=B\n" gives two hardware ids, in that order. A
// repeated single key keeps its last value. Splitting at the first '=' lets values contain '='. An
// empty line has no '=', so it fails the whole text. Parsing goes into a local record, so *this
// stays unchanged when false is returned.
bool DeviceRecord::parse(const std::string& text) {
    // Every file is written whole; a text without its final line break was not.
    if (text.empty() || text.back() != '\n') {
        return false;
    }
    DeviceRecord record;
    std::string::size_type start = 0;
    while (start < text.size()) {
        // The text ends with '\n', so find always succeeds inside the loop.
        std::string::size_type end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        start = end + 1;
        std::string::size_type equals = line.find('=');
        if (equals == std::string::npos) {
            return false;
        }
        std::string key = line.substr(0, equals);
        std::string value = line.substr(equals + 1);
        if (key == "Id") {
            record.id = value;
        } else if (key == "Class") {
            record.classGuid = value;
        } else if (key == "Description") {
            record.description = value;
        } else if (key == "HardwareId") {
            record.hardwareIds.push_back(value);
        } else if (key == "Inf") {
            record.inf = value;
        } else if (key == "DriverDate") {
            record.driverDate = value;
        } else if (key == "DriverVersion") {
            record.driverVersion = value;
        }
    }
    if (record.id.empty() || record.classGuid.empty()) {
        return false;
    }
    *this = record;
    return true;
}

} // namespace vandrel_registry
