// hsi88-sim com|usb <n> [--version <text>] [--script <file>]: an HSI-88 as COM port n on a
// pseudo-terminal, or as its USB driver's device HsiUsb<n> under $VORN_DEVICE_DIR. The first line of
// output tells where it can be reached ("COM3 /dev/pts/7", "USB2 /tmp/vorn-devices/HsiUsb2"); every
// write it receives follows as a line "received <bytes>". It carries out the script's commands, then
// those of its standard input (see Hsi88Console.h), until quit or the end of its input. --help prints
// all of this; a wrong argument, the usage line (exit code 2).
#include "simulators/hsi88/Hsi88ComLink.h"
#include "simulators/hsi88/Hsi88Console.h"
#include "simulators/hsi88/Hsi88Device.h"
#include "vorn/core/Exception.h"
#include "vorn/device/DeviceServer.h"

#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>

namespace {

// One lock for both streams, so log lines from whichever thread calls into the device never
// interleave with console messages.
std::mutex outputMutex;

void say(const std::string& line) {
    std::lock_guard<std::mutex> lock(outputMutex);
    // endl flushes, so a reader watching the output file sees each line as soon as it is written.
    std::cout << line << std::endl;
}

void complain(const std::string& line) {
    std::lock_guard<std::mutex> lock(outputMutex);
    std::cerr << "hsi88-sim: " << line << std::endl;
}

int usage() {
    complain("usage: hsi88-sim com|usb <n> [--version <text>] [--script <file>]   (hsi88-sim --help tells "
             "more)");
    return 2;
}

void printHelp() {
    std::cout << "Usage: hsi88-sim com|usb <n> [--version <text>] [--script <file>]\n"
                 "An HSI-88 feedback interface for an Hsi88 system of ZelService.\n"
                 "\n"
                 "  com <n>           as COM port n (0 to 999) on a pseudo-terminal; ZelService opens it\n"
                 "                    when its environment names the terminal in VORN_COM<n>\n"
                 "  usb <n>           as its USB driver's device HsiUsb<n> (0 to 999) in the folder\n"
                 "                    $VORN_DEVICE_DIR (default /tmp/vorn-devices)\n"
                 "  --version <text>  the version text it answers (default: \""
              << hsi88::escape(hsi88::Hsi88Device::standardVersion)
              << "\")\n"
                 "  --script <file>   commands carried out before those of standard input\n"
                 "  --help, -h        this text\n"
                 "\n"
                 "The first line of output tells where it can be reached (\"COM3 /dev/pts/7\", \"USB2\n"
                 "/tmp/vorn-devices/HsiUsb2\"); every write it receives follows as a line \"received\n"
                 "<bytes>\". It carries out the script's commands, then those of its standard input, until\n"
                 "quit or the end of its input. A script holds the same commands as standard input, one a\n"
                 "line; wait pauses it.\n"
                 "\n"
                 "Commands:\n"
              << hsi88::Hsi88Console::commandHelp;
}

// Carries out the lines of in; false once quit has come.
bool run(hsi88::Hsi88Console& console, std::istream& in) {
    std::string line;
    // isEnded is checked before each read, so nothing after quit is read; a rejected line is
    // reported and the next one still runs.
    while (!console.isEnded() && std::getline(in, line)) {
        std::string error;
        if (!console.execute(line, error)) complain(error);
    }
    // false only when quit ended the input; its end alone gives true, so standard input still
    // follows a script.
    return !console.isEnded();
}

} // namespace

int main(int argc, char** argv) {
    // Help is given only when it is the sole argument.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        printHelp();
        return 0;
    }
    if (argc < 3) return usage();
    const std::string mode = argv[1];
    const std::string number = argv[2];
    // At most three decimal digits, so stoul below cannot fail; leading zeros are dropped from the
    // name, so "007" gives COM7.
    if ((mode != "com" && mode != "usb") || number.empty() || number.size() > 3 ||
        number.find_first_not_of("0123456789") != std::string::npos) {
        return usage();
    }
    std::string version = hsi88::Hsi88Device::standardVersion;
    std::string script;
    // Options may repeat and the last one wins; an option without its value is a usage error.
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0 && i + 1 < argc) {
            version = argv[++i];
        } else if (std::strcmp(argv[i], "--script") == 0 && i + 1 < argc) {
            script = argv[++i];
        } else {
            return usage();
        }
    }

    auto device = std::make_shared<hsi88::Hsi88Device>(version);
    // Set before either link starts, so every write is printed.
    device->setLogHook([](const std::string& bytes) { say("received " + hsi88::escape(bytes)); });
    std::unique_ptr<hsi88::Hsi88ComLink> link;
    std::unique_ptr<vorn::DeviceServer> server;
    std::function<void()> drop;
    const std::string name = (mode == "com" ? "COM" : "USB") + std::to_string(std::stoul(number));
    if (mode == "com") {
        link.reset(new hsi88::Hsi88ComLink(device));
        // A nonzero result is an error number for strerror.
        if (int error = link->start()) {
            complain("no pseudo-terminal: " + std::string(std::strerror(error)));
            return 1;
        }
        say(name + " " + link->getSlavePath());
        // Captures link, name and device by reference; they outlive the console that holds drop. A
        // COM drop prints the new terminal's path as a fresh location line.
        drop = [&] {
            if (int error = link->dropLink()) {
                complain("no pseudo-terminal: " + std::string(std::strerror(error)));
            } else {
                say(name + " " + link->getSlavePath());
            }
        };
    } else {
        server.reset(new vorn::DeviceServer("HsiUsb" + std::to_string(std::stoul(number)), device));
        try {
            server->start();
        } catch (const vorn::Exception& e) {
            complain(e.what());
            return 1;
        }
        say(name + " " + server->getPath());
        // A USB drop only marks the device dropped; the driver's next open brings it back.
        drop = [&] { device->dropLink(); };
    }

    hsi88::Hsi88Console console(device, drop);
    bool going = true;
    if (!script.empty()) {
        std::ifstream in(script);
        // An unreadable script is reported, but standard input still runs.
        if (!in) {
            complain("cannot read " + script);
        } else {
            going = run(console, in);
        }
    }
    if (going) run(console, std::cin);

    // The hook is removed first, so writes that come while the links stop are no longer printed.
    device->setLogHook(nullptr);
    if (server) server->stop();
    if (link) link->stop();
    return 0;
}
