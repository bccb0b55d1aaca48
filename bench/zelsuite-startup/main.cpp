// zelsuite-startup [--runs N]: how long ZelSuite takes from its program entry to the first paint of a
// tree that holds the digital systems of its local ZelService, which it starts as its child on
// velmora-sim and hsi88-sim. The service's share (from the window's start of the child to the child's
// release: "Service is ready." and its server started) is reported apart. Runs offscreen, from a
// program directory of its own; every run is a whole start and close of the program.
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/LineClient.h"
#include "vorn/platform/ChildProcess.h"
#include "zelsuite/common/ApplicationDir.h"
#include "zelsuite/main/ProgramEntry.h"
#include "zelsuite/main/ZelSuiteView.h"
#include "zelsuite/service/ZelServiceView.h"

namespace {

using Clock = std::chrono::steady_clock;

// The moments of one run.
struct Run {
    Clock::time_point entry;
    Clock::time_point shown;
    Clock::time_point released;
    Clock::time_point painted;
    bool hasShown = false;
    bool hasReleased = false;
    bool hasPainted = false;
};

Run* current = nullptr;

// Watches the application's events for the main window's show and the tree's paints.
class Watcher : public QObject {
public:
    explicit Watcher(QObject* parent) : QObject(parent) {}

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (current == nullptr) {
            return false;
        }
        if (!current->hasShown && event->type() == QEvent::Show &&
            qobject_cast<ZelSuiteView*>(object) != nullptr) {
            // show() starts the child right after the window became visible.
            window = qobject_cast<ZelSuiteView*>(object);
            current->shown = Clock::now();
            current->hasShown = true;
            QObject::connect(window, &ZelSuiteView::localZelStarted, this, [] {
                current->released = Clock::now();
                current->hasReleased = true;
            });
        }
        if (!current->hasPainted && !window.isNull() && event->type() == QEvent::Paint &&
            object->parent() != nullptr && object->parent()->objectName() == QLatin1String("tree") &&
            holdsSystems(*window)) {
            // Measured as the paint is delivered: the systems' entries are what it draws.
            current->painted = Clock::now();
            current->hasPainted = true;
            QTimer::singleShot(0, window, [this] { window->close(); });
        }
        return false;
    }

private:
    // The main window of the run, from its show on.
    QPointer<ZelSuiteView> window;

private:
    static bool holdsSystems(ZelSuiteView& window) {
        return !window.getServiceViews().empty() &&
               window.getServiceViews()[0]->getTreeItem()->childCount() >= 2;
    }
};

void preRoutine() {
    QCoreApplication* application = QCoreApplication::instance();
    application->installEventFilter(new Watcher(application));
    // A safety net: a run that never shows the systems ends instead of hanging.
    QTimer::singleShot(60000, application, [] { QCoreApplication::exit(99); });
}

void write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios_base::binary);
    out << text;
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// The program directory: ZelService with the demo configuration on a free port, and the suite file
// that starts it and connects to it.
void install(const std::filesystem::path& dir, uint32_t port) {
    std::filesystem::copy_file(ZEL_SERVICE_PROGRAM, dir / "ZelService");
    write(dir / "ZelService.xml",
          "<Config><Service><Server><Enabled>1</Enabled><Port>" + std::to_string(port) +
              "</Port><Binding>127.0.0.1</Binding></Server><Systems><Velmora Id=\"1\"><Enabled>1</Enabled>"
              "<Port>0</Port></Velmora><Hsi88 Id=\"2\"><Enabled>1</Enabled><PortType>USB</PortType><Port>1"
              "</Port><Moduls Port=\"Left\">2</Moduls></Hsi88></Systems></Service></Config>");
    write(dir / "ZelSuite.xml",
          "<Config><Suite><Nls>EN</Nls><StartZelService>1</StartZelService><StartVandrel>0</StartVandrel>"
          "<Services><Service><Enabled>1</Enabled><Host>127.0.0.1</Host><Port>" +
              std::to_string(port) + "</Port></Service></Services></Suite></Config>");
}

double milliseconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double maximum(const std::vector<double>& values) {
    return *std::max_element(values.begin(), values.end());
}

int run(int runs) {
    char pattern[] = "/tmp/zelsuite-startup.XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        throw std::runtime_error("cannot make a temporary directory");
    }
    const std::filesystem::path dir(pattern);
    const std::string devices = "VORN_DEVICE_DIR=" + dir.string();
    int status = 0;
    {
        vorn::platform::ChildProcess station(VELMORA_SIM_PROGRAM, {"0"}, {devices});
        vorn::platform::ChildProcess feedback(HSI88_SIM_PROGRAM, {"usb", "1"}, {devices});
        if (station.awaitLine("ZelUsb0 ", std::chrono::seconds(60)).empty() ||
            feedback.awaitLine("USB1 ", std::chrono::seconds(60)).empty()) {
            throw std::runtime_error("the simulators did not start: " + station.getErrors() +
                                     feedback.getErrors());
        }
        install(dir, freeLoopbackPort());
        ApplicationDir::setPath(QString::fromStdString(dir.string()));
        setenv("VORN_DEVICE_DIR", dir.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        qAddPreRoutine(preRoutine);

        std::vector<double> total;
        std::vector<double> service;
        for (int i = 0; i < runs && status == 0; ++i) {
            Run measured;
            current = &measured;
            char name[] = "ZelSuite";
            char* argv[] = {name, nullptr};
            measured.entry = Clock::now();
            const int code = zelSuiteMain(1, argv);
            current = nullptr;
            if (code != 0 || !measured.hasPainted || !measured.hasReleased) {
                std::fprintf(stderr, "run %d: exit code %d, the systems were %sshown\n", i + 1, code,
                             measured.hasPainted ? "" : "not ");
                status = 1;
                break;
            }
            total.push_back(milliseconds(measured.entry, measured.painted));
            service.push_back(milliseconds(measured.shown, measured.released));
            std::printf(
                "run %d: entry to the systems' first paint %.1f ms, of it ZelService start to release "
                "%.1f ms\n",
                i + 1, total.back(), service.back());
            std::fflush(stdout);
        }
        if (status == 0) {
            std::printf("zelsuite-startup runs=%d total_p50_ms=%.1f total_max_ms=%.1f zelservice_p50_ms=%.1f "
                        "zelservice_max_ms=%.1f\n",
                        runs, median(total), maximum(total), median(service), maximum(service));
            std::fflush(stdout);
        }
        station.closeInput();
        feedback.closeInput();
        station.wait(std::chrono::seconds(10));
        feedback.wait(std::chrono::seconds(10));
    }
    std::filesystem::remove_all(dir);
    return status;
}

} // namespace

int main(int argc, char** argv) {
    int runs = 5;
    if (argc == 3 && std::strcmp(argv[1], "--runs") == 0 && std::atoi(argv[2]) > 0) {
        runs = std::atoi(argv[2]);
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: zelsuite-startup [--runs N]\n");
        return 2;
    }
    try {
        return run(runs);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zelsuite-startup: %s\n", e.what());
        return 1;
    }
}
