#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/LineClient.h"
#include "tests/support/TempDirectory.h"
#include "vorn/core/Exception.h"
#include "vorn/net/IpAddress.h"
#include "vorn/net/Socket.h"
#include "vorn/platform/ChildProcess.h"
#include "vorn/xml/XmlParser.h"

namespace e2e {

// Generous: only a safety net for a loaded machine and the sanitizer build.
const std::chrono::seconds patience(60);

using service_test::TempDirectory;

// ZelService copied into a directory of its own, where it looks for its configuration file.
class ServiceInstallation {
public:
    ServiceInstallation() { std::filesystem::copy_file(ZEL_SERVICE_PROGRAM, directory.file("ZelService")); }

    std::unique_ptr<vorn::platform::ChildProcess> start(const std::vector<std::string>& arguments,
                                                        const std::vector<std::string>& environment = {}) {
        if (launcher.empty()) {
            return std::unique_ptr<vorn::platform::ChildProcess>(new vorn::platform::ChildProcess(
                directory.file("ZelService"), arguments, environment, directory.getPath()));
        }
        std::vector<std::string> line(launcher.begin() + 1, launcher.end());
        line.push_back(directory.file("ZelService"));
        line.insert(line.end(), arguments.begin(), arguments.end());
        return std::unique_ptr<vorn::platform::ChildProcess>(
            new vorn::platform::ChildProcess(launcher[0], line, environment, directory.getPath()));
    }

    TempDirectory directory;
    // A program, with its arguments, that start runs the service through (it must exec the service in
    // its own process, as prlimit does); empty: the service is started directly.
    std::vector<std::string> launcher;
};

// The lines after the banner; the banner itself must name the service, its version and year.
inline std::vector<std::string> afterBanner(const std::vector<std::string>& lines) {
    if (lines.empty() || lines[0].find("Norvane") == std::string::npos ||
        lines[0].find("2.13") == std::string::npos || lines[0].find("2017") == std::string::npos) {
        return {"(no banner)"};
    }
    return std::vector<std::string>(lines.begin() + 1, lines.end());
}

// What the parser says about a text, as the service reports it.
inline std::string parserText(const std::string& text) {
    std::istringstream in(text);
    try {
        vorn::XmlParser().parse(in);
    } catch (const vorn::Exception& e) {
        return e.what();
    }
    return "(parsed)";
}

// A numbered message as the service writes it with XmlMessages (type 0 information, 2 error).
inline std::string xmlMessage(unsigned int id, const std::string& text, unsigned int type = 0) {
    char number[8];
    std::snprintf(number, sizeof number, "%04u", id);
    return "<Message Id=\"" + std::string(number) + "\" Type=\"" + std::to_string(type) + "\">" + text +
           "</Message>";
}

// A configuration with the TCP server on the port and no digital system.
inline std::string serverOnly(uint32_t port) {
    return "<Config><Service><Server><Enabled>1</Enabled><Port>" + std::to_string(port) +
           "</Port></Server></Service></Config>";
}

// Starts the installation's service, with XML messages and its TCP server on a free port, and waits until
// it is ready and its server listens. configuration(port) becomes the configuration file before each
// try: another test may take the port between its choice and the service's listen, and then the
// service is stopped and started again on another. Null, with the reason added as a failure, when the
// service does not come up.
inline std::unique_ptr<vorn::platform::ChildProcess>
startOnFreePort(ServiceInstallation& installation, const std::function<std::string(uint32_t)>& configuration,
                const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                uint32_t& port) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        port = freeLoopbackPort();
        installation.directory.write("ZelService.xml", configuration(port));
        std::unique_ptr<vorn::platform::ChildProcess> process = installation.start(arguments, environment);
        // Message 1, "Service is ready.", in whichever language the arguments choose.
        if (process->awaitLine("<Message Id=\"0001\"", patience).empty()) {
            ADD_FAILURE() << "ZelService did not start: " << process->getErrors();
            return nullptr;
        }
        // Messages 11 and 12: listening; 14: the server could not start.
        std::string server;
        for (std::size_t skip = 0; server.empty(); ++skip) {
            const std::string line = process->awaitLine("<Message Id=\"001", patience, skip);
            if (line.empty()) {
                ADD_FAILURE() << "ZelService's server did not start: " << process->getErrors();
                return nullptr;
            }
            if (line.compare(0, 17, "<Message Id=\"0011") == 0 ||
                line.compare(0, 17, "<Message Id=\"0012") == 0 ||
                line.compare(0, 17, "<Message Id=\"0014") == 0) {
                server = line;
            }
        }
        if (server.compare(0, 17, "<Message Id=\"0014") != 0) {
            return process;
        }
        process->signal(vorn::platform::ChildProcess::TERMINATE);
        process->wait(patience);
    }
    ADD_FAILURE() << "no free port";
    return nullptr;
}

