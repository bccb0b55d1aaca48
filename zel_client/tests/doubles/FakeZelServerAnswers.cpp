// The answers the fake gives as ZelService writes them.

#include <cstdio>
#include <map>

#include "zel_client/tests/doubles/FakeZelServer.h"

namespace {

// One row of locoProtocols, written by groupElement as the attributes of a LocoProtocol element.
struct LocoProtocolRow {
    uint32_t maxAddress;
    uint32_t maxSpeedStep;
    uint32_t functions;
    bool absoluteDirection;
};

// The service's locomotive protocols.
const std::map<std::string, LocoProtocolRow> locoProtocols = {
    {"M1", {80, 14, 1, false}},     {"M2", {80, 14, 5, true}},      {"M3", {255, 28, 5, true}},
    {"M4", {255, 14, 5, true}},     {"M5", {80, 27, 5, true}},      {"D0", {127, 14, 29, true}},
    {"D1", {127, 28, 29, true}},    {"D2", {127, 126, 29, true}},   {"D3", {16127, 28, 29, true}},
    {"D4", {16127, 126, 29, true}}, {"X0", {16383, 126, 16, true}},
};

// The service's accessory protocols and their highest addresses.
const std::map<std::string, uint32_t> decoderProtocols = {{"M", 320}, {"D", 2048}};

// One row of programProtocols, written as the attributes of a ProgramProtocol element.
struct ProgramProtocolRow {
    uint32_t maxAddress;
    uint32_t maxCvRegister;
    uint32_t maxCvValue;
};

// The service's programming protocols.
const std::map<std::string, ProgramProtocolRow> programProtocols = {
    {"M", {80, 80, 79}}, {"D", {16127, 1024, 255}}, {"X", {16383, 1024, 255}}};

// The leading space lets attributes be appended directly: attribute("Id", "3") gives ` Id="3"`;
// the value is inserted as given.
std::string attribute(const std::string& name, const std::string& value) {
    return " " + name + "=\"" + value + "\"";
}

std::string number(uint32_t value) {
    return std::to_string(value);
}

// The "1"/"0" form written for AbsoluteDirection, QuenorFinder and Power.
std::string flag(bool on) {
    return on ? "1" : "0";
}

// Builds one FunctionGroup element. Its children depend on which lists of the group are filled, so
// one group may hold several kinds.
std::string groupElement(const FakeZelServer::FakeGroup& group) {
    std::string text = "<FunctionGroup" + attribute("Name", group.name);
    if (!group.defaultProtocol.empty()) text += attribute("DefaultProtocol", group.defaultProtocol);
    std::string content;
    for (const std::string& id : group.protocols) {
        // Only the group named control makes LocoProtocol children; any other name, switch
        // included, turns its protocols into DecoderProtocol elements from decoderProtocols.
        if (group.name == "control") {
            // at() throws std::out_of_range for an id not in the table, so an unknown protocol
            // fails the test's setup instead of producing an element.
            const LocoProtocolRow& row = locoProtocols.at(id);
            content += "<LocoProtocol" + attribute("MaxAddress", number(row.maxAddress)) +
                       attribute("MaxSpeedStep", number(row.maxSpeedStep)) +
                       attribute("Functions", number(row.functions)) +
                       attribute("AbsoluteDirection", flag(row.absoluteDirection)) + ">" + id +
                       "</LocoProtocol>";
        } else {
            content += "<DecoderProtocol" + attribute("MaxAddress", number(decoderProtocols.at(id))) + ">" +
                       id + "</DecoderProtocol>";
        }
    }
    // MinAddress is always 1: {"right", 16} gives <FeedbackBus Bus="right" MinAddress="1"
    // MaxAddress="16"/>.
    for (const auto& bus : group.busses) {
        content += "<FeedbackBus" + attribute("Bus", bus.first) + attribute("MinAddress", "1") +
                   attribute("MaxAddress", number(bus.second)) + "/>";
    }
    for (const FakeZelServer::FakeTrack& track : group.tracks) {
        content += "<ProgramTrack" + attribute("Id", number(track.id)) +
                   attribute("QuenorFinder", flag(track.quenorFinder)) + ">";
        for (const std::string& id : track.protocols) {
            const ProgramProtocolRow& row = programProtocols.at(id);
            // ReadSupported is always written as 0.
            content += "<ProgramProtocol" + attribute("ReadSupported", "0") +
                       attribute("MaxAddress", number(row.maxAddress)) +
                       attribute("MaxCvRegister", number(row.maxCvRegister)) +
                       attribute("MaxCvValue", number(row.maxCvValue)) + ">" + id + "</ProgramProtocol>";
        }
        content += "</ProgramTrack>";
    }
    // A group without children closes itself: the power group becomes <FunctionGroup
    // Name="power"/>.
    return text + (content.empty() ? "/>" : ">" + content + "</FunctionGroup>");
}

} // namespace

