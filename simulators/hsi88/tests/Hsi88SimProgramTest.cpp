/*
 * Runs the simulator as a separate process and talks to it through real ports: a UsbPort on the
 * device socket it serves, and a SerialPort on the pseudo-terminal whose path it prints.
 * Hsi88Process starts the program, waits for its output lines, sends console commands to its input
 * and collects its exit code. The code must be 0 after quit or a normal end, and 2 for bad
 * arguments.
 */
#include "simulators/hsi88/Hsi88Process.h"
#include "tests/support/DeviceTestSupport.h"
#include "vorn/SerialPort.h"
#include "vorn/UsbPort.h"
#include "vorn/platform/DeviceEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

using hsi88::Hsi88Process;

namespace {

const std::chrono::minutes patience(1);

// Writes one byte per call, so the device log shows single bytes, then reads until answerLength
// bytes have come. A read that returns nothing ends the loop, so a missing answer gives a short
// string instead of blocking. With empty bytes it only reads, which picks up unsolicited reports.
std::string transfer(vorn::Port& port, std::string bytes, size_t answerLength) {
    for (char& c : bytes)
        port.write(vorn::StaticPointer<char>(&c, 1), 1, vorn::Pointer<vorn::Event>());
    std::string answer;
    std::vector<char> buffer(answerLength);
    while (answer.size() < answerLength) {
        uint32_t count = port.read(
            vorn::StaticPointer<char>(buffer.data(), static_cast<int32_t>(answerLength - answer.size())),
            static_cast<uint32_t>(answerLength - answer.size()), vorn::Pointer<vorn::Event>());
        if (count == 0) break;
        answer.append(buffer.data(), count);
    }
    return answer;
}

TEST(Hsi88SimProgramTest, ServesTheDriverDeviceAndTellsWhere) {
    testdev::PrivateDeviceDirectory directory;
    const std::string script = directory.getPath() + "/script";
    // The script's comment line is accepted, and its module command gives module 1 the word 0003.
    std::ofstream(script) << "# before any service\nmodule 1 0003\n";
    Hsi88Process sim(HSI88_SIM_PROGRAM, {"usb", "4", "--version", "HSI-88 test", "--script", script});
    // The program announces the socket as USB4 followed by its path inside the private device
    // directory.
    ASSERT_EQ("USB4 " + directory.getPath() + "/HsiUsb4", sim.awaitLine("USB4", patience));

    vorn::UsbPort port;
    port.setDriverName("\\\\.\\HsiUsb4");
    port.connect();
    port.setReadTimeout(60000);
    EXPECT_EQ("HSI-88 test\r", transfer(port, "v\r", 12));
    // The script runs beside the service: the line that tells where may come before the script's
    // module state. Then the answer shows the module empty and the change follows as a report.
    std::string state = transfer(port, "s010000\r", 14);
    // If the module answer came before the script's state was applied, the report is the empty
    // one, and the change follows as its own 10-byte report, read here in its place.
    if (state == "s01\ri01010000\r") state = "s01\r" + transfer(port, "", 10);
    EXPECT_EQ("s01\ri01010003\r", state);
    sim.send("contact 1 16 1");
    // Contact 16 adds 0x8000 to 0x0003.
    EXPECT_EQ("i01018003\r", transfer(port, "", 10));
    // Every write is logged as it came, the service's single bytes here.
    EXPECT_EQ("received v", sim.awaitLine("received v", patience));
    EXPECT_EQ("received \\r", sim.awaitLine("received \\r", patience));
    port.disconnect();
    sim.send("quit");
    EXPECT_EQ(0, sim.finish(patience));
}

TEST(Hsi88SimProgramTest, ServesAPseudoTerminalAndComesBackAfterADrop) {
    Hsi88Process sim(HSI88_SIM_PROGRAM, {"com", "6"});
    std::string line = sim.awaitLine("COM6 ", patience);
    ASSERT_NE("", line);
    // The path follows the five-character prefix "COM6 ".
    const std::string path = line.substr(5);
    ASSERT_EQ(0, vorn::platform::setEnvironmentVariable("VORN_COM6", path));
    vorn::SerialPort port;
    port.setPortNumber(6);
    port.connect();
    port.setReadTimeout(60000);
    EXPECT_EQ("t1\r", transfer(port, "t1\r", 3));
    port.disconnect();

    sim.send("drop");
    // A drop makes the program announce a new pseudo-terminal on a further COM6 line, whose path
    // is published before reconnecting.
    line = sim.awaitLine("COM6 ", patience, 1);
    ASSERT_NE("", line);
    ASSERT_EQ(0, vorn::platform::setEnvironmentVariable("VORN_COM6", line.substr(5)));
    port.connect();
    port.setReadTimeout(60000);
    EXPECT_EQ("SIM-1.0\r", transfer(port, "v\r", 8));
    port.disconnect();
    vorn::platform::removeEnvironmentVariable("VORN_COM6");
    EXPECT_EQ(0, sim.finish(patience));
}

TEST(Hsi88SimProgramTest, RefusesBadArguments) {
    for (std::vector<std::string> arguments :
         {std::vector<std::string>{}, {"lpt", "1"}, {"usb"}, {"usb", "x"}, {"com", "1", "--speed"}}) {
        Hsi88Process sim(HSI88_SIM_PROGRAM, arguments);
        // Each set of arguments (none, an unknown kind, a missing or non-numeric number, an option
        // without its value) must end with exit code 2.
        EXPECT_EQ(2, sim.finish(patience));
    }
}

} // namespace
