/*
 * Exercises SerialPort against a pseudo-terminal. The fixture opens the terminal pair, puts the
 * slave's path into the VORN_COM5 environment variable and sets the port number to 5, and the test
 * then reads and writes the master side as the device. send and receive move raw bytes through the
 * master, while readPort and writePort wrap the port's own transfer calls around a buffer. Each
 * expected failure is a NativeException whose text begins with VornNls message 20 and whose code
 * is an errno value, checked through thrownBy and expectSerialFailure. The tests connect before
 * reading, writing or setting the time-out, because a closed port refuses all three with EBADF.
 */
#include "vorn/port/SerialPort.h"

#include "vorn/core/VornNls.h"
#include "vorn/platform/DeviceEnvironment.h"
#include "vorn/platform/SerialPty.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

using namespace vorn;

namespace {

// Kept equal to the 5 in the VORN_COM5 variable that SetUp points at the terminal's slave.
const unsigned char portNumber = 5;

// Runs f and returns the NativeException it throws; fails the test when it throws none.
template <class F> NativeException thrownBy(F f) {
    try {
        f();
    } catch (const NativeException& e) {
        return e;
    }
    ADD_FAILURE() << "no NativeException";
    // Reached only after a failure is already recorded; the empty message and code 0 make the
    // caller's checks fail as well, rather than leaving it with nothing to inspect.
    return NativeException("", 0);
}

void expectSerialFailure(const NativeException& e, uint32_t code) {
    // rfind with start position 0 can only match at the front, so this gives 0 exactly when the
    // message begins with the text of message 20, and npos otherwise.
    EXPECT_EQ(0u, std::string(e.what()).rfind(VornNls::msg(20), 0)) << e.what();
    EXPECT_EQ(code, e.getErrorCode()) << e.what();
}

// A pseudo-terminal pair whose slave is COM5; the test holds the master and plays the device.
class SerialPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here stops the test before its body runs, so no test uses a port whose
        // terminal failed to open.
        ASSERT_EQ(0, pty.open());
        ASSERT_EQ(0, platform::setEnvironmentVariable("VORN_COM5", pty.getSlavePath()));
        port.setPortNumber(portNumber);
    }

    // Removes the variable after each test so the pairing with this test's slave path does not
    // carry into the next one.
    void TearDown() override { platform::removeEnvironmentVariable("VORN_COM5"); }

    // The ASSERT only leaves send itself, so a failed write is recorded and the test goes on.
    void send(const std::string& bytes) { ASSERT_EQ(0, pty.write(bytes.data(), bytes.size())); }

    // What the device receives, length bytes, waiting as long as they take to come.
    std::string receive(size_t length) {
        // Reads in chunks of at most 512 bytes, asking only for what is still missing; an error or
        // an empty read ends the loop and returns the shorter string, so the caller's comparison
        // fails instead of waiting forever.
        std::string got;
        char buffer[512];
        while (got.size() < length) {
            size_t count;
            if (pty.read(buffer, std::min(sizeof buffer, length - got.size()), count, 60000) != 0 ||
                count == 0) {
                break;
            }
            got.append(buffer, count);
        }
        return got;
    }

    // Passes the vector's size both as the pointer's extent and as the byte count, so the port is
    // asked to fill the whole buffer; with the default null event nothing can cancel it.
    uint32_t readPort(std::vector<char>& buffer, Pointer<Event> event = Pointer<Event>()) {
        return port.read(StaticPointer<char>(buffer.data(), static_cast<int32_t>(buffer.size())),
                         static_cast<uint32_t>(buffer.size()), event);
    }

    // Takes the string by value so &bytes[0] gives a writable copy even when called with a
    // literal.
    void writePort(std::string bytes) {
        port.write(StaticPointer<char>(&bytes[0], static_cast<int32_t>(bytes.size())),
                   static_cast<uint32_t>(bytes.size()), Pointer<Event>());
    }

    platform::PseudoTerminal pty;
    SerialPort port;
};

