// velmora-sim <n> [--log <file>]: the Velmora command station with its USB driver as device ZelUsb<n>
// under $VORN_DEVICE_DIR. The first line of output names the device socket and the control socket;
// commands (see VelmoraConsole.h) come on standard input and on the control socket, each answered
// where it came from. The track log goes to the file when one is given. Ends with its standard input.
#include "simulators/velmora/VelmoraSim.h"
#include "vorn/Exception.h"

#include <cstring>
#include <iostream>
#include <string>

namespace {

int usage() {
    std::cerr << "usage: velmora-sim <n> [--log <file>]" << std::endl;
    return 2;
}

} // namespace

int main(int argc, char** argv) {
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
