/*
 * Runs a FakeZelServer whose replies come from one handler. After dropping a trailing carriage
 * return, the handler matches each received line against the system, version and power queries and
 * the programming requests. It reads the public atomic settings on every request, so a test can
 * change delays, failures and reported values while the server runs. Afterwards the received lines
 * can be filtered down to the programming ones, in order, for assertions.
 */
#include "ProgramStation.h"

#include <string>

namespace {

using Fake = FakeZelServer;

// Starts from system 1 of velmora and replaces the tracks of its "program" group: track 0 gets
// protocols M and D, and track 1 gets M, D and X.
Fake::FakeSystem station() {
    Fake::FakeSystem system = Fake::velmora(1);
    for (Fake::FakeGroup& group : system.groups) {
        if (group.name == "program") {
            group.tracks = {Fake::FakeTrack{0, false, {"M", "D"}}, Fake::FakeTrack{1, true, {"M", "D", "X"}}};
        }
    }
    return system;
}

// DCC on track 1 reads CVs.
std::string withReading(std::string text) {
    const std::string track1 = "<ProgramTrack Id=\"1\"";
    const std::string dcc = "<ProgramProtocol ReadSupported=\"0\" MaxAddress=\"16127\"";
    // The DCC element is searched for only from track 1's element on, so the main track's entry
    // keeps ReadSupported="0". When track 1 is missing, the search starts at npos, finds nothing,
    // and the text comes back unchanged.
    size_t at = text.find(dcc, text.find(track1));
    if (at != std::string::npos) {
        text.replace(at, dcc.size(), "<ProgramProtocol ReadSupported=\"1\" MaxAddress=\"16127\"");
    }
    return text;
}

// Read by hand: std::regex trips g++'s uninitialised-use warning in the sanitizer build.
std::string attribute(const std::string& line, const char* name) {
    const std::string key = std::string(name) + "=\"";
    const size_t start = line.find(key);
    // A missing attribute or an unclosed value gives "". For example, name "Address" in `<X
    // Address="3">` gives "3".
    if (start == std::string::npos) return "";
    const size_t from = start + key.size();
    const size_t end = line.find('"', from);
    return end == std::string::npos ? "" : line.substr(from, end - from);
}

// The text of the first element that has one: what stands between a '>' and the "</" that follows it.
std::string content(const std::string& line) {
    // For `<Set><ProgramMode Track="1">2</ProgramMode></Set>`: after the first '>', the next '<'
    // opens ProgramMode rather than "</", so the search goes on. After the next '>', "</" follows,
    // and the result is "2".
    for (size_t open = line.find('>'); open != std::string::npos; open = line.find('>', open + 1)) {
        const size_t close = line.find('<', open + 1);
        if (close == std::string::npos) return "";
        if (line.compare(close, 2, "</") == 0) return line.substr(open + 1, close - open - 1);
    }
    return "";
}

} // namespace

const char CLEAR_REQUEST[] = "<Set><ProgramMode>0</ProgramMode></Set>";

std::string modeRequest(uint32_t track, const std::string& protocol, uint32_t address, uint32_t mode) {
    return "<Set><ProgramMode Track=\"" + std::to_string(track) + "\" Protocol=\"" + protocol + "\" Address=\"" +
           std::to_string(address) + "\">" + std::to_string(mode) + "</ProgramMode></Set>";
}

ProgramStation::ProgramStation() {
    const Fake::FakeSystem system = station();
    const std::string list = withReading(Fake::systemList({system}));
    const std::string answer = withReading(Fake::systemAnswer(system));
    fake = std::make_unique<Fake>([this, list, answer](const std::string& received) {
        std::string line = received;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        using Reply = Fake::Reply;
        if (line == "<Query><System/></Query>") return std::vector<Reply>{{list}};
        if (line == "<Query System=\"1\"><System/></Query>") return std::vector<Reply>{{answer}};
        if (line == "<Query><Version/></Query>") return std::vector<Reply>{{Fake::version("Zel-Service", "2.13")}};
        if (line == "<Query><Power/></Query>") return std::vector<Reply>{{Fake::power(false)}};
        // The delay is read on each request, so a change applies from the next answer on.
        const std::chrono::milliseconds modeDelay(modeDelayMs.load());
        if (line == CLEAR_REQUEST) {
            // With ignoreClear the request gets no reply at all, not even an error.
            if (ignoreClear) return std::vector<Reply>{};
            return std::vector<Reply>{{Fake::programMode(0), modeDelay}};
        }
        if (line.compare(0, 18, "<Set><ProgramMode ") == 0) {
            return std::vector<Reply>{{Fake::programMode(static_cast<uint32_t>(std::stoul(content(line))),
                                                         attribute(line, "Address"), attribute(line, "Protocol"),
                                                         attribute(line, "Track")),
                                       modeDelay}};
        }
        if (line.compare(0, 18, "<Query><CvRegister") == 0) {
            if (failReads) return std::vector<Reply>{{Fake::error(1, 40, "Error: no answer of the decoder."), modeDelay}};
            return std::vector<Reply>{
                {Fake::cvRegister(static_cast<uint32_t>(std::stoul(attribute(line, "RegisterAddress"))), readValue),
                 modeDelay}};
        }
        if (line.compare(0, 16, "<Set><CvRegister") == 0) {
            // The value is read once. 0 is passed on as "", meaning the answer carries no
            // ProgramAddress.
            const uint32_t moved = programAddress;
            return std::vector<Reply>{{Fake::cvRegister(static_cast<uint32_t>(std::stoul(attribute(line, "RegisterAddress"))),
                                                        static_cast<uint32_t>(std::stoul(content(line))),
                                                        moved == 0 ? "" : std::to_string(moved)),
                                       modeDelay}};
        }
        if (line.compare(0, 18, "<Set><QuenorFinder") == 0) {
            return std::vector<Reply>{{Fake::quenorFinder(static_cast<uint32_t>(std::stoul(attribute(line, "Id"))),
                                                          static_cast<uint32_t>(std::stoul(attribute(line, "Address"))),
                                                          attribute(line, "Function")),
                                       std::chrono::milliseconds(finderDelayMs.load())}};
        }
        // Every other line gets the service's "object not supported" error.
        return std::vector<Reply>{{Fake::error(0, 19, "Error: object not supported.")}};
    });
}

ProgramStation::~ProgramStation() = default;

std::vector<std::string> ProgramStation::programLines() {
    std::vector<std::string> found;
    for (std::string line : fake->getLines()) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A name anywhere in the line counts, so both queries and sets of these objects are kept.
        if (line.find("ProgramMode") != std::string::npos || line.find("CvRegister") != std::string::npos ||
            line.find("QuenorFinder") != std::string::npos) {
            found.push_back(line);
        }
    }
    return found;
}

std::vector<std::string> ProgramStation::linesStartingWith(const std::string& start) {
    std::vector<std::string> found;
    for (const std::string& line : programLines()) {
        // A line shorter than start compares only the characters it has, and so does not match.
        if (line.compare(0, start.size(), start) == 0) found.push_back(line);
    }
    return found;
}

void ProgramStation::sendModeOff() {
    fake->send(Fake::event(1, Fake::programModeElement(0)));
}
