/*
 * Starts velmora-sim, hsi88-sim and the copied ZelService as child processes. All of them get the
 * test directory as VORN_DEVICE_DIR. Each start waits up to 60 seconds for the program's ready
 * line; when it does not come, the program's output is kept in errors. The track log in the
 * directory is reread from a given line on until one of its lines holds all the texts sought.
 */
#include "SimulatedLayout.h"

#include <QTest>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "GuiTestSupport.h"
#include "tests/support/LineClient.h"

using vorn::platform::ChildProcess;

namespace {

const std::chrono::seconds patience(60);

std::string outputOf(ChildProcess& child) {
    std::string text;
    for (const std::string& line : child.getLines())
        text += line + "\n";
    // The standard output lines, each ended by a newline, then the error text.
    return text + child.getErrors();
}

} // namespace

SimulatedLayout::SimulatedLayout(const TestProgramDir& directory)
    : dir(directory), devices("VORN_DEVICE_DIR=" + directory.path().toStdString()) {
    // Without overwrite options, std::filesystem::copy_file throws when ZelService is already in
    // the directory.
    std::filesystem::copy_file(ZEL_SERVICE_PROGRAM, directory.filePath("ZelService"));
}

SimulatedLayout::~SimulatedLayout() {
    if (service) {
        service->signal(ChildProcess::TERMINATE);
        service->wait(patience);
    }
    // The simulators run until their input ends.
    for (std::unique_ptr<ChildProcess>* simulator : {&station, &feedback}) {
        if (*simulator) {
            (*simulator)->closeInput();
            (*simulator)->wait(patience);
        }
    }
}

bool SimulatedLayout::startStation(int usbPort, bool trackLog) {
    std::vector<std::string> arguments{std::to_string(usbPort)};
    if (trackLog) {
        arguments.insert(arguments.end(), {"--log", dir.filePath("track.log")});
    }
    station =
        std::make_unique<ChildProcess>(VELMORA_SIM_PROGRAM, arguments, std::vector<std::string>{devices});
    // For usbPort 1 the awaited line starts "ZelUsb1 ". An empty result counts as not up.
    if (!station->awaitLine("ZelUsb" + std::to_string(usbPort) + " ", patience).empty()) return true;
    errors = outputOf(*station);
    return false;
}

bool SimulatedLayout::startFeedback(int usbPort) {
    feedback = std::make_unique<ChildProcess>(HSI88_SIM_PROGRAM,
                                              std::vector<std::string>{"usb", std::to_string(usbPort)},
                                              std::vector<std::string>{devices});
    if (!feedback->awaitLine("USB" + std::to_string(usbPort) + " ", patience).empty()) return true;
    errors = outputOf(*feedback);
    return false;
}

bool SimulatedLayout::startService(const std::function<std::string(uint32_t port)>& configuration) {
    const std::string path = dir.path().toStdString();
    // Another test may take the port before the service listens on it: then again on another.
    for (int attempt = 0; attempt < 10; ++attempt) {
        // Each attempt takes a fresh port and rewrites the configuration. A failed service is
        // terminated, waited for and reset, so after 10 failures errors holds only the last
        // attempt's output.
        port = freeLoopbackPort();
        dir.write("ZelService.xml", configuration(port));
        service = std::make_unique<ChildProcess>(
            path + "/ZelService", std::vector<std::string>{"<Meta XmlMessages='1' ConsoleInput='1'/>"},
            std::vector<std::string>{devices}, path);
        // Bound to the loopback address, the server reports its start with the binding.
        if (!service->awaitLine("<Message Id=\"0012\"", patience).empty()) return true;
        service->signal(ChildProcess::TERMINATE);
        service->wait(patience);
        errors = outputOf(*service);
        service.reset();
    }
    errors = "ZelService did not start its server:\n" + errors;
    return false;
}

std::size_t SimulatedLayout::trackLines() const {
    std::ifstream file(dir.filePath("track.log"));
    // A missing log gives 0.
    std::size_t count = 0;
    std::string line;
    while (std::getline(file, line))
        ++count;
    return count;
}

bool SimulatedLayout::awaitTrack(const std::vector<std::string>& texts, std::size_t from,
                                 std::string* found) {
    const auto end = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < end) {
        std::ifstream file(dir.filePath("track.log"));
        std::string line;
        // Skips the first from lines. For example, a count taken with trackLines() before an
        // action makes the search look only at lines written after it.
        for (std::size_t skipped = 0; skipped < from && std::getline(file, line); ++skipped) {
        }
        while (std::getline(file, line)) {
            // Every text must appear in the same line. An empty texts list matches the first line
            // read.
            bool all = true;
            for (const std::string& text : texts)
                all = all && line.find(text) != std::string::npos;
            if (all) {
                if (found != nullptr) *found = line;
                return true;
            }
        }
        // The whole file is reread every 20 ms, and events run meanwhile.
        QTest::qWait(20);
    }
    qWarning("track log without the line: %s", dir.read("track.log").c_str());
    return false;
}
