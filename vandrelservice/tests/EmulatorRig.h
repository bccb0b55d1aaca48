#pragma once

// An emulator between a scripted port (FakeBackend) and a fake ZelService that keeps a small layout:
// track power, locomotives and accessory decoders answered as the service answers them, feedback
// contacts with the values a test gives, and error answers for the requests a test names. Requests
// are compared by content, as short texts ("loco 5 M2 speed 14", "query feedback 1 left").

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "FakeBackend.h"
#include "VandrelTestSupport.h"
#include "vandrelservice/ConfigEmulator.h"
#include "vandrelservice/Emulator.h"
#include "vandrelservice/Emulator6051.h"
#include "vandrelservice/Vandrel.h"
#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlElement.h"
#include "zel_client/model/DigitalSystem.h"
#include "zel_client/tests/doubles/ClientHandle.h"
#include "zel_client/tests/doubles/FakeZelServer.h"
#include "zel_client/tests/doubles/XmlText.h"

namespace emu {

using Lines = std::vector<std::string>;
using vorn::Pointer;

// An element as "name attributes children value": Address, Bus and Protocol as their values, Port,
// Id and Timeout with their names, Direction as its value.
inline std::string describe(Pointer<vorn::XmlElement> element) {
    std::string text;
    for (char c : element->getName())
        text += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::pair<const char*, const char*> attributes[] = {
        {"Address", ""}, {"Bus", ""},       {"Protocol", ""},       {"Port", "port "},
        {"Id", ""},      {"Direction", ""}, {"Timeout", "timeout "}};
    for (const auto& attribute : attributes) {
        Pointer<vorn::XmlAttribute> found = element->getAttribute(attribute.first);
        if (!found.isNull()) text += std::string(" ") + attribute.second + found->getValue();
    }
    vorn::XmlElementIterator children = element->getElementIterator();
    while (children.hasMore())
        text += " " + describe(children.next());
    std::string value = element->getFirstValue();
    if (!value.empty()) text += " " + value;
    return text;
}

// A request line: a Set as its content, a Query as "query " and its content; a request without
// content (Restart) as its name and system ("restart 1").
inline std::string describeRequest(std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    Pointer<vorn::XmlElement> request = xmltext::parse(line);
    if (request->getFirstElement().isNull()) {
        Pointer<vorn::XmlAttribute> system = request->getAttribute("System");
        return describe(request) + (system.isNull() ? "" : " " + system->getValue());
    }
    std::string content = describe(request->getFirstElement());
    return request->getName() == "Query" ? "query " + content : content;
}

// The command station of the tests: Power, Control (M1 to M5, D0 to D4, default M2), Switch (M
// default, D) and the feedback busses left (16 contacts) and middle (32).
inline FakeZelServer::FakeSystem station(uint32_t id) {
    FakeZelServer::FakeSystem system = FakeZelServer::velmora(id);
    system.groups.pop_back(); // no programming track
    system.groups.push_back(FakeZelServer::FakeGroup{"feedback", "", {}, {{"left", 16}, {"middle", 32}}, {}});
    return system;
}

// The service's side: answers every request as the service does, from a state the test can change.
class FakeLayout {
public:
    explicit FakeLayout(std::vector<FakeZelServer::FakeSystem> systems) : state(std::make_shared<State>()) {
        state->systems = std::move(systems);
    }

    // The value a query of the contact answers from now on.
    void setContact(const std::string& bus, uint32_t address, uint32_t value) {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->contacts[bus + " " + std::to_string(address)] = value;
    }
    // Requests of this description get the service's error answer from now on.
    void fail(const std::string& description) {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->failing.insert(description);
    }
    // Requests of this description are answered after the delay from now on.
    void slow(const std::string& description, std::chrono::milliseconds delay) {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->delays[description] = delay;
    }
    // The service's version as its Version element gives it: text and number ("2.13").
    void setVersion(const std::string& text, const std::string& number) {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->versionText = text;
        state->versionNumber = number;
    }
    bool isPower() {
        std::lock_guard<std::mutex> lock(state->mutex);
        return state->power;
    }
    void setPower(bool on) {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->power = on;
    }

