// velmora-sim <n> [--log <file>]: the Velmora command station with its USB driver as device ZelUsb<n>
// under $VORN_DEVICE_DIR. The first line of output names the device socket and the control socket;
// commands (see VelmoraConsole.h) come on standard input and on the control socket, each answered
// where it came from. The track log goes to the file when one is given. Ends with its standard input.
// --help prints all of this; a wrong argument, the usage line (exit code 2).
#include "simulators/velmora/VelmoraSim.h"
#include "vorn/core/Exception.h"

#include <cstring>
#include <iostream>
#include <string>

namespace {

const char* const usageLine = "usage: velmora-sim <n> [--log <file>]   (velmora-sim --help tells more)";

void printHelp() {
    std::cout << "Usage: velmora-sim <n> [--log <file>]\n"
                 "The Velmora command station with its USB driver, for a Velmora of ZelService on USB port n.\n"
                 "\n"
                 "  <n>           the port number, 0 to 65535: the device is ZelUsb<n> in the folder\n"
                 "                $VORN_DEVICE_DIR (default /tmp/vorn-devices), beside its control\n"
                 "                socket ZelUsb<n>-ctl\n"
                 "  --log <file>  every request, event and decoded packet the station sees is appended\n"
                 "                to the file, one line each\n"
                 "  --help, -h    this text\n"
                 "\n"
                 "The first line of output names the device and the control socket. Commands come one a\n"
                 "line on standard input and on the control socket, and each is answered where it came\n"
                 "from: its output lines, then \"ok\" or \"error: <text>\". The program ends with its\n"
                 "standard input.\n"
                 "\n"
                 "Commands:\n"
              << velmora::VelmoraConsole::commandHelp;
}

int usage() {
    std::cerr << usageLine << std::endl;
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        printHelp();
        return 0;
    }
    if (argc < 2) return usage();
    const std::string number = argv[1];
    if (number.empty() || number.size() > 5 || number.find_first_not_of("0123456789") != std::string::npos ||
        std::stoul(number) > 65535) {
        return usage();
    }
    std::string logPath;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--log") == 0 && i + 1 < argc) {
            logPath = argv[++i];
        } else {
            return usage();
        }
    }

    velmora::VelmoraSim sim(static_cast<uint32_t>(std::stoul(number)));
    if (!logPath.empty() && !sim.getStation()->getLog().writeTo(logPath)) {
        std::cerr << "velmora-sim: cannot write " << logPath << std::endl;
        return 1;
    }
    try {
        sim.start();
    } catch (const vorn::Exception& e) {
        std::cerr << "velmora-sim: " << e.what() << std::endl;
        return 1;
    }
    std::cout << sim.describe() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        for (const std::string& answer : sim.execute(line))
            std::cout << answer << '\n';
        std::cout.flush();
    }
    sim.stop();
    return 0;
}