FakeZelServer::FakeSystem FakeZelServer::velmora(uint32_t id) {
    // Offers every protocol of locoProtocols except X0, with M2 as DefaultProtocol.
    FakeGroup control{"control", "M2", {"M1", "M2", "M3", "M4", "M5", "D0", "D1", "D2", "D3", "D4"}, {}, {}};
    FakeGroup accessories{"switch", "M", {"M", "D"}, {}, {}};
    // One programming track, id 0, without decoder finder, for protocols M and D.
    FakeGroup program{"program", "", {}, {}, {FakeTrack{0, false, {"M", "D"}}}};
    // Type 1 with a serial number and a version text but no version number, so its Version element
    // closes itself.
    return FakeSystem{id,
                      1,
                      "Velmora",
                      "USB1",
                      "true",
                      "66051",
                      "VELMORA-SIM 1.00",
                      "",
                      {FakeGroup{"power", "", {}, {}, {}}, control, accessories, program}};
}

FakeZelServer::FakeSystem FakeZelServer::hsi88(uint32_t id) {
    // The left and middle buses get MaxAddress 0 and the right bus 16.
    FakeGroup feedback{"feedback", "", {}, {{"left", 0}, {"middle", 0}, {"right", 16}}, {}};
    // Type 2 with an empty serial number, so the SerialNumber attribute is left out.
    return FakeSystem{id, 2, "HSI-88", "USB1", "true", "", "SIM-1.0", "", {feedback}};
}

std::string FakeZelServer::systemElement(const FakeSystem& system) {
    // The attributes come in a fixed order (Id, Type, Name, Port, Active, then SerialNumber when
    // set), followed by the optional Version and a FunctionGroups element that is written even for
    // an empty group list.
    std::string text = "<System" + attribute("Id", number(system.id)) +
                       attribute("Type", std::to_string(system.type)) + attribute("Name", system.name) +
                       attribute("Port", system.port) + attribute("Active", system.active);
    if (!system.serialNumber.empty()) text += attribute("SerialNumber", system.serialNumber);
    text += ">";
    if (!system.versionText.empty()) {
        // versionText "SIM-1.0" with no number gives <Version Text="SIM-1.0"/>; with versionNumber
        // "7" it gives <Version Text="SIM-1.0">7</Version>.
        text += "<Version" + attribute("Text", system.versionText) +
                (system.versionNumber.empty() ? "/>" : ">" + system.versionNumber + "</Version>");
    }
    text += "<FunctionGroups>";
    for (const FakeGroup& group : system.groups)
        text += groupElement(group);
    return text + "</FunctionGroups></System>";
}

std::string FakeZelServer::systemList(const std::vector<FakeSystem>& systems) {
    std::string list;
    for (const FakeSystem& system : systems)
        list += systemElement(system);
    // Wrapped by response(), so the System attribute is 0 whatever the ids of the listed systems.
    return response("<SystemList>" + list + "</SystemList>");
}

std::string FakeZelServer::systemAnswer(const FakeSystem& system) {
    // Unlike systemList, this answers as the system itself, with system.id as the System
    // attribute.
    return answer(system.id, systemElement(system));
}

std::string FakeZelServer::answer(uint32_t system, const std::string& content) {
    // The same form as response() with the system number filled in, so answer(0, c) equals
    // response(c).
    return "<Response Errors=\"0\" System=\"" + number(system) + "\">" + content + "</Response>\r\n";
}

std::string FakeZelServer::event(uint32_t system, const std::string& content) {
    // event(1, c) gives the same text as event(c).
    return "<Event System=\"" + number(system) + "\">" + content + "</Event>\r\n";
}

std::string FakeZelServer::power(bool on, uint32_t system) {
    return answer(system, "<Power>" + flag(on) + "</Power>");
}

std::string FakeZelServer::version(const std::string& text, const std::string& value) {
    // Both the text and the value are placed as given.
    return response("<Version" + attribute("Text", text) + ">" + value + "</Version>");
}

std::string FakeZelServer::config(const std::string& systems) {
    // The Systems content is inserted as given; only the server part is fixed.
    return response("<Service><Server><Enabled>true</Enabled><Port>51400</Port></Server><Systems>" + systems +
                    "</Systems></Service>");
}

std::string FakeZelServer::locoElement(uint32_t address, const std::string& protocol,
                                       const std::string& children) {
    // Without children the element closes itself: locoElement(3, "M2") gives <Loco Address="3"
    // Protocol="M2"/>.
    return "<Loco" + attribute("Address", number(address)) + attribute("Protocol", protocol) +
           (children.empty() ? "/>" : ">" + children + "</Loco>");
}

