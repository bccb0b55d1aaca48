// testdev-sim [name]: serves a test device as $VORN_DEVICE_DIR/<name> (default name TestDevice), prints
// the socket's path on its first line and runs until its standard input ends. --help prints this; a
// wrong argument, the usage line (exit code 2).
#include "simulators/testdev/TestDevice.h"
#include "vorn/core/Exception.h"
#include "vorn/device/DeviceProtocol.h"
#include "vorn/device/DeviceServer.h"

#include <iostream>
#include <memory>
#include <string>

namespace {

// Prints the short usage line to standard error and yields exit code 2 for main to return.
int usage() {
    std::cerr << "usage: testdev-sim [<name>]   (testdev-sim --help tells more)" << std::endl;
    return 2;
}

void printHelp() {
    std::cout << "Usage: testdev-sim [<name>]\n"
                 "A plain device behind the device protocol, for the tests of the device ports.\n"
                 "\n"
                 "  <name>      the device name, letters, digits, '_' and '.' (default TestDevice); a\n"
                 "              device path such as \\\\.\\ZelUsb3 stands for its name. The device is the\n"
                 "              socket <name> in the folder $VORN_DEVICE_DIR (default /tmp/vorn-devices)\n"
                 "  --help, -h  this text\n"
                 "\n"
                 "The first line of output is the socket's path. Bytes written to the device are read\n"
                 "back in order, and a read waits while none are stored. I/O control 1 answers\n"
                 "\""
              << testdev::TestDevice::identity
              << "\", 2 echoes its input, any other code fails with EINVAL.\n"
                 "Standard input carries no commands: the program serves until it ends.\n";
}

} // namespace

int main(int argc, char** argv) {
    std::string name = "TestDevice";
    // With no argument the name stays TestDevice. More than one argument is a usage error.
    if (argc > 2) return usage();
    if (argc == 2) {
        name = argv[1];
        // The help options are checked before name validation, so they print help instead of being
        // refused as names.
        if (name == "--help" || name == "-h") {
            printHelp();
            return 0;
        }
        std::string device;
        // An argument that DeviceProtocol::deviceName does not accept is refused with the usage
        // line.
        if (!vorn::DeviceProtocol::deviceName(name, device)) return usage();
    }
    vorn::DeviceServer server(name, std::make_shared<testdev::TestDevice>());
    try {
        // If the server fails to start, for example because the socket is in use, the program ends
        // with code 1.
        server.start();
    } catch (const vorn::Exception& e) {
        std::cerr << "testdev-sim: " << e.what() << std::endl;
        return 1;
    }
    // The path is printed only after the server is listening, so a parent reading this line can
    // connect at once.
    std::cout << server.getPath() << std::endl;
    std::string line;
    // Input lines are read and discarded until end of file while the server serves. Closing
    // standard input is how the program is stopped.
    while (std::getline(std::cin, line)) {
    }
    server.stop();
    return 0;
}
