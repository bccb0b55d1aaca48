// zel-vandrel-latency: what VandrelService adds to a locomotive command of a control program, against
// the real ZelService on velmora-sim (system 1) and hsi88-sim (system 2, 31 modules: 496 contacts).
//
// Baseline: sequential Set lines for locomotive 3's speed over one TCP connection, the step alternating
// between 2 and 7. Then VandrelService in Intellibox mode on its virtual port, registered by
// VandrelInstaller in the rig's installation as a user would, and a control program on the port (raw,
// 38400) sending XLok for locomotive 3 with the speed alternating between 11 and 64 (the same two
// steps, so each command is one Set): from the first byte written to the status byte read. Before that,
// VandrelService is started a few times: from its start to its message 1, with the 496 contacts to take.
// Last, the port's closing: control programs, each in a process of its own, switch the track power on
// and then close the port or are killed: from the close (or the kill) to the station receiving the
// power-off, from its track log.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/support/EventLineReader.h"
#include "bench/support/LoadRun.h"
#include "bench/support/RequestChannel.h"
#include "bench/support/ServiceRig.h"
#include "bench/support/TrackLogFile.h"
#include "vorn/platform/ChildProcess.h"
#include "vorn/platform/SerialClient.h"

namespace {

typedef std::chrono::steady_clock Clock;

// Only a safety net: a lost answer ends the run instead of hanging it.
const std::chrono::seconds patience(60);
const int32_t answerTimeoutMs = 10000;

// The last program's closing switches the track power off within this time.
const double closingTargetMs = 500;

// 16 contacts each.
const uint32_t feedbackModules = 31;

struct Options {
    uint64_t commands = 5000;
    uint64_t warmUp = 200;
    uint32_t starts = 5;
    // Control programs that close the port, every second one killed instead.
    uint32_t closings = 40;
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
        const std::string text = "<Config><Service><Host>127.0.0.1</Host><Port>" +
                                 std::to_string(servicePort) + "</Port><Emulator><Mode>IB</Mode>" +
                                 group("Power", 1) + group("Control", 1) + group("Switch", 1) +
                                 group("Feedback", 2) + "</Emulator></Service></Config>";
        const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
        if (std::fclose(file) != 0 || !written) throw std::runtime_error("cannot write VandrelService.xml");
    }

    ~VandrelInstallation() { stop(); }

    std::string portPath() const { return (directory / "ttyVandrel0").string(); }

