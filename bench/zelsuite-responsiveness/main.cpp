// zelsuite-responsiveness [--seconds N]: whether ZelSuite's window stays responsive while a layout is
// busy. Offscreen, one window holds a feedback monitor page with the 256 contacts of the left bus of
// hsi88-sim (16 modules) and the train control panel of one of 20 locomotives, all through the real
// ZelService. hsi88-sim changes a contact 100 times a second and a second client drives the 20
// locomotives, 5 speed changes a second each. A 5 ms timer on the GUI thread records how late it
// fires. Reported: the timer's lateness (p99, max), the lag from a contact change sent to the simulator
// to its radio button showing it (p50, p99), the GUI thread's requests per second (each shown change
// is followed by one query of its contact), and the time until every change is shown after the load
// stops.
#include <QApplication>
#include <QElapsedTimer>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/LoadRun.h"
#include "bench/support/ServiceRig.h"
#include "vorn/VornNls.h"
#include "zel_client/DigitalSystem.h"
#include "zel_client/FunctionGroupControl.h"
#include "zel_client/FunctionGroupFeedback.h"
#include "zel_client/FunctionGroupPower.h"
#include "zel_client/LocoDecoder.h"
#include "zel_client/LocoProtocol.h"
#include "zel_client/TcpConnector.h"
#include "zel_client/ZelNls.h"
#include "zel_client/ZelService.h"
#include "zelsuite/common/SuiteNls.h"
#include "zelsuite/feedback/FeedbackMonitorWidget.h"
#include "zelsuite/feedback/FeedbackWidget.h"
#include "zelsuite/traincontrol/TrainControlWidget.h"

namespace {

using Clock = std::chrono::steady_clock;

const uint32_t contacts = 256;
const uint32_t locomotives = 20;
const std::chrono::milliseconds contactPeriod(10);
const std::chrono::milliseconds locoPeriod(10);
const int timerMs = 5;
// A safety net for the changes still queued when the load stops.
const std::chrono::seconds drainLimit(10);

double milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

vorn::Pointer<zel_client::ZelService> connectTo(uint32_t port) {
    vorn::Pointer<zel_client::ZelService> service(
        vorn::DynamicPointer<zel_client::ZelService>(new zel_client::ZelService(
            vorn::DynamicPointer<vorn::TcpConnector>(new vorn::TcpConnector("127.0.0.1", port)))));
    service->connect();
    return service;
}

// The contact changes sent to the simulator and not yet shown, by address, in order.
class Pending {
public:
    void sent(uint32_t address, bool value) {
        std::lock_guard<std::mutex> lock(mutex);
        changes[address].push_back({value, Clock::now()});
        ++count;
    }

    // The radio of the address shows value now: the lag of the change it shows, when one waits.
    bool shown(uint32_t address, bool value, double& lag) {
        std::lock_guard<std::mutex> lock(mutex);
        std::deque<Change>& waiting = changes[address];
        while (!waiting.empty()) {
            Change change = waiting.front();
            waiting.pop_front();
            --count;
            // A change passed over by a later one is shown with it.
            if (change.value == value && (waiting.empty() || waiting.front().value != value)) {
                lag = milliseconds(Clock::now() - change.at);
                return true;
            }
        }
        return false;
    }

    size_t size() {
        std::lock_guard<std::mutex> lock(mutex);
        return count;
    }

private:
    struct Change {
        bool value;
        Clock::time_point at;
    };
    std::mutex mutex;
    std::map<uint32_t, std::deque<Change>> changes;
    size_t count = 0;
};

std::string loadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

} // namespace

