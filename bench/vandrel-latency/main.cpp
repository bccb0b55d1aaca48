// zel-vandrel-latency: what VandrelService adds to a locomotive command of a control program, against
// the real ZelService on velmora-sim (system 1) and hsi88-sim (system 2, 31 modules: 496 contacts).
//
// Baseline: sequential Set lines for locomotive 3's speed over one TCP connection, the step alternating
// between 2 and 7. Then VandrelService in Intellibox mode on its virtual port, registered by
// VandrelInstaller in the rig's installation as a user would, and a control program on the port (raw,
// 38400) sending XLok for locomotive 3 with the speed alternating between 11 and 64 (the same two
// steps, so each command is one Set): from the first byte written to the status byte read. Before that,
// VandrelService is started a few times: from its start to its message 1, with the 496 contacts to take.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/LoadRun.h"
#include "bench/support/RequestChannel.h"
#include "bench/support/ServiceRig.h"
#include "vorn/net/Net.h"
#include "vorn/platform/ChildProcess.h"
#include "vorn/platform/SerialClient.h"

namespace {

typedef std::chrono::steady_clock Clock;

// Only a safety net: a lost answer ends the run instead of hanging it.
const std::chrono::seconds patience(60);
const int32_t answerTimeoutMs = 10000;

// 16 contacts each.
const uint32_t feedbackModules = 31;

struct Options {
    uint64_t commands = 5000;
    uint64_t warmUp = 200;
    uint32_t starts = 5;
};

double microsecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// VandrelService and VandrelInstaller in the rig's directory, laid out as the installer expects its
// installation, with the virtual port registered there.
class VandrelInstallation {
public:
    VandrelInstallation(const std::filesystem::path& rigDirectory, uint32_t servicePort)
        : directory(rigDirectory), devices("VORN_DEVICE_DIR=" + rigDirectory.string()) {
        std::filesystem::copy_file(VANDREL_SERVICE_PROGRAM, directory / "VandrelService");
        // A copy, not a link: the installer finds the installation from its real path.
        const std::filesystem::path installer = directory / "Vandrel/64/VandrelInstaller64";
        const std::filesystem::path inf = directory / "Vandrel/64/Windows10/Vandrel.inf";
        std::filesystem::create_directories(inf.parent_path());
        std::filesystem::copy_file(VANDREL_INSTALLER_PROGRAM, installer);
        std::filesystem::copy_file(VANDREL_INF_SOURCE, inf);
        vorn::platform::ChildProcess install(installer.string(), {"i"});
        const int code = install.wait(patience);
        if (code != 0)
            throw std::runtime_error("VandrelInstaller did not register the port (" + std::to_string(code) +
                                     "): " + install.getErrors());

        const auto group = [](const std::string& type, unsigned int systemId) {
            return "<FunctionGroup Type=\"" + type + "\"><SystemId>" + std::to_string(systemId) +
                   "</SystemId></FunctionGroup>";
        };
        std::FILE* file = std::fopen((directory / "VandrelService.xml").c_str(), "wb");
        if (file == nullptr) throw std::runtime_error("cannot write VandrelService.xml");
        const std::string text = "<Config><Service><Host>127.0.0.1</Host><Port>" + std::to_string(servicePort) +
                                 "</Port><Emulator><Mode>IB</Mode>" + group("Power", 1) + group("Control", 1) +
                                 group("Switch", 1) + group("Feedback", 2) + "</Emulator></Service></Config>";
        const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
        if (std::fclose(file) != 0 || !written) throw std::runtime_error("cannot write VandrelService.xml");
    }

    ~VandrelInstallation() { stop(); }

    std::string portPath() const { return (directory / "ttyVandrel0").string(); }

    // Starts VandrelService; the time from its start to its message 1 ("Service is ready.") in ms.
    double start() {
        stop();
        const Clock::time_point begin = Clock::now();
        service.reset(new vorn::platform::ChildProcess((directory / "VandrelService").string(),
                                                       {"<Meta XmlMessages='1'/>"},
                                                       {devices, "VANDREL_PORT=" + portPath()}, directory.string()));
        const std::string ready = service->awaitLine("<Message Id=\"0001\"", patience);
        const double milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
        if (ready.empty()) throw std::runtime_error("VandrelService did not get ready: " + service->getErrors());
        return milliseconds;
    }