std::string FakeZelServer::speed(const std::string& protocol, uint32_t step, const std::string& direction) {
    // Direction comes before Base: speed("D2", 40, "1") gives <Speed Direction="1"
    // Base="126">40</Speed>.
    return "<Speed" + (direction.empty() ? std::string() : attribute("Direction", direction)) +
           attribute("Base", number(maxSpeedStep(protocol))) + ">" + number(step) + "</Speed>";
}

std::string FakeZelServer::loco(uint32_t address, const std::string& protocol, const std::string& children,
                                uint32_t system) {
    return answer(system, locoElement(address, protocol, children));
}

std::string FakeZelServer::decoderElement(uint32_t address, const std::string& protocol, int port,
                                          const std::string& state) {
    // A negative port leaves Port out and an empty state closes the element: decoderElement(5,
    // "D", -1, "") gives <Decoder Address="5" Protocol="D"/>.
    return "<Decoder" + attribute("Address", number(address)) + attribute("Protocol", protocol) +
           (port < 0 ? std::string() : attribute("Port", std::to_string(port))) +
           (state.empty() ? "/>" : ">" + state + "</Decoder>");
}

std::string FakeZelServer::decoder(uint32_t address, const std::string& protocol, int port,
                                   const std::string& state, uint32_t system) {
    return answer(system, decoderElement(address, protocol, port, state));
}

std::string FakeZelServer::feedbackElement(const std::string& bus, uint32_t address, uint32_t value) {
    // Always written with content, so value 0 still gives >0</Feedback>.
    return "<Feedback" + attribute("Bus", bus) + attribute("Address", number(address)) + ">" + number(value) +
           "</Feedback>";
}

std::string FakeZelServer::feedback(const std::string& bus, uint32_t address, uint32_t value,
                                    uint32_t system) {
    return answer(system, feedbackElement(bus, address, value));
}

uint32_t FakeZelServer::maxSpeedStep(const std::string& protocol) {
    // Throws std::out_of_range for a protocol not in locoProtocols, and speed() passes that on.
    return locoProtocols.at(protocol).maxSpeedStep;
}

std::string FakeZelServer::error(uint32_t system, unsigned int messageId, const std::string& text) {
    char id[8];
    // %04u pads to at least four digits, so messageId 19 becomes "0019"; anything past seven
    // characters is cut to fit the 8-byte buffer.
    std::snprintf(id, sizeof id, "%04u", messageId);
    return "<Response Errors=\"1\" System=\"" + number(system) + "\"><Message Id=\"" + id + "\">" + text +
           "</Message></Response>\r\n";
}

namespace {

std::string optional(const std::string& name, const std::string& value) {
    // Leaves the attribute out for an empty value, which the programming answers use for their
    // optional attributes.
    return value.empty() ? std::string() : attribute(name, value);
}

} // namespace

std::string FakeZelServer::cvRegister(uint32_t registerAddress, uint32_t value,
                                      const std::string& programAddress, uint32_t system) {
    // RegisterAddress is always written; ProgramAddress only when its text is not empty.
    return answer(system, "<CvRegister" + attribute("RegisterAddress", number(registerAddress)) +
                              optional("ProgramAddress", programAddress) + ">" + number(value) +
                              "</CvRegister>");
}

std::string FakeZelServer::programModeElement(uint32_t mode, const std::string& address,
                                              const std::string& protocol, const std::string& track) {
    // The attribute order is fixed: programModeElement(2, "", "D") gives <ProgramMode
    // Protocol="D">2</ProgramMode>.
    return "<ProgramMode" + optional("Address", address) + optional("Protocol", protocol) +
           optional("Track", track) + ">" + number(mode) + "</ProgramMode>";
}

std::string FakeZelServer::programMode(uint32_t mode, const std::string& address, const std::string& protocol,
                                       const std::string& track, uint32_t system) {
    return answer(system, programModeElement(mode, address, protocol, track));
}

std::string FakeZelServer::quenorFinder(uint32_t uid, uint32_t address, const std::string& function,
                                        uint32_t system) {
    // Id and Address are always written in decimal; Function only when it is given.
    return answer(system, "<QuenorFinder" + attribute("Id", number(uid)) +
                              attribute("Address", number(address)) + optional("Function", function) + "/>");
}

FakeZelServer::Script FakeZelServer::answering(std::vector<std::pair<std::string, std::string>> table) {
    // The table is copied into the closure, so the script keeps it after the caller's vector is
    // gone.
    return [table](const std::string& received) {
        std::string line = received;
        // The server logs lines with their carriage return, so one trailing '\r' is stripped
        // before the lookup.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The first matching entry wins when a line appears twice; each line gets exactly one
        // reply, with no delay.
        for (const auto& entry : table) {
            if (entry.first == line) return std::vector<Reply>{{entry.second}};
        }
        // Any other line gets error 19 as System 0, with Message Id "0019".
        return std::vector<Reply>{{error(0, 19, "Error: object not supported.")}};
    };
}