int main(int argc, char** argv) {
    int seconds = 20;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atoi(argv[i + 1]);
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    vorn::LanguageCode language("EN");
    zel_client::ZelNls::pNls =
        vorn::Pointer<vorn::Nls>(vorn::DynamicPointer<vorn::Nls>(new zel_client::ZelNls(language)));
    vorn::VornNls::pNls =
        vorn::Pointer<vorn::Nls>(vorn::DynamicPointer<vorn::Nls>(new vorn::VornNls(language)));
    SuiteNls::pSuiteNls = vorn::Pointer<vorn::Nls>(vorn::DynamicPointer<vorn::Nls>(new SuiteNls(language)));
    int result = 0;
    try {
        ServiceRig::Settings settings;
        settings.feedback = true;
        settings.leftModules = contacts / 16;
        ServiceRig rig(settings);

        // The window's connection, as ZelSuite's.
        vorn::Pointer<zel_client::ZelService> gui = connectTo(rig.getPort());
        vorn::Pointer<zel_client::FunctionGroupControl> control =
            gui->getDigitalSystem(1)->getFunctionGroupControl();
        vorn::Pointer<zel_client::LocoProtocol> protocol = control->getLocoProtocol("M2");
        gui->getDigitalSystem(1)->getFunctionGroupPower()->setPower(true);
        vorn::Pointer<zel_client::FunctionGroupFeedback> feedback =
            gui->getDigitalSystem(2)->getFunctionGroupFeedback();

        QWidget window;
        auto* monitor = new FeedbackMonitorWidget(feedback);
        auto* panel = new TrainControlWidget();
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(monitor, 1);
        layout->addWidget(panel);
        monitor->showFeedbacks(feedback->getFeedbackBus("left"), 1, contacts);
        panel->setLocoDecoder(control->getLocoDecoder(protocol, 1, true));
        window.resize(1000, 900);
        window.show();
        if (monitor->getFeedbackCount() != static_cast<int>(contacts))
            throw std::runtime_error("the page is not whole");

        Pending pending;
        std::vector<double> lags;
        std::vector<double> lateness;
        uint64_t toggles = 0;
        bool measuring = false;
        Clock::time_point stopped;
        Clock::time_point lastShown;
        for (uint32_t i = 0; i < contacts; ++i) {
            QRadioButton* radio = monitor->getFeedbackWidget(static_cast<int>(i))->getRadioButton();
            // Runs after the widget's own slot, which queries the contact: then the change is on show.
            QObject::connect(radio, &QAbstractButton::toggled, &window, [&, i](bool checked) {
                if (measuring) ++toggles;
                double lag = 0;
                if (pending.shown(i + 1, checked, lag)) {
                    lags.push_back(lag);
                    lastShown = Clock::now();
                }
            });
        }

        std::atomic<bool> running{true};
        std::string failure;
        std::mutex failureLock;
        auto fail = [&](const std::string& what) {
            std::lock_guard<std::mutex> lock(failureLock);
            if (failure.empty()) failure = what;
            running = false;
        };
        // hsi88-sim: a contact every 10 ms, each in turn, on then off on the next round.
        std::thread contactDriver([&] {
            try {
                Clock::time_point next = Clock::now();
                for (uint64_t k = 0; running; ++k) {
                    const uint32_t address = static_cast<uint32_t>(k % contacts) + 1;
                    const bool value = (k / contacts) % 2 == 0;
                    pending.sent(address, value);
                    rig.feedback("contact " + std::to_string((address - 1) / 16 + 1) + " " +
                                 std::to_string((address - 1) % 16 + 1) + " " + (value ? "1" : "0"));
                    next += contactPeriod;
                    std::this_thread::sleep_until(next);
                }
            } catch (const std::exception& e) {
                fail(std::string("contact driver: ") + e.what());
            }
        });
        // Another program drives the 20 locomotives: one change every 10 ms, each locomotive in turn.
        std::thread locoDriver([&] {
            try {
                vorn::Pointer<zel_client::ZelService> other = connectTo(rig.getPort());
                vorn::Pointer<zel_client::FunctionGroupControl> group =
                    other->getDigitalSystem(1)->getFunctionGroupControl();
                std::vector<vorn::Pointer<zel_client::LocoDecoder>> locos;
                for (uint32_t address = 1; address <= locomotives; ++address)
                    locos.push_back(group->getLocoDecoder(group->getLocoProtocol("M2"), address, false));
                Clock::time_point next = Clock::now();
                for (uint64_t k = 0; running; ++k) {
                    vorn::Pointer<zel_client::LocoDecoder> loco = locos[k % locomotives];
                    loco->setSpeedStep(loco->getSpeedStep() % 14 + 1);
                    next += locoPeriod;
                    std::this_thread::sleep_until(next);
                }
                locos.clear();
                other->disconnect();
            } catch (const std::exception& e) {
                fail(std::string("locomotive driver: ") + e.what());
            }
        });

        QElapsedTimer sinceLast;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            if (sinceLast.isValid() && measuring) {
                const double late = static_cast<double>(sinceLast.nsecsElapsed()) / 1e6 - timerMs;
                lateness.push_back(late > 0 ? late : 0);
            }
            sinceLast.start();
        });
        ticker.start(timerMs);
        const Clock::time_point start = Clock::now();
        measuring = true;
        QTimer stopper;
        QObject::connect(&stopper, &QTimer::timeout, [&] {
            if (measuring && (Clock::now() - start >= std::chrono::seconds(seconds) || !running)) {
                measuring = false;
                running = false;
                stopped = Clock::now();
            }
            if (!measuring && (pending.size() == 0 || Clock::now() - stopped > drainLimit))
                application.quit();
        });
        stopper.start(50);
        application.exec();
        running = false;
        contactDriver.join();
        locoDriver.join();
        const double measured = milliseconds(stopped - start) / 1000;
        if (!failure.empty()) throw std::runtime_error(failure);

        const size_t unshown = pending.size();
        const double drain = lastShown > stopped ? milliseconds(lastShown - stopped) : 0;
        double latenessMax = 0;
        for (double late : lateness)
            latenessMax = late > latenessMax ? late : latenessMax;
        std::printf("cores %u, load average %s\n", std::thread::hardware_concurrency(),
                    loadAverage().c_str());
        std::printf("%.1f s: %zu contact changes shown (%zu not), %zu timer ticks\n", measured, lags.size(),
                    unshown, lateness.size());
        std::printf("5 ms timer lateness: p50 %.2f ms, p99 %.2f ms, max %.2f ms (target p99 < 16 ms)\n",
                    percentileOf(lateness, 0.5), percentileOf(lateness, 0.99), latenessMax);
        std::printf("contact change at hsi88-sim to its radio: p50 %.2f ms, p99 %.2f ms\n",
                    percentileOf(lags, 0.5), percentileOf(lags, 0.99));
        std::printf("GUI thread requests: %.1f/s; all shown %.1f ms after the load stopped\n",
                    static_cast<double>(toggles) / measured, drain);
        std::printf(
            "zelsuite-responsiveness late_p99_ms=%.2f late_max_ms=%.2f lag_p50_ms=%.2f lag_p99_ms=%.2f "
            "gui_rps=%.1f drain_ms=%.1f unshown=%zu\n",
            percentileOf(lateness, 0.99), latenessMax, percentileOf(lags, 0.5), percentileOf(lags, 0.99),
            static_cast<double>(toggles) / measured, drain, unshown);
        window.hide();
        delete monitor;
        delete panel;
        gui->disconnect();
        rig.stop();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zelsuite-responsiveness: %s\n", e.what());
        result = 1;
    }
    SuiteNls::pSuiteNls = nullptr;
    vorn::VornNls::pNls = nullptr;
    zel_client::ZelNls::pNls = nullptr;
    return result;
}