    void stop() {
        if (!service) return;
        service->signal(vorn::platform::ChildProcess::TERMINATE);
        if (service->wait(patience) < 0) {
            service->signal(vorn::platform::ChildProcess::KILL);
            service->wait(patience);
        }
        service.reset();
    }

private:
    const std::filesystem::path directory;
    const std::string devices;
    std::unique_ptr<vorn::platform::ChildProcess> service;
};

std::string setSpeed(uint32_t step) {
    return "<Set System=\"1\"><Loco Address=\"3\" Protocol=\"M2\"><Speed Direction=\"forwards\">" +
           std::to_string(step) + "</Speed></Loco></Set>";
}

struct Figures {
    std::vector<double> latencies; // microseconds, in the order measured
    uint64_t errors = 0;
    double seconds = 0;
};

Figures baseline(uint32_t servicePort, const Options& options) {
    RequestChannel channel("127.0.0.1", servicePort);
    if (isErrorAnswer(channel.exchange("<Set System=\"1\"><Power>1</Power></Set>")))
        throw std::runtime_error("ZelService did not switch the power on");
    Figures figures;
    const uint64_t total = options.warmUp + options.commands;
    Clock::time_point measured = Clock::now();
    for (uint64_t i = 0; i < total; ++i) {
        if (i == options.warmUp) measured = Clock::now();
        const Clock::time_point sent = Clock::now();
        const std::string& answer = channel.exchange(setSpeed(i % 2 == 0 ? 2 : 7));
        const double latency = microsecondsSince(sent);
        if (i < options.warmUp) continue;
        figures.latencies.push_back(latency);
        if (isErrorAnswer(answer)) ++figures.errors;
    }
    figures.seconds = std::chrono::duration<double>(Clock::now() - measured).count();
    return figures;
}

Figures xlok(const std::string& path, const Options& options) {
    vorn::platform::SerialClient port;
    if (port.open(path) != 0 || port.configure(vorn::platform::SerialClient::RAW, 38400) != 0)
        throw std::runtime_error("cannot open the virtual port " + path);
    // XGo, as a control program starts: the status of every XLok tells whether the track has power.
    std::string go;
    if (port.write(std::string("\x58\xA7")) != 0 || port.read(go, 1, answerTimeoutMs) != 0 ||
        go != std::string(1, '\0'))
        throw std::runtime_error("XGo was not answered with status 0");
    Figures figures;
    const uint64_t total = options.warmUp + options.commands;
    Clock::time_point measured = Clock::now();
    for (uint64_t i = 0; i < total; ++i) {
        if (i == options.warmUp) measured = Clock::now();
        const char speed = static_cast<char>(i % 2 == 0 ? 11 : 64);
        const std::string command = {'\x58', '\x80', '\x03', '\x00', speed, '\x20'};
        std::string status;
        const Clock::time_point sent = Clock::now();
        if (port.write(command) != 0) throw std::runtime_error("cannot write to the virtual port");
        port.read(status, 1, answerTimeoutMs);
        const double latency = microsecondsSince(sent);
        if (status.size() != 1) throw std::runtime_error("no status byte for XLok " + std::to_string(i));
        if (i < options.warmUp) continue;
        figures.latencies.push_back(latency);
        if (status[0] != '\0' && figures.errors++ == 0)
            std::fprintf(stderr, "XLok %llu: status %02X\n", static_cast<unsigned long long>(i),
                         static_cast<unsigned int>(static_cast<unsigned char>(status[0])));
    }
    figures.seconds = std::chrono::duration<double>(Clock::now() - measured).count();
    port.hangUpAndClose();
    return figures;
}

int run(const Options& options) {
    ServiceRig::Settings settings;
    settings.feedback = true;
    settings.leftModules = feedbackModules;
    ServiceRig rig(settings);
    VandrelInstallation vandrel(rig.getDirectory(), rig.getPort());

    const Figures base = baseline(rig.getPort(), options);

    std::vector<double> starts;
    for (uint32_t i = 0; i < options.starts; ++i)
        starts.push_back(vandrel.start());
    const Figures emulated = xlok(vandrel.portPath(), options);
    vandrel.stop();

    const double baseP50 = percentileOf(base.latencies, 0.5);
    const double baseP99 = percentileOf(base.latencies, 0.99);
    const double xlokP50 = percentileOf(emulated.latencies, 0.5);
    const double xlokP99 = percentileOf(emulated.latencies, 0.99);
    std::printf("baseline: %zu Set lines, p50 %.0f us, p99 %.0f us, %llu error answers\n", base.latencies.size(),
                baseP50, baseP99, static_cast<unsigned long long>(base.errors));
    std::printf("XLok: %zu commands, p50 %.0f us, p99 %.0f us, %.0f commands/s, %llu non-zero status bytes\n",
                emulated.latencies.size(), xlokP50, xlokP99, emulated.latencies.size() / emulated.seconds,
                static_cast<unsigned long long>(emulated.errors));
    std::printf("start to message 1 with %u contacts: p50 %.0f ms, max %.0f ms over %zu starts\n",
                feedbackModules * 16, percentileOf(starts, 0.5), percentileOf(starts, 1), starts.size());
    std::printf("vandrel-latency base_p50_us=%.0f base_p99_us=%.0f base_errors=%llu xlok_p50_us=%.0f "
                "xlok_p99_us=%.0f xlok_cps=%.0f xlok_errors=%llu added_p50_us=%.0f added_p99_us=%.0f "
                "contacts=%u ready_p50_ms=%.0f ready_max_ms=%.0f\n",
                baseP50, baseP99, static_cast<unsigned long long>(base.errors), xlokP50, xlokP99,
                emulated.latencies.size() / emulated.seconds, static_cast<unsigned long long>(emulated.errors),
                xlokP50 - baseP50, xlokP99 - baseP99, feedbackModules * 16, percentileOf(starts, 0.5),
                percentileOf(starts, 1));
    return base.errors == 0 && emulated.errors == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    bool valid = argc % 2 == 1;
    for (int i = 1; valid && i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        uint64_t value = 0;
        try {
            value = std::stoull(argv[i + 1]);
        } catch (const std::exception&) {
            valid = false;
        }
        if (arg == "--commands") {
            options.commands = value;
        } else if (arg == "--starts") {
            options.starts = static_cast<uint32_t>(value);
        } else {
            valid = false;
        }
    }
    if (!valid || options.commands == 0 || options.starts == 0) {
        std::fprintf(stderr, "usage: zel-vandrel-latency [--commands N] [--starts N]\n");
        return 2;
    }
    vorn::Net::init();
    int code = 1;
    try {
        code = run(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zel-vandrel-latency: %s\n", e.what());
    }
    vorn::Net::clean();
    return code;
}
