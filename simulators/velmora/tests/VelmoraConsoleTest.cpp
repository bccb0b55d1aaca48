/*
 * Checks the simulated station's text control interface. VelmoraConsole answers each command with
 * ok or an error, and the effects of those commands show through the USB calls, the events and the
 * log. VelmoraSim serves the device and a control socket named after it. Commands that send events
 * are refused until the host turns events on, so the console is tested in two phases around
 * sending eventsOn. The socket tests work in a private directory and read each answer line by line
 * up to its closing ok or error line.
 */
#include "simulators/velmora/VelmoraConsole.h"
#include "simulators/velmora/VelmoraSim.h"
#include "tests/support/VelmoraTestSupport.h"
#include "vorn/platform/UnixSocket.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using testdev::expectUsbFailure;
using testdev::thrownBy;
using namespace velmora;

namespace {

typedef std::vector<std::string> Lines;

TEST(VelmoraConsoleTest, AnswersEveryCommandWithOkOrItsError) {
    StationHost host;
    host.port.connect();
    VelmoraConsole console(host.station);
    struct Case {
        const char* line;
        const char* answer;
    };
    // Only the event commands are refused at this point; the rest set what later calls return, and
    // each is checked below.
    const Case beforeEvents[] = {
        {"short on", "error: events are disabled"},
        {"error 5", "error: events are disabled"},
        {"raw-event 2302", "error: events are disabled"},
        {"bufempty 0", "error: events are disabled"},
        {"emergency 1", "ok"},
        {"emergency 2", "error: expected 1 or 0: 2"},
        {"serial 0A 0b 0xFF", "ok"},
        {"serial 100 0 0", "error: out of range: 0x100"},
        {"serial 1 2", "error: expected 3 argument(s)"},
        {"version Velmora 2.5 test", "ok"},
        {"fail 0x222004 5", "ok"},
        {"fail 0x222004 0", "error: errno 0 is no failure"},
        {"fail 22200C 5", "error: not a number: 22200C"},
        {"short-send 3", "ok"},
        {"timing 0.5", "ok"},
        {"timing -1", "error: not a scale: -1"},
        {"timing fast", "error: not a scale: fast"},
        {"consume 1", "error: the station is in auto mode"},
        {"mode sometimes", "error: expected manual or auto: sometimes"},
        {"debug", "error: no bytes"},
        {"debug 41 4", "error: odd number of hex digits: 41 4"},
        {"debug 41 42\r", "ok"},
        {"hello", "error: unknown command hello"},
    };
    for (const Case& c : beforeEvents)
        EXPECT_EQ(Lines{c.answer}, console.execute(c.line)) << c.line;
    // A blank line gets no answer at all, not even ok.
    EXPECT_EQ(Lines{}, console.execute("  "));

    // The failure set by "fail" shows once as errno 5. The next call returns the version that was
    // set, with its closing NUL.
    expectUsbFailure(thrownBy([&] { host.call(VelmoraStation::VERSION_CODE); }), 5);
    EXPECT_EQ(std::string("Velmora 2.5 test") + '\0', host.call(VelmoraStation::VERSION_CODE));
    EXPECT_EQ(bytes({0, 0, 1}), host.call(VelmoraStation::FIRMWARE_CODE));
    // Serial digits are hex, with or without 0x and in either case.
    EXPECT_EQ(bytes({0x0A, 0x0B, 0xFF}), host.call(VelmoraStation::SERIAL_CODE));
    // "debug 41 42" queued the bytes "AB", and the trailing \r was ignored.
    EXPECT_EQ("AB", host.call(VelmoraStation::DEBUG_EVENT_CODE));
    EXPECT_EQ(3u, host.send(eventsOn));

    const Case withEvents[] = {
        {"short on", "ok"},        {"short off", "ok"}, {"error 0x85", "ok"},
        {"raw-event 41 21", "ok"}, {"raw-event", "ok"}, {"bufempty 3", "ok"},
        {"mode manual", "ok"},     {"consume 2", "ok"}, {"error 256", "error: out of range: 256"},
    };
    for (const Case& c : withEvents)
        EXPECT_EQ(Lines{c.answer}, console.execute(c.line)) << c.line;
    // short on, short off and error 0x85 come back together in one read. Each raw-event is its own
    // read, the one without bytes giving an empty read, and bufempty 3 comes last.
    EXPECT_EQ(bytes({'!', '"', '$', 0x85}), host.readEvents());
    EXPECT_EQ(bytes({0x41, 0x21}), host.readEvents());
    EXPECT_EQ("", host.readEvents());
    EXPECT_EQ(bytes({'#', 3}), host.readEvents());

    // Nothing has been streamed, power stays off, and the mode is the manual one set above.
    Lines stats = console.execute("stats");
    EXPECT_EQ(
        (Lines{
            "streams 0 sent 0 buffered 0 overflows 0 dropped 0 underruns 0 power off events on mode manual",
            "ok"}),
        stats);
    Lines log = console.execute("log");
    // The log command returns every station log line, then ok; the first line is the eventsOn
    // request.
    ASSERT_EQ(host.station->getLog().getLines().size() + 1, log.size());
    EXPECT_EQ("events on bytes 04 04 01 00", withoutTime(log[0]));
    EXPECT_EQ("ok", log.back());
}

// Sends one line on a control connection and reads the answer up to its "ok" or "error" line.
Lines command(vorn::platform::UnixSocket& socket, const std::string& line) {
    // An answer ends with an ok line or a line starting "error:", and lines before it, such as log
    // lines, are kept. A failed receive ends the loop with whatever was read so far.
    const std::string sent = line + "\n";
    EXPECT_EQ(0, socket.sendAll(sent.data(), sent.size()));
    Lines answer;
    std::string current;
    char c;
    while (socket.receiveAll(&c, 1) == 0) {
        if (c != '\n') {
            current += c;
            continue;
        }
        answer.push_back(current);
        if (current == "ok" || current.rfind("error:", 0) == 0) break;
        current.clear();
    }
    return answer;
}

TEST(VelmoraSimTest, ServesTheDeviceAndTheControlSocketBesideIt) {
    testdev::PrivateDeviceDirectory directory;
    const std::string logPath = directory.getPath() + "/track.log";
    // The sim's device and its control socket appear in the private directory, as the paths
    // checked below show.
    VelmoraSim sim(7);
    ASSERT_TRUE(sim.getStation()->getLog().writeTo(logPath));
    sim.start();
    const std::string device = directory.getPath() + "/ZelUsb7";
    const std::string control = device + "-ctl";
    EXPECT_EQ("ZelUsb7 " + device + " " + control, sim.describe());

    vorn::UsbPort port;
    // In its device-path form, the driver name reaches the simulated device ZelUsb7.
    port.setDriverName("\\\\.\\ZelUsb7");
    port.connect();
    vorn::platform::UnixSocket first;
    vorn::platform::UnixSocket second;
    ASSERT_EQ(0, first.connect(control));
    ASSERT_EQ(0, second.connect(control));
    // Two control connections are served at once, and each gets its own answers.
    EXPECT_EQ(Lines{"ok"}, command(first, "version Remote 1"));
    EXPECT_EQ(Lines{"error: unknown command nothing"}, command(second, "nothing"));
    EXPECT_EQ(Lines{"ok"}, command(second, "timing 0"));

    char version[64] = {};
    uint32_t count =
        port.IoControlInOut(VelmoraStation::VERSION_CODE, vorn::Pointer<char>(), 0,
                            vorn::StaticPointer<char>(version, 64), 64, vorn::Pointer<vorn::Event>());
    EXPECT_EQ(std::string("Remote 1") + '\0', std::string(version, count));
    char request[4] = {4, 4, 1, 0};
    char report[4] = {};
    // These are the same four bytes eventsOn sends, and the log shows them as the events on
    // request.
    EXPECT_EQ(4u, port.IoControlInOut(VelmoraStation::REQUEST_CODE, vorn::StaticPointer<char>(request, 4), 4,
                                      vorn::StaticPointer<char>(report, 4), 4, vorn::Pointer<vorn::Event>()));
    Lines log = command(first, "log");
    ASSERT_EQ(2u, log.size());
    EXPECT_EQ("events on bytes 04 04 01 00", withoutTime(log[0]));
    port.disconnect();

    // One station per port. (Its probe of the live socket holds the device for a moment, so it comes
    // after the port's use.)
    VelmoraSim twin(7);
    // A second sim on number 7 fails to start while the first still serves it.
    EXPECT_THROW(twin.start(), vorn::Exception);
    // Stopping removes both files, and the log written to the path given before start keeps its
    // lines.
    sim.stop();
    EXPECT_FALSE(std::filesystem::exists(device));
    EXPECT_FALSE(std::filesystem::exists(control));
    std::ifstream written(logPath);
    std::string line;
    ASSERT_TRUE(std::getline(written, line));
    EXPECT_EQ("events on bytes 04 04 01 00", withoutTime(line));
}

TEST(VelmoraSimTest, TakesOverAControlSocketLeftBehind) {
    testdev::PrivateDeviceDirectory directory;
    const std::string control = directory.getPath() + "/ZelUsb8-ctl";
    {
        // A server that went away without removing its socket file.
        vorn::platform::UnixSocket gone;
        // The listening socket closes at the end of this block, and its file stays behind.
        ASSERT_EQ(0, gone.listen(control));
    }
    ASSERT_TRUE(std::filesystem::exists(control));
    VelmoraSim sim(8);
    // Starting over the leftover file succeeds, and a client then gets answers from the new
    // server.
    sim.start();
    vorn::platform::UnixSocket client;
    ASSERT_EQ(0, client.connect(control));
    EXPECT_EQ(Lines{"ok"}, command(client, "mode manual"));
}

} // namespace