// The threads a running process has now (its entries under /proc/<pid>/task); 0 when it is gone.
inline std::size_t threadCount(int processId) {
    std::error_code error;
    std::size_t count = 0;
    std::filesystem::directory_iterator entry("/proc/" + std::to_string(processId) + "/task", error);
    for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        ++count;
    }
    return error ? 0 : count;
}

// Waits until the process runs exactly count threads; the count it has at the end. Threads end a
// little after the lines that announce it, so nothing but the count itself can be waited on.
inline std::size_t awaitThreadCount(int processId, std::size_t count) {
    const auto end = std::chrono::steady_clock::now() + patience;
    std::size_t now = threadCount(processId);
    while (now != count && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        now = threadCount(processId);
    }
    return now;
}

// Waits until a line of the process's output holds text; that line, or the empty text after the
// time-out or when the output ended without it.
inline std::string awaitLineWith(vorn::platform::ChildProcess& process, const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + patience;
    std::size_t seen = 0;
    for (;;) {
        std::vector<std::string> lines = process.getLines();
        for (std::size_t i = seen; i < lines.size(); ++i) {
            if (lines[i].find(text) != std::string::npos) {
                return lines[i];
            }
        }
        seen = lines.size();
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return "";
        }
        process.awaitLine("", left, seen);
        if (process.getLines().size() == seen) {
            return "";
        }
    }
}

// ZelService with its TCP server on a free port and an HSI-88 as system 2 on hsi88-sim (USB port 1,
// one module on the right bus), both in the installation's directory.
class LayoutService {
public:
    // meta: the Meta argument; xml: whether it asks for XML messages; binding: the server's Binding.
    explicit LayoutService(std::string metaFile, bool asXml = true, std::string bindingFile = "")
        : meta(std::move(metaFile)), xml(asXml), binding(std::move(bindingFile)),
          devices("VORN_DEVICE_DIR=" + installation.directory.getPath()) {}

    ~LayoutService() {
        process.reset();
        if (simulator) {
            simulator->closeInput();
            simulator->wait(patience);
        }
    }

    // Starts the simulator and the service; false (with the reason added as a failure) when either
    // does not come up.
    bool start() {
        simulator.reset(new vorn::platform::ChildProcess(HSI88_SIM_PROGRAM, {"usb", "1"}, {devices}));
        if (simulator->awaitLine("USB1 ", patience).empty()) {
            ADD_FAILURE() << "hsi88-sim did not start: " << simulator->getErrors();
            return false;
        }
        for (int attempt = 0; attempt < 10; ++attempt) {
            port = freeLoopbackPort();
            installation.directory.write("ZelService.xml", configuration());
            process = installation.start({meta}, {devices});
            const std::string server = process->awaitLine(xml ? "<Message Id=\"001" : "Server ", patience);
            if (server.empty() || process->awaitLine(message(1, "Service is ready."), patience).empty()) {
                ADD_FAILURE() << "ZelService did not start: " << process->getErrors();
                return false;
            }
            if (server.find("Server error:") == std::string::npos) {
                return true;
            }
            // Someone took the port meanwhile.
            process->signal(vorn::platform::ChildProcess::TERMINATE);
            process->wait(patience);
        }
        ADD_FAILURE() << "no free port";
        return false;
    }

    // A numbered message in the form the service writes.
    std::string message(unsigned int id, const std::string& text, unsigned int type = 0) const {
        return xml ? xmlMessage(id, text, type) : text;
    }

    std::string configuration() const {
        return "<Config><Service><Server><Enabled>1</Enabled><Port>" + std::to_string(port) + "</Port>" +
               (binding.empty() ? "" : "<Binding>" + binding + "</Binding>") +
               "</Server><Systems><Hsi88 Id=\"2\"><Enabled>1</Enabled><PortType>USB</PortType><Port>1</Port>"
               "<Moduls Port=\"Left\">0</Moduls><Moduls Port=\"Middle\">0</Moduls>"
               "<Moduls Port=\"Right\">1</Moduls></Hsi88></Systems></Service></Config>";
    }

    ServiceInstallation installation;
    const std::string meta;
    const bool xml;
    const std::string binding;
    const std::string devices;
    uint32_t port = 0;
    std::unique_ptr<vorn::platform::ChildProcess> simulator;
    std::unique_ptr<vorn::platform::ChildProcess> process;
};

// The answer to a Version query of the service.
const std::string versionAnswer =
    "<Response Errors=\"0\" System=\"0\"><Version Text=\"Norvane\">2.13</Version></Response>";

