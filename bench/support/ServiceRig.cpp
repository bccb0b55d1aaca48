#include "bench/support/ServiceRig.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "vorn/core/Exception.h"
#include "vorn/net/IpAddress.h"
#include "vorn/net/Net.h"
#include "vorn/net/ServerSocket.h"

namespace {

typedef std::chrono::steady_clock Clock;

// Generous: the machine may be busy with builds.
const std::chrono::seconds patience(60);

std::filesystem::path makeDirectory() {
    std::random_device random;
    const std::filesystem::path base = std::filesystem::canonical(std::filesystem::temp_directory_path());
    std::filesystem::path path;
    do {
        path = base / ("zel-bench-" + std::to_string(random()));
    } while (!std::filesystem::create_directory(path));
    return path;
}

// A port on the loopback address that was free a moment ago, chosen at random so that runs side by
// side rarely meet.
uint32_t freeLoopbackPort() {
    static std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<uint32_t> ports(20000, 59999);
    for (;;) {
        uint32_t port = ports(random);
        try {
            vorn::ServerSocket probe;
            probe.bind(port, vorn::IpAddress("127.0.0.1"));
            return port;
        } catch (const vorn::NetException&) {
        }
    }
}

// The first line from line number from on that contains one of the texts; empty when the program
// ended or the time ran out first. from moves past the line returned.
std::string awaitText(vorn::platform::ChildProcess& process, size_t& from,
                      const std::vector<std::string>& texts, std::chrono::milliseconds timeout = patience) {
    Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        std::chrono::milliseconds left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return std::string();
        std::string line = process.awaitLine("", left, from);
        if (line.empty()) {
            // An empty line, or none: only the line count tells.
            if (process.getLines().size() <= from) return std::string();
        }
        ++from;
        for (const std::string& text : texts) {
            if (line.find(text) != std::string::npos) return line;
        }
    }
}

} // namespace

ServiceRig::ServiceRig(const Settings& rigSettings) : settings(rigSettings), directory(makeDirectory()) {
    try {
        const std::string devices = "VORN_DEVICE_DIR=" + directory.string();
        if (rigSettings.station) {
            std::vector<std::string> arguments = {"1"};
            if (rigSettings.trackLog) {
                arguments.push_back("--log");
                arguments.push_back(getTrackLogPath());
            }
            std::string program = VELMORA_SIM_PROGRAM;
            const std::string chrt = "/usr/bin/chrt";
            if (rigSettings.realTimeStation && std::filesystem::exists(chrt)) {
                arguments.insert(arguments.begin(), {"--fifo", "1", program});
                program = chrt;
            }
            simulator.reset(new vorn::platform::ChildProcess(program, arguments, {devices}));
            if (simulator->awaitLine("ZelUsb1 ", patience).empty())
                throw std::runtime_error("velmora-sim did not start: " + simulator->getErrors());
            stationLinesSeen = 1;
        }
        if (rigSettings.feedback) {
            feedbackSimulator.reset(
                new vorn::platform::ChildProcess(HSI88_SIM_PROGRAM, {"usb", "1"}, {devices}));
            if (feedbackSimulator->awaitLine("USB1 ", patience).empty())
                throw std::runtime_error("hsi88-sim did not start: " + feedbackSimulator->getErrors());
        }
        std::filesystem::copy_file(ZEL_SERVICE_PROGRAM, directory / "ZelService");
        startService();
    } catch (...) {
        stop();
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
        throw;
    }
}

ServiceRig::~ServiceRig() {
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
}

void ServiceRig::startService() {
    const std::string devices = "VORN_DEVICE_DIR=" + directory.string();
    for (int attempt = 0; attempt < 10; ++attempt) {
        port = freeLoopbackPort();
        std::ofstream(directory / "ZelService.xml", std::ios::binary) << configuration();
        service.reset(new vorn::platform::ChildProcess((directory / "ZelService").string(),
                                                       {"<Meta ConsoleInput=\"0\"/>"}, {devices},
                                                       directory.string()));
        size_t seen = 0;
        if (awaitText(*service, seen, {"Service is ready."}).empty())
            throw std::runtime_error("ZelService did not get ready: " + service->getErrors());
        // The server reports from its own thread, around the time the service is ready.
        seen = 0;
        std::string server =
            awaitText(*service, seen, {"Server at Port", "Server error"}, std::chrono::seconds(10));
        if (server.empty()) throw std::runtime_error("ZelService started no TCP server");
        if (server.find("Server error") != std::string::npos) {
            // Someone took the port meanwhile.
            service->signal(vorn::platform::ChildProcess::TERMINATE);
            service->wait(patience);
            continue;
        }
        if (settings.station) {
            seen = 0;
            if (awaitText(*service, seen, {"Velmora is ready."}).empty())
                throw std::runtime_error("the Velmora did not start");
        }
        if (settings.feedback) {
            seen = 0;
            if (awaitText(*service, seen, {"HSI-88 is ready."}).empty())
                throw std::runtime_error("the HSI-88 did not start");
        }
        return;
    }
    throw std::runtime_error("no free port for ZelService");
}