TEST_F(SerialPortTest, ReadEndsAtTheTimeOutOrWithEveryByte) {
    struct Case {
        uint32_t timeout;
        std::string before; // sent before the read starts
        std::string during; // sent once the read has had time to start
        uint32_t expected;
        uint32_t notEarlierMs;
    };
    // The first case waits out the 100 ms time-out with nothing sent and returns 0; the second
    // finds 4 bytes already waiting and returns them at once; the third uses time-out 0, which
    // keeps the read waiting until its 10-byte buffer is full, so 4 bytes before plus 6 during
    // make 10.
    const Case cases[] = {
        {100, "", "", 0, 100},
        {100, "abcd", "", 4, 0},
        {0, "abcd", "efghij", 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("timeout " + std::to_string(c.timeout) + ", sent " + c.before + c.during);
        port.connect();
        // setReadTimeout needs an open port, so it follows connect in every case.
        port.setReadTimeout(c.timeout);
        send(c.before);
        // The buffer's size of 10 is the byte count the read asks for.
        std::vector<char> buffer(10, '\0');
        auto start = std::chrono::steady_clock::now();
        // The read runs on its own thread so this thread can still send while it waits.
        std::future<uint32_t> read = std::async(std::launch::async, [&] { return readPort(buffer); });
        if (!c.during.empty()) {
            // Without a time-out the first bytes alone must not end the read.
            EXPECT_EQ(std::future_status::timeout, read.wait_for(std::chrono::milliseconds(150)));
            send(c.during);
        }
        EXPECT_EQ(c.expected, read.get());
        auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_GE(elapsed, std::chrono::milliseconds(c.notEarlierMs));
        EXPECT_EQ(c.before + c.during, std::string(buffer.data(), c.expected));
        // Each case disconnects so the next starts from a fresh connect.
        port.disconnect();
    }
}

TEST_F(SerialPortTest, EveryByteValuePassesUnchangedBothWays) {
    port.connect();
    // The 256 values include zero, control characters and values above 127, so any byte the
    // terminal rewrote or dropped would show in either direction.
    std::string all;
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<char>(i));

    writePort(all);
    EXPECT_EQ(all, receive(all.size()));

    // Time-out 0 keeps the read waiting until all 256 bytes have come, rather than returning a
    // partial chunk.
    port.setReadTimeout(0);
    send(all);
    std::vector<char> buffer(all.size());
    EXPECT_EQ(all.size(), readPort(buffer));
    EXPECT_EQ(all, std::string(buffer.begin(), buffer.end()));
}

TEST_F(SerialPortTest, PortIsNotSharedWhileOpen) {
    port.connect();
    SerialPort second;
    second.setPortNumber(portNumber);
    // A second SerialPort on the same number is refused with EBUSY while the first holds it, and
    // stays disconnected.
    expectSerialFailure(thrownBy([&] { second.connect(); }), EBUSY);
    EXPECT_FALSE(second.isConnected());

    // connect on an open port reopens it, and the port stays this process's alone.
    port.connect();
    EXPECT_TRUE(port.isConnected());
    expectSerialFailure(thrownBy([&] { second.connect(); }), EBUSY);
    writePort("again");
    EXPECT_EQ("again", receive(5));

    // A second disconnect on a closed port is accepted without an exception.
    port.disconnect();
    port.disconnect();
    EXPECT_FALSE(port.isConnected());
    // Once the first port is closed the second can take the number.
    second.connect();
    EXPECT_TRUE(second.isConnected());
}

