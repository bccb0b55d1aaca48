// fanout-floor: the least a server can do for the traffic of busy ZEL clients, as a measure for the
// real service: one thread waits on every connection at once, answers each line with a fixed answer
// line and writes a fixed event line to every other connection. No protocol, no parsing, no track.
// It listens on a free loopback port, runs one command against it ("{port}" in the command's arguments
// becomes the port), prints the command's output and ends with its exit code.
//   fanout-floor -- build/bin/zel-load --port {port} --connections 8 '<Set>...</Set>'
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "vorn/core/Exception.h"
#include "vorn/platform/ChildProcess.h"
#include "vorn/platform/InAddr.h"
#include "vorn/platform/ListenSocket.h"
#include "vorn/platform/ReadyPoll.h"
#include "vorn/platform/SocketDescriptor.h"

namespace {

const char* const usage =
    "usage: fanout-floor [--answer LINE] [--event LINE] -- program [arguments; {port} is the port]\n";

// As long as the service's lines for a Set of a locomotive, so that both move the same bytes.
const char* const defaultAnswer =
    "<Response Errors=\"0\" System=\"1\"><Loco Address=\"1\" Protocol=\"N2\"><Speed Direction=\"forwards\">1"
    "</Speed></Loco></Response>";
const char* const defaultEvent =
    "<Event System=\"1\"><Loco Address=\"1\" Protocol=\"N2\"><Speed Direction=\"forwards\">1</Speed>"
    "<Functions/></Loco></Event>";

// A connection gives up when this much output is waiting for it: it does not read.
const size_t MAX_WAITING = 4 * 1024 * 1024;
const uint64_t LISTENER = 0;

struct Connection {
    std::unique_ptr<vorn::platform::SocketDescriptor> socket;
    std::string input;
    std::string output;
    bool watchingWrite = false;
};

class Floor {
public:
    Floor(const std::string& answerLine, const std::string& eventLine)
        : answer(answerLine + "\r\n"), event(eventLine + "\r\n") {
        listen();
        poll.add(listener->getDescriptor(), LISTENER);
    }

    uint16_t getPort() const { return port; }

    // Serves until stop is set.
    void serve(const std::atomic<bool>& stop) {
        std::vector<vorn::platform::ReadyPoll::Ready> ready(64);
        std::vector<uint64_t> touched;
        while (!stop.load()) {
            int32_t count = poll.wait(ready.data(), static_cast<int32_t>(ready.size()), 100);
            touched.clear();
            for (int32_t i = 0; i < count; ++i) {
                const auto& r = ready[static_cast<size_t>(i)];
                if (r.tag == LISTENER) {
                    accept();
                } else if (r.readable || r.hangUp) {
                    read(r.tag, touched);
                } else if (r.writable) {
                    touched.push_back(r.tag);
                }
            }
            // What the lines of this round gave each connection goes out with one send.
            for (uint64_t id : touched)
                flush(id);
        }
    }

private:
    void listen() {
        std::mt19937 random(std::random_device{}());
        std::uniform_int_distribution<uint32_t> ports(20000, 59999);
        const unsigned char loopback[4] = {127, 0, 0, 1};
        vorn::InAddr address;
        std::memcpy(&address.value, loopback, sizeof address.value);
        for (int attempt = 0;; ++attempt) {
            port = static_cast<uint16_t>(ports(random));
            try {
                listener = std::make_unique<vorn::platform::ListenSocket>(address, port, 128);
                return;
            } catch (const vorn::NetException&) {
                if (attempt == 100) throw;
            }
        }
    }

    void accept() {
        auto connection = std::make_unique<Connection>();
        connection->socket = std::make_unique<vorn::platform::SocketDescriptor>(listener->accept());
        uint64_t id = nextId++;
        poll.add(connection->socket->getDescriptor(), id);
        connections.emplace(id, std::move(connection));
    }

    void read(uint64_t id, std::vector<uint64_t>& touched) {
        auto found = connections.find(id);
        if (found == connections.end()) return;
        Connection& connection = *found->second;
        char buffer[65536];
        int32_t error = 0;
        int32_t length = connection.socket->receive(buffer, sizeof buffer, error);
        if (length <= 0) {
            drop(id);
            return;
        }
        connection.input.append(buffer, static_cast<size_t>(length));
        size_t start = 0;
        for (size_t end = connection.input.find('\n'); end != std::string::npos;
             end = connection.input.find('\n', start)) {
            start = end + 1;
            connection.output += answer;
            for (auto& other : connections) {
                if (other.first != id) {
                    other.second->output += event;
                    touched.push_back(other.first);
                }
            }
        }
        connection.input.erase(0, start);
        touched.push_back(id);
    }

    void flush(uint64_t id) {
        auto found = connections.find(id);
        if (found == connections.end()) return;
        Connection& connection = *found->second;
        if (!connection.output.empty()) {
            int32_t error = 0;
            int32_t sent = connection.socket->sendWithoutWaiting(
                connection.output.data(), static_cast<int32_t>(connection.output.size()), error);
            if (sent < 0 || connection.output.size() > MAX_WAITING) {
                drop(id);
                return;
            }
            connection.output.erase(0, static_cast<size_t>(sent));
        }
        bool waiting = !connection.output.empty();
        if (waiting != connection.watchingWrite) {
            poll.change(connection.socket->getDescriptor(), id, waiting);
            connection.watchingWrite = waiting;
        }
    }

    void drop(uint64_t id) {
        auto found = connections.find(id);
        if (found == connections.end()) return;
        poll.remove(found->second->socket->getDescriptor());
        connections.erase(found);
    }

    const std::string answer;
    const std::string event;
    vorn::platform::ReadyPoll poll;
    std::unique_ptr<vorn::platform::ListenSocket> listener;
    uint16_t port = 0;
    std::map<uint64_t, std::unique_ptr<Connection>> connections;
    uint64_t nextId = LISTENER + 1;
};

} // namespace

int main(int argc, char** argv) {
    std::string answer = defaultAnswer;
    std::string event = defaultEvent;
    std::vector<std::string> command;
    int i = 1;
    for (; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if ((arg == "--answer" || arg == "--event") && i + 1 < argc) {
            (arg == "--answer" ? answer : event) = argv[++i];
        } else {
            std::fputs(usage, stderr);
            return 2;
        }
    }
    for (; i < argc; ++i)
        command.push_back(argv[i]);
    if (command.empty()) {
        std::fprintf(stderr, "fanout-floor: no command\n%s", usage);
        return 2;
    }
    int code = 1;
    try {
        Floor floor(answer, event);
        std::vector<std::string> arguments;
        for (size_t a = 1; a < command.size(); ++a) {
            std::string argument = command[a];
            for (size_t at = argument.find("{port}"); at != std::string::npos; at = argument.find("{port}"))
                argument.replace(at, 6, std::to_string(floor.getPort()));
            arguments.push_back(argument);
        }
        vorn::platform::ChildProcess child(command[0], arguments);
        child.closeInput();
        std::atomic<bool> ended{false};
        // The command's end is awaited beside the serving thread, which looks at the flag between waits.
        std::thread awaiting([&] {
            code = child.wait(std::chrono::hours(1));
            ended.store(true);
        });
        try {
            floor.serve(ended);
        } catch (...) {
            awaiting.join();
            throw;
        }
        awaiting.join();
        for (const std::string& line : child.getLines())
            std::printf("%s\n", line.c_str());
        std::fputs(child.getErrors().c_str(), stderr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fanout-floor: %s\n", e.what());
        return 1;
    }
    return code;
}