    FakeZelServer::Script script() {
        std::shared_ptr<State> shared = state;
        return [shared](const std::string& line) {
            std::string text = shared->reply(line);
            return std::vector<FakeZelServer::Reply>{{text, shared->delayOf(line)}};
        };
    }

private:
    struct State {
        std::chrono::milliseconds delayOf(const std::string& line) {
            std::lock_guard<std::mutex> lock(mutex);
            auto found = delays.find(describeRequest(line));
            return found == delays.end() ? std::chrono::milliseconds(0) : found->second;
        }

        std::string reply(std::string line) {
            std::lock_guard<std::mutex> lock(mutex);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const std::string description = describeRequest(line);
            // As the service answers a request that fails: in its own name, system 0.
            if (failing.count(description) != 0)
                return FakeZelServer::error(0, 19, "Error: refused on purpose.");
            Pointer<vorn::XmlElement> request = xmltext::parse(line);
            Pointer<vorn::XmlAttribute> systemId = request->getAttribute("System");
            if (description == "query system") {
                // One system's description when the request names it, else the list.
                for (const FakeZelServer::FakeSystem& system : systems) {
                    if (!systemId.isNull() && std::to_string(system.id) == systemId->getValue())
                        return FakeZelServer::systemAnswer(system);
                }
                return FakeZelServer::systemList(systems);
            }
            if (request->getName() == "Restart")
                return FakeZelServer::answer(systemId.isNull() ? 0 : std::stoul(systemId->getValue()), "");
            if (description == "query version") return FakeZelServer::version(versionText, versionNumber);
            Pointer<vorn::XmlElement> content = request->getFirstElement();
            const std::string name = content->getName();
            const bool query = description.rfind("query ", 0) == 0;
            if (name == "Power") {
                if (!query) power = content->getFirstValue() == "1";
                return FakeZelServer::power(power);
            }
            if (name == "Feedback") {
                const std::string key = content->getAttribute("Bus")->getValue() + " " +
                                        content->getAttribute("Address")->getValue();
                auto found = contacts.find(key);
                content->addValue(std::to_string(found == contacts.end() ? 0u : found->second));
                return FakeZelServer::answer(1, xmltext::text(content));
            }
            if (name == "Decoder" && query) content->addValue("0");
            if (name == "Loco") {
                // The service adds the protocol's highest step to every speed it reports.
                Pointer<vorn::XmlElement> speed = content->getElement("Speed");
                if (!speed.isNull()) {
                    speed->addAttribute("Base", std::to_string(FakeZelServer::maxSpeedStep(
                                                    content->getAttribute("Protocol")->getValue())));
                }
            }
            if (name == "Loco" || name == "Decoder") return FakeZelServer::answer(1, xmltext::text(content));
            return FakeZelServer::error(0, 19, "Error: object not supported.");
        }

        std::mutex mutex;
        std::vector<FakeZelServer::FakeSystem> systems;
        std::map<std::string, uint32_t> contacts;
        std::set<std::string> failing;
        std::map<std::string, std::chrono::milliseconds> delays;
        bool power = true;
        std::string versionText = "ZelService";
        std::string versionNumber = "2.13";
    };

