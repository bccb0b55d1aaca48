/*
 * Plays a fake service for accessory tests. answer turns each line the fake receives into replies,
 * checking in order the failure marker, the track power, feedback contacts, decoders and, last,
 * the exact-match table of system and version answers built at construction. Tests seed contacts
 * and decoders or set the marker through the setters, which take the same mutex as answer, so the
 * state can change between requests. The static builders write request lines in the form answer
 * parses.
 */
#include "AccessoryStation.h"

#include "FakeServices.h"

using Fake = FakeZelServer;

namespace {

// The value of the first attribute of that name in the line; empty when there is none.
std::string attributeOf(const std::string& line, const std::string& name) {
    // The leading space and the opening quote make the name match only as a whole attribute name,
    // so "Port" does not match the end of a longer name such as "SomePort".
    const std::string key = " " + name + "=\"";
    const std::size_t start = line.find(key);
    if (start == std::string::npos) return "";
    const std::size_t value = start + key.size();
    // Without a closing quote the value runs to the end of the line, since substr clamps the
    // length.
    return line.substr(value, line.find('"', value) - value);
}

} // namespace

const char AccessoryStation::errorText[] = "Error: command failed.";

AccessoryStation::AccessoryStation(std::vector<Fake::FakeSystem> systems, bool powerOn)
    : table(serviceAnswers(systems)), power(powerOn) {}

Fake::Script AccessoryStation::script() {
    return [this](const std::string& line) { return answer(line); };
}

void AccessoryStation::setContact(const std::string& bus, uint32_t address, uint32_t value) {
    std::lock_guard<std::mutex> lock(mutex);
    // The key is the decimal address followed by the bus, so address 5 on "left" is stored as
    // "5left", the same form answer builds from a Feedback query.
    contacts[std::to_string(address) + bus] = value;
}

void AccessoryStation::presetDecoder(uint32_t address, const std::string& protocol, uint32_t port,
                                     uint32_t state) {
    std::lock_guard<std::mutex> lock(mutex);
    decoders[std::to_string(address) + protocol] = {port, state};
}

void AccessoryStation::failRequestsWith(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    failing = text;
}

Fake::FakeSystem AccessoryStation::system(uint32_t id, bool withPower) {
    // Keeps the velmora system's other fields but replaces its groups entirely, so only the groups
    // pushed below are offered.
    Fake::FakeSystem system = Fake::velmora(id);
    std::vector<Fake::FakeGroup> groups;
    if (withPower) groups.push_back(Fake::FakeGroup{"power", "", {}, {}, {}});
    groups.push_back(Fake::FakeGroup{"switch", "M", {"M", "D"}, {}, {}});
    groups.push_back(Fake::FakeGroup{"feedback", "", {}, {{"left", 40}, {"middle", 0}}, {}});
    system.groups = groups;
    return system;
}

std::string AccessoryStation::queryDecoder(uint32_t address, const std::string& protocol) {
    return "<Query><Decoder Address=\"" + std::to_string(address) + "\" Protocol=\"" + protocol +
           "\"/></Query>";
}

std::string AccessoryStation::setDecoder(uint32_t address, const std::string& protocol, uint32_t port,
                                         uint32_t state) {
    return "<Set><Decoder Address=\"" + std::to_string(address) + "\" Protocol=\"" + protocol + "\" Port=\"" +
           std::to_string(port) + "\">" + std::to_string(state) + "</Decoder></Set>";
}

std::string AccessoryStation::queryFeedback(const std::string& bus, uint32_t address) {
    return "<Query><Feedback Address=\"" + std::to_string(address) + "\" Bus=\"" + bus + "\"/></Query>";
}

std::vector<Fake::Reply> AccessoryStation::answer(const std::string& received) {
    std::string line = received;
    // A trailing carriage return is dropped so that the exact comparisons below match.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::lock_guard<std::mutex> lock(mutex);
    // The marker is checked first, so it also fails power queries and table requests whose text
    // contains it.
    if (!failing.empty() && line.find(failing) != std::string::npos) {
        return {{Fake::error(1, 19, errorText)}};
    }
    // The station's own power state is answered here, ahead of the table's power entry, which
    // always reports off.
    if (line == "<Query><Power/></Query>") return {{Fake::power(power)}};
    if (line == "<Set><Power>1</Power></Set>" || line == "<Set><Power>0</Power></Set>") {
        power = line == "<Set><Power>1</Power></Set>";
        return {{Fake::power(power)}};
    }
    if (line.rfind("<Query><Feedback ", 0) == 0) {
        const std::string bus = attributeOf(line, "Bus");
        // The line must carry a numeric Address; std::stoul throws otherwise.
        const uint32_t address = static_cast<uint32_t>(std::stoul(attributeOf(line, "Address")));
        auto contact = contacts.find(std::to_string(address) + bus);
        // A contact that was never set reads as 0.
        return {{Fake::feedback(bus, address, contact != contacts.end() ? contact->second : 0)}};
    }
    const bool query = line.rfind("<Query><Decoder ", 0) == 0;
    if (query || line.rfind("<Set><Decoder ", 0) == 0) {
        const uint32_t address = static_cast<uint32_t>(std::stoul(attributeOf(line, "Address")));
        const std::string protocol = attributeOf(line, "Protocol");
        const std::string key = std::to_string(address) + protocol;
        if (!query) {
            // The state is the text after the '>' that closes the Decoder start tag; std::stoul
            // stops at the following '<', so "...Port=\"1\">1</Decoder></Set>" stores port 1 and
            // state 1.
            const std::size_t start = line.find('>', line.find("<Decoder ")) + 1;
            decoders[key] = {static_cast<uint32_t>(std::stoul(attributeOf(line, "Port"))),
                             static_cast<uint32_t>(std::stoul(line.substr(start)))};
        }
        auto decoder = decoders.find(key);
        // A decoder that was neither preset nor set answers with port -1 and state "0".
        if (decoder == decoders.end()) return {{Fake::decoder(address, protocol, -1, "0")}};
        return {{Fake::decoder(address, protocol, static_cast<int>(decoder->second.first),
                               std::to_string(decoder->second.second))}};
    }
    // Anything else must equal a table entry exactly; the first match wins.
    for (const auto& entry : table) {
        if (entry.first == line) return {{entry.second}};
    }
    return {{Fake::error(0, 19, "Error: object not supported.")}};
}