TEST_F(SerialPortTest, SettingsTheLineCannotTakeLeaveThePortClosed) {
    struct Case {
        const char* name;
        unsigned char number;
        SerialPort::BaudRate baud;
        SerialPort::Parity parity;
        SerialPort::StopBits stopBits;
        uint32_t error;
    };
    // Stop-bit code 1 is refused like the unknown code 3; parity 5 lies beyond the codes 0 to 4
    // accepted below; port 0 has no path set and reports ENOENT.
    const Case cases[] = {
        {"one and a half stop bits", portNumber, 9600, 0, 1, EINVAL},
        {"unknown stop-bit code", portNumber, 9600, 0, 3, EINVAL},
        {"unknown parity code", portNumber, 9600, 5, 0, EINVAL},
        {"rate the device refuses", portNumber, 12345, 0, 0, EINVAL},
        {"port 0 without a path", 0, 9600, 0, 0, ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        port.setBaudRate(9600);
        port.setParity(0);
        port.setStopBits(0);
        // Each case first opens the port with valid settings, so the failing connect is a reopen,
        // and the port must end closed rather than kept on its earlier connection.
        port.connect();
        port.setPortNumber(c.number);
        port.setBaudRate(c.baud);
        port.setParity(c.parity);
        port.setStopBits(c.stopBits);
        expectSerialFailure(thrownBy([&] { port.connect(); }), c.error);
        EXPECT_FALSE(port.isConnected());
        // Restores the number so the next case's first connect reaches the terminal again.
        port.setPortNumber(portNumber);
    }
    // The failed attempts left nothing locked behind.
    for (SerialPort::Parity parity = 0; parity <= 4; ++parity) {
        port.setBaudRate(115200);
        port.setParity(parity);
        port.setStopBits(parity % 2 == 0 ? 0 : 2);
        EXPECT_NO_THROW(port.connect()) << "parity " << int(parity);
        EXPECT_TRUE(port.isConnected());
    }
}

TEST_F(SerialPortTest, SignalledEventEndsTheTransfer) {
    for (bool before : {true, false}) {
        // Both orders must cancel: a signal set before the read starts, and one set after the read
        // thread is launched, which may land before or during its wait.
        SCOPED_TRACE(before ? "signalled before the read" : "signalled while the read waits");
        port.connect();
        port.setReadTimeout(0);
        // A fresh event each pass, so no leftover signal from the previous pass cancels this one.
        Pointer<Event> stop = DynamicPointer<Event>(new Event());
        std::vector<char> buffer(3);
        if (before) stop->notify();
        std::future<void> read = std::async(std::launch::async, [&] { readPort(buffer, stop); });
        if (!before) stop->notify();
        expectSerialFailure(thrownBy([&] { read.get(); }), ECANCELED);
        // The wake consumed the signal, and no read stayed behind to take the next bytes.
        EXPECT_FALSE(stop->consumeSignal());
        // The same event is passed again; its signal is gone, so this read completes with the
        // three bytes.
        send("xyz");
        EXPECT_EQ(3u, readPort(buffer, stop));
        EXPECT_EQ("xyz", std::string(buffer.begin(), buffer.end()));
        port.disconnect();
    }
}

TEST_F(SerialPortTest, WriteIsWokenByItsEventWhenTheDeviceTakesNothing) {
    port.connect();
    Pointer<Event> stop = DynamicPointer<Event>(new Event());
    std::string big(1 << 20, 'x'); // far more than the terminal buffers while nobody reads the master
    std::future<void> write = std::async(std::launch::async, [&] {
        port.write(StaticPointer<char>(&big[0], static_cast<int32_t>(big.size())),
                   static_cast<uint32_t>(big.size()), stop);
    });
    // The write runs on its own thread because it blocks once the terminal's buffer is full; this
    // check confirms it is still blocked before the event is signalled.
    EXPECT_EQ(std::future_status::timeout, write.wait_for(std::chrono::milliseconds(100)));
    stop->notify();
    expectSerialFailure(thrownBy([&] { write.get(); }), ECANCELED);
}

TEST_F(SerialPortTest, DeviceGoneWhileAReadWaitsIsAFailure) {
    port.connect();
    port.setReadTimeout(0);
    std::vector<char> buffer(4);
    std::future<uint32_t> read = std::async(std::launch::async, [&] { return readPort(buffer); });
    // Confirms the read is waiting before the master goes away.
    EXPECT_EQ(std::future_status::timeout, read.wait_for(std::chrono::milliseconds(50)));
    pty.closeMaster();
    expectSerialFailure(thrownBy([&] { read.get(); }), EIO);
    // The port stays failed: a new read after the loss also reports EIO.
    expectSerialFailure(thrownBy([&] { readPort(buffer); }), EIO);
}

TEST_F(SerialPortTest, ClosedPortRefusesTransfers) {
    std::vector<char> buffer(4);
    // SetUp only sets the number, so this port was never connected.
    expectSerialFailure(thrownBy([&] { readPort(buffer); }), EBADF);
    expectSerialFailure(thrownBy([&] { writePort("a"); }), EBADF);
    expectSerialFailure(thrownBy([&] { port.setReadTimeout(10); }), EBADF);
}

} // namespace