    std::shared_ptr<State> state;
};

inline std::string withZero(const std::string& text) {
    return text + std::string(1, '\0');
}

// The fake service with its layout, a connected client, the port link over a scripted back end and
// the emulator's configuration; the emulator is made by the test.
class EmulatorRig {
public:
    explicit EmulatorRig(std::vector<FakeZelServer::FakeSystem> systems = {station(1)})
        : console(true), layout(std::move(systems)), fake(layout.script()),
          client(
              vorn::DynamicPointer<vorn::TcpConnector>(new vorn::TcpConnector("127.0.0.1", fake.getPort()))) {
        client.service->connect();
        backend = new FakeBackend();
        backend->setReply(VandrelBackend::VERSION_INFO, withZero("VANDREL-FAKE 0.1"));
        backend->setReply(VandrelBackend::COM_PORT, withZero("/dev/fake0"));
        link = vorn::DynamicPointer<Vandrel>(new Vandrel(vorn::DynamicPointer<VandrelBackend>(backend)));
        before = fake.getLines().size();
    }

    // Everything goes before the link, the client and the service it talks to.
    ~EmulatorRig() { emulator.setNull(); }

    // The content of an Emulator element: added to the configuration.
    void configure(const std::string& content) {
        config.update(xmltext::parse("<Emulator>" + content + "</Emulator>"));
    }

    // A 6051 emulation of the configuration, attached; the requests it made go unseen.
    Pointer<Emulator6051> attach6051() {
        Pointer<Emulator6051> made =
            vorn::DynamicPointer<Emulator6051>(new Emulator6051(config, client.service, link));
        emulator = made;
        made->attach();
        sent();
        return made;
    }

    // Sends the bytes as one chunk and returns once the emulator has handled them.
    void bytes(const std::vector<int>& values) {
        std::string chunk;
        for (int value : values)
            chunk += static_cast<char>(value);
        backend->pushData(chunk);
        ASSERT_TRUE(backend->waitForDataWalks(++walks));
    }
    // The port's line events (open 0x4, close 0x8) and return once they are handled.
    void lineEvent(uint32_t mask) {
        backend->pushMask(mask);
        ASSERT_TRUE(backend->waitForEventWalks(++eventWalks));
    }

    // The requests since the last call, described.
    Lines sent() {
        Lines lines = fake.getLines();
        Lines described;
        for (std::size_t i = before; i < lines.size(); ++i)
            described.push_back(describeRequest(lines[i]));
        before = lines.size();
        return described;
    }

    // The bytes written to the port since the last call, as hexadecimal pairs ("80 01").
    std::string answer() {
        std::string stream = backend->getStream();
        std::string text;
        static const char digits[] = "0123456789ABCDEF";
        for (std::size_t i = answered; i < stream.size(); ++i) {
            unsigned char byte = static_cast<unsigned char>(stream[i]);
            if (!text.empty()) text += ' ';
            text += digits[byte >> 4];
            text += digits[byte & 0x0F];
        }
        answered = stream.size();
        return text;
    }

    struct Contact {
        std::string bus;
        uint32_t address;
        uint32_t value;
    };
    // Feedback events of system 1, returned once the client has handled them.
    void contactEvents(const std::vector<Contact>& contacts) {
        for (const Contact& contact : contacts)
            fake.send(FakeZelServer::event(
                1, FakeZelServer::feedbackElement(contact.bus, contact.address, contact.value)));
        mark();
    }

    // Returns once every event sent before has been handled by the client.
    void mark() {
        if (!listening) {
            client.service->getDigitalSystem(1)->addListener(
                vorn::StaticPointer<zel_client::DigitalSystemListener>(&client.log));
            listening = true;
        }
        fake.send(FakeZelServer::event(1, "<SystemError ErrorCode=\"0\">mark</SystemError>"));
        ASSERT_TRUE(client.log.awaitCall("error mark 0", ++marks));
    }

    ConsoleCapture console;
    FakeLayout layout;
    FakeZelServer fake;
    rig::ClientHandle client;
    FakeBackend* backend = nullptr;
    Pointer<Vandrel> link;
    ConfigEmulator config;
    Pointer<Emulator> emulator;

private:
    std::size_t before = 0;
    std::size_t answered = 0;
    int walks = 0;
    int eventWalks = 0;
    std::size_t marks = 0;
    bool listening = false;
};

} // namespace emu
