#pragma once

// A fake service for the tests of locomotives, accessory decoders and feedback contacts: one system
// (id 1) with power, control, switch and feedback groups, which answers what the decoders send as
// ZelService does unless a test has set an answer for a line.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlElement.h"
#include "zel_client/model/DigitalSystem.h"
#include "zel_client/tests/ClientRig.h"
#include "zel_client/tests/doubles/FakeZelServer.h"
#include "zel_client/tests/doubles/XmlText.h"

namespace rig {

const std::string listQuery = "<Query><System/></Query>";
const std::string powerQuery = "<Query><Power/></Query>";
const std::string systemQuery = "<Query System=\"1\"><System/></Query>";

// The command station with a feedback group of the busses left, middle (both empty) and right (16).
inline FakeZelServer::FakeSystem layout() {
    FakeZelServer::FakeSystem system = FakeZelServer::velmora(1);
    system.groups.push_back(FakeZelServer::hsi88(1).groups[0]);
    return system;
}

// The answer to a Set of Loco or Decoder as the service gives it: the request's content, a speed with
// the protocol's Base.
inline std::string echo(const std::string& line) {
    vorn::Pointer<vorn::XmlElement> content = xmltext::parse(line)->getFirstElement();
    vorn::Pointer<vorn::XmlElement> speed = content->getElement("Speed");
    if (!speed.isNull()) {
        const std::string protocol = content->getAttribute("Protocol")->getValue();
        speed->addAttribute("Base", std::to_string(FakeZelServer::maxSpeedStep(protocol)));
    }
    return FakeZelServer::answer(1, xmltext::text(content));
}

class LayoutScript {
public:
    // The line (without its carriage return) is answered with the text from now on; several texts
    // for one line are used one after the other, the last one for good.
    void answer(const std::string& line, std::vector<std::string> texts) {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->table[line] = std::move(texts);
    }
    void answer(const std::string& line, const std::string& text) {
        answer(line, std::vector<std::string>{text});
    }

    // What the fake runs; copies share this script's table.
    FakeZelServer::Script script() {
        std::shared_ptr<State> shared = state;
        return [shared](const std::string& received) {
            std::string line = received;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return std::vector<FakeZelServer::Reply>{{shared->reply(line)}};
        };
    }

private:
    struct State {
        std::string reply(const std::string& line) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                auto found = table.find(line);
                if (found != table.end()) {
                    std::string text = found->second.front();
                    if (found->second.size() > 1) found->second.erase(found->second.begin());
                    return text;
                }
            }
            if (line == listQuery) return FakeZelServer::systemList({layout()});
            if (line == systemQuery) return FakeZelServer::systemAnswer(layout());
            if (line == powerQuery) return FakeZelServer::power(true);
            if (line.rfind("<Set><Loco ", 0) == 0 || line.rfind("<Set><Decoder ", 0) == 0) return echo(line);
            if (line.rfind("<Query><Loco ", 0) == 0 || line.rfind("<Query><Decoder ", 0) == 0) {
                // A locomotive or decoder the service has not driven: its address and protocol only.
                return FakeZelServer::answer(1, xmltext::text(xmltext::parse(line)->getFirstElement()));
            }
            if (line.rfind("<Query><Feedback ", 0) == 0) {
                vorn::Pointer<vorn::XmlElement> asked = xmltext::parse(line)->getFirstElement();
                return FakeZelServer::feedback(asked->getAttribute("Bus")->getValue(),
                                               std::stoul(asked->getAttribute("Address")->getValue()), 0);
            }
            return FakeZelServer::error(0, 19, "Error: object not supported.");
        }

        std::mutex mutex;
        std::map<std::string, std::vector<std::string>> table;
    };

    std::shared_ptr<State> state = std::make_shared<State>();
};

// A client connected to the layout, the log listening to its system; what was sent and heard since a
// point, and events followed by a mark that tells when they have been handled.
struct LayoutClient {
    LayoutClient() : client(script.script()) {
        client.service->connect();
        system = client.service->getDigitalSystem(1);
        system->addListener(vorn::StaticPointer<zel_client::DigitalSystemListener>(&client.log));
        before = client.requests().size();
    }

    // The requests since the last call (or the connection).
    Lines sent() {
        Lines lines = client.requestsFrom(before);
        before += lines.size();
        return lines;
    }
    // What the listeners heard after the connection, with the threads.
    Lines heard() {
        Lines calls = client.callsWithThreads();
        return Lines(calls.begin() + 1, calls.end());
    }
    // Sends the events' contents, then a mark, and returns once the mark has been heard.
    void events(const Lines& contents) {
        for (const std::string& content : contents)
            client.fake.send(FakeZelServer::event(1, content));
        client.fake.send(FakeZelServer::event(1, "<SystemError ErrorCode=\"0\">mark</SystemError>"));
        ASSERT_TRUE(client.log.awaitCall("error mark 0", ++marks));
    }

    LayoutScript script;
    ClientRig client;
    vorn::Pointer<zel_client::DigitalSystem> system;
    std::size_t before = 0;
    std::size_t marks = 0;
};

} // namespace rig