// The event of one contact of the right bus of system 2 (LayoutService's HSI-88).
inline std::string feedbackEvent(unsigned int address, unsigned int value) {
    return "<Event System=\"2\"><Feedback Bus=\"right\" Address=\"" + std::to_string(address) + "\">" +
           std::to_string(value) + "</Feedback></Event>";
}

// A flood of contact changes on LayoutService's HSI-88 changes contacts 1 to 8 of the right bus; 9
// to 16 stay 0. One round sets and clears them, several times over.
const unsigned int floodedContacts = 8;
const unsigned int changesPerRound = 8;
const std::size_t eventsPerRound = changesPerRound * 2 * floodedContacts;

// Follows the flood's events as one client gets them: wherever they begin, each must be the next
// the service sends (contacts 1 to 8 set, then cleared, in address order).
class EventSequence {
public:
    EventSequence() {
        for (unsigned int value : {1u, 0u}) {
            for (unsigned int address = 1; address <= floodedContacts; ++address) {
                cycle.push_back(feedbackEvent(address, value));
            }
        }
    }

    // false, with the reason in failure, for a line that is no event of the flood or not the next.
    bool take(const std::string& line, std::string& failure) {
        auto at = std::find(cycle.begin(), cycle.end(), line);
        if (at == cycle.end()) {
            failure = "not an event of the flood: " + line.substr(0, 200);
            return false;
        }
        const std::size_t index = static_cast<std::size_t>(at - cycle.begin());
        if (count > 0 && index != (last + 1) % cycle.size()) {
            failure = "event " + std::to_string(count) + " out of sequence: " + line;
            return false;
        }
        last = index;
        ++count;
        return true;
    }

    std::size_t getCount() const { return count; }

private:
    std::vector<std::string> cycle;
    std::size_t last = 0;
    std::size_t count = 0;
};

// A TCP client that drives the flood: it follows the events (without keeping them, however many
// come) and makes one request at a time. Once constructed it is among the service's listeners.
class FloodWatcher {
public:
    explicit FloodWatcher(uint32_t port) : socket(vorn::IpAddress("127.0.0.1"), port) {
        reader = std::thread([this] { read(); });
        // Its handler registers before it reads the first line.
        EXPECT_EQ(request("<Query><Version/></Query>"), versionAnswer);
    }

    ~FloodWatcher() {
        socket.shutdown();
        reader.join();
        socket.disconnect();
    }

    // The answer to one request; empty when none came.
    std::string request(const std::string& line) {
        std::unique_lock<std::mutex> lock(mutex);
        const std::size_t count = answers.size();
        lock.unlock();
        socket.getOutputStream() << line << "\n" << std::flush;
        lock.lock();
        changed.wait_for(lock, patience, [&] { return answers.size() > count || ended; });
        return answers.size() > count ? answers[count] : "";
    }

    // One round of the flood through the simulator; returns once its events have all come, false
    // when they did not (the connection ended, an event was wrong, or after the time-out).
    bool flood(vorn::platform::ChildProcess& simulator) {
        std::string round;
        for (unsigned int i = 0; i < changesPerRound; ++i) {
            round += "module 1 ff\nmodule 1 0\n";
        }
        std::unique_lock<std::mutex> lock(mutex);
        const std::size_t count = events.getCount() + eventsPerRound;
        lock.unlock();
        simulator.send(round);
        lock.lock();
        return changed.wait_for(lock, patience, [&] { return events.getCount() >= count || ended; }) &&
               events.getCount() >= count;
    }

    std::size_t getEvents() {
        std::lock_guard<std::mutex> lock(mutex);
        return events.getCount();
    }

    std::string getFailure() {
        std::lock_guard<std::mutex> lock(mutex);
        return failure;
    }

private:
    void read() {
        std::string line;
        try {
            while (std::getline(socket.getInputStream(), line)) {
                if (!line.empty() && line.back() == '\r') {
                    line.pop_back();
                }
                std::lock_guard<std::mutex> lock(mutex);
                if (line.compare(0, 9, "<Response") == 0) {
                    answers.push_back(line);
                } else if (!events.take(line, failure)) {
                    break;
                }
                changed.notify_all();
            }
        } catch (const std::exception& e) {
            std::lock_guard<std::mutex> lock(mutex);
            failure = e.what();
        }
        std::lock_guard<std::mutex> lock(mutex);
        ended = true;
        changed.notify_all();
    }

    vorn::Socket socket;
    std::thread reader;
    std::mutex mutex;
    std::condition_variable changed;
    EventSequence events;
    std::vector<std::string> answers;
    bool ended = false;
    std::string failure;
};

} // namespace e2e