std::string ServiceRig::configuration() const {
    std::string text = "<Config><Service><Server><Enabled>true</Enabled><Port>" + std::to_string(port) +
                       "</Port></Server><Systems>";
    if (settings.station) {
        text += "<Velmora Id=\"1\"><Enabled>1</Enabled><Port>1</Port><DefaultLocoProtocol>M2"
                "</DefaultLocoProtocol><DefaultDecoderProtocol>M</DefaultDecoderProtocol>"
                "<SaveDecoderStates>0</SaveDecoderStates></Velmora>";
    }
    if (settings.feedback) {
        const uint32_t left = settings.leftModules;
        text += "<Hsi88 Id=\"2\"><Enabled>1</Enabled><PortType>USB</PortType><Port>1</Port>"
                "<Moduls Port=\"Left\">" +
                std::to_string(left) +
                "</Moduls><Moduls Port=\"Middle\">0</Moduls>"
                "<Moduls Port=\"Right\">" +
                (left == 0 ? "1" : "0") + "</Moduls></Hsi88>";
    }
    return text + "</Systems></Service></Config>";
}

std::vector<std::string> ServiceRig::station(const std::string& command) {
    if (!simulator) throw std::logic_error("no station");
    if (!simulator->send(command + "\n")) throw std::runtime_error("velmora-sim takes no more commands");
    std::vector<std::string> answer;
    for (;;) {
        std::string line = awaitText(*simulator, stationLinesSeen, {""});
        if (line == "ok") return answer;
        if (line.empty() || line.compare(0, 6, "error:") == 0)
            throw std::runtime_error("velmora-sim: " + command + ": " + (line.empty() ? "no answer" : line));
        answer.push_back(line);
    }
}

void ServiceRig::feedback(const std::string& command) {
    if (!feedbackSimulator) throw std::logic_error("no feedback system");
    if (!feedbackSimulator->send(command + "\n"))
        throw std::runtime_error("hsi88-sim takes no more commands");
}

uint64_t ServiceRig::stationCount(const std::string& name) {
    for (const std::string& line : station("stats")) {
        std::istringstream words(line);
        std::string word;
        while (words >> word) {
            uint64_t value = 0;
            if (word == name && words >> value) return value;
        }
    }
    throw std::runtime_error("velmora-sim gave no count of " + name);
}

void ServiceRig::awaitStreams(uint64_t count) {
    while (stationCount("streams") < count)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

void ServiceRig::stop() {
    if (service) {
        service->signal(vorn::platform::ChildProcess::TERMINATE);
        if (service->wait(patience) < 0) {
            service->signal(vorn::platform::ChildProcess::KILL);
            service->wait(patience);
        }
        service.reset();
    }
    for (std::unique_ptr<vorn::platform::ChildProcess>* program : {&simulator, &feedbackSimulator}) {
        if (*program) {
            (*program)->closeInput();
            if ((*program)->wait(patience) < 0) {
                (*program)->signal(vorn::platform::ChildProcess::KILL);
                (*program)->wait(patience);
            }
            program->reset();
        }
    }
}

int runMeasuringProgram(const char* name, const std::function<int()>& body) {
    vorn::Net::init();
    int code = 1;
    try {
        code = body();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", name, e.what());
    }
    vorn::Net::clean();
    return code;
}

uint64_t settledResident(ServiceRig& rig) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    return processinfo::residentKilobytes(rig.getServiceProcessId());
}

namespace processinfo {

uint64_t residentKilobytes(int processId) {
    std::ifstream status("/proc/" + std::to_string(processId) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "VmRSS:") == 0) return std::stoull(line.substr(6));
    }
    return 0;
}

uint64_t cpuNanoseconds(int processId) {
    uint64_t total = 0;
    std::error_code error;
    const std::filesystem::path tasks = "/proc/" + std::to_string(processId) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        // The first field: time spent on a CPU.
        std::ifstream schedstat(task.path() / "schedstat");
        uint64_t nanoseconds = 0;
        if (schedstat >> nanoseconds) total += nanoseconds;
    }
    return total;
}

uint64_t contextSwitches(int processId) {
    uint64_t total = 0;
    std::error_code error;
    const std::filesystem::path tasks = "/proc/" + std::to_string(processId) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.compare(0, 24, "voluntary_ctxt_switches:") == 0) total += std::stoull(line.substr(24));
            if (line.compare(0, 27, "nonvoluntary_ctxt_switches:") == 0)
                total += std::stoull(line.substr(27));
        }
    }
    return total;
}

} // namespace processinfo
