// testdev-sim [name]: serves a test device as $VORN_DEVICE_DIR/<name> (default name TestDevice), prints
// the socket's path on its first line and runs until its standard input ends.
#include "simulators/testdev/TestDevice.h"
#include "vorn/DeviceServer.h"
#include "vorn/Exception.h"

#include <iostream>
#include <memory>
#include <string>

int main(int argc, char** argv) {
    std::string name = argc > 1 ? argv[1] : "TestDevice";
    vorn::DeviceServer server(name, std::make_shared<testdev::TestDevice>());
    try {
        server.start();
    } catch (const vorn::Exception& e) {
        std::cerr << "testdev-sim: " << e.what() << std::endl;
        return 1;
    }
    std::cout << server.getPath() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    server.stop();
    return 0;
}