    // Starts VandrelService; the time from its start to its message 1 ("Service is ready.") in ms.
    double start() {
        stop();
        const Clock::time_point begin = Clock::now();
        service.reset(new vorn::platform::ChildProcess(
            (directory / "VandrelService").string(), {"<Meta XmlMessages='1'/>"},
            {devices, "VANDREL_PORT=" + portPath()}, directory.string()));
        const std::string ready = service->awaitLine("<Message Id=\"0001\"", patience);
        const double milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
        if (ready.empty())
            throw std::runtime_error("VandrelService did not get ready: " + service->getErrors());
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

// The port stays open for the caller to close.
Figures xlok(vorn::platform::SerialClient& port, const std::string& path, const Options& options) {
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
    return figures;
}

// Seconds on CLOCK_MONOTONIC, the clock of std::chrono::steady_clock; safe in a forked child.
double monotonicSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double secondsOf(Clock::time_point moment) {
    return std::chrono::duration<double>(moment.time_since_epoch()).count();
}

// A control program in a process of its own, so that it can also be killed: opens the virtual port (raw,
// 38400), switches the track power on with xGO and reads its answer, then holds the port until it is told
// to close it or is killed. The child makes only calls that are safe after a fork of a process with
// threads, and reports its moments on the monotonic clock through a pipe.
class ClosingProgram {
public:
    // When xGO was written and when its answer had been read.
    struct Started {
        double goSent = 0;
        double goAnswered = 0;
    };

    explicit ClosingProgram(const std::string& path) {
        int toChild[2];
        int fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0) throw std::runtime_error("no pipe for a control program");
        if (::pipe2(fromChild, O_CLOEXEC) != 0) {
            ::close(toChild[0]);
            ::close(toChild[1]);
            throw std::runtime_error("no pipe for a control program");
        }
        const std::string go = "xGO\r";
        const char expected[] = "Power is on.";
        pid = ::fork();
        if (pid == 0) {
            ::close(toChild[1]);
            ::close(fromChild[0]);
            vorn::platform::SerialClient port;
            if (port.open(path) != 0) ::_exit(OPEN_FAILED);
            if (port.configure(vorn::platform::SerialClient::RAW, 38400) != 0) ::_exit(CONFIGURE_FAILED);
            Started started;
            started.goSent = monotonicSeconds();
            if (port.write(go) != 0) ::_exit(WRITE_FAILED);
            // A text answer ends with the prompt.
            char answer[128];
            size_t size = 0;
            while (size == 0 || answer[size - 1] != ']') {
                pollfd item{port.getDescriptor(), POLLIN, 0};
                const int ready = ::poll(&item, 1, answerTimeoutMs);
                if (ready < 0 && errno == EINTR) continue;
                const ssize_t n =
                    ready == 1 ? ::read(port.getDescriptor(), answer + size, sizeof answer - size) : -1;
                if (n <= 0 || size + static_cast<size_t>(n) == sizeof answer) ::_exit(NO_ANSWER);
                size += static_cast<size_t>(n);
            }
            started.goAnswered = monotonicSeconds();
            if (size < sizeof expected - 1 || std::memcmp(answer, expected, sizeof expected - 1) != 0)
                ::_exit(WRONG_ANSWER);
            char order = 0;
            if (::write(fromChild[1], &started, sizeof started) != sizeof started ||
                ::read(toChild[0], &order, 1) != 1)
                ::_exit(PIPE_FAILED);
            const double closing = monotonicSeconds();
            port.close();
            ::_exit(::write(fromChild[1], &closing, sizeof closing) == sizeof closing ? 0 : PIPE_FAILED);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        command = toChild[1];
        report = fromChild[0];
        if (pid < 0) {
            end();
            throw std::runtime_error("cannot start a control program");
        }
    }

    ~ClosingProgram() {
        if (pid > 0) ::kill(pid, SIGKILL);
        end();
    }

    ClosingProgram(const ClosingProgram&) = delete;
    ClosingProgram& operator=(const ClosingProgram&) = delete;

    // Once the program holds the port with the power on; std::runtime_error when it failed.
    Started awaitStarted() {
        Started started;
        if (!receive(&started, sizeof started)) fail();
        return started;
    }

    // The program closes the port or is killed: the moment just before its close, or just before the
    // kill. std::runtime_error when it did not end so.
    double close(bool kill) {
        double moment = 0;
        if (kill) {
            moment = monotonicSeconds();
            ::kill(pid, SIGKILL);
        } else if (::write(command, "c", 1) != 1 || !receive(&moment, sizeof moment)) {
            fail();
        }
        const int status = end();
        if (kill ? !WIFSIGNALED(status) : (!WIFEXITED(status) || WEXITSTATUS(status) != 0))
            throw std::runtime_error("a control program did not end as told (status " +
                                     std::to_string(status) + ")");
        return moment;
    }

private:
    // The child's exit codes.
    enum Failure { OPEN_FAILED = 2, CONFIGURE_FAILED, WRITE_FAILED, NO_ANSWER, WRONG_ANSWER, PIPE_FAILED };

    bool receive(void* data, size_t size) {
        pollfd item{report, POLLIN, 0};
        return ::poll(&item, 1, static_cast<int>(std::chrono::milliseconds(patience).count())) == 1 &&
               ::read(report, data, size) == static_cast<ssize_t>(size);
    }

    [[noreturn]] void fail() {
        ::kill(pid, SIGKILL);
        const int status = end();
        static const char* const reasons[] = {"cannot open the port",
                                              "cannot configure the port",
                                              "cannot write xGO",
                                              "no answer to xGO",
                                              "xGO was not answered \"Power is on.\"",
                                              "lost its pipe"};
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
        throw std::runtime_error(
            std::string("a control program failed: ") +
            (code >= OPEN_FAILED && code <= PIPE_FAILED ? reasons[code - OPEN_FAILED] : "no report in time"));
    }

    // Closes the pipes and reaps the child; its wait status.
    int end() {
        if (command >= 0) ::close(command);
        if (report >= 0) ::close(report);
        command = report = -1;
        int status = 0;
        if (pid > 0) {
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        pid = -1;
        return status;
    }

    pid_t pid = -1;
    int command = -1;
    int report = -1;
};

struct Closings {
    // Milliseconds from the close (or the kill) to the station receiving the power-off, in the order
    // measured.
    std::vector<double> closed;
    std::vector<double> killed;
    // The same to the power-off event at a ZEL client.
    std::vector<double> closedEvent;
    std::vector<double> killedEvent;
    // How far the station's clock may be off ours, in microseconds.
    double clockUncertainty = 0;
    // Why the rounds stopped early; empty when all ran.
    std::string failure;
};

// Power-on and power-off requests over TCP to match the clocks by: ZelService answers once the station has
// the request, so these windows are narrower than a program's xGO through VandrelService.
const uint32_t clockMarks = 8;

// Rounds of a control program that switches the track power on and closes the port, or is killed, each
// waiting for the power-off event before the next. The station's track log gives when it received each
// power-off. Its clock is matched to ours at power requests over TCP before the rounds and at the rounds'
// power-ons, which the station receives while the program waits for its xGO answer (VandrelService
// answers once ZelService has). The power is off when this begins.
Closings measureClosings(uint32_t servicePort, const std::string& path, const std::string& log,
                         EventLineReader& events, size_t eventsBefore, uint32_t rounds) {
    struct Window {
        double sent;
        double answered;
    };
    struct Round {
        bool killed;
        ClosingProgram::Started started;
        double closing;
        double event;
    };
    const size_t onsBefore = requestTimes(log, "power on").size();
    const size_t offsBefore = requestTimes(log, "power off").size();
    std::vector<Window> markOns;
    std::vector<Window> markOffs;
    {
        RequestChannel client("127.0.0.1", servicePort);
        for (uint32_t i = 0; i < clockMarks; ++i) {
            for (const char* state : {"1", "0"}) {
                const std::string request =
                    std::string("<Set System=\"1\"><Power>") + state + "</Power></Set>";
                const double sent = monotonicSeconds();
                if (isErrorAnswer(client.exchange(request))) throw std::runtime_error("refused: " + request);
                (*state == '1' ? markOns : markOffs).push_back({sent, monotonicSeconds()});
            }
        }
    }
    eventsBefore += clockMarks;
    events.arrived.await(eventsBefore);

    std::vector<Round> done;
    Closings closings;
    try {
        for (uint32_t i = 0; i < rounds; ++i) {
            Round round;
            round.killed = i % 2 == 1;
            ClosingProgram program(path);
            round.started = program.awaitStarted();
            round.closing = program.close(round.killed);
            round.event = secondsOf(events.arrived.await(eventsBefore + i + 1));
            done.push_back(round);
        }
    } catch (const std::exception& e) {
        closings.failure = e.what();
    }

    // An error of the log, with the rounds' own when they stopped early.
    const auto logError = [&closings](const std::string& text) {
        return std::runtime_error(
            text + (closings.failure.empty() ? "" : " (the rounds stopped: " + closings.failure + ")"));
    };
    const std::vector<double> ons = requestTimes(log, "power on");
    const std::vector<double> offs = requestTimes(log, "power off");
    if (ons.size() < onsBefore + clockMarks + done.size() ||
        offs.size() < offsBefore + clockMarks + done.size())
        throw logError("the station logged fewer power requests than were made");
    ClockMatch clock;
    for (size_t i = 0; i < clockMarks; ++i) {
        clock.bound(markOns[i].sent, markOns[i].answered, ons[onsBefore + i]);
        clock.bound(markOffs[i].sent, markOffs[i].answered, offs[offsBefore + i]);
    }
    // Each round's power-on, and the power-off that followed it before the next round's.
    const size_t firstOn = onsBefore + clockMarks;
    std::vector<double> stationOffs;
    size_t off = offsBefore + clockMarks;
    for (size_t i = 0; i < done.size(); ++i) {
        const double on = ons[firstOn + i];
        clock.bound(done[i].started.goSent, done[i].started.goAnswered, on);
        while (off < offs.size() && offs[off] < on)
            ++off;
        if (off == offs.size() || (firstOn + i + 1 < ons.size() && offs[off] > ons[firstOn + i + 1]))
            throw logError("the station logged no power-off after round " + std::to_string(i + 1));
        stationOffs.push_back(offs[off]);
    }
    if (!clock.matches()) throw logError("the clocks do not match");
    const double offset = clock.offset();
    closings.clockUncertainty = 1e6 * clock.uncertainty();
    for (size_t i = 0; i < done.size(); ++i) {
        const double station = 1e3 * (stationOffs[i] + offset - done[i].closing);
        const double event = 1e3 * (done[i].event - done[i].closing);
        (done[i].killed ? closings.killed : closings.closed).push_back(station);
        (done[i].killed ? closings.killedEvent : closings.closedEvent).push_back(event);
    }
    return closings;
}

// A figure of milliseconds with one decimal; "?" when there are none.
std::string figure(const std::vector<double>& values, double fraction) {
    if (values.empty()) return "?";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", percentileOf(values, fraction));
    return text;
}

// How many of the closings switched the power off in time.
uint32_t within(const std::vector<double>& milliseconds) {
    uint32_t count = 0;
    for (double value : milliseconds)
        count += value <= closingTargetMs ? 1 : 0;
    return count;
}

int run(const Options& options) {
    ServiceRig::Settings settings;
    // The station's power-off requests for the closing rounds.
    settings.trackLog = true;
    settings.feedback = true;
    settings.leftModules = feedbackModules;
    ServiceRig rig(settings);
    VandrelInstallation vandrel(rig.getDirectory(), rig.getPort());

    const Figures base = baseline(rig.getPort(), options);

    std::vector<double> starts;
    for (uint32_t i = 0; i < options.starts; ++i)
        starts.push_back(vandrel.start());
    Figures emulated;
    Closings closings;
    {
        vorn::platform::SerialClient port;
        emulated = xlok(port, vandrel.portPath(), options);
        // Connected before the port closes, so that the power-off of that closing is heard too and the
        // rounds start with the power off.
        // A ZEL client that notes every power-off event of system 1.
        EventLineReader events(rig.getPort(), "<Query System=\"1\"><Power/></Query>", "<Event System=\"1\">",
                               "<Power>0</Power>", "the power-off event");
        port.hangUpAndClose();
        try {
            events.arrived.await(1);
            closings = measureClosings(rig.getPort(), vandrel.portPath(), rig.getTrackLogPath(), events, 1,
                                       options.closings);
        } catch (const std::exception& e) {
            closings.failure = e.what();
        }
    }
    vandrel.stop();

    const double baseP50 = percentileOf(base.latencies, 0.5);
    const double baseP99 = percentileOf(base.latencies, 0.99);
    const double xlokP50 = percentileOf(emulated.latencies, 0.5);
    const double xlokP99 = percentileOf(emulated.latencies, 0.99);
    std::printf("baseline: %zu Set lines, p50 %.0f us, p99 %.0f us, %llu error answers\n",
                base.latencies.size(), baseP50, baseP99, static_cast<unsigned long long>(base.errors));
    std::printf("XLok: %zu commands, p50 %.0f us, p99 %.0f us, %.0f commands/s, %llu non-zero status bytes\n",
                emulated.latencies.size(), xlokP50, xlokP99, emulated.latencies.size() / emulated.seconds,
                static_cast<unsigned long long>(emulated.errors));
    std::printf("start to message 1 with %u contacts: p50 %.0f ms, max %.0f ms over %zu starts\n",
                feedbackModules * 16, percentileOf(starts, 0.5), percentileOf(starts, 1), starts.size());
    const uint32_t closedOf = (options.closings + 1) / 2;
    const uint32_t killedOf = options.closings / 2;
    if (!closings.failure.empty()) std::fprintf(stderr, "closing rounds: %s\n", closings.failure.c_str());
    std::printf("last program closes the port after xGO, %u rounds (every second one killed); the station's "
                "power-off from its track log, clocks matched within %.0f us:\n",
                options.closings, closings.clockUncertainty);
    std::printf("  closed: %zu of %u rounds, p50 %s ms, p99 %s ms, max %s ms; %u within %.0f ms\n",
                closings.closed.size(), closedOf, figure(closings.closed, 0.5).c_str(),
                figure(closings.closed, 0.99).c_str(), figure(closings.closed, 1).c_str(),
                within(closings.closed), closingTargetMs);
    std::printf("  killed: %zu of %u rounds, p50 %s ms, p99 %s ms, max %s ms; %u within %.0f ms\n",
                closings.killed.size(), killedOf, figure(closings.killed, 0.5).c_str(),
                figure(closings.killed, 0.99).c_str(), figure(closings.killed, 1).c_str(),
                within(closings.killed), closingTargetMs);
    std::printf("  to the power-off event at a ZEL client: closed p50 %s ms, max %s ms; killed p50 %s ms, "
                "max %s ms\n",
                figure(closings.closedEvent, 0.5).c_str(), figure(closings.closedEvent, 1).c_str(),
                figure(closings.killedEvent, 0.5).c_str(), figure(closings.killedEvent, 1).c_str());
    std::printf("vandrel-latency base_p50_us=%.0f base_p99_us=%.0f base_errors=%llu xlok_p50_us=%.0f "
                "xlok_p99_us=%.0f xlok_cps=%.0f xlok_errors=%llu added_p50_us=%.0f added_p99_us=%.0f "
                "contacts=%u ready_p50_ms=%.0f ready_max_ms=%.0f closed_p50_ms=%s closed_p99_ms=%s "
                "closed_max_ms=%s closed_within=%u closed_of=%u killed_p50_ms=%s killed_p99_ms=%s "
                "killed_max_ms=%s killed_within=%u killed_of=%u closed_event_max_ms=%s "
                "killed_event_max_ms=%s clock_us=%.0f\n",
                baseP50, baseP99, static_cast<unsigned long long>(base.errors), xlokP50, xlokP99,
                emulated.latencies.size() / emulated.seconds,
                static_cast<unsigned long long>(emulated.errors), xlokP50 - baseP50, xlokP99 - baseP99,
                feedbackModules * 16, percentileOf(starts, 0.5), percentileOf(starts, 1),
                figure(closings.closed, 0.5).c_str(), figure(closings.closed, 0.99).c_str(),
                figure(closings.closed, 1).c_str(), within(closings.closed), closedOf,
                figure(closings.killed, 0.5).c_str(), figure(closings.killed, 0.99).c_str(),
                figure(closings.killed, 1).c_str(), within(closings.killed), killedOf,
                figure(closings.closedEvent, 1).c_str(), figure(closings.killedEvent, 1).c_str(),
                closings.clockUncertainty);
    return base.errors == 0 && emulated.errors == 0 && closings.failure.empty() ? 0 : 1;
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
        } else if (arg == "--closings") {
            options.closings = static_cast<uint32_t>(value);
        } else {
            valid = false;
        }
    }
    if (!valid || options.commands == 0 || options.starts == 0 || options.closings == 0) {
        std::fprintf(stderr, "usage: zel-vandrel-latency [--commands N] [--starts N] [--closings N]\n");
        return 2;
    }
    return runMeasuringProgram("zel-vandrel-latency", [&options] { return run(options); });
}
