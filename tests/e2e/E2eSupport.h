#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "vorn/Exception.h"
#include "vorn/XmlParser.h"
#include "vorn/platform/ChildProcess.h"
#include "zelservice/tests/doubles/LineClient.h"

namespace e2e {

// Generous: only a safety net for a loaded machine and the sanitizer build.
const std::chrono::seconds patience(60);

// A fresh directory under the system's temporary directory, removed with its content at the end.
class TempDirectory {
public:
    TempDirectory() {
        std::random_device random;
        const std::filesystem::path base = std::filesystem::canonical(std::filesystem::temp_directory_path());
        do {
            path = base / ("zel-e2e-" + std::to_string(random()));
        } while (!std::filesystem::create_directory(path));
    }
    ~TempDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    std::string file(const std::string& name) const { return (path / name).string(); }
    std::string getPath() const { return path.string(); }

    void write(const std::string& name, const std::string& text) const {
        std::ofstream(file(name), std::ios::binary) << text;
    }

private:
    std::filesystem::path path;
};

// ZelService copied into a directory of its own, where it looks for its configuration file.
class ServiceInstallation {
public:
    ServiceInstallation() { std::filesystem::copy_file(ZEL_SERVICE_PROGRAM, directory.file("ZelService")); }

    std::unique_ptr<vorn::platform::ChildProcess> start(const std::vector<std::string>& arguments,
                                                        const std::vector<std::string>& environment = {}) {
        return std::unique_ptr<vorn::platform::ChildProcess>(new vorn::platform::ChildProcess(
            directory.file("ZelService"), arguments, environment, directory.getPath()));
    }

    TempDirectory directory;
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

#ifdef HSI88_SIM_PROGRAM
// ZelService with its TCP server on a free port and an HSI-88 as system 2 on hsi88-sim (USB port 1,
// one module on the right bus), both in the installation's directory.
class LayoutService {
public:
    // meta: the Meta argument; xml: whether it asks for XML messages; binding: the server's Binding.
    explicit LayoutService(std::string meta, bool xml = true, std::string binding = "")
        : meta(std::move(meta)), xml(xml), binding(std::move(binding)),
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
#endif

} // namespace e2e
